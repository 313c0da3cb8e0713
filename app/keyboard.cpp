// Keys: the free camera, pause, rewind and restart of the current part, full
// screen, the shadow-map dump and quitting. Read once a frame after presenting.
#include "app/keyboard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "anim/freecam.h"
#include "app/clock.h"
#include "app/music.h"
#include "core/log.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/viewer.h"
#include "scene/scene.h"
#include "video/display.h"

KeyboardState keyboard;

namespace {

enum KeyCode : uint8_t {
    KeyEscape = 0x01, KeyBackspace = 0x0E, KeyR = 0x13, KeyU = 0x16, KeyP = 0x19, KeyReturn = 0x1C,
    KeyLeftCtrl = 0x1D, KeyA = 0x1E, KeyS = 0x1F, KeyD = 0x20, KeyZ = 0x2C, KeyC = 0x2E, KeyM = 0x32,
    KeyComma = 0x33, KeyPeriod = 0x34, KeyLeftAlt = 0x38, KeyCapsLock = 0x3A, KeyF4 = 0x3E,
    KeyUp = 0xC8, KeyLeft = 0xCB, KeyRight = 0xCD, KeyEnd = 0xCF, KeyDown = 0xD0, KeyPageDown = 0xD1,
    KeyDelete = 0xD3,
};

struct KeyLatches { uint8_t capsLock, backspace, pause, freeCamera, altReturn, shadowMap; };
KeyLatches latches;

bool Down(uint8_t code) { return keyboard.keyState[code] != 0; }

std::string shadowMapDirectory;

// A key held while the window lost focus must not go on acting.
void ClearKeyStates() { std::memset(keyboard.keyState, 0, sizeof keyboard.keyState); }

// True once per press: the key is down and was up at the last check.
bool Pressed(uint8_t code, uint8_t& latch)
{
    if (!Down(code)) {
        latch = 0;
        return false;
    }
    if (latch) return false;
    latch = 1;
    return true;
}

// The tick count stays an exact whole number: past 2^24 ms (some 4.7 hours)
// a float would drop its low bits before the subtraction.
double Now() { return (double)PlatformTicks(); }

}  // namespace

int InitKeyboard()
{
    keyboard.deviceReady = PlatformOpenKeyboard();
    latches = {};
    return keyboard.deviceReady;
}

void AcquireKeyboard() { keyboard.acquired = keyboard.deviceReady; }

void UnacquireKeyboard()
{
    keyboard.acquired = 0;
    ClearKeyStates();
}

void ReleaseKeyboard()
{
    keyboard.acquired = 0;
    keyboard.deviceReady = 0;
    ClearKeyStates();
}

void PollKeyboard()
{
    if (!keyboard.deviceReady || !keyboard.acquired) return;
    if (!PlatformReadKeys(keyboard.keyState)) ClearKeyStates();     // no focus: nothing is down
}

void HandleKeys()
{
    // Full screen switches once per press; while both keys are down nothing else acts.
    if (Down(KeyLeftAlt) && Down(KeyReturn)) {
        if (!latches.altReturn) {
            latches.altReturn = 1;
            keyboard.fullScreenSwitches++;
            ToggleFullScreen();
        }
        return;
    }
    latches.altReturn = 0;
    freeCamera.boostKey = Down(KeyLeftCtrl) ? 1 : 0;
    if (Pressed(KeyCapsLock, latches.capsLock)) freeCamera.boostToggle = 1 - freeCamera.boostToggle;
    if (Down(KeyUp)) MoveForward(5);
    if (Down(KeyDown)) MoveForward(-5);
    if (Down(KeyLeftAlt) && Down(KeyLeft)) MoveSideways(5);
    if (Down(KeyLeftAlt) && Down(KeyRight)) MoveSideways(-5);
    if (Down(KeyComma)) MoveSideways(5);
    if (Down(KeyPeriod)) MoveSideways(-5);
    if (Down(KeyLeft)) TurnCamera(0, 1, 0);
    if (Down(KeyRight)) TurnCamera(0, -1, 0);
    if (Down(KeyA)) TurnCamera(1, 0, 0);
    if (Down(KeyZ)) TurnCamera(-1, 0, 0);
    if (Down(KeyDelete)) TurnCamera(0, 0, 1);
    if (Down(KeyPageDown)) TurnCamera(0, 0, -1);
    if (Down(KeyS)) freeCamera.pitch = 0;
    if (Down(KeyEnd)) freeCamera.roll = 0;
    if (Down(KeyD)) freeCamera.position.y += 5;
    if (Down(KeyC)) freeCamera.position.y -= 5;
    if (Pressed(KeyM, latches.shadowMap)) DumpShadowMap(sequencer.currentPart);
    if (Down(KeyReturn)) {
        freeCamera.position = {0, 0, -800};
        freeCamera.pitch = freeCamera.yaw = freeCamera.roll = 0;
    }
    if (Pressed(KeyBackspace, latches.backspace)) {
        if (demoClock.mode == Running) {
            demoClock.mode = Rewinding;
            demoClock.holdTick = (float)Now();
        } else if (demoClock.mode == Rewinding) {
            demoClock.mode = Running;
            demoClock.offset = (float)(demoClock.offset + 2.0 * (Now() - demoClock.holdTick));
        } else {
            // A paused clock stands still and stays so: the press is only answered.
            constexpr double noticeSeconds = 2.0;
            snprintf(viewerPlatform.noticeText, sizeof viewerPlatform.noticeText,
                     "paused: P runs on, then Backspace runs backward");
            viewerPlatform.noticeUntil = PlatformWallSeconds() + noticeSeconds;
        }
    }
    if (Down(KeyR) && sequencer.currentPart) {
        sequencer.sequencerFrame = (float)sequencer.currentPart->firstFrame;
        demoClock.startTick = (float)Now();
        demoClock.mode = Running;
        demoClock.offset = 0;
        SwitchMusic(1);
    }
    if (Pressed(KeyP, latches.pause)) {
        // The music plays on while the picture runs backward, so only a
        // change between running and paused switches it.
        if (demoClock.mode == Running) {
            demoClock.mode = Paused;
            demoClock.holdTick = (float)Now();
            ToggleMusicPause();
        } else {
            if (demoClock.mode == Paused) ToggleMusicPause();
            demoClock.mode = Running;
            demoClock.offset = (float)(demoClock.offset + (Now() - demoClock.holdTick));
        }
    }
    if (Pressed(KeyU, latches.freeCamera)) {
        if (freeCamera.enabled == 1) {
            if (sequencer.currentPart && sequencer.currentPart->activeCamera) freeCamera.enabled = 0;
        } else {
            freeCamera.enabled = 1;
        }
    }
}

void SetShadowMapDirectory(const char* directory) { shadowMapDirectory = directory ? directory : ""; }

void DumpShadowMap(SceneInfo* scene)
{
    if (!scene || !scene->activeSpotLight || !scene->activeSpotLight->shadowMap) {
        LogProblem("No shadow map to save: this part has no spot light\n");
        return;
    }
    const std::string path = shadowMapDirectory.empty() ? std::string("inf") : shadowMapDirectory + "/inf";
    FILE* file = std::fopen(path.c_str(), "w+b");
    if (!file) {
        LogProblem("Cannot write the shadow map to %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    const size_t written = std::fwrite(scene->activeSpotLight->shadowMap, 1, 65536, file);
    const int closed = std::fclose(file) == 0;
    if (written != 65536 || !closed)
        LogProblem("Cannot write the shadow map to %s: %s\n", path.c_str(), std::strerror(errno));
    else
        LogPrintf("Saved the shadow map (256 x 256 bytes) to %s\n", path.c_str());
}
