// Face visibility, two-sided exchange, seam repair, clipping, drawing order.
#include <gtest/gtest.h>
#include <cmath>
#include "render/faces.h"
#include "render/transform.h"
#include "render/view.h"
#include "tests/pipe_scene.h"

namespace {

// Each test gets a fresh PipeScene and a camera at the origin looking along +z, so the z = 50
// triangles lie straight ahead.
struct FacesTest : ::testing::Test {
    PipeScene s;
    void SetUp() override
    {
        UseDefaultFrameSize();
        Camera eye = MakeCamera({0, 0, 0}, {0, 0, 1});
        SetUpCameraView(&eye);
    }
    // Finishes the scene as built so far and transforms it with the current camera view; the
    // returned scene feeds the drawing calls.
    SceneInfo* Transform()
    {
        SceneInfo* scene = s.Finish();
        TransformScene(scene);
        return scene;
    }
};

// Facing the eye means, on screen: from the top vertex the next one is on the left.
const std::vector<Vec3> frontTriangle = {{0, 10, 50}, {-10, -10, 50}, {10, -10, 50}};

TEST_F(FacesTest, FacingAndTwoSidedExchangeOverTwoFrames)
{
    // The same triangle three times: wound to face the eye, reversed, and reversed but two-sided.
    uint32_t front = s.AddObject(frontTriangle, {{0, 1, 2}});
    uint32_t back = s.AddObject(frontTriangle, {{0, 2, 1}});
    uint32_t twoSided = s.AddObject(frontTriangle, {{0, 2, 1}});
    // faceStore.back() holds the faces of the object added last, so only the twoSided triangle
    // gets the flag.
    s.faceStore.back()[0].faceFlags = FaceTwoSided;
    Transform();
    EXPECT_TRUE(FaceVisible(&s.objects[front].faces[0]));
    EXPECT_FALSE(FaceVisible(&s.objects[back].faces[0]));
    EXPECT_TRUE(s.objects[back].faces[0].faceFlags & FaceCulled);

    Face& f = s.objects[twoSided].faces[0];
    Vertex* v = s.objects[twoSided].vertices;
    EXPECT_TRUE(FaceVisible(&f));
    // The record was (v0, v2, v1); FaceVisible exchanged a and b to (v2, v0, v1), so the face now
    // winds toward the eye.
    EXPECT_EQ(f.a, &v[2]);          // a and b exchanged in the record
    EXPECT_EQ(f.b, &v[0]);
    EXPECT_EQ(f.c, &v[1]);
    EXPECT_TRUE(FaceVisible(&f));   // next frame: already the right way round
    EXPECT_EQ(f.a, &v[2]);
    // No FaceCulled bit is left behind on the shown two-sided face.
    EXPECT_EQ(f.faceFlags, (uint32_t)FaceTwoSided);

    // Seen from the other side the exchange is undone.
    Camera behind = MakeCamera({0, 0, 100}, {0, 0, 0});
    // From z = 100 looking back at the origin the triangle is seen from its other side, so the
    // next FaceVisible swaps a and b back.
    SetUpCameraView(&behind);
    TransformScene(&s.scene);
    EXPECT_TRUE(FaceVisible(&f));
    EXPECT_EQ(f.a, &v[0]);
}

TEST_F(FacesTest, FaceWhollyOutsideOnePlaneIsCulledWithoutExchange)
{
    // The fourth point keeps the object itself in view.
    uint32_t i = s.AddObject({{-200, 10, 50}, {-190, -10, 50}, {-210, -10, 50}, {0, 0, 50}}, {{0, 1, 2}});
    s.faceStore.back()[0].faceFlags = FaceTwoSided | OutTop;
    Transform();
    Face& f = s.objects[i].faces[0];
    Vertex* a = f.a;
    // The culled two-sided face keeps its a vertex and ends with only FaceTwoSided and FaceCulled
    // set, so culling skips the exchange.
    EXPECT_FALSE(FaceVisible(&f));
    EXPECT_EQ(f.faceFlags, (uint32_t)(FaceTwoSided | FaceCulled));
    EXPECT_EQ(f.a, a);
}

TEST_F(FacesTest, FaceWithANonFiniteVertexIsCulled)
{
    // One vertex with a NaN x is enough to hide the face.
    uint32_t i = s.AddObject({{0, 10, 50}, {NAN, -10, 50}, {10, -10, 50}}, {{0, 1, 2}});
    Transform();
    EXPECT_FALSE(FaceVisible(&s.objects[i].faces[0]));
}

// Builds a polygon from view positions only, with u equal to the vertex index and red ten times
// it. An interpolated value then shows where on an edge a clip cut. The vertices array must hold
// view.size() entries.
RasterPolygon Polygon(std::vector<Vec3> view)
{
    RasterPolygon p{};
    p.vertexCount = (int)view.size();
    for (size_t i = 0; i < view.size(); i++) {
        p.vertices[i].viewPosition = view[i];
        p.vertices[i].u = (float)i;
        p.vertices[i].red = 10.0f * i;
    }
    return p;
}

TEST(ClipToPlane, KeepsInsideSplitsCrossingEdges)
{
    const Vec3 n = {1, 0, 0};
    RasterPolygon out{};
    RasterPolygon in = Polygon({{-1, 0, 1}, {1, 0, 1}, {1, 1, 1}});
    // The normal (1, 0, 0) keeps the x > 0 side; the first vertex, at x = -1, is outside.
    ClipToPlane(&in, &out, n);
    ASSERT_EQ(out.vertexCount, 4);
    // The cut on edge 0 to 1 lands at x = 0.0001, a hair inside. Along x from -1 to 1 that is t =
    // 1.0001 / 2 = 0.50005. So u, going from 0 to 1, gives 0.50005, and red, going from 0 to 10,
    // gives 5.0005.
    EXPECT_NEAR(out.vertices[0].viewPosition.x, 0.0001f, 1e-7);
    EXPECT_EQ(out.vertices[0].vertexFlags, (uint32_t)ClippedVertex);
    EXPECT_NEAR(out.vertices[0].u, 0.50005f, 1e-6);
    EXPECT_NEAR(out.vertices[0].red, 5.0005f, 1e-5);
    EXPECT_EQ(out.vertices[1].viewPosition.x, 1);
    EXPECT_EQ(out.vertices[2].viewPosition.y, 1);
    // The fourth vertex is the second cut, on the closing edge from vertex 2 back to vertex 0.
    EXPECT_EQ(out.vertices[3].vertexFlags, (uint32_t)ClippedVertex);

    RasterPolygon gone = Polygon({{-1, 0, 1}, {-2, 0, 1}, {-1, 5, 1}});
    // With every x below zero nothing is kept.
    ClipToPlane(&gone, &out, n);
    EXPECT_EQ(out.vertexCount, 0);
    RasterPolygon nan = Polygon({{NAN, 0, 1}, {1, 0, 1}, {1, 1, 1}});
    ClipToPlane(&nan, &out, n);
    EXPECT_EQ(out.vertexCount, 0);
}

// One vertex behind the eye: clipped by all four planes, the new vertices
// projected on the screen, facing decided in view space.
TEST_F(FacesTest, FaceCrossingTheEyePlane)
{
    // The third vertex is behind the eye. The two faces are the same triangle in both windings, so
    // exactly one of them faces the eye.
    uint32_t i = s.AddObject({{0, 5, 20}, {-5, -5, 20}, {0, 0, -10}}, {{0, 1, 2}, {0, 2, 1}});
    Transform();
    Face& f = s.objects[i].faces[0];
    const bool first = FaceVisible(&f), second = FaceVisible(&s.objects[i].faces[1]);
    EXPECT_NE(first, second);
    Face& shown = first ? f : s.objects[i].faces[1];
    EXPECT_TRUE(shown.faceFlags & OutBehind);
    RasterPolygon p{};
    p.vertexCount = 3;
    p.polyFlags = shown.faceFlags;
    p.vertices[0] = *shown.a;
    p.vertices[1] = *shown.b;
    p.vertices[2] = *shown.c;
    // ClipToView returns its own polygon, carrying the input's polyFlags through the clipping.
    RasterPolygon* r = ClipToView(&p);
    EXPECT_EQ(r->polyFlags, p.polyFlags);
    ASSERT_GE(r->vertexCount, 3);
    int clipped = 0;
    for (int k = 0; k < r->vertexCount; k++) {
        const Vertex& v = r->vertices[k];
        // Every vertex left is in front of the eye, and each coordinate is checked against its own
        // bound.
        EXPECT_GT(v.viewPosition.z, 0);
        EXPECT_GE(v.screenX, 0);
        EXPECT_LE(v.screenX, 500 * 65536.0f);
        EXPECT_GT(v.screenY, 0);
        EXPECT_LE(v.screenY, 300);
        if (v.vertexFlags & ClippedVertex) {
            clipped++;
            // A vertex made by clipping gets its first pixel row, pixelY, as the ceiling of its
            // projected screenY.
            EXPECT_EQ(v.pixelY, (int)std::ceil(v.screenY));
        }
    }
    // Cutting off the vertex behind the eye adds at least two new vertices.
    EXPECT_GE(clipped, 2);

    // A clipped polygon handed back to ClipToView is copied before clipping.
    RasterPolygon* again = ClipToView(r);
    EXPECT_GE(again->vertexCount, 3);
}

TEST(FixTextureWrap, RejoinsSeams)
{
    struct Case { float in[3]; float want[3]; };
    // In the first case 0.05 and 0.1 lie far below 0.95 and are raised by 1. The second case,
    // spanning 0.75, is left alone. In the third 0.0 and 0.2 are raised by 1. In the fourth -0.5
    // is raised by 2 while 0.6 stays.
    const Case cases[] = {
        {{0.95f, 0.05f, 0.1f}, {0.95f, 1.05f, 1.1f}},
        {{0.1f, 0.85f, 0.5f}, {0.1f, 0.85f, 0.5f}},
        {{0.0f, 0.9f, 0.2f}, {1.0f, 0.9f, 1.2f}},
        {{-0.5f, 1.2f, 0.6f}, {1.5f, 1.2f, 0.6f}},     // span 1.7: k = 2
    };
    for (const Case& c : cases) {
        RasterPolygon p{};
        p.vertexCount = 3;
        for (int i = 0; i < 3; i++) {
            p.vertices[i].u = c.in[i];
            // v spans at most 0.012 here, so it must come back unchanged.
            p.vertices[i].v = 0.5f - c.in[i] * 0.01f;   // small span: untouched
        }
        FixTextureWrap(&p);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(p.vertices[i].u, c.want[i]);
            EXPECT_FLOAT_EQ(p.vertices[i].v, 0.5f - c.in[i] * 0.01f);
        }
        // Swapping u and v checks that the same rule applies to v.
        for (int i = 0; i < 3; i++) std::swap(p.vertices[i].u, p.vertices[i].v);
        FixTextureWrap(&p);
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(p.vertices[i].v, c.want[i]);
    }
}

// Two sorted objects whose faces lie at interleaved depths.
TEST_F(FacesTest, SortedFacesInterleaveBetweenObjects)
{
    TestFrame fb;
    auto quadAt = [](float z, float dx) {
        return std::vector<Vec3>{{dx, 1, z}, {dx - 1, -1, z}, {dx + 1, -1, z}};
    };
    // Object a has faces at z 10 and 30, and b at z 20 and 40 shifted 3 units right, so their
    // depths interleave.
    std::vector<Vec3> a = quadAt(10, 0), a2 = quadAt(30, 0), b = quadAt(20, 3), b2 = quadAt(40, 3);
    a.insert(a.end(), a2.begin(), a2.end());
    b.insert(b.end(), b2.begin(), b2.end());
    uint32_t oa = s.AddObject(a, {{0, 1, 2}, {3, 4, 5}}, ObjectSorted);
    uint32_t ob = s.AddObject(b, {{0, 1, 2}, {3, 4, 5}}, ObjectSorted);
    SceneInfo* scene = Transform();
    DrawSortedFaces(scene);
    ASSERT_EQ(scene->sortListCount, 4u);
    // The expected order is farthest first: z 40, 30, 20, then 10, alternating between the
    // objects.
    const Face* want[4] = {&s.objects[ob].faces[1], &s.objects[oa].faces[1], &s.objects[ob].faces[0], &s.objects[oa].faces[0]};
    for (int i = 0; i < 4; i++) EXPECT_EQ(scene->sortList[i].face, want[i]) << i;
    EXPECT_EQ(scene->sortList[0].depthKey, 120);

    // A list smaller than the faces: the gathering stops at its end.
    scene->faceTotal = 3;
    DrawSortedFaces(scene);
    EXPECT_EQ(scene->sortListCount, 3u);
    scene->faceTotal = 0;
    DrawSortedFaces(scene);
    EXPECT_EQ(scene->sortListCount, 0u);
}

// A texture whose left half is red and right half blue; faces with u = 0.25
// and a material scrolling u by 0.5.
TEST_F(FacesTest, SortedFacesDoNotScrollTheirTextures)
{
    TestFrame fb;
    Texel* image = (Texel*)std::aligned_alloc(262144, 262144);
    // Taking rows as 256 texels, each row is red in its first 128 texels and blue in the rest.
    for (int i = 0; i < 65536; i++) image[i] = (i & 255) < 128 ? 0xFF0000 : 0x0000FF;
    s.materials.push_back(Material{});
    s.materials[0].materialFlags = MaterialMapOne;
    s.materials[0].map1.image = image;
    s.materials[0].uOffset = 0.5f;
    auto triangleAt = [](float dx) { return std::vector<Vec3>{{dx, 10, 50}, {dx - 10, -10, 50}, {dx + 10, -10, 50}}; };
    uint32_t plain = s.AddObject(triangleAt(-15), {{0, 1, 2}});
    uint32_t sorted = s.AddObject(triangleAt(15), {{0, 1, 2}}, ObjectSorted);
    // Every vertex of both faces gets u = 0.25 and v = 0.5, so each face samples a single texel.
    // The plain face, scrolled by 0.5, reads u = 0.75 (blue); the sorted face stays at 0.25 (red).
    for (uint32_t o : {plain, sorted}) {
        s.objects[o].faces[0].material = &s.materials[0];
        for (uint32_t k = 0; k < 3; k++) {
            s.objects[o].vertices[k].u = 0.25f;
            s.objects[o].vertices[k].v = 0.5f;
        }
    }
    SceneInfo* scene = s.Finish();
    s.materials[0].uOffset = 0.5f;
    TransformScene(scene);
    DrawObjectLists(scene);
    DrawSortedFaces(scene);
    // Centres of the two triangles on screen.
    const int y = 150, left = 250 - (int)(249 * 15 / 50.0), right = 250 + (int)(249 * 15 / 50.0);
    EXPECT_EQ(fb.Pixel(left, y), 0x0000FFu);
    EXPECT_EQ(fb.Pixel(right, y), 0xFF0000u);
    std::free(image);
}

TEST_F(FacesTest, MaterialWithoutImageDrawsNothing)
{
    TestFrame fb;
    s.materials.push_back(Material{});
    s.materials.push_back(Material{});
    s.materials[1].materialFlags = MaterialMapOne | MaterialMapTwo;   // images missing
    s.materials.push_back(Material{});
    s.materials[2].shading = 2;
    s.materials[2].materialFlags = MaterialMapOne;
    // Three materials are tried: a default one, one with both map flags but no images, and one
    // with shading 2 and MapOne but no image. A fourth object has no material at all.
    for (int m = 0; m < 3; m++) {
        uint32_t o = s.AddObject(frontTriangle, {{0, 1, 2}});
        s.faceStore.back()[0].material = &s.materials[m];
        (void)o;
    }
    uint32_t none = s.AddObject(frontTriangle, {{0, 1, 2}});
    (void)none;
    SceneInfo* scene = Transform();
    DrawObjectLists(scene);
    // Every pixel word must still be zero after drawing.
    for (int i = 0; i < 500 * 300; i++) ASSERT_EQ(fb.block[i], 0u);
}

}  // namespace

namespace {

// A vertex a hair in front of the eye projects beyond float range; the facing
// is then decided in view space and still agrees with the winding.
TEST_F(FacesTest, FacingOfAFaceGrazingTheEyePlane)
{
    // Vertex 2 sits at z = 1e-36, so dividing by its depth pushes screenX to infinity and sets
    // OutRight. Faces 0 and 1 are the same triangle in opposite windings.
    uint32_t i = s.AddObject({{0, 10, 50}, {-10, -10, 50}, {1, 0, 1e-36f}, {10, -10, 50}}, {{0, 1, 2}, {0, 2, 1}});
    Transform();
    EXPECT_TRUE(s.objects[i].vertices[2].vertexFlags & OutRight);
    EXPECT_TRUE(std::isinf(s.objects[i].vertices[2].screenX));
    const bool first = FaceVisible(&s.objects[i].faces[0]), second = FaceVisible(&s.objects[i].faces[1]);
    EXPECT_NE(first, second);
}

}  // namespace
