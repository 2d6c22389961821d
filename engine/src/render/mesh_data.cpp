#include "mesh_data.h"

#include <cmath>
#include <utility>

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979323846f;

struct Builder {
    MeshData data;

    std::uint16_t vertex(float x, float y, float z, float nx, float ny, float nz, float u = 0, float v = 0) {
        data.vertices.push_back({{x, y, z}, {nx, ny, nz}, {u, v}});
        return static_cast<std::uint16_t>(data.vertices.size() - 1);
    }
    // Wound counter-clockwise about the normals it is lit with (right-hand
    // rule): the corners are turned round when given the other way.
    void triangle(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        const MeshVertex &p = data.vertices[a], &q = data.vertices[b], &r = data.vertices[c];
        float u[3], v[3], lit = 0;
        for (int k = 0; k < 3; ++k) u[k] = q.position[k] - p.position[k], v[k] = r.position[k] - p.position[k];
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        for (int k = 0; k < 3; ++k) lit += n[k] * (p.normal[k] + q.normal[k] + r.normal[k]);
        if (lit < 0) std::swap(b, c);
        data.indices.insert(data.indices.end(), {a, b, c});
    }
    // A flat quad from four corners in order around its face (u runs from the
    // first corner to the second, v from the first to the fourth), cut into a
    // grid of `cuts` x `cuts` cells. One cell is enough for the curved
    // world's bend: it moves vertices only, and across a face of the largest
    // tile (2.8 units) a straight edge strays from the bent curve by about
    // 0.004 units, far below a pixel. The corners go round counter-clockwise
    // by the right-hand rule about the normal (the renderer culls back faces).
    // The normal is the one the renderer lights it with.
    void quad(const float (&p)[4][3], float nx, float ny, float nz, int cuts = 1) {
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
    b.quad({{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}}, 0, 1, 0);   // top
    b.quad({{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, 0, -1, 0);  // bottom
    b.quad({{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}}, 0, 0, -1);  // front (-z)
    b.quad({{x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}}, 0, 0, 1);   // back (+z)
    b.quad({{x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}}, -1, 0, 0);  // left
    b.quad({{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}, 1, 0, 0);   // right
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
    // From the top-left corner, so that a picture on it reads as it is drawn
    // (u to the right, v down) for a camera in front of it.
    b.quad({{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}}, 0, 0, -1);
    return std::move(b.data);
}

// A flat triangle with its own normal, facing away from the origin (facets
// catch the light one by one).
void facet(Builder& b, const float (&p)[3][3]) {
    const float ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1], uz = p[1][2] - p[0][2];
    const float vx = p[2][0] - p[0][0], vy = p[2][1] - p[0][1], vz = p[2][2] - p[0][2];
    float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (len > 0) nx /= len, ny /= len, nz /= len;
    if (nx * (p[0][0] + p[1][0] + p[2][0]) + ny * (p[0][1] + p[1][1] + p[2][1]) + nz * (p[0][2] + p[1][2] + p[2][2]) <
        0)
        nx = -nx, ny = -ny, nz = -nz;
    const std::uint16_t a = b.vertex(p[0][0], p[0][1], p[0][2], nx, ny, nz);
    const std::uint16_t c = b.vertex(p[1][0], p[1][1], p[1][2], nx, ny, nz);
    const std::uint16_t d = b.vertex(p[2][0], p[2][1], p[2][2], nx, ny, nz);
    b.triangle(a, c, d);
}

// A prism over a closed outline in the x-y plane, `depth` thick along z:
// the outline's points go round a centre that sees all of them.
MeshData extrude(const std::vector<std::pair<float, float>>& outline, float cx, float cy, float depth) {
    Builder b;
    const float front = -depth / 2, back = depth / 2;
    const std::size_t n = outline.size();
    for (float z : {front, back}) {
        const float nz = z < 0 ? -1.0f : 1.0f;
        const std::uint16_t centre = b.vertex(cx, cy, z, 0, 0, nz);
        const auto first = static_cast<std::uint16_t>(b.data.vertices.size());
        for (const auto& [x, y] : outline) b.vertex(x, y, z, 0, 0, nz);
        for (std::size_t i = 0; i < n; ++i)
            b.triangle(centre, static_cast<std::uint16_t>(first + i), static_cast<std::uint16_t>(first + (i + 1) % n));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto [x0, y0] = outline[i];
        const auto [x1, y1] = outline[(i + 1) % n];
        float nx = y1 - y0, ny = -(x1 - x0);
        const float len = std::sqrt(nx * nx + ny * ny);
        if (len > 0) nx /= len, ny /= len;
        if (nx * (x0 - cx) + ny * (y0 - cy) < 0) nx = -nx, ny = -ny;  // outwards
        b.quad({{x0, y0, front}, {x0, y0, back}, {x1, y1, back}, {x1, y1, front}}, nx, ny, 0);
    }
    return std::move(b.data);
}

MeshData coin() {
    constexpr int kSides = 32;
    std::vector<std::pair<float, float>> circle;
    for (int i = 0; i < kSides; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / kSides;
        circle.emplace_back(0.5f * std::cos(a), 0.5f * std::sin(a));
    }
    MeshData disc = extrude(circle, 0, 0, 1);
    // Stood on its face: the prism's z axis becomes y.
    for (MeshVertex& v : disc.vertices) {
        std::swap(v.position[1], v.position[2]);
        std::swap(v.normal[1], v.normal[2]);
    }
    // Swapping two axes mirrors the mesh: its triangles turn round with it.
    for (std::size_t t = 0; t + 2 < disc.indices.size(); t += 3) std::swap(disc.indices[t + 1], disc.indices[t + 2]);
    return disc;
}

MeshData gem() {
    Builder b;
    constexpr int kFacets = 8;
    constexpr float girdle = 0.1f, table = 0.5f, tableRadius = 0.3f, point = -0.5f;
    for (int i = 0; i < kFacets; ++i) {
        const float a0 = 2 * kPi * static_cast<float>(i) / kFacets, a1 = 2 * kPi * static_cast<float>(i + 1) / kFacets;
        const float g0[3] = {0.5f * std::cos(a0), girdle, 0.5f * std::sin(a0)};
        const float g1[3] = {0.5f * std::cos(a1), girdle, 0.5f * std::sin(a1)};
        const float t0[3] = {tableRadius * std::cos(a0), table, tableRadius * std::sin(a0)};
        const float t1[3] = {tableRadius * std::cos(a1), table, tableRadius * std::sin(a1)};
        facet(b, {{g0[0], g0[1], g0[2]}, {0, point, 0}, {g1[0], g1[1], g1[2]}});          // pavilion
        facet(b, {{g0[0], g0[1], g0[2]}, {g1[0], g1[1], g1[2]}, {t1[0], t1[1], t1[2]}});  // crown
        facet(b, {{g0[0], g0[1], g0[2]}, {t1[0], t1[1], t1[2]}, {t0[0], t0[1], t0[2]}});
        facet(b, {{t0[0], t0[1], t0[2]}, {t1[0], t1[1], t1[2]}, {0, table, 0}});  // table
    }
    return std::move(b.data);
}

MeshData heart() {
    // The classic heart curve, scaled to 1 wide.
    constexpr int kPoints = 48;
    std::vector<std::pair<float, float>> outline;
    for (int i = 0; i < kPoints; ++i) {
        const float t = 2 * kPi * static_cast<float>(i) / kPoints;
        const float s = std::sin(t);
        const float x = 16 * s * s * s;
        const float y = 13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
        outline.emplace_back(x / 32.0f, (y + 2.5f) / 32.0f);
    }
    return extrude(outline, 0, -0.5f / 32.0f, 0.35f);
}

}  // namespace

MeshKind meshKindFromName(std::string_view name) {
    if (name == "sphere") return MeshKind::Sphere;
    if (name == "tile") return MeshKind::Tile;
    if (name == "quad") return MeshKind::Quad;
    if (name == "coin") return MeshKind::Coin;
    if (name == "gem") return MeshKind::Gem;
    if (name == "heart") return MeshKind::Heart;
    return MeshKind::Cube;
}

MeshData buildMesh(MeshKind kind) {
    switch (kind) {
        case MeshKind::Sphere:
            return sphere();
        case MeshKind::Tile:
            return tile();
        case MeshKind::Quad:
            return quad();
        case MeshKind::Coin:
            return coin();
        case MeshKind::Gem:
            return gem();
        case MeshKind::Heart:
            return heart();
        case MeshKind::Cube:
        case MeshKind::Count:
            break;
    }
    return cube();
}

}  // namespace engine
