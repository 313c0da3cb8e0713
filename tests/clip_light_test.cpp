// A clipped vertex carries every interpolated attribute; omni lighting with an
// oblique normal, two lights (one behind the surface) and morphed normals.
#include <gtest/gtest.h>

#include <cmath>

#include "render/faces.h"
#include "render/transform.h"
#include "render/view.h"
#include "tests/pipe_scene.h"

namespace {

// Against x >= 0.0001: vertex 0 at x = -1, vertex 1 at x = 3 give
// f = (0.0001 + 1) / 4 on edge 0 -> 1; edge 2 -> 0 from x = 3 to -1 the same way
// back, f = (0.0001 - 3) / (-4).
TEST(ClipToPlane, NewVertexCarriesEveryAttribute)
{
    RasterPolygon in{}, out{};
    in.vertexCount = 3;
    struct Corner { Vec3 view, light; float u, v, su, sv, r, g, b; };
    const Corner c[3] = {
        {{-1, 0, 10}, {1, 2, 3}, 0.0f, 0.1f, 0.2f, 0.3f, 10, 20, 30},
        {{3, 0, 14}, {5, -2, 7}, 1.0f, 0.5f, 0.6f, 0.7f, 50, 60, 70},
        {{3, 4, 14}, {9, 9, 9}, 1.0f, 1.0f, 1.0f, 1.0f, 90, 100, 110},
    };
    for (int i = 0; i < 3; i++) {
        Vertex& v = in.vertices[i];
        v.viewPosition = c[i].view;
        v.lightPosition = c[i].light;
        v.u = c[i].u; v.v = c[i].v; v.secondU = c[i].su; v.secondV = c[i].sv;
        v.red = c[i].r; v.green = c[i].g; v.blue = c[i].b;
    }
    ClipToPlane(&in, &out, Vec3{1, 0, 0});
    ASSERT_EQ(out.vertexCount, 4);
    auto expectBetween = [](const Vertex& got, const Corner& a, const Corner& b, double f, const char* what) {
        auto at = [f](double x, double y) { return x + f * (y - x); };
        EXPECT_NEAR(got.viewPosition.x, at(a.view.x, b.view.x), 1e-5) << what;
        EXPECT_NEAR(got.viewPosition.y, at(a.view.y, b.view.y), 1e-5) << what;
        EXPECT_NEAR(got.viewPosition.z, at(a.view.z, b.view.z), 1e-5) << what;
        EXPECT_NEAR(got.lightPosition.x, at(a.light.x, b.light.x), 1e-5) << what;
        EXPECT_NEAR(got.lightPosition.y, at(a.light.y, b.light.y), 1e-5) << what;
        EXPECT_NEAR(got.lightPosition.z, at(a.light.z, b.light.z), 1e-5) << what;
        EXPECT_NEAR(got.u, at(a.u, b.u), 1e-5) << what;
        EXPECT_NEAR(got.v, at(a.v, b.v), 1e-5) << what;
        EXPECT_NEAR(got.secondU, at(a.su, b.su), 1e-5) << what;
        EXPECT_NEAR(got.secondV, at(a.sv, b.sv), 1e-5) << what;
        EXPECT_NEAR(got.red, at(a.r, b.r), 1e-4) << what;
        EXPECT_NEAR(got.green, at(a.g, b.g), 1e-4) << what;
        EXPECT_NEAR(got.blue, at(a.b, b.b), 1e-4) << what;
        EXPECT_EQ(got.vertexFlags, ClippedVertex) << what;
    };
    expectBetween(out.vertices[0], c[0], c[1], 1.0001 / 4, "edge 0-1");
    EXPECT_EQ(out.vertices[1].viewPosition.x, 3.0f);
    EXPECT_EQ(out.vertices[2].viewPosition.y, 4.0f);
    expectBetween(out.vertices[3], c[2], c[0], 2.9999 / 4, "edge 2-0");
}

struct Lighting : ::testing::Test {
    PipeScene s;
    void SetUp() override
    {
        UseDefaultFrameSize();
        Camera eye = MakeCamera({0, 0, 0}, {0, 0, 1});
        SetUpCameraView(&eye);
    }
    void AddOmni(Vec3 at, Vec3 colour)
    {
        OmniLight l{};
        l.position = at;
        l.viewPosition = at;     // an identity view
        l.colour = colour;
        s.omnis.push_back(l);
    }
};

// Vertex at (0, 2, 10) with the unit normal (0.48, 0.6, -0.64), identity
// object-to-view. L = vertex - light, k = -300 (n . L) / |L|^2:
//   light (3, 2, 6):   L = (-3, 0, 4),  n.L = -4,    k = 48
//   light (0, 6, 13):  L = (0, -4, -3), n.L = -0.48, k = 5.76
//   light (0, 2, 20):  L = (0, 0, -10), n.L = 6.4,   k = -19.2 (behind: subtracts)
// channel = sum k x 255 x colour.
TEST_F(Lighting, ObliqueNormalAndSeveralLights)
{
    AddOmni({3, 2, 6}, {0.01f, 0.005f, 0.002f});
    AddOmni({0, 6, 13}, {0.02f, 0.01f, 0.05f});
    AddOmni({0, 2, 20}, {0.001f, 0.001f, 0.001f});
    const uint32_t o = s.AddObject({{0, 2, 10}}, {});
    Vertex& v = s.objects[o].vertices[0];
    v.normal = {0.48f, 0.6f, -0.64f};
    v.vertexFlags = VertexUsesNormal | VertexLit | VertexEnvToSecond;
    SceneInfo* scene = s.Finish();
    Matrix34 m;
    MatrixIdentity(m);
    TransformObject(&s.objects[o], m, scene);
    EXPECT_NEAR(v.red, 48 * 255 * 0.01 + 5.76 * 255 * 0.02 - 19.2 * 255 * 0.001, 2e-3);     // 146.88
    EXPECT_NEAR(v.green, 48 * 255 * 0.005 + 5.76 * 255 * 0.01 - 19.2 * 255 * 0.001, 2e-3);  // 70.992
    EXPECT_NEAR(v.blue, 48 * 255 * 0.002 + 5.76 * 255 * 0.05 - 19.2 * 255 * 0.001, 2e-3);  // 93.024
    EXPECT_NEAR(v.secondU, 0.74f, 1e-6);     // (0.48 + 1) / 2
    EXPECT_NEAR(v.secondV, 0.8f, 1e-6);      // (0.6 + 1) / 2: the normal's own y
    EXPECT_NEAR(v.viewPosition.y, -2.0f, 0);
}

// Key meshes with normals (1, 0, 0) and (0, 0, -1) at blend 0.5: the normal is
// (0.5, 0, -0.5), not renormalised; one light at (3, 2, 6) with the vertex at
// (0, 2, 10): n.L = -1.5 - 2 = -3.5, k = 42, each channel 42 x 255 x 0.01.
TEST_F(Lighting, MorphedNormalIsNotRenormalised)
{
    AddOmni({3, 2, 6}, {0.01f, 0.01f, 0.01f});
    const uint32_t from = s.AddObject({{0, 2, 8}}, {});
    const uint32_t to = s.AddObject({{0, 2, 12}}, {});
    const uint32_t o = s.AddObject({{50, 50, 50}}, {});
    s.objects[from].vertices[0].normal = {1, 0, 0};
    s.objects[to].vertices[0].normal = {0, 0, -1};
    Vertex& v = s.objects[o].vertices[0];
    v.normal = {0, 1, 0};     // its own normal is not used
    v.vertexFlags = VertexUsesNormal | VertexLit | VertexEnvToSecond;
    SceneInfo* scene = s.Finish();
    s.objects[o].morphFrom = &s.objects[from];
    s.objects[o].morphTo = &s.objects[to];
    s.objects[o].morphBlend = 0.5f;
    Matrix34 m;
    MatrixIdentity(m);
    TransformMorphObject(&s.objects[o], m, scene);
    EXPECT_NEAR(v.viewPosition.z, 10.0f, 1e-5);
    EXPECT_NEAR(v.red, 42 * 255 * 0.01, 2e-3);     // 107.1
    EXPECT_NEAR(v.blue, 42 * 255 * 0.01, 2e-3);
    EXPECT_NEAR(v.secondU, 0.75f, 1e-6);
    EXPECT_NEAR(v.secondV, 0.5f, 1e-6);
}

}  // namespace
