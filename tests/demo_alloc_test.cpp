/*
 * Tests the program's basic helpers: the aligned allocators, the dword fill and copy, and
 * ApplyDefaultSettings. The allocators must return zeroed memory on the given boundary, give
 * nullptr for size zero, and end the process with code 1 when memory runs out. CopyDwords takes
 * its source first and copies in ascending order, which the overlapping case pins down. The
 * settings test compares some floats by their exact bit patterns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/freecam.h"
#include "app/demo.h"

namespace {

TEST(Allocators, AlignedZeroedAndSizeZero)
{
    struct Case { void* (*alloc)(size_t); uintptr_t alignment; };
    const Case cases[] = { { AllocAligned4K, 4096 }, { AllocAligned256K, 262144 } };
    for (const Case& c : cases) {
        // Size zero gives nullptr rather than a block.
        EXPECT_EQ(nullptr, c.alloc(0));
        // The sizes cover one byte, an odd size, exactly a page, one byte past 256 KiB, and a
        // larger one.
        for (size_t size : { (size_t)1, (size_t)3, (size_t)4096, (size_t)262145, (size_t)1000000 }) {
            uint8_t* p = (uint8_t*)c.alloc(size);
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(0u, (uintptr_t)p % c.alignment) << size;
            for (size_t i = 0; i < size; i++)
                ASSERT_EQ(0, p[i]) << "byte " << i << " of " << size;
            memset(p, 0xFF, size);      // the whole size is ours (ASan checks the bounds)
        }
    }
}

TEST(Allocators, OutOfMemoryEndsWithCodeOne)
{
    // EXPECT_EXIT runs the call in a child process, and the empty pattern accepts any output.
    EXPECT_EXIT(AllocAligned4K(SIZE_MAX - 100), ::testing::ExitedWithCode(1), "");
}

TEST(Dwords, FillAndCopyExactCountAscending)
{
    std::vector<uint32_t> buffer(16, 7);
    // Five words from index 2: indices 2 to 6 change and the rest keep 7.
    FillDwords(buffer.data() + 2, 0xFFFFFFFF, 5);
    const std::vector<uint32_t> filled = { 7, 7, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                           7, 7, 7, 7, 7, 7, 7, 7, 7 };
    EXPECT_EQ(filled, buffer);
    for (uint32_t i = 0; i < 16; i++)
        buffer[i] = i;
    // The source comes first, so words 8 to 11 go to indices 1 to 4 and index 5 keeps 5.
    CopyDwords(buffer.data() + 8, buffer.data() + 1, 4);
    EXPECT_EQ(8u, buffer[1]);
    EXPECT_EQ(11u, buffer[4]);
    EXPECT_EQ(5u, buffer[5]);
    // Overlapping forward: ascending order repeats the first word.
    for (uint32_t i = 0; i < 16; i++)
        buffer[i] = i;
    // The source is indices 0 to 3 and the destination 1 to 4. Index 1 gets 0, then index 2 reads
    // the new index 1, and so on, so indices 1 to 4 all become 0.
    CopyDwords(buffer.data(), buffer.data() + 1, 4);
    EXPECT_EQ((std::vector<uint32_t>{ 0, 0, 0, 0, 0, 5 }), std::vector<uint32_t>(buffer.begin(), buffer.begin() + 6));
    // A count of zero writes nothing.
    FillDwords(buffer.data(), 1, 0);
    EXPECT_EQ(0u, buffer[0]);
}

uint32_t Bits(float f)
{
    // memcpy reads the float's bits without breaking aliasing rules.
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

TEST(Settings, DefaultsWithExactBits)
{
    ApplyDefaultSettings();
    EXPECT_EQ(500, frame.frameWidth);
    EXPECT_EQ(300, frame.frameHeight);
    EXPECT_EQ(0u, settings.renderFlags);
    EXPECT_EQ(0, settings.skipSetupDialog);
    // These floats are compared by bit pattern, which pins down the exact rounding of each value.
    EXPECT_EQ(0x4C64E1C0u, Bits(settings.frameLimit));
    EXPECT_EQ(0x3FD55555u, Bits(settings.aspectFactor));
    EXPECT_EQ(0x3FD9999Au, Bits(settings.blobFieldGain));
    EXPECT_EQ(0x3E6EEEEFu, Bits(settings.lensElementSizes[2]));
    EXPECT_EQ(0x3E2AAAABu, Bits(settings.lensElementSizes[4]));
    EXPECT_EQ(0x3EAAAAABu, Bits(settings.lensElementSizes[5]));
    EXPECT_STREQ("maps", settings.mapDirectory);
    EXPECT_STREQ("intro.mp3", settings.musicFile[0]);
    EXPECT_STREQ("main.mp3", settings.musicFile[1]);
    EXPECT_STREQ("end.mp3", settings.musicFile[2]);
    EXPECT_STREQ("tintaenv.jpg", settings.blobEnvMap);
    EXPECT_EQ(90.0f, freeCamera.fieldOfView);
    EXPECT_EQ(0.5f, settings.blobThreshold);
    EXPECT_EQ(2.5f, settings.blobFieldFalloff);
    EXPECT_EQ(26, settings.blobGridSize);
    EXPECT_EQ(1, settings.blobNeighbourSwitch);
    EXPECT_EQ(1, settings.tvEnabled);
    EXPECT_EQ(166, settings.tvPhaseCount);
    EXPECT_EQ(1, settings.flareSwitch);
    EXPECT_EQ(500.0f, settings.lensElementScale);
    EXPECT_EQ(0.75f, settings.lensCentreFactor);
    EXPECT_EQ(1000.0f, settings.flareDepth);
    EXPECT_EQ(105.0f, settings.flareConeAngle);
    EXPECT_EQ(30.0f, settings.flareDepthMargin);
    // The three sizes already checked by bits are taken from settings, so the memcmp checks the
    // other four in their places.
    const float sizes[7] = { 1.0f, 1.0f, settings.lensElementSizes[2], 0.05f, settings.lensElementSizes[4],
                             settings.lensElementSizes[5], 0.5f };
    EXPECT_EQ(0, memcmp(sizes, settings.lensElementSizes, sizeof sizes));
    // Cube enabling and filtering are indexed by scene; the first scene is enabled but unfiltered.
    EXPECT_EQ(1, settings.cubeEnabled[CubeScene01]);
    EXPECT_EQ(1, settings.cubeEnabled[CubeScene03]);
    EXPECT_EQ(1, settings.cubeEnabled[CubeZoomer]);
    EXPECT_EQ(0, settings.cubeFiltered[CubeScene01]);
    EXPECT_EQ(1, settings.cubeFiltered[CubeScene03]);
    EXPECT_EQ(1, settings.cubeFiltered[CubeZoomer]);
    EXPECT_EQ(25.0f, settings.perspectiveThreshold);
    EXPECT_EQ(165u, settings.spotPatternValue);
    EXPECT_EQ(0xA5A5A5A5u, settings.spotLitMarker);
    EXPECT_EQ(0x66666666u, settings.shadowFillValue);
}

}  // namespace
