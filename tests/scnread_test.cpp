// The SCN reader on malformed files: every fault gives an error naming the file
// and leaves an all-zero scene. Also loading through the archive.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "scn_samples.h"

namespace {

// Error boxes go to standard error, never to a modal window.
const int nonInteractive = setenv("QB_NONINTERACTIVE", "1", 1);

// Compares every byte of the struct against a value-initialised one, so any pointer or count left
// set fails.
bool IsZero(const SceneInfo& s) {
    static const SceneInfo zero = {};
    return memcmp(&s, &zero, sizeof s) == 0;
}

// The default name is the one the expected messages quote.
int Parse(const std::vector<uint8_t>& bytes, SceneInfo& scene, const char* name = "data/bad.scn") {
    return ParseSCN(bytes.data(), uint32_t(bytes.size()), name, &scene);
}

// Offsets inside SmallScene's file.
struct Small {
    std::vector<uint8_t> b = WriteSCN(SmallScene());
    // Inside the material record, after the 8-byte chunk header, the word at 76 holds the map
    // flags, the word at 140 the map entry count and the word at 144 the track count, as the cases
    // below poke them.
    size_t materials = FindChunk(b, ChunkMaterials);
    size_t objects = FindChunk(b, ChunkObjects);
    // The object record's word at 76 is its parent node, at 80 its face count and at 84 its vertex
    // count; 88 bytes make its fixed part.
    size_t object = objects + 8;              // the record
    size_t vertices = object + 88;            // sub-chunk
    // An 8-byte header plus three vertices of 24 bytes, so the face sub-chunk starts 80 bytes
    // after the vertex one.
    size_t faces = vertices + 8 + 3 * 24;     // sub-chunk
    size_t cameras = FindChunk(b, ChunkCameras);
    size_t keyframer = FindChunk(b, ChunkKeyframer);
    size_t node = keyframer + 8;
    // A node's word at 4 is its record length and at 16 its track count, with 20 bytes of fixed
    // part; a track's word at 16 is its key count, and SmallScene's position track holds 2 keys of
    // 60 bytes in 120, so a count of 3 overruns it.
    size_t track = node + 20;
};

TEST(ReadSCN, TheSmallSceneLoads) {
    Small s;
    ASSERT_NE(s.objects, 0u);
    ASSERT_NE(s.keyframer, 0u);
    SceneInfo scene = {};
    ASSERT_EQ(Parse(s.b, scene), 1) << scnReader.lastError;
    // The face's third index, 2, is resolved into a pointer to the third vertex.
    EXPECT_EQ(scene.objects[0].faces[0].c, &scene.objects[0].vertices[2]);
    DestroyScene(&scene);
    EXPECT_TRUE(IsZero(scene));
}

TEST(ReadSCN, MalformedFilesLoadAsEmptyScenes) {
    struct Case {
        const char* name;
        std::function<void(Small&)> spoil;
        const char* message;    // the whole text, or a part of it after "Error! <data/bad.scn> "
    };
    // Header words poked here: 4 holds the 0x3D3D mark, 8 the first chunk's offset, 12 the object
    // count and 32 the keyframer record count; the header is 84 bytes, so a first chunk at offset
    // 20 lies inside it.
    const Case cases[] = {
        {"empty member", [](Small& s) { s.b.clear(); }, "Error! <data/bad.scn> is not an SCN file!\n"},
        {"three bytes", [](Small& s) { s.b.resize(3); }, "Error! <data/bad.scn> is not an SCN file!\n"},
        {"fourth byte not zero", [](Small& s) { s.b[3] = 'X'; }, "Error! <data/bad.scn> is not an SCN file!\n"},
        {"no 0x3D3D", [](Small& s) { PokeWord(s.b, 4, 0x3D3C); },
         "Error! SceneInfo Struct was not found in file <data/bad.scn>!\n"},
        {"magic only", [](Small& s) { s.b.resize(4); },
         "Error! SceneInfo Struct was not found in file <data/bad.scn>!\n"},
        {"short header", [](Small& s) { s.b.resize(60); }, "has a header of 60 bytes instead of 84"},
        {"absurd object count", [](Small& s) { PokeWord(s.b, 12, 0xFFFFFFFF); }, "counts 4294967295 object"},
        {"absurd node count", [](Small& s) { PokeWord(s.b, 32, 0x10000000); }, "keyframer records, more than"},
        {"first chunk inside header", [](Small& s) { PokeWord(s.b, 8, 20); }, "first chunk at offset 20"},
        {"first chunk past the end", [](Small& s) { PokeWord(s.b, 8, 100000); }, "first chunk at offset 100000"},
        {"chunk length below 8", [](Small& s) { PokeWord(s.b, s.materials + 4, 7); }, "less than 8"},
        {"chunk past the end", [](Small& s) { PokeWord(s.b, s.keyframer + 4, 4096); }, "past its end"},
        {"stray bytes after the last chunk", [](Small& s) { s.b.insert(s.b.end(), {1, 2, 3}); }, "is cut off"},
        {"missing object chunk", [](Small& s) { PokeWord(s.b, s.objects, 0x4101); },
         "counts 1 object records but has no object chunk"},
        {"second object chunk", [](Small& s) { PokeWord(s.b, s.cameras, ChunkObjects); }, "second object chunk"},
        {"more objects than records", [](Small& s) { PokeWord(s.b, 12, 2); }, "holds 1 of its 2 records"},
        {"object record below its fixed part", [](Small& s) { PokeWord(s.b, s.object, 80); }, "less than 88"},
        {"object record past its chunk", [](Small& s) { PokeWord(s.b, s.object, 100000); }, "past its end"},
        {"vertex count past the record", [](Small& s) { PokeWord(s.b, s.object + 84, 1000000); },
         "1000000 vertices and 1 faces do not fit"},
        {"face count past the record", [](Small& s) { PokeWord(s.b, s.object + 80, 0x7FFFFFFF); }, "do not fit"},
        {"vertex sub-chunk too small", [](Small& s) { PokeWord(s.b, s.object + 84, 4); }, "4 vertices in 72 bytes"},
        {"sub-chunk past its record", [](Small& s) { PokeWord(s.b, s.faces + 4, 200); }, "past its end"},
        {"sub-chunk length below 8", [](Small& s) { PokeWord(s.b, s.vertices + 4, 3); }, "less than 8"},
        {"face vertex index", [](Small& s) { PokeHalf(s.b, s.faces + 8 + 4, 3); }, "face 0 uses vertex 3 of 3"},
        {"face material index", [](Small& s) { PokeHalf(s.b, s.faces + 8 + 6, 1); }, "face 0 uses material 1 of 1"},
        {"no face list", [](Small& s) { PokeWord(s.b, s.faces, 0x4121); }, "1 faces but no face list"},
        {"object parent", [](Small& s) { PokeWord(s.b, s.object + 76, 1); }, "parent node 1 is past the 1"},
        {"camera target parent", [](Small& s) { PokeWord(s.b, s.cameras + 8 + 84, 7); },
         "camera 0: target parent node 7"},
        {"node record below its fixed part", [](Small& s) { PokeWord(s.b, s.node + 4, 12); }, "less than 20"},
        {"more tracks than the node holds", [](Small& s) { PokeWord(s.b, s.node + 16, 2); }, "is cut off"},
        {"track past its node", [](Small& s) { PokeWord(s.b, s.track + 4, 1000); }, "past its end"},
        {"key count overruns its track", [](Small& s) { PokeWord(s.b, s.track + 16, 3); },
         "holds 3 keys of 60 bytes in 120 bytes"},
        {"huge key count", [](Small& s) { PokeWord(s.b, s.track + 16, 0xFFFFFFFF); }, "holds 4294967295 keys"},
        {"material map index",
         [](Small& s) { PokeWord(s.b, s.materials + 8 + 76, MaterialMapOne); }, "map one is texture map 0 of 0"},
        {"material map entries past the record", [](Small& s) { PokeWord(s.b, s.materials + 8 + 140, 5); },
         "5 map entries do not fit"},
        {"material track past the record", [](Small& s) { PokeWord(s.b, s.materials + 8 + 144, 1); },
         "material track at offset"},
    };
    // Each case spoils a fresh copy of the small file, so no fault carries into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Small s;
        c.spoil(s);
        SceneInfo scene;
        memset(&scene, 0x5A, sizeof scene);   // the reader clears whatever it is given
        EXPECT_EQ(Parse(s.b, scene), 0);
        EXPECT_TRUE(IsZero(scene));
        std::string message = scnReader.lastError;
        // Expected texts starting with Error! must match in full; the others are fragments that
        // must appear between the fixed prefix and the closing exclamation mark and newline.
        if (strncmp(c.message, "Error!", 6) == 0)
            EXPECT_EQ(message, c.message);
        else {
            EXPECT_EQ(message.rfind("Error! <data/bad.scn> ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_EQ(message.substr(message.size() - 2), "!\n");
        }
    }
}

TEST(ReadSCN, ModifierFaults) {
    struct Case {
        const char* name;
        size_t at;          // offset inside the modifier sub-chunk
        uint32_t value;
        const char* message;
    };
    // Offsets inside the modifier sub-chunk: 4 is its length word, 144 past its header the track
    // count and 148 past it the first track's parameter slot; slot 12 is one past the twelve
    // parameters.
    const Case cases[] = {
        {"parameter slot 12", 8 + 148, 12, "modifier track for parameter 12 of 12"},
        {"track count past the sub-chunk", 8 + 144, 3, "modifier track at offset"},
        {"sub-chunk shorter than a modifier", 4, 8 + 100, "modifier at offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScnScene desc = SmallScene();
        ScnModifier m;
        m.paramTracks = {ScnFloatTrack(3, {{0, 1.0f}})};
        desc.objects[0].modifiers = {m};
        std::vector<uint8_t> b = WriteSCN(desc);
        // Object chunk header 8, fixed object record 88, vertex sub-chunk 80 (8 plus 3 × 24) and
        // face sub-chunk 18 (8 plus one 10-byte face) place the modifier sub-chunk right after the
        // faces.
        size_t modifier = FindChunk(b, ChunkObjects) + 8 + 88 + 80 + 18;
        ASSERT_EQ(PeekWord(b, modifier), uint32_t(SubModifier));
        uint32_t length = PeekWord(b, modifier + 4);
        PokeWord(b, modifier + c.at, c.value);
        if (c.at == 4) {    // keep the object record's framing whole
            // The bytes past the shortened length, 108, are removed, and the object record's
            // length and the object chunk's length both drop by the same count, so only the
            // modifier itself is too short.
            b.erase(b.begin() + modifier + c.value, b.begin() + modifier + length);
            size_t object = FindChunk(b, ChunkObjects) + 8;
            PokeWord(b, object, PeekWord(b, object) - (length - c.value));
            PokeWord(b, object - 4, PeekWord(b, object - 4) - (length - c.value));
        }
        SceneInfo scene = {};
        EXPECT_EQ(Parse(b, scene), 0);
        EXPECT_TRUE(IsZero(scene));
        EXPECT_NE(std::string(scnReader.lastError).find(c.message), std::string::npos) << scnReader.lastError;
    }
}

// Many modifiers over many vertices would ask for the product of the two.
TEST(ReadSCN, MemoryStaysInProportionToTheFile) {
    // 20000 vertices under 400 modifiers make 8,000,000 pairs; the reader refuses this scene with
    // a message about bytes of memory, while 3 modifiers over the same vertices load.
    ScnScene desc = SmallScene();
    desc.objects[0].vertices.resize(20000);
    desc.objects[0].modifiers.resize(400);
    std::vector<uint8_t> b = WriteSCN(desc);
    SceneInfo scene = {};
    EXPECT_EQ(Parse(b, scene), 0);
    EXPECT_TRUE(IsZero(scene));
    EXPECT_NE(std::string(scnReader.lastError).find("bytes of memory"), std::string::npos) << scnReader.lastError;
    // The scene is all zero after the failed parse, so it is reused as it stands.
    desc.objects[0].modifiers.resize(3);
    b = WriteSCN(desc);
    EXPECT_EQ(Parse(b, scene), 1) << scnReader.lastError;
    DestroyScene(&scene);
}

// Every prefix of a file using every record kind fails cleanly.
TEST(ReadSCN, EveryTruncationIsRefused) {
    std::vector<uint8_t> full = WriteSCN(FullScene());
    // Thousands of error lines: keep them off the test log.
    fflush(stderr);
    int savedError = dup(2);
    FILE* sink = fopen("/dev/null", "w");
    dup2(fileno(sink), 2);
    // Restores standard error in its destructor, so the swap is undone even when an ASSERT below
    // leaves the test early.
    struct Restore {
        int fd;
        FILE* sink;
        ~Restore() {
            fflush(stderr);
            dup2(fd, 2);
            close(fd);
            fclose(sink);
        }
    } restore{savedError, sink};
    // Every proper prefix, from the empty file up to one byte short of the whole.
    for (size_t n = 0; n < full.size(); n++) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + n);
        SceneInfo scene = {};
        ASSERT_EQ(Parse(cut, scene), 0) << n;
        ASSERT_TRUE(IsZero(scene)) << n;
        ASSERT_EQ(strncmp(scnReader.lastError, "Error! ", 7), 0) << n;
    }
}

TEST(ReadSCN, LenientWhereTheFormatAllowsIt) {
    // A bare header with no records is a valid empty scene.
    Small s;
    s.b.resize(84);
    // Zeros the ten header words from 12 to 48, among them the object count at 12 and the
    // keyframer count at 32.
    for (size_t at = 12; at < 52; at += 4) PokeWord(s.b, at, 0);
    SceneInfo scene = {};
    EXPECT_EQ(Parse(s.b, scene), 1);
    EXPECT_EQ(scene.activeCamera, nullptr);
    EXPECT_EQ(scene.activeSpotLight, nullptr);
    DestroyScene(&scene);

    // Unknown chunks and sub-chunks are skipped; the keyframer may come first.
    Small t;
    // Everything from the keyframer chunk on is cut off and put back at offset 84, right after the
    // header, ahead of the objects it refers to.
    std::vector<uint8_t> node(t.b.begin() + t.keyframer, t.b.end());
    t.b.resize(t.keyframer);
    t.b.insert(t.b.begin() + 84, node.begin(), node.end());
    // A 12-byte chunk with id 0x1234: its length of 12 covers the 8-byte header and 4 bytes of
    // payload.
    const uint8_t unknown[] = {0x34, 0x12, 0, 0, 12, 0, 0, 0, 1, 2, 3, 4};
    t.b.insert(t.b.end(), unknown, unknown + sizeof unknown);
    ASSERT_EQ(Parse(t.b, scene), 1) << scnReader.lastError;
    // The node still resolves to its object although the keyframer now comes first.
    EXPECT_EQ(scene.nodes[0].target, &scene.objects[0]);
    EXPECT_NE(scene.nodes[0].tracks.slot[0], nullptr);
    DestroyScene(&scene);

    // A name without a terminator in its 64 bytes is cut, not overread.
    Small u;
    // The object name starts 4 bytes into its record, and the material name 4 bytes into the
    // material record; both 64-byte fields are filled with no terminator.
    memset(&u.b[u.object + 4], 'n', 64);
    memset(&u.b[u.materials + 8 + 4], 'm', 64);
    ASSERT_EQ(Parse(u.b, scene), 1);
    EXPECT_STREQ(scene.objects[0].name, "nnnnnnnnnnn");
    // The material name keeps 63 of its 64 bytes.
    EXPECT_EQ(strlen(scene.materials[0].name), 63u);
    DestroyScene(&scene);
}

// Loading through the archive: a zip in a temporary directory.
TEST(LoadSCN, ReadsTheMemberAndReportsWithItsName) {
    char dir[] = "/tmp/scnreadXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The archive is written in the working directory, which here becomes the temporary one.
    ASSERT_EQ(chdir(dir), 0);
    std::vector<uint8_t> good = WriteSCN(SmallScene());
    std::vector<uint8_t> bad = good;
    // A changed fourth byte makes the second member fail the SCN check.
    bad[3] = '!';
    zipFile zip = zipOpen("demo.zip", APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    // Two members, data/01.scn holding the good bytes and data/02.scn the spoiled ones, deflated
    // at level 6.
    for (auto& [name, bytes] : {std::pair{"data/01.scn", &good}, std::pair{"data/02.scn", &bad}}) {
        ASSERT_EQ(zipOpenNewFileInZip(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, bytes->data(), unsigned(bytes->size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

    SceneInfo scene = {};
    // Backslashes and upper case in the requested name still find the member data/01.scn.
    char one[] = "Data\\01.SCN";
    EXPECT_EQ(LoadSCN(one, &scene), 1);
    EXPECT_EQ(scene.objectCount, 1u);
    DestroyScene(&scene);
    char two[] = "data\\02.scn";
    EXPECT_EQ(LoadSCN(two, &scene), 0);
    // The error names the member with a forward slash.
    EXPECT_STREQ(scnReader.lastError, "Error! <data/02.scn> is not an SCN file!\n");
    EXPECT_TRUE(IsZero(scene));
    // No member of this name exists, so the load fails and the scene stays zero.
    char three[] = "data\\03.scn";
    EXPECT_EQ(LoadSCN(three, &scene), 0);
    EXPECT_TRUE(IsZero(scene));

    // Removes the archive and returns to the old directory before removing the now empty one.
    remove("demo.zip");
    ASSERT_EQ(chdir(previous), 0);
    rmdir(dir);
}

}  // namespace
