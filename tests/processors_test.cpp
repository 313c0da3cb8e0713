// The processors the process may use: the quota in a cgroup's cpu.max, the
// tightest one over the group and those above it, and the answer for this
// process as taskset sees it.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/processors.h"

namespace {

TEST(Processors, CpuMaxGivesTheQuotaRoundedUp)
{
    const struct { const char* text; int processors; } cases[] = {
        {"max 100000\n", 0},            // no limit
        {"max", 0},
        {"100000 100000\n", 1},
        {"150000 100000\n", 2},         // one and a half: two threads can use it
        {"50000 100000\n", 1},          // half a processor still draws
        {"1000 100000", 1},
        {"400000 100000", 4},
        {"400001 100000", 5},
        {"9223372036854775807 1", 4096},
        {"99999999999999999999 100000", 0},     // does not fit
        {"", 0},
        {"garbage", 0},
        {"150000", 0},                  // no period
        {"150000 0", 0},
        {"0 100000", 0},
        {"-50000 100000", 0},
        {"150000 100000 7", 0},
        {"150000  100000", 0},
        {" 150000 100000", 0},
        {"1.5 1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.processors, PlatformQuotaProcessors(c.text)) << "'" << c.text << "'";
}

class CgroupTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qb_cgroup_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
        ASSERT_EQ(0, std::system(("mkdir -p '" + root + "/a/b/c'").c_str()));
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
    void Write(const std::string& group, const char* cpuMax) { std::ofstream(root + group + "/cpu.max") << cpuMax; }
    std::string root;
};

TEST_F(CgroupTree, TheTightestQuotaOverTheGroupAndItsParentsHolds)
{
    Write("/a", "300000 100000\n");
    Write("/a/b", "max 100000\n");
    Write("/a/b/c", "500000 100000\n");
    // Other controllers' lines (cgroup v1) are not the v2 group.
    EXPECT_EQ(3, PlatformCgroupProcessors(root.c_str(), "4:memory:/x\n1:cpu:/a/b/c\n0::/a/b/c\n"));
    EXPECT_EQ(3, PlatformCgroupProcessors(root.c_str(), "0::/a/b/c/\n"));
    Write("/a/b", "150000 100000\n");
    EXPECT_EQ(2, PlatformCgroupProcessors(root.c_str(), "0::/a/b/c\n"));
    EXPECT_EQ(3, PlatformCgroupProcessors(root.c_str(), "0::/a\n"));
    // No v2 line, a group outside the visible tree, or one without files.
    EXPECT_EQ(0, PlatformCgroupProcessors(root.c_str(), "1:cpu:/a\n"));
    EXPECT_EQ(0, PlatformCgroupProcessors(root.c_str(), "0::/../a\n"));
    EXPECT_EQ(0, PlatformCgroupProcessors(root.c_str(), "0::/elsewhere\n"));
    EXPECT_EQ(0, PlatformCgroupProcessors(root.c_str(), ""));
}

// In a container the process sits at the root of its own view of the tree,
// whose cpu.max is the container's quota.
TEST_F(CgroupTree, TheRootGroupsQuotaCounts)
{
    EXPECT_EQ(0, PlatformCgroupProcessors(root.c_str(), "0::/\n"));
    Write("", "200000 100000\n");
    EXPECT_EQ(2, PlatformCgroupProcessors(root.c_str(), "0::/\n"));
    EXPECT_EQ(2, PlatformCgroupProcessors(root.c_str(), "0::/a/b\n"));
}

TEST(Processors, NoMoreThanTheAffinityAllows)
{
    cpu_set_t set;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof set, &set));
    const int usable = PlatformUsableProcessors();
    EXPECT_GE(usable, 1);
    EXPECT_LE(usable, CPU_COUNT(&set));
    EXPECT_EQ(usable, PlatformUsableProcessors());
}

}  // namespace
