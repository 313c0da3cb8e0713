// Spot-light shadows: map intensity, caster fill and its storage contract,
// the receiver pass through the light and view clippers.
#include <gtest/gtest.h>

#include <random>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/demo.h"
#include "render/faces.h"
#include "render/shadow.h"
#include "tests/effects_fixture.h"

namespace {

constexpr uint32_t testPixel = 0x0064C864;     // red 100, green 200, blue 100

uint32_t Scaled(uint32_t pixel, uint32_t intensity)
{
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        uint32_t c = ((pixel >> s) & 255) * intensity / 128;
        out |= (c > 255 ? 255 : c) << s;
    }
    return out;
}

void DefaultShadowSettings()
{
    settings.perspectiveThreshold = 25.0f;
    settings.spotPatternValue = 165;
    settings.spotLitMarker = 0xA5A5A5A5;
    settings.shadowFillValue = 0x66666666;
}

TEST(ShadowMapRead, Intensity)
{
    DefaultShadowSettings();
    struct Case { uint8_t t00, t01, t10, t11; int32_t u, v; uint32_t expected; };
    const Case cases[] = {
        {128, 128, 128, 128, 0x12345, 0x23456, neutralIntensity},     // neutral: pixel left alone
        {165, 165, 165, 165, 0x18000, 0x1C000, 165},                  // lit shortcut, no filtering
        {102, 102, 102, 102, 0x10000, 0x10000, 101},                  // filtered: weights sum below 2^14
        {102, 102, 102, 102, 0x18000, 0x18000, 101},
        {128, 165, 128, 165, 0x18000, 0x10000, (128 * 8191 + 165 * 8191) >> 14},   // half way across
        {165, 165, 102, 102, 0x10000, 0x14000, (165 * 12287 + 102 * 4095) >> 14},  // a quarter down
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> map(shadowMapBytes, 0);
        const int i = ((c.u >> 16) & 255) + 256 * ((c.v >> 16) & 255);
        map[i] = c.t00; map[i + 1] = c.t01; map[i + 256] = c.t10; map[i + 257] = c.t11;
        EXPECT_EQ(ReceiverIntensity(map.data(), c.u, c.v), c.expected) << (int)c.t00 << " " << (int)c.t01;
    }
    // the last texel's neighbours are the map's spare row and bytes
    std::vector<uint8_t> map(shadowMapBytes, 128);
    EXPECT_EQ(ReceiverIntensity(map.data(), 0xFFFFFF, 0xFFFFFF), neutralIntensity);
}

TEST(ShadowMapRead, Modulate)
{
    struct Case { uint32_t pixel, intensity, expected; };
    const Case cases[] = {
        {0x00C86432, 165, 0x00FF8040},   // 200 -> 255, 100 -> 128, 50 -> 64
        {0x00C86432, 128, 0x00C86432},
        {0xFFC86432, 101, 0xC99D4E27},   // all four bytes
        {0x00C86432, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModulatePixel(c.pixel, c.intensity), c.expected) << std::hex << c.pixel;
        EXPECT_EQ(ModulatePixelPlain(c.pixel, c.intensity), c.expected) << std::hex << c.pixel;
    }
    // The lanes against the plain loop, up to intensities whose products wrap.
    std::mt19937 random(3);
    for (uint32_t intensity : {1u, 127u, 129u, 255u, 256u, 257u, 32767u, 32768u, 65535u, 0x01000001u, 0xFFFFFFFEu})
        for (int i = 0; i < 2000; i++) {
            const uint32_t pixel = (uint32_t)random();
            ASSERT_EQ(ModulatePixelPlain(pixel, intensity), ModulatePixel(pixel, intensity)) << pixel << " " << intensity;
        }
}

// A 257-row map inside the block layout of scene preparation, with guard bytes
// on both sides of the block.
struct MapBlock {
    static constexpr size_t guard = 4096;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(guard + 131332 + guard, 0xEE);
    uint8_t* pattern() { return bytes.data() + guard; }
    uint8_t* map() { return pattern() + 65536; }
    bool GuardsIntact()
    {
        for (size_t i = 0; i < guard; i++)
            if (bytes[i] != 0xEE || bytes[guard + 131332 + i] != 0xEE) return false;
        return true;
    }
};

RasterPolygon MapPolygon(std::vector<std::pair<float, float>> uv)
{
    RasterPolygon p{};
    p.vertexCount = (int)uv.size();
    for (size_t i = 0; i < uv.size(); i++) {
        p.vertices[i].u = uv[i].first;
        p.vertices[i].v = uv[i].second;
    }
    return p;
}

TEST(CasterFill, RowsAndStorageContract)
{
    DefaultShadowSettings();
    MapBlock block;
    std::memset(block.pattern(), 165, 65536);
    std::memset(block.map(), 128, shadowMapBytes);

    // a square from (10, 20) to (30, 40): top row R = 20 fills map row 19
    RasterPolygon square = MapPolygon({{10, 20}, {10, 40}, {30, 40}, {30, 20}});
    square.texture = block.map();
    FillCasterPolygon(&square);
    EXPECT_EQ(block.map()[18 * 256 + 20], 128);
    EXPECT_EQ(block.map()[19 * 256 + 20], 102);
    EXPECT_EQ(block.map()[38 * 256 + 20], 102);
    EXPECT_EQ(block.map()[39 * 256 + 20], 128);
    // columns from ((u + 1) * 65535) >> 16: 10 up to, not including, 30
    EXPECT_EQ(block.map()[30 * 256 + 9], 128);
    EXPECT_EQ(block.map()[30 * 256 + 10], 102);
    EXPECT_EQ(block.map()[30 * 256 + 29], 102);
    EXPECT_EQ(block.map()[30 * 256 + 30], 128);

    // the whole map: rows -1 (the spare row in front) to 254, never 255 or 256
    RasterPolygon all = MapPolygon({{0, 0}, {0, 256}, {256, 256}, {256, 0}});
    all.texture = block.map();
    FillCasterPolygon(&all);
    EXPECT_EQ(block.pattern()[255 * 256 + 5], 102);
    EXPECT_EQ(block.pattern()[254 * 256 + 5], 165);
    EXPECT_EQ(block.map()[254 * 256 + 255], 102);
    for (int i = 255 * 256; i < shadowMapBytes; i++) ASSERT_EQ(block.map()[i], 128) << i;

    // coordinates past the map are cut to it
    RasterPolygon wide = MapPolygon({{-50, -40}, {-50, 400}, {400, 400}, {400, -40}});
    wide.texture = block.map();
    FillCasterPolygon(&wide);
    for (int i = 255 * 256; i < shadowMapBytes; i++) ASSERT_EQ(block.map()[i], 128) << i;
    EXPECT_TRUE(block.GuardsIntact());

    // one row only, and the wrong orientation: nothing
    std::memset(block.map(), 128, shadowMapBytes);
    RasterPolygon flat = MapPolygon({{10, 20.2f}, {10, 20.7f}, {30, 20.5f}});
    RasterPolygon reversed = MapPolygon({{10, 20}, {30, 20}, {30, 40}, {10, 40}});
    for (RasterPolygon* p : {&flat, &reversed}) {
        p->texture = block.map();
        FillCasterPolygon(p);
    }
    for (int i = 0; i < shadowMapBytes; i++) ASSERT_EQ(block.map()[i], 128) << i;
}

// ---- Scenes: a spot light and the eye both at the origin looking along +z ----

class ShadowScene : public ::testing::Test {
protected:
    TestFrame testFrame;
    MapBlock block;
    SpotLight light{};
    SceneInfo scene{};
    std::vector<SceneObject> objects;
    std::vector<std::vector<Vertex>> vertices;
    std::vector<std::vector<Face>> faces;
    std::vector<DrawEntry> listD;

    void SetUp() override
    {
        DefaultShadowSettings();
        SetTestProjection(60.0f);
        MatrixIdentity(projection.view);
        MatrixIdentity(light.lightView);
        light.lightScale = 125.0f;     // falloff 90 degrees
        const double t = std::atan2(128.0, 125.0) - 0.00001;
        light.lightPlanes[0] = {(float)std::cos(t), 0, (float)std::sin(t)};
        light.lightPlanes[1] = {(float)-std::cos(t), 0, (float)std::sin(t)};
        light.lightPlanes[2] = {0, (float)std::cos(t), (float)std::sin(t)};
        light.lightPlanes[3] = {0, (float)-std::cos(t), (float)std::sin(t)};
        light.spotPattern = block.pattern();
        light.shadowMap = block.map();
        FillMap(165);
        objects.reserve(8);
    }

    void FillMap(uint8_t value)
    {
        std::memset(block.pattern(), value, 65536);
        std::memset(block.map(), 128, shadowMapBytes);
        std::memcpy(block.map(), block.pattern(), 65280);
    }
    void FillFrame(uint32_t pixel, float depthZ)
    {
        for (int i = 0; i < frame.frameWidth * frame.frameHeight; i++) {
            frame.frameBuffer[i] = pixel;
            DepthPlane()[i] = (uint32_t)std::lround(depthZ * 16384.0);
        }
    }

    // A quad (two triangles) in the plane z = const, facing the eye and light.
    SceneObject& AddQuad(float x0, float y0, float x1, float y1, float z, uint32_t flags)
    {
        vertices.push_back({});
        auto& v = vertices.back();
        v.resize(4);
        v[0].position = {x0, y1, z};
        v[1].position = {x0, y0, z};
        v[2].position = {x1, y0, z};
        v[3].position = {x1, y1, z};
        faces.push_back({});
        auto& f = faces.back();
        f.resize(2);
        f[0].a = &v[0]; f[0].b = &v[1]; f[0].c = &v[2];
        f[1].a = &v[0]; f[1].b = &v[2]; f[1].c = &v[3];
        objects.push_back({});
        SceneObject& o = objects.back();
        o.flags = flags;
        o.vertexCount = 4;
        o.vertices = v.data();
        o.faceCount = 2;
        o.faces = f.data();
        o.boundsMin = {x0, y0, z};
        o.boundsMax = {x1, y1, z};
        MatrixIdentity(o.world);
        return o;
    }

    // What the view pass leaves: view positions, screen fields, outcodes, face culling.
    void ViewPass()
    {
        scene.objects = objects.data();
        scene.objectCount = (uint32_t)objects.size();
        listD.assign(objects.size(), {});
        scene.drawListD = listD.data();
        for (auto& o : objects) {
            for (uint32_t i = 0; i < o.vertexCount; i++) {
                Vertex& v = o.vertices[i];
                v.viewPosition = {v.position.x, -v.position.y, v.position.z};
                v.vertexFlags &= ~OutcodeMask;
                const double w = 1.0 / v.viewPosition.z;
                const double sx = projection.focalX * v.viewPosition.x * w + projection.centreX;
                const double sy = projection.focalY * v.viewPosition.y * w + projection.centreY;
                v.pixelX = (int32_t)std::trunc(sx);
                v.pixelY = (int32_t)std::ceil(sy);
                v.screenY = (float)sy;
                v.screenX = (float)(sx * 65536.0);
                if (v.pixelX < 1) v.vertexFlags |= OutLeft;
                if (v.pixelX >= frame.frameWidth) v.vertexFlags |= OutRight;
                if (v.pixelY < 1) v.vertexFlags |= OutTop;
                if (v.pixelY >= frame.frameHeight) v.vertexFlags |= OutBottom;
            }
            for (uint32_t i = 0; i < o.faceCount; i++) FaceVisible(&o.faces[i]);
        }
    }
    void Run()
    {
        ViewPass();
        TransformToLight(&scene, &light);
        DrawShadows(&scene, &light);
    }
    uint32_t Pixel(int x, int y) { return testFrame.at(x, y); }
};

// Receiver pixels under uniform maps: neutral, lit and shadow values, for a
// screen-filling receiver (perspective filler, view-clipped) and a small one
// (affine filler).
TEST_F(ShadowScene, ReceiverUnderUniformMaps)
{
    struct Case { uint8_t texel; uint32_t intensity; };
    const Case cases[] = {{128, 128}, {165, 165}, {102, 101}};
    struct Shape { float x0, y0, x1, y1; int px, py; };
    const Shape shapes[] = {
        {-200, -200, 200, 200, 0, 0},     // covers the screen; sample pixels listed below
        {-1, -1, 1, 1, 248, 149},         // about 9 pixels wide at z = 100
    };
    for (const Shape& s : shapes) {
        for (const Case& c : cases) {
            objects.clear(); vertices.clear(); faces.clear();
            AddQuad(s.x0, s.y0, s.x1, s.y1, 100.0f, ObjectReceiver);
            FillMap(c.texel);
            FillFrame(testPixel, 100.0f);
            Run();
            const uint32_t want = Scaled(testPixel, c.intensity);
            if (s.px == 0) {
                for (auto [x, y] : {std::pair{0, 0}, {250, 150}, {498, 298}, {17, 260}, {400, 3}})
                    EXPECT_EQ(Pixel(x, y), want) << (int)c.texel << " at " << x << "," << y;
                EXPECT_EQ(Pixel(499, 150), testPixel);     // the last column is never reached
            } else {
                EXPECT_EQ(Pixel(s.px, s.py), want) << (int)c.texel;
                EXPECT_EQ(Pixel(s.px - 20, s.py), testPixel);
            }
        }
    }
}

// The biased depth test: a surface up to 2 units in front of the receiver is
// still modulated, one further in front is not.
TEST_F(ShadowScene, BiasedDepthTest)
{
    AddQuad(-200, -200, 200, 200, 100.0f, ObjectReceiver);
    FillFrame(testPixel, 100.0f);
    DepthPlane()[150 * frame.frameWidth + 100] = (uint32_t)std::lround(98.5 * 16384.0);
    DepthPlane()[150 * frame.frameWidth + 300] = (uint32_t)std::lround(97.0 * 16384.0);
    Run();
    EXPECT_EQ(Pixel(100, 150), Scaled(testPixel, 165));
    EXPECT_EQ(Pixel(300, 150), testPixel);
    EXPECT_EQ(Pixel(200, 150), Scaled(testPixel, 165));
}

// A caster over the map centre turns the lit disc to 102 there; the receiver
// behind it is darkened only inside the shadow.
TEST_F(ShadowScene, CasterOverTheMapCentre)
{
    AddQuad(-10, -10, 10, 10, 50.0f, ObjectCaster);
    AddQuad(-200, -200, 200, 200, 100.0f, ObjectReceiver);
    FillFrame(testPixel, 100.0f);
    Run();
    EXPECT_EQ(block.map()[128 * 256 + 128], 102);
    EXPECT_EQ(block.map()[128 * 256 + 180], 165);
    EXPECT_EQ(Pixel(250, 150), Scaled(testPixel, 101));
    EXPECT_EQ(Pixel(250, 40), Scaled(testPixel, 165));
    EXPECT_TRUE(block.GuardsIntact());
    for (int i = 255 * 256; i < shadowMapBytes; i++) ASSERT_EQ(block.map()[i], 128) << i;
}

// One object that both casts and receives: every face towards the light is in
// the map, so the object darkens itself wherever it faces the light; each
// pixel is modulated once, by the surface whose depth it holds.
TEST_F(ShadowScene, ObjectShadowsItself)
{
    AddQuad(-10, -10, 10, 10, 50.0f, 0);
    AddQuad(-200, -200, 200, 200, 100.0f, 0);
    // merge the two quads into the first object
    std::vector<Vertex> merged(vertices[0]);
    merged.insert(merged.end(), vertices[1].begin(), vertices[1].end());
    vertices.push_back(merged);
    faces.push_back({});
    auto& f = faces.back();
    for (int q = 0; q < 2; q++)
        for (const Face& face : faces[q]) {
            Face copy = face;
            const Vertex* base = vertices[q].data();
            copy.a = &vertices.back()[q * 4 + (face.a - base)];
            copy.b = &vertices.back()[q * 4 + (face.b - base)];
            copy.c = &vertices.back()[q * 4 + (face.c - base)];
            f.push_back(copy);
        }
    objects.resize(1);
    SceneObject& o = objects[0];
    o.flags = ObjectCaster | ObjectReceiver;
    o.vertexCount = 8; o.vertices = vertices.back().data();
    o.faceCount = 4; o.faces = f.data();
    o.boundsMin = {-200, -200, 50}; o.boundsMax = {200, 200, 100};
    FillFrame(testPixel, 100.0f);
    for (int y = 70; y < 230; y++)      // the near quad covers about 163..337 x 63..237
        for (int x = 170; x < 330; x++) DepthPlane()[y * frame.frameWidth + x] = 50 * 16384;
    Run();
    EXPECT_EQ(Pixel(250, 150), Scaled(testPixel, 101));     // near quad, once
    EXPECT_EQ(Pixel(250, 40), Scaled(testPixel, 101));      // far quad
    EXPECT_EQ(block.map()[128 * 256 + 128], 102);
    EXPECT_EQ(block.map()[20 * 256 + 128], 102);
}

// Objects drawn with the sorted faces neither cast nor receive; nor do faces
// turned away from the light.
TEST_F(ShadowScene, SortedObjectsAndBackFaces)
{
    AddQuad(-10, -10, 10, 10, 50.0f, ObjectCaster | ObjectSorted);
    AddQuad(-200, -200, 200, 200, 100.0f, ObjectReceiver | ObjectSorted);
    FillFrame(testPixel, 100.0f);
    Run();
    EXPECT_EQ(block.map()[128 * 256 + 128], 165);
    EXPECT_EQ(Pixel(250, 150), testPixel);

    // a caster with its faces turned away from the light
    objects.clear(); vertices.clear(); faces.clear();
    SceneObject& back = AddQuad(-10, -10, 10, 10, 50.0f, ObjectCaster);
    for (uint32_t i = 0; i < back.faceCount; i++) std::swap(back.faces[i].b, back.faces[i].c);
    Run();
    EXPECT_EQ(block.map()[128 * 256 + 128], 165);
    EXPECT_NE(back.faces[0].faceFlags & FaceLightCulled, 0u);
}

// A receiver inside the light cone but outside the view is not drawn, nor is
// one whose object the view pass culled; a caster outside the view still casts.
TEST_F(ShadowScene, ReceiverOutsideTheView)
{
    AddQuad(70, -10, 90, 10, 100.0f, ObjectReceiver | ObjectCaster);   // light x about 216..240
    FillFrame(testPixel, 100.0f);
    Run();
    EXPECT_EQ(scene.drawListDCount, 1u);
    EXPECT_NE(objects[0].faces[0].faceFlags & FaceCulled, 0u);
    EXPECT_EQ(block.map()[128 * 256 + 228], 102);
    for (int i = 0; i < frame.frameWidth * frame.frameHeight; i++) ASSERT_EQ(frame.frameBuffer[i], testPixel) << i;

    objects.clear(); vertices.clear(); faces.clear();
    SceneObject& culled = AddQuad(-200, -200, 200, 200, 100.0f, ObjectReceiver);
    ViewPass();
    culled.flags |= ObjectCulled;
    TransformToLight(&scene, &light);
    DrawShadows(&scene, &light);
    EXPECT_EQ(Pixel(250, 150), testPixel);
}

// Objects outside the light's pyramid are light-culled and left out of the list;
// hidden objects are not looked at.
TEST_F(ShadowScene, LightCulledAndHiddenObjects)
{
    AddQuad(-10, -10, 10, 10, -50.0f, ObjectCaster);          // behind the light
    AddQuad(-10, -10, 10, 10, 50.0f, ObjectCaster | ObjectHidden);
    AddQuad(-10, -10, 10, 10, 50.0f, ObjectReceiver);
    AddQuad(-10, -10, 10, 10, 50.0f, 0);                       // neither flag
    Run();
    EXPECT_NE(objects[0].flags & ObjectLightCulled, 0u);
    ASSERT_EQ(scene.drawListDCount, 1u);
    EXPECT_EQ(scene.drawListD[0].objectIndex, 2u);
    EXPECT_EQ(block.map()[128 * 256 + 128], 165);
}

// A caster crossing the light's plane (partly behind it) is clipped to all four
// light planes and fills only inside the map.
TEST_F(ShadowScene, CasterCrossingTheLightPlane)
{
    vertices.push_back({});
    auto& v = vertices.back();
    v.resize(3);
    v[0].position = {-20, 5, 40};
    v[1].position = {20, 5, 40};
    v[2].position = {0, 5, -40};
    faces.push_back({});
    auto& f = faces.back();
    f.resize(1);
    f[0].a = &v[0]; f[0].b = &v[1]; f[0].c = &v[2];
    objects.push_back({});
    SceneObject& o = objects.back();
    o.flags = ObjectCaster;
    o.vertexCount = 3; o.vertices = v.data(); o.faceCount = 1; o.faces = f.data();
    o.boundsMin = {-20, 5, -40}; o.boundsMax = {20, 5, 40};
    MatrixIdentity(o.world);
    Run();
    if (f[0].faceFlags & FaceLightCulled) {    // the test triangle's winding; try the other one
        std::swap(f[0].b, f[0].c);
        Run();
    }
    EXPECT_EQ(f[0].faceFlags & FaceLightCulled, 0u);
    EXPECT_NE(f[0].faceFlags & LightOutBehind, 0u);
    int shadowed = 0;
    for (int i = 0; i < 65536; i++) shadowed += block.map()[i] == 102;
    EXPECT_GT(shadowed, 0);
    EXPECT_TRUE(block.GuardsIntact());
    for (int i = 255 * 256; i < shadowMapBytes; i++) ASSERT_EQ(block.map()[i], 128) << i;
}

// A light away from the eye over a tilted receiver: the perspective receiver
// finds the exact projective light-map coordinate at every pixel (a stripe of
// shadow from map column 160 and from map row 140 on).
TEST_F(ShadowScene, PerspectiveLightMapCoordinates)
{
    light.lightView.m[2][3] = 100.0f;     // light at z = -100, looking along +z
    SceneObject& o = AddQuad(-150, -150, 150, 150, 0.0f, ObjectReceiver);
    for (uint32_t i = 0; i < o.vertexCount; i++) o.vertices[i].position.z = 100.0f + 0.5f * o.vertices[i].position.x;
    o.boundsMin.z = 25.0f;
    o.boundsMax.z = 175.0f;
    for (int r = 0; r < 256; r++)
        for (int c = 0; c < 256; c++) block.pattern()[r * 256 + c] = (c >= 160 || r >= 140) ? 102 : 165;
    std::memcpy(block.map(), block.pattern(), 65280);
    FillFrame(testPixel, 0.0f);
    std::fill(DepthPlane(), DepthPlane() + frame.frameWidth * frame.frameHeight, 0xFFFFFFFFu);
    Run();

    // world point under screen sample (sx, sy), and its light-map coordinates
    auto mapAt = [](double sx, double sy, double& u, double& v) {
        const double a = (sx - projection.centreX) / projection.focalX;
        const double z = 100.0 / (1.0 - 0.5 * a);
        const double x = a * z, yv = (sy - projection.centreY) / projection.focalY * z;
        u = 125.0 * x / (z + 100.0) + 128.0;
        v = 125.0 * yv / (z + 100.0) + 128.0;
    };
    int lit = 0, dark = 0;
    for (int row : {60, 150, 220, 290}) {
        for (int column = 0; column < 499; column++) {
            double u, v;
            mapAt(column + 0.5, row + 1.0, u, v);
            if (u < 4 || v < 4) continue;   // outside the light's cone: clipped away
            const bool clearlyLit = u < 158.0 && v < 138.0;
            const bool clearlyDark = u > 161.0 || v > 141.0;
            if (clearlyLit) { EXPECT_EQ(Pixel(column, row), Scaled(testPixel, 165)) << column << "," << row; lit++; }
            if (clearlyDark) { EXPECT_EQ(Pixel(column, row), Scaled(testPixel, 101)) << column << "," << row; dark++; }
        }
    }
    EXPECT_GT(lit, 500);
    EXPECT_GT(dark, 500);
}

// Receiver polygons of more than nine vertices are dropped.
TEST_F(ShadowScene, ReceiverVertexLimit)
{
    for (int count : {9, 10}) {
        FillMap(165);
        FillFrame(testPixel, 100.0f);
        RasterPolygon p{};
        p.vertexCount = count;
        for (int i = 0; i < count; i++) {
            const double a = -2.0 * 3.14159265358979 * i / count;     // screen order for the fillers
            Vertex& v = p.vertices[i];
            v.viewPosition = {(float)(20 * std::cos(a)), (float)(20 * std::sin(a)), 100.0f};
            v.lightPosition = v.viewPosition;
            v.u = (float)(125.0 * v.lightPosition.x / 100.0 + 128);
            v.v = (float)(125.0 * v.lightPosition.y / 100.0 + 128);
            const double sx = projection.focalX * v.viewPosition.x / 100.0 + projection.centreX;
            const double sy = projection.focalY * v.viewPosition.y / 100.0 + projection.centreY;
            v.screenX = (float)(sx * 65536.0);
            v.screenY = (float)sy;
            v.pixelX = (int32_t)sx;
            v.pixelY = (int32_t)std::ceil(sy);
        }
        p.texture = block.map();
        DrawReceiverPolygon(&p, &light);
        EXPECT_EQ(Pixel(250, 150), count == 9 ? Scaled(testPixel, 165) : testPixel) << count;
    }
}

}  // namespace
