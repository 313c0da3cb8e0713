// The TV film: phases decoded once at start-up, one 39 x 31 paste per frame at most.
#include "effects/tv.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/counters.h"
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "core/log.h"
#include "effects/cube.h"
#include "resources/jpeg.h"

// Shared by LoadTvPhases, UpdateTv and ResetTv; tvTarget stays null until loading finds the cube
// face.
TvState tv;

namespace {

// Strides are in texels, so 256 steps one row of a face.
void CopyRect(const Texel* source, int sourceStride, Texel* destination, int destinationStride)
{
    for (int row = 0; row < tvHeight; row++)
        std::memcpy(destination + row * destinationStride, source + row * sourceStride, tvWidth * sizeof(Texel));
}

}  // namespace

void LoadTvPhases(SceneInfo*)
{
    if (!settings.tvEnabled) return;
    tv.tvShowingBackground = 1;
    LogPrintf("\nDOING PRECALCS FOR TVEFFECT:\n");
    tv.block = (Texel*)AllocAligned4K(tvBlockBytes);
    LogPrintf("\nLoading TV Phases:\n");
    if (!tv.block) return;
    // one slot stays for the background
    int count = settings.tvPhaseCount;
    if (count < 0) count = 0;
    // The count is clamped to 0..169, which keeps the last slot for the background.
    if (count > tvImageSlots - 1) count = tvImageSlots - 1;
    tv.phaseCount = count;
    for (int i = 0; i < count; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "TVphases\\tv_00%03d.jpg", i);
        Texel* image = tv.block + (size_t)i * tvWidth * tvHeight;
        LoadJpeg(settings.mapDirectory, name, image, tvWidth, tvHeight);
        tv.tvPhases[i] = image;
    }
    tv.tvBackground = tv.block + (size_t)count * tvWidth * tvHeight;
    tv.tvTarget = nullptr;
    if (scene01Cube.pictures && scene01Cube.faceSize == 256) {
        // Face 1 starts 256 x 256 texels into pictures, and the rectangle's offset is in bytes.
        tv.tvTarget = (Texel*)((uint8_t*)(scene01Cube.pictures + 256 * 256) + tvTargetOffset);
        // The untouched rectangle is saved before any phase is pasted, so ResetTv can restore it.
        CopyRect(tv.tvTarget, 256, tv.tvBackground, tvWidth);
    }
}

void UpdateTv(SceneInfo*, float frame)
{
    Track* track = effectTracks.tvAnimTrack;
    if (!settings.tvEnabled || !tv.tvTarget || !track || track->keyCount == 0 || !track->keys) return;
    double f = frame;
    if (track->loop != 0 && frame != 0.0f && track->loopLength != 0) f = std::fmod(f, (double)track->loopLength);
    const FloatKey* keys = (const FloatKey*)track->keys;
    if (f < (double)keys[0].frame) return;

    // The search starts at the cached key and restarts from 0 when the frame has moved back before
    // it.
    uint32_t k = track->lastKey;
    if (k >= track->keyCount) k = 0;
    if ((double)keys[k].frame > f) k = 0;
    while (k < track->keyCount - 1 && (double)keys[k + 1].frame < f) k++;
    track->lastKey = k;
    // The last key counts as running into 1.
    const float endValue = k + 1 < track->keyCount ? keys[k + 1].value : 1.0f;

    // Phases play only on a key running from 0 to 1. The phase is the number of whole frames since
    // that key, so a key at 40 and f = 45.7 show phase 5.
    if (keys[k].value == 0.0f && endValue == 1.0f) {
        const int32_t phase = TruncToInt32(f - (double)keys[k].frame);
        if (phase >= 0 && phase < tv.phaseCount) {
            CopyRect(tv.tvPhases[phase], tvWidth, tv.tvTarget, 256);
            tv.tvShowingBackground = 0;
            Count(CountTvPhases);
        }
    } else if (!tv.tvShowingBackground) {
        CopyRect(tv.tvBackground, tvWidth, tv.tvTarget, 256);
        tv.tvShowingBackground = 1;
    }
}

void ResetTv()
{
    if (!tv.tvTarget || tv.tvShowingBackground) return;
    CopyRect(tv.tvBackground, tvWidth, tv.tvTarget, 256);
    tv.tvShowingBackground = 1;
}
