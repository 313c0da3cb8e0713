// Run records: --shot saves the first frame at or after each requested show
// time; --benchmark times every frame and sorts the figures by part.
#include "app/session.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/capture.h"
#include "app/demo.h"
#include "app/messages.h"
#include "core/log.h"
#include "platform/outputfile.h"
#include "platform/platform.h"

// Zero-initialized as a global, so started stays 0 until the first rendered frame or a seek's
// landing, and shotFailed stays null until a shot cannot be written.
Session session;

// The order matches the indices CurrentPartIndex gives, and benchmark rows, JSON entries and
// session.parts all follow it.
const char* const partNames[partTotal] = { "zoomer", "scene01", "scene02", "scene03", "credits" };

// Compares the sequencer's current part pointer with the five known parts; any other pointer, null
// included, gives -1.
int CurrentPartIndex()
{
    const SceneInfo* part = sequencer.currentPart;
    if (part == &zoomerScene) return 0;
    if (part == &scene01) return 1;
    if (part == &scene02) return 2;
    if (part == &scene03) return 3;
    if (part == &creditsPart) return 4;
    return -1;
}

// These snapshots let EndSessionFrame tell whether RunFrame rendered, and charge only this frame's
// counter increments and wall time to its part.
void BeginSessionFrame()
{
    session.frameCountBefore = sequencer.frameCount;
    if (platformOptions.benchmark) {
        memcpy(session.countersBefore, counters.value, sizeof session.countersBefore);
        session.frameStartWall = PlatformWallSeconds();
    }
}

namespace {

// Show seconds come from an unsigned 32-bit tick difference, so they stay right across tick
// wraparound. For example, a shot at 2.0 s with the tick 2500 past showStartTick is taken at 2.5 s
// and logged as 2.500 s.
void TakeShots(uint32_t tick)
{
    const double showSeconds = (double)(uint32_t)(tick - session.showStartTick) / 1000.0;
    for (int i = 0; i < platformOptions.shotCount; i++) {
        ShotRequest& shot = platformOptions.shots[i];
        if (shot.taken || showSeconds < shot.seconds)
            continue;
        shot.taken = 1;
        // Without a frame buffer the shot still counts as taken, so it is not tried again on later
        // frames.
        if (!frame.frameBuffer)
            continue;
        if (PlatformWritePng(shot.path, frame.frameBuffer, frame.frameWidth, frame.frameHeight, frame.frameStride)) {
            LogPrintf("Saved %s at %.3f s\n", shot.path, showSeconds);
        } else {
            LogProblem("Cannot write %s\n", shot.path);
            // -1 records the failure but is still nonzero, so the closing check below treats the
            // shot as done.
            shot.taken = -1;
            if (!session.shotFailed)
                session.shotFailed = shot.path;
        }
    }
    // A headless run for its pictures ends with the last of them; the
    // benchmark and the capture play on.
    if (!platformOptions.headless || platformOptions.benchmark || capture.active)
        return;
    // Closes only when every shot's taken is nonzero, whether it was written or it failed.
    for (int i = 0; i < platformOptions.shotCount; i++)
        if (!platformOptions.shots[i].taken)
            return;
    PostWindowMessage(WM_CLOSE, 0);
}

}  // namespace

// Runs after RunFrame in this order: start time, shots, capture, hash, benchmark. The start is set
// here only if a seek's landing has not already set it.
void EndSessionFrame(uint32_t tick)
{
    // RunFrame may end the show without rendering.
    if (sequencer.frameCount == session.frameCountBefore)
        return;
    if (!session.started) {
        session.started = 1;
        session.showStartTick = tick;
        session.wallStart = session.frameStartWall;
    }
    if (platformOptions.shotCount)
        TakeShots(tick);
    if (capture.active)
        CaptureFrame();
    // The hash carries over from frame to frame, so each frameHashes entry covers every hashed
    // frame so far. Only frameWidth * 4 bytes of each row are read, which skips any stride
    // padding.
    if (session.hashFrames && frame.frameBuffer) {
        // FNV-1a over the visible rows.
        uint64_t h = session.frameHash;
        for (int y = 0; y < frame.frameHeight; y++) {
            const uint8_t* row = (const uint8_t*)frame.frameBuffer + (size_t)y * (size_t)frame.frameStride;
            for (size_t i = 0; i < (size_t)frame.frameWidth * 4; i++)
                h = (h ^ row[i]) * 0x100000001B3ull;
        }
        session.frameHash = h;
        session.frameHashes.push_back(h);
        session.frameParts.push_back(CurrentPartIndex());
    }
    // A frame with no part (-1) still moves wallEnd but adds nothing to any part's figures.
    if (platformOptions.benchmark) {
        const double now = PlatformWallSeconds();
        session.wallEnd = now;
        const int index = CurrentPartIndex();
        if (index >= 0) {
            PartFigures& figures = session.parts[index];
            figures.frameMs.push_back((now - session.frameStartWall) * 1000.0);
            for (int c = 0; c < CounterTotal; c++)
                figures.counters[c] += counters.value[c] - session.countersBefore[c];
        }
    }
}

// Takes the values by copy, so the caller's vector is not reordered. With 20 values, 0.95 gives
// rank ceil(19) = 19, which is values[18]; with 5 values, 0.5 gives ceil(2.5) = 3, the middle one.
// An empty vector gives 0.
double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // Nearest rank.
    size_t rank = (size_t)std::ceil(fraction * (double)values.size());
    if (rank < 1)
        rank = 1;
    if (rank > values.size())
        rank = values.size();
    return values[rank - 1];
}

namespace {

struct Row {
    const char* name;
    size_t frames;
    double median, p95, fps, seconds;
};

// The seconds are the sum of the frame times, and fps divides the frame count by them. For
// example, 50 frames of 20 ms make 1 s and 50 fps; with no frames every figure is 0.
Row MakeRow(const char* name, const std::vector<double>& ms)
{
    Row row{ name, ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.95), 0.0, 0.0 };
    for (double m : ms)
        row.seconds += m / 1000.0;
    row.fps = row.seconds > 0.0 ? (double)row.frames / row.seconds : 0.0;
    return row;
}

// The frames are gathered part by part; their order does not matter because Percentile sorts them.
std::vector<double> AllFrames()
{
    std::vector<double> all;
    for (const PartFigures& part : session.parts)
        all.insert(all.end(), part.frameMs.begin(), part.frameMs.end());
    return all;
}

}  // namespace

// The counter grid has one row per counter and one column per part, in partNames order.
void PrintBenchmarkTable(FILE* out)
{
    fprintf(out, "%-8s %8s %10s %10s %10s %10s\n", "part", "frames", "median ms", "p95 ms", "fps", "seconds");
    for (int i = 0; i < partTotal; i++) {
        const Row row = MakeRow(partNames[i], session.parts[i].frameMs);
        fprintf(out, "%-8s %8zu %10.3f %10.3f %10.1f %10.3f\n", row.name, row.frames, row.median, row.p95,
                row.fps, row.seconds);
    }
    const Row total = MakeRow("total", AllFrames());
    fprintf(out, "%-8s %8zu %10.3f %10.3f %10.1f %10.3f\n", total.name, total.frames, total.median, total.p95,
            total.fps, total.seconds);

    fprintf(out, "\nfeature counters per part\n%-20s", "counter");
    for (int i = 0; i < partTotal; i++)
        fprintf(out, " %10s", partNames[i]);
    fprintf(out, "\n");
    for (int c = 0; c < CounterTotal; c++) {
        fprintf(out, "%-20s", CounterName((CounterId)c));
        for (int i = 0; i < partTotal; i++)
            fprintf(out, " %10llu", (unsigned long long)session.parts[i].counters[c]);
        fprintf(out, "\n");
    }
}

// Returns 0 when the file cannot be opened, and otherwise whatever OutputFileClose reports.
int WriteBenchmarkJson(const char* path)
{
    OutputFile output;
    FILE* out = OutputFileOpen(&output, path);
    if (!out)
        return 0;
    auto writeRow = [out](const Row& row) {
        fprintf(out, "\"frames\": %zu, \"median_ms\": %.6f, \"p95_ms\": %.6f, \"fps\": %.3f, \"seconds\": %.6f",
                row.frames, row.median, row.p95, row.fps, row.seconds);
    };
    fprintf(out, "{\n  \"parts\": [\n");
    for (int i = 0; i < partTotal; i++) {
        fprintf(out, "    {\"name\": \"%s\", ", partNames[i]);
        writeRow(MakeRow(partNames[i], session.parts[i].frameMs));
        fprintf(out, ",\n     \"counters\": {");
        for (int c = 0; c < CounterTotal; c++)
            fprintf(out, "%s\"%s\": %llu", c ? ", " : "", CounterName((CounterId)c),
                    (unsigned long long)session.parts[i].counters[c]);
        // Only the last part's entry goes without a trailing comma, which keeps the array valid
        // JSON.
        fprintf(out, "}}%s\n", i + 1 < partTotal ? "," : "");
    }
    fprintf(out, "  ],\n  \"total\": {");
    writeRow(MakeRow("total", AllFrames()));
    fprintf(out, "}\n}\n");
    return OutputFileClose(&output, out);
}
