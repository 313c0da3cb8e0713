// Vertex welding at load: the hashed weld against the all-pairs one.
#include <benchmark/benchmark.h>

#include <vector>

#include "parts/precalc.h"

namespace {

// A grid of quads, each with its own four corners (every inner corner stored
// four times, as across texture seams).
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    SceneObject object = {};
    // Corner c adds c & 1 to x and c >> 1 to y: c = 0 is (x, y), 1 is (x+1, y), 2 is (x, y+1) and
    // 3 is (x+1, y+1). The height (7x + 3y) % 5 varies between quads, for example 2 at x = 1, y =
    // 0, so the normals differ.
    explicit Mesh(int side) {
        vertices.reserve(size_t(side) * side * 4);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++)
                for (int c = 0; c < 4; c++) {
                    Vertex v = {};
                    v.position = {float(x + (c & 1)), float(y + (c >> 1)), float((x * 7 + y * 3) % 5)};
                    vertices.push_back(v);
                }
        // Each quad becomes faces (q, q+1, q+2) and (q+1, q+3, q+2); the second face keeps c from
        // the first. Side 16 gives 1024 vertices and 512 faces.
        for (size_t q = 0; q < vertices.size(); q += 4) {
            Face f = {};
            f.a = &vertices[q];
            f.b = &vertices[q + 1];
            f.c = &vertices[q + 2];
            faces.push_back(f);
            f.a = &vertices[q + 1];
            f.b = &vertices[q + 3];
            faces.push_back(f);
        }
        object.vertices = vertices.data();
        object.faces = faces.data();
        object.vertexCount = uint32_t(vertices.size());
        object.faceCount = uint32_t(faces.size());
        // Face normals are made here during set-up, so the timed loops contain only vertex-normal
        // work.
        MakeFaceNormals(&object);
    }
};

void BM_CalcVertexNormals(benchmark::State& state) {
    Mesh mesh(int(state.range(0)));
    for (auto _ : state) CalcVertexNormals(&mesh.object);
    // Items are vertices per iteration, so both welds and both sizes report vertices per second.
    state.SetItemsProcessed(state.iterations() * mesh.object.vertexCount);
}
void BM_CalcVertexNormalsQuadratic(benchmark::State& state) {
    Mesh mesh(int(state.range(0)));
    for (auto _ : state) CalcVertexNormalsQuadratic(&mesh.object);
    state.SetItemsProcessed(state.iterations() * mesh.object.vertexCount);
}

}  // namespace

BENCHMARK(BM_CalcVertexNormals)->Arg(16)->Arg(64);
BENCHMARK(BM_CalcVertexNormalsQuadratic)->Arg(16)->Arg(64);
