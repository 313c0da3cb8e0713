// Pass order of the 3D scene compositions, each shown by pixels that a swap of
// two passes would change: shadows before the sorted faces, the fade after the
// flare, the sky box before the objects.
#include <gtest/gtest.h>

#include <cstdlib>

#include "anim/freecam.h"
#include "app/demo.h"
#include "core/counters.h"
#include "core/log.h"
#include "effects/cube.h"
#include "effects/flare.h"
#include "parts/compose.h"
#include "parts/precalc.h"
#include "tests/pipe_scene.h"

namespace {

// A flat 256 x 256 picture of one colour, on the alignment the fillers need.
struct Picture {
    Texel* texels = (Texel*)std::aligned_alloc(262144, 2 * 262144);
    explicit Picture(uint32_t colour) { std::fill(texels, texels + 65536 + 1024, colour); }
    ~Picture() { std::free(texels); }
};

// A square facing the eye at depth z, half size h, centred on the view axis.
std::vector<Vec3> Square(float h, float z) { return {{-h, h, z}, {-h, -h, z}, {h, -h, z}, {h, h, z}}; }
const std::vector<std::array<int, 3>> squareFaces = {{0, 1, 2}, {0, 2, 3}};

struct PassOrder : ::testing::Test {
    TestFrame fb;
    PipeScene s;
    void SetUp() override
    {
        ApplyDefaultSettings();
        InitLog();
        logState.mirrorToStderr = 0;
        UseDefaultFrameSize();
        freeCamera = FreeCamera{};
        freeCamera.fieldOfView = 90;
        s.cameras.push_back(MakeCamera({0, 0, 0}, {0, 0, 1}, 90));
        s.materials.reserve(4);
    }
    Material* AddMaterial(Texel* image)
    {
        Material m{};
        m.materialFlags = MaterialMapOne;
        m.map1.image = m.map1.image2 = image;
        s.materials.push_back(m);
        return &s.materials.back();
    }
    void Use(uint32_t object, Material* material)
    {
        for (uint32_t i = 0; i < s.objects[object].faceCount; i++) s.objects[object].faces[i].material = material;
    }
};

// Scene 02: a receiver at z 50 under the lit disc (165) and a sorted face half
// a unit in front of it, close enough for the receiver's biased depth test.
// The sorted face comes after the shadows, so it keeps its own colour.
TEST_F(PassOrder, ShadowsBeforeSortedFaces)
{
    Picture grey(0x00404040), dark(0x00202020);
    const uint32_t receiver = s.AddObject(Square(40, 50), squareFaces, ObjectReceiver);
    const uint32_t sorted = s.AddObject(Square(5, 49.5f), squareFaces, ObjectSorted);
    Material* a = AddMaterial(grey.texels);
    Material* b = AddMaterial(dark.texels);
    Use(receiver, a);
    Use(sorted, b);
    SpotLight light{};
    light.parentNode = noParent;
    light.position = {0, 0, 0};
    light.target = {0, 0, 1};
    light.falloff = 90;
    light.hotspot = 80;
    MakeSpotMaps(&light);
    s.spots.push_back(light);
    SceneInfo* scene = s.Finish();
    const uint64_t receivers = counters.value[CountShadowReceivers];
    ComposeScene02(scene);
    EXPECT_GT(counters.value[CountShadowReceivers], receivers);
    EXPECT_EQ(fb.Pixel(250, 150), 0x202020u) << "the sorted face is not modulated";
    EXPECT_EQ(fb.Pixel(250, 110), 0x525252u) << "the receiver is, by 165 / 128";
}

// Scene 02 with a light facing the eye: the flare is drawn, then the fade at
// brightness 0 turns everything black.
TEST_F(PassOrder, FadeAfterFlare)
{
    SetUpLensFlare();
    SpotLight light{};
    light.parentNode = noParent;
    light.position = {0, 0, 100};
    light.target = {0, 0, 0};
    light.falloff = 90;
    light.hotspot = 80;
    MakeSpotMaps(&light);
    s.spots.push_back(light);
    std::vector<FloatKey> keys(2);
    keys[0].frame = 0; keys[0].value = 0;
    keys[1].frame = 100; keys[1].value = 1;
    Track fade{};
    fade.keyCount = 2;
    fade.keys = keys.data();
    SceneInfo* scene = s.Finish(0, 100);
    scene->fadeTrack = &fade;
    scene->currentFrame = 50;     // half way: m = 127
    const uint64_t lens = counters.value[CountLensFlares];
    ComposeScene02(scene);
    EXPECT_EQ(counters.value[CountLensFlares], lens + 1);
    EXPECT_EQ(fb.Pixel(250, 150), 0x7E0000u) << "red flare at half brightness: 255 x 127 >> 8";
    fb.Clear();
    scene->currentFrame = 100;    // the end key: black
    ComposeScene02(scene);
    EXPECT_EQ(counters.value[CountLensFlares], lens + 2);
    EXPECT_EQ(fb.Pixel(250, 150), 0u);
}

// Scene 03: the sky box first, the object over it.
TEST_F(PassOrder, CubeBeforeObjects)
{
    Picture grey(0x00404040);
    std::vector<Texel> sky(6 * 65536 + 2 * 256 + 64, 0x00FF00FFu);
    scene03Cube.cubeEnabled = 1;
    scene03Cube.cubeFiltered = 0;
    PlaceCubeFaces(&scene03Cube, sky.data(), 256);
    const uint32_t o = s.AddObject(Square(10, 50), squareFaces);
    Use(o, AddMaterial(grey.texels));
    SceneInfo* scene = s.Finish();
    ComposeScene03(scene);
    EXPECT_EQ(fb.Pixel(250, 150), 0x404040u) << "the object over the sky";
    EXPECT_EQ(fb.Pixel(20, 20), 0xFF00FFu) << "the sky around it";
    scene03Cube = CubeSet{};
}

}  // namespace
