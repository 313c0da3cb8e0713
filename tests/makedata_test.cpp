// The content generator: same bytes on every run, pictures at the sizes their
// readers reserve, scenes that parse and reference only pictures that exist,
// and the few content promises the show relies on (blob seeds inside the grid,
// the camera on the television while its film plays, music as long as the parts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <jpeglib.h>
#include <strings.h>
#include <unistd.h>

#include "anim/track.h"
#include "scene/scn.h"
#include "tools/lib/datagen.h"
#include "tools/lib/pictures.h"
#include "tools/lib/scenes.h"
#include "tools/lib/synth.h"
#include "tools/lib/timeline.h"

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool JpegSize(const std::vector<uint8_t>& bytes, int& w, int& h, int& channels) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
    w = int(cinfo.image_width);
    h = int(cinfo.image_height);
    channels = cinfo.num_components;
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

// One parsed scene, released at the end.
struct Parsed {
    SceneInfo scene = {};
    std::vector<uint8_t> bytes;
    explicit Parsed(ScnScene (*make)()) {
        bytes = WriteSCN(make());
        ok = !bytes.empty() && ParseSCN(bytes.data(), uint32_t(bytes.size()), "test.scn", &scene) == 1;
    }
    ~Parsed() { DestroyScene(&scene); }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    bool ok = false;

    const KeyNode* NodeOf(uint32_t kind, const void* target) const {
        for (uint32_t i = 0; i < scene.nodeCount; i++)
            if (scene.nodes[i].kind == kind && scene.nodes[i].target == target) return &scene.nodes[i];
        return nullptr;
    }
    const SceneObject* Object(const char* name) const {
        for (uint32_t i = 0; i < scene.objectCount; i++)
            if (std::strcmp(scene.objects[i].name, name) == 0) return &scene.objects[i];
        return nullptr;
    }
};

struct SceneCase { const char* member; ScnScene (*make)(); uint32_t lastFrame; bool blobs; };
const SceneCase sceneCases[4] = {
    {"data/zoomer.scn", MakeZoomerScene, timeline::zoomerFrames, false},
    {"data/01.scn", MakeScene01, timeline::scene01Frames, true},
    {"data/02.scn", MakeScene02, timeline::scene02Frames, false},
    {"data/03.scn", MakeScene03, timeline::scene03Frames, false},
};

}  // namespace

TEST(MakeData, GeneratesTheSameBytesTwice) {
    if (!sanitized) {
        // The whole archive and (short) music, generated twice into two directories.
        std::filesystem::path base = std::filesystem::temp_directory_path() / ("qb_makedata_" + std::to_string(::getpid()));
        DataOptions options;
        options.quick = true;
        std::string error;
        ASSERT_TRUE(GenerateData((base / "a").string(), options, &error)) << error;
        ASSERT_TRUE(GenerateData((base / "b").string(), options, &error)) << error;
        for (const char* name : {"demo.zip", "intro.mp3", "main.mp3", "end.mp3"}) {
            std::vector<uint8_t> a = ReadAll(base / "a" / name), b = ReadAll(base / "b" / name);
            EXPECT_FALSE(a.empty()) << name;
            EXPECT_TRUE(a == b) << name << " differs between two runs";
        }
        std::filesystem::remove_all(base);
    } else {
        // Under the sanitizers: the scenes, the short music and every eighth picture.
        std::vector<NamedFile> a, b;
        MakeScenes(a);
        MakeScenes(b);
        std::vector<PictureJob> jobs = PictureJobs();
        for (size_t i = 0; i < jobs.size(); i += 8) {
            a.push_back(RunPictureJob(jobs[i]));
            b.push_back(RunPictureJob(jobs[i]));
        }
        a.push_back({"end.mp3", RenderPieceMp3(PieceEnd, true)});
        b.push_back({"end.mp3", RenderPieceMp3(PieceEnd, true)});
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); i++) {
            EXPECT_FALSE(a[i].bytes.empty()) << a[i].name;
            EXPECT_TRUE(a[i].bytes == b[i].bytes) << a[i].name << " differs between two runs";
        }
    }
}

TEST(MakeData, PicturesHaveTheSizesTheirReadersReserve) {
    // Expected size by directory; every member of the list is checked by name,
    // one picture of each directory is painted and measured.
    struct Rule { const char* prefix; int w, h; int count; };
    const Rule rules[] = {
        {"maps/cube512/", 512, 512, 6}, {"maps/cube2/", 256, 256, 6},    {"maps/cube/", 256, 256, 6},
        {"maps/clouds/", 512, 512, 2},  {"maps/zoomer/shw/", 512, 300, 41}, {"maps/zoomer/", 512, 300, 5},
        {"maps/lens/", 256, 256, 8},    {"maps/TVphases/", 39, 31, 166},  {"maps/credits/", 500, 300, 6},
        {"maps/", 256, 256, 15},
    };
    std::map<const Rule*, int> counted;
    std::set<const Rule*> measured;
    std::set<std::string> names;
    for (const PictureJob& job : PictureJobs()) {
        EXPECT_TRUE(names.insert(job.name).second) << "twice: " << job.name;
        const Rule* rule = nullptr;
        for (const Rule& r : rules)
            if (job.name.rfind(r.prefix, 0) == 0) {
                rule = &r;
                break;
            }
        ASSERT_NE(rule, nullptr) << job.name;
        counted[rule]++;
        if (measured.insert(rule).second) {
            int w, h, channels;
            ASSERT_TRUE(JpegSize(RunPictureJob(job).bytes, w, h, channels)) << job.name;
            EXPECT_EQ(w, rule->w) << job.name;
            EXPECT_EQ(h, rule->h) << job.name;
            EXPECT_EQ(channels, job.name.rfind("maps/zoomer/shw/", 0) == 0 ? 1 : 3) << job.name;
        }
    }
    for (const Rule& r : rules) EXPECT_EQ(counted[&r], r.count) << r.prefix;
    for (const char* name : {"maps/tintaenv.jpg", "maps/zoomer/phaze00.jpg", "maps/zoomer/shw/x40.jpg", "maps/lens/lens06.jpg",
                             "maps/TVphases/tv_00165.jpg", "maps/credits/sw.jpg", "maps/credits/c5.jpg", "maps/cube/side04.jpg"})
        EXPECT_TRUE(names.count(name)) << name;
}

TEST(MakeData, SkyBoxFacesJoinAtTheirEdges) {
    // Every texel on a face's border shows the same direction as the matching
    // border texel of the neighbouring face.
    const float steps[5] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (int face = 0; face < 6; face++)
        for (int edge = 0; edge < 4; edge++)
            for (float s : steps) {
                float u = edge == 0 ? 0 : edge == 1 ? 1 : s, v = edge == 2 ? 0 : edge == 3 ? 1 : s;
                float d[3];
                CubeTexelDirection(face, u, v, d);
                int matches = 0;
                for (int other = 0; other < 6; other++) {
                    if (other == face) continue;
                    for (float ou : steps)
                        for (float ov : steps) {
                            float e[3];
                            CubeTexelDirection(other, ou, ov, e);
                            if (std::fabs(d[0] - e[0]) + std::fabs(d[1] - e[1]) + std::fabs(d[2] - e[2]) < 1e-5f) matches++;
                        }
                }
                EXPECT_GE(matches, 1) << "face " << face << " edge " << edge << " at " << s;
                // Border texels lie on the unit cube's surface.
                EXPECT_FLOAT_EQ(std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])}), 1.0f);
            }
    // Face 1 (side04) is the z = +1 side, left edge of the picture on +x.
    float d[3];
    CubeTexelDirection(1, 0, 0.5f, d);
    EXPECT_FLOAT_EQ(d[2], 1);
    EXPECT_FLOAT_EQ(d[0], 1);
}

TEST(MakeData, ScenesParseAndUseOnlyPicturesThatExist) {
    std::set<std::string> pictures;
    for (const PictureJob& job : PictureJobs()) pictures.insert(job.name);
    for (const SceneCase& c : sceneCases) {
        Parsed p(c.make);
        ASSERT_TRUE(p.ok) << c.member;
        EXPECT_EQ(p.scene.firstFrame, 0u) << c.member;
        EXPECT_EQ(p.scene.lastFrame, c.lastFrame) << c.member;
        EXPECT_GE(p.scene.cameraCount, 1u) << c.member;
        EXPECT_GE(p.scene.spotLightCount, 1u) << c.member;
        bool zoomer = c.make == MakeZoomerScene;
        for (uint32_t i = 0; i < p.scene.textureMapCount; i++) {
            std::string name = p.scene.textureMaps[i].name;
            std::string member = "maps/" + std::string(zoomer && strncasecmp(name.c_str(), "phaze", 5) == 0 ? "zoomer/" : "") + name;
            EXPECT_TRUE(pictures.count(member)) << c.member << " uses " << member;
        }
        // Every object is placed by a node with position, rotation and scale tracks.
        for (uint32_t i = 0; i < p.scene.objectCount; i++) {
            const KeyNode* node = p.NodeOf(NodeObject, &p.scene.objects[i]);
            ASSERT_NE(node, nullptr) << c.member << " " << p.scene.objects[i].name;
            EXPECT_TRUE(node->tracks.slot[0] && node->tracks.slot[1] && node->tracks.slot[2]) << p.scene.objects[i].name;
        }
        // Only the first scene holds a blob object (its lights are shared by all scenes).
        bool blobObject = false;
        for (uint32_t i = 0; i < p.scene.objectCount; i++) blobObject |= strncasecmp(p.scene.objects[i].name, "blob", 4) == 0;
        EXPECT_EQ(blobObject, c.blobs) << c.member;
        EXPECT_NE(p.scene.fadeTrack, nullptr) << c.member;
    }
}

TEST(MakeData, ZoomerCarriesItsEffectTracksAndOverlaidBox) {
    Parsed p(MakeZoomerScene);
    ASSERT_TRUE(p.ok);
    EXPECT_NE(p.scene.blurTrack, nullptr);
    EXPECT_NE(effectTracks.crossfadeTrack, nullptr);
    EXPECT_NE(effectTracks.cloudFadeTrack, nullptr);
    EXPECT_NE(effectTracks.cloudSpeedTrack, nullptr);
    // The crossfade reaches the clouds (1) and then the sky box (2) before the cube-only frames.
    float at1 = 0, at2 = 0;
    EvaluateFloatTrack(effectTracks.crossfadeTrack, at1, 1200);
    EvaluateFloatTrack(effectTracks.crossfadeTrack, at2, float(timeline::zoomerCubeOnly - 10));
    EXPECT_NEAR(at1, 1.0f, 1e-3f);
    EXPECT_GE(at2, 2.0f);
    // One "box" object with exactly two faces on phaze00.jpg (the overlay holds two polygons).
    int boxFaces = 0, cloudFaces = 0;
    for (uint32_t i = 0; i < p.scene.objectCount; i++) {
        const SceneObject& o = p.scene.objects[i];
        for (uint32_t f = 0; f < o.faceCount; f++) {
            const Material* m = o.faces[f].material;
            if (strncasecmp(o.name, "box", 3) == 0) boxFaces++;
            if (m && strcasecmp(m->name, "CLOUD") == 0) cloudFaces++;
        }
    }
    EXPECT_EQ(boxFaces, 2);
    EXPECT_GE(cloudFaces, 2);
    bool spotFlare = false;
    for (uint32_t i = 0; i < p.scene.spotLightCount; i++) spotFlare |= strcasecmp(p.scene.spotLights[i].name, "SpotFlare") == 0;
    EXPECT_TRUE(spotFlare);
}

TEST(MakeData, BlobDropsStayInsideTheGrid) {
    // Each blob's seed cell must lie inside the 26-cell grid, with room for its surface.
    Parsed p(MakeScene01);
    ASSERT_TRUE(p.ok);
    const SceneObject* box = p.Object("blob");
    ASSERT_NE(box, nullptr);
    Vec3 lo = box->vertices[0].position, hi = lo;
    for (uint32_t i = 0; i < box->vertexCount; i++) {
        const Vec3& v = box->vertices[i].position;
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    Vec3 centre = {0, 0, 0};
    EvaluateVectorTrack(p.NodeOf(NodeObject, box)->tracks.slot[0], centre, 0);
    const float cell = (hi.x - lo.x) / 26.0f;
    int blobs = 0;
    for (uint32_t i = 0; i < p.scene.omniLightCount; i++) {
        const OmniLight& light = p.scene.omniLights[i];
        if (strncasecmp(light.name, "blob", 4) != 0) continue;
        blobs++;
        const KeyNode* node = p.NodeOf(NodeOmni, &light);
        ASSERT_NE(node, nullptr);
        Vec3 colour = {0, 0, 0};
        EvaluateVectorTrack(node->tracks.slot[1], colour, 0);
        EXPECT_GT(4.25f * colour.x - 2.5f, 1.0f) << light.name << " is too light to make a surface";
        for (int f = 0; f <= int(timeline::scene01Frames); f += 5) {
            Vec3 at = {0, 0, 0};
            EvaluateVectorTrack(node->tracks.slot[0], at, float(f));
            const float rel[3] = {(at.x - centre.x) / cell, (at.y - centre.y) / cell, (at.z - centre.z) / cell};
            for (float r : rel) {
                // Seed cells 0 .. 24 of 26, with room for the drop's own surface above them.
                EXPECT_GT(r, -11.0f) << light.name << " at frame " << f;
                EXPECT_LT(r, 9.0f) << light.name << " at frame " << f;
            }
        }
    }
    EXPECT_GE(blobs, 3);
}

TEST(MakeData, CameraWatchesTheTelevisionWhileItsFilmPlays) {
    Parsed p(MakeScene01);
    ASSERT_TRUE(p.ok);
    ASSERT_NE(effectTracks.tvAnimTrack, nullptr);
    const FloatKey* keys = static_cast<const FloatKey*>(effectTracks.tvAnimTrack->keys);
    uint32_t start = 0;
    for (uint32_t i = 0; i + 1 < effectTracks.tvAnimTrack->keyCount; i++)
        if (keys[i].value == 0 && keys[i + 1].value == 1) start = keys[i].frame;
    ASSERT_GT(start, 0u);
    const KeyNode* camera = p.NodeOf(NodeCamera, &p.scene.cameras[0]);
    const KeyNode* target = p.NodeOf(NodeCameraTarget, &p.scene.cameras[0]);
    ASSERT_TRUE(camera && target);
    float d[3];
    CubeTexelDirection(1, (tvColumn + tvWidth * 0.5f) / 255.0f, (tvRow + tvHeight * 0.5f) / 255.0f, d);
    float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (uint32_t f = start; f < start + tvPhaseCount; f += 5) {
        Vec3 eye = {0, 0, 0}, look = {0, 0, 0};
        EvaluateVectorTrack(camera->tracks.slot[0], eye, float(f));
        EvaluateVectorTrack(target->tracks.slot[0], look, float(f));
        Vec3 v = {look.x - eye.x, look.y - eye.y, look.z - eye.z};
        float cosine = (v.x * d[0] + v.y * d[1] + v.z * d[2]) / (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * dl);
        EXPECT_GT(cosine, std::cos(8.0f * 3.14159265f / 180.0f)) << "frame " << f;
    }
}

TEST(MakeData, MusicCoversItsPartsAndIsEncodedAt192k) {
    const double bar = 2.0;
    EXPECT_GE(PieceSeconds(PieceIntro, false), timeline::zoomerFrames / 25.0);
    EXPECT_GE(PieceSeconds(PieceMain, false), timeline::mainFrames / 25.0);
    EXPECT_GE(PieceSeconds(PieceEnd, false), double(timeline::creditsSeconds));
    // Part changes fall on bar lines.
    for (int frames : {timeline::zoomerFrames, timeline::scene01Frames, timeline::scene02Frames, timeline::scene03Frames})
        EXPECT_DOUBLE_EQ(std::fmod(frames / 25.0, bar * timeline::barsPerPhrase), 0.0) << frames;
    std::vector<uint8_t> mp3 = RenderPieceMp3(PieceEnd, true);
    ASSERT_GT(mp3.size(), 4u);
    EXPECT_EQ(mp3[0], 0xFF);
    EXPECT_EQ(mp3[1] & 0xFE, 0xFA);         // MPEG-1 layer III
    EXPECT_EQ(mp3[2] >> 4, 0xB);            // 192 kbit/s
    EXPECT_EQ((mp3[2] >> 2) & 3, 0);        // 44100 Hz
    // About three seconds at 192 kbit/s.
    EXPECT_NEAR(double(mp3.size()), 3.0 * 192000 / 8, 6000);
}
