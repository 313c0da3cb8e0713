// Scene preparation: normals, bounds, derived images, start frame, spot maps.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <jpeglib.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "anim/freecam.h"
#include "app/demo.h"
#include "parts/precalc.h"
#include "render/raster.h"
#include "scn_samples.h"

namespace {

// setenv runs during static initialisation, so the variable is set before any test body calls into
// the program; the int only gives the call somewhere to run.
const int nonInteractive = setenv("QB_NONINTERACTIVE", "1", 1);

// 262143 is 256 KiB minus one, so the pointer is aligned when its low 18 bits are zero: 0x40000
// passes, while 0x40010 leaves 0x10 and fails.
bool Aligned256K(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 262143) == 0; }

// A loaded scene from a description; preparation runs in an empty directory,
// so no picture is found and every texture map stays black.
struct Prepared : ::testing::Test {
    // Zeroed so DestroyScene, called in TearDown and before every reload in StartFrame, can also
    // meet a scene that was never loaded.
    SceneInfo scene = {};
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array and
    // not a string literal.
    char dir[32] = "/tmp/precalcXXXXXX";
    char previous[4096] = {};
    void SetUp() override {
        ApplyDefaultSettings();
        // Order matters: make the directory, save the current one, then enter; a failed ASSERT
        // ends SetUp before chdir, so TearDown never returns to an unsaved path.
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(dir), 0);
    }
    void TearDown() override {
        DestroyScene(&scene);
        ASSERT_EQ(chdir(previous), 0);
        // rmdir removes only an empty directory, which is why the archive test deletes demo.zip
        // before it ends.
        rmdir(dir);
    }
    // The description goes through WriteSCN and then back through ParseSCN, so every test loads
    // its scene with the real parser; an ASSERT here returns from Load only, not from the test.
    void Load(const ScnScene& desc) {
        std::string error;
        std::vector<uint8_t> bytes = WriteSCN(desc, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        ASSERT_EQ(ParseSCN(bytes.data(), uint32_t(bytes.size()), "t.scn", &scene), 1) << scnReader.lastError;
    }
};

// Two quads side by side; the middle edge is stored twice (a texture seam).
ScnScene SeamScene() {
    ScnScene s = SmallScene();
    ScnObject& o = s.objects[0];
    // Vertices 1 and 4 share position (1,0,0) and vertices 3 and 6 share (1,1,0); these are the
    // two seam pairs, and vertex 8 widens the bounds without joining any face.
    o.vertices = {{{0, 0, 0}, 0, 0},    {{1, 0, 0}, 1, 0},    {{0, 1, 0}, 0, 1},   {{1, 1, 0}, 1, 1},
                  {{1, 0, 0}, 0, 0},    {{2, 0, 1}, 1, 0},    {{1, 1, 0}, 0, 1},   {{2, 1, 1}, 1, 1},
                  {{5, 5, 5}, 0, 0}};   // used by no face
    o.faces = {{0, 1, 2, 0, 0}, {1, 3, 2, 0, 0}, {4, 5, 6, 0, 0}, {5, 7, 6, 0, 0}};
    ScnModifier m;
    o.modifiers = {m, m};
    o.flags = ObjectCaster | ObjectReceiver | ObjectSorted;
    return s;
}

TEST_F(Prepared, NormalsAcrossATextureSeamBoundsAndModifierInputs) {
    Load(SeamScene());
    SceneObject& o = scene.objects[0];
    o.modifiers->modifierFlags = 3;
    DoPrecalcs(&scene);
    // Preparation clears the caster and receiver flags and leaves ObjectSorted.
    EXPECT_EQ(o.flags, ObjectSorted);
    // Face normals: (a - b) x (c - b), normalised.
    EXPECT_EQ(o.faces[0].normal.z, -1.0f);
    // Face 2 is (1,0,0),(2,0,1),(1,1,0): a-b = (-1,0,-1) and c-b = (-1,1,-1), whose cross product
    // is (1,0,-1), normalised to (r,0,-r).
    const float r = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(o.faces[2].normal.x, r, 1e-6f);
    EXPECT_NEAR(o.faces[2].normal.z, -r, 1e-6f);
    // Both sides of the seam share one normal and one count.
    for (auto [left, right] : {std::pair{1, 4}, std::pair{3, 6}}) {
        EXPECT_EQ(memcmp(&o.vertices[left].normal, &o.vertices[right].normal, 12), 0);
        // Vertex 1 lies in faces 0 and 1 and its twin 4 in face 2, so the welded count is 3;
        // adding (0,0,-1) twice and (r,0,-r) leans the sum towards +x.
        EXPECT_EQ(o.vertices[left].shareCount, 3u);
        EXPECT_EQ(o.vertices[right].shareCount, 3u);
        EXPECT_NEAR(VecLength(o.vertices[left].normal), 1.0f, 1e-6f);
        EXPECT_GT(o.vertices[left].normal.x, 0.0f);
    }
    // Vertex 0 is used only by face 0, so it takes that face's normal unchanged.
    EXPECT_EQ(o.vertices[0].shareCount, 1u);
    EXPECT_EQ(o.vertices[0].normal.z, -1.0f);
    // A vertex that no face uses keeps a count of 0 and a zero normal.
    EXPECT_EQ(o.vertices[8].shareCount, 0u);
    EXPECT_EQ(o.vertices[8].normal.x, 0.0f);
    EXPECT_EQ(o.vertices[8].normal.z, 0.0f);
    // Bounds, largest corner first.
    EXPECT_EQ(o.boundsMax.x, 5.0f);
    EXPECT_EQ(o.boundsMax.z, 5.0f);
    EXPECT_EQ(o.boundsMin.x, 0.0f);
    EXPECT_EQ(o.boundsMin.y, 0.0f);
    // Every modifier starts from the object's positions, not applied.
    for (Modifier* m = o.modifiers; m; m = m->next) {
        EXPECT_EQ(m->modifierFlags & 1u, 0u);
        for (uint32_t i = 0; i < o.vertexCount; i++)
            EXPECT_EQ(memcmp(&m->input[i], &o.vertices[i].position, 12), 0);
    }
    EXPECT_EQ(o.modifiers->modifierFlags, 2u);
}

TEST(VertexNormals, HashedWeldMatchesTheQuadraticOne) {
    // A fixed seed makes each failing round repeat exactly.
    std::mt19937 random(7);
    // The list holds both signs of zero, NaN and a tiny value, so the two welds must agree on
    // positions that compare equal or unordered.
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.0f, NAN, 1e-30f};
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        // n is 1 to 300 and the face count 0 to 399, so rounds with no faces at all are included.
        uint32_t n = 1 + random() % 300, faces = random() % 400;
        std::vector<Vertex> a(n), b;
        for (Vertex& v : a) {
            float* p = &v.position.x;
            // Three times in four a coordinate comes from the first six values, which makes many
            // positions coincide; otherwise any of the eight values plus an offset of 0 to 2 is
            // used, which brings in NaN and 1e-30.
            for (int k = 0; k < 3; k++)
                p[k] = random() % 4 ? values[random() % 6] : values[random() % 8] + float(random() % 3);
        }
        std::vector<Face> fa(faces), fb;
        for (Face& f : fa) {
            // Corners are drawn independently, so one face may repeat a vertex.
            f.a = &a[random() % n];
            f.b = &a[random() % n];
            f.c = &a[random() % n];
        }
        SceneObject oa = {}, ob = {};
        oa.vertexCount = ob.vertexCount = n;
        oa.faceCount = ob.faceCount = faces;
        oa.vertices = a.data();
        oa.faces = fa.data();
        // Face normals are made once on a and copied to b, so both welds start from identical
        // input.
        MakeFaceNormals(&oa);
        b = a;
        fb = fa;
        // Copying the faces keeps pointers into a; each one is moved to the vertex at the same
        // offset in b.
        for (Face& f : fb) f.a = &b[f.a - a.data()], f.b = &b[f.b - a.data()], f.c = &b[f.c - a.data()];
        ob.vertices = b.data();
        ob.faces = fb.data();
        CalcVertexNormalsQuadratic(&oa);
        CalcVertexNormals(&ob);
        for (uint32_t i = 0; i < n; i++) {
            // memcmp compares bits, so even a -0 against +0 difference between the two welds
            // fails.
            ASSERT_EQ(memcmp(&a[i].normal, &b[i].normal, 12), 0) << i;
            ASSERT_EQ(a[i].shareCount, b[i].shareCount) << i;
        }
    }
}

TEST(VertexNormals, MinusZeroWeldsWithPlusZeroAndNaNWeldsWithNothing) {
    Vertex v[4] = {};
    // v0 and v1 differ only in the sign of x, so they weld; each NaN vertex welds with nothing,
    // yet each still sits in both faces.
    v[0].position = {0.0f, 1, 0};
    v[1].position = {-0.0f, 1, 0};
    v[2].position = {NAN, 0, 0};
    v[3].position = {NAN, 0, 0};
    Face f[2] = {};
    f[0] = {&v[0], &v[2], &v[3], 0, {0, 0, 1}, nullptr};
    f[1] = {&v[1], &v[3], &v[2], 0, {1, 0, 0}, nullptr};
    SceneObject o = {};
    o.vertices = v;
    o.faces = f;
    o.vertexCount = 4;
    o.faceCount = 2;
    CalcVertexNormals(&o);
    EXPECT_EQ(v[0].shareCount, 2u);
    EXPECT_EQ(v[1].shareCount, 2u);
    EXPECT_EQ(v[2].shareCount, 2u);   // its own two faces only
    // Welded v1 sums face normals (0,0,1) and (1,0,0), giving (1,0,1)/sqrt 2.
    EXPECT_NEAR(v[1].normal.x, 1.0f / std::sqrt(2.0f), 1e-6f);
}

TEST(DerivedImages, EveryByteShifted) {
    std::vector<Texel> source(65536), out(65536);
    // Multiplying the index by an odd constant spreads values so every byte lane sees many
    // different bytes.
    for (size_t i = 0; i < source.size(); i++) source[i] = uint32_t(i * 2654435761u);
    // With all bits set, a shift that leaked bits from one byte into the next would not give
    // 0x7F7F7F7F; expected[0] is never read.
    source[0] = 0xFFFFFFFF;
    const uint32_t expected[4] = {0, 0x7F7F7F7F, 0x3F3F3F3F, 0x1F1F1F1F};
    for (int shift = 1; shift <= 3; shift++) {
        MakeDarkerImage(source.data(), out.data(), shift);
        EXPECT_EQ(out[0], expected[shift]);
        for (size_t i = 0; i < source.size(); i++) {
            const uint8_t* s = reinterpret_cast<const uint8_t*>(&source[i]);
            const uint8_t* d = reinterpret_cast<const uint8_t*>(&out[i]);
            // Every byte of the texel is shifted on its own.
            for (int k = 0; k < 4; k++) ASSERT_EQ(d[k], s[k] >> shift);
        }
    }
}

// Materials over three texture maps: which derived images get made and where
// every material then points.
TEST(MakeMaterials, DerivedImagesByMaterialKind) {
    ApplyDefaultSettings();
    SceneInfo scene = {};
    TextureMap maps[4] = {};
    // Four images of 65536 four-byte texels fill 4 * 262144 bytes; image i starts at block + i *
    // 65536.
    Texel* block = static_cast<Texel*>(AllocAligned256K(4 * 262144 + imageBlockSpare));
    for (int i = 0; i < 4; i++) {
        maps[i].image = block + i * 65536;
        // Each map gets a different fill, so a pointer to the wrong map shows in the values.
        for (int t = 0; t < 65536; t++) maps[i].image[t] = 0xFFFFFFFF - uint32_t(i);
    }
    Material mats[6] = {};
    auto set = [&](int i, uint32_t flags, uint32_t shading, uint32_t a, uint32_t b) {
        mats[i].materialFlags = flags;
        mats[i].shading = shading;
        mats[i].map1.index = a;
        mats[i].map2.index = b;
    };
    set(0, MaterialMapOne | MaterialMapTwo | MaterialDarker, 0, 0, 1);   // quarter of 0 and 1
    set(1, MaterialMapOne | MaterialMapTwo | MaterialDarker, 0, 0, 1);   // the same: nothing new
    set(2, MaterialMapOne | MaterialMapTwo, 0, 1, 2);                    // half of 1 and 2
    set(3, MaterialMapOne | MaterialDarker, 2, 2, 0);                    // eighth of 2
    set(4, MaterialMapTwo | MaterialDarker, 0, 0, 0);                    // half of map two (0)
    set(5, MaterialMapOne, 0, 1, 0);                                     // image of 1, nothing made
    scene.textureMaps = maps;
    scene.textureMapCount = 4;
    scene.materials = mats;
    scene.materialCount = 6;
    MakeMaterials(&scene);

    EXPECT_EQ(scene.halfMapCount, 3u);      // maps 0, 1, 2
    EXPECT_EQ(scene.quarterMapCount, 2u);   // maps 0, 1
    EXPECT_EQ(scene.eighthMapCount, 1u);    // map 2
    EXPECT_TRUE(Aligned256K(scene.halfMaps));
    // Derived images form one aligned run: three halves, then two quarters, then one eighth.
    EXPECT_EQ(scene.quarterMaps, scene.halfMaps + 3 * 65536);
    EXPECT_EQ(scene.eighthMaps, scene.halfMaps + 5 * 65536);
    EXPECT_EQ(maps[0].halfImage, scene.halfMaps);
    EXPECT_EQ(maps[1].halfImage, scene.halfMaps + 65536);
    EXPECT_EQ(maps[2].halfImage, scene.halfMaps + 2 * 65536);
    EXPECT_EQ(maps[0].quarterImage, scene.quarterMaps);
    EXPECT_EQ(maps[1].quarterImage, scene.quarterMaps + 65536);
    EXPECT_EQ(maps[2].quarterImage, nullptr);
    EXPECT_EQ(maps[2].eighthImage, scene.eighthMaps);
    EXPECT_EQ(maps[0].eighthImage, nullptr);
    // A map that no material asks for gets nothing.
    EXPECT_EQ(maps[3].halfImage, nullptr);
    EXPECT_EQ(maps[3].quarterImage, nullptr);
    EXPECT_EQ(maps[3].eighthImage, nullptr);
    EXPECT_EQ(maps[0].halfImage[0], 0x7F7F7F7Fu);
    // The map 1 fill is 0xFFFFFFFE; each byte shifted by 2 gives 0x3F.
    EXPECT_EQ(maps[1].quarterImage[65535], (0xFFFFFFFEu >> 2) & 0x3F3F3F3Fu);
    EXPECT_EQ(maps[2].eighthImage[100], 0x1F1F1F1Fu);

    struct Expect {
        Texel* one;
        Texel* two;
    };
    const Expect expect[6] = {{maps[0].quarterImage, maps[1].quarterImage},
                              {maps[0].quarterImage, maps[1].quarterImage},
                              {maps[1].halfImage, maps[2].halfImage},
                              {maps[2].eighthImage, nullptr},
                              {nullptr, maps[0].halfImage},
                              {maps[1].image, nullptr}};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        // Both image and image2 of a map slot get the same pointer.
        EXPECT_EQ(mats[i].map1.image, expect[i].one);
        EXPECT_EQ(mats[i].map1.image2, expect[i].one);
        EXPECT_EQ(mats[i].map2.image, expect[i].two);
        EXPECT_EQ(mats[i].map2.image2, expect[i].two);
    }
}

TEST_F(Prepared, StartFrame) {
    struct Case {
        float start;
        uint32_t first, last, expected;
    };
    const Case cases[] = {
        {0.0f, 100, 400, 100},   {150.7f, 100, 400, 150}, {400.0f, 100, 400, 100}, {100.9f, 100, 400, 100},
        {-5.0f, 0, 400, 0},      {1e30f, 0, 400, 0},      {399.99f, 100, 400, 399}, {5.0f, 0, 400, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        ScnScene desc = SmallScene();
        desc.firstFrame = c.first;
        desc.lastFrame = c.last;
        // This frees the previous pass's scene; on the first pass the scene is still zeroed.
        DestroyScene(&scene);
        Load(desc);
        // Set after Load and before PrepareView, which reads it.
        settings.startFrame = c.start;
        PrepareView(&scene);
        EXPECT_EQ(scene.firstFrame, c.expected);
        EXPECT_EQ(scene.currentFrame, float(c.expected));
        EXPECT_EQ(scene.lastFrame, c.last);
    }
}

TEST_F(Prepared, FreeCameraReciprocalsAndBlobState) {
    freeCamera.enabled = 1;
    freeCamera.position = {1, 2, 3};
    freeCamera.yaw = 30;
    Load(SmallScene());
    PrepareView(&scene);
    // With a camera in the scene, PrepareView switches the free camera off and resets it to
    // (0,0,-400) with yaw 0.
    EXPECT_EQ(freeCamera.enabled, 0);
    EXPECT_EQ(freeCamera.position.z, -400.0f);
    EXPECT_EQ(freeCamera.position.x, 0.0f);
    EXPECT_EQ(freeCamera.yaw, 0.0f);
    EXPECT_NE(scene.blobState, nullptr);
    // Entry n holds 1/n, and entry 0 holds 0 rather than a division by zero.
    EXPECT_EQ(reciprocalTable[0], 0.0f);
    EXPECT_EQ(reciprocalTable[1], 1.0f);
    EXPECT_EQ(reciprocalTable[3], 1.0f / 3.0f);
    EXPECT_EQ(reciprocalTable[127], 1.0f / 127.0f);

    DestroyScene(&scene);
    ScnScene noCamera = SmallScene();
    noCamera.cameras.clear();
    Load(noCamera);
    PrepareView(&scene);
    // Without a camera the free camera is switched on; the log then reads "There is no Camera.
    // Using USER...".
    EXPECT_EQ(freeCamera.enabled, 1);
}

TEST_F(Prepared, SpotLightMaps) {
    ScnScene desc = SmallScene();
    desc.spotLights = {{"spot", 0, 9, noParent, 10, noParent}, {"spot2", 0, 11, noParent, 12, noParent}};
    Load(desc);
    settings.spotPatternValue = 165;
    PrepareView(&scene);
    for (uint32_t l = 0; l < 2; l++) {
        const SpotLight& s = scene.spotLights[l];
        ASSERT_TRUE(Aligned256K(s.spotPattern));
        // The shadow map follows the 65536-byte pattern in the same aligned block.
        ASSERT_EQ(s.shadowMap, s.spotPattern + 65536);
        // The pattern is 256 by 256 bytes centred on (128,128).
        auto at = [&](int x, int y) { return s.spotPattern[(y + 128) * 256 + (x + 128)]; };
        EXPECT_EQ(at(0, 0), 165);
        EXPECT_EQ(at(123, 0), 165);      // d = 123: inside
        // The rim holds (165 + 128) / 2 = 146 for distances above 123 up to 125; beyond that, and
        // at the corner (distance about 181), it holds 128.
        EXPECT_EQ(at(124, 0), 146);      // rim
        EXPECT_EQ(at(125, 0), 146);
        EXPECT_EQ(at(126, 0), 128);
        EXPECT_EQ(at(-128, -128), 128);
        EXPECT_EQ(at(0, -125), 146);
        for (int i = 0; i < 65796; i++) ASSERT_EQ(s.shadowMap[i], 0x80) << i;
    }
    DestroyScene(&scene);
    Load(desc);
    settings.spotPatternValue = 0x1FF;  // the low byte inside, (511 + 128) / 2 on the rim
    PrepareView(&scene);
    EXPECT_EQ(scene.spotLights[0].spotPattern[128 * 256 + 128], 0xFF);
    // (511 + 128) / 2 = 319, whose low byte is 63.
    EXPECT_EQ(scene.spotLights[0].spotPattern[128 * 256 + 128 + 124], uint8_t(319));
}

// Every texel of the pattern against the distance from the centre, for pattern
// values inside a byte, at its edges and beyond it; the block is filled with a
// stray byte first, so a texel the maker misses shows too.
TEST(SpotPattern, EveryTexelFollowsItsDistance) {
    ApplyDefaultSettings();
    for (uint32_t value : {165u, 0u, 0x80u, 0xFFu, 0x1FFu, 0x12345u}) {
        SCOPED_TRACE(value);
        settings.spotPatternValue = value;
        // There is room for the pattern, the 65796-byte shadow map, and up to 256 KiB of skip to
        // reach an aligned start.
        std::vector<uint8_t> block(65536 + 65796 + 262144);
        // When data is already aligned the skip is a full 262144 bytes, which the slack still
        // covers.
        uint8_t* aligned = block.data() + (262144 - (reinterpret_cast<uintptr_t>(block.data()) & 262143));
        PrecalcAllocators saved = precalcAllocators;
        // A static is reachable from the lambda without a capture.
        static uint8_t* given;
        given = aligned;
        precalcAllocators.allocate256K = [](size_t size) -> void* {
            memset(given, 0x3C, size);
            return given;
        };
        SpotLight light = {};
        MakeSpotMaps(&light);
        precalcAllocators = saved;
        ASSERT_EQ(light.spotPattern, aligned);
        const uint8_t inside = uint8_t(value), rim = uint8_t((value + 128) / 2);
        for (int y = -128; y < 128; y++)
            for (int x = -128; x < 128; x++) {
                const double d = std::sqrt(double(x * x + y * y));
                // For 0x12345 the inside byte is 0x45, and the rim is the low byte of (0x12345 +
                // 128) / 2.
                const uint8_t want = d <= 123.0 ? inside : d <= 125.0 ? rim : 0x80;
                ASSERT_EQ(light.spotPattern[(y + 128) * 256 + x + 128], want) << x << "," << y;
            }
        for (int i = 0; i < 65796; i++) ASSERT_EQ(light.shadowMap[i], 0x80) << i;
    }
}

TEST_F(Prepared, MissingPicturesLeaveBlackAlignedImages) {
    ScnScene desc = SmallScene();
    desc.textureMaps = {{"a.jpg", 0}, {"b.jpg", 0}};
    desc.materials[0].materialFlags = MaterialMapOne | MaterialDarker;
    desc.materials[0].maps = {{MapEntryOne, 1, 0}};
    Load(desc);
    DoPrecalcs(&scene);
    // Images sit after spareImage, with map i at slot i + 1.
    EXPECT_TRUE(Aligned256K(scene.spareImage));
    for (uint32_t i = 0; i < 2; i++) {
        const TextureMap& t = scene.textureMaps[i];
        EXPECT_EQ(t.image, scene.spareImage + (i + 1) * 65536);
        EXPECT_EQ(t.image[0], 0u);
        EXPECT_EQ(t.image[65535], 0u);
        // The filtered filler reads past the last image of a block.
        volatile Texel spare = t.image[65536 + 256];
        (void)spare;
    }
    // The single material asks for map 1, darker, shading 0, which gives one half image.
    EXPECT_EQ(scene.halfMapCount, 1u);
    EXPECT_EQ(scene.textureMaps[1].halfImage, scene.halfMaps);
    EXPECT_EQ(scene.materials[0].map1.image, scene.halfMaps);
    // The read is volatile so it is kept, and a memory checker flags it if the half block has no
    // spare past its last image.
    volatile Texel spare = scene.halfMaps[65536 + 256];
    (void)spare;
}

// A white JPEG of width x height.
std::vector<uint8_t> WhiteJpeg(int width, int height) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The standard error manager is installed before jpeg_create_compress, as libjpeg requires.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer; it is released with free after the bytes are
    // copied.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3, 0xFF);
    // The same white row is written until every scanline is done.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    free(out);
    return bytes;
}

bool WriteZip(const char* path, const std::vector<std::pair<const char*, std::vector<uint8_t>>>& members) {
    zipFile zip = zipOpen(path, APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const auto& [name, bytes] : members) {
        // Chaining on ok stops all further calls for the remaining members after the first
        // failure.
        ok = ok && zipOpenNewFileInZip(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose runs before ok is tested, so the archive is closed even after a failed member.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Pictures come from maps/ in demo.zip; derived images are made from them.
TEST_F(Prepared, LoadsMapsFromTheArchiveAndDerivesImages) {
    ASSERT_TRUE(WriteZip("demo.zip", {{"maps/white.jpg", WhiteJpeg(256, 256)}, {"maps/small.jpg", WhiteJpeg(64, 64)}}));
    ScnScene desc = SmallScene();
    // WHITE.JPG is expected to load as map 2, so names in the archive match regardless of case.
    desc.textureMaps = {{"white.jpg", 0}, {"small.jpg", 0}, {"WHITE.JPG", 0}};
    desc.materials[0].materialFlags = MaterialMapOne | MaterialMapTwo;
    desc.materials[0].maps = {{MapEntryOne, 0, 0}, {MapEntryTwo, 2, 0}};
    Load(desc);
    DoPrecalcs(&scene);
    const TextureMap* maps = scene.textureMaps;
    for (int i : {0, 2}) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(maps[i].image);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(bytes[k], 0xFF);
            // Offset 262144 - 4 is the last four-byte texel of a 256 by 256 image; only its first
            // three bytes are checked.
            EXPECT_EQ(bytes[262144 - 4 + k], 0xFF);
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(maps[i].halfImage)[k], 0x7F);
        }
    }
    // A picture of another size is refused and leaves its slot black.
    EXPECT_EQ(maps[1].image[0], 0u);
    // The refused 64 by 64 picture also gets no half image, so only maps 0 and 2 are counted.
    EXPECT_EQ(maps[1].halfImage, nullptr);
    EXPECT_EQ(scene.halfMapCount, 2u);
    EXPECT_EQ(scene.materials[0].map1.image, maps[0].halfImage);
    EXPECT_EQ(scene.materials[0].map2.image, maps[2].halfImage);
    // Removing the archive leaves the directory empty for rmdir in TearDown.
    remove("demo.zip");
}

}  // namespace
