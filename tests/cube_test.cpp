/*
 * Tests DrawCubeSet on synthetic cubes whose texels encode face, row and column. TestCube fills
 * six face pictures and places them in a CubeSet. Each test then sets a projection and a view,
 * fills the frame with a marker and draws. Reading a pixel back gives its face from bit 20 up and
 * its texture position from the low two bytes. The tests use this to check which face is seen, its
 * orientation, coverage under random views, and that nothing past the visible plane is written.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/math.h"
#include "effects/cube.h"
#include "effects_fixture.h"

namespace {

// A cube set whose pictures encode face, column and row in every texel.
struct TestCube {
    // Owns the storage the set's faces point into, so the pictures live as long as the set.
    std::vector<Texel> pictures;
    CubeSet set{};
    TestCube(int faceSize, bool filtered)
    {
        const size_t slot = (size_t)faceSize * faceSize;
        // Six faces lie back to back, plus faceSize + 1 spare texels for filtered reads one row
        // down and one column right.
        pictures.assign(slot * 6 + faceSize + 1, 0);
        for (int f = 0; f < 6; f++)
            for (int y = 0; y < faceSize; y++)
                for (int x = 0; x < faceSize; x++)
                    pictures[slot * f + (size_t)y * faceSize + x] =
                        (uint32_t)(f << 20 | (y * 256 / faceSize) << 8 | (x * 256 / faceSize));
        set.cubeEnabled = 1;
        set.cubeFiltered = filtered;
        PlaceCubeFaces(&set, pictures.data(), faceSize);
    }
};

TEST(Cube, IdentityViewShowsFaceOneMirrored)
{
    for (int size : {256, 512}) {
        TestFrame tf;
        SetTestProjection(60.0f);
        TestCube cube(size, false);
        Matrix34 view;
        MatrixIdentity(view);
        std::fill_n(frame.frameBuffer, 500 * 300, 0xDEADBEEF);
        DrawCubeSet(view, &cube.set, frame.frameBuffer);
        for (int y = 0; y < 300; y += 7)
            for (int x = 0; x < 500; x += 7) ASSERT_EQ(tf.at(x, y) >> 20, 1u) << x << "," << y << " size " << size;
        // u = 0 (column 0) lies at the right edge of the screen.
        EXPECT_GT(tf.at(5, 150) & 0xFF, tf.at(494, 150) & 0xFF);
        EXPECT_LT(tf.at(5, 5) >> 8 & 0xFF, tf.at(5, 294) >> 8 & 0xFF);   // rows run downwards
    }
}

TEST(Cube, DisabledSetClearsToBlack)
{
    // A 20 x 10 frame, so 200 pixels.
    TestFrame tf(20, 10);
    TestCube cube(256, false);
    cube.set.cubeEnabled = 0;
    std::fill_n(frame.frameBuffer, 200, 0x12345678);
    Matrix34 view;
    MatrixIdentity(view);
    DrawCubeSet(view, &cube.set, frame.frameBuffer);
    for (int i = 0; i < 200; i++) ASSERT_EQ(frame.frameBuffer[i], 0u);
}

TEST(Cube, AnyViewCoversTheFrameAndStaysInside)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> angle(-3.2f, 3.2f);
    for (int filtered = 0; filtered < 2; filtered++)
        for (int size : {256, 512}) {
            TestFrame tf;
            TestCube cube(size, filtered);
            for (int iteration = 0; iteration < 20; iteration++) {
                // Field of view between 20 and 169.
                SetTestProjection(20.0f + (rng() % 150));
                Matrix34 view;
                MatrixIdentity(view);
                MatrixRotateX(view, view, angle(rng));
                MatrixRotateY(view, view, angle(rng));
                MatrixRotateZ(view, view, angle(rng));
                const uint32_t poison = 0xDEADBEEF;
                std::fill_n(frame.frameBuffer, 500 * 300, poison);
                DrawCubeSet(view, &cube.set, frame.frameBuffer);
                // Every pixel but the top row and last column (never reached by the
                // scan converter's conventions) gets a texel.
                int untouched = 0;
                // Counts marker pixels in the 499 x 299 area; fewer than 500 may remain.
                for (int y = 0; y < 299; y++)
                    for (int x = 0; x < 499; x++) untouched += tf.at(x, y) == poison;
                EXPECT_LT(untouched, 500) << "size " << size << " filtered " << filtered;
                // The words between the 500 x 300 plane and the depth plane must still be zero
                // after drawing. depthPlaneOffset counts bytes, hence the division by 4.
                for (size_t i = 500 * 300; i < depthPlaneOffset / 4; i++) ASSERT_EQ(tf.block[i], 0u);
            }
        }
}

}  // namespace
