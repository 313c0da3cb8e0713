// The frame buffer record, the settings every subsystem reads, pictures,
// aligned allocation and the 32-bit fill and copy.
#pragma once
#include <cstddef>
#include <cstdint>

// A picture: 4 bytes a pixel (blue, green, red, spare), top row first, no padding.
// Scene texture maps are 256 x 256 and start on 262144-byte boundaries.
typedef uint32_t Texel;

// The colour plane starts the frame buffer block; each pixel's depth lies
// frame.depthOffset bytes after its colour. The 500 x 300 frame keeps its
// historical layout: depth at this offset, block = stride * height + the spare.
constexpr uint32_t depthPlaneOffset = 1920000;
constexpr uint32_t frameBufferSpare = 3145728;
constexpr int defaultFrameWidth = 500, defaultFrameHeight = 300;
constexpr int minFrameWidth = 320, minFrameHeight = 200;
constexpr int maxFrameWidth = 3840, maxFrameHeight = 2160;

struct FrameGlobals {
    uint32_t* frameBuffer;      // colour plane, then the depth plane at depthOffset
    int frameWidth;             // 500 unless another size was asked for
    int frameHeight;            // 300; halved at the first frame when interlaced
    int frameStride;            // bytes per row
    uint32_t depthOffset = depthPlaneOffset;    // bytes from a colour pixel to its depth
    bool sized = false;         // set up by AllocateFrame at a size other than 500 x 300
    int allocatedHeight = defaultFrameHeight;  // rows of the block (frameHeight is halved when interlaced)
    // Width of the 5:3 view inside the frame, min(W, H * 5 / 3): everything the
    // 500 x 300 frame shows stays in the picture. Lengths in pixels of the
    // 500 x 300 frame scale by viewScale = viewWidth / 500.
    double viewWidth = defaultFrameWidth;
    float viewScale = 1.0f;
};
extern FrameGlobals frame;

inline uint32_t* DepthPlane() { return frame.frameBuffer + frame.depthOffset / 4; }

// Size asked for on the command line: 0 x 0 keeps 500 x 300, native = -1 x -1.
struct FrameRequest {
    int width, height;
    int threads;                // 0: every core
};
extern FrameRequest frameRequest;

// Layout of the block for a frame of width x height: the depth plane's offset
// in bytes and the block's size.
void FrameLayout(int width, int height, uint32_t* depthOffset, size_t* blockBytes);
// Sets width, height, stride, the depth offset and the view for width x
// height; returns the size the block needs. The block itself is the caller's.
size_t SetFrameSize(int width, int height);
// SetFrameSize and the block.
void AllocateFrame(int width, int height);
// True unless another frame size was asked for: the arithmetic stays as it
// always was (also for frames of other sizes that tests set up by hand).
inline bool DefaultFrameSize() { return !frame.sized; }
// The pixels of the 500 x 300 frame that no polygon filler reaches, its last
// row and column, as runs: run(offset in pixels, count, context).
inline void ForUndrawnEdges(void (*run)(size_t offset, size_t count, void* context), void* context)
{
    const size_t pitch = (size_t)frame.frameStride / 4, w = (size_t)frame.frameWidth, h = (size_t)frame.frameHeight;
    if (!frame.frameBuffer || w == 0 || h == 0) return;
    for (size_t y = 0; y + 1 < h; y++) run(y * pitch + w - 1, 1, context);
    run((h - 1) * pitch, w, context);
}
inline void ClearUndrawnEdges()
{
    ForUndrawnEdges([](size_t offset, size_t count, void*) {
        for (size_t i = 0; i < count; i++) frame.frameBuffer[offset + i] = 0;
    }, nullptr);
}
// The 5:3 view as a rectangle of the frame as drawn: as wide as fits, centred,
// with half its rows when interlaced. Worked out from the frame's fields.
struct ViewRect { int x, y, width, height; };
ViewRect FrameViewRect();
// The same for a picture of another shape (width : height), as large as the frame holds.
ViewRect FrameRectFor(int shapeWidth, int shapeHeight);
// The view's height in rows of the frame as drawn (half of it when interlaced).
inline double ViewHeight() { return frame.viewWidth * 3.0 / 5.0 * frame.frameHeight / frame.allocatedHeight; }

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
