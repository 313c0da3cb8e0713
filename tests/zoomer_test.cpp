/*
 * Tests the zoomer part: the overlay map index, the shadow grey, projection at a fixed scale,
 * culling, clipping, two-sided faces, the filler each material picks, and the whole part run from
 * an SCN scene built in memory. FaceBench points the global zoomer state at its own buffers and
 * resets it on destruction, so face tests can draw hand-built objects with ProjectZoomerObject
 * followed by DrawZoomerObject. ZoomerPart writes a scene with WriteSCN, parses and prepares it
 * once per suite, and clears the frame before each test. Counters are global and keep running, so
 * tests compare differences.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "app/demo.h"
#include "core/counters.h"
#include "effects/clouds.h"
#include "effects/cube.h"
#include "effects/flare.h"
#include "effects/zoomfill.h"
#include "effects_fixture.h"
#include "parts/zoomer.h"
#include "resources/archive.h"
#include "scene/scn.h"
#include "scene/scnwrite.h"

namespace {

// View units that the zoomer's fixed scale puts at a screen pixel (500 x 300 frame).
float ViewX(double px) { return (float)((px - 242.0) / (500.0 * 9.32e-7)); }
// Inverts the projection's y mapping, where view y 0 lands on pixel row 121.5. The factor is
// negative, so a larger pixel y means a smaller view y; ViewX does the same with centre 242 across
// 500 columns.
float ViewY(double py) { return (float)((py - 121.5) / (300.0 * -1.5833333333333333e-6)); }

// Hand-built objects for face-level tests: identity world, positions in view units.
struct FaceBench {
    TestFrame fb;
    SceneInfo scene{};
    // Every texel of the slot is grey 0xC8, so a picture face read with nearest sampling shows
    // 0x00C8C8C8 wherever it lands.
    std::vector<Texel> slot = std::vector<Texel>(zoomerSlotTexels + zoomerSpareTexels, 0x00C8C8C8);
    std::vector<uint32_t> side = std::vector<uint32_t>(500 * 300, 0);
    // The cloud texture is blue 0xAA throughout, which is the value the cloud cases expect to find
    // in the side buffer.
    std::vector<Texel> cloud = std::vector<Texel>(256 * 256, 0x000000AA);
    // The overlay is 128 everywhere: 0xC8 * 128 >> 8 = 0x64, the value the overlay test expects on
    // overlaid faces.
    std::vector<uint8_t> overlay = std::vector<uint8_t>(overlayMapBytes + overlaySpareBytes, 128);
    TextureMap overlaidMap{};
    Material picture{}, cloudMaterial{};
    // Deques keep existing elements in place when new ones are added, so the vertex pointers and
    // arrays from earlier Object calls stay valid.
    std::deque<std::vector<Vertex>> vertices;
    std::deque<std::vector<Face>> faces;

    FaceBench()
    {
        // Starts from a reset state and points it at this bench's buffers with a single map slot,
        // so nothing is left over from an earlier test.
        zoomer = ZoomerState{};
        zoomer.mapBlock = slot.data();
        zoomer.mapSlots = 1;
        zoomer.sideBufferBytes = side.size() * 4;
        zoomer.currentOverlayMap = overlay.data();
        zoomerSideBuffer = side.data();
        overlaidMap.image = slot.data();
        zoomer.overlaidMap = &overlaidMap;
        std::strcpy(picture.name, "picture");
        picture.materialFlags = MaterialMapOne;
        picture.map1.image = picture.map1.image2 = slot.data();
        std::strcpy(cloudMaterial.name, "cloud");
        scene.cloudTexture = cloud.data();
        // Frame 500 is past 300, so picture faces are read with nearest sampling, as the FaceKinds
        // cases show.
        scene.currentFrame = 500.0f;
        SetZoomerEdges();
    }
    ~FaceBench()
    {
        // Resets the globals so that no later test reaches the vectors this bench frees.
        zoomer = ZoomerState{};
        zoomerSideBuffer = nullptr;
    }
    // Triangles given in screen pixels (x, y) with u, v.
    SceneObject Object(const std::vector<std::array<float, 4>>& corners, Material* material, uint32_t faceFlags = 0)
    {
        auto& vs = vertices.emplace_back(corners.size());
        for (size_t i = 0; i < corners.size(); ++i) {
            // Pixels are turned into view units under an identity world matrix, so projection
            // places each corner back on the pixel it was given.
            vs[i].position = {ViewX(corners[i][0]), ViewY(corners[i][1]), 0.0f};
            vs[i].u = corners[i][2];
            vs[i].v = corners[i][3];
        }
        // Consecutive triples of corners form the faces. Any corners past the last full triple are
        // ignored by the integer division.
        auto& fs = faces.emplace_back(corners.size() / 3);
        for (size_t i = 0; i < fs.size(); ++i) {
            fs[i].a = &vs[3 * i];
            fs[i].b = &vs[3 * i + 1];
            fs[i].c = &vs[3 * i + 2];
            fs[i].faceFlags = faceFlags;
            fs[i].material = material;
        }
        SceneObject o{};
        o.vertexCount = (uint32_t)vs.size();
        o.vertices = vs.data();
        o.faceCount = (uint32_t)fs.size();
        o.faces = fs.data();
        MatrixIdentity(o.world);
        return o;
    }
    void Draw(SceneObject& o)
    {
        ProjectZoomerObject(&o);
        DrawZoomerObject(&scene, &o);
    }
    int Painted(uint32_t background = 0) const
    {
        int n = 0;
        // Counts only the first 150,000 words, the 500 x 300 visible frame. The block holds more,
        // such as the depth plane at depthPlaneOffset.
        for (size_t i = 0; i < 150000; ++i) n += fb.block[i] != background;
        return n;
    }
};

// Front-facing on screen: top-left, bottom-left, bottom-right.
std::vector<std::array<float, 4>> Triangle(float x0, float y0, float x1, float y1)
{
    // With y growing downward, this corner order is what the zoomer treats as front-facing; the
    // two-sided test swaps the last two corners to make a face back-facing.
    return {{x0, y0, 0.1f, 0.1f}, {x0, y1, 0.1f, 0.9f}, {x1, y1, 0.9f, 0.9f}};
}

}  // namespace

TEST(Zoomer, OverlayMapIndexRunsBackAndForth)
{
    struct Case { float frame; int index; };
    // Below frame 349 the index climbs 0 to 40, holds, and comes back to 0 every 82 frames: 100.7
    // is 82 + 18.7, which gives 18. From 349 on, for negative frames and for NaN, the index is 19.
    const Case cases[] = {{0.0f, 0},   {40.0f, 40},  {41.0f, 40},  {81.0f, 0},    {82.0f, 0},   {100.7f, 18},  {123.0f, 40},
                          {348.0f, 20}, {348.9f, 20}, {349.0f, 19}, {-3.0f, 19},  {5000.0f, 19}, {NAN, 19}};
    for (const Case& c : cases) EXPECT_EQ(ZoomerOverlayIndex(c.frame), c.index) << c.frame;
}

TEST(Zoomer, ShadowGreyRule)
{
    // Green, red and the fourth byte count; blue does not.
    struct Case { uint32_t pixel; uint8_t grey; };
    // The three counted bytes are summed and taken by one third, and the cases pin both ends: a
    // sum of 5 gives 0 while 6 gives 2, and 758 gives 252 while 759 gives 255.
    const Case cases[] = {
        {0xFFFFFFFF, 255}, {0xF9FFFF00, 255},   // 759 * 0.33333334 is just above 253
        {0xF8FFFF00, 252}, {0x00000600, 2},     {0x00000500, 0},
        {0x03000000, 0},   {0x06000000, 2},     {0x000000FF, 0},   {0x80808080, 128},
    };
    for (const Case& c : cases) EXPECT_EQ(ShadowGrey(c.pixel), c.grey) << std::hex << c.pixel;
}

TEST(Zoomer, ProjectionPlacesVerticesWithTheFixedScale)
{
    TestFrame fb;
    SetZoomerEdges();
    struct Case { Vec3 position; float screenX, screenY; int32_t pixelX, pixelY; uint32_t outcodes; };
    const Case cases[] = {
        {{0, 0, 0}, 242.0f, 121.5f, 242, 122, 0},
        {{ViewX(0.5), ViewY(100.5), 7}, 0.5f, 100.5f, 0, 101, OutLeft},
        {{ViewX(600.0), ViewY(-20.5), 0}, 600.0f, -20.5f, 600, -20, OutRight | OutTop},
        {{ViewX(10.5), ViewY(300.25), 0}, 10.5f, 300.25f, 10, 301, OutBottom},
    };
    for (const Case& c : cases) {
        Vertex v{};
        v.position = c.position;
        v.vertexFlags = OutcodeMask;    // stale outcodes are cleared
        SceneObject o{};
        o.vertexCount = 1;
        o.vertices = &v;
        MatrixIdentity(o.world);
        ProjectZoomerObject(&o);
        EXPECT_NEAR(v.screenX / 65536.0f, c.screenX, 2e-3) << c.screenX;
        EXPECT_NEAR(v.screenY, c.screenY, 2e-3) << c.screenY;
        EXPECT_EQ(v.pixelX, c.pixelX) << c.screenX;
        EXPECT_EQ(v.pixelY, c.pixelY) << c.screenY;
        EXPECT_EQ(v.vertexFlags & OutcodeMask, c.outcodes) << c.screenX;
        // The view x is screen x minus 250, half the frame width, not minus the projection centre
        // 242.
        EXPECT_NEAR(v.viewPosition.x, c.screenX - 250.0f, 2e-3);
    }
    // The exact case: view (0, 0) lands on (242, 121.5).
    Vertex v{};
    SceneObject o{};
    o.vertexCount = 1;
    o.vertices = &v;
    MatrixIdentity(o.world);
    ProjectZoomerObject(&o);
    // Exact equality holds here because view (0, 0) is mapped without any rounding.
    EXPECT_EQ(v.screenX, 242.0f * 65536.0f);
    EXPECT_EQ(v.screenY, 121.5f);
}

TEST(Zoomer, NormalsGiveEnvironmentCoordinates)
{
    TestFrame fb;
    SetZoomerEdges();
    Vertex v[3] = {};
    for (Vertex& x : v) x.normal = {0.6f, -0.8f, 0.0f};
    // Each flag picks where the environment coordinates go. With both flags, only secondU and
    // secondV change, so u keeps 5.
    v[0].vertexFlags = VertexUsesNormal | VertexEnvToSecond | VertexEnvToFirst;
    v[1].vertexFlags = VertexUsesNormal | VertexEnvToFirst;
    v[2].vertexFlags = VertexEnvToFirst;    // without the normal bit nothing changes
    for (Vertex& x : v) x.u = x.v = x.secondU = x.secondV = 5.0f;
    SceneObject o{};
    o.vertexCount = 3;
    o.vertices = v;
    MatrixIdentity(o.world);
    // Scaling by 3 shows that normals go through normalised rows. The unit normal (0.6, -0.8) then
    // gives 0.5 + 0.5 * 0.6 = 0.8 and 0.5 + 0.5 * -0.8 = 0.1.
    MatrixScale({3, 3, 3}, o.world);        // rows are normalised for the normals
    ProjectZoomerObject(&o);
    EXPECT_FLOAT_EQ(v[0].secondU, 0.8f);
    EXPECT_FLOAT_EQ(v[0].secondV, 0.1f);
    EXPECT_EQ(v[0].u, 5.0f);
    EXPECT_FLOAT_EQ(v[1].u, 0.8f);
    EXPECT_FLOAT_EQ(v[1].v, 0.1f);
    EXPECT_EQ(v[1].secondU, 5.0f);
    EXPECT_EQ(v[2].u, 5.0f);
}

TEST(Zoomer, CullingAndClippingAtTheLeftEdge)
{
    FaceBench bench;
    // Entirely left of the screen: culled without clipping.
    SceneObject outside = bench.Object({{-40.5f, 20.5f, 0, 0}, {-40.5f, 60.5f, 0, 1}, {-0.5f, 60.5f, 1, 1}},
                                       &bench.picture);
    bench.Draw(outside);
    EXPECT_TRUE(outside.faces[0].faceFlags & FaceCulled);
    EXPECT_EQ(bench.Painted(), 0);

    // Crossing the left edge: clipped at screenX 0.0001, new vertices placed afresh.
    SceneObject crossing = bench.Object({{-40.5f, 20.5f, 0, 0}, {-40.5f, 100.5f, 0, 1}, {80.5f, 100.5f, 1, 1}},
                                        &bench.picture);
    bench.Draw(crossing);
    EXPECT_FALSE(crossing.faces[0].faceFlags & FaceCulled);
    EXPECT_TRUE(crossing.faces[0].faceFlags & OutLeft);
    // The test reads the polygon left after the left-edge clip from work[1].
    const RasterPolygon& result = zoomer.work[1];
    ASSERT_EQ(result.vertexCount, 3);
    int clipped = 0;
    for (int i = 0; i < result.vertexCount; ++i) {
        const Vertex& v = result.vertices[i];
        if (!(v.vertexFlags & ClippedVertex)) continue;
        ++clipped;
        EXPECT_NEAR(v.screenX / 65536.0f, 0.0001f, 1e-4);
        EXPECT_EQ(v.pixelX, 0);
        // New vertices get the same pixel rule as projected ones: pixelY is the ceiling of
        // screenY.
        EXPECT_EQ(v.pixelY, (int32_t)std::ceil(v.screenY));
    }
    // Two edges cross column 0 and one corner stays inside, so the result has three vertices, two
    // of them new.
    EXPECT_EQ(clipped, 2);
    // The long edge crosses x 0 at about y 20.5 + 40.5 * 80 / 121 = 47.3, so row 90 is inside the
    // face and row 30 is above it.
    EXPECT_NE(bench.fb.at(0, 90), 0u) << "drawn from column 0";
    EXPECT_EQ(bench.fb.at(0, 30), 0u) << "outside the triangle";
}

TEST(Zoomer, ClippingKeepsInsideVerticesAndInterpolates)
{
    RasterPolygon source{}, out{};
    source.vertexCount = 3;
    const float xs[3] = {-10.0f, 10.0f, 10.0f}, ys[3] = {0.0f, 0.0f, 20.0f};
    for (int i = 0; i < 3; ++i) {
        source.vertices[i].viewPosition = {xs[i], ys[i], (float)i};
        source.vertices[i].u = (float)i;
    }
    // A new vertex ORs ClippedVertex into whatever flags its slot already had. Slot 0 starts with
    // no flags and ends with ClippedVertex alone.
    out.vertices[3].vertexFlags = VertexLit;    // a new vertex keeps the slot's old flags
    // The plane (1, 0, 0) keeps x >= 0. The edge from x -10 to 10 is cut halfway, giving u 0.5,
    // and the edge from (10, 20, 2) back to (-10, 0, 0) is cut at (0, 10, 1). The entry point
    // comes first and the exit point last.
    ClipToScreenEdge(&source, &out, 1.0f, 0.0f, 0.0f);   // keeps x >= 0
    ASSERT_EQ(out.vertexCount, 4);
    EXPECT_EQ(out.vertices[0].viewPosition.x, 0.0f);
    EXPECT_EQ(out.vertices[0].u, 0.5f);
    EXPECT_EQ(out.vertices[0].vertexFlags, (uint32_t)ClippedVertex);
    EXPECT_EQ(out.vertices[1].u, 1.0f);
    EXPECT_EQ(out.vertices[2].u, 2.0f);
    EXPECT_EQ(out.vertices[3].viewPosition.x, 0.0f);
    EXPECT_EQ(out.vertices[3].viewPosition.y, 10.0f);
    EXPECT_EQ(out.vertices[3].viewPosition.z, 1.0f);
    EXPECT_EQ(out.vertices[3].vertexFlags, (uint32_t)(VertexLit | ClippedVertex));
}

TEST(Zoomer, TwoSidedFaceExchangeStaysInTheRecord)
{
    FaceBench bench;
    // Back-facing on screen: top-left, bottom-right, bottom-left.
    const std::vector<std::array<float, 4>> back = {{100.5f, 50.5f, 0.1f, 0.1f}, {160.5f, 110.5f, 0.9f, 0.9f},
                                                    {100.5f, 110.5f, 0.1f, 0.9f}};
    SceneObject oneSided = bench.Object(back, &bench.picture);
    bench.Draw(oneSided);
    EXPECT_TRUE(oneSided.faces[0].faceFlags & FaceCulled);
    EXPECT_EQ(bench.Painted(), 0);

    SceneObject twoSided = bench.Object(back, &bench.picture, FaceTwoSided);
    Vertex* first = twoSided.faces[0].a;
    Vertex* second = twoSided.faces[0].b;
    // For a two-sided back face, drawing swaps a and b in the face record itself. The swap stays,
    // so the next draw sees a front face and paints the same count without a second swap.
    bench.Draw(twoSided);
    EXPECT_FALSE(twoSided.faces[0].faceFlags & FaceCulled);
    EXPECT_EQ(twoSided.faces[0].a, second);
    EXPECT_EQ(twoSided.faces[0].b, first);
    const int painted = bench.Painted();
    EXPECT_GT(painted, 1000);
    // Next frame, same view: the record is already front-facing.
    std::fill(bench.fb.block.begin(), bench.fb.block.begin() + 150000, 0u);
    bench.Draw(twoSided);
    EXPECT_EQ(twoSided.faces[0].a, second);
    EXPECT_EQ(bench.Painted(), painted);
}

TEST(Zoomer, FaceKindsPickTheirFillers)
{
    struct Case { const char* what; const char* materialName; float frame; uint32_t colourPixel, sidePixel; };
    // Only the exact name "cloud", in any case, takes the cloud filler: it writes the 0xAA cloud
    // texel to the side buffer and adds one to CountCloudFaces. Below frame 300, the filtered read
    // of the uniform 0xC8 slot gives 0xC7 at this pixel.
    const Case cases[] = {
        {"cloud in lower case", "cloud", 500.0f, 0, 0x000000AA},
        {"cloud in mixed case", "ClOuD", 500.0f, 0, 0x000000AA},
        {"longer name is a picture", "CLOUDS", 500.0f, 0x00C8C8C8, 0},
        {"picture below 300 is filtered", "picture", 299.9f, 0x00C7C7C7, 0},
        {"picture from 300 on is nearest", "picture", 300.0f, 0x00C8C8C8, 0},
    };
    for (const Case& c : cases) {
        FaceBench bench;
        // With no overlaid map, the overlay path cannot change these picture faces.
        zoomer.overlaidMap = nullptr;
        std::strcpy(bench.picture.name, c.materialName);
        bench.scene.currentFrame = c.frame;
        SceneObject o = bench.Object(Triangle(100.5f, 50.5f, 200.5f, 150.5f), &bench.picture);
        const uint64_t cloudsBefore = counters.value[CountCloudFaces];
        bench.Draw(o);
        EXPECT_EQ(bench.fb.at(110, 140), c.colourPixel) << c.what;
        EXPECT_EQ(bench.side[140 * 500 + 110], c.sidePixel) << c.what;
        EXPECT_EQ(counters.value[CountCloudFaces] - cloudsBefore, c.sidePixel ? 1u : 0u) << c.what;
    }
}

TEST(Zoomer, OverlayHoldsTwoPolygonsAndDrawsAThirdPlain)
{
    FaceBench bench;
    // Three separate picture faces, all with the overlaid map.
    std::vector<std::array<float, 4>> corners;
    // Three separate triangles, each 100 pixels wide, starting at x 20.5, 150.5 and 280.5.
    for (float x : {20.5f, 150.5f, 280.5f})
        for (const auto& c : Triangle(x, 50.5f, x + 100.0f, 150.5f)) corners.push_back(c);
    SceneObject o = bench.Object(corners, &bench.picture);
    ProjectZoomerObject(&o);
    DrawEntry entry{0, 0};
    bench.scene.objects = &o;
    bench.scene.objectCount = 1;
    bench.scene.drawListA = &entry;
    bench.scene.drawListACount = 1;
    const uint64_t before = counters.value[CountOverlayPolygons];
    // Draws every face of drawListA. Only two polygons fit in the overlay record, so the third
    // face shows the plain 0xC8 grey.
    DrawZoomerLists(&bench.scene);
    EXPECT_EQ(zoomer.overlaidCount, 2);
    EXPECT_EQ(counters.value[CountOverlayPolygons] - before, 2u);
    EXPECT_EQ(bench.fb.at(30, 140), 0x00646464u) << "first face: picture under overlay 128";
    EXPECT_EQ(bench.fb.at(160, 140), 0x00646464u) << "second face";
    EXPECT_EQ(bench.fb.at(290, 140), 0x00C8C8C8u) << "third face: no room, no overlay";
    EXPECT_EQ(zoomer.overlaidPolygons[0].texture, bench.overlay.data());
}

// ---- The whole part on a scene read from SCN bytes ----

namespace {

ScnObject Picture(const char* name, uint32_t id, uint32_t flags, double x0, double y0, double x1, double y1,
                  uint16_t material)
{
    ScnObject o;
    o.name = name;
    o.id = id;
    o.flags = flags;
    // v is flipped at set-up: 1 at the top.
    o.vertices = {{{ViewX(x0), ViewY(y0), 0}, 0, 1}, {{ViewX(x0), ViewY(y1), 0}, 0, 0},
                  {{ViewX(x1), ViewY(y1), 0}, 1, 0}, {{ViewX(x1), ViewY(y0), 0}, 1, 1}};
    o.faces = {{0, 1, 2, material, 0}, {0, 2, 3, material, 0}};
    return o;
}

struct ZoomerPart : ::testing::Test {
    static TestFrame* fb;
    static void SetUpTestSuite()
    {
        ApplyDefaultSettings();
        fb = new TestFrame();
        ScnScene s;
        s.lastFrame = 2000;
        s.textureMaps = {{"PHAZE00.JPG"}, {"back.jpg"}};
        ScnMaterial overlaid, back, cloud;
        overlaid.name = "front";
        overlaid.materialFlags = MaterialMapOne;
        overlaid.maps = {{MapEntryOne, 0, 100}};
        back.name = "back";
        back.materialFlags = MaterialMapOne;
        back.maps = {{MapEntryOne, 1, 100}};
        cloud.name = "Cloud";
        s.materials = {overlaid, back, cloud};
        // The draw-list test expects Box07 and BOXES in list A, bo and plain in list B, sorted in
        // list C, and box hidden in no list.
        s.objects = {Picture("Box07", 1, 0, 100.5, 40.5, 200.5, 140.5, 0),
                     Picture("BOXES", 2, 0, 300.5, 40.5, 400.5, 140.5, 1),
                     Picture("bo", 3, 0, 20.5, 200.5, 80.5, 280.5, 1),
                     Picture("sorted", 4, ObjectSorted, 420.5, 200.5, 480.5, 280.5, 1),
                     Picture("plain", 5, 0, 220.5, 200.5, 280.5, 280.5, 2),
                     Picture("box hidden", 6, ObjectNeverDrawn, 0.5, 0.5, 499.5, 299.5, 1)};
        for (uint32_t id = 1; id <= 6; ++id)
            s.nodes.push_back({NodeObject, id, {ScnVectorTrack(TrackScale, {{0, {1, 1, 1}}})}});
        s.cameras = {{"camera", 0, 10, noParent, 11, noParent}};
        // The camera sits at z -100 and looks at a target at z 100, with a field of view of 60.
        s.nodes.push_back({NodeCamera, 10, {ScnVectorTrack(TrackPosition, {{0, {0, 0, -100}}}),
                                            ScnFloatTrack(TrackFov, {{0, 60.0f}})}});
        s.nodes.push_back({NodeCameraTarget, 11, {ScnVectorTrack(TrackPosition, {{0, {0, 0, 100}}})}});
        // The crossfade value is 0 up to frame 1000 and rises to 1 at 1100 and 2 at 1200; the
        // crossfade test reads its states along this track.
        AddEffectTrack(s, "crossfade", 50, {{0, 0.0f}, {1000, 0.0f}, {1100, 1.0f}, {1200, 2.0f}});
        std::string error;
        const std::vector<uint8_t> bytes = WriteSCN(s, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        ASSERT_EQ(ParseSCN(bytes.data(), (uint32_t)bytes.size(), "data\\zoomer.scn", &zoomerScene), 1);
        PrepareZoomerScene(&zoomerScene);
        // Picture slots: 0x40 and 0x80 grey; overlay map i holds the value i + 1.
        std::fill_n(zoomerScene.textureMaps[0].image, zoomerSlotTexels, 0x00404040u);
        std::fill_n(zoomerScene.textureMaps[1].image, zoomerSlotTexels, 0x00808080u);
        for (int i = 0; i < overlayMapCount; ++i)
            std::memset(zoomer.overlayMaps + (size_t)i * overlayMapBytes, i + 1, overlayMapBytes);
        // Without the archive the cube's side pictures stay green.
        SetUpCubeSet(&zoomerCube, "cube512", 512);
    }
    static void TearDownTestSuite()
    {
        // Restores the global scene, effect tracks and readiness, so later suites do not start
        // from this scene.
        DestroyScene(&zoomerScene);
        zoomerScene = SceneInfo{};
        effectTracks = EffectTracks{};
        zoomer.ready = 0;
        delete fb;
    }
    // Clears the whole block, the depth plane included, before each test.
    void SetUp() override { std::fill(fb->block.begin(), fb->block.end(), 0u); }
};
TestFrame* ZoomerPart::fb;

// Turns the current overlay pointer back into a map number from its byte offset.
int OverlayIndexInUse() { return (int)((zoomer.currentOverlayMap - zoomer.overlayMaps) / overlayMapBytes); }

}  // namespace

TEST_F(ZoomerPart, SetUpFindsTheOverlaidMapAndLaysOutTheSlots)
{
    ASSERT_EQ(zoomer.ready, 1);
    EXPECT_EQ(zoomer.overlaidMap, &zoomerScene.textureMaps[0]);
    EXPECT_EQ(zoomerScene.textureMaps[1].image, zoomerScene.textureMaps[0].image + zoomerSlotTexels);
    EXPECT_EQ(zoomerScene.textureMaps[0].halfImage, nullptr);
    EXPECT_EQ(zoomerScene.materials[0].map1.image, zoomerScene.textureMaps[0].image);
    EXPECT_NE(zoomerScene.cloudTexture, nullptr);
    EXPECT_EQ(zoomerScene.objects[0].vertices[0].v, 0.0f) << "v flipped";
}

TEST_F(ZoomerPart, ObjectsGoToListsByNameAndFlags)
{
    RenderZoomer(500.0f);
    auto indexes = [](const DrawEntry* list, uint32_t count) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < count; ++i) out.push_back(list[i].objectIndex);
        return out;
    };
    EXPECT_EQ(indexes(zoomerScene.drawListA, zoomerScene.drawListACount), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(indexes(zoomerScene.drawListB, zoomerScene.drawListBCount), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(indexes(zoomerScene.drawListC, zoomerScene.drawListCCount), (std::vector<uint32_t>{3}));
    // Box07 carries the overlaid map: its picture is multiplied by the overlay (map 19 at 500: value 20).
    EXPECT_EQ(fb->at(150, 90) & 0xFFFFFF, (0x40u * 20 >> 8) * 0x010101u);
    EXPECT_EQ(fb->at(350, 90) & 0xFFFFFF, 0x00808080u) << "BOXES: another map, no overlay";
    EXPECT_EQ(fb->at(50, 240) & 0xFFFFFF, 0x00808080u) << "bo";
    EXPECT_EQ(fb->at(250, 240), 0u) << "the cloud face goes to the side buffer";
    EXPECT_NE(zoomerSideBuffer[240 * 500 + 250], 0xFFFFFFFFu);
}

TEST_F(ZoomerPart, OverlayMapFollowsTheFrame)
{
    struct Case { float frame; int index; };
    const Case cases[] = {{0.0f, 0}, {40.0f, 40}, {41.0f, 40}, {81.0f, 0}, {82.0f, 0}, {348.0f, 20}, {349.0f, 19}};
    for (const Case& c : cases) {
        RenderZoomer(c.frame);
        EXPECT_EQ(OverlayIndexInUse(), c.index) << c.frame;
        // At frame 40, for example, map 40 holds 41, and 0x40 * 41 >> 8 = 10.
        EXPECT_EQ(fb->at(150, 90) & 0xFF, (0x40u * (c.index + 1)) >> 8) << c.frame;
    }
}

TEST_F(ZoomerPart, DepthPlaneHalfResetBelowFrame300)
{
    struct Case { float frame; bool reset; };
    for (const Case c : {Case{299.9f, true}, Case{300.0f, false}}) {
        // Fills the visible depth words with 7. Below frame 300, only the first half is reset: the
        // first 75,000 words, which is 150 rows of 500.
        std::fill(fb->block.begin() + depthPlaneOffset / 4, fb->block.begin() + depthPlaneOffset / 4 + 150000, 7u);
        RenderZoomer(c.frame);
        EXPECT_EQ(DepthPlane()[0], c.reset ? 0xFFFFFFFFu : 7u) << c.frame;
        EXPECT_EQ(DepthPlane()[74999], c.reset ? 0xFFFFFFFFu : 7u) << c.frame;
        EXPECT_EQ(DepthPlane()[75000], 7u) << c.frame;
    }
}

TEST_F(ZoomerPart, CrossfadeStatesAlongTheTrack)
{
    struct Case { float frame; int state; };
    const Case cases[] = {{900.0f, 0}, {1100.0f, 1}, {1150.0f, 2}, {1199.0f, 2}};
    for (const Case& c : cases) {
        uint64_t before[3];
        for (int s = 0; s < 3; ++s) before[s] = counters.value[CountCrossfadeState0 + s];
        RenderZoomer(c.frame);
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(counters.value[CountCrossfadeState0 + s] - before[s], s == c.state ? 1u : 0u) << c.frame;
    }
    // At value 1 the frame shows 255/256 of the side buffer.
    std::fill_n(zoomerSideBuffer, 150000, 0x00FFFFFFu);
    RenderZoomer(1100.0f);
    // A side pixel of 0xFF taken at 255/256 gives 0xFF * 255 >> 8 = 0xFE.
    EXPECT_EQ(fb->at(5, 5) & 0xFFFFFF, 0x00FEFEFEu);
}

TEST_F(ZoomerPart, FromFrame1464OnlyTheCubeFlareAndFade)
{
    RenderZoomer(1463.9f);
    const float lastCloudFrame = clouds.cloudLastFrame;
    const uint64_t states = counters.value[CountCrossfadeState0] + counters.value[CountCrossfadeState1] +
                            counters.value[CountCrossfadeState2];
    std::fill(fb->block.begin(), fb->block.begin() + 150000, 0u);
    // The sentinel 77 shows whether the object lists were rebuilt.
    zoomerScene.drawListACount = 77;
    RenderZoomer(1464.0f);
    EXPECT_EQ(clouds.cloudLastFrame, lastCloudFrame) << "no cloud update";
    EXPECT_EQ(zoomerScene.drawListACount, 77u) << "no object lists";
    EXPECT_EQ(counters.value[CountCrossfadeState0] + counters.value[CountCrossfadeState1] +
                  counters.value[CountCrossfadeState2], states) << "no crossfade";
    EXPECT_EQ(fb->at(150, 90) & 0xFF, 0u) << "no pictures";
    int green = 0;
    // 0x00FE00 is the green that the cube's side pictures keep when there is no archive.
    for (size_t i = 0; i < 150000; ++i) green += (fb->block[i] & 0xFFFFFF) == 0x00FE00;
    EXPECT_GT(green, 100000) << "the sky box fills the frame";
}

TEST(ZoomerMissingScene, PartSkipsItsPasses)
{
    TestFrame fb;
    std::fill(fb.block.begin(), fb.block.begin() + 150000, 0x12345678u);
    // A path that does not exist makes SetUpZoomer leave ready at 0, so both later renders must
    // keep the pre-filled frame.
    std::strcpy(archiveSettings.archivePath, "no such archive.zip");
    SetUpZoomer();
    EXPECT_EQ(zoomer.ready, 0);
    RenderZoomer(10.0f);
    RenderZoomer(1500.0f);
    EXPECT_EQ(fb.at(100, 100), 0x12345678u);
}

namespace {

// Map one with map two as environment: texture (u, v) = (0.1, 0.1) reads map
// one at texel (25, 25), the environment (0.9, 0.9) reads map two at (229,
// 229), and the two add. Map two alone is the plain texture at (u, v).
// Map one's texel tells its column and row in blue and green, map two's half
// its column in red, so an exchange of the two shows.
TEST(Zoomer, MaterialMapBranches)
{
    // Each map is 512 KiB aligned to 256 KiB. Only the first 65,536 texels, a 256 x 256 map, are
    // filled.
    Texel* one = (Texel*)std::aligned_alloc(262144, 2 * 262144);
    Texel* two = (Texel*)std::aligned_alloc(262144, 2 * 262144);
    for (int i = 0; i < 65536; ++i) {
        // Map one keeps the column in blue and the row in green, and map two keeps half the column
        // in red.
        one[i] = (uint32_t)(i & 255) | (uint32_t)((i >> 8) & 255) << 8;
        two[i] = (uint32_t)((i & 255) / 2) << 16;
    }
    struct Case { const char* what; uint32_t flags; uint32_t pixel; };
    const Case cases[] = {
        {"both maps: texture plus environment", MaterialMapOne | MaterialMapTwo, 0x00721919u},
        {"map two alone: its own texture", MaterialMapTwo, 0x000C0000u},
    };
    for (const Case& c : cases) {
        FaceBench bench;
        zoomer.overlaidMap = nullptr;
        bench.picture.materialFlags = c.flags;
        bench.picture.map1.image = bench.picture.map1.image2 = one;
        bench.picture.map2.image = bench.picture.map2.image2 = two;
        // All three corners share one (u, v), so every pixel of the face reads the same texel.
        std::vector<std::array<float, 4>> corners = {{100.5f, 50.5f, 0.1f, 0.1f}, {100.5f, 150.5f, 0.1f, 0.1f},
                                                     {200.5f, 150.5f, 0.1f, 0.1f}};
        SceneObject o = bench.Object(corners, &bench.picture);
        for (uint32_t i = 0; i < o.vertexCount; ++i) {
            o.vertices[i].secondU = o.vertices[i].secondV = 0.9f;
            o.vertices[i].position.z = 1.0f;     // the screen kinds divide by z
        }
        bench.Draw(o);
        EXPECT_EQ(bench.fb.at(110, 140) & 0xFFFFFF, c.pixel) << c.what;
    }
    std::free(one);
    std::free(two);
}

}  // namespace

// The spot flare for a light named "SpotFlare" (any case), the lens flare for
// any other, at scale 0.2 below frame 1000 and 0.3 from it: the red lens
// elements (their pictures are missing) then cover 1.5^2 = 2.25 times the area.
TEST_F(ZoomerPart, FlareByLightNameAndLensScale)
{
    // Both flares are set up before the light is installed, so either one can be chosen by the
    // name.
    SetUpLensFlare();
    SetUpSpotFlare();
    SpotLight light{};
    light.position = {0, 0, 100};
    light.target = {0, 0, 0};
    zoomerScene.spotLights = &light;
    zoomerScene.spotLightCount = 1;
    auto red = [] {
        int n = 0;
        // Counts pixels whose red is full and whose green is not, leaving out white.
        for (size_t i = 0; i < 150000; ++i) n += ((fb->block[i] >> 16) & 255) == 255 && ((fb->block[i] >> 8) & 255) != 255;
        return n;
    };
    struct Case { const char* name; float frame; bool spot; };
    const Case cases[] = {{"SpotFlare", 500, true}, {"spotflare", 500, true}, {"SpotFlares", 500, false},
                          {"Spot", 999.9f, false}, {"Spot", 1000, false}};
    int small = 0, large = 0;
    for (const Case& c : cases) {
        std::snprintf(light.name, sizeof light.name, "%s", c.name);
        std::fill(fb->block.begin(), fb->block.begin() + 150000, 0u);
        const uint64_t spot = counters.value[CountSpotFlares], lens = counters.value[CountLensFlares];
        RenderZoomer(c.frame);
        EXPECT_EQ(counters.value[CountSpotFlares] - spot, c.spot ? 1u : 0u) << c.name;
        EXPECT_EQ(counters.value[CountLensFlares] - lens, c.spot ? 0u : 1u) << c.name;
        if (c.frame == 999.9f) small = red();
        if (c.frame == 1000) large = red();
    }
    zoomerScene.spotLights = nullptr;
    zoomerScene.spotLightCount = 0;
    ASSERT_GT(small, 1000);
    // 0.3 / 0.2 = 1.5 in each direction, so the area grows by 1.5 * 1.5 = 2.25.
    EXPECT_NEAR((double)large / small, 2.25, 0.15);
}

// The blur runs on the frames that draw the scene, below 1464 only.
TEST_F(ZoomerPart, BlurOnlyBelowFrame1464)
{
    // A track with one key at value 0 is enough for CountBlurFrames to show whether the blur ran.
    FloatKey key{};
    key.frame = 0;
    key.value = 0;
    Track track{};
    track.keyCount = 1;
    track.keys = &key;
    zoomerScene.blurTrack = &track;
    for (float f : {1463.9f, 1464.0f}) {
        const uint64_t before = counters.value[CountBlurFrames];
        RenderZoomer(f);
        EXPECT_EQ(counters.value[CountBlurFrames] - before, f < 1464.0f ? 1u : 0u) << f;
    }
    // Clears the pointer to the local track before the track goes out of scope.
    zoomerScene.blurTrack = nullptr;
}
