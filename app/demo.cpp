// Start-up, the demo clock, the sequence of parts and the per-frame driver,
// the settings defaults and the aligned allocators.
#include "app/demo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "anim/freecam.h"
#include "app/keyboard.h"
#include "app/messages.h"
#include "app/music.h"
#include "app/startup.h"
#include "core/log.h"
#include "effects/blob.h"
#include "core/workers.h"
#include "effects/cube.h"
#include "effects/flare.h"
#include "effects/tv.h"
#include "parts/compose.h"
#include "parts/credits.h"
#include "parts/precalc.h"
#include "parts/zoomer.h"
#include "platform/platform.h"
#include "platform/viewer.h"
#include "resources/archive.h"
#include "scene/scn.h"
#include "video/display.h"

// The sequencer and drawing code tell parts apart by comparing against these addresses.
SceneInfo scene01, scene02, scene03, creditsPart;

namespace {

// memcpy reinterprets the 32-bit pattern as a float without a pointer cast.
float FloatFromBits(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// snprintf cuts the name to size - 1 characters and always ends it with a terminator.
void CopyName(char* destination, size_t size, const char* name)
{
    snprintf(destination, size, "%s", name);
}

}  // namespace

// Resets the frame to 500 x 300 and every setting below. The cube records copy their switches only
// at the end, so later changes to settings.cubeEnabled or cubeFiltered do not reach them.
void ApplyDefaultSettings()
{
    Settings& s = settings;
    frame.frameWidth = 500;
    frame.frameHeight = 300;
    s.renderFlags = 0;
    s.skipSetupDialog = 0;
    s.startFrame = 0.0f;
    s.frameLimit = FloatFromBits(0x4C64E1C0);           // 60000000.0
    CopyName(s.mapDirectory, sizeof s.mapDirectory, "maps");
    CopyName(s.musicFile[0], sizeof s.musicFile[0], "intro.mp3");
    CopyName(s.musicFile[1], sizeof s.musicFile[1], "main.mp3");
    CopyName(s.musicFile[2], sizeof s.musicFile[2], "end.mp3");
    freeCamera.fieldOfView = 90.0f;
    s.aspectFactor = FloatFromBits(0x3FD55555);          // 1.6666666
    s.blobThreshold = 0.5f;
    s.blobFieldGain = FloatFromBits(0x3FD9999A);         // 1.7
    s.blobFieldFalloff = 2.5f;
    s.blobGridSize = 26;
    s.blobNeighbourSwitch = 1;
    CopyName(s.blobEnvMap, sizeof s.blobEnvMap, "tintaenv.jpg");
    s.tvEnabled = 1;
    s.tvPhaseCount = 166;
    s.flareSwitch = 1;
    s.lensElementScale = 500.0f;
    s.lensCentreFactor = 0.75f;
    s.flareDepth = 1000.0f;
    s.flareConeAngle = 105.0f;
    s.flareDepthMargin = 30.0f;
    const float sizes[7] = { 1.0f, 1.0f, FloatFromBits(0x3E6EEEEF), 0.05f, FloatFromBits(0x3E2AAAAB),
                             FloatFromBits(0x3EAAAAAB), 0.5f };
    // Copies exactly seven floats (28 bytes), so lensElementSizes must hold at least seven.
    memcpy(s.lensElementSizes, sizes, sizeof sizes);
    s.cubeEnabled[CubeScene01] = 1;
    s.cubeEnabled[CubeScene03] = 1;
    s.cubeEnabled[CubeZoomer] = 1;
    s.cubeFiltered[CubeScene01] = 0;
    s.cubeFiltered[CubeScene03] = 1;
    s.cubeFiltered[CubeZoomer] = 1;
    // The cube records carry their own switches.
    scene01Cube.cubeEnabled = s.cubeEnabled[CubeScene01];
    scene03Cube.cubeEnabled = s.cubeEnabled[CubeScene03];
    zoomerCube.cubeEnabled = s.cubeEnabled[CubeZoomer];
    scene01Cube.cubeFiltered = s.cubeFiltered[CubeScene01];
    scene03Cube.cubeFiltered = s.cubeFiltered[CubeScene03];
    zoomerCube.cubeFiltered = s.cubeFiltered[CubeZoomer];
    s.perspectiveThreshold = 25.0f;
    s.spotPatternValue = 165;
    s.spotLitMarker = 0xA5A5A5A5;
    s.shadowFillValue = 0x66666666;
}

// The size --resolution (or the dialog's native box) asks for; false when it
// asks for none or the desktop cannot be measured (*measured then says which).
static bool RequestedFrameSize(int* width, int* height, bool* measured)
{
    int w = frameRequest.width, h = frameRequest.height;
    *measured = true;
    // A negative width asks for the native size.
    if (w < 0) {
        // native: the desktop, or the window as it opened; 500 x 300 when there is neither
        if (!PlatformDesktopSize(&w, &h)) {
            *measured = false;
            return false;
        }
        // Clamps to the maximum first, then rejects a desktop below the minimum, which leaves the
        // current frame size in use.
        if (w > maxFrameWidth) w = maxFrameWidth;
        if (h > maxFrameHeight) h = maxFrameHeight;
        if (w < minFrameWidth || h < minFrameHeight) return false;
    }
    // An explicit zero or negative size asks for nothing, and the caller keeps the current frame
    // size.
    if (w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}

int NativeFrameSize(int* width, int* height)
{
    // Forces a native request just for this measurement, then restores frameRequest so the user's
    // choice is unchanged.
    const FrameRequest asked = frameRequest;
    frameRequest.width = frameRequest.height = -1;
    bool measured;
    const bool known = RequestedFrameSize(width, height, &measured);
    frameRequest = asked;
    return known;
}

// Unlike ChooseFrameSize, this reports a size without writing it into frame.
void FrameSizeToDraw(int* width, int* height)
{
    bool measured;
    if (!RequestedFrameSize(width, height, &measured)) {
        *width = frame.frameWidth;
        *height = frame.frameHeight;
    }
}

void ChooseFrameSize()
{
    int width, height;
    bool measured;
    if (RequestedFrameSize(&width, &height, &measured)) {
        frame.frameWidth = width;
        frame.frameHeight = height;
    } else if (!measured) {
        LogProblem("No desktop to measure: the frame stays 500 x 300\n");
    }
    // Logs only when the size differs from the default.
    if (frame.frameWidth != defaultFrameWidth || frame.frameHeight != defaultFrameHeight)
        LogPrintf("Frame %d x %d\n", frame.frameWidth, frame.frameHeight);
}

// The order matters here. The defaults set 500 x 300 before ChooseFrameSize may replace it. The
// scenes are loaded and precalculated before the cubes and effects. The video mode opens at the
// chosen size before AllocateFrame uses that same size.
void AppInit()
{
    creditsPart.firstFrame = 0;
    creditsPart.lastFrame = 11000;
    ApplyDefaultSettings();
    LogMissingData();
    ChooseFrameSize();
    // --window (or any mode given on the command line) skips the dialog.
    if (platformOptions.presetMode == Windowed)
        settings.skipSetupDialog = 1;

    char path01[] = "data\\01.scn";
    char path02[] = "data\\02.scn";
    char path03[] = "data\\03.scn";
    LoadSCN(path01, &scene01);
    DoPrecalcs(&scene01);
    LoadSCN(path02, &scene02);
    DoPrecalcs(&scene02);
    LoadSCN(path03, &scene03);
    DoPrecalcs(&scene03);

    LoadCredits();
    SetUpCubeSet(&scene01Cube, "cube", 256);
    SetUpCubeSet(&scene03Cube, "cube2", 256);
    SetUpCubeSet(&zoomerCube, "cube512", 512);
    SetUpLensFlare();
    SetUpSpotFlare();
    SetUpZoomer();
    LoadTvPhases(&scene01);
    LogArchiveOpenFailures();

    // Makes the first RunFrame call PrepareFirstFrame and start the music.
    sequencer.firstFrame = 1;
    InitMusic();
    // No keys in a headless run: nothing to set up, nothing to report.
    if (!platformOptions.headless && !InitKeyboard())
        PlatformMessageBox("Error Initializing DirectInput", "AppInit", BoxError);

    OpenVideoMode(frame.frameWidth, frame.frameHeight, settings.skipSetupDialog);
    LogDevices();

    AllocateFrame(frame.frameWidth, frame.frameHeight);
    sequencer.currentPart = &zoomerScene;
}

namespace {

// Writes the same truncated clock frame into the sequencer and into the current part, which the
// drawing code reads.
void UpdateFrameNumber()
{
    const float f = FrameNumber(ReadClock());
    sequencer.sequencerFrame = f;
    sequencer.currentPart->currentFrame = f;
}

}  // namespace

ShowTimeline timeline;
ShowLoop showLoop;

// Counts finished rounds, and zero rounds means no limit. With rounds 3, the calls leave done at 1
// and 2 and continue, logging rounds 2 and 3. The third call reaches done 3 and stops.
int LoopAgain()
{
    if (!showLoop.enabled)
        return 0;
    showLoop.done++;
    if (showLoop.rounds && showLoop.done >= showLoop.rounds)
        return 0;
    LogPrintf("Round %d begins, resident memory %ld KiB\n", showLoop.done + 1, PlatformResidentKiB());
    return 1;
}

namespace {

// The credits run on a fixed 27000 ms clock whatever their frame range, which matches PartSeconds
// index 4.
void StartPart(SceneInfo* part, uint32_t tick)
{
    sequencer.currentPart = part;
    timeline.partStartTick = tick;
    if (part == &creditsPart)
        StartClock(part, 27000.0f);
    else
        StartClock(part);
}

// The timeline records the track even when no music plays, so music-less runs keep the same
// timing.
void ChangeTrack(int track, uint32_t tick, int withMusic)
{
    timeline.musicTrack = track;
    timeline.musicStartTick = tick;
    if (withMusic)
        SwitchMusic(track);
}

}  // namespace

void PrepareFirstFrame()
{
    Sequencer& s = sequencer;
    // Runs once; RunFrame checks the same flag before calling.
    if (!s.firstFrame)
        return;
    if (IsInterlaced())
        settings.renderFlags |= RenderInterlaced;
    // Integer halving: a 301-row frame becomes 150 rows.
    if (settings.renderFlags & RenderInterlaced)
        frame.frameHeight = frame.frameHeight / 2;
    s.firstFrame = 0;
    // frameCount starts just above zero, and RenderFrame adds 1 to it per frame.
    s.frameCount = 0.0000001f;
    RestartShow(0);
}

// withMusic 1 starts track 1, 2 switches to it, and any other value leaves the music alone. The
// timeline is reset to track 1 in every case.
void RestartShow(int withMusic)
{
    // What frames carry into later frames starts as in a fresh process.
    ResetZoomer();
    ResetTv();
    // Before AllocateFrame there is no buffer to clear.
    if (frame.frameBuffer) {
        const size_t pixels = (size_t)frame.frameWidth * (size_t)frame.frameHeight;
        FillDwords(frame.frameBuffer, 0, pixels);
        FillDwords(DepthPlane(), 0, pixels);
    }
    const uint32_t tick = PlatformTicks();
    sequencer.sequencerFrame = settings.startFrame;
    // Turned back on because the step from scene02 to scene03 turns it off.
    settings.flareSwitch = 1;
    timeline.showStartTick = tick;
    timeline.showStartFrame = PlatformVirtualFrame();
    StartPart(&zoomerScene, tick);
    timeline.musicTrack = 1;
    timeline.musicStartTick = tick;
    if (withMusic == 1)
        StartMusic(1);
    else if (withMusic == 2)
        SwitchMusic(1);
}

// Moves through the parts in order: zoomer, scene01, scene02, scene03, credits. Track 2 starts
// with scene01 and track 3 with the credits. Returns 0 only once the credits have passed their
// last frame, and 1 otherwise.
int StepSequencer(int withMusic)
{
    Sequencer& s = sequencer;
    UpdateFrameNumber();
    SceneInfo* part = s.currentPart;
    if ((double)part->lastFrame <= (double)s.sequencerFrame) {
        const uint32_t tick = PlatformTicks();
        if (part == &creditsPart)
            return 0;
        if (part == &zoomerScene) {
            ChangeTrack(2, tick, withMusic);
            StartPart(&scene01, tick);
        } else if (part == &scene01) {
            StartPart(&scene02, tick);
        } else if (part == &scene02) {
            settings.flareSwitch = 0;
            StartPart(&scene03, tick);
        } else if (part == &scene03) {
            ChangeTrack(3, tick, withMusic);
            StartPart(&creditsPart, tick);
        }
        // Reads the clock again so the frame number comes from the new part's freshly started
        // clock, not the old one.
        UpdateFrameNumber();
    }
    return 1;
}

void RunFrame()
{
    if (sequencer.firstFrame) {
        PrepareFirstFrame();
        // PrepareFirstFrame restarted the show with withMusic 0, so the music starts only here.
        StartMusic(1);
    }
    if (!StepSequencer(1)) {
        if (!LoopAgain()) {
            PostWindowMessage(WM_CLOSE, 0);
            return;
        }
        // A new round switches back to track 1 instead of starting the music afresh.
        RestartShow(2);
        UpdateFrameNumber();
    }
    RenderFrame();
}

void DrawCurrentPart()
{
    SceneInfo* part = sequencer.currentPart;
    if (part == &creditsPart) {
        DrawCredits(frame.frameBuffer, part->currentFrame);
    } else if (part == &zoomerScene) {
        RenderZoomer(part->currentFrame);
    } else {
        // Any part that is not the credits, the zoomer, scene01 or scene02 is drawn as scene03.
        if (part == &scene01)
            ComposeScene01(part);
        else if (part == &scene02)
            ComposeScene02(part);
        else
            ComposeScene03(part);
    }
}

// The return value tells SettleCarriedState what to reset. It is 0 for nothing, 1 when the zoomer
// touched depth, and 2 for a scene step, which fills the whole depth plane.
int StepCurrentPart(int full, int blurred)
{
    SceneInfo* part = sequencer.currentPart;
    // The credits draw every frame whole from its number alone.
    if (part == &creditsPart)
        return 0;
    if (part == &zoomerScene) {
        StepZoomer(part->currentFrame, full != 0, blurred != 0);
        return zoomer.depthTouched ? 1 : 0;
    }
    // Only scene01 and scene03 have cube sets; scene02 steps with none.
    CubeSet* cube = part == &scene01 ? &scene01Cube : part == &scene03 ? &scene03Cube : nullptr;
    StepScene(part, part == &scene01, cube, full != 0);
    return 2;
}

int PartFrameReplacesPicture()
{
    const SceneInfo* part = sequencer.currentPart;
    return part == &zoomerScene && ZoomerFrameReplacesPicture(part->currentFrame);
}

int PartFramePictured()
{
    const SceneInfo* part = sequencer.currentPart;
    return part == &zoomerScene && ZoomerFramePictured(part->currentFrame);
}

int PartFrameCovered()
{
    return sequencer.currentPart == &zoomerScene && ZoomerFrameCovered();
}

void DrawPartFrom(int start)
{
    // The side picture as the frames stepped over leave it, then drawn on.
    if (start)
        SettleZoomer();
    DrawCurrentPart();
}

void SettleCarriedState(int touched)
{
    SettleZoomer();
    if (!frame.frameBuffer)
        return;
    if (touched == 2)
        FillDwords(DepthPlane(), 0xFFFFFFFF, (size_t)frame.frameWidth * (size_t)frame.frameHeight);
    else if (touched == 1)
        ClearDepthTopHalf();
}

// Indices 0 to 3 are the zoomer and scenes 1 to 3, index 4 is the credits, and others give 0.
double PartSeconds(int index)
{
    const SceneInfo* const parts[] = {&zoomerScene, &scene01, &scene02, &scene03};
    if (index == 4)
        return 27.0;
    if (index < 0 || index > 4)
        return 0.0;
    // As StartClock times it: 40 ms a frame, 1 ms for an empty range.
    const double ms = (double)(uint32_t)(parts[index]->lastFrame - parts[index]->firstFrame) * 40.0;
    return (ms == 0.0 ? 1.0 : ms) / 1000.0;
}

void RenderFrame()
{
    Sequencer& s = sequencer;
    UpdateFrameNumber();
    DrawCurrentPart();
    PresentFrame(frame.frameBuffer);
    FlipPages();
    // Once the count reaches frameLimit, a close is posted, but this frame's keys are still
    // handled.
    s.frameCount += 1.0f;
    if (s.frameCount >= settings.frameLimit)
        PostWindowMessage(WM_CLOSE, 0);
    // Keys are read after presenting, so they affect the next frame.
    PollKeyboard();
    HandleKeys();
    const uint8_t* keys = keyboard.keyState;
    // Closes on key state 0x01, or when 0x38 and 0x3E are held together.
    if (keys[0x01] || (keys[0x38] && keys[0x3E]))
        PostWindowMessage(WM_CLOSE, 0);
}

void ShutdownDemo()
{
    ReleaseDisplay();
    StopMusic();
    // The blob grids are the scenes' only blocks outside their own memory.
    for (SceneInfo* scene : { &scene01, &scene02, &scene03 })
        if (scene->blobState)
            ReleaseBlobGrid(scene->blobState);
    DestroyScene(&scene01);
    DestroyScene(&scene02);
    DestroyScene(&scene03);
    ReleaseKeyboard();
}
