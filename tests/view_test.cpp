// View set-up and the free camera.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "anim/freecam.h"
#include "parts/compose.h"
#include "render/view.h"
#include "tests/pipe_scene.h"

namespace {

// Compares component by component within tol; a tol of 0 demands that each float matches exactly.
void ExpectVec(const Vec3& got, const Vec3& want, float tol = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

Vec3 Apply(const Matrix34& m, Vec3 p)
{
    // TransformPoint takes p as both input and output, transforming the copy in place.
    TransformPoint(m, p, p);
    return p;
}

TEST(CameraView, LooksAlongItsTarget)
{
    UseDefaultFrameSize();
    // world is a point in the scene and view is where the camera's view matrix must put it. The
    // last row puts the target on the eye and still needs a finite matrix looking along +z.
    struct Case { Vec3 position, target; float roll; Vec3 world, view; };
    const Case cases[] = {
        {{3, 4, 5}, {4, 4, 5}, 0, {4, 4, 5}, {0, 0, 1}},           // along +x
        {{3, 4, 5}, {3, 6, 5}, 0, {3, 5, 5}, {0, 0, 1}},           // straight up
        {{0, 0, 0}, {0, 0, 1}, 90, {0, 1, 0}, {-1, 0, 0}},         // roll 90
        {{0, 0, 0}, {0, 0, 1}, 90, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 5}, 0, {1, 2, 3}, {1, 2, 3}},            // identity
        {{1, 1, 1}, {1, 1, 1}, 0, {1, 1, 2}, {0, 0, 1}},            // target on the eye: finite, along +z
    };
    for (const Case& c : cases) {
        Camera cam = MakeCamera(c.position, c.target, 90, c.roll);
        // SetUpCameraView fills cam.view and, as the inner loop checks, copies the same matrix
        // into projection.view.
        SetUpCameraView(&cam);
        ExpectVec(Apply(cam.view, c.world), c.view);
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 4; k++) {
                EXPECT_TRUE(std::isfinite(cam.view.m[r][k]));
                EXPECT_EQ(projection.view.m[r][k], cam.view.m[r][k]);
            }
    }
}

// Frames that are not 5:3: square pixels, both focal lengths from the 5:3
// view inside the frame (1920 x 1080: 1800 x 1080; 777 x 333: 555 x 333;
// 640 x 480: 640 x 384), f = 0.5 / tan(fov / 2) as a float.
TEST(Projection, SquarePixelsFromTheViewInsideTheFrame)
{
    // The expected focal lengths are the float products truncated toward zero: 1800 x 0.8660254 =
    // 1558.85 gives 1558, 555 x 0.5 = 277.5 gives 277, and 640 x 0.49999997 = 319.99998 gives 319.
    // Equal X and Y focals mean square pixels.
    struct Case { int width, height; float fov, focal; };
    const Case cases[] = {
        {1920, 1080, 90, 899}, {1920, 1080, 60, 1558},      // 1800 x 0.49999997, 1800 x 0.8660254
        {777, 333, 90, 277}, {777, 333, 60, 480},           // 555 x ...
        {640, 480, 90, 319}, {640, 480, 60, 554},           // 640 x ...
    };
    for (const Case& c : cases) {
        SetFrameSize(c.width, c.height);
        projection.viewFieldOfView = c.fov;
        SetUpProjection();
        EXPECT_EQ(projection.focalX, c.focal) << c.width << "x" << c.height << " " << c.fov;
        EXPECT_EQ(projection.focalY, c.focal) << c.width << "x" << c.height << " " << c.fov;
        // The centres are integer halves, so 777 x 333 gives 388 x 166.
        EXPECT_EQ(projection.centreX, c.width / 2);
        EXPECT_EQ(projection.centreY, c.height / 2);
    }
    SetFrameSize(500, 300);
}

TEST(Projection, ConstantsFromTheFieldOfView)
{
    UseDefaultFrameSize();
    struct Case { float fov, focalX, focalY; };
    // For the 500 x 300 frame, 90 degrees gives 249 and 60 gives 433, as above. Both a field of
    // view of 0 and NaN give the same finite 28647, and 180 still gives a positive 2.
    const Case cases[] = {{90, 249, 249}, {60, 433, 433}, {0, 28647, 28647}, {180, 2, 2}, {NAN, 28647, 28647}};
    for (const Case& c : cases) {
        projection.viewFieldOfView = c.fov;
        SetUpProjection();
        EXPECT_EQ(projection.focalX, c.focalX) << c.fov;
        EXPECT_EQ(projection.focalY, c.focalY) << c.fov;
        EXPECT_EQ(projection.centreX, 250);
        EXPECT_EQ(projection.centreY, 150);
    }
    projection.viewFieldOfView = 90;
    SetUpProjection();
    // Each side plane leans by atan2(half size, focal) less 0.00001 radians. Planes 0 and 1 mirror
    // each other in x, and 2 and 3 in y. A tolerance of 0 requires the setup to round exactly as
    // this double-to-float computation does.
    const double a = std::atan2(250.0, 249.0) - 0.00001, b = std::atan2(150.0, 249.0) - 0.00001;
    ExpectVec(projection.viewPlanes[0], {(float)std::cos(a), 0, (float)std::sin(a)}, 0);
    ExpectVec(projection.viewPlanes[1], {(float)-std::cos(a), 0, (float)std::sin(a)}, 0);
    ExpectVec(projection.viewPlanes[2], {0, (float)std::cos(b), (float)std::sin(b)}, 0);
    ExpectVec(projection.viewPlanes[3], {0, (float)-std::cos(b), (float)std::sin(b)}, 0);
}

TEST(SpotLightView, ScalePlanesAndMapRefresh)
{
    UseDefaultFrameSize();
    // A value set here that the spot light setup must not change, checked at 391.
    projection.focalX = 123;
    // The map is one row larger than the 256 x 256 pattern and filled with 9, so any write past
    // the copied area shows. The pattern bytes are i x 7 wrapped to 8 bits, so they differ from
    // row to row.
    std::vector<uint8_t> map(256 * 257, 9), pattern(256 * 256, 0);
    for (size_t i = 0; i < pattern.size(); i++) pattern[i] = (uint8_t)(i * 7);
    SpotLight light{};
    light.position = {0, 0, 0};
    light.target = {1, 0, 0};
    light.falloff = 90;
    light.shadowMap = map.data();
    light.spotPattern = pattern.data();
    SetUpSpotLightView(&light);
    EXPECT_EQ(light.lightScale, 125.0f);
    // The light's planes take the same form as the view planes, with 128 in place of the half
    // frame size and the light scale of 125 in place of the focal length.
    const double t = std::atan2(128.0, 125.0) - 0.00001;
    ExpectVec(light.lightPlanes[0], {(float)std::cos(t), 0, (float)std::sin(t)}, 0);
    ExpectVec(light.lightPlanes[3], {0, (float)-std::cos(t), (float)std::sin(t)}, 0);
    ExpectVec(Apply(light.lightView, {1, 0, 0}), {0, 0, 1});
    // Only the first 65280 bytes, 255 rows of 256, come from the pattern; the rest of the map,
    // including the extra row, must still read 9.
    EXPECT_EQ(0, std::memcmp(map.data(), pattern.data(), 65280));
    for (size_t i = 65280; i < map.size(); i++) ASSERT_EQ(map[i], 9);
    EXPECT_EQ(projection.focalX, 123.0f);   // the projection is not touched

    // Falloffs of 0, 180 and 400 degrees must still give a finite, positive scale.
    for (float falloff : {0.0f, 180.0f, 400.0f}) {
        light.falloff = falloff;
        SetUpSpotLightView(&light);
        EXPECT_TRUE(std::isfinite(light.lightScale) && light.lightScale > 0) << falloff;
    }
}

struct FreeCameraTest : ::testing::Test {
    void SetUp() override
    {
        UseDefaultFrameSize();
        // Each test starts from a zeroed free camera at the origin with a 90 degree field of view.
        freeCamera = FreeCamera{};
        freeCamera.fieldOfView = 90;
    }
};

TEST_F(FreeCameraTest, MovesAndTurns)
{
    // At zero yaw, forward is +z and sideways is -x; a yaw of 90 turns forward to -x.
    MoveForward(5);
    ExpectVec(freeCamera.position, {0, 0, 5});
    freeCamera.position = {0, 0, 0};
    freeCamera.yaw = 90;
    MoveForward(5);
    ExpectVec(freeCamera.position, {-5, 0, 0});
    freeCamera = FreeCamera{};
    MoveSideways(5);
    ExpectVec(freeCamera.position, {-5, 0, 0});
}

TEST_F(FreeCameraTest, BoostWhenExactlyOneOfKeyAndToggle)
{
    struct Case { int key, toggle; float move, turn; };
    // Boost is on when exactly one of key and toggle is set: a step of 5 becomes 25 and a turn of
    // 1 becomes 3. With both set it is off again.
    const Case cases[] = {{0, 0, 5, 1}, {1, 0, 25, 3}, {0, 1, 25, 3}, {1, 1, 5, 1}};
    for (const Case& c : cases) {
        freeCamera = FreeCamera{};
        freeCamera.boostKey = c.key;
        freeCamera.boostToggle = c.toggle;
        MoveForward(5);
        EXPECT_FLOAT_EQ(freeCamera.position.z, c.move);
        MoveSideways(5);
        EXPECT_FLOAT_EQ(freeCamera.position.x, -c.move);
        TurnCamera(1, 1, 1);
        EXPECT_EQ(freeCamera.pitch, c.turn);
        EXPECT_EQ(freeCamera.yaw, c.turn);
        EXPECT_EQ(freeCamera.roll, c.turn);
    }
}

// Moving forward goes along the view's +z, sideways along its -x, for any turn.
TEST_F(FreeCameraTest, ViewAgreesWithTheMoves)
{
    struct Case { float pitch, yaw, roll; };
    // These turns include one near vertical at a pitch of 89 and one with roll.
    const Case cases[] = {{0, 0, 0}, {0, 90, 0}, {30, 45, 0}, {-60, 200, 0}, {10, -30, 25}, {89, 0, 0}};
    for (const Case& c : cases) {
        freeCamera.position = {1, 2, 3};
        freeCamera.pitch = c.pitch;
        freeCamera.yaw = c.yaw;
        freeCamera.roll = c.roll;
        SetUpFreeCameraView(&freeCamera);
        const Matrix34 view = freeCamera.view;
        // The free camera's view matrix is also copied byte for byte into projection.view.
        EXPECT_EQ(std::memcmp(&view, &projection.view, sizeof view), 0);
        ExpectVec(Apply(view, {1, 2, 3}), {0, 0, 0});
        MoveForward(5);
        // The move uses the position after setup, so a step of 5 must land 5 ahead on the view's
        // +z axis whatever the turn.
        ExpectVec(Apply(view, freeCamera.position), {0, 0, 5}, 1e-4f);
        // Sideways is only checked without pitch or roll.
        if (c.pitch == 0 && c.roll == 0) {
            freeCamera.position = {1, 2, 3};
            MoveSideways(5);
            ExpectVec(Apply(view, freeCamera.position), {-5, 0, 0}, 1e-4f);
        }
    }
}

// The first visible camera and spot light of the frame; a frame with every
// camera hidden keeps the camera it had, while the spot light becomes none.
TEST(FrameView, CameraAndSpotLightChoice)
{
    struct Case { uint32_t cameraFlags[2], spotFlags[2]; int camera, spot; };
    // An index of -1 means the camera stays the one set before the call, while the spot light
    // becomes nullptr.
    const Case cases[] = {
        {{0, 0}, {0, 0}, 0, 0}, {{HiddenFlag, 0}, {HiddenFlag, 0}, 1, 1},
        {{HiddenFlag, HiddenFlag}, {HiddenFlag, HiddenFlag}, -1, -1},
    };
    for (const Case& c : cases) {
        PipeScene s;
        for (int i = 0; i < 2; i++) {
            s.cameras.push_back(MakeCamera({0, 0, 0}, {0, 0, 1}));
            s.cameras[i].flags = c.cameraFlags[i];
            s.spots.push_back(SpotLight{});
            s.spots[i].flags = c.spotFlags[i];
        }
        SceneInfo* scene = s.Finish();
        // A camera outside the scene, so the all-hidden case can show that the old camera is kept.
        Camera before{};
        scene->activeCamera = &before;
        // Pointing at the first spot light beforehand lets the all-hidden case show that it is
        // reset to nullptr.
        scene->activeSpotLight = &s.spots[0];
        ChooseCameraAndLight(scene);
        EXPECT_EQ(scene->activeCamera, c.camera < 0 ? &before : &s.cameras[c.camera]);
        EXPECT_EQ(scene->activeSpotLight, c.spot < 0 ? nullptr : &s.spots[c.spot]);
    }
}

// The free camera's view when it is on, or when the scene has no camera.
TEST_F(FreeCameraTest, FrameViewFromTheFreeCameraWhenOn)
{
    PipeScene s;
    s.cameras.push_back(MakeCamera({0, 0, -10}, {0, 0, 0}, 60));
    SceneInfo* scene = s.Finish();
    freeCamera.position = {5, 0, 0};
    struct Case { int enabled; bool camera; float wantX; float focal; };
    // When the free camera is off, the scene camera on the z axis leaves the origin at x 0, with a
    // focal length of 433 from 60 degrees. When it is on, or when the scene has no camera, the
    // free camera at x 5 puts the origin at x -5, with 249 from 90 degrees.
    const Case cases[] = {{0, true, 0, 433}, {1, true, -5, 249}, {0, false, -5, 249}};
    for (const Case& c : cases) {
        freeCamera.enabled = c.enabled;
        scene->activeCamera = c.camera ? &s.cameras[0] : nullptr;
        SetUpFrameView(scene);
        EXPECT_FLOAT_EQ(Apply(projection.view, {0, 0, 0}).x, c.wantX);
        EXPECT_EQ(projection.focalX, c.focal);
    }
}

}  // namespace
