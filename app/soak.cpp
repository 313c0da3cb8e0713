// The soak: every run starts from the state a fresh process has, and its
// frames are compared with the first run's.
#include "app/soak.h"

#include <cstdint>
#include <vector>

#include "anim/freecam.h"
#include "app/clock.h"
#include "app/demo.h"
#include "app/messages.h"
#include "app/session.h"
#include "app/window.h"
#include "core/frame.h"
#include "effects/blob.h"
#include "effects/clouds.h"
#include "effects/cube.h"
#include "effects/fadeblur.h"
#include "effects/tv.h"
#include "effects/zoomfill.h"
#include "parts/credits.h"
#include "parts/zoomer.h"
#include "platform/platform.h"
#include "render/transform.h"
#include "scene/scn.h"

namespace {

// Back to what a fresh process holds before its start-up: the blocks of the
// last run go back, and every record the show changes while it plays is
// zero again, as static storage starts.
void ResetShowState()
{
    // The grid is released before zoomerScene is zeroed below, because that assignment drops the
    // only pointer to it; when no grid was made, nothing is released.
    if (zoomerScene.blobState)
        ReleaseBlobGrid(zoomerScene.blobState);
    DestroyScene(&zoomerScene);
    ForgetBlurScratch();
    ReleaseAlignedBlocks();
    scene01 = SceneInfo{};
    scene02 = SceneInfo{};
    scene03 = SceneInfo{};
    creditsPart = SceneInfo{};
    zoomerScene = SceneInfo{};
    zoomer = ZoomerState{};
    zoomerSideBuffer = nullptr;
    // ZoomerScanState() is assigned through, so it returns a reference to the scan record itself
    // rather than a copy.
    ZoomerScanState() = ZoomerScan{};
    credits = CreditsState{};
    clouds = CloudState{};
    tv = TvState{};
    blobGlobals = BlobGlobals{};
    zoomerCube = CubeSet{};
    scene01Cube = CubeSet{};
    scene03Cube = CubeSet{};
    projection = Projection{};
    freeCamera = FreeCamera{};
    effectTracks = EffectTracks{};
    sequencer = Sequencer{};
    demoClock = DemoClock{};
    frame = FrameGlobals{};
    settings = Settings{};
}

}  // namespace

// Each run plays the show through RunShell. Run 1 is the reference: its whole and per-frame hashes
// are what later runs are checked against. The result is the last run's code, or 1 when runs
// differ and that code is zero. If the window fails, everything stops at once and that run's code
// is returned.
int RunRepeatedShow(int runs, int framesPerSecond, FILE* out)
{
    uint64_t firstHash = 0;
    std::vector<uint64_t> firstHashes;
    int code = 0, differs = 0;
    const char* shotFailed = nullptr;
    for (int run = 1; run <= runs; run++) {
        // Run 1 finds the state a fresh process has, so only the later runs reset it.
        if (run > 1)
            ResetShowState();
        // Everything a run leaves behind that the next must not see.
        shell = WindowShell{};
        // The shot failure is carried across the session reset, so one noted in any run still
        // reaches the caller.
        const char* failed = session.shotFailed;
        session = Session{};
        session.shotFailed = failed;
        session.hashFrames = 1;
        // Hashing and its starting value are set again for each run, so equal pictures give equal
        // hashes across runs.
        session.frameHash = 0xCBF29CE484222325ull;
        PlatformSetVirtualClock(framesPerSecond);
        code = RunShell();
        if (shell.windowFailed)
            return code;
        size_t frames = 0;
        for (const PartFigures& part : session.parts)
            frames += part.frameMs.size();
        // A negative reading means the figure is unknown; it prints as -1.0.
        const long long resident = PlatformResidentBytes();
        fprintf(out, "run %d: %zu frames, %.2f s, frame hash %016llx, resident %.1f MiB, open files %d\n", run, frames,
                session.wallEnd - session.wallStart, (unsigned long long)session.frameHash,
                resident < 0 ? -1.0 : (double)resident / (1024.0 * 1024.0), PlatformOpenFiles());
        fflush(out);
        if (run == 1) {
            firstHash = session.frameHash;
            firstHashes = session.frameHashes;
        } else if (session.frameHash != firstHash) {
            differs = 1;
            // Scans to the first unequal per-frame hash. With run 1 [a, b, c] and this run [a, b,
            // d], at is 2. When one list is a prefix of the other, at is the shorter length.
            size_t at = 0;
            while (at < firstHashes.size() && at < session.frameHashes.size() &&
                   firstHashes[at] == session.frameHashes[at])
                at++;
            // at may lie past this run's frames, and then no part is named.
            const int part = at < session.frameParts.size() ? session.frameParts[at] : -1;
            fprintf(out, "run %d: frames differ from run 1 from frame %zu on (%s)\n", run, at,
                    part >= 0 ? partNames[part] : "no part");
        }
        shotFailed = session.shotFailed;
    }
    session.shotFailed = shotFailed;
    if (differs) {
        fprintf(stderr, "quellbrook: a repeated run drew other pixels than the first\n");
        return code ? code : 1;
    }
    return code;
}
