// Per-frame scene animation: frame wrap, material scrolling, every keyframer
// node, world matrices through the parent chain, and the deforming modifiers.
#include "anim/track.h"
#include "anim/update.h"
#include <bit>
#include <cmath>
#include "core/counters.h"

// Applied is set once the single-modifier path has deformed the object. Active mirrors
// IsModifierActive. Changed means a parameter track moved a parameter this frame.
enum : uint32_t { ModifierApplied = 0x01, ModifierActive = 0x02, ModifierChanged = 0x04 };

static constexpr float halfPi = 1.5707964f;

// The node's record when it is an object or a dummy, else none.
static SceneObject* ParentObject(SceneInfo* scene, uint32_t node)
{
    // A missing, out-of-range or non-object parent gives null, so the child keeps its own
    // placement.
    if (node == noParent || node >= scene->nodeCount) return nullptr;
    const KeyNode& parent = scene->nodes[node];
    if (parent.kind != NodeObject && parent.kind != NodeDummy) return nullptr;
    return (SceneObject*)parent.target;
}

static Camera* ParentCamera(SceneInfo* scene, uint32_t node)
{
    if (node == noParent || node >= scene->nodeCount) return nullptr;
    const KeyNode& parent = scene->nodes[node];
    return parent.kind == NodeCamera ? (Camera*)parent.target : nullptr;
}

static void SetFlag(uint32_t& flags, uint32_t bit, bool on)
{
    if (on) flags |= bit;
    else flags &= ~bit;
}

// Omni and spot lights: an object parent carries them along fully, a camera
// parent only by its position.
static void PlaceLight(SceneInfo* scene, uint32_t parentNode, Vec3& position)
{
    if (SceneObject* parent = ParentObject(scene, parentNode)) TransformPoint(parent->world, position, position);
    else if (Camera* camera = ParentCamera(scene, parentNode)) VecAdd(position, camera->position, position);
}

// Slots: 0 position, 1 scale, 2 rotation, 3 morph, 4 hidden, 5 caster, 6 receiver. A null vector
// or rotation track leaves its value as it was. A null step track returns 0, which clears its
// flag.
static void UpdateObjectNode(SceneInfo* scene, SceneObject* object, Track* const* s, float f)
{
    EvaluateVectorTrack(s[0], object->position, f);
    EvaluateVectorTrack(s[1], object->scale, f);
    EvaluateRotationTrack(s[2], object->rotation, f);
    SetFlag(object->flags, ObjectHidden, EvaluateStepTrack(s[4], f) != 0);
    SetFlag(object->flags, ObjectCaster, EvaluateStepTrack(s[5], f) != 0);
    SetFlag(object->flags, ObjectReceiver, EvaluateStepTrack(s[6], f) != 0);
    // Seeded with the current morph so that a missing morph track, which returns 0, leaves it in
    // place while ObjectMorph is cleared.
    MorphResult morph = {object->morphFrom, object->morphTo, object->morphBlend};
    const bool morphing = EvaluateMorphTrack(s[3], morph, f) == 1;
    object->morphFrom = morph.from;
    object->morphTo = morph.to;
    object->morphBlend = morph.blend;
    SetFlag(object->flags, ObjectMorph, morphing);

    Matrix34 local, scale;
    // The rotation matrix receives the position in its fourth column, and the scale matrix is then
    // multiplied in.
    QuatToMatrix(object->rotation, local);
    local.m[0][3] = object->position.x;
    local.m[1][3] = object->position.y;
    local.m[2][3] = object->position.z;
    MatrixScale(object->scale, scale);
    MatrixMultiply(local, scale, object->world);
    // A parent later in the node list still holds last frame's matrix.
    if (SceneObject* parent = ParentObject(scene, object->parentNode))
        MatrixMultiply(parent->world, object->world, object->world);
    // Modifiers run after the world matrix is built, at the same frame.
    ApplyModifiers(object, f);
}

void ClampSceneFrame(SceneInfo* scene)
{
    // Example with first 0 and last 100: frame 101 becomes 0, and frame -1 becomes 100.
    if ((double)scene->lastFrame < scene->currentFrame) scene->currentFrame = (float)scene->firstFrame;
    if ((double)scene->firstFrame > scene->currentFrame) scene->currentFrame = (float)scene->lastFrame;
}

void UpdateScene(SceneInfo* scene)
{
    ClampSceneFrame(scene);
    const float f = scene->currentFrame;

    for (uint32_t i = 0; i < scene->materialCount; i++) {
        Material& m = scene->materials[i];
        // Material offsets with no track keep their last value.
        EvaluateFloatTrack(m.vOffsetTrack, m.vOffset, f);
        EvaluateFloatTrack(m.uOffsetTrack, m.uOffset, f);
    }

    for (uint32_t i = 0; i < scene->nodeCount; i++) {
        KeyNode& node = scene->nodes[i];
        Track* const* s = node.tracks.slot;
        // Nodes with no target record are skipped whatever their kind.
        if (!node.target) continue;
        switch (node.kind) {
        case NodeObject:
        case NodeDummy:
            UpdateObjectNode(scene, (SceneObject*)node.target, s, f);
            break;
        case NodeCamera: {
            Camera* camera = (Camera*)node.target;
            // Camera slots: 0 position, 1 field of view, 2 roll, 3 hidden. An object parent moves
            // only the position; field of view and roll stay as keyed.
            SetFlag(camera->flags, HiddenFlag, EvaluateStepTrack(s[3], f) != 0);
            EvaluateVectorTrack(s[0], camera->position, f);
            EvaluateFloatTrack(s[1], camera->fov, f);
            EvaluateFloatTrack(s[2], camera->roll, f);
            if (SceneObject* parent = ParentObject(scene, camera->parentNode))
                TransformPoint(parent->world, camera->position, camera->position);
            break;
        }
        // The target is its own node, but it writes into the same Camera record as the camera
        // node.
        case NodeCameraTarget: {
            Camera* camera = (Camera*)node.target;
            EvaluateVectorTrack(s[0], camera->target, f);
            if (SceneObject* parent = ParentObject(scene, camera->targetParentNode))
                TransformPoint(parent->world, camera->target, camera->target);
            break;
        }
        case NodeOmni: {
            OmniLight* light = (OmniLight*)node.target;
            // Omni slots: 0 position, 1 colour, 2 hidden.
            SetFlag(light->flags, HiddenFlag, EvaluateStepTrack(s[2], f) != 0);
            EvaluateVectorTrack(s[0], light->position, f);
            EvaluateVectorTrack(s[1], light->colour, f);
            PlaceLight(scene, light->parentNode, light->position);
            break;
        }
        case NodeSpot: {
            SpotLight* light = (SpotLight*)node.target;
            // Spot slots: 0 position, 1 colour, 2 roll, 3 hotspot, 4 falloff, 5 hidden.
            SetFlag(light->flags, HiddenFlag, EvaluateStepTrack(s[5], f) != 0);
            EvaluateVectorTrack(s[0], light->position, f);
            EvaluateVectorTrack(s[1], light->colour, f);
            EvaluateFloatTrack(s[2], light->roll, f);
            EvaluateFloatTrack(s[3], light->hotspot, f);
            EvaluateFloatTrack(s[4], light->falloff, f);
            PlaceLight(scene, light->parentNode, light->position);
            break;
        }
        case NodeSpotTarget: {
            SpotLight* light = (SpotLight*)node.target;
            EvaluateVectorTrack(s[0], light->target, f);
            if (SceneObject* parent = ParentObject(scene, light->targetParentNode))
                TransformPoint(parent->world, light->target, light->target);
            break;
        }
        default:
            break;
        }
    }
}

int IsModifierActive(const Modifier* modifier)
{
    // Only kinds 1 to 3 can be active, and only while the first or second parameter is nonzero.
    // For example, a bend with both at 0 is inactive.
    if (modifier->kind < 1 || modifier->kind > 3) return 0;
    return modifier->params[0] != 0.0f || modifier->params[1] != 0.0f;
}

// Parameters 2, 3 and 4 are read as integers stored in the bits of a float slot, not converted
// from a float value.
static uint32_t WholeParam(const Modifier* modifier, int i) { return std::bit_cast<uint32_t>(modifier->params[i]); }

// The authoring tool's axis 1 and 2 are exchanged. An axis number beyond 2
// (not made by the tool) is taken as the tool's axis 2: working axis 1, the
// y extent, turned about x like axis 2.
static int WorkingAxis(const Modifier* modifier)
{
    // Tool axis 0 stays 0, tool axis 1 becomes 2, and any other number becomes 1.
    switch (WholeParam(modifier, 2)) {
    case 0: return 0;
    case 1: return 2;
    default: return 1;
    }
}

static float Component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Everything a deformation needs besides the points: the gizmo and axis turns
// with their inverses, and the kind's constants.
struct DeformFrame {
    // g is the gizmo and gi its inverse; a is the axis turn and ai its inverse; c is the centre
    // subtracted first.
    Matrix34 g, gi, a, ai;
    Vec3 c;
};

// The deformation loops measure along q.z. For working axis 2 no aligning turn is added. A bend
// adds a turn about z by the negated second parameter in degrees.
static void MakeDeformFrame(const Modifier* modifier, int w, bool bend, DeformFrame& d)
{
    Matrix34 a;
    MatrixIdentity(a);
    if (bend) {
        if (w == 0) {
            MatrixRotateY(a, a, halfPi);
            MatrixRotateZ(a, a, halfPi);
        } else if (w == 1) {
            MatrixRotateX(a, a, halfPi);
        }
        MatrixRotateZ(a, a, (float)(modifier->params[1] * -(double)degToRad));
    } else {
        if (w == 0) MatrixRotateY(a, a, -halfPi);
        else if (w == 1) MatrixRotateX(a, a, halfPi);
    }
    d.a = a;
    MatrixInvert(a, d.ai);
    d.g = modifier->gizmo;
    MatrixInvert(modifier->gizmo, d.gi);
    d.c = modifier->centre;
}

// Centre, then gizmo, then axis turn; OutOfFrame undoes them in the reverse order. Swapping the
// order would not return points to their place.
static Vec3 IntoFrame(const DeformFrame& d, const Vec3& p)
{
    Vec3 q;
    VecSubtract(p, d.c, q);
    TransformPoint(d.g, q, q);
    TransformPoint(d.a, q, q);
    return q;
}

static Vec3 OutOfFrame(const DeformFrame& d, Vec3 q)
{
    TransformPoint(d.ai, q, q);
    TransformPoint(d.gi, q, q);
    VecAdd(q, d.c, q);
    return q;
}

// Points are read and written with strides so that the object's vertex
// positions can be the destination.
static void CopyPoints(const Vec3* source, size_t sourceStride, Vec3* destination, size_t destinationStride,
                       uint32_t count)
{
    const char* s = (const char*)source;
    char* o = (char*)destination;
    for (uint32_t i = 0; i < count; i++, s += sourceStride, o += destinationStride) *(Vec3*)o = *(const Vec3*)s;
}

static void Bend(const Modifier* modifier, const Vec3* source, size_t sourceStride, Vec3* destination,
                 size_t destinationStride, uint32_t count)
{
    const int w = WorkingAxis(modifier);
    // The extent along the working axis comes from the modifier's bounds.
    const double e = (double)Component(modifier->boundsMax, w) - Component(modifier->boundsMin, w);
    const double a = modifier->params[0] * (double)degToRad;
    // The radius makes an arc of the bend angle as long as the extent. Example: extent 10 and 90
    // degrees give r ≈ 6.37. Angles under 0.0001 rad count as no bend.
    const double r = std::fabs(a) < 0.0001 ? 0.0 : e / a;
    if (r == 0.0) return CopyPoints(source, sourceStride, destination, destinationStride, count);
    DeformFrame d;
    MakeDeformFrame(modifier, w, true, d);
    const char* s = (const char*)source;
    char* o = (char*)destination;
    for (uint32_t i = 0; i < count; i++, s += sourceStride, o += destinationStride) {
        Vec3 q = IntoFrame(d, *(const Vec3*)s);
        // At z = 0, theta = π, so cos = -1 and sin = 0. x then stays x and z becomes 0, which
        // means points on the frame origin do not move.
        const double theta = piFloat - q.z / r;
        const double ct = std::cos(theta), st = std::sin(theta);
        const double x = q.x;
        q.x = (float)((ct + 1) * r - x * ct);
        q.z = (float)((r - x) * st);
        *(Vec3*)o = OutOfFrame(d, q);
    }
}

static void Taper(const Modifier* modifier, const Vec3* source, size_t sourceStride, Vec3* destination,
                  size_t destinationStride, uint32_t count)
{
    const int w = WorkingAxis(modifier);
    const double e = (double)Component(modifier->boundsMax, w) - Component(modifier->boundsMin, w);
    // A zero extent would make k infinite: the points are copied instead.
    const double k = e == 0.0 ? 0.0 : 1.0 / e;
    if (k == 0.0) return CopyPoints(source, sourceStride, destination, destinationStride, count);
    // Effect 0 scales x only, effect 1 scales y only, and any other value scales both. Symmetric
    // uses |t|, so both sides of the origin taper alike.
    const uint32_t effect = WholeParam(modifier, 3);
    const bool symmetric = WholeParam(modifier, 4) != 0;
    const double amount = modifier->params[0], curve = modifier->params[1];
    DeformFrame d;
    MakeDeformFrame(modifier, w, false, d);
    const char* s = (const char*)source;
    char* o = (char*)destination;
    for (uint32_t i = 0; i < count; i++, s += sourceStride, o += destinationStride) {
        Vec3 q = IntoFrame(d, *(const Vec3*)s);
        double t = q.z * k;
        if (symmetric) t = std::fabs(t);
        // Example with amount 0.5 and curve 0: t = 1 gives g = 1.5, and t = 0 gives 1, leaving the
        // origin's cross-section unscaled.
        const double g = 1 + t * (amount + (1 - t) * curve);
        if (effect != 1) q.x = (float)(q.x * g);
        if (effect != 0) q.y = (float)(q.y * g);
        *(Vec3*)o = OutOfFrame(d, q);
    }
}

static void Stretch(const Modifier* modifier, const Vec3* source, size_t sourceStride, Vec3* destination,
                    size_t destinationStride, uint32_t count)
{
    const int w = WorkingAxis(modifier);
    const double lo = Component(modifier->boundsMin, w);
    const double e = (double)Component(modifier->boundsMax, w) - lo;
    const double s = modifier->params[0], amp = modifier->params[1];
    // A zero stretch or a zero extent copies the points unchanged.
    if (s == 0.0 || e == 0.0) return CopyPoints(source, sourceStride, destination, destinationStride, count);
    // A negative amplification maps to a factor below 1. For example, amp = -1 gives k = 0.5, and
    // amp = 1 gives k = 2.
    const double k = amp >= 0 ? amp + 1 : 1 / (1 - amp);
    double stretch, g;
    // Example with s = 1 and amp = 0: stretch = 2 and g = 0.5. With s = -1 the axis halves and g =
    // 2.
    if (s >= 0) {
        stretch = s + 1;
        g = 1 / (k * s + 1);
    } else {
        stretch = -1 / (s - 1);
        g = 1 - k * s;
    }
    DeformFrame d;
    MakeDeformFrame(modifier, w, false, d);
    const char* p = (const char*)source;
    char* o = (char*)destination;
    for (uint32_t i = 0; i < count; i++, p += sourceStride, o += destinationStride) {
        Vec3 q = IntoFrame(d, *(const Vec3*)p);
        const double u = (q.z - lo) / e;
        // h is 1 at both bounds (u = 0 and u = 1) and g at the middle (u = 0.5). Example: g = 0.5
        // narrows the middle to half.
        const double h = 1 + 4 * (1 - g) * (u * u - u);
        q.x = (float)(q.x * h);
        q.y = (float)(q.y * h);
        // Scales the axis about the frame origin, not about the lower bound.
        q.z = (float)(q.z * stretch);
        *(Vec3*)o = OutOfFrame(d, q);
    }
}

void DeformBend(const Modifier* modifier, const Vec3* source, Vec3* destination, uint32_t count)
{
    // Public forms for packed arrays, where both strides are one Vec3.
    Bend(modifier, source, sizeof(Vec3), destination, sizeof(Vec3), count);
}

void DeformTaper(const Modifier* modifier, const Vec3* source, Vec3* destination, uint32_t count)
{
    Taper(modifier, source, sizeof(Vec3), destination, sizeof(Vec3), count);
}

void DeformStretch(const Modifier* modifier, const Vec3* source, Vec3* destination, uint32_t count)
{
    Stretch(modifier, source, sizeof(Vec3), destination, sizeof(Vec3), count);
}

// One modifier's deformation of its input into a destination with the given stride.
static void Deform(const Modifier* modifier, Vec3* destination, size_t stride, uint32_t count)
{
    // The input is always read packed, while the destination takes the caller's stride. A null
    // input or destination is skipped without being counted.
    if (!modifier->input || !destination) return;
    Count(CountModifierDeforms);
    switch (modifier->kind) {
    case 1: Bend(modifier, modifier->input, sizeof(Vec3), destination, stride, count); break;
    case 2: Taper(modifier, modifier->input, sizeof(Vec3), destination, stride, count); break;
    case 3: Stretch(modifier, modifier->input, sizeof(Vec3), destination, stride, count); break;
    default: break;
    }
}

static void DeformIntoObject(const Modifier* modifier, SceneObject* object)
{
    // Writes the positions inside the Vertex array in place, stepping by the size of a whole
    // Vertex.
    if (object->vertices) Deform(modifier, &object->vertices[0].position, sizeof(Vertex), object->vertexCount);
}

void ApplyModifiers(SceneObject* object, float frame)
{
    Modifier* list = object->modifiers;
    if (!list) return;
    for (Modifier* m = list; m; m = m->next) {
        bool changed = false;
        // Changed is set when any of the 12 tracked parameters ends the frame with a value
        // different from its value before.
        for (int i = 0; i < 12; i++) {
            if (!m->paramTracks[i]) continue;
            const float before = m->params[i];
            EvaluateFloatTrack(m->paramTracks[i], m->params[i], frame);
            if (m->params[i] != before) changed = true;
        }
        SetFlag(m->modifierFlags, ModifierChanged, changed);
        SetFlag(m->modifierFlags, ModifierActive, IsModifierActive(m) != 0);
    }

    // A lone modifier that is unchanged is skipped if it is already applied or active. A changed
    // one is always deformed, even while inactive.
    if (!list->next) {
        const uint32_t f = list->modifierFlags;
        if (!(f & ModifierChanged) && (f & (ModifierApplied | ModifierActive))) return;
        list->modifierFlags |= ModifierApplied;
        DeformIntoObject(list, object);
        return;
    }

    Modifier* first = nullptr;
    Modifier* last = nullptr;
    for (Modifier* m = list; m; m = m->next) {
        const uint32_t f = m->modifierFlags;
        // The pending span runs from the first to the last active link that changed or was never
        // applied.
        if ((f & ModifierActive) && ((f & ModifierChanged) || !(f & ModifierApplied))) {
            if (!first) first = m;
            last = m;
        }
    }
    if (!first) return;
    if (first == last) {
        // With lastApplied cleared, the next chain walk treats this link as feeding no one and
        // rewrites its successor's input.
        first->lastApplied = nullptr;
        DeformIntoObject(first, object);
        return;
    }
    // A link whose input was rewritten on this walk passes its new shape on,
    // so an early change reaches every later link in the same frame.
    Modifier* m = first;
    bool fresh = (m->modifierFlags & ModifierChanged) != 0;
    // Inactive links are passed over, so m feeds the next active one. lastApplied records which
    // link m last wrote to, and writing again is skipped when nothing upstream changed.
    for (Modifier* n = first->next; n; n = n->next) {
        if (n->modifierFlags & ModifierActive) {
            bool rewritten = false;
            if (fresh || m->lastApplied != n) {
                if (m->input && n->input) Deform(m, n->input, sizeof(Vec3), object->vertexCount);
                m->lastApplied = n;
                rewritten = true;
            }
            m = n;
            fresh = rewritten || (m->modifierFlags & ModifierChanged);
        }
        if (n == last) break;
    }
    // The last pending link deforms the object itself, even when links after it are active.
    DeformIntoObject(last, object);
}
