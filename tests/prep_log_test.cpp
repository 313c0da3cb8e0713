// The exact log text of scene preparation and shutdown, and the error box of
// the normals when memory runs out.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/demo.h"
#include "core/log.h"
#include "parts/precalc.h"
#include "scn_samples.h"

namespace {

const int nonInteractive = setenv("QB_NONINTERACTIVE", "1", 1);

void EmptyLog()
{
    if (!logState.logText) InitLog();
    logState.logLength = 0;
    logState.logText[0] = 0;
}
std::string LogText() { return std::string(logState.logText, logState.logLength); }

struct PrepLog : ::testing::Test {
    SceneInfo scene = {};
    char dir[32] = "/tmp/preplogXXXXXX";
    char previous[4096] = {};
    void SetUp() override
    {
        ApplyDefaultSettings();
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(dir), 0);
    }
    void TearDown() override
    {
        DestroyScene(&scene);
        ASSERT_EQ(chdir(previous), 0);
        rmdir(dir);
    }
    void Load(const ScnScene& desc)
    {
        std::string error;
        std::vector<uint8_t> bytes = WriteSCN(desc, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        ASSERT_EQ(ParseSCN(bytes.data(), uint32_t(bytes.size()), "t.scn", &scene), 1);
    }
};

// Line ends are stored as "\r\n" in the log text.
TEST_F(PrepLog, PreparationAndShutdownTexts)
{
    struct Case { bool camera; std::string want; };
    // the blob engine's line has no line end: the next message continues it
    const std::string blob = "Initializing BLOB engine...";
    const std::string maps = "\r\nNumber of texturemaps: 0\r\n\r\nLoading MAPS:\r\n\r\nMaking MATERIALS:"
                             "\r\nConverting texturemaps: 0\r\n";
    const Case cases[] = {
        {true, "\r\nDOING PRECALCS:\r\n" + blob + maps},
        {false, "\r\nDOING PRECALCS:\r\nThere is no Camera. Using USER...\r\n\r\n Press any key\r\n" + blob + maps},
    };
    for (const Case& c : cases) {
        ScnScene desc = SmallScene();
        if (!c.camera) desc.cameras.clear();
        DestroyScene(&scene);
        Load(desc);
        EmptyLog();
        DoPrecalcs(&scene);
        EXPECT_EQ(LogText(), c.want) << "camera " << c.camera;
        EmptyLog();
        DestroyScene(&scene);
        EXPECT_EQ(LogText(), "\r\n\r\nShuting Down Scene...\r\n");
        scene = {};
    }
}

// Three maps whose pictures are missing; materials asking for two halves
// (both maps, not darker) and one eighth (shading 2, darker).
TEST_F(PrepLog, TextureMapLines)
{
    TextureMap maps[3] = {};
    const char* names[3] = {"a.jpg", "b.jpg", "c.jpg"};
    for (int i = 0; i < 3; i++) std::snprintf(maps[i].name, sizeof maps[i].name, "%s", names[i]);
    Material mats[2] = {};
    mats[0].materialFlags = MaterialMapOne | MaterialMapTwo;
    mats[0].map1.index = 0;
    mats[0].map2.index = 1;
    mats[1].materialFlags = MaterialMapOne | MaterialDarker;
    mats[1].shading = 2;
    mats[1].map1.index = 2;
    SceneInfo s = {};
    s.textureMaps = maps;
    s.textureMapCount = 3;
    s.materials = mats;
    s.materialCount = 2;
    EmptyLog();
    LoadMaps(&s);
    const std::string loading = LogText();
    const std::string head = "\r\nNumber of texturemaps: 3\r\n\r\nLoading MAPS:\r\n";
    EXPECT_EQ(loading.substr(0, head.size()), head);
    EmptyLog();
    MakeMaterials(&s);
    EXPECT_EQ(LogText(), "\r\nMaking MATERIALS:\r\nConverting texturemaps: 3\r\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// Normals of an object too large for the memory left.
void NormalsWithoutMemory()
{
    const rlimit small = {256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &small);
    SceneObject object = {};
    object.vertexCount = 0x40000000;     // 4 GiB of indexes
    CalcVertexNormals(&object);
    std::exit(3);
}

// Out of memory for the normals: an error box (one line on standard error
// when not interactive) and the program ends with code 1.
TEST(PrepLogDeath, NormalsErrorBox)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(NormalsWithoutMemory(), ::testing::ExitedWithCode(1),
                "DoPrecalcs::CalcVertexNormals: Not enough memory for calc normals\\.");
}
#endif

}  // namespace
