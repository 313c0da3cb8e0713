#include "core/frame.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

FrameGlobals frame;
Settings settings;
FrameRequest frameRequest;

namespace {

// Every aligned block, so that a repeated show can give back what a run took.
struct BlockList {
    void** bases;
    size_t count, capacity;
};
BlockList blocks;

void TrackBlock(void* base)
{
    if (blocks.count == blocks.capacity) {
        const size_t capacity = blocks.capacity ? blocks.capacity * 2 : 256;
        void** grown = (void**)realloc(blocks.bases, capacity * sizeof(void*));
        if (!grown)
            OutOfMemory();
        blocks.bases = grown;
        blocks.capacity = capacity;
    }
    blocks.bases[blocks.count++] = base;
}

void* AllocAligned(size_t size, size_t alignment)
{
    if (size == 0)
        return nullptr;
    void* block = size <= SIZE_MAX - alignment ? malloc(size + alignment) : nullptr;
    if (!block)
        OutOfMemory();
    // Rounded down, then one alignment on: inside the block, past its start.
    uint8_t* aligned = (uint8_t*)block + (alignment - ((uintptr_t)block & (alignment - 1)));
    TrackBlock(block);
    memset(aligned, 0, size);
    return aligned;
}

}  // namespace

void OutOfMemory()
{
    // Any thread may get here, in the middle of anything: no destructors,
    // no atexit handlers, just the two lines and the exit code.
    printf("\nNot enough memory.\n");
    fflush(stdout);
    static const char line[] = "quellbrook: out of memory, the show cannot go on\n";
    if (write(2, line, sizeof line - 1) < 0) {
    }
    _exit(1);
}

void InstallOutOfMemoryHandler()
{
    std::set_new_handler([] { OutOfMemory(); });
}

void* CheckedMalloc(size_t size)
{
    void* block = malloc(size ? size : 1);
    if (!block)
        OutOfMemory();
    return block;
}

void* CheckedCalloc(size_t count, size_t size)
{
    void* block = calloc(count ? count : 1, size ? size : 1);
    if (!block)
        OutOfMemory();
    return block;
}

void ReleaseAlignedBlocks()
{
    for (size_t i = 0; i < blocks.count; i++)
        free(blocks.bases[i]);
    blocks.count = 0;
}

void* AllocAligned4K(size_t size) { return AllocAligned(size, 4096); }
void* AllocAligned256K(size_t size) { return AllocAligned(size, 262144); }

void FillDwords(void* destination, uint32_t value, size_t count)
{
    uint32_t* out = (uint32_t*)destination;
    for (size_t i = 0; i < count; i++)
        out[i] = value;
}

void CopyDwords(const void* source, void* destination, size_t count)
{
    const uint32_t* in = (const uint32_t*)source;
    uint32_t* out = (uint32_t*)destination;
    for (size_t i = 0; i < count; i++)
        out[i] = in[i];
}

void FrameLayout(int width, int height, uint32_t* depthOffset, size_t* blockBytes)
{
    const size_t plane = (size_t)width * 4 * (size_t)height;
    if (width == defaultFrameWidth && height == defaultFrameHeight) {
        *depthOffset = depthPlaneOffset;
        *blockBytes = plane + frameBufferSpare;
        return;
    }
    // As at 500 x 300, at least one untouched (zero) row lies between the
    // planes: the blur reads the row below the last one. The depth plane
    // starts on a page; a page of slack follows it.
    *depthOffset = (uint32_t)((plane + (size_t)width * 4 + 4095) / 4096 * 4096);
    *blockBytes = *depthOffset + plane + 4096;
}

size_t SetFrameSize(int width, int height)
{
    size_t bytes = 0;
    frame.frameWidth = width;
    frame.frameHeight = height;
    frame.frameStride = width * 4;
    FrameLayout(width, height, &frame.depthOffset, &bytes);
    frame.allocatedHeight = height;
    frame.sized = width != defaultFrameWidth || height != defaultFrameHeight;
    const double tall = (double)height * 5.0 / 3.0;
    frame.viewWidth = (double)width < tall ? (double)width : tall;
    frame.viewScale = (float)(frame.viewWidth / defaultFrameWidth);
    return bytes;
}

void AllocateFrame(int width, int height)
{
    const size_t bytes = SetFrameSize(width, height);
    frame.frameBuffer = (uint32_t*)AllocAligned4K(bytes);
}

ViewRect FrameViewRect() { return FrameRectFor(5, 3); }

ViewRect FrameRectFor(int shapeWidth, int shapeHeight)
{
    const bool interlaced = (settings.renderFlags & RenderInterlaced) != 0;
    const int rows = interlaced ? frame.frameHeight * 2 : frame.frameHeight;
    ViewRect r;
    r.width = (int64_t)frame.frameWidth * shapeHeight <= (int64_t)rows * shapeWidth
                  ? frame.frameWidth
                  : (int)((int64_t)rows * shapeWidth / shapeHeight);
    r.height = (int)((int64_t)r.width * shapeHeight / shapeWidth);
    if (r.height > rows) r.height = rows;
    if (interlaced) r.height /= 2;
    if (r.height < 1) r.height = 1;
    r.x = (frame.frameWidth - r.width) / 2;
    r.y = (frame.frameHeight - r.height) / 2;
    return r;
}
