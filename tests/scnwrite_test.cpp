// Writer-reader round trip and the writer's own checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "scn_samples.h"

namespace {

// Error boxes go to standard error, never to a modal window.
const int nonInteractive = setenv("QB_NONINTERACTIVE", "1", 1);

// Compares each component with exact equality, not a tolerance, so a round trip has to carry every
// float through unchanged.
void ExpectVec(const Vec3& a, const Vec3& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

// Checks that the parsed track exists and has as many keys as the description. It also checks that
// its lastKey cursor starts at 0 and that its key array matches the description's vector byte for
// byte. Key must therefore have the same layout on both sides.
template <typename Key>
void ExpectKeys(const Track* t, const std::vector<Key>& keys) {
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->keyCount, keys.size());
    EXPECT_EQ(t->lastKey, 0u);
    EXPECT_EQ(memcmp(t->keys, keys.data(), keys.size() * sizeof(Key)), 0);
}

// Before each test, FullScene is written to bytes and parsed back into scene, and TearDown
// destroys it afterwards. effectTracks is cleared first because parsing sets these global
// pointers, and a pointer left over from an earlier test would then be checked instead.
struct RoundTrip : ::testing::Test {
    ScnScene desc = FullScene();
    SceneInfo scene = {};
    void SetUp() override {
        effectTracks = {};
        std::string error;
        std::vector<uint8_t> bytes = WriteSCN(desc, &error);
        // An empty byte vector is the writer's failure result, with the reason in error.
        ASSERT_FALSE(bytes.empty()) << error;
        // ParseSCN returns 1 on success; the file name is only passed along, since the bytes come
        // from memory.
        ASSERT_EQ(ParseSCN(bytes.data(), uint32_t(bytes.size()), "data/full.scn", &scene), 1)
            << scnReader.lastError;
        EXPECT_STREQ(scnReader.lastError, "");
    }
    // DestroyScene also clears global effect tracks owned by this scene, as EffectTracks shows, so
    // the next test starts clean.
    void TearDown() override { DestroyScene(&scene); }
};

TEST_F(RoundTrip, HeaderAndCounts) {
    EXPECT_EQ(scene.objectCount, 3u);
    EXPECT_EQ(scene.cameraCount, 1u);
    EXPECT_EQ(scene.omniLightCount, 1u);
    EXPECT_EQ(scene.spotLightCount, 1u);
    EXPECT_EQ(scene.dummyCount, 8u);
    EXPECT_EQ(scene.nodeCount, 16u);
    EXPECT_EQ(scene.materialCount, 2u);
    EXPECT_EQ(scene.textureMapCount, 2u);
    EXPECT_EQ(scene.faceTotal, 5u);
    EXPECT_EQ(scene.secondTotal, 77u);
    EXPECT_EQ(scene.firstFrame, 10u);
    EXPECT_EQ(scene.lastFrame, 400u);
    for (int i = 0; i < 6; i++) EXPECT_EQ(scene.headerWords[i], uint32_t(100 + i));
    // The active camera and spot light are pointers into the scene's own arrays, not copies.
    EXPECT_EQ(scene.activeCamera, &scene.cameras[0]);
    EXPECT_EQ(scene.activeSpotLight, &scene.spotLights[0]);
    // The sort list is sized to the object count, 3 here.
    EXPECT_EQ(scene.sortListCapacity, 3u);
    EXPECT_NE(scene.sortList, nullptr);
    EXPECT_NE(scene.drawListA, nullptr);
    EXPECT_NE(scene.drawListD, nullptr);
}

// Faces keep pointers into the object's vertex array and the scene's material array, so the
// description's indices must come back as those addresses.
TEST_F(RoundTrip, ObjectsVerticesFacesModifiers) {
    SceneObject& cube = scene.objects[0];
    EXPECT_STREQ(cube.name, "cube");
    EXPECT_EQ(cube.flags, ObjectSorted);
    EXPECT_EQ(cube.id, 1u);
    EXPECT_EQ(cube.parentNode, 7u);
    ASSERT_EQ(cube.vertexCount, 4u);
    ASSERT_EQ(cube.faceCount, 2u);
    for (uint32_t i = 0; i < 4; i++) {
        const ScnVertex& v = desc.objects[0].vertices[i];
        ExpectVec(cube.vertices[i].position, v.position);
        EXPECT_EQ(cube.vertices[i].u, v.u);
        EXPECT_EQ(cube.vertices[i].v, v.v);
        EXPECT_EQ(cube.vertices[i].vertexFlags, v.flags);
        // shareCount is not written, so every parsed vertex starts at 0.
        EXPECT_EQ(cube.vertices[i].shareCount, 0u);
    }
    EXPECT_EQ(cube.faces[1].a, &cube.vertices[1]);
    EXPECT_EQ(cube.faces[1].b, &cube.vertices[3]);
    EXPECT_EQ(cube.faces[1].c, &cube.vertices[2]);
    EXPECT_EQ(cube.faces[0].material, &scene.materials[0]);
    EXPECT_EQ(cube.faces[1].material, &scene.materials[1]);
    EXPECT_EQ(cube.faces[0].faceFlags, FaceTwoSided);
    EXPECT_EQ(cube.faces[1].faceFlags, FaceFiltered | FaceWrapFix | 0x8000u);

    // Modifiers form a singly linked list through next, in description order, with kinds 1, 2 and
    // 3 ending in null.
    Modifier* m = cube.modifiers;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, 1u);
    EXPECT_EQ(m->modifierFlags, 2u);
    EXPECT_EQ(memcmp(&m->gizmo, &desc.objects[0].modifiers[0].gizmo, sizeof m->gizmo), 0);
    ExpectVec(m->boundsMin, {-1, -2, -3});
    ExpectVec(m->boundsMax, {1, 2, 3});
    EXPECT_EQ(memcmp(m->params, desc.objects[0].modifiers[0].params, 48), 0);
    // params is read as floats, but the twelfth holds the bit pattern of the integer 2, so it is
    // compared as raw bits.
    EXPECT_EQ(std::bit_cast<uint32_t>(m->params[11]), 2u);
    ExpectVec(m->centre, {0, 0, 0});
    EXPECT_EQ(m->lastApplied, nullptr);
    ASSERT_NE(m->input, nullptr);
    // The description's second track lands in slot 11, so a track's slot comes from the parameter
    // number it carries, not from its position in the list. The slots between stay null.
    ExpectKeys(m->paramTracks[0], desc.objects[0].modifiers[0].paramTracks[0].floatKeys);
    ExpectKeys(m->paramTracks[11], desc.objects[0].modifiers[0].paramTracks[1].floatKeys);
    for (int i = 1; i < 11; i++) EXPECT_EQ(m->paramTracks[i], nullptr);
    ASSERT_NE(m->next, nullptr);
    EXPECT_EQ(m->next->kind, 2u);
    ASSERT_NE(m->next->next, nullptr);
    EXPECT_EQ(m->next->next->kind, 3u);
    EXPECT_NE(m->next->next->paramTracks[4], nullptr);
    EXPECT_EQ(m->next->next->next, nullptr);

    EXPECT_STREQ(scene.objects[1].name, "a name of t");   // cut to 11 characters
    EXPECT_EQ(scene.objects[1].parentNode, noParent);
    EXPECT_EQ(scene.objects[2].vertexCount, 0u);
    EXPECT_EQ(scene.objects[2].faceCount, 0u);
    EXPECT_EQ(scene.objects[2].flags, ObjectNeverDrawn);
    EXPECT_EQ(scene.objects[2].modifiers, nullptr);
}

TEST_F(RoundTrip, CamerasLightsDummies) {
    const Camera& c = scene.cameras[0];
    EXPECT_STREQ(c.name, "camera");
    EXPECT_EQ(c.flags, HiddenFlag);
    EXPECT_EQ(c.id, 10u);
    // noParent marks an absent parent, while 0 is a real node index, as targetParentNode shows.
    EXPECT_EQ(c.parentNode, noParent);
    EXPECT_EQ(c.targetId, 11u);
    EXPECT_EQ(c.targetParentNode, 0u);
    const SpotLight& s = scene.spotLights[0];
    EXPECT_STREQ(s.name, "spot");
    EXPECT_EQ(s.id, 20u);
    EXPECT_EQ(s.parentNode, 0u);
    EXPECT_EQ(s.targetId, 21u);
    EXPECT_EQ(s.targetParentNode, noParent);
    // Shadow maps are never read from the file; the parsed light starts without one.
    EXPECT_EQ(s.shadowMap, nullptr);
    EXPECT_STREQ(scene.omniLights[0].name, "omni");
    EXPECT_EQ(scene.omniLights[0].parentNode, 1u);
    EXPECT_STREQ(scene.dummies[0].name, "pivot");
    EXPECT_STREQ(scene.dummies[1].name, "FADE");
    EXPECT_EQ(scene.dummies[7].id, 56u);
}

// Texture map names and words survive the round trip, while images stay null after parsing.
TEST_F(RoundTrip, MaterialsAndTextureMaps) {
    EXPECT_STREQ(scene.textureMaps[0].name, "wall.jpg");
    EXPECT_EQ(scene.textureMaps[1].word, 8u);
    EXPECT_EQ(scene.textureMaps[0].image, nullptr);
    const Material& m = scene.materials[0];
    EXPECT_STREQ(m.name, "both maps material with a long name");
    EXPECT_EQ(m.firstWord, 0x11u);
    EXPECT_EQ(m.shading, 3u);
    EXPECT_EQ(m.materialFlags, MaterialMapOne | MaterialMapTwo | MaterialDarker);
    ExpectVec(m.colours[0], {0.1f, 0.2f, 0.3f});
    ExpectVec(m.colours[2], {1, 2, 3});
    EXPECT_EQ(m.words[5], 99u);
    // Both map1 and map2 point at texture map 0 with different amounts; the third map is kept in
    // separate fields.
    EXPECT_EQ(m.map1.index, 0u);
    EXPECT_EQ(m.map1.amount, 55u);
    EXPECT_EQ(m.map2.index, 0u);
    EXPECT_EQ(m.map2.amount, 60u);
    EXPECT_EQ(m.map3Index, 1u);
    EXPECT_EQ(m.map3Amount, 70u);
    // The material's first description track becomes the U offset track and its second the V
    // offset track. A material without tracks has null here.
    ExpectKeys(m.uOffsetTrack, desc.materials[0].tracks[0].floatKeys);
    ExpectKeys(m.vOffsetTrack, desc.materials[0].tracks[1].floatKeys);
    EXPECT_EQ(scene.materials[1].shading, 2u);
    EXPECT_EQ(scene.materials[1].map1.index, 1u);
    EXPECT_EQ(scene.materials[1].uOffsetTrack, nullptr);
}

// Which slot a track lands in depends on the node and the track, not on the description's order.
// The object node's second track goes to slot 2 and its third to slot 1.
TEST_F(RoundTrip, KeyframerTargetsAndSlots) {
    const std::vector<ScnNode>& n = desc.nodes;
    KeyNode* k = scene.nodes;
    EXPECT_EQ(k[0].kind, uint32_t(NodeObject));
    EXPECT_EQ(k[0].target, &scene.objects[0]);
    ExpectKeys(k[0].tracks.slot[0], n[0].tracks[0].vectorKeys);
    EXPECT_EQ(k[0].tracks.slot[0]->loop, 1u);
    EXPECT_EQ(k[0].tracks.slot[0]->loopLength, 20u);
    ExpectKeys(k[0].tracks.slot[2], n[0].tracks[1].rotationKeys);
    ExpectKeys(k[0].tracks.slot[1], n[0].tracks[2].vectorKeys);
    ExpectKeys(k[0].tracks.slot[5], n[0].tracks[3].stepKeys);
    ExpectKeys(k[0].tracks.slot[6], n[0].tracks[4].stepKeys);
    ExpectKeys(k[0].tracks.slot[4], n[0].tracks[5].stepKeys);
    const Track* morph = k[0].tracks.slot[3];
    ASSERT_NE(morph, nullptr);
    ASSERT_EQ(morph->keyCount, 3u);
    // Morph keys hold indices into the scene's object array, which morphObjects points at; ids
    // from the description are turned into those indices.
    EXPECT_EQ(morph->morphObjects, scene.objects);
    const MorphKey* mk = static_cast<const MorphKey*>(morph->keys);
    EXPECT_EQ(mk[0].object, 1u);        // id 2 is the second object
    EXPECT_EQ(mk[1].object, 0u);
    EXPECT_EQ(mk[2].object, noObject);  // no object has id 999
    EXPECT_EQ(mk[1].frame, 10u);

    // Nodes 1 and 2 both resolve to the one camera, and a camera fills only slots 0 to 3.
    EXPECT_EQ(k[1].target, &scene.cameras[0]);
    ExpectKeys(k[1].tracks.slot[0], n[1].tracks[0].vectorKeys);
    ExpectKeys(k[1].tracks.slot[3], n[1].tracks[1].stepKeys);
    ExpectKeys(k[1].tracks.slot[1], n[1].tracks[2].floatKeys);
    ExpectKeys(k[1].tracks.slot[2], n[1].tracks[3].floatKeys);
    for (int s = 4; s < 7; s++) EXPECT_EQ(k[1].tracks.slot[s], nullptr);
    EXPECT_EQ(k[2].target, &scene.cameras[0]);
    ExpectKeys(k[2].tracks.slot[0], n[2].tracks[0].vectorKeys);
    EXPECT_EQ(k[3].target, &scene.omniLights[0]);
    ExpectKeys(k[3].tracks.slot[0], n[3].tracks[0].vectorKeys);
    ExpectKeys(k[3].tracks.slot[2], n[3].tracks[1].stepKeys);
    ExpectKeys(k[3].tracks.slot[1], n[3].tracks[2].vectorKeys);
    EXPECT_EQ(k[4].target, &scene.spotLights[0]);
    ExpectKeys(k[4].tracks.slot[0], n[4].tracks[0].vectorKeys);
    ExpectKeys(k[4].tracks.slot[5], n[4].tracks[1].stepKeys);
    ExpectKeys(k[4].tracks.slot[2], n[4].tracks[2].floatKeys);
    ExpectKeys(k[4].tracks.slot[3], n[4].tracks[3].floatKeys);
    ExpectKeys(k[4].tracks.slot[4], n[4].tracks[4].floatKeys);
    ExpectKeys(k[4].tracks.slot[1], n[4].tracks[5].vectorKeys);
    EXPECT_EQ(k[5].target, &scene.spotLights[0]);
    ExpectKeys(k[5].tracks.slot[0], n[5].tracks[0].vectorKeys);
    EXPECT_EQ(k[6].target, &scene.dummies[0]);
    ExpectKeys(k[6].tracks.slot[0], n[6].tracks[0].vectorKeys);
    ExpectKeys(k[6].tracks.slot[2], n[6].tracks[1].rotationKeys);
    ExpectKeys(k[6].tracks.slot[1], n[6].tracks[2].vectorKeys);
    // A node of kind 9 gets neither target nor tracks; one whose id names nothing has no target.
    EXPECT_EQ(k[7].kind, 9u);
    EXPECT_EQ(k[7].target, nullptr);
    for (int s = 0; s < 7; s++) EXPECT_EQ(k[7].tracks.slot[s], nullptr);
    // A node whose id matches nothing still keeps its tracks; only the target is left null.
    EXPECT_EQ(k[8].target, nullptr);
    EXPECT_NE(k[8].tracks.slot[0], nullptr);
}

// The dummy's name picks the effect. Fade and blur are stored in the scene, and the other four in
// the global effectTracks.
TEST_F(RoundTrip, EffectTracksByDummyName) {
    ExpectKeys(scene.fadeTrack, desc.nodes[9].tracks[0].floatKeys);    // "FADE": case is ignored
    ExpectKeys(scene.blurTrack, desc.nodes[10].tracks[0].floatKeys);
    ExpectKeys(effectTracks.tvAnimTrack, desc.nodes[11].tracks[0].floatKeys);
    ExpectKeys(effectTracks.cloudFadeTrack, desc.nodes[12].tracks[0].floatKeys);
    ExpectKeys(effectTracks.cloudSpeedTrack, desc.nodes[13].tracks[0].floatKeys);
    ExpectKeys(effectTracks.crossfadeTrack, desc.nodes[14].tracks[0].floatKeys);
    // Effect tracks are not kept in the dummy's set, and "fades" is no effect.
    for (uint32_t i = 9; i < 16; i++)
        for (int s = 0; s < 7; s++) EXPECT_EQ(scene.nodes[i].tracks.slot[s], nullptr);
}

// effectTracks points at the track of the most recently parsed scene. Destroying an older scene
// leaves it alone, and destroying the owning scene resets it to null.
TEST(EffectTracks, LastSceneLoadedWinsAndDestroyLetsGo) {
    effectTracks = {};
    ScnScene a, b;
    AddEffectTrack(a, "tvanim", 1, {{0, 1.0f}});
    AddEffectTrack(b, "TVANIM", 1, {{0, 2.0f}});
    // The two names differ only in case, so both scenes claim the same effect.
    std::vector<uint8_t> fa = WriteSCN(a), fb = WriteSCN(b);
    SceneInfo sa = {}, sb = {};
    ASSERT_EQ(ParseSCN(fa.data(), uint32_t(fa.size()), "a.scn", &sa), 1);
    Track* first = effectTracks.tvAnimTrack;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(ParseSCN(fb.data(), uint32_t(fb.size()), "b.scn", &sb), 1);
    ASSERT_NE(effectTracks.tvAnimTrack, first);
    EXPECT_EQ(static_cast<FloatKey*>(effectTracks.tvAnimTrack->keys)[0].value, 2.0f);
    DestroyScene(&sa);
    EXPECT_NE(effectTracks.tvAnimTrack, nullptr);   // still b's
    DestroyScene(&sb);
    EXPECT_EQ(effectTracks.tvAnimTrack, nullptr);
    // DestroyScene also nulls the scene's object pointer.
    EXPECT_EQ(sb.objects, nullptr);
}

// The description gives only frames and values, so the tangents and the rotation's quaternion must
// come from the writer or the reader.
TEST(Writer, TangentsAreFilled) {
    ScnScene s = SmallScene();
    s.nodes[0].tracks[0] = ScnVectorTrack(TrackPosition, {{0, {0, 0, 0}}, {10, {10, 0, 0}}, {20, {10, 10, 0}}});
    s.nodes[0].tracks.push_back(ScnRotationTrack(TrackRotation, {{0, 0.0f, {0, 0, 1}}, {10, 1.0f, {0, 0, 1}}}));
    std::vector<uint8_t> bytes = WriteSCN(s);
    SceneInfo scene = {};
    ASSERT_EQ(ParseSCN(bytes.data(), uint32_t(bytes.size()), "t.scn", &scene), 1);
    const VectorKey* v = static_cast<const VectorKey*>(scene.nodes[0].tracks.slot[0]->keys);
    // The middle key's neighbours differ by (10, 10, 0), so a tangent along that line has nonzero
    // x and y.
    EXPECT_NE(v[1].outTangent.x, 0.0f);   // the middle key gets a tangent through its neighbours
    EXPECT_NE(v[1].outTangent.y, 0.0f);
    const RotationKey* r = static_cast<const RotationKey*>(scene.nodes[0].tracks.slot[2]->keys);
    EXPECT_FLOAT_EQ(r[1].angle, 1.0f);
    // A turn of angle 1 about z gives w = cos(0.5) ≈ 0.8776 and |z| = sin(0.5) ≈ 0.4794. fabs
    // allows either sign of the axis.
    EXPECT_NEAR(r[1].orientation.w, std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(std::fabs(r[1].orientation.z), std::sin(0.5f), 1e-5f);
    DestroyScene(&scene);
}

// Each case spoils a fresh SmallScene in one way. The writer must then return no bytes and an
// error containing the case's reason.
TEST(Writer, RefusesInconsistentDescriptions) {
    struct Case {
        const char* name;
        void (*spoil)(ScnScene&);
        const char* reason;
    };
    const Case cases[] = {
        {"vertex index", [](ScnScene& s) { s.objects[0].faces[0].c = 3; }, "vertex past"},
        {"material index", [](ScnScene& s) { s.objects[0].faces[0].material = 1; }, "material past"},
        {"parent", [](ScnScene& s) { s.objects[0].parentNode = 1; }, "parent node 1"},
        {"camera target parent", [](ScnScene& s) { s.cameras[0].targetParentNode = 5; }, "parent node 5"},
        {"key kind", [](ScnScene& s) { s.nodes[0].tracks[0] = ScnFloatTrack(TrackPosition, {{0, 1.0f}}); },
         "wrong kind"},
        {"two key kinds",
         [](ScnScene& s) { s.nodes[0].tracks[0].floatKeys.push_back({}); }, "more than one kind"},
        {"long name", [](ScnScene& s) { s.objects[0].name = std::string(64, 'x'); }, "63 characters"},
        {"modifier slot",
         [](ScnScene& s) {
             s.objects[0].modifiers.push_back({});
             s.objects[0].modifiers[0].paramTracks.push_back(ScnFloatTrack(12, {{0, 1.0f}}));
         },
         "parameter 12"},
        {"map index",
         [](ScnScene& s) {
             s.materials[0].materialFlags = MaterialMapOne;
             s.materials[0].maps = {{MapEntryOne, 0, 0}};
         },
         "texture map"},
    };
    // SCOPED_TRACE labels any failure with the case's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene per case keeps earlier spoils from stacking.
        ScnScene s = SmallScene();
        c.spoil(s);
        std::string error;
        EXPECT_TRUE(WriteSCN(s, &error).empty());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Writer, WritesAFile) {
    // The file goes to gtest's temporary directory and is removed at the end.
    std::string path = ::testing::TempDir() + "/small.scn";
    ASSERT_TRUE(WriteSCNFile(SmallScene(), path));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // At most 4096 bytes are read, and resize trims the buffer to the count read. A longer file
    // would compare unequal.
    std::vector<uint8_t> bytes(4096);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    // The file must hold exactly the bytes the in-memory writer gives.
    EXPECT_EQ(bytes, WriteSCN(SmallScene()));
    // A path in a missing directory makes the file writer return false.
    EXPECT_FALSE(WriteSCNFile(SmallScene(), "/nonexistent-dir/x.scn"));
    remove(path.c_str());
}

}  // namespace
