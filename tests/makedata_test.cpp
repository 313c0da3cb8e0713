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
#include "anim/update.h"
#include "core/math.h"
#include "scene/scn.h"
#include "tools/lib/datagen.h"
#include "tools/lib/paint.h"
#include "tools/lib/pictures.h"
#include "tools/lib/scenes.h"
#include "tools/lib/synth.h"
#include "tools/lib/timeline.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC marks AddressSanitizer builds with __SANITIZE_ADDRESS__, while Clang reports it through
// __has_feature(address_sanitizer). Under either, the determinism test takes its smaller path.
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

// Whole file as bytes. A file that cannot be opened reads as empty, which the determinism test
// rejects.
std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Reads only the header, never the pixels. w, h and channels are written even when the header
// check fails, so callers must look at the result first.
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
    // The scene is written out with WriteSCN and read back with ParseSCN. ok is set only when
    // writing produced bytes and the parse returned 1.
    explicit Parsed(ScnScene (*make)()) {
        bytes = WriteSCN(make());
        ok = !bytes.empty() && ParseSCN(bytes.data(), uint32_t(bytes.size()), "test.scn", &scene) == 1;
    }
    // Copying is deleted so that each parsed scene is destroyed exactly once.
    ~Parsed() { DestroyScene(&scene); }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    bool ok = false;

    // Matches a node by kind and by the address of its target inside the scene's own arrays;
    // returns null when none matches.
    const KeyNode* NodeOf(uint32_t kind, const void* target) const {
        for (uint32_t i = 0; i < scene.nodeCount; i++)
            if (scene.nodes[i].kind == kind && scene.nodes[i].target == target) return &scene.nodes[i];
        return nullptr;
    }
    // Case-sensitive match on the object name; returns null when none matches.
    const SceneObject* Object(const char* name) const {
        for (uint32_t i = 0; i < scene.objectCount; i++)
            if (std::strcmp(scene.objects[i].name, name) == 0) return &scene.objects[i];
        return nullptr;
    }
};

// member names the scene's path in the archive, lastFrame is the expected last frame, and blobs
// says whether the scene holds the blob object.
struct SceneCase { const char* member; ScnScene (*make)(); uint32_t lastFrame; bool blobs; };
const SceneCase sceneCases[4] = {
    {"data/zoomer.scn", MakeZoomerScene, timeline::zoomerFrames, false},
    {"data/01.scn", MakeScene01, timeline::scene01Frames, true},
    {"data/02.scn", MakeScene02, timeline::scene02Frames, false},
    {"data/03.scn", MakeScene03, timeline::scene03Frames, false},
};

}  // namespace

// Two independent generations must agree byte for byte, so nothing in the output may depend on
// time, addresses or thread order.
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
            // The comparison covers the whole file, so a single differing byte fails.
            EXPECT_TRUE(a == b) << name << " differs between two runs";
        }
        std::filesystem::remove_all(base);
    } else {
        // Under the sanitizers: the scenes, the short music and every eighth picture.
        std::vector<NamedFile> a, b;
        MakeScenes(a);
        MakeScenes(b);
        std::vector<PictureJob> jobs = PictureJobs();
        // Jobs 0, 8, 16 and so on.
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
    // The first rule whose prefix matches wins, so narrower folders come before the folders that
    // contain them. For example, "maps/zoomer/shw/x40.jpg" stops at the shw rule before reaching
    // "maps/zoomer/", and "maps/tintaenv.jpg" falls through to the final "maps/" rule.
    const Rule rules[] = {
        {"maps/cube512/", 512, 512, 6}, {"maps/cube2/", 256, 256, 6},    {"maps/cube/", 256, 256, 6},
        {"maps/clouds/", 512, 512, 2},  {"maps/zoomer/shw/", 512, 300, 41}, {"maps/zoomer/", 512, 300, 8},
        {"maps/lens/", 256, 256, 8},    {"maps/TVphases/", 39, 31, 166},
        {"maps/credits/1920x1080/", 1920, 1080, 6}, {"maps/credits/3840x2160/", 3840, 2160, 6}, {"maps/credits/", 500, 300, 6},
        {"maps/", 256, 256, 15},
    };
    std::map<const Rule*, int> counted;
    std::set<const Rule*> measured;
    std::set<std::string> names;
    for (const PictureJob& job : PictureJobs()) {
        // insert reports false for a name already seen, which catches duplicate jobs.
        EXPECT_TRUE(names.insert(job.name).second) << "twice: " << job.name;
        const Rule* rule = nullptr;
        for (const Rule& r : rules)
            if (job.name.rfind(r.prefix, 0) == 0) {
                rule = &r;
                break;
            }
        ASSERT_NE(rule, nullptr) << job.name;
        counted[rule]++;
        // insert succeeds only the first time a rule is seen, so exactly one picture per rule is
        // painted, which keeps the test short.
        if (measured.insert(rule).second) {
            int w, h, channels;
            ASSERT_TRUE(JpegSize(RunPictureJob(job).bytes, w, h, channels)) << job.name;
            EXPECT_EQ(w, rule->w) << job.name;
            EXPECT_EQ(h, rule->h) << job.name;
            // Pictures under maps/zoomer/shw/ are single-channel; every other measured picture has
            // three components.
            EXPECT_EQ(channels, job.name.rfind("maps/zoomer/shw/", 0) == 0 ? 1 : 3) << job.name;
        }
    }
    // A rule that no job matched counts 0 here and fails against its expected count.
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
                // Edge 0 fixes u at 0, edge 1 fixes u at 1, edge 2 fixes v at 0 and edge 3 fixes v
                // at 1, while s walks along the edge. For example, edge 2 with s = 0.25 gives
                // (0.25, 0).
                float u = edge == 0 ? 0 : edge == 1 ? 1 : s, v = edge == 2 ? 0 : edge == 3 ? 1 : s;
                float d[3];
                CubeTexelDirection(face, u, v, d);
                // A corner texel may match two neighbouring faces; at least one match is required.
                int matches = 0;
                for (int other = 0; other < 6; other++) {
                    if (other == face) continue;
                    for (float ou : steps)
                        for (float ov : steps) {
                            float e[3];
                            CubeTexelDirection(other, ou, ov, e);
                            // Summed absolute difference per component below 1e-5, so the
                            // directions must agree, not merely point close by.
                            if (std::fabs(d[0] - e[0]) + std::fabs(d[1] - e[1]) + std::fabs(d[2] - e[2]) < 1e-5f) matches++;
                        }
                }
                EXPECT_GE(matches, 1) << "face " << face << " edge " << edge << " at " << s;
                // Border texels lie on the unit cube's surface.
                EXPECT_FLOAT_EQ(std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])}), 1.0f);
            }
    // Face 1 (side04) is the z = +1 side, left edge of the picture on +x.
    float d[3];
    // The middle of face 1's left edge.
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
            // In the zoomer scene, texture names starting with "phaze" in any case are looked up
            // under maps/zoomer/, and all others directly under maps/. For example, "phaze00.jpg"
            // becomes "maps/zoomer/phaze00.jpg".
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
        // A case-insensitive "blob" prefix on any object name counts.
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
    // EvaluateFloatTrack writes the track's value at the given frame into its second argument. The
    // check is 1 at frame 1200 and at least 2 ten frames before zoomerCubeOnly.
    EvaluateFloatTrack(effectTracks.crossfadeTrack, at1, 1200);
    EvaluateFloatTrack(effectTracks.crossfadeTrack, at2, float(timeline::zoomerCubeOnly - 10));
    EXPECT_NEAR(at1, 1.0f, 1e-3f);
    EXPECT_GE(at2, 2.0f);
    // Exactly two faces of "box" objects on phaze00.jpg (the overlay holds two polygons).
    int boxFaces = 0, cloudFaces = 0;
    for (uint32_t i = 0; i < p.scene.objectCount; i++) {
        const SceneObject& o = p.scene.objects[i];
        for (uint32_t f = 0; f < o.faceCount; f++) {
            const Material* m = o.faces[f].material;
            // Counts a face as showing the overlay only when its material uses map one, the map
            // index is inside the scene's table, and that map is phaze00.jpg.
            const bool overlaid = m && (m->materialFlags & MaterialMapOne) && m->map1.index < p.scene.textureMapCount &&
                                  strcasecmp(p.scene.textureMaps[m->map1.index].name, "phaze00.jpg") == 0;
            if (strncasecmp(o.name, "box", 3) == 0 && overlaid) boxFaces++;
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
    // Bounding box of the blob object's vertices in its own coordinates.
    Vec3 lo = box->vertices[0].position, hi = lo;
    for (uint32_t i = 0; i < box->vertexCount; i++) {
        const Vec3& v = box->vertices[i].position;
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    Vec3 centre = {0, 0, 0};
    // The object's position track at frame 0 gives the grid centre that the drops are measured
    // from.
    EvaluateVectorTrack(p.NodeOf(NodeObject, box)->tracks.slot[0], centre, 0);
    // One cell is the box width divided by 26, the number of cells across the grid.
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
        // The colour's x component must exceed 3.5 / 4.25, about 0.82, for the expression to pass
        // 1.
        EXPECT_GT(4.25f * colour.x - 2.5f, 1.0f) << light.name << " is too light to make a surface";
        // Every fifth frame from 0 through scene01Frames inclusive.
        for (int f = 0; f <= int(timeline::scene01Frames); f += 5) {
            Vec3 at = {0, 0, 0};
            EvaluateVectorTrack(node->tracks.slot[0], at, float(f));
            // Each drop's offset from the grid centre, measured in cells.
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
    // start ends up at the frame of the last key pair where the track steps from 0 to 1; requiring
    // start above 0 also rules out a film that starts at frame 0.
    for (uint32_t i = 0; i + 1 < effectTracks.tvAnimTrack->keyCount; i++)
        if (keys[i].value == 0 && keys[i + 1].value == 1) start = keys[i].frame;
    ASSERT_GT(start, 0u);
    const KeyNode* camera = p.NodeOf(NodeCamera, &p.scene.cameras[0]);
    const KeyNode* target = p.NodeOf(NodeCameraTarget, &p.scene.cameras[0]);
    ASSERT_TRUE(camera && target);
    float d[3];
    // The television's middle on face 1 in texel units, divided by 255 so that column 0 maps to u
    // 0 and column 255 to u 1.
    CubeTexelDirection(1, (tvColumn + tvWidth * 0.5f) / 255.0f, (tvRow + tvHeight * 0.5f) / 255.0f, d);
    float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (uint32_t f = start; f < start + tvPhaseCount; f += 5) {
        Vec3 eye = {0, 0, 0}, look = {0, 0, 0};
        EvaluateVectorTrack(camera->tracks.slot[0], eye, float(f));
        EvaluateVectorTrack(target->tracks.slot[0], look, float(f));
        Vec3 v = {look.x - eye.x, look.y - eye.y, look.z - eye.z};
        // The television direction d is a sky box direction, so it is compared with the view
        // direction as is, without subtracting the eye position.
        float cosine = (v.x * d[0] + v.y * d[1] + v.z * d[2]) / (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * dl);
        // The camera must point within 8 degrees of the television.
        EXPECT_GT(cosine, std::cos(8.0f * 3.14159265f / 180.0f)) << "frame " << f;
    }
}

namespace {

// The camera the renderer takes: the first one not hidden.
const Camera* ActiveCamera(const SceneInfo& scene) {
    // Scans the cameras in order and returns the first one without HiddenFlag, or null when every
    // camera is hidden.
    for (uint32_t i = 0; i < scene.cameraCount; i++)
        if (!(scene.cameras[i].flags & HiddenFlag)) return &scene.cameras[i];
    return nullptr;
}

// "12-40 96" from frames sampled every 2.
std::string FrameRanges(const std::vector<uint32_t>& frames) {
    // Samples two frames apart form a run. For example, {12, 14, 16, 96} gives "12" then "-16" for
    // the run's last sample, then " 96". A lone sample prints as just its number.
    std::string out;
    char piece[32];
    for (size_t i = 0; i < frames.size(); i++) {
        const bool follows = i > 0 && frames[i] == frames[i - 1] + 2;
        const bool last = i + 1 == frames.size() || frames[i + 1] != frames[i] + 2;
        if (!follows) std::snprintf(piece, sizeof piece, "%s%u", out.empty() ? "" : " ", frames[i]);
        else if (last) std::snprintf(piece, sizeof piece, "-%u", frames[i]);
        else continue;
        out.append(piece);
    }
    return out;
}

float Distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace

TEST(MakeData, CreditsLinesFitInsideThePictureWithAMargin) {
    for (int picture = 0; picture <= 5; picture++) {
        const std::vector<TextLine> lines = CreditsLines(picture);
        ASSERT_GE(lines.size(), 2u) << picture;
        for (const TextLine& line : lines) {
            int left = 0, right = 0;
            ASSERT_TRUE(TextInkSpan(line.style, line.text, line.x, true, left, right)) << line.text;
            EXPECT_GE(left, creditsMargin) << line.text;
            // The small credits pictures are 500 pixels wide, so ink must end before 500 minus the
            // margin.
            EXPECT_LT(right, 500 - creditsMargin) << line.text;
            EXPECT_GE(line.style.pixelSize, 12) << line.text << " is shrunk past reading";
        }
    }
    // The pictures for larger frames: the same lines grown with the height, inside
    // the same margin of the 5:3 middle of the 16:9 picture.
    for (const CreditsPictureSize& size : creditsLargeSizes)
        for (int picture = 0; picture <= 5; picture++) {
            // For 1920x1080 the scale is 3.6, and the 500-wide layout grows to 1800. That leaves
            // (1920 - 1800) / 2 = 60 on each side, and the ink may start no nearer than 60 +
            // creditsMargin × 3.6.
            const float scale = float(size.height) / 300.0f;
            const float left = (float(size.width) - 500.0f * scale) * 0.5f + creditsMargin * scale;
            const std::vector<TextLine> small = CreditsLines(picture), lines = CreditsLinesAt(picture, size.width, size.height);
            ASSERT_EQ(lines.size(), small.size());
            for (size_t i = 0; i < lines.size(); i++) {
                int inkLeft = 0, inkRight = 0;
                ASSERT_TRUE(TextInkSpan(lines[i].style, lines[i].text, lines[i].x, true, inkLeft, inkRight)) << lines[i].text;
                EXPECT_GE(float(inkLeft), left) << lines[i].text << " at " << size.width;
                EXPECT_LE(float(inkRight), float(size.width) - left) << lines[i].text << " at " << size.width;
                // The position and the font size must both follow the height scale; a size may
                // differ by up to half a pixel from rounding.
                EXPECT_NEAR(lines[i].y, small[i].y * scale, 0.01f);
                EXPECT_NEAR(float(lines[i].style.pixelSize), float(small[i].style.pixelSize) * scale, 0.5f);
            }
        }
    // A line that fits keeps the size it asked for; a long one is shrunk only as far as needed.
    const TextStyle bold{FontPath("DejaVuSerif-Bold.ttf"), 36, 1};
    // "brook" fits in 440 pixels at 36, so FitText keeps the size it was asked for.
    EXPECT_EQ(FitText(bold, "brook", 440).pixelSize, 36);
    const std::string longLine = "zlib  libjpeg  FreeType  LAME  SDL  and more";
    const TextStyle fitted = FitText(bold, longLine, 440);
    // One pixel larger, with tracking grown in the same proportion, must overflow 440. This shows
    // that fitted is the largest size that fits, not just some size that fits.
    TextStyle larger = fitted;
    larger.pixelSize++;
    larger.tracking = bold.tracking * float(larger.pixelSize) / float(bold.pixelSize);
    int left = 0, right = 0;
    ASSERT_TRUE(TextInkSpan(larger, longLine, 0, true, left, right));
    // Ink span is inclusive of both end pixels, hence the + 1.
    EXPECT_GT(right - left + 1, 440);
    ASSERT_TRUE(TextInkSpan(fitted, longLine, 0, true, left, right));
    EXPECT_LE(right - left + 1, 440);
}

TEST(MakeData, CamerasStayOutsideObjectsAndAboveTheGround) {
    // Every frame: the camera is outside each compact object's box (grown by a
    // near-plane margin) and above the terrain under it.
    struct Case { ScnScene (*make)(); uint32_t lastFrame; const char* ground; };
    const Case cases[3] = {{MakeScene01, timeline::scene01Frames, "ground"},
                           {MakeScene02, timeline::scene02Frames, nullptr},
                           {MakeScene03, timeline::scene03Frames, "meadow"}};
    // 25 world units around each object's box, in place of a near plane.
    const float margin = 25;
    for (const Case& c : cases) {
        Parsed p(c.make);
        ASSERT_TRUE(p.ok);
        const SceneObject* ground = c.ground ? p.Object(c.ground) : nullptr;
        std::map<std::string, std::vector<uint32_t>> inside;
        // Every second frame up to and including the last one.
        for (uint32_t f = 0; f <= c.lastFrame; f += 2) {
            p.scene.currentFrame = float(f);
            UpdateScene(&p.scene);
            const Camera* camera = ActiveCamera(p.scene);
            ASSERT_NE(camera, nullptr);
            for (uint32_t i = 0; i < p.scene.objectCount; i++) {
                const SceneObject& o = p.scene.objects[i];
                // Objects flagged never drawn or hidden, and objects without vertices, are left
                // out.
                if (o.flags & (ObjectNeverDrawn | ObjectHidden) || o.vertexCount == 0) continue;
                Vec3 lo = o.vertices[0].position, hi = lo;
                for (uint32_t v = 0; v < o.vertexCount; v++) {
                    const Vec3& q = o.vertices[v].position;
                    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
                    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
                }
                // Anything wider than 1500 local units in x or z counts as surroundings, not a
                // compact object.
                if (hi.x - lo.x > 1500 || hi.z - lo.z > 1500) continue;     // ground, water, the cave around the camera
                Matrix34 inverse;
                // The camera is moved into the object's local space so it can be compared with the
                // local bounding box.
                MatrixInvert(o.world, inverse);
                Vec3 local;
                TransformPoint(inverse, camera->position, local);
                // Each axis's scale is the length of one world matrix column. The margin is
                // divided by it so it stays 25 world units; for example, a scale of 5 gives 5
                // local units.
                Vec3 scale = {std::sqrt(o.world.m[0][0] * o.world.m[0][0] + o.world.m[1][0] * o.world.m[1][0] + o.world.m[2][0] * o.world.m[2][0]),
                              std::sqrt(o.world.m[0][1] * o.world.m[0][1] + o.world.m[1][1] * o.world.m[1][1] + o.world.m[2][1] * o.world.m[2][1]),
                              std::sqrt(o.world.m[0][2] * o.world.m[0][2] + o.world.m[1][2] * o.world.m[1][2] + o.world.m[2][2] * o.world.m[2][2])};
                const bool in = local.x > lo.x - margin / scale.x && local.x < hi.x + margin / scale.x &&
                                    local.y > lo.y - margin / scale.y && local.y < hi.y + margin / scale.y &&
                                    local.z > lo.z - margin / scale.z && local.z < hi.z + margin / scale.z;
                if (in) inside[o.name].push_back(f);
            }
            if (ground) {
                // top is the highest ground vertex within 150 units of the camera in x and z. With
                // no such vertex it stays at -1e9, and nothing is reported.
                float top = -1e9f;
                for (uint32_t v = 0; v < ground->vertexCount; v++) {
                    Vec3 q;
                    TransformPoint(ground->world, ground->vertices[v].position, q);
                    if (std::fabs(q.x - camera->position.x) < 150 && std::fabs(q.z - camera->position.z) < 150) top = std::max(top, q.y);
                }
                // The camera must be at least 60 units above that vertex.
                if (camera->position.y < top + 60) inside[ground->name].push_back(f);
            }
        }
        // Each offending object is reported once, with its frames folded into ranges.
        for (const auto& [name, frames] : inside)
            ADD_FAILURE() << "camera inside " << name << " (or too near) in frames " << FrameRanges(frames);
    }
}

TEST(MakeData, CamerasAlwaysFrameSomethingOfInterest) {
    // At least one of the scene's centres of interest lies well inside the
    // view (within 70% of the half field of view from its middle).
    struct Case { ScnScene (*make)(); uint32_t lastFrame; std::vector<const char*> objects; bool television; };
    const Case cases[3] = {
        {MakeScene01, timeline::scene01Frames, {"jet", "orb", "flower", "crown", "trunk", "ring", "boulder1", "boulder2", "boulder3"}, true},
        {MakeScene02, timeline::scene02Frames, {"wisp", "shaft1", "shaft2", "shaft3", "stones", "daylight"}, false},
        {MakeScene03, timeline::scene03Frames, {"house", "rim", "drop1", "drop2", "drop3", "drop4", "plinth", "crown1", "crown2", "crown3", "crown4"}, false},
    };
    float tv[3];
    CubeTexelDirection(1, (tvColumn + tvWidth * 0.5f) / 255.0f, (tvRow + tvHeight * 0.5f) / 255.0f, tv);
    for (const Case& c : cases) {
        Parsed p(c.make);
        ASSERT_TRUE(p.ok);
        std::vector<uint32_t> empty;
        for (uint32_t f = 0; f <= c.lastFrame; f += 2) {
            p.scene.currentFrame = float(f);
            UpdateScene(&p.scene);
            const Camera* camera = ActiveCamera(p.scene);
            ASSERT_NE(camera, nullptr);
            Vec3 view = {camera->target.x - camera->position.x, camera->target.y - camera->position.y, camera->target.z - camera->position.z};
            const float viewLength = Distance(camera->target, camera->position);
            // The allowed cone is 70% of the half field of view; for example, a fov of 60 gives 21
            // degrees, whose cosine is about 0.934.
            const float limit = std::cos(0.7f * 0.5f * camera->fov * 3.14159265f / 180.0f);
            auto seen = [&](Vec3 d) {
                float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // A zero-length direction never counts as seen, which avoids dividing by zero.
                return l > 0 && (d.x * view.x + d.y * view.y + d.z * view.z) / (l * viewLength) > limit;
            };
            // Only the scene that has the television starts from its direction; the television is
            // found as a sky box direction like the one in the television test.
            bool framed = c.television && seen({tv[0], tv[1], tv[2]});
            for (const char* name : c.objects) {
                const SceneObject* o = p.Object(name);
                ASSERT_NE(o, nullptr) << name;
                if (o->flags & ObjectHidden) continue;
                Vec3 lo = o->vertices[0].position, hi = lo;
                for (uint32_t v = 0; v < o->vertexCount; v++) {
                    const Vec3& q = o->vertices[v].position;
                    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
                    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
                }
                // Many-part objects (stones, shafts) count by each vertex; others by their middle.
                Vec3 middle = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f}, at;
                TransformPoint(o->world, middle, at);
                framed = framed || seen({at.x - camera->position.x, at.y - camera->position.y, at.z - camera->position.z});
                // For "stones", every seventh vertex is also tried until one is seen, and that
                // vertex must lie within 1500 units.
                for (uint32_t v = 0; v < o->vertexCount && !framed && std::strcmp(name, "stones") == 0; v += 7) {
                    TransformPoint(o->world, o->vertices[v].position, at);
                    framed = seen({at.x - camera->position.x, at.y - camera->position.y, at.z - camera->position.z}) &&
                             Distance(at, camera->position) < 1500;
                }
            }
            if (!framed) empty.push_back(f);
        }
        // A quick pan from one subject to the next may cross empty ground for up to a second.
        size_t longest = 0;
        // run counts consecutive empty samples two frames apart, and longest keeps the biggest
        // run.
        for (size_t i = 0, run = 0; i < empty.size(); i++) {
            run = i > 0 && empty[i] == empty[i - 1] + 2 ? run + 1 : 1;
            longest = std::max(longest, run);
        }
        // Runs are sampled every 2 frames, so at most 12 empty samples in a row, 24 frames, are
        // allowed.
        EXPECT_LE(longest * 2, 24u) << "nothing of interest in frames " << FrameRanges(empty) << " of the scene with " << c.objects[0];
    }
}

TEST(MakeData, MusicCoversItsPartsAndIsEncodedAt192k) {
    const double bar = 2.0;
    // Frames are divided by 25 to give seconds, so each piece lasts at least as long as its part.
    EXPECT_GE(PieceSeconds(PieceIntro, false), timeline::zoomerFrames / 25.0);
    EXPECT_GE(PieceSeconds(PieceMain, false), timeline::mainFrames / 25.0);
    EXPECT_GE(PieceSeconds(PieceEnd, false), double(timeline::creditsSeconds));
    // Part changes fall on bar lines.
    for (int frames : {timeline::zoomerFrames, timeline::scene01Frames, timeline::scene02Frames, timeline::scene03Frames})
        EXPECT_DOUBLE_EQ(std::fmod(frames / 25.0, bar * timeline::barsPerPhrase), 0.0) << frames;
    std::vector<uint8_t> mp3 = RenderPieceMp3(PieceEnd, true);
    // At least four bytes are required before the header bytes below are indexed.
    ASSERT_GT(mp3.size(), 4u);
    EXPECT_EQ(mp3[0], 0xFF);
    EXPECT_EQ(mp3[1] & 0xFE, 0xFA);         // MPEG-1 layer III
    EXPECT_EQ(mp3[2] >> 4, 0xB);            // 192 kbit/s
    EXPECT_EQ((mp3[2] >> 2) & 3, 0);        // 44100 Hz
    // About three seconds at 192 kbit/s.
    EXPECT_NEAR(double(mp3.size()), 3.0 * 192000 / 8, 6000);
}
