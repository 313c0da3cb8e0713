// The show's timeline in one place: part lengths in frames (25 a second) and
// the musical grid they sit on. 120 beats a minute makes a bar exactly two
// seconds, 50 frames, so every part change falls on a bar line and, with parts
// a whole number of four-bar phrases long, on a phrase boundary.
#pragma once
#include <cstdint>

namespace timeline {

constexpr int framesPerSecond = 25;
constexpr int beatsPerMinute = 120;
constexpr int framesPerBar = 50;            // 4 beats of 0.5 s
constexpr int barsPerPhrase = 4;

constexpr int zoomerFrames = 1600;          // 32 bars; sky box only from 1464
constexpr int scene01Frames = 1200;         // 24 bars
constexpr int scene02Frames = 1000;         // 20 bars
constexpr int scene03Frames = 1000;         // 20 bars
constexpr int creditsSeconds = 27;

constexpr int zoomerBars = zoomerFrames / framesPerBar;
constexpr int mainFrames = scene01Frames + scene02Frames + scene03Frames;
constexpr int mainBars = mainFrames / framesPerBar;
constexpr int endBars = 14;                 // 28 s, a little longer than the credits

constexpr int zoomerCubeOnly = 1464;        // the zoomer draws only its sky box from here

// The frame of a beat or a bar of the music from the start of its piece
// (a beat is 12.5 frames: odd beats fall half a frame late).
constexpr uint32_t Beat(int beat) { return uint32_t((beat * framesPerBar + 2) / 4); }
constexpr uint32_t Bar(int bar) { return uint32_t(bar * framesPerBar); }
static_assert(Beat(4) == Bar(1) && Beat(1) == 13 && Beat(2) == 25);

static_assert(zoomerFrames % (framesPerBar * barsPerPhrase) == 0);
static_assert(scene01Frames % (framesPerBar * barsPerPhrase) == 0);
static_assert(scene02Frames % (framesPerBar * barsPerPhrase) == 0);
static_assert(scene03Frames % (framesPerBar * barsPerPhrase) == 0);
static_assert(endBars * 2 >= creditsSeconds);

}  // namespace timeline
