#include "mesh_data.h"

#include <cmath>

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979323846f;

struct Builder {
    MeshData data;

    std::uint16_t vertex(float x, float y, float z, float nx, float ny, float nz, float u = 0, float v = 0) {
        data.vertices.push_back({{x, y, z}, {nx, ny, nz}, {u, v}});
        return static_cast<std::uint16_t>(data.vertices.size() - 1);
    }
    void triangle(std::uint16_t a, std::uint16_t b, std::uint16_t c) { data.indices.insert(data.indices.end(), {a, b, c}); }
    // A flat quad from four corners in order around its face, cut into a
    // grid of `cuts` x `cuts` cells so that the curved world's bend, which
    // moves vertices only, bends the face smoothly and nothing inside it
    // pokes through. The normal is the one the renderer lights it with.
    void quad(const float (&p)[4][3], float nx, float ny, float nz, int cuts = 4) {
        const auto first = static_cast<std::uint16_t>(data.vertices.size());
        for (int j = 0; j <= cuts; ++j)
            for (int i = 0; i <= cuts; ++i) {
                const float u = static_cast<float>(i) / static_cast<float>(cuts);
                const float v = static_cast<float>(j) / static_cast<float>(cuts);
                float q[3];
                for (int k = 0; k < 3; ++k) {
                    const float bottom = p[0][k] + (p[1][k] - p[0][k]) * u;
                    const float top = p[3][k] + (p[2][k] - p[3][k]) * u;
                    q[k] = bottom + (top - bottom) * v;
                }
                vertex(q[0], q[1], q[2], nx, ny, nz, u, v);
            }
        for (int j = 0; j < cuts; ++j)
            for (int i = 0; i < cuts; ++i) {
                const auto a = static_cast<std::uint16_t>(first + j * (cuts + 1) + i);
                const auto b = static_cast<std::uint16_t>(a + 1);
                const auto c = static_cast<std::uint16_t>(a + cuts + 1);
                const auto d = static_cast<std::uint16_t>(c + 1);
                triangle(a, b, d);
                triangle(a, d, c);
            }
    }
};

// A box from `lo` to `hi`, six faces with their own normals.
void box(Builder& b, const float lo[3], const float hi[3]) {
    const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    b.quad({{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}}, 0, 1, 0);    // top
    b.quad({{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, 0, -1, 0);   // bottom
    b.quad({{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}}, 0, 0, -1);   // front (-z)
    b.quad({{x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}}, 0, 0, 1);    // back (+z)
    b.quad({{x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}}, -1, 0, 0);   // left
    b.quad({{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}, 1, 0, 0);    // right
}

MeshData cube() {
    Builder b;
    const float lo[3] = {-0.5f, -0.5f, -0.5f}, hi[3] = {0.5f, 0.5f, 0.5f};
    box(b, lo, hi);
    return std::move(b.data);
}

MeshData sphere() {
    Builder b;
    constexpr int kSlices = 32, kStacks = 20;
    for (int s = 0; s <= kStacks; ++s) {
        const float v = static_cast<float>(s) / kStacks;
        const float phi = v * kPi;
        for (int i = 0; i <= kSlices; ++i) {
            const float u = static_cast<float>(i) / kSlices;
            const float theta = u * 2 * kPi;
            const float nx = std::sin(phi) * std::cos(theta), ny = std::cos(phi), nz = std::sin(phi) * std::sin(theta);
            b.vertex(nx * 0.5f, ny * 0.5f, nz * 0.5f, nx, ny, nz, u, v);
        }
    }
    for (int s = 0; s < kStacks; ++s)
        for (int i = 0; i < kSlices; ++i) {
            const auto a = static_cast<std::uint16_t>(s * (kSlices + 1) + i);
            const auto c = static_cast<std::uint16_t>(a + kSlices + 1);
            b.triangle(a, static_cast<std::uint16_t>(a + 1), c);
            b.triangle(static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(c + 1), c);
        }
    return std::move(b.data);
}

// The top face is inset by the bevel; slanted strips join it to the sides,
// which run down as a column deep enough to hide the tile's lowered wall.
MeshData tile() {
    Builder b;
    constexpr float h = 0.5f, bevel = 0.035f, depth = 4.5f, in = h - bevel, drop = -bevel;
    b.quad({{-in, 0, -in}, {-in, 0, in}, {in, 0, in}, {in, 0, -in}}, 0, 1, 0);
    constexpr float s = 0.70710678f;
    b.quad({{-h, drop, -h}, {-in, 0, -in}, {in, 0, -in}, {h, drop, -h}}, 0, s, -s);
    b.quad({{h, drop, h}, {in, 0, in}, {-in, 0, in}, {-h, drop, h}}, 0, s, s);
    b.quad({{-h, drop, h}, {-in, 0, in}, {-in, 0, -in}, {-h, drop, -h}}, -s, s, 0);
    b.quad({{h, drop, -h}, {in, 0, -in}, {in, 0, in}, {h, drop, h}}, s, s, 0);
    const float y0 = -depth, y1 = drop;
    b.quad({{-h, y0, -h}, {-h, y1, -h}, {h, y1, -h}, {h, y0, -h}}, 0, 0, -1);
    b.quad({{h, y0, h}, {h, y1, h}, {-h, y1, h}, {-h, y0, h}}, 0, 0, 1);
    b.quad({{-h, y0, h}, {-h, y1, h}, {-h, y1, -h}, {-h, y0, -h}}, -1, 0, 0);
    b.quad({{h, y0, -h}, {h, y1, -h}, {h, y1, h}, {h, y0, h}}, 1, 0, 0);
    b.quad({{-h, y0, -h}, {h, y0, -h}, {h, y0, h}, {-h, y0, h}}, 0, -1, 0);
    return std::move(b.data);
}

MeshData quad() {
    Builder b;
    b.quad({{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}}, 0, 0, -1, 1);
    return std::move(b.data);
}

}  // namespace

MeshKind meshKindFromName(std::string_view name) {
    if (name == "sphere") return MeshKind::Sphere;
    if (name == "tile") return MeshKind::Tile;
    if (name == "quad") return MeshKind::Quad;
    return MeshKind::Cube;
}

MeshData buildMesh(MeshKind kind) {
    switch (kind) {
        case MeshKind::Sphere: return sphere();
        case MeshKind::Tile: return tile();
        case MeshKind::Quad: return quad();
        case MeshKind::Cube:
        case MeshKind::Count: break;
    }
    return cube();
}

}  // namespace engine
