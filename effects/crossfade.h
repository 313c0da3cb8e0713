// Crossfade between the frame and a second full picture, along the
// "crossfade" track.
#pragma once
#include <cstddef>
#include <cstdint>

// 0 no crossfade, 1 frame to source (value up to 1), 2 source back to the frame.
int GetCrossfadeState(float frame);
// Blends `source` into the colour plane over frameWidth x frameHeight pixels.
void ApplyCrossfade(const uint32_t* source, float frame);
// The frame's weight a (0..255) in ApplyCrossfade's blend at a frame.
uint32_t CrossfadeWeight(float frame);
// ApplyCrossfade over the frame's undrawn last row and column alone.
void CrossfadeUndrawnEdges(const uint32_t* source, float frame);

// The blend of one run of pixels, every byte (d * a + s * (255 - a)) >> 8:
// the packed version and its scalar reference.
void CrossfadePixels(uint32_t* destination, const uint32_t* source, size_t count, uint32_t a);
void CrossfadePixelsScalar(uint32_t* destination, const uint32_t* source, size_t count, uint32_t a);
