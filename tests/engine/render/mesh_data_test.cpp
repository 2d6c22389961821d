// The meshes made by code: sizes as documented (the tile's top face is the
// unit square at y = 0, so the templates' scale of 2.83 makes its side
// 2*sqrt(2)), unit normals facing outwards, and indices that stay in range.
#include "mesh_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using engine::MeshKind;

struct Bounds {
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
};

Bounds boundsOf(const engine::MeshData& m) {
    Bounds b;
    for (const auto& v : m.vertices)
        for (int k = 0; k < 3; ++k) {
            b.lo[k] = std::min(b.lo[k], v.position[k]);
            b.hi[k] = std::max(b.hi[k], v.position[k]);
        }
    return b;
}

struct Case {
    const char* name;
    MeshKind kind;
    Bounds expected;
    bool convex;  // every face looks away from the centre of the bounds
};

TEST(MeshData, EveryMeshHasItsSizeUnitNormalsFacingOutAndGoodIndices) {
    const Case cases[] = {
        {"cube", MeshKind::Cube, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, true},
        {"sphere", MeshKind::Sphere, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, true},
        {"tile", MeshKind::Tile, {{-0.5f, -4.5f, -0.5f}, {0.5f, 0.0f, 0.5f}}, true},
        {"quad", MeshKind::Quad, {{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}}, false},
        {"coin", MeshKind::Coin, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, true},
        {"gem", MeshKind::Gem, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::meshKindFromName(c.name), c.kind);
        const engine::MeshData m = engine::buildMesh(c.kind);
        ASSERT_FALSE(m.indices.empty());
        EXPECT_EQ(m.indices.size() % 3, 0u);
        for (auto i : m.indices) ASSERT_LT(i, m.vertices.size());
        const Bounds b = boundsOf(m);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b.lo[k], c.expected.lo[k], 0.02f) << "axis " << k;
            EXPECT_NEAR(b.hi[k], c.expected.hi[k], 0.02f) << "axis " << k;
        }
        const float centre[3] = {(b.lo[0] + b.hi[0]) / 2, (b.lo[1] + b.hi[1]) / 2, (b.lo[2] + b.hi[2]) / 2};
        for (const auto& v : m.vertices) {
            const float* n = v.normal;
            ASSERT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-3f);
            if (c.convex) {
                const float out = n[0] * (v.position[0] - centre[0]) + n[1] * (v.position[1] - centre[1]) +
                                  n[2] * (v.position[2] - centre[2]);
                ASSERT_GE(out, -1e-4f) << v.position[0] << " " << v.position[1] << " " << v.position[2];
            }
        }
    }
    // The heart stands in the x-y plane, a little over one unit tall at most.
    const Bounds heart = boundsOf(engine::buildMesh(MeshKind::Heart));
    EXPECT_NEAR(heart.hi[0] - heart.lo[0], 1.0f, 0.02f);
    EXPECT_NEAR(heart.hi[2] - heart.lo[2], 0.35f, 1e-3f);
    EXPECT_LT(heart.hi[1] - heart.lo[1], 1.0f);
    // Names the renderer does not know draw as cubes.
    EXPECT_EQ(engine::meshKindFromName("teapot"), MeshKind::Cube);
}

}  // namespace

namespace {

// Back faces are culled for the closed meshes: every triangle must wind the
// same way about the normals it is lit with (counter-clockwise by the
// right-hand rule), or a face that should show is dropped and a hidden one
// drawn.
TEST(MeshData, ClosedMeshesWindCounterClockwiseSeenFromOutside) {
    for (MeshKind kind :
         {MeshKind::Cube, MeshKind::Sphere, MeshKind::Tile, MeshKind::Coin, MeshKind::Gem, MeshKind::Heart}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const engine::MeshData m = engine::buildMesh(kind);
        int checked = 0;
        for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
            const float* a = m.vertices[m.indices[t]].position;
            const float* b = m.vertices[m.indices[t + 1]].position;
            const float* c = m.vertices[m.indices[t + 2]].position;
            const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            if (std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) < 1e-7f) continue;  // the sphere's poles
            float facing = 0;
            for (int k = 0; k < 3; ++k) {
                const float* shade = m.vertices[m.indices[t + static_cast<std::size_t>(k)]].normal;
                facing += n[0] * shade[0] + n[1] * shade[1] + n[2] * shade[2];
            }
            ASSERT_GT(facing, 0.0f) << "triangle " << t / 3;
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
}

// Faces are whole: a box is 12 triangles, a tile (top, four bevels, four
// sides, bottom) 20. The bend needs no finer cut (see mesh_data.cpp).
TEST(MeshData, BoxAndTileFacesAreOneCellEach) {
    EXPECT_EQ(engine::buildMesh(MeshKind::Cube).indices.size(), 12u * 3);
    EXPECT_EQ(engine::buildMesh(MeshKind::Tile).indices.size(), 20u * 3);
}

}  // namespace
