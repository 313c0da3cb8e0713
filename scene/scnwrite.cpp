// SCN writer: lays a scene description out byte for byte as the reader expects it.
#include "scene/scnwrite.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "scene/tangents.h"

namespace {

// Collects the file in memory and keeps the first failure message. The Put functions write
// straight into `bytes` and return false on failure. A failed write leaves partial bytes behind,
// which WriteSCN then discards.
struct Writer {
    std::vector<uint8_t> bytes;
    std::string error;

    // Copies the value's bytes in the machine's own byte order. Half and Float do the same, so
    // every number in the file follows host order.
    void Word(uint32_t v) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void Half(uint16_t v) {
        uint8_t b[2];
        memcpy(b, &v, 2);
        bytes.insert(bytes.end(), b, b + 2);
    }
    void Float(float v) { Word(std::bit_cast<uint32_t>(v)); }
    void Raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    // Writes a fixed 64-byte, zero-filled field and copies at most 63 characters, so the field
    // always ends in at least one zero byte. CheckName rejects longer names before this point.
    void Name(const std::string& name) {
        uint8_t field[64] = {};
        memcpy(field, name.data(), name.size() < 63 ? name.size() : 63);
        Raw(field, 64);
    }
    // A length word at `at` that covers everything from `start` to the end.
    size_t Open(uint32_t id, bool idFirst) {
        size_t start = bytes.size();
        if (idFirst) Word(id);
        Word(0);
        return start;
    }
    // Patches the placeholder with the byte count from `start` to the current end, including the
    // id and length words. Example: with idFirst, a record opened at offset 0 that then has 8 more
    // bytes written gives length 16, stored at offset 4.
    void Close(size_t start, bool idFirst) {
        uint32_t length = uint32_t(bytes.size() - start);
        memcpy(&bytes[start + (idFirst ? 4 : 0)], &length, 4);
    }
    // Only the first message is kept, so an error from a nested record is not overwritten by its
    // owner. Returning false lets callers write `return w.Fail(...)`.
    bool Fail(const std::string& what) {
        if (error.empty()) error = what;
        return false;
    }
};

// Dumps the key structs as raw memory, so the on-disk key layout is the in-memory struct layout.
template <typename Key>
void PutKeys(Writer& w, const std::vector<Key>& keys) {
    if (!keys.empty()) w.Raw(keys.data(), keys.size() * sizeof(Key));
}

// A track counts as closed when it loops, has more than one key, and its last key sits on the loop
// length. Example: loop 1, loopLength 100, keys at 0, 50 and 100 gives closed, so the tangent code
// treats the first and last keys as neighbours.
bool Closed(const ScnTrack& t, uint32_t lastFrame, size_t count) {
    return t.loop && count > 1 && lastFrame == t.loopLength;
}

// `expected` KeyNone: the owner does not know the id; its keys are written as given.
bool PutTrack(Writer& w, const ScnTrack& t, ScnKeyKind expected, const std::string& owner) {
    // `given` and `count` end up as the kind and size of the last non-empty key vector. `kinds`
    // counts how many vectors are non-empty. A track with no keys passes the kind checks and is
    // written with count 0.
    ScnKeyKind given = KeyNone;
    size_t count = 0;
    int kinds = 0;
    auto note = [&](size_t n, ScnKeyKind k) {
        if (n) kinds++, given = k, count = n;
    };
    note(t.floatKeys.size(), KeyFloat);
    note(t.vectorKeys.size(), KeyVector);
    note(t.rotationKeys.size(), KeyRotation);
    note(t.stepKeys.size(), KeyStep);
    note(t.morphKeys.size(), KeyMorph);
    char id[16];
    snprintf(id, sizeof id, "0x%X", t.id);
    if (kinds > 1) return w.Fail(owner + ": track " + id + " has keys of more than one kind");
    if (kinds == 1 && expected != KeyNone && given != expected)
        return w.Fail(owner + ": track " + id + " has keys of the wrong kind");
    if (count > 0xFFFFFFFFu / 88) return w.Fail(owner + ": track " + id + " has too many keys");

    // Track record: id, length, loop flag, loop length, key count, then the keys.
    size_t start = w.Open(t.id, true);
    w.Word(t.loop);
    w.Word(t.loopLength);
    w.Word(uint32_t(count));
    // Tangents are computed on a copy, so the caller's const track is left unchanged. Step and
    // morph keys have no tangents and are written as they stand.
    if (t.makeTangents && count) {
        if (given == KeyFloat) {
            std::vector<FloatKey> keys = t.floatKeys;
            MakeFloatTangents(keys.data(), uint32_t(count), Closed(t, keys.back().frame, count));
            PutKeys(w, keys);
        } else if (given == KeyVector) {
            std::vector<VectorKey> keys = t.vectorKeys;
            MakeVectorTangents(keys.data(), uint32_t(count), Closed(t, keys.back().frame, count));
            PutKeys(w, keys);
        } else if (given == KeyRotation) {
            std::vector<RotationKey> keys = t.rotationKeys;
            MakeRotationKeys(keys.data(), uint32_t(count), Closed(t, keys.back().frame, count));
            PutKeys(w, keys);
        } else {
            // Only one of these two vectors can be non-empty here, because more than one key kind
            // was rejected above.
            PutKeys(w, t.stepKeys);
            PutKeys(w, t.morphKeys);
        }
    } else {
        // At most one vector is non-empty, so this writes just that kind's keys.
        PutKeys(w, t.floatKeys);
        PutKeys(w, t.vectorKeys);
        PutKeys(w, t.rotationKeys);
        PutKeys(w, t.stepKeys);
        PutKeys(w, t.morphKeys);
    }
    w.Close(start, true);
    return true;
}

bool CheckName(Writer& w, const std::string& name, const std::string& owner) {
    if (name.size() > 63) return w.Fail(owner + ": name longer than 63 characters");
    return true;
}

bool CheckParent(Writer& w, const ScnScene& s, uint32_t parent, const std::string& owner) {
    // `noParent` is the one value allowed past the end of `nodes`.
    if (parent != noParent && parent >= s.nodes.size())
        return w.Fail(owner + ": parent node " + std::to_string(parent) + " past the nodes");
    return true;
}

void PutHead(Writer& w, const std::string& name, uint32_t flags, uint32_t id, uint32_t parent) {
    w.Name(name);
    w.Word(flags);
    w.Word(id);
    w.Word(parent);
}

// Modifier sub-record: kind, a zero word, flags, the 48-byte gizmo matrix, three zero words, the
// bounds and the 12 parameters. After that come the count of parameter tracks and the tracks
// themselves.
bool PutModifier(Writer& w, const ScnModifier& m, const std::string& owner) {
    size_t start = w.Open(SubModifier, true);
    w.Word(m.kind);
    w.Word(0);
    w.Word(m.modifierFlags);
    w.Raw(&m.gizmo, 48);
    for (int i = 0; i < 3; i++) w.Word(0);
    w.Raw(&m.boundsMin, 12);
    w.Raw(&m.boundsMax, 12);
    w.Raw(m.params, 48);
    w.Word(uint32_t(m.paramTracks.size()));
    for (const ScnTrack& t : m.paramTracks) {
        // A track id must name one of the 12 parameter slots, and its keys must be float keys.
        if (t.id >= 12) return w.Fail(owner + ": modifier track for parameter " + std::to_string(t.id));
        if (!PutTrack(w, t, KeyFloat, owner + " modifier")) return false;
    }
    w.Close(start, true);
    return true;
}

bool PutObject(Writer& w, const ScnScene& s, const ScnObject& o, size_t index) {
    std::string owner = "object " + std::to_string(index) + " <" + o.name + ">";
    if (!CheckName(w, o.name, owner) || !CheckParent(w, s, o.parentNode, owner)) return false;
    // Faces store vertex indices in 16 bits, so 65536 vertices is the most they can address.
    if (o.vertices.size() > 65536) return w.Fail(owner + ": more than 65536 vertices");
    // All checks run before the record is opened. A bad face therefore fails before any of this
    // object's bytes are written.
    for (const ScnFace& f : o.faces) {
        if (f.a >= o.vertices.size() || f.b >= o.vertices.size() || f.c >= o.vertices.size())
            return w.Fail(owner + ": a face uses a vertex past the vertices");
        if (f.material >= s.materials.size()) return w.Fail(owner + ": a face uses a material past the materials");
    }
    // Object records have no id word, so the length word comes first.
    size_t start = w.Open(0, false);
    PutHead(w, o.name, o.flags, o.id, o.parentNode);
    w.Word(uint32_t(o.faces.size()));
    w.Word(uint32_t(o.vertices.size()));
    if (!o.vertices.empty()) {
        size_t sub = w.Open(SubVertices, true);
        // Each vertex takes 24 bytes: position, u, v, flags and a zero half-word.
        for (const ScnVertex& v : o.vertices) {
            w.Raw(&v.position, 12);
            w.Float(v.u);
            w.Float(v.v);
            w.Half(v.flags);
            w.Half(0);
        }
        w.Close(sub, true);
    }
    if (!o.faces.empty()) {
        size_t sub = w.Open(SubFaces, true);
        for (const ScnFace& f : o.faces) {
            w.Half(f.a);
            w.Half(f.b);
            w.Half(f.c);
            w.Half(f.material);
            w.Half(f.flags);
        }
        w.Close(sub, true);
    }
    // Modifiers follow the faces inside the same object record, each as its own sub-record.
    for (const ScnModifier& m : o.modifiers)
        if (!PutModifier(w, m, owner)) return false;
    w.Close(start, false);
    return true;
}

bool PutMaterial(Writer& w, const ScnScene& s, const ScnMaterial& m, size_t index) {
    std::string owner = "material " + std::to_string(index) + " <" + m.name + ">";
    if (!CheckName(w, m.name, owner)) return false;
    // Only the last entry with each map id counts. If a map flag is set but no entry exists, index
    // 0 is checked, so an empty texture-map list fails.
    uint32_t one = 0, two = 0;
    for (const ScnMapEntry& e : m.maps) {
        if (e.id == MapEntryOne) one = e.index;
        if (e.id == MapEntryTwo) two = e.index;
    }
    if (((m.materialFlags & MaterialMapOne) && one >= s.textureMaps.size()) ||
        ((m.materialFlags & MaterialMapTwo) && two >= s.textureMaps.size()))
        return w.Fail(owner + ": uses a texture map past the texture maps");
    size_t start = w.Open(0, false);
    w.Name(m.name);
    w.Word(m.firstWord);
    w.Word(m.shading);
    w.Word(m.materialFlags);
    // Writes 36 bytes for the three colours and 24 bytes for the six words.
    w.Raw(m.colours, 36);
    w.Raw(m.words, 24);
    w.Word(uint32_t(m.maps.size()));
    w.Word(uint32_t(m.tracks.size()));
    for (const ScnMapEntry& e : m.maps) {
        w.Word(e.id);
        w.Word(e.index);
        w.Word(e.amount);
    }
    for (const ScnTrack& t : m.tracks) {
        // Only the U and V offset tracks have a fixed kind (float). Any other material track is
        // written with whatever keys it holds.
        ScnKeyKind kind = (t.id == TrackUOffset || t.id == TrackVOffset) ? KeyFloat : KeyNone;
        if (!PutTrack(w, t, kind, owner)) return false;
    }
    w.Close(start, false);
    return true;
}

bool PutNode(Writer& w, const ScnNode& n, size_t index) {
    std::string owner = "node " + std::to_string(index);
    // The node's kind serves as the record id. The expected key kind for each track comes from
    // ScnTrackKind, given the node kind and track id.
    size_t start = w.Open(n.kind, true);
    w.Word(n.word);
    w.Word(n.id);
    w.Word(uint32_t(n.tracks.size()));
    for (const ScnTrack& t : n.tracks)
        if (!PutTrack(w, t, ScnTrackKind(n.kind, t.id, nullptr), owner)) return false;
    w.Close(start, true);
    return true;
}

template <typename Record, typename Put>
bool PutChunk(Writer& w, uint32_t id, const std::vector<Record>& records, Put put) {
    // An empty list writes nothing, not even the chunk id and length. The index passed to `put` is
    // used only in error messages.
    if (records.empty()) return true;
    size_t start = w.Open(id, true);
    for (size_t i = 0; i < records.size(); i++)
        if (!put(records[i], i)) return false;
    w.Close(start, true);
    return true;
}

bool PutScene(Writer& w, const ScnScene& s) {
    uint32_t faces = 0;
    // Sums the faces for the header total. It is used only when faceTotal holds the ~0u marker.
    // Example: objects with 12 and 6 faces give 18.
    for (const ScnObject& o : s.objects) faces += uint32_t(o.faces.size());
    w.Word(scnMagic);
    w.Word(scnSceneInfoTag);
    w.Word(scnHeaderSize);
    w.Word(uint32_t(s.objects.size()));
    w.Word(uint32_t(s.cameras.size()));
    w.Word(uint32_t(s.omniLights.size()));
    w.Word(uint32_t(s.spotLights.size()));
    w.Word(uint32_t(s.dummies.size()));
    w.Word(uint32_t(s.nodes.size()));
    w.Word(s.faceTotal == ~0u ? faces : s.faceTotal);
    w.Word(s.secondTotal);
    w.Word(uint32_t(s.materials.size()));
    w.Word(uint32_t(s.textureMaps.size()));
    w.Word(s.firstFrame);
    w.Word(s.lastFrame);
    // The fixed header is 15 words followed by the 24 bytes of headerWords.
    w.Raw(s.headerWords, 24);

    // Materials come before the objects whose faces use them, and the keyframer
    // after everything its nodes look up: the order the reader expects.
    bool ok = PutChunk(w, ChunkTextureMaps, s.textureMaps, [&](const ScnTextureMap& t, size_t i) {
        if (!CheckName(w, t.name, "texture map " + std::to_string(i))) return false;
        w.Name(t.name);
        w.Word(t.word);
        return true;
    });
    // `ok &&` stops at the first failed chunk, so nothing more is written after an error.
    ok = ok && PutChunk(w, ChunkMaterials, s.materials,
                        [&](const ScnMaterial& m, size_t i) { return PutMaterial(w, s, m, i); });
    ok = ok && PutChunk(w, ChunkObjects, s.objects,
                        [&](const ScnObject& o, size_t i) { return PutObject(w, s, o, i); });
    // Builds the writer for cameras and spot lights (the same type). It checks both the record's
    // parent and its target's parent, then writes the target id and the target's parent after the
    // common head.
    auto targeted = [&](const char* kind) {
        return [&w, &s, kind](const ScnCamera& c, size_t i) {
            std::string owner = std::string(kind) + " " + std::to_string(i) + " <" + c.name + ">";
            if (!CheckName(w, c.name, owner) || !CheckParent(w, s, c.parentNode, owner) ||
                !CheckParent(w, s, c.targetParentNode, owner))
                return false;
            size_t start = w.Open(0, false);
            PutHead(w, c.name, c.flags, c.id, c.parentNode);
            w.Word(c.targetId);
            w.Word(c.targetParentNode);
            w.Close(start, false);
            return true;
        };
    };
    // A generic lambda, so one body serves both omni lights and dummies. These records hold only
    // the common head.
    auto plain = [&](const char* kind) {
        return [&w, &s, kind](const auto& r, size_t i) {
            std::string owner = std::string(kind) + " " + std::to_string(i) + " <" + r.name + ">";
            if (!CheckName(w, r.name, owner) || !CheckParent(w, s, r.parentNode, owner)) return false;
            size_t start = w.Open(0, false);
            PutHead(w, r.name, r.flags, r.id, r.parentNode);
            w.Close(start, false);
            return true;
        };
    };
    ok = ok && PutChunk(w, ChunkCameras, s.cameras, targeted("camera"));
    ok = ok && PutChunk(w, ChunkOmniLights, s.omniLights, plain("omni light"));
    ok = ok && PutChunk(w, ChunkSpotLights, s.spotLights, targeted("spot light"));
    ok = ok && PutChunk(w, ChunkDummies, s.dummies, plain("dummy"));
    ok = ok && PutChunk(w, ChunkKeyframer, s.nodes, [&](const ScnNode& n, size_t i) { return PutNode(w, n, i); });
    return ok;
}

// Value-initialises the key, so every field other than the frame (tension, continuity, bias, ease)
// starts at zero.
template <typename Key>
Key PlainKey(uint32_t frame) {
    Key k = {};
    k.frame = frame;
    return k;
}

}  // namespace

ScnTrack ScnFloatTrack(uint32_t id, const std::vector<std::pair<uint32_t, float>>& keys) {
    ScnTrack t;
    t.id = id;
    for (const auto& [frame, value] : keys) {
        FloatKey k = PlainKey<FloatKey>(frame);
        k.value = value;
        t.floatKeys.push_back(k);
    }
    return t;
}

ScnTrack ScnVectorTrack(uint32_t id, const std::vector<std::pair<uint32_t, Vec3>>& keys) {
    ScnTrack t;
    t.id = id;
    for (const auto& [frame, value] : keys) {
        VectorKey k = PlainKey<VectorKey>(frame);
        k.value = value;
        t.vectorKeys.push_back(k);
    }
    return t;
}

ScnTrack ScnRotationTrack(uint32_t id, const std::vector<ScnRotation>& keys) {
    ScnTrack t;
    t.id = id;
    for (const ScnRotation& r : keys) {
        RotationKey k = PlainKey<RotationKey>(r.frame);
        k.angle = r.angle;
        k.axis = r.axis;
        t.rotationKeys.push_back(k);
    }
    return t;
}

ScnTrack ScnStepTrack(uint32_t id, const std::vector<std::pair<uint32_t, uint32_t>>& keys) {
    ScnTrack t;
    t.id = id;
    for (const auto& [frame, value] : keys) t.stepKeys.push_back({frame, value});
    return t;
}

// The id is always TrackMorph. Each key's `object` is the target object's record id.
ScnTrack ScnMorphTrack(const std::vector<std::pair<uint32_t, uint32_t>>& keys) {
    ScnTrack t;
    t.id = TrackMorph;
    for (const auto& [frame, object] : keys) {
        MorphKey k = PlainKey<MorphKey>(frame);
        k.object = object;
        t.morphKeys.push_back(k);
    }
    return t;
}

// The dummy and its keyframer node share `id`. The node gets a single float track under
// TrackEffect.
void AddEffectTrack(ScnScene& scene, const std::string& name, uint32_t id,
                    const std::vector<std::pair<uint32_t, float>>& keys) {
    ScnDummy dummy;
    dummy.name = name;
    dummy.id = id;
    scene.dummies.push_back(dummy);
    ScnNode node;
    node.kind = NodeDummy;
    node.id = id;
    node.tracks.push_back(ScnFloatTrack(TrackEffect, keys));
    scene.nodes.push_back(node);
}

// The header is always written, so a successful result is never empty. WriteSCNFile relies on this
// to treat an empty result as failure. The error string is cleared on success.
std::vector<uint8_t> WriteSCN(const ScnScene& scene, std::string* error) {
    Writer w;
    if (!PutScene(w, scene)) {
        if (error) *error = w.error;
        return {};
    }
    if (error) error->clear();
    return std::move(w.bytes);
}

bool WriteSCNFile(const ScnScene& scene, const std::string& path, std::string* error) {
    std::vector<uint8_t> bytes = WriteSCN(scene, error);
    if (bytes.empty()) return false;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot create " + path;
        return false;
    }
    // fclose runs even after a short write, so the file handle is always released. A failure in
    // either fwrite or fclose reports "cannot write".
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}
