// The frame buffer record, the settings every subsystem reads, pictures,
// aligned allocation and the 32-bit fill and copy.
#pragma once
#include <cstddef>
#include <cstdint>

// A picture: 4 bytes a pixel (blue, green, red, spare), top row first, no padding.
// Scene texture maps are 256 x 256 and start on 262144-byte boundaries.
typedef uint32_t Texel;

// The colour plane starts the frame buffer block; each pixel's depth lies this
// many bytes after its colour.
constexpr uint32_t depthPlaneOffset = 1920000;
constexpr uint32_t frameBufferSpare = 3145728;   // block = stride * height + this

struct FrameGlobals {
    uint32_t* frameBuffer;      // colour plane, then the depth plane at depthPlaneOffset
    int frameWidth;             // 500
    int frameHeight;            // 300, halved at the first frame when interlaced
    int frameStride;            // bytes per row
};
extern FrameGlobals frame;

inline uint32_t* DepthPlane() { return frame.frameBuffer + depthPlaneOffset / 4; }

struct Settings {
    uint32_t renderFlags;           // 0x80 interlaced
    int skipSetupDialog;
    float startFrame;
    float frameLimit;
    char mapDirectory[64];
    char musicFile[3][64];
    float aspectFactor;             // view set-up
    float blobThreshold, blobFieldGain, blobFieldFalloff;
    int blobGridSize;
    int blobNeighbourSwitch;
    char blobEnvMap[64];
    int tvEnabled, tvPhaseCount;
    int flareSwitch;
    float lensElementScale, lensCentreFactor, flareDepth, flareConeAngle, flareDepthMargin;
    float lensElementSizes[7];
    int cubeEnabled[3];             // scene 01, scene 03, zoomer
    int cubeFiltered[3];
    float perspectiveThreshold;
    uint32_t spotPatternValue, spotLitMarker, shadowFillValue;
};
extern Settings settings;
enum { RenderInterlaced = 0x80 };
enum { CubeScene01 = 0, CubeScene03 = 1, CubeZoomer = 2 };

// Memory the show cannot do without: a failure prints "Not enough memory."
// (and a line on standard error) and ends the program with code 1.
[[noreturn]] void OutOfMemory();
void InstallOutOfMemoryHandler();       // operator new failures go to OutOfMemory
void* CheckedMalloc(size_t size);       // never null; size 0 gives a 1-byte block
void* CheckedCalloc(size_t count, size_t size);
void* AllocAligned4K(size_t size);
// Frees every block the two allocators gave out (between repeated shows, when
// nothing refers to them any more).
void ReleaseAlignedBlocks();
void* AllocAligned256K(size_t size);
void FillDwords(void* destination, uint32_t value, size_t count);
void CopyDwords(const void* source, void* destination, size_t count);
