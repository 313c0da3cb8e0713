// Scene animation: frame wrap, flags, parent chain, and the modifiers.
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include "anim/update.h"
#include "core/counters.h"
#include "tests/pipe_scene.h"

namespace {

void ExpectVec(const Vec3& got, const Vec3& want, float tol = 1e-4f)
{
    // Each component is compared within tol; a tol of 0 demands exact equality.
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

TEST(UpdateScene, FrameWraps)
{
    struct Case { uint32_t first, last; float frame, want; };
    // A frame past the last wraps to the first, and one before the first wraps to the last,
    // dropping the overshoot: 100.5 gives 0, not 0.5. Both ends stay as they are.
    const Case cases[] = {
        {0, 100, 100.5f, 0}, {0, 100, -0.1f, 100}, {0, 100, 50, 50}, {0, 100, 100, 100},
        {0, 100, 0, 0}, {10, 20, 5, 20}, {10, 20, 25, 10},
    };
    for (const Case& c : cases) {
        PipeScene s;
        SceneInfo* scene = s.Finish(c.first, c.last);
        scene->currentFrame = c.frame;
        UpdateScene(scene);
        EXPECT_EQ(scene->currentFrame, c.want) << c.frame;
    }
}

TEST(UpdateScene, AbsentStepTracksClearFlags)
{
    PipeScene s;
    s.AddObject({{0, 0, 0}}, {}, ObjectHidden | ObjectCaster | ObjectReceiver | ObjectSorted);
    s.cameras.push_back(MakeCamera({0, 0, 0}, {0, 0, 1}));
    s.cameras[0].flags = HiddenFlag;
    s.AddNode(NodeObject, 0);
    s.AddNode(NodeCamera, 0);
    SceneInfo* scene = s.Finish();
    UpdateScene(scene);
    // A node with no tracks clears the hidden, caster and receiver flags, while ObjectSorted
    // survives.
    EXPECT_EQ(s.objects[0].flags, (uint32_t)ObjectSorted);
    // The camera's HiddenFlag is cleared the same way.
    EXPECT_EQ(s.cameras[0].flags, 0u);

    PipeScene h;
    h.AddObject({{0, 0, 0}}, {});
    // Step tracks in slots 4, 5 and 6 with values 1, 0 and 7 leave only ObjectHidden and
    // ObjectReceiver set.
    h.AddNode(NodeObject, 0, {{4, h.StepTrack({{0, 1}})}, {5, h.StepTrack({{0, 0}})}, {6, h.StepTrack({{0, 7}})}});
    UpdateScene(h.Finish());
    EXPECT_EQ(h.objects[0].flags, (uint32_t)(ObjectHidden | ObjectReceiver));
}

// Child node 0 with its parent at node 1 lags a frame; with the parent first it does not.
TEST(UpdateScene, ParentLaterInListLagsOneFrame)
{
    for (bool parentFirst : {false, true}) {
        PipeScene s;
        s.AddObject({{0, 0, 0}}, {});   // child
        s.AddObject({{0, 0, 0}}, {});   // parent
        // The child sits 1 along x from its parent, and the parent moves from x 0 at frame 0 to x
        // 10 at frame 10.
        Track* childPos = s.VectorTrack({{0, {1, 0, 0}}});
        Track* parentPos = s.VectorTrack({{0, {0, 0, 0}}, {10, {10, 0, 0}}});
        if (parentFirst) {
            s.AddNode(NodeObject, 1, {{0, parentPos}});
            s.AddNode(NodeObject, 0, {{0, childPos}});
            s.objects[0].parentNode = 0;
        } else {
            s.AddNode(NodeObject, 0, {{0, childPos}});
            s.AddNode(NodeObject, 1, {{0, parentPos}});
            s.objects[0].parentNode = 1;
        }
        SceneInfo* scene = s.Finish();
        scene->currentFrame = 0;
        UpdateScene(scene);
        // Two updates at frame 0 let both orders settle before the jump.
        UpdateScene(scene);
        EXPECT_FLOAT_EQ(s.objects[0].world.m[0][3], 1);
        scene->currentFrame = 10;
        UpdateScene(scene);
        EXPECT_FLOAT_EQ(s.objects[1].world.m[0][3], 10);
        // With the child first, it still uses the parent's matrix from the previous update: x 0
        // plus 1.
        EXPECT_FLOAT_EQ(s.objects[0].world.m[0][3], parentFirst ? 11 : 1) << parentFirst;
        UpdateScene(scene);
        // One update later both orders agree at 10 + 1.
        EXPECT_FLOAT_EQ(s.objects[0].world.m[0][3], 11);
    }
}

TEST(UpdateScene, WorldIsRotationTimesScaleAndPosition)
{
    PipeScene s;
    s.AddObject({{0, 0, 0}}, {});
    const float h = std::sqrt(0.5f);
    s.objects[0].rotation = {h, 0, 0, h};   // 90 degrees about z
    // Slot 0 is the position track (5, 6, 7) and slot 1 the scale track (2, 3, 4).
    s.AddNode(NodeObject, 0, {{0, s.VectorTrack({{0, {5, 6, 7}}})}, {1, s.VectorTrack({{0, {2, 3, 4}}})}});
    UpdateScene(s.Finish());
    Vec3 p;
    TransformPoint(s.objects[0].world, {1, 0, 0}, p);
    ExpectVec(p, {5, 8, 7});    // scaled to (2, 0, 0), turned onto y, moved
    TransformPoint(s.objects[0].world, {0, 1, 0}, p);
    // (0, 1, 0) scales to (0, 3, 0), turns to (-3, 0, 0) and moves to (2, 6, 7).
    ExpectVec(p, {2, 6, 7});
}

// A camera under an object follows its whole matrix; lights under a camera
// move by its position only.
TEST(UpdateScene, CameraUnderObjectAndLightsUnderCamera)
{
    PipeScene s;
    s.AddObject({{0, 0, 0}}, {});
    const float h = std::sqrt(0.5f);
    s.objects[0].rotation = {h, 0, 0, h};
    s.cameras.push_back(MakeCamera({0, 0, 0}, {0, 0, 0}));
    s.omnis.push_back(OmniLight{});
    s.omnis[0].parentNode = 1;
    s.spots.push_back(SpotLight{});
    s.spots[0].parentNode = 1;
    s.spots[0].targetParentNode = 0;
    s.cameras[0].parentNode = 0;
    s.cameras[0].targetParentNode = 0;
    // Nodes 0 to 5 are the object, camera, camera target, omni, spot and spot target, and the
    // parentNode values index this list.
    s.AddNode(NodeObject, 0, {{0, s.VectorTrack({{0, {10, 0, 0}}})}});
    s.AddNode(NodeCamera, 0, {{0, s.VectorTrack({{0, {1, 0, 0}}})}});
    s.AddNode(NodeCameraTarget, 0, {{0, s.VectorTrack({{0, {0, 2, 0}}})}});
    s.AddNode(NodeOmni, 0, {{0, s.VectorTrack({{0, {1, 0, 0}}})}});
    s.AddNode(NodeSpot, 0, {{0, s.VectorTrack({{0, {0, 0, 3}}})}});
    s.AddNode(NodeSpotTarget, 0, {{0, s.VectorTrack({{0, {1, 0, 0}}})}});
    UpdateScene(s.Finish());
    // The camera offset (1, 0, 0) turns with the object to (0, 1, 0) and adds its position (10, 0,
    // 0).
    ExpectVec(s.cameras[0].position, {10, 1, 0});
    // The target offset (0, 2, 0) turns to (-2, 0, 0), giving (8, 0, 0).
    ExpectVec(s.cameras[0].target, {8, 0, 0});
    // The omni only adds the camera's position: (1, 0, 0) + (10, 1, 0).
    ExpectVec(s.omnis[0].position, {11, 1, 0});
    ExpectVec(s.spots[0].position, {10, 1, 3});
    // The spot target hangs under the object node and turns with it: (1, 0, 0) becomes (0, 1, 0),
    // plus (10, 0, 0).
    ExpectVec(s.spots[0].target, {10, 1, 0});
}

TEST(UpdateScene, MaterialOffsetsAndSpotFields)
{
    PipeScene s;
    s.materials.push_back(Material{});
    s.materials[0].uOffsetTrack = s.FloatTrack({{0, 0.25f}});
    s.materials[0].vOffsetTrack = s.FloatTrack({{0, 0.5f}});
    s.materials.push_back(Material{});
    s.materials[1].uOffset = 7;     // no track: kept
    s.spots.push_back(SpotLight{});
    // Spot slots 2, 3 and 4 drive roll, hotspot and falloff, and step slot 5 sets HiddenFlag.
    s.AddNode(NodeSpot, 0, {{2, s.FloatTrack({{0, 30}})}, {3, s.FloatTrack({{0, 40}})},
                            {4, s.FloatTrack({{0, 50}})}, {5, s.StepTrack({{0, 1}})}});
    UpdateScene(s.Finish());
    EXPECT_EQ(s.materials[0].uOffset, 0.25f);
    EXPECT_EQ(s.materials[0].vOffset, 0.5f);
    EXPECT_EQ(s.materials[1].uOffset, 7.0f);
    EXPECT_EQ(s.spots[0].roll, 30.0f);
    EXPECT_EQ(s.spots[0].hotspot, 40.0f);
    EXPECT_EQ(s.spots[0].falloff, 50.0f);
    EXPECT_EQ(s.spots[0].flags, HiddenFlag);
}

Modifier MakeModifier(uint32_t kind, uint32_t axis, Vec3 lo, Vec3 hi)
{
    // The identity gizmo puts bounds and points in one space. params[2] carries the axis as raw
    // integer bits, not as a float value.
    Modifier m{};
    m.kind = kind;
    MatrixIdentity(m.gizmo);
    m.boundsMin = lo;
    m.boundsMax = hi;
    m.params[2] = std::bit_cast<float>(axis);
    return m;
}

TEST(Deform, BendZeroCopies)
{
    // With a bend angle of zero, every point is copied exactly.
    Modifier m = MakeModifier(1, 1, {0, 0, 0}, {0, 0, 10});
    const Vec3 in[3] = {{1, 2, 3}, {0, 0, 10}, {-4, 5, 6}};
    Vec3 out[3];
    DeformBend(&m, in, out, 3);
    for (int i = 0; i < 3; i++) ExpectVec(out[i], in[i], 0);
}

// 90 degrees curls the extent into a quarter circle of radius E / (pi / 2),
// whatever the working axis: arc length kept, start fixed, chord R sqrt 2.
TEST(Deform, BendNinetyCurlsAQuarterCircle)
{
    const float e = 10, r = e / 1.5707964f;
    {
        Modifier m = MakeModifier(1, 1, {0, 0, 0}, {0, 0, e});    // working axis z
        m.params[0] = 90;
        for (float z : {0.0f, 2.5f, 5.0f, 7.5f, 10.0f}) {
            Vec3 in = {0, 0, z}, out;
            DeformBend(&m, &in, &out, 1);
            const float a = z / r;
            // The curl turns about the centre (r, 0, 0): z = 10 gives angle pi / 2 and the point
            // (r, 0, r).
            ExpectVec(out, {r - r * std::cos(a), 0, r * std::sin(a)}, 1e-3f);
        }
    }
    for (uint32_t axis : {0u, 1u, 2u}) {
        // Axis 0 works along x, axis 1 along z and axis 2 along y.
        Vec3 hi = {0, 0, 0};
        (axis == 0 ? hi.x : axis == 1 ? hi.z : hi.y) = e;
        Modifier m = MakeModifier(1, axis, {0, 0, 0}, hi);
        m.params[0] = 90;
        m.params[1] = 30;
        Vec3 in[11], out[11];
        for (int i = 0; i <= 10; i++) in[i] = {hi.x * i / 10, hi.y * i / 10, hi.z * i / 10};
        DeformBend(&m, in, out, 11);
        ExpectVec(out[0], {0, 0, 0});
        Vec3 chord;
        VecSubtract(out[10], out[0], chord);
        // A quarter circle's chord is r sqrt 2, about 9.003 with r about 6.366.
        EXPECT_NEAR(VecLength(chord), r * std::sqrt(2.0f), 1e-3) << axis;
        for (int i = 0; i < 10; i++) {
            Vec3 step;
            VecSubtract(out[i + 1], out[i], step);
            // Neighbouring inputs are 1 apart, so each output step is about 0.999.
            EXPECT_NEAR(VecLength(step), 2 * r * std::sin(0.5 / r), 1e-3) << axis;   // a chord of arc 1
        }
    }
}

TEST(Deform, TaperScalesCrossAxes)
{
    struct Case { uint32_t effect, symmetric; float z; Vec3 want; };
    // params[0] is the amount, params[3] picks the scaled axes (2 both, 0 x only, 1 y only) and
    // params[4] sets symmetry. At amount 1 the scale is 1 + z / 10, so z 5 gives 1.5 and z -10
    // gives 0. Symmetric uses the size of z, giving 2.
    const Case cases[] = {
        {2, 0, 10, {2, 4, 10}}, {2, 0, 0, {1, 2, 0}}, {2, 0, 5, {1.5f, 3, 5}},
        {0, 0, 10, {2, 2, 10}}, {1, 0, 10, {1, 4, 10}},
        {2, 0, -10, {0, 0, -10}}, {2, 1, -10, {2, 4, -10}},
    };
    for (const Case& c : cases) {
        Modifier m = MakeModifier(2, 1, {0, 0, 0}, {0, 0, 10});
        m.params[0] = 1;
        m.params[3] = std::bit_cast<float>(c.effect);
        m.params[4] = std::bit_cast<float>(c.symmetric);
        Vec3 in = {1, 2, c.z}, out;
        DeformTaper(&m, &in, &out, 1);
        ExpectVec(out, c.want);
    }
    Modifier flat = MakeModifier(2, 1, {0, 0, 3}, {0, 0, 3});   // zero extent: copied
    flat.params[0] = 1;
    Vec3 in = {1, 2, 3}, out;
    DeformTaper(&flat, &in, &out, 1);
    ExpectVec(out, in, 0);
}

TEST(Deform, StretchAlongTheExtent)
{
    struct Case { float z; Vec3 want; };
    // With amount 1 the z values double, while the cross axes scale by 1 - 2t(1 - t) with t = z /
    // 10. So t 0.5 gives 0.5, t 0.25 gives 0.625, and both ends give 1.
    const Case cases[] = {{5, {0.5f, 1, 10}}, {0, {1, 2, 0}}, {10, {1, 2, 20}}, {2.5f, {0.625f, 1.25f, 5}}};
    for (const Case& c : cases) {
        Modifier m = MakeModifier(3, 1, {0, 0, 0}, {0, 0, 10});
        m.params[0] = 1;
        Vec3 in = {1, 2, c.z}, out;
        DeformStretch(&m, &in, &out, 1);
        ExpectVec(out, c.want);
    }
}

TEST(Deform, ActiveWhenKindKnownAndAParameterSet)
{
    struct Case { uint32_t kind; float p0, p1; int want; };
    // Kinds 1 to 3 become active once params[0] or params[1] is non-zero. Kinds 0 and 4 stay
    // inactive here even with parameters set.
    const Case cases[] = {{1, 0, 0, 0}, {1, 5, 0, 1}, {2, 0, 5, 1}, {3, 1, 1, 1}, {4, 1, 1, 0}, {0, 1, 0, 0}};
    for (const Case& c : cases) {
        Modifier m{};
        m.kind = c.kind;
        m.params[0] = c.p0;
        m.params[1] = c.p1;
        EXPECT_EQ(IsModifierActive(&m), c.want);
    }
}

// One object of points along z with a chain of modifiers over them.
struct ModifierChain : ::testing::Test {
    PipeScene s;
    std::vector<Modifier> mods;
    std::vector<std::vector<Vec3>> inputs;
    std::vector<Vec3> points = {{1, 2, 0}, {1, 2, 2.5f}, {1, 2, 5}, {1, 2, 7.5f}, {1, 2, 10}};

    void Build(std::vector<Modifier> list)
    {
        // Each modifier gets its own input buffer holding the original points, and next links it
        // to the following one.
        s.AddObject(points, {});
        mods = std::move(list);
        inputs.assign(mods.size(), points);
        for (size_t i = 0; i < mods.size(); i++) {
            mods[i].input = inputs[i].data();
            mods[i].next = i + 1 < mods.size() ? &mods[i + 1] : nullptr;
        }
        s.objects[0].modifiers = mods.data();
        s.Finish();
    }
    uint64_t Run(float frame)
    {
        // Returns how many deforms ApplyModifiers performed, read off the shared counter.
        const uint64_t before = counters.value[CountModifierDeforms];
        ApplyModifiers(&s.objects[0], frame);
        return counters.value[CountModifierDeforms] - before;
    }
    std::vector<Vec3> Result() const
    {
        std::vector<Vec3> r;
        for (uint32_t i = 0; i < s.objects[0].vertexCount; i++) r.push_back(s.objects[0].vertices[i].position);
        return r;
    }
    // The chain applied by hand to the original points.
    std::vector<Vec3> Expected(std::vector<const Modifier*> chain) const
    {
        // Applies kinds 1 to 3 in chain order, treating every listed modifier as applied.
        std::vector<Vec3> p = points, q(points.size());
        for (const Modifier* m : chain) {
            if (m->kind == 1) DeformBend(m, p.data(), q.data(), (uint32_t)p.size());
            if (m->kind == 2) DeformTaper(m, p.data(), q.data(), (uint32_t)p.size());
            if (m->kind == 3) DeformStretch(m, p.data(), q.data(), (uint32_t)p.size());
            p = q;
        }
        return p;
    }
    void ExpectShape(std::vector<const Modifier*> chain)
    {
        auto got = Result(), want = Expected(chain);
        for (size_t i = 0; i < got.size(); i++) ExpectVec(got[i], want[i], 1e-4f);
    }
    // Stretch and taper work over z 0 to 10 along axis 1; the taper scales both cross axes.
    Modifier Stretch(float s0) { Modifier m = MakeModifier(3, 1, {0, 0, 0}, {0, 0, 10}); m.params[0] = s0; return m; }
    Modifier Taper(float a) { Modifier m = MakeModifier(2, 1, {0, 0, 0}, {0, 0, 10}); m.params[0] = a; m.params[3] = std::bit_cast<float>(2u); return m; }
};

// A lone static modifier deforms only when inactive; a lone animated one on
// each frame where a parameter changes.
TEST_F(ModifierChain, SingleModifierRules)
{
    Build({Stretch(1)});
    EXPECT_EQ(Run(0), 0u);          // active, unchanged: the object keeps its points
    ExpectShape({});

    mods[0].params[0] = 0;          // inactive now: the input is written back
    s.objects[0].vertices[0].position = {9, 9, 9};
    EXPECT_EQ(Run(0), 1u);
    ExpectShape({});
    // After the write-back, bit 0x01 of modifierFlags is set.
    EXPECT_TRUE(mods[0].modifierFlags & 0x01);

    mods[0].paramTracks[0] = s.FloatTrack({{0, 0.5f}, {10, 1.0f}});
    EXPECT_EQ(Run(0), 1u);          // 0 -> 0.5: changed
    ExpectShape({&mods[0]});
    EXPECT_EQ(Run(0), 0u);          // same value again
    // The track reads 1.0 at frame 10, another change.
    EXPECT_EQ(Run(10), 1u);
    ExpectShape({&mods[0]});
}

TEST_F(ModifierChain, TwoModifiersChainAndSkipUnchangedLinks)
{
    Build({Stretch(1), Taper(1)});
    EXPECT_EQ(Run(0), 2u);
    ExpectShape({&mods[0], &mods[1]});
    // While both links are active, the first records the second as lastApplied.
    EXPECT_EQ(mods[0].lastApplied, &mods[1]);
    EXPECT_EQ(Run(0), 1u);          // first link already in place
    ExpectShape({&mods[0], &mods[1]});

    mods[1].params[0] = 0;          // second inactive: first alone into the object
    mods[1].params[1] = 0;
    EXPECT_EQ(Run(0), 1u);
    ExpectShape({&mods[0]});
    // With only the first link active, lastApplied goes back to null.
    EXPECT_EQ(mods[0].lastApplied, nullptr);
}

TEST_F(ModifierChain, ThreeModifiersPassChangesDownTheChain)
{
    Build({Stretch(1), Taper(0), Taper(0.5f)});
    // The inactive middle link is stepped over.
    EXPECT_EQ(Run(0), 2u);
    ExpectShape({&mods[0], &mods[2]});
    // lastApplied skips the inactive middle and names the third link.
    EXPECT_EQ(mods[0].lastApplied, &mods[2]);

    mods[1].params[0] = 1;          // middle becomes active
    // All three links now apply.
    EXPECT_EQ(Run(0), 3u);
    ExpectShape({&mods[0], &mods[1], &mods[2]});
    // Nothing changed, so a single deform runs, as with two links.
    EXPECT_EQ(Run(0), 1u);

    // An animated first link re-applies every later link in the same frame.
    mods[0].paramTracks[0] = s.FloatTrack({{0, 2.0f}});
    EXPECT_EQ(Run(0), 3u);
    ExpectShape({&mods[0], &mods[1], &mods[2]});
}

}  // namespace
