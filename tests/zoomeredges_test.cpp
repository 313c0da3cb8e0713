// The zoomer's pictures and clouds reach every edge of a frame of another
// size, wider than 5:3 or odd, while 500 x 300 keeps its undrawn last column
// and row.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "app/demo.h"
#include "effects/cube.h"
#include "effects/zoomfill.h"
#include "parts/zoomer.h"
#include "render/view.h"

namespace {

// Owns the buffers the zoomer draws into at one frame size. The constructor points the global
// frame, zoomer state and side buffer at these vectors, and the destructor puts the globals back
// to the 500 x 300 defaults. Because the globals are shared, only one bench should exist at a
// time.
struct EdgeBench {
    std::vector<uint32_t> block;
    // Room for one zoomer slot plus its spare texels, all one grey, so every texel the picture
    // material reads has the same value.
    std::vector<Texel> slot = std::vector<Texel>(zoomerSlotTexels + zoomerSpareTexels, 0x00C8C8C8);
    std::vector<uint32_t> side;
    std::vector<Texel> cloud = std::vector<Texel>(256 * 256, 0x000000AA);
    SceneInfo scene{};
    Material picture{}, cloudMaterial{};
    std::vector<Vertex> vertices;
    std::vector<Face> faces;

    EdgeBench(int width, int height)
    {
        // SetFrameSize's return is divided by 4 here, so it is taken as a byte count of 32-bit
        // words; one more word is added on top.
        block.assign(SetFrameSize(width, height) / 4 + 1, 0);
        frame.frameBuffer = block.data();
        side.assign((size_t)width * height, 0);

        // Resetting the zoomer first keeps nothing from an earlier bench or test in the fields
        // that are not set below.
        zoomer = ZoomerState{};
        zoomer.mapBlock = slot.data();
        zoomer.mapSlots = 1;
        // The side plane holds width x height words, so its size in bytes is four times that.
        zoomer.sideBufferBytes = side.size() * 4;
        zoomerSideBuffer = side.data();
        std::strcpy(picture.name, "picture");
        picture.materialFlags = MaterialMapOne;
        picture.map1.image = slot.data();
        std::strcpy(cloudMaterial.name, "cloud");
        scene.cloudTexture = cloud.data();
        scene.currentFrame = 500.0f;
        // Runs last, once the frame size, the zoomer's buffers and the side buffer are all in
        // place.
        SetZoomerEdges();
    }
    // Restores the unsized 500 x 300 frame, with scale 1 and the depth plane offset, so later
    // tests start from the defaults.
    ~EdgeBench()
    {
        zoomer = ZoomerState{};
        zoomerSideBuffer = nullptr;
        frame.frameBuffer = nullptr;
        frame.depthOffset = depthPlaneOffset;
        frame.sized = false;
        frame.allocatedHeight = 300;
        frame.viewWidth = 500.0;
        frame.viewScale = 1.0f;
    }
    // Two triangles reaching far past every side of the frame.
    void DrawCoveringQuad(Material* material)
    {
        // An unsized frame uses 500 x 300. Otherwise the view is 5:3, with its height 0.6 of its
        // width.
        const double w = frame.sized ? frame.viewWidth : 500.0, h = frame.sized ? frame.viewWidth * 0.6 : 300.0;
        // Screen x = centre + view x * w * 9.32e-7 - w * 0.016 (and the like for y).
        auto viewX = [&](double px) { return (float)((px - frame.frameWidth / 2 + w * 0.016) / (w * 9.32e-7)); };
        // This is the same inversion for y. The negative factor means a larger screen y gives a
        // smaller view y.
        auto viewY = [&](double py) {
            return (float)((py - frame.frameHeight / 2 + h * 0.095) / (h * -1.5833333333333333e-6));
        };
        // The corners lie 200 pixels outside every side of the frame, so after clipping the two
        // triangles leave no pixel uncovered.
        const double l = -200, t = -200, r = frame.frameWidth + 200.0, b = frame.frameHeight + 200.0;
        // The two triangles share the diagonal from the top-left corner to the bottom-right one.
        const std::array<std::array<double, 2>, 6> corners = {{{l, t}, {l, b}, {r, b}, {l, t}, {r, b}, {r, t}}};
        vertices.assign(6, Vertex{});
        for (int i = 0; i < 6; ++i) {
            vertices[i].position = {viewX(corners[i][0]), viewY(corners[i][1]), 0.0f};
            // Every vertex gets the same u and v, so the quad reads one spot of a uniform texture.
            // Only coverage is tested here, not mapping.
            vertices[i].u = 0.3f;
            vertices[i].v = 0.3f;
        }
        faces.assign(2, Face{});
        for (int i = 0; i < 2; ++i) {
            faces[i].a = &vertices[3 * i];
            faces[i].b = &vertices[3 * i + 1];
            faces[i].c = &vertices[3 * i + 2];
            faces[i].faceFlags = FaceTwoSided;
            faces[i].material = material;
        }
        SceneObject o{};
        o.vertexCount = 6;
        o.vertices = vertices.data();
        o.faceCount = 2;
        o.faces = faces.data();
        // With an identity world matrix, the view positions computed above go to the projection
        // unchanged.
        MatrixIdentity(o.world);
        ProjectZoomerObject(&o);
        DrawZoomerObject(&scene, &o);
    }
};

// Pixels of the plane still 0, as (columns, rows) counts of the last column and row.
struct Undrawn { int lastColumn, lastRow, elsewhere; };
// A zero pixel in the last column is counted there even on the last row. That is why 500 x 300
// expects 300 in the column and 499 in the row.
Undrawn CountUndrawn(const uint32_t* plane, int width, int height)
{
    Undrawn u{0, 0, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (plane[(size_t)y * width + x] != 0) continue;
            if (x == width - 1) u.lastColumn++;
            else if (y == height - 1) u.lastRow++;
            else u.elsewhere++;
        }
    return u;
}

TEST(ZoomerEdges, PicturesAndCloudsReachEveryEdgeAtOtherSizes)
{
    // 16:9, odd (wider than 5:3), narrower than 5:3.
    for (auto [w, h] : {std::pair{640, 360}, std::pair{777, 333}, std::pair{400, 300}}) {
        // Each size gets a fresh bench, and its destructor restores the globals before the next
        // size starts.
        EdgeBench bench(w, h);
        bench.DrawCoveringQuad(&bench.picture);
        bench.DrawCoveringQuad(&bench.cloudMaterial);
        // Both planes are checked: the colour plane and the side plane the cloud draws into.
        for (const uint32_t* plane : {(const uint32_t*)frame.frameBuffer, (const uint32_t*)bench.side.data()}) {
            const Undrawn u = CountUndrawn(plane, w, h);
            EXPECT_EQ(u.lastColumn, 0) << w << "x" << h;
            EXPECT_EQ(u.lastRow, 0) << w << "x" << h;
            EXPECT_EQ(u.elsewhere, 0) << w << "x" << h;
        }
        // Right of the centred 5:3 view the picture carries on as it does on the left.
        const int viewRight = (w + (int)frame.viewWidth) / 2;
        // Only every seventh row is checked. Each pixel right of the view must equal column 0 of
        // its row.
        for (int y = 0; y < h; y += 7)
            for (int x = viewRight; x < w; ++x)
                ASSERT_EQ(frame.frameBuffer[(size_t)y * w + x], frame.frameBuffer[(size_t)y * w]) << x << "," << y;
    }
}

TEST(ZoomerEdges, FiveHundredByThreeHundredKeepsItsUndrawnEdges)
{
    // At 500 x 300, the quad is drawn but the last column and row must stay undrawn.
    EdgeBench bench(500, 300);
    bench.DrawCoveringQuad(&bench.picture);
    const Undrawn u = CountUndrawn(frame.frameBuffer, 500, 300);
    EXPECT_EQ(u.lastColumn, 300);
    EXPECT_EQ(u.lastRow, 499);
    EXPECT_EQ(u.elsewhere, 0);
}

// The sky box of the part's last frames and of its crossfade to the sky.
TEST(ZoomerEdges, SkyReachesEveryEdgeAtOtherSizes)
{
    const int faceSize = 256;
    std::vector<Texel> pictures((size_t)faceSize * faceSize * 6 + faceSize + 1, 0x00406080);
    // Only EXPECT checks run before the end of the test, so the saved cube and aspect are always
    // restored.
    const CubeSet saved = zoomerCube;
    zoomerCube.cubeEnabled = 1;
    zoomerCube.cubeFiltered = 0;
    PlaceCubeFaces(&zoomerCube, pictures.data(), faceSize);
    const float aspect = settings.aspectFactor;
    settings.aspectFactor = 1.0f;       // the 500 x 300 projection's
    Matrix34 view;
    MatrixIdentity(view);
    for (auto [w, h] : {std::pair{640, 360}, std::pair{777, 333}, std::pair{400, 300}, std::pair{500, 300}}) {
        EdgeBench bench(w, h);
        // The field of view is set and the projection rebuilt for each bench, because each bench
        // changes the frame size.
        projection.viewFieldOfView = 60.0f;
        SetUpProjection();
        // The right clip plane is captured before the sky is drawn, to show that DrawZoomerSky
        // leaves it as SetUpProjection made it.
        const Vec3 right = projection.viewPlanes[1];
        DrawZoomerSky(view);
        const Undrawn u = CountUndrawn(frame.frameBuffer, w, h);
        // At 500 x 300 only the last column is checked; its last row is not checked at all.
        if (w == 500 && h == 300) {
            EXPECT_EQ(u.lastColumn, 300) << "500 x 300 keeps its undrawn last column";
        } else {
            EXPECT_EQ(u.lastColumn, 0) << w << "x" << h;
            EXPECT_EQ(u.lastRow, 0) << w << "x" << h;
        }
        EXPECT_EQ(u.elsewhere, 0) << w << "x" << h;
        // The flares drawn after it clip with the projection's own planes.
        EXPECT_EQ(projection.viewPlanes[1].x, right.x);
        EXPECT_EQ(projection.viewPlanes[1].z, right.z);
    }
    zoomerCube = saved;
    settings.aspectFactor = aspect;
}

}  // namespace
