// A frame buffer block and projection values for effect tests.
#pragma once
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/demo.h"
#include "render/polygon.h"

// Each TestFrame points the global frame at its own block, so the global is valid only while that
// TestFrame lives, and a newer one takes the frame over from an older one.
struct TestFrame {
    std::vector<uint32_t> block;
    explicit TestFrame(int width = 500, int height = 300)
    {
        // The block holds width * height pixel words plus frameBufferSpare bytes as whole words,
        // all zero. The fill below stays inside it only when depthPlaneOffset / 4 + width * height
        // is no more than that size.
        block.assign((size_t)width * height + frameBufferSpare / 4, 0);
        frame.frameBuffer = block.data();
        frame.frameWidth = width;
        frame.frameHeight = height;
        frame.frameStride = width * 4;
        // Every word of the depth area, one per pixel starting at depthPlaneOffset, is set to
        // 0xFFFFFFFF before any drawing.
        std::fill(block.begin() + depthPlaneOffset / 4, block.begin() + depthPlaneOffset / 4 + (size_t)width * height,
                  0xFFFFFFFFu);
    }
    // Rows are frameWidth words long, which matches the stride of width * 4 bytes set above.
    uint32_t& at(int x, int y) { return frame.frameBuffer[(size_t)y * frame.frameWidth + x]; }
};

// Projection for a field of view in degrees, the way the view set-up derives it.
inline void SetTestProjection(float fovDegrees)
{
    projection.centreX = frame.frameWidth / 2;
    projection.centreY = frame.frameHeight / 2;
    // 0.017453292 turns degrees into radians. At 90 degrees and width 500, centreX is 250, tan 45
    // is 1, so focalX is 250; focalY equals it so pixels stay square.
    projection.focalX = (float)(projection.centreX / std::tan(fovDegrees * 0.5 * 0.017453292));
    projection.focalY = projection.focalX;
    // With those numbers a is atan2(250, 250), just under 45 degrees; b uses centreY, so for
    // height 300 it is atan(150 / 250).
    const double a = std::atan2((double)projection.centreX, (double)projection.focalX) - 0.00001;
    const double b = std::atan2((double)projection.centreY, (double)projection.focalY) - 0.00001;
    projection.viewPlanes[0] = {(float)std::cos(a), 0, (float)std::sin(a)};
    projection.viewPlanes[1] = {(float)-std::cos(a), 0, (float)std::sin(a)};
    projection.viewPlanes[2] = {0, (float)std::cos(b), (float)std::sin(b)};
    projection.viewPlanes[3] = {0, (float)-std::cos(b), (float)std::sin(b)};
}
