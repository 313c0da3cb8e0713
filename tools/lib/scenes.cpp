#include "tools/lib/scenes.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "tools/lib/meshes.h"
#include "tools/lib/paint.h"
#include "tools/lib/timeline.h"

namespace {

constexpr float pi = 3.14159265f;
using FK = std::pair<uint32_t, float>;
using VK = std::pair<uint32_t, Vec3>;

// ---- tracks ---------------------------------------------------------------------------

// A smooth spline through the keys; the ends ease in and out (tension 1 stops there).
ScnTrack Smooth(uint32_t id, const std::vector<VK>& keys, bool easeEnds = true) {
    ScnTrack t = ScnVectorTrack(id, keys);
    if (easeEnds && !t.vectorKeys.empty()) {
        t.vectorKeys.front().tension = 1;
        t.vectorKeys.back().tension = 1;
    }
    return t;
}
ScnTrack SmoothF(uint32_t id, const std::vector<FK>& keys, bool easeEnds = true) {
    ScnTrack t = ScnFloatTrack(id, keys);
    if (easeEnds && !t.floatKeys.empty()) {
        t.floatKeys.front().tension = 1;
        t.floatKeys.back().tension = 1;
    }
    return t;
}
// Straight lines between the keys (tangents equal to the segment's change).
ScnTrack Linear(uint32_t id, const std::vector<FK>& keys) {
    ScnTrack t = ScnFloatTrack(id, keys);
    t.makeTangents = false;
    auto& k = t.floatKeys;
    for (size_t i = 0; i + 1 < k.size(); i++) {
        float d = k[i + 1].value - k[i].value;
        k[i].outTangent = d;
        k[i + 1].inTangent = d;
    }
    return t;
}
// Every key holds still (zero tangents): eased moves from hold to hold.
ScnTrack Holds(uint32_t id, const std::vector<VK>& keys) {
    ScnTrack t = ScnVectorTrack(id, keys);
    for (auto& k : t.vectorKeys) k.tension = 1;
    return t;
}
// Straight on at an even speed from key to key, no easing: motion up to the cut.
ScnTrack Steady(uint32_t id, const std::vector<VK>& keys) {
    ScnTrack t = ScnVectorTrack(id, keys);
    t.makeTangents = false;
    auto& k = t.vectorKeys;
    for (size_t i = 0; i + 1 < k.size(); i++) {
        const Vec3 d = k[i + 1].value - k[i].value;
        k[i].outTangent = d;
        k[i + 1].inTangent = d;
    }
    return t;
}
ScnTrack Still(uint32_t id, Vec3 v) { return ScnVectorTrack(id, {{0, v}}); }
ScnTrack NoTurn() { return ScnRotationTrack(TrackRotation, {{0, 0, {0, 1, 0}}}); }
// A steady spin about `axis`: `turns` whole turns over `frames`, keys every quarter turn.
ScnTrack Spin(Vec3 axis, float turns, uint32_t frames, float startAngle = 0) {
    std::vector<ScnRotation> keys = {{0, startAngle, axis}};
    int steps = std::max(1, int(std::ceil(turns * 4)));
    for (int i = 1; i <= steps; i++) keys.push_back({uint32_t(std::lround(float(frames) * float(i) / float(steps))), turns * 2 * pi / float(steps), axis});
    return ScnRotationTrack(TrackRotation, keys);
}
// A closed loop of positions: the path function over one period (0..1).
ScnTrack Loop(uint32_t period, int keys, const std::function<Vec3(float)>& path) {
    std::vector<VK> k;
    for (int i = 0; i <= keys; i++) k.push_back({uint32_t(period * uint32_t(i) / uint32_t(keys)), path(float(i) / float(keys))});
    k.back().second = k.front().second;
    ScnTrack t = ScnVectorTrack(TrackPosition, k);
    t.loop = 1;
    t.loopLength = period;
    return t;
}
ScnTrack Steps(uint32_t id, const std::vector<std::pair<uint32_t, uint32_t>>& keys) { return ScnStepTrack(id, keys); }

// Whole-number modifier parameters share the 32 bits of a float.
float WholeParam(uint32_t v) { return std::bit_cast<float>(v); }

// ---- scene builder ------------------------------------------------------------------------

struct Builder {
    ScnScene s;
    uint32_t nextId = 1;

    uint16_t Map(const std::string& name) {
        for (size_t i = 0; i < s.textureMaps.size(); i++)
            if (s.textureMaps[i].name == name) return uint16_t(i);
        s.textureMaps.push_back({name, 0});
        return uint16_t(s.textureMaps.size() - 1);
    }
    uint16_t Material(const std::string& name, uint32_t shading, uint32_t flags, const std::string& one = "",
                      const std::string& two = "") {
        ScnMaterial m;
        m.name = name;
        m.shading = shading;
        m.materialFlags = flags;
        if (!one.empty()) m.maps.push_back({MapEntryOne, Map(one), 100});
        if (!two.empty()) m.maps.push_back({MapEntryTwo, Map(two), 100});
        s.materials.push_back(m);
        return uint16_t(s.materials.size() - 1);
    }
    ScnMaterial& LastMaterial() { return s.materials.back(); }

    uint32_t AddNode(uint32_t kind, uint32_t id, std::vector<ScnTrack> tracks) {
        s.nodes.push_back({kind, id, std::move(tracks), 0});
        return uint32_t(s.nodes.size() - 1);
    }
    // An object and its node; position, rotation and scale tracks default to still values.
    uint32_t Object(const std::string& name, const Mesh& mesh, uint32_t flags, std::vector<ScnTrack> tracks,
                    uint32_t parentNode = noParent, std::vector<ScnModifier> modifiers = {}) {
        uint32_t id = nextId++;
        ScnObject o = MakeObject(name, id, mesh, flags);
        o.parentNode = parentNode;
        o.modifiers = std::move(modifiers);
        s.objects.push_back(o);
        CompleteTransform(tracks);
        return AddNode(NodeObject, id, std::move(tracks));
    }
    uint32_t ObjectId(uint32_t node) const { return s.nodes[node].id; }
    uint32_t Dummy(const std::string& name, std::vector<ScnTrack> tracks, uint32_t parentNode = noParent) {
        uint32_t id = nextId++;
        s.dummies.push_back({name, 0, id, parentNode});
        CompleteTransform(tracks);
        return AddNode(NodeDummy, id, std::move(tracks));
    }
    void Effect(const std::string& name, ScnTrack track) {
        uint32_t id = nextId++;
        s.dummies.push_back({name, 0, id, noParent});
        track.id = TrackEffect;
        AddNode(NodeDummy, id, {track});
    }
    uint32_t Camera(const std::string& name, ScnTrack position, ScnTrack target, ScnTrack fov, std::vector<ScnTrack> more = {}) {
        uint32_t id = nextId++, targetId = nextId++;
        s.cameras.push_back({name, 0, id, noParent, targetId, noParent});
        position.id = TrackPosition;
        fov.id = TrackFov;
        more.push_back(position);
        more.push_back(fov);
        uint32_t node = AddNode(NodeCamera, id, more);
        target.id = TrackTargetPosition;
        AddNode(NodeCameraTarget, targetId, {target});
        return node;
    }
    uint32_t Omni(const std::string& name, ScnTrack position, ScnTrack colour, uint32_t parentNode = noParent,
                  std::vector<ScnTrack> more = {}) {
        uint32_t id = nextId++;
        s.omniLights.push_back({name, 0, id, parentNode});
        colour.id = TrackColour;
        more.push_back(position);
        more.push_back(colour);
        return AddNode(NodeOmni, id, more);
    }
    uint32_t Spot(const std::string& name, ScnTrack position, ScnTrack target, float hotspot, float falloff, Vec3 colour,
                  std::vector<ScnTrack> more = {}) {
        uint32_t id = nextId++, targetId = nextId++;
        s.spotLights.push_back({name, 0, id, noParent, targetId, noParent});
        more.push_back(position);
        more.push_back(ScnFloatTrack(TrackHotspot, {{0, hotspot}}));
        more.push_back(ScnFloatTrack(TrackFalloff, {{0, falloff}}));
        more.push_back(Still(TrackColour, colour));
        uint32_t node = AddNode(NodeSpot, id, more);
        target.id = TrackTargetPosition;
        AddNode(NodeSpotTarget, targetId, {target});
        return node;
    }

    static void CompleteTransform(std::vector<ScnTrack>& tracks) {
        bool position = false, rotation = false, scale = false;
        for (const ScnTrack& t : tracks) {
            position |= t.id == TrackPosition;
            rotation |= t.id == TrackRotation;
            scale |= t.id == TrackScale;
        }
        if (!position) tracks.push_back(Still(TrackPosition, {0, 0, 0}));
        if (!rotation) tracks.push_back(NoTurn());
        if (!scale) tracks.push_back(Still(TrackScale, {1, 1, 1}));
    }
};

ScnTrack At(Vec3 p) { return Still(TrackPosition, p); }
ScnTrack Caster() { return Steps(TrackCaster, {{0, 1}}); }
ScnTrack Receiver() { return Steps(TrackReceiver, {{0, 1}}); }

// Fade in over the first second, out over the last `outFrames`.
ScnTrack FadeInOut(uint32_t last, uint32_t outFrames, uint32_t inFrames = 40) {
    return Linear(TrackEffect, {{0, 1}, {inFrames, 0}, {last - outFrames, 0}, {last, 1}});
}

ScnModifier Bend(const Mesh& m, float direction, std::vector<FK> angleKeys) {
    ScnModifier mod;
    mod.kind = 1;
    Vec3 lo = m.vertices[0].position, hi = lo;
    for (const ScnVertex& v : m.vertices) {
        lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
        hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
    }
    mod.boundsMin = lo;
    mod.boundsMax = hi;
    mod.params[0] = angleKeys.front().second;
    mod.params[1] = direction;
    mod.params[2] = WholeParam(2);      // the tool's axis 2: the mesh's height (y)
    mod.paramTracks.push_back(SmoothF(0, angleKeys, false));
    return mod;
}

ScnModifier YModifier(uint32_t kind, const Mesh& m) {
    ScnModifier mod = Bend(m, 0, {{0, 0.0f}});
    mod.kind = kind;
    mod.params[0] = 0;
    mod.paramTracks.clear();
    return mod;
}


// A rock: a sphere pushed about by noise.
Mesh Rock(float radius, uint16_t material, uint32_t seed, float squash = 0.75f) {
    Mesh m = Sphere(radius, 8, 12, material);
    Displace(m, [&](Vec3 p) {
        Vec3 n = Normalised(p);
        float k = 1.0f + 0.25f * Fbm3(n.x * 1.7f, n.y * 1.7f, n.z * 1.7f, 3, seed);
        return V3(p.x * k, p.y * k * squash, p.z * k);
    });
    AddFaceFlags(m, FaceFiltered);     // coordinates stay within 0..1: bilinear is safe
    return m;
}

// ---- the zoomer -----------------------------------------------------------------------------

// World position of a screen point in the zoomer's flat projection.
Vec3 ZoomerPoint(float px, float py) {
    return {(px - 250.0f + 8.0f) / 4.66e-4f, -(py - 150.0f + 28.5f) / 4.75e-4f, 0};
}
// A 512 x 300 picture card in zoomer units (the zoomer turns v over when it loads).
Mesh ZoomerCard(uint16_t material) {
    Mesh m = Card(512.0f / 4.66e-4f, 300.0f / 4.75e-4f, material);
    for (ScnVertex& v : m.vertices) v.v = 1.0f - v.v;
    return m;
}
// The part of a picture between picture pixels (x0, y0) and (x1, y1), turning
// and scaling about picture pixel (px, py): placed at a screen point, that
// pixel lands there.
Mesh ZoomerPiece(uint16_t material, float x0, float y0, float x1, float y1, float px, float py) {
    Mesh m = Card((x1 - x0) / 4.66e-4f, (y1 - y0) / 4.75e-4f, material);
    for (ScnVertex& v : m.vertices) {
        v.u = (x0 + v.u * (x1 - x0)) / 512.0f;
        v.v = 1.0f - (y0 + v.v * (y1 - y0)) / 300.0f;
    }
    Translate(m, {((x0 + x1) * 0.5f - px) / 4.66e-4f, -((y0 + y1) * 0.5f - py) / 4.75e-4f, 0});
    return m;
}
ScnTrack Zoom(const std::vector<std::pair<uint32_t, float>>& keys) {
    std::vector<VK> k;
    for (const auto& [f, s] : keys) k.push_back({f, {s, s, 1}});
    return Steady(TrackScale, k);
}
// Turns about the view axis to the given angles (radians) at the given frames.
ScnTrack Turns(const std::vector<std::pair<uint32_t, float>>& angles) {
    std::vector<ScnRotation> keys;
    float last = 0;
    for (const auto& [f, a] : angles) {
        keys.push_back({f, a - last, {0, 0, 1}});
        last = a;
    }
    return ScnRotationTrack(TrackRotation, keys);
}
ScnTrack Shown(uint32_t from, uint32_t to) { return Steps(TrackHide, {{0, 1}, {from, 0}, {to, 1}}); }

}  // namespace

// The opening, a title sequence over the first piece of music: a shot for
// every four bars, each cut on a bar line as a new layer of the music comes in,
// something moving in every second: the spring under its leaf shadows, a pan
// along the ferns, the pebbles spinning out of the middle, the valley dropping
// in strip by strip on the beats, the title, a cut on every second beat, then
// the clouds and the sky box.
ScnScene MakeZoomerScene() {
    using timeline::Bar;
    using timeline::Beat;
    Builder b;
    b.s.firstFrame = 0;
    b.s.lastFrame = timeline::zoomerFrames;
    const uint16_t spring = b.Material("spring", 0, MaterialMapOne, "phaze00.jpg");
    const uint16_t fernsL = b.Material("ferns", 0, MaterialMapOne, "phaze01.jpg");
    const uint16_t pebbles = b.Material("pebbles", 0, MaterialMapOne, "phaze02.jpg");
    const uint16_t valley = b.Material("valley", 0, MaterialMapOne, "phaze03.jpg");
    const uint16_t title = b.Material("title", 0, MaterialMapOne, "phaze04.jpg");
    const uint16_t fernsR = b.Material("ferns2", 0, MaterialMapOne, "phaze05.jpg");
    const uint16_t subtitle = b.Material("subtitle", 0, MaterialMapOne, "phaze06.jpg");
    const uint16_t black = b.Material("black", 0, MaterialMapOne, "phaze07.jpg");
    const uint16_t cloud = b.Material("CLOUD", 0, 0);
    const Vec3 centre = ZoomerPoint(250, 150);
    auto at = [](float x, float y) { return ZoomerPoint(x, y); };

    // Black under everything: what a moving picture uncovers.
    b.Object("box_ground", ZoomerCard(black), 0, {At(centre), Zoom({{0, 1.4f}})});

    // Bars 0-3: close on the spring under moving leaf shadows, pulling back and
    // turning; at bar 4 it is pushed out to the left by the ferns.
    b.Object("box_spring", ZoomerCard(spring), 0,
             {Steady(TrackPosition, {{0, at(262, 168)}, {Bar(4), centre}, {Bar(4) + 12, at(250 - 560, 150)}}),
              Zoom({{0, 2.1f}, {Bar(2), 1.45f}, {Bar(4), 1.18f}}), Turns({{0, -0.32f}, {Bar(2), -0.08f}, {Bar(4), 0.08f}}),
              Shown(0, Bar(4) + 13)});

    // Bars 4-7: the fern bank slides in and the view pans along it, drifting closer.
    const uint32_t fernRig = b.Dummy("fernrig", {Steady(TrackPosition, {{Bar(4), at(250 + 560 + 256, 150)}, {Bar(4) + 12, at(250 + 240, 150)},
                                                                       {Bar(8), at(250 - 230, 160)}}),
                                                 Zoom({{Bar(4) + 12, 1.0f}, {Bar(6), 1.12f}, {Bar(8), 1.3f}}),
                                                 Turns({{Bar(4), 0.0f}, {Bar(6), 0.05f}, {Bar(8), -0.04f}})});
    Mesh left = ZoomerCard(fernsL), right = ZoomerCard(fernsR);
    Translate(left, {-256.0f / 4.66e-4f, 0, 0});
    Translate(right, {256.0f / 4.66e-4f, 0, 0});
    b.Object("fernleft", left, 0, {Shown(Bar(4), Bar(8) + 13)}, fernRig);
    b.Object("fernright", right, 0, {Shown(Bar(4), Bar(8) + 13)}, fernRig);

    // Bars 8-11: pebbles under running water spin out of the middle on the
    // downbeat, turn and come closer; at bar 10 a cut to another part of the bed.
    b.Object("pebbles", ZoomerPiece(pebbles, 0, 0, 512, 300, 256, 150), 0,
             {Steady(TrackPosition, {{Bar(8), centre}, {Bar(10) - 1, at(230, 160)}, {Bar(10), at(330, 110)}, {Bar(12), at(260, 150)}}),
              Zoom({{Bar(8), 0.03f}, {Beat(34), 1.3f}, {Bar(10) - 1, 1.55f}, {Bar(10), 1.7f}, {Bar(12), 1.35f}}),
              Turns({{Bar(8), -1.4f}, {Beat(34), 0.0f}, {Bar(10) - 1, 0.3f}, {Bar(10), -0.25f}, {Bar(12), 0.15f}}),
              Shown(Bar(8), Bar(12) + 13)});

    // Bars 12-15: the valley drops in, a third of it on each of the first three
    // beats, and the view closes in; at bar 14 a cut to a sweep along its hills.
    const uint32_t valleyRig =
        b.Dummy("valleyrig", {Steady(TrackPosition, {{Beat(50), at(250, 150)}, {Bar(14) - 1, at(300, 185)}, {Bar(14), at(405, 170)}, {Bar(16), at(110, 140)}}),
                              Zoom({{Beat(50), 1.06f}, {Bar(14) - 1, 1.4f}, {Bar(14), 1.65f}, {Bar(16), 1.7f}}),
                              Turns({{Beat(50), 0.0f}, {Bar(14) - 1, -0.08f}, {Bar(14), 0.04f}, {Bar(16), -0.03f}})});
    for (int i = 0; i < 3; i++) {
        const float x0 = 512.0f * float(i) / 3.0f, x1 = 512.0f * float(i + 1) / 3.0f;
        const uint32_t drop = Beat(48 + i);
        char name[32];
        std::snprintf(name, sizeof name, "valley%d", i + 1);
        b.Object(name, ZoomerPiece(valley, x0, 0, x1, 300, 256, 150), 0,
                 {Steady(TrackPosition, {{drop, {0, -360.0f / 4.75e-4f, 0}}, {drop + 10, {0, 0, 0}}}), Shown(drop, Bar(16) + 13)},
                 valleyRig);
    }

    // Bars 16-19: the title lands on the downbeat of the drums and comes
    // closer; on bar 18 a cut to it sliding across, as the subtitle comes in.
    const uint32_t titleRig =
        b.Dummy("titlerig", {Steady(TrackPosition, {{Bar(16), centre}, {Bar(18) - 1, at(262, 146)}, {Bar(18), at(222, 156)}, {Bar(20), at(285, 144)}}),
                             Zoom({{Bar(16), 3.2f}, {Beat(65), 1.04f}, {Bar(18) - 1, 1.36f}, {Bar(18), 1.45f}, {Bar(20), 1.08f}}),
                             Turns({{Bar(16), 0.5f}, {Beat(65), 0.0f}, {Bar(18) - 1, 0.16f}, {Bar(18), -0.16f}, {Bar(20), 0.1f}})});
    b.Object("title", ZoomerCard(title), 0, {Shown(Bar(16), Bar(20))}, titleRig);
    b.Object("subtitle", ZoomerPiece(subtitle, 0, 186, 512, 214, 256, 150), 0,
             {Steady(TrackPosition, {{Beat(73), {-560.0f / 4.66e-4f, 0, 0}}, {Beat(73) + 12, {0, 0, 0}}}), Shown(Beat(73), Bar(20))},
             titleRig);

    // Bars 20-21: a cut on every second beat, each picture in its own movement.
    struct Cut { uint16_t material; float px, py; float fromScale, toScale, fromTurn, toTurn, dx, dy; };
    const Cut cuts[4] = {{spring, 256, 168, 1.7f, 2.4f, 0.1f, -0.15f, 0, 0},
                         {fernsR, 180, 120, 1.5f, 1.6f, 0.0f, 0.06f, -150, 0},
                         {pebbles, 300, 160, 2.2f, 1.5f, -0.5f, 0.2f, 0, 0},
                         {valley, 230, 130, 1.5f, 1.7f, 0.0f, -0.05f, 60, 0}};
    for (int i = 0; i < 4; i++) {
        const Cut& c = cuts[i];
        const uint32_t from = Beat(80 + 2 * i), to = Beat(82 + 2 * i);
        char name[32];
        std::snprintf(name, sizeof name, "cut%d", i + 1);
        b.Object(name, ZoomerPiece(c.material, 0, 0, 512, 300, c.px, c.py), 0,
                 {Steady(TrackPosition, {{from, centre}, {to, centre + V3(c.dx / 4.66e-4f, -c.dy / 4.75e-4f, 0)}}),
                  Zoom({{from, c.fromScale}, {to, c.toScale}}), Turns({{from, c.fromTurn}, {to, c.toTurn}}), Shown(from, to)});
    }

    // Bars 22-23: up the valley into the sky while the clouds come in.
    b.Object("skyward", ZoomerPiece(valley, 0, 0, 512, 300, 300, 110), 0,
             {Steady(TrackPosition, {{Bar(22), at(300, 150)}, {Bar(24), at(250, 200)}}), Zoom({{Bar(22), 1.4f}, {Bar(24), 2.4f}}),
              Turns({{Bar(22), 0.0f}, {Bar(24), 0.2f}}), Shown(Bar(22), Bar(24))});
    // The clouds: drawn into the side picture that the crossfade blends in.
    Mesh clouds = Card(560.0f / 4.66e-4f, 330.0f / 4.75e-4f, cloud);
    b.Object("clouds", clouds, 0, {At(centre), Shown(Bar(22) - 10, timeline::zoomerCubeOnly)});

    // The camera serves the sky box and the flares. While the pictures play it
    // sways about the sun, a new way on every bar, so the lens flare sweeps
    // over them; over the sky box it travels across the valley and up to the sun.
    float sun[3];
    SunDirectionOf(PanoramaBright, sun);
    const float sunAzimuth = std::atan2(sun[0], sun[2]), sunElevation = std::asin(sun[1]);
    auto look = [](float azimuth, float elevation) {
        return V3(std::sin(azimuth) * std::cos(elevation) * 1000, std::sin(elevation) * 1000, std::cos(azimuth) * std::cos(elevation) * 1000);
    };
    std::vector<VK> aim;
    for (int k = 0; k <= 26; k++)
        aim.push_back({Bar(k), look(sunAzimuth + 0.5f * std::sin(float(k) * 1.9f + 0.6f), sunElevation - 0.22f + 0.1f * std::cos(float(k) * 1.3f))});
    aim.push_back({Bar(28), look(0.9f, 0.12f)});
    aim.push_back({Bar(30), look(0.2f, 0.3f)});
    aim.push_back({Bar(32), look(sunAzimuth, sunElevation - 0.05f)});
    b.Camera("cam", At({0, 0, 0}), Smooth(TrackPosition, aim, false),
             SmoothF(0, {{0, 70.0f}, {Bar(26), 70.0f}, {Bar(28), 84.0f}, {Bar(32), 58.0f}}),
             {SmoothF(TrackRoll, {{0, 0.0f}, {Bar(26), 0.0f}, {Bar(28), -9.0f}, {Bar(30), 7.0f}, {Bar(32), 0.0f}})});
    // The sun's lens flare over the pictures, its spot flare over the sky box.
    const Vec3 sunAt = V3(sun[0], sun[1], sun[2]) * 5000.0f;
    b.Spot("sun", At(sunAt), At({0, 0, 0}), 20, 40, {1, 0.95f, 0.85f}, {Steps(TrackHide, {{0, 0}, {Bar(23), 1}})});
    b.Spot("SpotFlare", At(sunAt), At({0, 0, 0}), 20, 40, {1, 1, 0.9f});

    b.Effect("fade", Linear(TrackEffect, {{0, 1}, {Bar(1), 0}, {timeline::zoomerFrames - Bar(1), 0}, {timeline::zoomerFrames, 1}}));
    // The picture comes into focus at the start and again as the title lands.
    b.Effect("blur", Linear(0, {{0, 0}, {Bar(1) + 25, 20}, {Bar(1) + 26, 250}, {Bar(16) - 1, 250}, {Bar(16), 0}, {Beat(66), 20},
                                {Beat(66) + 1, 250}}));
    b.Effect("crossfade", Linear(0, {{0, 0}, {Bar(22), 0}, {Bar(24), 1}, {Bar(26), 1}, {Bar(28), 2}}));
    b.Effect("cloudfade", Linear(0, {{Bar(22), 0.4f}, {Bar(24), 1.0f}, {Bar(26), 1.0f}, {Bar(28), 0.6f}}));
    b.Effect("cloudspeed", Linear(0, {{Bar(22), 1.5f}, {Bar(24), 3.5f}, {Bar(28), 2.0f}}));
    return b.s;
}

// ---- scene 01: the spring -----------------------------------------------------------------

namespace {
float SpringGround(float x, float z) {
    float r = std::sqrt(x * x + z * z);
    float h = 40.0f * Fbm2(x / 700.0f, z / 700.0f, 4, 0, 2101);
    h -= 70.0f * (1.0f - SmoothStep(250.0f, 520.0f, r));
    float edge = std::max(std::fabs(x), std::fabs(z));
    h -= 900.0f * SmoothStep(1050.0f, 1600.0f, edge);
    return h;
}
// The direction in which the sky box shows the television (centre of its screen).
Vec3 TvDirection() {
    float d[3];
    CubeTexelDirection(1, (float(tvColumn) + float(tvWidth) * 0.5f) / 255.0f, (float(tvRow) + float(tvHeight) * 0.5f) / 255.0f, d);
    return Normalised(V3(d[0], d[1], d[2]));
}
}  // namespace

ScnScene MakeScene01() {
    Builder b;
    b.s.firstFrame = 0;
    b.s.lastFrame = timeline::scene01Frames;
    const uint16_t moss = b.Material("moss", 0, MaterialMapOne, mapname::moss);
    const uint16_t stone = b.Material("stone", 0, MaterialMapOne, mapname::stone);
    const uint16_t water = b.Material("water", 0, MaterialMapOne, mapname::water);
    const uint16_t shimmer = b.Material("shimmer", 0, MaterialMapOne, mapname::glass);
    b.LastMaterial().tracks.push_back(Linear(TrackUOffset, {{0, 0}, {1200, 3}}));
    const uint16_t chrome = b.Material("chrome", 0, MaterialMapOne, mapname::chrome);
    const uint16_t reed = b.Material("reed", 0, MaterialMapOne, mapname::leaves);
    const uint16_t petals = b.Material("petals", 0, MaterialMapOne, mapname::petals);
    const uint16_t bark = b.Material("bark", 0, MaterialMapOne, mapname::bark);
    const uint16_t blobBox = b.Material("blobspace", 0, 0);

    // Ground: a hilltop meadow that falls away at its rim, so the valley shows beyond.
    // Tiled (coordinates beyond 1), so not filtered: the bilinear mode clamps instead of wrapping.
    Mesh ground = Terrain(3400, 34, SpringGround, moss, 5);
    b.Object("ground", ground, 0, {Receiver()});

    Mesh pool = Disc(380, 24, 4, water, 2.5f);
    Translate(pool, {0, -62, 0});
    b.Object("pool", pool, 0, {});
    Mesh glint = Disc(370, 24, 3, shimmer, 2.0f);
    Translate(glint, {0, -60, 0});
    AddFaceFlags(glint, FaceAdditive);
    b.Object("glint", glint, ObjectLate, {});

    Mesh ring = Torus(400, 48, 28, 8, stone);
    Displace(ring, [](Vec3 p) {
        float k = 1.0f + 0.18f * Fbm3(p.x / 90.0f, p.y / 90.0f, p.z / 90.0f, 3, 2102);
        return V3(p.x, p.y * k, p.z) + Normalised(V3(p.x, 0, p.z)) * (16.0f * Noise3(p.x / 60.0f, 0.3f, p.z / 60.0f, 2103));
    });
    Translate(ring, {0, -45, 0});
    b.Object("ring", ring, 0, {Caster(), Receiver()});

    const Vec3 boulders[3] = {{-620, -10, 380}, {560, -20, -420}, {-300, -20, -700}};
    for (int i = 0; i < 3; i++) {
        Mesh rock = Rock(110.0f + 30.0f * float(i), stone, 2110u + uint32_t(i));
        char name[32];
        std::snprintf(name, sizeof name, "boulder%d", i + 1);
        b.Object(name, rock, 0, {At(boulders[i]), Caster()});
    }

    // Reeds by the water, swaying: bend modifiers with animated angles.
    for (int i = 0; i < 6; i++) {
        float a = 2.2f + float(i) * 0.23f, r = 470.0f + 25.0f * float(i % 3);
        float h = 260.0f + 45.0f * float(i % 3);
        Mesh stalk = Lathe({{0, h}, {2.5f, h * 0.8f}, {5, h * 0.5f}, {7, h * 0.2f}, {8, 0}}, 6, reed, 1, 1);
        std::vector<FK> sway;
        for (uint32_t f = 0; f <= 1200; f += 100) sway.push_back({f, 12.0f + 14.0f * std::sin(float(f) * 0.031f + float(i) * 1.3f)});
        char name[32];
        std::snprintf(name, sizeof name, "reed%d", i + 1);
        b.Object(name, stalk, 0, {At({std::sin(a) * r, -20, std::cos(a) * r}), Caster()}, noParent,
                 {Bend(stalk, 30.0f + 20.0f * float(i), sway)});
    }

    // The mirror orb on a stone, wobbling like a drop: a stretch modifier.
    Mesh orb = Sphere(70, 12, 18, chrome);
    SetVertexFlags(orb, VertexUsesNormal | VertexEnvToFirst);
    ScnModifier stretch = YModifier(3, orb);
    stretch.params[1] = 0.5f;
    stretch.paramTracks.push_back(SmoothF(0, {{0, 0.0f}, {150, 0.25f}, {300, -0.15f}, {450, 0.2f}, {600, -0.1f}, {750, 0.22f},
                                              {900, -0.12f}, {1050, 0.18f}, {1200, 0.0f}}));
    b.Object("orb", orb, 0, {At({-470, 120, 150}), Caster()}, noParent, {stretch});
    b.Object("pedestal", Cylinder(45, 60, 12, 1, stone, true), 0, {At({-470, -5, 150}), Caster()});

    // The spring itself: a column of glass that swells and narrows (taper).
    Mesh jet = Lathe({{6, 160}, {16, 120}, {26, 60}, {30, 0}}, 12, shimmer, 2, 1);
    AddFaceFlags(jet, FaceAdditive | FaceTwoSided);
    ScnModifier taper = YModifier(2, jet);
    taper.params[1] = 0.4f;
    taper.params[3] = WholeParam(2);
    taper.paramTracks.push_back(SmoothF(0, {{0, 0.2f}, {100, 1.2f}, {200, 0.3f}, {300, 1.4f}, {400, 0.2f}, {500, 1.1f},
                                            {600, 0.3f}, {700, 1.3f}, {800, 0.2f}, {900, 1.2f}, {1000, 0.4f}, {1100, 1.0f},
                                            {1200, 0.3f}}));
    b.Object("jet", jet, ObjectLate, {At({0, -60, 0})}, noParent, {taper});

    // A flower that opens: two key shapes with the same vertices, morphed.
    auto flower = [&](bool open) {
        std::vector<std::pair<float, float>> profile;
        for (int i = 0; i <= 6; i++) {
            float t = float(i) / 6.0f;
            float r = open ? 10.0f + 95.0f * std::sin(t * 1.45f) : 8.0f + 30.0f * std::sin(t * 2.9f);
            float y = open ? 40.0f + 55.0f * t * t : 30.0f + 95.0f * t;
            profile.push_back({r, y});
        }
        Mesh m = Lathe(profile, 15, petals, 1, 1, false);
        if (open) Displace(m, [](Vec3 p) {
            float a = std::atan2(p.x, p.z), k = 1.0f + 0.3f * std::cos(a * 5.0f);
            return V3(p.x * k, p.y + 8.0f * std::cos(a * 5.0f), p.z * k);
        });
        AddFaceFlags(m, FaceTwoSided);
        return m;
    };
    Mesh bud = flower(false), bloom = flower(true);
    uint32_t budNode = b.Object("bud", bud, ObjectNeverDrawn, {});
    uint32_t bloomNode = b.Object("bloom", bloom, ObjectNeverDrawn, {});
    const Vec3 flowerAt = {330, -30, -470};
    b.Object("flower", bud, 0,
             {At(flowerAt), ScnMorphTrack({{0, b.ObjectId(budNode)}, {250, b.ObjectId(budNode)}, {520, b.ObjectId(bloomNode)},
                                           {950, b.ObjectId(bloomNode)}, {1150, b.ObjectId(budNode)}}),
              Caster()});
    b.Object("stem", Cylinder(5, 60, 6, 1, reed, false), 0, {At(flowerAt + V3(0, -20, 0))});

    // A birch by the pool for a long shadow.
    b.Object("trunk", Cylinder(28, 700, 10, 4, bark, false, 2, 3), 0, {At({700, -40, 300}), Caster()});
    Mesh crown = Rock(260, moss, 2120, 0.8f);
    b.Object("crown", crown, 0, {At({700, 720, 300}), Caster()});

    // The blob space above the spring and the drops that rise, merge and fall back.
    b.Object("blob", Box({380, 380, 380}, blobBox), ObjectNeverDrawn, {At({0, 150, 0})});
    for (int i = 0; i < 6; i++) {
        float phase = float(i) / 6.0f, turn = float(i) * 2.4f;
        char name[32];
        std::snprintf(name, sizeof name, "blob%d", i + 1);
        b.Omni(name, Loop(200, 8, [&](float t) {
                   float k = std::fmod(t + phase, 1.0f);
                   float up = std::sin(k * pi);
                   float out = 15.0f + 95.0f * k;
                   return V3(std::sin(turn + k * 2.0f) * out, 260.0f * up, std::cos(turn + k * 2.0f) * out);
               }),
               Still(0, {1.4f + 0.2f * float(i % 2), 0, 0}));
    }

    // The sun through the trees: shadows and the lens flare.
    b.Spot("sun", At({-1500, 1000, -2500}), At({0, 0, 0}), 24, 34, {1, 0.95f, 0.8f});

    const Vec3 tv = TvDirection();
    // The television shows above the meadow's rim only: it is watched from near the rim.
    const Vec3 tvEye1 = {300, 250, 850}, tvEye2 = {270, 235, 960};
    // The first camera circles the spring and ends on the television; when the
    // film is over the picture cuts (on a bar line) to the second, which rises
    // away from the spring to the end.
    constexpr uint32_t cut = 900;
    b.Camera("cam",
             Smooth(TrackPosition, {{0, {-700, 650, -1500}}, {240, {-350, 300, -800}}, {420, {520, 330, -520}}, {560, {550, 190, 600}},
                                    {650, {420, 300, 560}}, {700, tvEye1}, {cut, tvEye2}}),
             Smooth(0, {{0, {0, 60, 0}}, {240, {0, 100, 0}}, {420, {0, 120, 0}}, {560, {-250, 170, -500}},
                        {650, {0, 90, 0}}, {700, tvEye1 + tv * 800.0f}, {cut, tvEye2 + tv * 800.0f}}),
             SmoothF(0, {{0, 60}, {560, 60}, {700, 58}, {cut, 55}}), {Steps(TrackHide, {{0, 0}, {cut, 1}})});
    b.Camera("rise", Smooth(TrackPosition, {{cut, {-250, 380, 700}}, {1050, {-800, 450, -200}}, {1200, {-420, 820, -900}}}),
             Smooth(0, {{cut, {0, 110, 0}}, {1050, {0, 100, 0}}, {1200, {0, 60, 0}}}), SmoothF(0, {{cut, 60}, {1200, 62}}));

    b.Effect("fade", FadeInOut(timeline::scene01Frames, 50));
    b.Effect("tvanim", Linear(0, {{0, 1}, {690, 0}, {900, 1}}));
    return b.s;
}

// ---- scene 02: the cave along the brook ------------------------------------------------------

namespace {
float CaveRadius(float z) { return 330.0f + 60.0f * std::sin(z * 0.0071f) + 35.0f * std::sin(z * 0.019f + 1.0f); }
constexpr float caveLength = 4000, waterLevel = -170;
}  // namespace

ScnScene MakeScene02() {
    Builder b;
    b.s.firstFrame = 0;
    b.s.lastFrame = timeline::scene02Frames;
    const uint16_t wall = b.Material("wall", 2, MaterialMapOne, mapname::stone);
    const uint16_t water = b.Material("water", 0, MaterialMapOne | MaterialDarker, mapname::water);
    b.LastMaterial().tracks.push_back(Linear(TrackVOffset, {{0, 0}, {1000, 24}}));
    b.LastMaterial().tracks.push_back(Linear(TrackUOffset, {{0, 0}, {1000, 1.5f}}));
    const uint16_t sheen = b.Material("sheen", 0, MaterialMapOne, mapname::glass);
    b.LastMaterial().tracks.push_back(Linear(TrackVOffset, {{0, 0}, {1000, 40}}));
    const uint16_t rockG = b.Material("rock", 2, 0);
    const uint16_t shaft = b.Material("shaft", 0, MaterialMapOne, mapname::shaft);
    const uint16_t fern = b.Material("fern", 2, MaterialMapOne, mapname::leaves);
    const uint16_t day = b.Material("daylight", 0, MaterialMapOne, mapname::daylight);
    const uint16_t wisp = b.Material("wisp", 0, MaterialMapOne, mapname::glass);
    const uint16_t moss = b.Material("moss", 2, MaterialMapOne, mapname::moss);

    // The cave: a rough tube around the brook, closed at both ends.
    std::vector<std::pair<float, float>> profile;
    for (int i = 0; i <= 40; i++) {
        float z = caveLength * float(i) / 40.0f;
        profile.push_back({CaveRadius(z), z});
    }
    Mesh cave = Lathe(profile, 18, wall, 3, 14, true);
    Displace(cave, [](Vec3 p) {
        float r = std::sqrt(p.x * p.x + p.z * p.z);
        float k = 1.0f + 0.12f * Fbm3(p.x / 150.0f, p.y / 150.0f, p.z / 150.0f, 3, 2201) / std::max(r, 1.0f) * 330.0f;
        return V3(p.x * k, p.y, p.z * k);
    });
    RotateX(cave, pi * 0.5f);           // the lathe's axis (y) becomes the cave's (z)
    SetVertexFlags(cave, VertexUsesNormal | VertexLit);
    b.Object("cave", cave, 0, {});

    Mesh back = Disc(CaveRadius(0) + 140, 18, 2, moss, 2);
    RotateX(back, pi * 0.5f);           // faces +z, into the cave
    Translate(back, {0, 0, 5});
    SetVertexFlags(back, VertexUsesNormal | VertexLit);
    b.Object("back", back, 0, {});
    Mesh exitDisc = Disc(CaveRadius(caveLength) + 140, 18, 2, day, 1);
    RotateX(exitDisc, -pi * 0.5f);      // faces -z, towards the way in
    Translate(exitDisc, {0, 0, caveLength - 5});
    b.Object("daylight", exitDisc, 0, {});

    // The brook: scrolling water and a faster sheen over it.
    Mesh brook = Card(620, caveLength, water);
    for (ScnVertex& v : brook.vertices) v.u *= 2, v.v *= 14;
    RotateX(brook, pi * 0.5f);
    Translate(brook, {0, waterLevel, caveLength * 0.5f});
    b.Object("brook", brook, 0, {});
    Mesh sheenMesh = Card(600, caveLength, sheen);
    for (ScnVertex& v : sheenMesh.vertices) v.u *= 3, v.v *= 20;
    RotateX(sheenMesh, pi * 0.5f);
    Translate(sheenMesh, {0, waterLevel + 3, caveLength * 0.5f});
    AddFaceFlags(sheenMesh, FaceAdditive);
    b.Object("sheen", sheenMesh, ObjectLate, {});

    // Stalactites and stones: light only (Gouraud).
    uint32_t rng = 2202;
    Mesh drips, stones;
    for (int i = 0; i < 22; i++) {
        float z = 250.0f + 3500.0f * Random01(rng), a = (Random01(rng) - 0.5f) * 1.6f, len = 60.0f + 110.0f * Random01(rng);
        float r = CaveRadius(z) * 0.92f;
        Mesh d = Lathe({{0, -len}, {10, -len * 0.6f}, {22, 0}}, 7, rockG);
        Translate(d, {std::sin(a) * r, std::cos(a) * r, z});
        Append(drips, d);
    }
    for (int i = 0; i < 14; i++) {
        // None in the first stretch, where one would sit cut off under the opening view.
        float z = 650.0f + 3050.0f * Random01(rng), x = (Random01(rng) - 0.5f) * 380.0f;
        Mesh s = Rock(30.0f + 35.0f * Random01(rng), rockG, 2210u + uint32_t(i), 0.6f);
        Translate(s, {x, waterLevel + 5, z});
        Append(stones, s);
    }
    SetVertexFlags(drips, VertexUsesNormal | VertexLit);
    SetVertexFlags(stones, VertexUsesNormal | VertexLit);
    b.Object("drips", drips, 0, {});
    b.Object("stones", stones, 0, {});

    // Ferns hanging from the walls: two-sided leaves.
    Mesh ferns;
    for (int i = 0; i < 16; i++) {
        float z = 200.0f + 3600.0f * Random01(rng), side = i % 2 ? 1.0f : -1.0f;
        float r = CaveRadius(z) * 0.9f;
        for (int l = 0; l < 5; l++) {
            Mesh leaf = Card(34, 150, fern, FaceTwoSided);
            leaf.vertices[2].position.x *= 0.1f;        // a pointed frond, not a board
            leaf.vertices[3].position.x *= 0.1f;
            Translate(leaf, {0, -75, 0});
            RotateX(leaf, 0.25f);
            RotateY(leaf, float(l) * 0.6f + Random01(rng));
            RotateZ(leaf, side * (0.3f + 0.2f * float(l)));
            Translate(leaf, {side * r * 0.72f, r * 0.55f, z + float(l) * 14.0f});
            Append(ferns, leaf);
        }
    }
    SetVertexFlags(ferns, VertexUsesNormal | VertexLit);
    b.Object("ferns", ferns, 0, {});

    // Light falling through cracks in the roof: sorted additive faces.
    const float shaftZ[3] = {1100, 2050, 2950};
    for (int i = 0; i < 3; i++) {
        Mesh beam;
        for (int k = 0; k < 3; k++) {
            Mesh c = Card(170, 520, shaft, FaceAdditive | FaceTwoSided);
            Translate(c, {0, -260, 0});
            RotateY(c, float(k) * pi / 3.0f);
            Append(beam, c);
        }
        // Off to one side and leaning outwards, so the cameras pass beside the light, not through it.
        const float side = i == 1 ? -1.0f : 1.0f;
        RotateZ(beam, side * 0.18f);
        RotateX(beam, -0.12f);
        Translate(beam, {side * 150.0f, CaveRadius(shaftZ[i]) * 0.9f, shaftZ[i]});
        char name[32];
        std::snprintf(name, sizeof name, "shaft%d", i + 1);
        b.Object(name, beam, ObjectSorted, {});
    }

    // A will-o'-the-wisp leading the way, carrying a light.
    Mesh wispMesh = Sphere(14, 6, 8, wisp);
    AddFaceFlags(wispMesh, FaceAdditive);
    uint32_t wispNode = b.Object("wisp", wispMesh, ObjectLate,
                                 {Smooth(TrackPosition, {{0, {0, -40, 700}}, {200, {-90, 10, 1250}}, {400, {80, -60, 1800}},
                                                         {600, {-60, 20, 2400}}, {800, {70, -30, 3000}}, {1000, {0, 0, 3600}}})});

    const uint32_t walkNode =
        b.Camera("walk",
                 Smooth(TrackPosition, {{0, {0, -40, 150}}, {200, {40, -20, 800}}, {400, {-50, -60, 1400}}, {600, {60, -30, 2000}},
                                        {800, {-20, -50, 2700}}, {1000, {0, -10, 3300}}}),
                 Smooth(0, {{0, {0, -20, 900}}, {200, {-40, -10, 1500}}, {400, {30, -20, 2200}}, {600, {-30, -10, 2800}},
                            {800, {0, 0, 3500}}, {1000, {0, 20, 4000}}}),
                 SmoothF(0, {{0, 66}, {1000, 60}}), {Steps(TrackHide, {{0, 0}, {380, 1}, {560, 0}})});
    b.Camera("low", Holds(TrackPosition, {{380, {160, waterLevel + 45, 2250}}, {560, {130, waterLevel + 40, 2050}}}),
             Holds(0, {{380, {-40, -20, 1450}}, {560, {-60, 10, 1350}}}), ScnFloatTrack(0, {{0, 58}}));

    b.Omni("lantern", At({70, -30, 40}), Still(0, {0.55f, 0.42f, 0.28f}), walkNode);
    b.Omni("wisplight", At({0, 0, 0}), Still(0, {0.12f, 0.36f, 0.32f}), wispNode);
    b.Omni("glow", At({0, 60, caveLength - 250}), Still(0, {0.7f, 0.65f, 0.5f}));

    b.Spot("exit", At({0, 30, caveLength - 60}), At({0, -40, caveLength - 900}), 30, 60, {1, 1, 0.9f});
    b.Effect("fade", FadeInOut(timeline::scene02Frames, 40));
    return b.s;
}

// ---- scene 03: the valley with the mill -------------------------------------------------

namespace {
float BrookPath(float z) { return 220.0f * std::sin(z * 0.0011f) + 120.0f * std::sin(z * 0.0031f + 1.0f); }
float ValleyGround(float x, float z) {
    float h = 120.0f * Fbm2(x / 1400.0f, z / 1400.0f, 4, 0, 2301);
    h -= 700.0f * SmoothStep(1700.0f, 2500.0f, std::max(std::fabs(x), std::fabs(z)));   // falls away into the valley
    float d = std::fabs(x - BrookPath(z));
    return h - 60.0f * (1.0f - SmoothStep(60.0f, 220.0f, d));
}
}  // namespace

ScnScene MakeScene03() {
    Builder b;
    b.s.firstFrame = 0;
    b.s.lastFrame = timeline::scene03Frames;
    const uint16_t grass = b.Material("grass", 0, MaterialMapOne, mapname::grass);
    const uint16_t water = b.Material("water", 0, MaterialMapOne, mapname::water);
    b.LastMaterial().tracks.push_back(Linear(TrackVOffset, {{0, 0}, {1000, -12}}));
    const uint16_t wood = b.Material("wood", 0, MaterialMapOne, mapname::wood);
    const uint16_t roof = b.Material("roof", 0, MaterialMapOne | MaterialDarker, mapname::wood);
    const uint16_t metal = b.Material("metal", 0, MaterialMapOne, mapname::metal);
    const uint16_t orbs = b.Material("orbs", 0, MaterialMapOne | MaterialMapTwo, mapname::water, mapname::chrome);
    const uint16_t bronze = b.Material("bronze", 0, MaterialMapOne | MaterialMapTwo, mapname::metal, mapname::chrome);
    const uint16_t bark = b.Material("bark", 0, MaterialMapOne, mapname::bark);
    const uint16_t leaves = b.Material("leaves", 0, MaterialMapOne, mapname::moss);
    const uint16_t stone = b.Material("stone", 0, MaterialMapOne, mapname::stone);

    Mesh ground = Terrain(5000, 36, ValleyGround, grass, 10);
    b.Object("meadow", ground, 0, {Receiver()});

    // The brook along its bed.
    Mesh brook;
    const int steps = 40;
    for (int i = 0; i <= steps; i++) {
        float z = -2500.0f + 5000.0f * float(i) / float(steps), x = BrookPath(z);
        brook.vertices.push_back({{x - 150, -38, z}, 0, float(i) * 0.6f, 0});
        brook.vertices.push_back({{x + 150, -38, z}, 1, float(i) * 0.6f, 0});
    }
    for (int i = 0; i < steps; i++) {
        uint16_t a = uint16_t(2 * i), c = uint16_t(a + 2);
        AddTriangle(brook, a, uint16_t(a + 1), uint16_t(c + 1), {0, 1, 0}, water);
        AddTriangle(brook, a, uint16_t(c + 1), c, {0, 1, 0}, water);
    }
    b.Object("brook", brook, 0, {});

    // The mill house with its roof.
    const Vec3 mill = {BrookPath(300) + 420, 0, 300};
    b.Object("house", Box({380, 320, 420}, wood, 2), 0, {At(mill + V3(0, 120, 0)), Caster(), Receiver()});
    Mesh roofMesh = Lathe({{0, 190}, {320, 0}}, 4, roof, 2, 2);
    RotateY(roofMesh, pi * 0.25f);
    Scale(roofMesh, {0.85f, 1, 1.0f});
    b.Object("roof", roofMesh, 0, {At(mill + V3(0, 280, 0)), Caster()});

    // The wheel: a turning hub with rim, spokes and paddles hung on it.
    const Vec3 hubAt = mill + V3(-260, 150, 0);
    uint32_t hub = b.Dummy("wheelhub", {At(hubAt), Spin({1, 0, 0}, -4.0f, 1000)});
    Mesh rim = Torus(190, 12, 28, 6, metal);
    RotateZ(rim, pi * 0.5f);
    Mesh rim2 = rim;
    Translate(rim, {-45, 0, 0});
    Translate(rim2, {45, 0, 0});
    Append(rim, rim2);
    b.Object("rim", rim, 0, {Caster()}, hub);
    Mesh paddles, spokes;
    for (int i = 0; i < 10; i++) {
        float a = float(i) * 2 * pi / 10.0f;
        Mesh p = Box({100, 70, 12}, wood, 1);
        Translate(p, {0, 190, 0});
        RotateX(p, a);
        Append(paddles, p);
        Mesh s = Cylinder(6, 180, 5, 1, metal, false);
        RotateX(s, a);
        Append(spokes, s);
    }
    b.Object("paddles", paddles, 0, {Caster()}, hub);
    b.Object("spokes", spokes, 0, {Caster()}, hub);
    b.Object("axle", [&] { Mesh a = Cylinder(18, 300, 8, 1, bronze, true); RotateZ(a, pi * 0.5f); Translate(a, {150, 0, 0}); SetVertexFlags(a, VertexUsesNormal | VertexEnvToSecond); return a; }(),
             0, {}, hub);

    // Water drops floating in a ring over the meadow: dual-textured, environment
    // mapped into the second coordinates, hung on a turning dummy.
    const Vec3 ringAt = {BrookPath(-500) - 500, 260, -500};
    uint32_t orbit = b.Dummy("orbit", {At(ringAt), Spin({0, 1, 0}, 1.5f, 1000)});
    for (int i = 0; i < 4; i++) {
        float a = float(i) * pi * 0.5f;
        Mesh drop = Sphere(55.0f + 10.0f * float(i % 2), 12, 16, orbs);
        SetVertexFlags(drop, VertexUsesNormal | VertexEnvToSecond);
        char name[32];
        std::snprintf(name, sizeof name, "drop%d", i + 1);
        std::vector<VK> bob;
        for (uint32_t f = 0; f <= 1000; f += 125) bob.push_back({f, {std::sin(a) * 280, 40.0f * std::sin(float(f) * 0.02f + a * 2), std::cos(a) * 280}});
        b.Object(name, drop, 0, {Smooth(TrackPosition, bob, false), Caster(), Steps(TrackHide, {{0, 0}, {880, 1}})}, orbit);     // gone while the camera looks at the mill
    }
    Mesh plinth = Rock(120, stone, 2310, 0.5f);
    b.Object("plinth", plinth, 0, {At(ringAt - V3(0, 270, 0)), Caster(), Receiver()});

    // Trees.
    const Vec3 trees[4] = {{-900, 0, 700}, {1100, 0, -300}, {-1600, 0, 300}, {900, 0, 1300}};
    for (int i = 0; i < 4; i++) {
        Vec3 at = trees[i] + V3(0, ValleyGround(trees[i].x, trees[i].z) - 10, 0);
        char name[32];
        std::snprintf(name, sizeof name, "trunk%d", i + 1);
        b.Object(name, Cylinder(30, 520, 8, 3, bark, false, 2, 2), 0, {At(at), Caster()});
        std::snprintf(name, sizeof name, "crown%d", i + 1);
        b.Object(name, Rock(230.0f + 30.0f * float(i % 2), leaves, 2320u + uint32_t(i), 0.85f), 0, {At(at + V3(0, 560, 0)), Caster()});
    }

    // The evening sun sinks and its shadows stretch.
    b.Spot("sun", Smooth(TrackPosition, {{0, {-1900, 1700, 1600}}, {1000, {-2300, 900, 2000}}}, false), At({-200, 0, 0}), 30, 52,
           {1, 0.85f, 0.6f});

    b.Camera("cam",
             // Round the outside of the ring of drops and the trees, never through them.
             Smooth(TrackPosition, {{0, {-1400, 900, -2000}}, {220, {-1150, 420, -950}}, {400, {-200, 400, -1250}},
                                    {560, {-150, 330, -450}}, {720, {-300, 300, 500}}, {860, {100, 450, 1100}},
                                    {1000, {mill.x - 1600, 1000, mill.z + 1600}}}),
             // The drops, then the wheel from its open side, then the mill.
             Smooth(0, {{0, {0, 100, 0}}, {220, ringAt}, {400, ringAt}, {560, hubAt}, {720, hubAt},
                        {800, mill + V3(-150, 150, 0)}, {860, mill + V3(-150, 150, 0)}, {1000, mill + V3(0, 300, 0)}}),
             SmoothF(0, {{0, 62}, {400, 55}, {720, 60}, {1000, 64}}));
    b.Effect("fade", FadeInOut(timeline::scene03Frames, 90));
    return b.s;
}

void MakeScenes(std::vector<NamedFile>& files) {
    struct Entry { const char* name; ScnScene (*make)(); };
    const Entry entries[4] = {{"data/zoomer.scn", MakeZoomerScene}, {"data/01.scn", MakeScene01}, {"data/02.scn", MakeScene02},
                              {"data/03.scn", MakeScene03}};
    for (const Entry& e : entries) {
        std::string error;
        std::vector<uint8_t> bytes = WriteSCN(e.make(), &error);
        if (bytes.empty()) std::fprintf(stderr, "quellbrook-make-data: %s: %s\n", e.name, error.c_str());
        files.push_back({e.name, std::move(bytes)});
    }
}
