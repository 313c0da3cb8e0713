/*
 * Builds triangle meshes procedurally for the scenes. Most shapes come from Grid: a point function
 * maps (s, t) in [0,1]² to a position, u and v are s and t scaled, and each quad becomes two
 * triangles that AddTriangle winds from an outward hint, dropping those with no area. Disc and
 * Cylinder's caps then rework coordinates or add fans; the transform and flag helpers edit
 * vertices or faces in place. Append merges meshes by offsetting indices, and MakeObject copies
 * the result into a ScnObject. Indices are 16-bit, so a mesh stays within 65536 vertices.
 */
#include "tools/lib/meshes.h"

#include <cmath>

namespace {
constexpr float pi = 3.14159265f;

// Returns the index of the vertex just pushed, cut to 16 bits.
uint16_t AddVertex(Mesh& m, Vec3 p, float u, float v) {
    m.vertices.push_back({p, u, v, 0});
    return uint16_t(m.vertices.size() - 1);
}

// A grid of (rows + 1) x (cols + 1) vertices from a point function; quads split in two.
// `outward` gives the front direction of a face from its centre.
void Grid(Mesh& m, int rows, int cols, const std::function<Vec3(float, float)>& point, const std::function<Vec3(Vec3)>& outward,
          float uScale, float vScale, uint16_t material, bool wrapU) {
    // base shifts this grid's indices past vertices already in the mesh, so several grids can
    // share one Mesh, as Box's six sides do.
    uint16_t base = uint16_t(m.vertices.size());
    for (int r = 0; r <= rows; r++)
        for (int c = 0; c <= cols; c++) {
            // s runs across columns and t down rows, both 0 to 1 inclusive; for rows = 2, t is 0,
            // 0.5, 1. Seam vertices are duplicated, not shared, so the last column can reach u =
            // uScale.
            float s = float(c) / float(cols), t = float(r) / float(rows);
            AddVertex(m, point(s, t), s * uScale, t * vScale);
        }
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            // For cols = 4, r = 1, c = 2: i00 = base+7, i01 = base+8, i10 = base+12, i11 =
            // base+13.
            uint16_t i00 = uint16_t(base + r * (cols + 1) + c), i01 = uint16_t(i00 + 1);
            uint16_t i10 = uint16_t(i00 + cols + 1), i11 = uint16_t(i10 + 1);
            // Outward is evaluated at the midpoint of the quad's diagonal, so callers can derive
            // it from position alone.
            Vec3 centre = (m.vertices[i00].position + m.vertices[i11].position) * 0.5f;
            Vec3 out = outward(centre);
            // With wrapU, only the final column's quads (c == cols-1), which close the loop at s =
            // 1, get FaceWrapFix.
            uint16_t flags = wrapU && (c == cols - 1) ? uint16_t(FaceWrapFix) : uint16_t(0);
            AddTriangle(m, i00, i10, i11, out, material, flags);
            AddTriangle(m, i00, i11, i01, out, material, flags);
        }
}
}  // namespace

float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Normalised(Vec3 a) {
    float l = std::sqrt(Dot(a, a));
    return l > 0 ? a * (1.0f / l) : a;
}

// The normal is (a-b)×(c-b); if it points against outward, swapping b and c reverses the winding.
// E.g. a = (0,0,0), b = (1,0,0), c = (0,1,0) gives (0,0,-1), so outward (0,0,1) swaps b and c.
void AddTriangle(Mesh& m, uint16_t a, uint16_t b, uint16_t c, Vec3 outward, uint16_t material, uint16_t flags) {
    Vec3 pa = m.vertices[a].position, pb = m.vertices[b].position, pc = m.vertices[c].position;
    Vec3 n = Cross(pa - pb, pc - pb);
    if (Dot(n, n) < 1e-12f) return;     // no area (a pole or a disc centre): nothing to draw
    if (Dot(n, outward) < 0) std::swap(b, c);
    m.faces.push_back({a, b, c, material, flags});
}

Mesh Box(Vec3 size, uint16_t material, float repeat) {
    Mesh m;
    Vec3 h = size * 0.5f;
    // Each side: origin corner, u edge, v edge, outward normal.
    struct Side { Vec3 o, du, dv, n; };
    const Side sides[6] = {
        {{-h.x, h.y, -h.z}, {2 * h.x, 0, 0}, {0, -2 * h.y, 0}, {0, 0, -1}},
        {{h.x, h.y, h.z}, {-2 * h.x, 0, 0}, {0, -2 * h.y, 0}, {0, 0, 1}},
        {{-h.x, h.y, h.z}, {0, 0, -2 * h.z}, {0, -2 * h.y, 0}, {-1, 0, 0}},
        {{h.x, h.y, -h.z}, {0, 0, 2 * h.z}, {0, -2 * h.y, 0}, {1, 0, 0}},
        {{-h.x, h.y, h.z}, {2 * h.x, 0, 0}, {0, 0, -2 * h.z}, {0, 1, 0}},
        {{-h.x, -h.y, -h.z}, {2 * h.x, 0, 0}, {0, 0, 2 * h.z}, {0, -1, 0}},
    };
    // Each side is its own 1x1 grid, giving 24 vertices and 12 triangles when no dimension is
    // zero, with hard edges and u, v scaled by repeat.
    for (const Side& s : sides)
        Grid(m, 1, 1, [&](float u, float v) { return s.o + s.du * u + s.dv * v; }, [&](Vec3) { return s.n; }, repeat, repeat,
             material, false);
    return m;
}

Mesh Sphere(float radius, int rings, int segments, uint16_t material, bool inward) {
    Mesh m;
    Grid(m, rings, segments,
         [&](float s, float t) {
             float theta = t * pi, phi = s * 2 * pi;
             return V3(std::sin(theta) * std::sin(phi) * radius, std::cos(theta) * radius, std::sin(theta) * std::cos(phi) * radius);
         },
         [&](Vec3 p) { return inward ? p * -1.0f : p; }, 1, 1, material, true);
    return m;
}

// s goes around the y axis, t around the tube; outward is the point minus its nearest point on the
// centre ring. u runs 0 to 2 around the ring.
Mesh Torus(float major, float minor, int segments, int sides, uint16_t material) {
    Mesh m;
    Grid(m, sides, segments,
         [&](float s, float t) {
             float a = s * 2 * pi, b = t * 2 * pi;
             float r = major + minor * std::cos(b);
             return V3(std::sin(a) * r, minor * std::sin(b), std::cos(a) * r);
         },
         [&](Vec3 p) {
             float l = std::sqrt(p.x * p.x + p.z * p.z);
             Vec3 ring = l > 0 ? V3(p.x / l * major, 0, p.z / l * major) : V3(0, 0, 0);
             return p - ring;
         },
         2, 1, material, true);
    // Every face gets FaceWrapFix here, not only the final column.
    for (ScnFace& f : m.faces) f.flags |= FaceWrapFix;
    return m;
}

Mesh Lathe(const std::vector<std::pair<float, float>>& profile, int segments, uint16_t material, float uRepeat, float vRepeat,
           bool inward) {
    Mesh m;
    int rows = int(profile.size()) - 1;
    Grid(m, rows, segments,
         [&](float s, float t) {
             // Rounding t*rows lands each vertex row on one profile point; e.g. 3 points give rows
             // = 2 and t = 0, 0.5, 1 picks points 0, 1, 2. Needs at least two points.
             int i = int(std::lround(t * float(rows)));
             float a = s * 2 * pi;
             return V3(std::sin(a) * profile[size_t(i)].first, profile[size_t(i)].second, std::cos(a) * profile[size_t(i)].first);
         },
         [&](Vec3 p) {
             Vec3 radial = V3(p.x, 0, p.z);
             return inward ? radial * -1.0f : radial;
         },
         uRepeat, vRepeat, material, uRepeat == 1);
    return m;
}

Mesh Cylinder(float radius, float height, int segments, int rings, uint16_t material, bool caps, float uRepeat, float vRepeat) {
    std::vector<std::pair<float, float>> profile;
    // The profile runs from the top down, so v grows downward; e.g. rings = 2, height = 4 gives y
    // = 4, 2, 0.
    for (int i = 0; i <= rings; i++) profile.push_back({radius, height * (1.0f - float(i) / float(rings))});
    Mesh m = Lathe(profile, segments, material, uRepeat, vRepeat);
    if (caps)
        for (int end = 0; end < 2; end++) {
            float y = end ? 0 : height;
            // Each cap has its own centre and rim vertices, with u, v laid out as a circle in the
            // unit square.
            uint16_t centre = AddVertex(m, V3(0, y, 0), 0.5f, 0.5f);
            uint16_t first = uint16_t(m.vertices.size());
            for (int i = 0; i < segments; i++) {
                float a = float(i) / float(segments) * 2 * pi;
                AddVertex(m, V3(std::sin(a) * radius, y, std::cos(a) * radius), 0.5f + 0.5f * std::sin(a), 0.5f + 0.5f * std::cos(a));
            }
            // (i+1) % segments closes the fan back to the first rim vertex; the top cap (end 0)
            // faces +y, the bottom -y.
            for (int i = 0; i < segments; i++)
                AddTriangle(m, centre, uint16_t(first + i), uint16_t(first + (i + 1) % segments), V3(0, end ? -1.0f : 1.0f, 0), material);
        }
    return m;
}

Mesh Terrain(float size, int cells, const std::function<float(float, float)>& height, uint16_t material, float repeat) {
    Mesh m;
    Grid(m, cells, cells,
         [&](float s, float t) {
             // t = 0 maps to z = +size/2, so rows run from +z to -z; faces are wound to face up.
             float x = (s - 0.5f) * size, z = (0.5f - t) * size;
             return V3(x, height(x, z), z);
         },
         [](Vec3) { return V3(0, 1, 0); }, repeat, repeat, material, false);
    return m;
}

Mesh Disc(float radius, int segments, int rings, uint16_t material, float repeat) {
    Mesh m;
    // The grid runs from the centre (t = 0) outward; the centre row collapses, so the second
    // triangle of each innermost quad has no area and is dropped.
    Grid(m, rings, segments,
         [&](float s, float t) {
             float a = s * 2 * pi, r = radius * t;
             return V3(std::sin(a) * r, 0, std::cos(a) * r);
         },
         [](Vec3) { return V3(0, 1, 0); }, 1, 1, material, false);
    // Grid's u, v are replaced with planar ones; e.g. x = radius, z = 0 gives u = repeat, v =
    // 0.5*repeat.
    for (ScnVertex& v : m.vertices) {
        v.u = (v.position.x / radius * 0.5f + 0.5f) * repeat;
        v.v = (0.5f - v.position.z / radius * 0.5f) * repeat;
    }
    return m;
}

Mesh Card(float width, float height, uint16_t material, uint16_t faceFlags) {
    Mesh m;
    // t = 0 maps to y = +height/2, so v = 0 is the top edge.
    Grid(m, 1, 1, [&](float s, float t) { return V3((s - 0.5f) * width, (0.5f - t) * height, 0); }, [](Vec3) { return V3(0, 0, -1); },
         1, 1, material, false);
    AddFaceFlags(m, faceFlags);
    return m;
}

void Translate(Mesh& m, Vec3 offset) {
    for (ScnVertex& v : m.vertices) v.position = v.position + offset;
}
// A negative factor mirrors the mesh and turns each face's front to its back, since winding is not
// redone.
void Scale(Mesh& m, Vec3 s) {
    for (ScnVertex& v : m.vertices) v.position = {v.position.x * s.x, v.position.y * s.y, v.position.z * s.z};
}
// Rotation about y; with a = π/2, (1,0,0) goes to (0,0,-1).
void RotateY(Mesh& m, float a) {
    float c = std::cos(a), s = std::sin(a);
    for (ScnVertex& v : m.vertices) v.position = {v.position.x * c + v.position.z * s, v.position.y, -v.position.x * s + v.position.z * c};
}
// Rotation about x; with a = π/2, (0,1,0) goes to (0,0,1).
void RotateX(Mesh& m, float a) {
    float c = std::cos(a), s = std::sin(a);
    for (ScnVertex& v : m.vertices) v.position = {v.position.x, v.position.y * c - v.position.z * s, v.position.y * s + v.position.z * c};
}
// Rotation about z; with a = π/2, (1,0,0) goes to (0,1,0).
void RotateZ(Mesh& m, float a) {
    float c = std::cos(a), s = std::sin(a);
    for (ScnVertex& v : m.vertices) v.position = {v.position.x * c - v.position.y * s, v.position.x * s + v.position.y * c, v.position.z};
}
void Displace(Mesh& m, const std::function<Vec3(Vec3)>& f) {
    for (ScnVertex& v : m.vertices) v.position = f(v.position);
}
// Face indices from other are offset by m's old vertex count; their material and flags are kept.
void Append(Mesh& m, const Mesh& other) {
    uint16_t base = uint16_t(m.vertices.size());
    m.vertices.insert(m.vertices.end(), other.vertices.begin(), other.vertices.end());
    for (ScnFace f : other.faces) {
        f.a = uint16_t(f.a + base);
        f.b = uint16_t(f.b + base);
        f.c = uint16_t(f.c + base);
        m.faces.push_back(f);
    }
}
void SetVertexFlags(Mesh& m, uint16_t flags) {
    // Overwrites every vertex's flags, unlike AddFaceFlags, which ORs into the existing face
    // flags.
    for (ScnVertex& v : m.vertices) v.flags = flags;
}
void AddFaceFlags(Mesh& m, uint16_t flags) {
    for (ScnFace& f : m.faces) f.flags = uint16_t(f.flags | flags);
}
void SetMaterial(Mesh& m, uint16_t material) {
    for (ScnFace& f : m.faces) f.material = material;
}
// Copies the vertices and faces, so later edits to m do not affect the object.
ScnObject MakeObject(const std::string& name, uint32_t id, const Mesh& m, uint32_t flags) {
    ScnObject o;
    o.name = name;
    o.id = id;
    o.flags = flags;
    o.vertices = m.vertices;
    o.faces = m.faces;
    return o;
}
