// The meshes the renderer knows by name, built by code. Object space: a unit
// size around the origin unless noted, in the engine's frame (x right, y up,
// z forward). Triangles wind counter-clockwise about their outward normal by
// the right-hand rule; in this left-handed frame that is clockwise on the
// screen, which the renderer takes as the front: the closed meshes are drawn
// with back faces culled, the quad from both sides.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

struct MeshVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint16_t> indices;
};

enum class MeshKind : std::uint8_t {
    Cube,    // 1x1x1, centred
    Sphere,  // diameter 1, centred
    Tile,    // a path tile: 1x1 top face at y = 0 with bevelled edges, a column 4.5 deep
    Quad,    // 1x1 in the x-y plane, facing -z (towards a camera behind it)
    Coin,    // a disc: diameter 1, 1 thick, its faces up and down (scale y to thin it)
    Gem,     // a cut stone: diameter 1 at the girdle, table up, point down, 1 tall
    Heart,   // a heart 1 wide and about 1 tall in the x-y plane, 0.35 thick, facing -z
    Count
};

// The mesh a renderer's name asks for; unknown names draw as a cube.
MeshKind meshKindFromName(std::string_view name);
MeshData buildMesh(MeshKind kind);

}  // namespace engine
