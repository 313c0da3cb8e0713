// Transform, culling, projection, outcodes, environment coordinates, lighting,
// draw lists and the two quicksorts.
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include "effects/cube.h"
#include "render/faces.h"
#include "render/transform.h"
#include "render/view.h"
#include "tests/pipe_scene.h"

namespace {

// An eye at the origin looking along +z with a 90-degree view (focal 249).
struct TransformTest : ::testing::Test {
    PipeScene s;
    void SetUp() override
    {
        // The frame size has to be in place before SetUpCameraView, which reads it to set
        // projection.focalX, focalY and the shared projection.view used below. The default gives
        // focal 249 and screen centre (250, 150).
        UseDefaultFrameSize();
        Camera eye = MakeCamera({0, 0, 0}, {0, 0, 1});
        SetUpCameraView(&eye);
    }
    // A lone vertex object at the given world position.
    Vertex& Transformed(Vec3 p, uint32_t vertexFlags = 0)
    {
        // Flags are written before the transform so tests can check which bits it clears and which
        // it keeps. The returned reference points into s.objects.
        uint32_t i = s.AddObject({p}, {});
        s.objects[i].vertices[0].vertexFlags = vertexFlags;
        SceneInfo* scene = s.Finish();
        TransformObject(&s.objects[i], projection.view, scene);
        return s.objects[i].vertices[0];
    }
};

TEST_F(TransformTest, ProjectsWithNegatedY)
{
    Vertex& v = Transformed({10, 20, 100});
    EXPECT_EQ(v.viewPosition.y, -20);
    // With focal 249 and centre (250, 150): sx = 24.9 + 250 = 274.9. With the view y negated to
    // -20, sy = -49.8 + 150 = 100.2.
    const double sx = 249.0 * 10 / 100 + 250, sy = 249.0 * -20 / 100 + 150;
    // screenX is stored multiplied by 65536, while screenY is kept unscaled.
    EXPECT_EQ(v.screenX, (float)(sx * 65536));
    EXPECT_EQ(v.screenY, (float)sy);
    // 274.9 gives pixel 274 but 100.2 gives pixel 101, so x and y become pixels by different
    // rounding.
    EXPECT_EQ(v.pixelX, 274);
    EXPECT_EQ(v.pixelY, 101);
    EXPECT_EQ(v.vertexFlags & OutcodeMask, 0u);
}

// x and y picked so that the projection lands exactly on a pixel boundary.
TEST_F(TransformTest, OutcodeBoundaries)
{
    struct Case { double sx, sy; uint32_t want; };
    // sx 0.5 is left but 1 is in, and 499.5 is in but 500 is right. sy 0 is top but 0.5 is in, and
    // 299 is in but 299.5 is bottom. Far-off values still get their bits, two at once in the last
    // case.
    const Case cases[] = {
        {0.5, 100, OutLeft}, {1, 100, 0}, {499.5, 100, 0}, {500, 100, OutRight}, {-1e9, 100, OutLeft},
        {100, 0, OutTop}, {100, 0.5, 0}, {100, 299, 0}, {100, 299.5, OutBottom}, {1e12, -1e12, OutRight | OutTop},
    };
    for (const Case& c : cases) {
        // A z equal to the focal length 249 makes the projection an identity: world (sx - 250, 150
        // - sy) lands back on screen (sx, sy) after the y negation.
        const float z = 249;
        Vertex& v = Transformed({(float)(c.sx - 250), (float)(150 - c.sy), z}, VertexLit);
        // The VertexLit bit set beforehand must survive, so only outcode bits are written.
        EXPECT_EQ(v.vertexFlags, c.want | VertexLit) << c.sx << " " << c.sy;
    }
}

TEST_F(TransformTest, BehindTheEyeKeepsStaleScreenFields)
{
    // A vertex exactly at the eye's depth counts as behind, just as a negative z does.
    for (float z : {0.0f, -5.0f}) {
        uint32_t i = s.AddObject({{1, 1, z}}, {});
        Vertex& v = s.objects[i].vertices[0];
        v.screenX = 77;
        v.pixelX = 7;
        // Stale state: the old OutLeft must go while ClippedVertex stays.
        v.vertexFlags = OutLeft | ClippedVertex;
        TransformObject(&s.objects[i], projection.view, s.Finish());
        EXPECT_EQ(v.vertexFlags, (uint32_t)(OutBehind | ClippedVertex));
        // A vertex behind the eye is not projected, so screen fields written earlier are left as
        // they were.
        EXPECT_EQ(v.screenX, 77);
        EXPECT_EQ(v.pixelX, 7);
    }
}

TEST_F(TransformTest, EnvironmentCoordinates)
{
    struct Case { uint32_t flags; bool second, first; };
    // Second coordinates win when both targets are set. A target flag does nothing without
    // VertexUsesNormal.
    const Case cases[] = {
        {VertexUsesNormal | VertexEnvToSecond, true, false}, {VertexUsesNormal | VertexEnvToFirst, false, true},
        {VertexUsesNormal | VertexEnvToSecond | VertexEnvToFirst, true, false}, {VertexEnvToFirst, false, false},
    };
    for (const Case& c : cases) {
        uint32_t i = s.AddObject({{0, 0, 10}}, {});
        Vertex& v = s.objects[i].vertices[0];
        v.vertexFlags = c.flags;
        v.normal = {0.6f, 0.8f, 0};
        // -1 marks any coordinate the transform did not write.
        v.u = v.v = v.secondU = v.secondV = -1;
        // The normal (0.6, 0.8) must give u 0.8 and v 0.9, which is 0.5 plus half of each
        // component, despite the threefold scale applied below.
        Matrix34 scaled = projection.view;
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++) scaled.m[r][k] *= 3;     // normals ignore scale
        TransformObject(&s.objects[i], scaled, s.Finish());
        EXPECT_FLOAT_EQ(v.secondU, c.second ? 0.8f : -1);
        EXPECT_FLOAT_EQ(v.secondV, c.second ? 0.9f : -1);
        EXPECT_FLOAT_EQ(v.u, c.first ? 0.8f : -1);
        EXPECT_FLOAT_EQ(v.v, c.first ? 0.9f : -1);
    }
}

TEST_F(TransformTest, OmniLightingSaturatesAndFloors)
{
    s.omnis.push_back(OmniLight{});
    s.omnis[0].position = {0, 0, 0};
    s.omnis[0].colour = {1, 0.5f, 0.001f};
    struct Case { Vec3 normal; Vec3 position; Vec3 want; };
    // Brightness follows 300 / distance x 255 x colour. At distance 0.5 that is 153000 x colour,
    // so red and green are capped at 250 while blue gives 153. A normal facing away leaves only
    // the floor of 5 per channel.
    const Case cases[] = {
        {{0, 0, -1}, {0, 0, 0.5f}, {250, 250, 153}},     // near and facing the light
        {{0, 0, 1}, {0, 0, 0.5f}, {5, 5, 5}},            // facing away
        {{0, 0, -1}, {0, 0, 1000}, {76.5f, 38.25f, 5}},  // 300 / 1000 x 255
    };
    for (const Case& c : cases) {
        uint32_t i = s.AddObject({c.position}, {});
        Vertex& v = s.objects[i].vertices[0];
        v.vertexFlags = VertexUsesNormal | VertexLit;
        v.normal = c.normal;
        // Each pass adds one more object and rebuilds the scene, and only the newest vertex is
        // checked. Lighting is run through TransformScene here.
        SceneInfo* scene = s.Finish();
        TransformScene(scene);
        EXPECT_NEAR(v.red, c.want.x, 1e-3);
        EXPECT_NEAR(v.green, c.want.y, 1e-3);
        EXPECT_NEAR(v.blue, c.want.z, 0.2);
    }
    // With no lights at all, the floor of 5 still applies.
    PipeScene dark;
    UseDefaultFrameSize();
    uint32_t i = dark.AddObject({{0, 0, 10}}, {});
    dark.objects[i].vertices[0].vertexFlags = VertexUsesNormal | VertexLit;
    dark.objects[i].vertices[0].normal = {0, 0, -1};
    TransformScene(dark.Finish());
    EXPECT_EQ(dark.objects[i].vertices[0].red, 5);
}

// Unit-cube objects at given centres: culling and list filing.
TEST_F(TransformTest, CullingAndDrawLists)
{
    struct Case { Vec3 centre; uint32_t flags; char list; };
    // 'A', 'B' and 'C' name the draw list each cube must join, '-' means no list and 'x' means
    // culled. ObjectSorted outranks ObjectLate, and hidden or never-drawn objects join no list.
    const Case cases[] = {
        {{0, 0, 50}, 0, 'A'}, {{0, 0, 40}, ObjectLate, 'B'}, {{0, 0, 60}, ObjectSorted, 'C'},
        {{0, 0, 30}, ObjectSorted | ObjectLate, 'C'}, {{0, 0, 20}, ObjectHidden, '-'}, {{0, 0, 20}, ObjectNeverDrawn, '-'},
        {{-50.5f, 0, 50}, 0, 'A'},          // sphere partly outside the left plane
        {{0, 0, -10}, 0, 'x'},              // wholly behind the eye
        {{-200, 0, 50}, 0, 'x'},            // wholly left
        {{0, 0, 0.5f}, 0, 'A'},             // around the eye
        {{0, 0, 10}, 0, 'A'}, {{0, 0, 30}, ObjectLate, 'B'}, {{0, 0, 10}, ObjectSorted, 'C'},
    };
    for (const Case& c : cases) {
        std::vector<Vec3> corners;
        // Bit 0 of k picks the x side, bit 1 the y side and bit 2 the z side. So corner 0 is the
        // all-minus corner and corner 5 is (+x, -y, +z).
        for (int k = 0; k < 8; k++)
            corners.push_back({c.centre.x + (k & 1 ? 1 : -1), c.centre.y + (k & 2 ? 1 : -1), c.centre.z + (k & 4 ? 1 : -1)});
        s.AddObject(corners, {}, c.flags);
    }
    SceneInfo* scene = s.Finish();
    // Every object starts marked culled, so the test sees which ones the transform clears.
    for (auto& o : s.objects) o.flags |= ObjectCulled;
    TransformScene(scene);
    std::vector<uint32_t> a, b, cc;
    for (uint32_t i = 0; i < scene->drawListACount; i++) a.push_back(scene->drawListA[i].objectIndex);
    for (uint32_t i = 0; i < scene->drawListBCount; i++) b.push_back(scene->drawListB[i].objectIndex);
    for (uint32_t i = 0; i < scene->drawListCCount; i++) cc.push_back(scene->drawListC[i].objectIndex);
    for (uint32_t i = 0; i < std::size(cases); i++) {
        const char l = cases[i].list;
        EXPECT_EQ(std::count(a.begin(), a.end(), i), l == 'A') << i;
        EXPECT_EQ(std::count(b.begin(), b.end(), i), l == 'B') << i;
        EXPECT_EQ(std::count(cc.begin(), cc.end(), i), l == 'C') << i;
        if (l != '-') {
            // Objects kept out of every list by their flags are not checked. For the rest, the
            // culled flag must be set exactly on those out of view.
            EXPECT_EQ((s.objects[i].flags & ObjectCulled) != 0, l == 'x') << i;
        }
    }
    // List A must come out in non-decreasing depth key.
    for (size_t i = 1; i < a.size(); i++) EXPECT_LE(scene->drawListA[i - 1].depthKey, scene->drawListA[i].depthKey);
    // Late objects go nearest first: object 11 at z 30 ahead of object 1 at z 40.
    EXPECT_EQ(b, (std::vector<uint32_t>{11, 1}));
    // Sorted objects, late or not, go farthest first: z 60, then 30, then 10.
    EXPECT_EQ(cc, (std::vector<uint32_t>{2, 3, 12}));
    // The depth key is the centre's z, which is 60 for object 2.
    EXPECT_EQ(scene->drawListC[0].depthKey, 60);
    // A partly outside object carries outcodes on its outer vertices.
    EXPECT_TRUE(s.objects[6].vertices[0].vertexFlags & OutLeft);
    // For the 90-degree view the left plane lies at about x = -z. So corner 0 at (-51.5, -1, 49)
    // is out, and corner 5 at (-49.5, -1, 51) is in.
    EXPECT_FALSE(s.objects[6].vertices[5].vertexFlags & OutLeft);
}

TEST_F(TransformTest, MorphBlendsKeyMeshes)
{
    // Key meshes are flagged never drawn, so they join no draw list.
    uint32_t from = s.AddObject({{0, 0, 10}, {2, 0, 10}}, {}, ObjectNeverDrawn);
    uint32_t to = s.AddObject({{0, 0, 20}, {4, 0, 30}}, {}, ObjectNeverDrawn);
    uint32_t small = s.AddObject({{0, 0, 10}}, {}, ObjectNeverDrawn);
    uint32_t m = s.AddObject({{0, 0, 50}, {1, 0, 50}}, {}, ObjectMorph);
    SceneInfo* scene = s.Finish();
    s.objects[m].morphFrom = &s.objects[from];
    s.objects[m].morphTo = &s.objects[to];
    // Each vertex is blended from the vertex of the same index in both keys.
    s.objects[m].morphBlend = 0.5f;
    TransformScene(scene);
    // Halfway from (2, 0, 10) to (4, 0, 30) is (3, 0, 20), and the identity view keeps it there.
    EXPECT_EQ(s.objects[m].vertices[1].viewPosition.x, 3);
    EXPECT_EQ(s.objects[m].vertices[1].viewPosition.z, 20);
    // The blended vertices sit at z 15 and 20, so the centre lands at 17.5.
    EXPECT_FLOAT_EQ(s.objects[m].viewCentre.z, 17.5f);
    // A key mesh with fewer vertices than the object: drawn from its own points.
    s.objects[m].morphTo = &s.objects[small];
    TransformScene(scene);
    // With a one-vertex key, vertex 1 keeps its own z of 50.
    EXPECT_EQ(s.objects[m].vertices[1].viewPosition.z, 50);
}

TEST_F(TransformTest, NonFiniteViewPositionsAreMarked)
{
    // 1e38 is flagged along with NaN and infinity.
    for (float bad : {NAN, INFINITY, 1e38f}) {
        Vertex& v = Transformed({bad, 1, 10});
        EXPECT_TRUE(v.vertexFlags & VertexNotFinite) << bad;
    }
    // A tiny positive z gives an enormous but finite projection, which is only marked as off to
    // the right.
    EXPECT_FALSE(Transformed({1, 1, 1e-30f}).vertexFlags & VertexNotFinite);
    EXPECT_TRUE(Transformed({1, 1, 1e-30f}).vertexFlags & OutRight);
}

TEST(Conversion, TruncateAndCeilNeverOverflow)
{
    struct Case { double v; int32_t trunc, ceil; };
    // Values somewhat beyond 32 bits wrap modulo 2^32: 2^32 + 7 gives 7, and 3e9 gives its
    // two's-complement reading. 1e30 of either sign, NaN and infinity all give INT32_MIN.
    // Truncation goes toward zero, so -1.5 gives -1 under both.
    const Case cases[] = {
        {1.5, 1, 2}, {-1.5, -1, -1}, {0, 0, 0}, {4294967296.0 + 7, 7, 7}, {3e9, (int32_t)3000000000u, (int32_t)3000000000u},
        {1e30, INT32_MIN, INT32_MIN}, {-1e30, INT32_MIN, INT32_MIN}, {NAN, INT32_MIN, INT32_MIN}, {INFINITY, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncToInt32(c.v), c.trunc) << c.v;
        EXPECT_EQ(CeilToInt32(c.v), c.ceil) << c.v;
    }
}

template <typename Entry>
std::vector<int32_t> Keys(const std::vector<Entry>& list)
{
    // Collects depth keys in list order, for DrawEntry and SortEntry alike.
    std::vector<int32_t> k;
    for (const Entry& e : list) k.push_back(e.depthKey);
    return k;
}

TEST(Sort, BothDirectionsOnRandomKeys)
{
    // A fixed seed keeps the key sets the same on every run.
    std::mt19937 rng(7);
    for (int n : {2, 3, 10, 100, 1000}) {
        // Range 3 forces many equal keys. Range 2000000000 spreads keys over about -1e9 to 1e9.
        for (int range : {3, 1000, 2000000000}) {
            std::vector<DrawEntry> a(n);
            std::vector<SortEntry> d(n);
            for (int i = 0; i < n; i++) {
                a[i] = {(int32_t)(rng() % range) - range / 2, (uint32_t)i};
                d[i] = {a[i].depthKey, nullptr};
            }
            // Both sorts take inclusive first and last indices.
            SortAscending(a.data(), 0, n - 1);
            // SortEntry gets a null second field; the test looks only at the keys.
            SortDescending(d.data(), 0, n - 1);
            auto ka = Keys(a), kd = Keys(d);
            EXPECT_TRUE(std::is_sorted(ka.begin(), ka.end()));
            EXPECT_TRUE(std::is_sorted(kd.rbegin(), kd.rend()));
        }
    }
}

// The order of equal keys follows from Hoare's exchanges.
TEST(Sort, EqualKeysFollowTheAlgorithm)
{
    // Ascending: the two entries with key 5 come out as object 1, then object 0. Equal keys are
    // not kept in input order.
    std::vector<DrawEntry> a = {{5, 0}, {5, 1}, {1, 2}};
    SortAscending(a.data(), 0, 2);
    EXPECT_EQ(a[0].objectIndex, 2u);
    EXPECT_EQ(a[1].objectIndex, 1u);
    EXPECT_EQ(a[2].objectIndex, 0u);
    // Descending mirrors this: the equal keys of 1 also swap order.
    std::vector<DrawEntry> d = {{1, 0}, {1, 1}, {5, 2}};
    SortDescending(d.data(), 0, 2);
    EXPECT_EQ(d[0].objectIndex, 2u);
    EXPECT_EQ(d[1].objectIndex, 1u);
    EXPECT_EQ(d[2].objectIndex, 0u);
}

}  // namespace

// focal * x must meet 1/z as a double: rounding the product to single
// precision first moves these positions by one unit in the last place.
// 90.0707-degree view on a 160 x 120 frame: focal lengths 79 and 99, centre
// (80, 60); view position (-179.22797, -170.73715, 386). Worked out exactly:
// screenY = 99 * y / 386 + 60 = 16.2099018 (0x4181ADE1; 0x4181ADE0 from a
// float product), screenX * 65536 = 0x4A2D4647 (0x4A2D4646 from a float product).
TEST(Projection, ProductsOfFloatsStayInDouble)
{
    const float x = std::bit_cast<float>(0xC3333A5Cu), y = std::bit_cast<float>(0xC32ABCB6u), z = 386.0f;
    // The frame size and aspect factor feed SetUpCameraView, which is why they are set before it.
    frame.frameWidth = 160;
    frame.frameHeight = 120;
    frame.frameStride = 640;
    settings.aspectFactor = std::bit_cast<float>(0x3FD55555u);
    Camera eye = MakeCamera({0, 0, 0}, {0, 0, 1}, std::bit_cast<float>(0x42B42439u));
    SetUpCameraView(&eye);
    // Checking the focal lengths first keeps a set-up mismatch from showing up as a rounding
    // failure.
    ASSERT_EQ(projection.focalX, 79.0f);
    ASSERT_EQ(projection.focalY, 99.0f);

    PipeScene s;
    // World y is given negated because the transform negates y, so all three paths project the
    // same view position (x, y, z).
    const uint32_t i = s.AddObject({{x, -y, z}}, {});
    TransformObject(&s.objects[i], projection.view, s.Finish());
    Vertex& transformed = s.objects[i].vertices[0];
    Vertex clipped{};
    clipped.viewPosition = {x, y, z};
    // ProjectToScreen must report success for its fields to be compared.
    ASSERT_TRUE(ProjectToScreen(clipped));
    Vertex cube{};
    cube.viewPosition = {x, y, z};
    ProjectCubeVertex(cube);

    struct Case { const char* name; const Vertex& v; };
    // The transform, the clipper and the cube effect must agree bit for bit.
    for (const Case& c : {Case{"transform", transformed}, Case{"clipper", clipped}, Case{"cube", cube}}) {
        EXPECT_EQ(std::bit_cast<uint32_t>(c.v.screenY), 0x4181ADE1u) << c.name;
        EXPECT_EQ(std::bit_cast<uint32_t>(c.v.screenX), 0x4A2D4647u) << c.name;
        // Screen x is about 43.3 and y about 16.21, giving pixels 43 and 17. This is the same
        // split between x and y rounding as in the default frame.
        EXPECT_EQ(c.v.pixelX, 43) << c.name;
        EXPECT_EQ(c.v.pixelY, 17) << c.name;
    }
    // Puts back the default frame size, since frame and projection are shared by the tests that
    // follow.
    UseDefaultFrameSize();
}
