// The source tree is a stack of layers, and an include only goes down it:
// platform, core, resources, scene, anim, render, effects, parts, video, app.
// Within a folder, the files (a header and its source count as one) form no
// circle either. Tools, tests, benchmarks and fuzz targets sit above it all.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The order is the ranking: index 0 is the lowest layer, and a file may include headers from its
// own layer or any layer below. Folders missing from this list, such as tools or tests, rank as
// -1.
const std::vector<std::string> layers = {"platform", "core",    "resources", "scene", "anim",
                                         "render",   "effects", "parts",     "video", "app"};

// Linear search over the layer names, e.g. "render" gives 5 and "tools" gives -1.
int Rank(const std::string& folder)
{
    for (size_t i = 0; i < layers.size(); i++)
        if (layers[i] == folder) return (int)i;
    return -1;
}

// Everything before the first slash, e.g. "core/log.h" gives "core"; a path with no slash comes
// back whole.
std::string Folder(const std::string& path) { return path.substr(0, path.find('/')); }
// Strips everything from the last dot, so "app/demo.h" and "app/demo.cpp" both become "app/demo"
// and act as one node of the include graph.
std::string Module(const std::string& path) { return path.substr(0, path.rfind('.')); }

// File (relative path) -> the project headers it includes.
using IncludeMap = std::map<std::string, std::vector<std::string>>;

// Scans only the top level of each layer folder, since directory_iterator does not descend into
// subfolders, and reads only .h and .cpp files. A missing folder is skipped. Keys are
// "layer/filename", and every file scanned gets an entry even if it includes nothing.
IncludeMap ReadTree(const fs::path& root)
{
    IncludeMap includes;
    for (const std::string& layer : layers) {
        if (!fs::is_directory(root / layer)) continue;
        for (const auto& entry : fs::directory_iterator(root / layer)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            const std::string name = layer + "/" + entry.path().filename().string();
            std::ifstream in(entry.path());
            std::vector<std::string>& list = includes[name];
            for (std::string line; std::getline(in, line);) {
                const std::string tag = "#include \"";
                // rfind with position 0 tests for a prefix. Only lines starting exactly with
                // #include and a double quote count, so angle-bracket includes and indented or
                // spaced directives are ignored.
                if (line.rfind(tag, 0) != 0) continue;
                const size_t end = line.find('"', tag.size());
                // A line whose closing quote is missing adds nothing.
                if (end != std::string::npos) list.push_back(line.substr(tag.size(), end - tag.size()));
            }
        }
    }
    return includes;
}

// "file -> header" for every include that leaves the stack or climbs it.
std::vector<std::string> UpwardIncludes(const IncludeMap& includes)
{
    std::vector<std::string> found;
    for (const auto& [file, list] : includes) {
        const int from = Rank(Folder(file));
        for (const std::string& header : list) {
            const int to = Rank(Folder(header));
            // A negative rank catches headers outside the stack, and a higher rank catches
            // climbing; the same rank passes. For example, render (5) including effects (6) is
            // reported, while core (1) including platform (0) is not.
            if (to < 0 || to > from) found.push_back(file + " -> " + header);
        }
    }
    return found;
}

// One circle of modules ("a -> b -> a"), or "" when there is none.
std::string FindCircle(const IncludeMap& includes)
{
    // Edges run between modules. A file including its own header is dropped as a self-edge, and
    // the set removes duplicates, since a header and its source often include the same file.
    std::map<std::string, std::set<std::string>> edges;
    for (const auto& [file, list] : includes)
        for (const std::string& header : list)
            if (Module(header) != Module(file)) edges[Module(file)].insert(Module(header));
    // Depth-first search with three states: 0 (the map's default) means not yet visited, 1 means
    // on the current path, 2 means finished with no circle found below it.
    std::map<std::string, int> state;   // 1 on the path, 2 done
    std::vector<std::string> path;
    std::string circle;
    // The lambda receives itself as self so that it can recurse, since a lambda cannot name
    // itself.
    auto visit = [&](auto&& self, const std::string& m) -> bool {
        state[m] = 1;
        path.push_back(m);
        for (const std::string& next : edges[m]) {
            // Reaching a module still on the path closes a circle. The text is the path from that
            // module's position to the end, followed by the module again.
            if (state[next] == 1) {
                bool on = false;
                for (const std::string& p : path) {
                    if (p == next) on = true;
                    if (on) circle += p + " -> ";
                }
                circle += next;
                return true;
            }
            // A finished module (state 2) is skipped, so each module is explored only once.
            if (state[next] == 0 && self(self, next)) return true;
        }
        path.pop_back();
        state[m] = 2;
        return false;
    };
    // Starts the search from each module not yet reached and returns the first circle found;
    // modules are visited in the map's alphabetical order.
    for (const auto& [module, unused] : edges)
        if (state[module] == 0 && visit(visit, module)) return circle;
    return "";
}

TEST(Layers, TheCheckCatchesUpwardIncludesAndCircles)
{
    const IncludeMap upward = {
        {"render/raster.cpp", {"render/raster.h", "core/frame.h", "effects/blob.h"}},
        {"core/log.cpp", {"core/log.h", "platform/platform.h"}},
        {"video/display.cpp", {"tools/lib/paint.h"}},
    };
    // raster.cpp to core/frame.h goes down (5 to 1) and passes; effects/blob.h climbs (6) and
    // tools/lib/paint.h ranks -1. Results come out in file-name order.
    EXPECT_EQ(UpwardIncludes(upward),
              (std::vector<std::string>{"render/raster.cpp -> effects/blob.h", "video/display.cpp -> tools/lib/paint.h"}));

    const IncludeMap circle = {
        {"app/window.cpp", {"app/window.h", "app/demo.h"}},
        {"app/demo.cpp", {"app/demo.h", "app/window.h"}},
        {"app/main.cpp", {"app/window.h"}},
    };
    // Traced: app/demo is visited first, it leads to app/window, and app/window leads back to
    // app/demo while app/demo is still on the path.
    EXPECT_EQ(FindCircle(circle), "app/demo -> app/window -> app/demo");
    const IncludeMap chain = {
        {"app/window.cpp", {"app/window.h", "app/demo.h", "app/messages.h"}},
        {"app/demo.cpp", {"app/demo.h", "app/messages.h"}},
    };
    // Both modules point at app/messages and app/window points at app/demo, but nothing leads
    // back, so there is no circle.
    EXPECT_EQ(FindCircle(chain), "");
}

TEST(Layers, EveryIncludeGoesDownAndNoFilesFormACircle)
{
    const IncludeMap includes = ReadTree(QB_SOURCE_DIR);
    // Guards against a wrong source directory, which would read no files and let both checks below
    // pass with nothing to check.
    ASSERT_GT(includes.size(), 50u);
    // Each upward include is reported on its own, so one run lists all of them.
    for (const std::string& bad : UpwardIncludes(includes)) ADD_FAILURE() << "include goes up: " << bad;
    EXPECT_EQ(FindCircle(includes), "");
}

}  // namespace
