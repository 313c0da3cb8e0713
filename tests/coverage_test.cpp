// The generated show, played headless by the built programs: every feature
// counter that a part is meant to exercise moves in that part, and the log
// has no complaint from any loader.
#include <gtest/gtest.h>

#include "tests/program_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Part {
    long frames = -1;
    std::map<std::string, unsigned long long> counters;
};

// The benchmark's JSON: per part its name, figures and a flat object of counters.
std::map<std::string, Part> ParseParts(const std::string& json)
{
    std::map<std::string, Part> parts;
    size_t at = 0;
    while ((at = json.find("{\"name\": \"", at)) != std::string::npos) {
        at += 10;
        const size_t nameEnd = json.find('"', at);
        if (nameEnd == std::string::npos) break;
        Part& part = parts[json.substr(at, nameEnd - at)];
        const size_t frames = json.find("\"frames\": ", nameEnd);
        const size_t open = json.find("\"counters\": {", nameEnd);
        const size_t close = open == std::string::npos ? open : json.find('}', open);
        if (frames == std::string::npos || close == std::string::npos) break;
        part.frames = strtol(json.c_str() + frames + 10, nullptr, 10);
        size_t key = open + 13;
        while ((key = json.find('"', key)) != std::string::npos && key < close) {
            const size_t keyEnd = json.find('"', key + 1);
            const size_t colon = json.find(':', keyEnd);
            part.counters[json.substr(key + 1, keyEnd - key - 1)] = strtoull(json.c_str() + colon + 1, nullptr, 10);
            key = json.find_first_of(",}", colon);
        }
        at = close;
    }
    return parts;
}

struct Show {
    std::string failure;
    std::map<std::string, Part> parts;
    std::vector<std::string> logLines;
};

// Generates the show (short music) into a temporary directory and plays it
// headless at five pictures a second.
Show PlayShow()
{
    Show show;
    char pattern[] = "/tmp/qb_coverage_XXXXXX";
    if (!mkdtemp(pattern)) {
        show.failure = "cannot make a temporary directory";
        return show;
    }
    const std::string dir = pattern, bin = BinaryDir();
    const std::string make = "'" + bin + "/quellbrook-make-data' --quick '" + dir + "' > '" + dir + "/make.txt' 2>&1";
    const std::string play = "'" + bin + "/quellbrook' --benchmark --fps 5 --quiet --data '" + dir + "' --json '" + dir +
                             "/figures.json' --log '" + dir + "/show.log' > '" + dir + "/play.txt' 2>&1";
    if (std::system(make.c_str()) != 0) {
        show.failure = "quellbrook-make-data failed: " + ReadText(dir + "/make.txt");
    } else if (std::system(play.c_str()) != 0) {
        show.failure = "quellbrook --benchmark failed: " + ReadText(dir + "/play.txt");
    } else {
        show.parts = ParseParts(ReadText(dir + "/figures.json"));
        std::istringstream log(ReadText(dir + "/show.log"));
        for (std::string line; std::getline(log, line);) show.logLines.push_back(line);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return show;
}

}  // namespace

// One test: generating and playing the show is the slow part, done once.
TEST(Coverage, GeneratedShowExercisesEveryFeatureWithACleanLog)
{
#ifdef QB_COVERAGE_SKIP
    GTEST_SKIP() << "the whole show takes minutes under the sanitizers";
#endif
    const Show show = PlayShow();
    ASSERT_TRUE(show.failure.empty()) << show.failure;
    const auto& parts = show.parts;
    ASSERT_EQ(parts.size(), 5u);

    // Five pictures a second of show time: 64 s, 48 s, 40 s, 40 s, 27 s.
    const std::pair<const char*, long> expected[] = {
        {"zoomer", 320}, {"scene01", 240}, {"scene02", 200}, {"scene03", 200}, {"credits", 135},
    };
    for (const auto& [name, frames] : expected) {
        ASSERT_TRUE(parts.count(name)) << name;
        EXPECT_NEAR(parts.at(name).frames, frames, 3) << name;
    }

    struct Feature { const char* part; const char* counter; };
    const Feature features[] = {
        // The zoomer: pictures under the shadow overlay, clouds, the three
        // crossfade states, fade and blur, the sky box with both flares.
        {"zoomer", "overlay polygons"}, {"zoomer", "cloud faces"}, {"zoomer", "crossfade state 0"},
        {"zoomer", "crossfade state 1"}, {"zoomer", "crossfade state 2"}, {"zoomer", "fade frames"},
        {"zoomer", "blur frames"}, {"zoomer", "cube frames"}, {"zoomer", "lens flares"}, {"zoomer", "spot flares"},
        {"zoomer", "sprites"},
        // The spring: sky box with the television, blobs, shadows, flare,
        // textured, filtered and additive faces, morphing and modifiers.
        {"scene01", "cube frames"}, {"scene01", "tv phases"}, {"scene01", "blob triangles"},
        {"scene01", "shadow casters"}, {"scene01", "shadow receivers"}, {"scene01", "lens flares"},
        {"scene01", "sprites"}, {"scene01", "textured faces"}, {"scene01", "filtered faces"},
        {"scene01", "additive faces"}, {"scene01", "morphing objects"}, {"scene01", "modifier deforms"},
        {"scene01", "clipped faces"}, {"scene01", "fade frames"},
        // The cave: sorted additive light shafts, lit and Gouraud faces, a flare.
        {"scene02", "sorted faces"}, {"scene02", "additive faces"}, {"scene02", "lit faces"},
        {"scene02", "gouraud faces"}, {"scene02", "textured faces"}, {"scene02", "lens flares"},
        {"scene02", "clipped faces"}, {"scene02", "fade frames"},
        // The valley: sky box, dual-textured and filtered faces, shadows.
        {"scene03", "cube frames"}, {"scene03", "dual-textured faces"}, {"scene03", "filtered faces"},
        {"scene03", "shadow casters"}, {"scene03", "shadow receivers"}, {"scene03", "textured faces"},
        {"scene03", "fade frames"},
        {"credits", "credits wipes"},
    };
    for (const Feature& f : features) {
        const auto& counters = parts.at(f.part).counters;
        ASSERT_TRUE(counters.count(f.counter)) << "no counter \"" << f.counter << "\"";
        EXPECT_GT(counters.at(f.counter), 0u) << f.counter << " never exercised in " << f.part;
    }
    // Both scan-conversion forms are taken somewhere in the 3D scenes.
    for (const char* counter : {"perspective faces", "affine faces"}) {
        unsigned long long total = 0;
        for (const char* part : {"scene01", "scene02", "scene03"}) total += parts.at(part).counters.at(counter);
        EXPECT_GT(total, 0u) << counter;
    }

    // The loaders say what they could not find or read.
    EXPECT_FALSE(show.logLines.empty());
    for (const std::string& line : show.logLines)
        for (const char* complaint : {"not found", "Cannot", "Error", "Nincsen blobsurface"})
            EXPECT_EQ(line.find(complaint), std::string::npos) << line;
}
