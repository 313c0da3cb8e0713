// SCN reader: turns one scene file into a SceneInfo, and releases it again.
//
// Every count, length, index and id is checked against the member's size and
// the record counts before it is used. A file that does not hold together gets
// an error box naming the file and the fault, and leaves the scene all zero.
#include "scene/scn.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/log.h"
#include "resources/archive.h"

// Track keys and whole vector, colour and matrix fields are memcpy'd from the file into host
// structs, and ReadWord and ReadHalf copy bytes without swapping, so the host must store numbers
// in the same little-endian order as the file.
static_assert(std::endian::native == std::endian::little, "SCN records are copied as they lie");

// Written by ParseSCN only after a parse succeeds, and cleared entry by entry by DestroyScene when
// the scene that owns a track is freed.
EffectTracks effectTracks;
// ReportError stores each shown message here; ParseSCN empties it at the start of every parse.
ScnReader scnReader;

namespace {

// Everything a scene owns hangs off one list of zeroed heap blocks.
struct OwnedBlock {
    // Newest block first, because Allocate pushes each new block on the head of the list.
    OwnedBlock* next;
    // Bytes in data, not counting this header; OwnsPointer needs it to test whether an address
    // falls inside the block.
    size_t size;
    // Aligned to 16 so any record type, including a Track followed by its keys, can start here.
    alignas(16) unsigned char data[];
};

// Working state of one ParseSCN call. Every pointer stored into the scene points into the blocks
// on `owned`, until the parse either succeeds and hands the list to the scene or fails and frees
// it.
struct ParseState {
    const uint8_t* data;
    uint32_t size;
    const char* name;
    SceneInfo* scene;
    // Head of the block list; null until the first allocation.
    OwnedBlock* owned;
    // Set only when calloc returns null, so ParseSCN can report -104 instead of 0.
    bool outOfMemory;
    // Set by the first Fail or by a calloc failure; from then on Allocate returns null and Fail
    // shows nothing more.
    bool failed;
    uint64_t allocated;             // bytes taken so far, held below a multiple of the file's size
    // Kept here rather than in effectTracks so that a parse which fails later leaves the globals
    // untouched; ParseSCN copies them out only on success.
    Track* globalTracks[4];         // tvanim, cloudfade, cloudspeed, crossfade
};

// memcpy reads four bytes from any address, aligned or not; callers must already have checked that
// all four lie inside the data.
uint32_t ReadWord(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
// The two-byte counterpart, used for vertex flags and face entries.
uint16_t ReadHalf(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

// Declared ahead because Allocate reports an exceeded budget through it.
__attribute__((format(printf, 2, 3))) bool Fail(ParseState& ps, const char* format, ...);

// A real scene needs a few times its file size in memory; records that repeat a
// large vertex count (modifier inputs) could otherwise ask for the square of it.
constexpr uint64_t memoryPerFileByte = 64;
// Fixed part of the budget, 16 MiB. Example: a 1000-byte file may allocate 64 × 1000 + 16777216 =
// 16841216 bytes in total, block headers included.
constexpr uint64_t memoryAllowance = 16u << 20;

// Returns zeroed memory hooked onto ps.owned, or null. Returning null once the parse has failed
// lets a caller make several allocations in a row and test ps.failed a single time. A budget
// overrun counts as a bad file (result 0), while a calloc failure sets outOfMemory (result -104).
// A size of zero still yields a non-null pointer to an empty block.
void* Allocate(ParseState& ps, uint64_t size) {
    if (ps.failed) return nullptr;
    // The block header is charged too, so many tiny allocations also use up the budget.
    ps.allocated += size + sizeof(OwnedBlock);
    uint64_t budget = memoryPerFileByte * ps.size + memoryAllowance;
    if (ps.allocated > budget) {
        Fail(ps, "needs more than %llu bytes of memory", (unsigned long long)budget);
        return nullptr;
    }
    // calloc zeroes every field the reader does not set, so unread fields start as zero, null
    // pointers and empty lists.
    OwnedBlock* block = static_cast<OwnedBlock*>(calloc(1, sizeof(OwnedBlock) + size_t(size)));
    if (!block) {
        ps.outOfMemory = ps.failed = true;
        return nullptr;
    }
    block->size = size_t(size);
    block->next = ps.owned;
    ps.owned = block;
    return block->data;
}

template <typename T>
T* AllocateArray(ParseState& ps, uint64_t count) {
    // The count comes from the file as 32 bits and sizeof is small, so the 64-bit product cannot
    // wrap; Allocate's budget then refuses a product that is too large.
    return static_cast<T*>(Allocate(ps, count * sizeof(T)));
}

// Frees every block from the head onward; a null head frees nothing.
void FreeOwned(void* head) {
    OwnedBlock* block = static_cast<OwnedBlock*>(head);
    while (block) {
        OwnedBlock* next = block->next;
        free(block);
        block = next;
    }
}

// Linear scan over all blocks; true when p lies within some block's data bytes, which tells
// DestroyScene whether a global track belongs to the scene being freed.
bool OwnsPointer(void* head, const void* p) {
    for (OwnedBlock* b = static_cast<OwnedBlock*>(head); b; b = b->next) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        if (c >= b->data && c < b->data + b->size) return true;
    }
    return false;
}

// Keeps a copy in scnReader.lastError, cut to 511 characters, before passing the text to
// ShowError.
void ReportError(const char* text) {
    snprintf(scnReader.lastError, sizeof scnReader.lastError, "%s", text);
    ShowError(text, "LoadSCN");
}

// "Error! <file> what is wrong!\n"; only the first fault of a file is shown.
__attribute__((format(printf, 2, 3))) bool Fail(ParseState& ps, const char* format, ...) {
    // Only the first error of a parse reaches the user; later calls, often consequences of the
    // first, return quietly. It always returns false so callers can write return Fail(...).
    if (ps.failed) return false;
    ps.failed = true;
    char what[320];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    char text[512];
    // Example: name "a.scn" and a chunk at 100 that is cut off give "Error! <a.scn> chunk at
    // offset 100 is cut off!\n".
    snprintf(text, sizeof text, "Error! <%s> %s!\n", ps.name, what);
    ReportError(text);
    return false;
}

// A framed piece (chunk, sub-chunk, record, track): its length word must be at
// least `minimum` and it must end inside its parent.
bool CheckFrame(ParseState& ps, uint32_t pos, uint32_t end, uint32_t lengthOffset, uint32_t minimum,
                const char* what, uint32_t& length) {
    // The length word lies at pos + lengthOffset and must fit before end; the sum is taken in 64
    // bits so a position near 4 GiB cannot wrap. Example: pos 100, lengthOffset 4, end 106 gives
    // 108 > 106, so the piece is cut off.
    if (uint64_t(pos) + lengthOffset + 4 > end)
        return Fail(ps, "%s at offset %u is cut off", what, pos);
    length = ReadWord(ps.data + pos + lengthOffset);
    // Every caller passes a minimum of at least 8, so each walk moves forward and cannot loop on a
    // zero length, and the piece's fixed fields can be read without further checks.
    if (length < minimum)
        return Fail(ps, "%s at offset %u is %u bytes long, less than %u", what, pos, length, minimum);
    // On success `length` holds the checked length; on failure its value must not be used.
    if (uint64_t(pos) + length > end)
        return Fail(ps, "%s at offset %u runs %u bytes past its end", what, pos,
                    uint32_t(uint64_t(pos) + length - end));
    return true;
}

// Copies up to the first zero byte, at most 64 bytes and at most room - 1, and always terminates.
// Example: room 12 keeps at most 11 characters of a longer name.
void CopyName(char* out, size_t room, const uint8_t* field) {
    size_t n = 0;
    while (n + 1 < room && n < 64 && field[n]) n++;
    memcpy(out, field, n);
    out[n] = 0;
}

bool CheckParent(ParseState& ps, uint32_t parent, const char* kind, uint32_t index, const char* field) {
    // noParent marks a root; any other value must index a keyframer node. nodeCount comes from the
    // header, so this works before the nodes themselves are read.
    if (parent == noParent || parent < ps.scene->nodeCount) return true;
    return Fail(ps, "%s %u: %s %u is past the %u keyframer nodes", kind, index, field, parent,
                ps.scene->nodeCount);
}

// Reads one track record at pos (its id or slot already read by the caller) whose
// keys are of `kind`; returns the new track or null after a failure.
Track* ReadTrack(ParseState& ps, uint32_t pos, uint32_t length, ScnKeyKind kind) {
    // Track layout: id or slot at +0, length at +4, loop at +8, loopLength at +12, key count at
    // +16, keys from +20. Callers checked the track with a minimum of 20, so length - 20 cannot
    // wrap.
    uint32_t keyCount = ReadWord(ps.data + pos + 16);
    // A 64-bit product, so even 0xFFFFFFFF keys of 88 bytes cannot wrap before the comparison.
    uint64_t keyBytes = uint64_t(keyCount) * ScnKeySize(kind);
    if (keyBytes > length - 20) {
        Fail(ps, "track 0x%X at offset %u holds %u keys of %u bytes in %u bytes", ReadWord(ps.data + pos),
             pos, keyCount, ScnKeySize(kind), length - 20);
        return nullptr;
    }
    // Header and keys share one block, with the keys placed right after the Track.
    Track* track = static_cast<Track*>(Allocate(ps, sizeof(Track) + keyBytes));
    if (!track) return nullptr;
    // loop is read from +8 and loopLength from +12, the reverse of their order in Track.
    track->loop = ReadWord(ps.data + pos + 8);
    track->loopLength = ReadWord(ps.data + pos + 12);
    track->keyCount = keyCount;
    // lastKey starts at the first key; morphObjects stays null unless ReadNode sets it for a morph
    // track.
    track->lastKey = 0;
    track->keys = track + 1;
    // A track with no keys is kept, with keys pointing just past its header.
    if (keyBytes) memcpy(track->keys, ps.data + pos + 20, size_t(keyBytes));
    return track;
}

// The records of one chunk: `count` framed records one after the other.
template <typename Body>
bool WalkRecords(ParseState& ps, uint32_t chunkPos, uint32_t count, uint32_t fixed, const char* kind, Body body,
                 uint32_t lengthOffset = 0) {
    // With a zero count the chunk position is never read. This matters because that position is 0
    // when the file has no chunk of the kind; Parse has already required a chunk whenever the
    // count is nonzero.
    if (count == 0) return true;
    // Parse's chunk walk already checked this length against the file, so end lies within the
    // data.
    uint32_t chunkLength = ReadWord(ps.data + chunkPos + 4);
    uint32_t end = chunkPos + chunkLength;
    // Records begin after the chunk's 8-byte id and length words.
    uint32_t pos = chunkPos + 8;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t length = 0;
        // Fewer records fit in the chunk than the header counts.
        if (pos >= end)
            return Fail(ps, "the %s chunk holds %u of its %u records", kind, i, count);
        // Records carry their length at lengthOffset: 0 for most kinds, 4 for keyframer nodes.
        if (!CheckFrame(ps, pos, end, lengthOffset, fixed, kind, length)) return false;
        if (!body(i, pos, length)) return false;
        // Records follow each other without gaps; bytes after the last counted record are ignored.
        pos += length;
    }
    return true;
}

// pos is the sub-chunk payload and end is its end. Layout: kind +0, flags +8, gizmo +12 (48
// bytes), boundsMin +72, boundsMax +84, twelve parameters +96, track count +144, tracks from +148.
// centre, lastApplied and next stay zero.
bool ReadModifier(ParseState& ps, SceneObject& object, uint32_t objectIndex, uint32_t pos, uint32_t end) {
    const uint8_t* p = ps.data + pos;
    // end - pos cannot wrap because the sub-chunk's length is at least 8.
    if (end - pos < 148)
        return Fail(ps, "object %u <%s>: modifier at offset %u is cut off", objectIndex, object.name, pos);
    Modifier* m = AllocateArray<Modifier>(ps, 1);
    if (!m) return false;
    m->kind = ReadWord(p);
    m->modifierFlags = ReadWord(p + 8);
    memcpy(&m->gizmo, p + 12, 48);
    memcpy(&m->boundsMin, p + 72, 12);
    memcpy(&m->boundsMax, p + 84, 12);
    memcpy(m->params, p + 96, 48);
    // One input position per vertex of the object; vertexCount was already bounded by the object's
    // record size.
    m->input = AllocateArray<Vec3>(ps, object.vertexCount);
    if (ps.failed) return false;
    uint32_t trackCount = ReadWord(p + 144);
    uint32_t at = pos + 148;
    for (uint32_t t = 0; t < trackCount; t++) {
        uint32_t length = 0;
        if (!CheckFrame(ps, at, end, 4, 20, "modifier track", length)) return false;
        uint32_t slot = ReadWord(ps.data + at);
        // Slot indexes params and paramTracks, both 12 long. A repeated slot replaces the earlier
        // track, which stays allocated until the scene is freed.
        if (slot >= 12)
            return Fail(ps, "object %u <%s>: modifier track for parameter %u of 12", objectIndex, object.name,
                        slot);
        Track* track = ReadTrack(ps, at, length, KeyFloat);
        if (!track) return false;
        m->paramTracks[slot] = track;
        at += length;
    }
    // Walks to the end of the list so modifiers keep the order of their sub-chunks.
    Modifier** tail = &object.modifiers;
    while (*tail) tail = &(*tail)->next;
    *tail = m;
    return true;
}

// Object record: length +0, name +4, flags +68, id +72, parent node +76, face count +80, vertex
// count +84, sub-chunks from +88.
bool ReadObject(ParseState& ps, uint32_t index, uint32_t pos, uint32_t length) {
    SceneInfo* scene = ps.scene;
    SceneObject& object = scene->objects[index];
    const uint8_t* p = ps.data + pos;
    CopyName(object.name, sizeof object.name, p + 4);
    object.flags = ReadWord(p + 68);
    object.id = ReadWord(p + 72);
    object.parentNode = ReadWord(p + 76);
    object.faceCount = ReadWord(p + 80);
    object.vertexCount = ReadWord(p + 84);
    if (!CheckParent(ps, object.parentNode, "object", index, "parent node")) return false;
    // length is at least 88, the minimum WalkRecords enforced.
    uint32_t room = length - 88;
    // A first bound checked before allocating: the vertices alone at 24 bytes each, and the faces
    // alone at 10 bytes each, must fit after the head. Example: 100 bytes of room allow at most 4
    // vertices.
    if (uint64_t(object.vertexCount) * 24 > room || uint64_t(object.faceCount) * 10 > room)
        return Fail(ps, "object %u <%s>: %u vertices and %u faces do not fit its %u bytes", index, object.name,
                    object.vertexCount, object.faceCount, length);
    object.vertices = AllocateArray<Vertex>(ps, object.vertexCount);
    object.faces = AllocateArray<Face>(ps, object.faceCount);
    if (ps.failed) return false;
    bool facesRead = false;
    uint32_t end = pos + length;
    // Sub-chunks: id +0, length +4, payload +8. Unknown ids are stepped over by their length.
    for (uint32_t at = pos + 88; at < end;) {
        uint32_t subLength = 0;
        if (!CheckFrame(ps, at, end, 4, 8, "object sub-chunk", subLength)) return false;
        uint32_t id = ReadWord(ps.data + at);
        const uint8_t* q = ps.data + at + 8;
        uint32_t payload = subLength - 8;
        // A repeated vertex sub-chunk overwrites the values of the earlier one.
        if (id == SubVertices) {
            if (uint64_t(object.vertexCount) * 24 > payload)
                return Fail(ps, "object %u <%s>: %u vertices in %u bytes", index, object.name, object.vertexCount,
                            payload);
            // Each 24-byte entry holds a position (12 bytes), u, v, then flags as a 16-bit value
            // at +20; the last two bytes are not read.
            for (uint32_t i = 0; i < object.vertexCount; i++, q += 24) {
                Vertex& v = object.vertices[i];
                memcpy(&v.position, q, 12);
                memcpy(&v.u, q + 12, 4);
                memcpy(&v.v, q + 16, 4);
                // Only the low 16 bits come from the file; the outcode bits above them are left
                // for the renderer.
                v.vertexFlags = ReadHalf(q + 20);
            }
        } else if (id == SubFaces) {
            if (uint64_t(object.faceCount) * 10 > payload)
                return Fail(ps, "object %u <%s>: %u faces in %u bytes", index, object.name, object.faceCount, payload);
            for (uint32_t i = 0; i < object.faceCount; i++, q += 10) {
                // Each 10-byte entry holds three vertex indices, a material index and face flags,
                // all 16-bit.
                uint32_t corner[3] = {ReadHalf(q), ReadHalf(q + 2), ReadHalf(q + 4)};
                uint32_t material = ReadHalf(q + 6);
                for (uint32_t c : corner)
                    if (c >= object.vertexCount)
                        return Fail(ps, "object %u <%s>: face %u uses vertex %u of %u", index, object.name, i, c,
                                    object.vertexCount);
                // Materials are already read here, because Parse walks the material chunk before
                // the object chunk.
                if (material >= scene->materialCount)
                    return Fail(ps, "object %u <%s>: face %u uses material %u of %u", index, object.name, i,
                                material, scene->materialCount);
                Face& f = object.faces[i];
                // Corners point into this object's own vertex array and would dangle if that array
                // were replaced.
                f.a = &object.vertices[corner[0]];
                f.b = &object.vertices[corner[1]];
                f.c = &object.vertices[corner[2]];
                f.material = &scene->materials[material];
                f.faceFlags = ReadHalf(q + 8);
            }
            facesRead = true;
        } else if (id == SubModifier) {
            // The modifier gets the payload that follows the sub-chunk's 8-byte id and length.
            if (!ReadModifier(ps, object, index, at + 8, at + subLength)) return false;
        }
        at += subLength;
    }
    // Without this check the faces would keep the null corner and material pointers of their
    // zeroed allocation.
    if (object.faceCount && !facesRead)
        return Fail(ps, "object %u <%s>: %u faces but no face list", index, object.name, object.faceCount);
    return true;
}

// Head shared by camera, omni light, spot light and dummy records: name +4 (cut to 11 characters),
// flags +68, id +72, parent node +76.
void ReadHead(const uint8_t* p, char* name, uint32_t& flags, uint32_t& id, uint32_t& parent) {
    CopyName(name, 12, p + 4);
    flags = ReadWord(p + 68);
    id = ReadWord(p + 72);
    parent = ReadWord(p + 76);
}

// Material record: name +4, three words at +68, +72 and +76, three colours (36 bytes) at +80, six
// words at +116, map entry count +140, track count +144, then 12-byte map entries from +148
// followed by tracks.
bool ReadMaterial(ParseState& ps, uint32_t index, uint32_t pos, uint32_t length) {
    SceneInfo* scene = ps.scene;
    Material& m = scene->materials[index];
    const uint8_t* p = ps.data + pos;
    CopyName(m.name, sizeof m.name, p + 4);
    m.firstWord = ReadWord(p + 68);
    m.shading = ReadWord(p + 72);
    m.materialFlags = ReadWord(p + 76);
    memcpy(m.colours, p + 80, 36);
    memcpy(m.words, p + 116, 24);
    uint32_t mapCount = ReadWord(p + 140);
    uint32_t trackCount = ReadWord(p + 144);
    // length is at least 148 here, so the subtraction cannot wrap. Example: length 172 leaves 24
    // bytes, room for two entries.
    if (uint64_t(mapCount) * 12 > length - 148)
        return Fail(ps, "material %u <%s>: %u map entries do not fit its %u bytes", index, m.name, mapCount, length);
    for (uint32_t i = 0; i < mapCount; i++) {
        const uint8_t* e = p + 148 + 12 * i;
        uint32_t id = ReadWord(e), map = ReadWord(e + 4), amount = ReadWord(e + 8);
        // Unknown entry ids are ignored; a repeated id keeps the last entry.
        if (id == MapEntryOne) m.map1.index = map, m.map1.amount = amount;
        else if (id == MapEntryTwo) m.map2.index = map, m.map2.amount = amount;
        else if (id == MapEntryThree) m.map3Index = map, m.map3Amount = amount;
    }
    uint32_t end = pos + length;
    // Tracks begin right after the map entries, which the check above keeps inside the record.
    uint32_t at = pos + 148 + 12 * mapCount;
    for (uint32_t t = 0; t < trackCount; t++) {
        uint32_t trackLength = 0;
        if (!CheckFrame(ps, at, end, 4, 20, "material track", trackLength)) return false;
        uint32_t id = ReadWord(ps.data + at);
        // Only U and V offset tracks are kept; any other track is skipped by its length, and a
        // repeated one replaces the earlier.
        if (id == TrackUOffset || id == TrackVOffset) {
            Track* track = ReadTrack(ps, at, trackLength, KeyFloat);
            if (!track) return false;
            (id == TrackUOffset ? m.uOffsetTrack : m.vOffsetTrack) = track;
        }
        at += trackLength;
    }
    // Preparation takes the images of the maps that the flags name.
    if ((m.materialFlags & MaterialMapOne) && m.map1.index >= scene->textureMapCount)
        return Fail(ps, "material %u <%s>: map one is texture map %u of %u", index, m.name, m.map1.index,
                    scene->textureMapCount);
    // An index whose flag is clear is kept as read, without a check.
    if ((m.materialFlags & MaterialMapTwo) && m.map2.index >= scene->textureMapCount)
        return Fail(ps, "material %u <%s>: map two is texture map %u of %u", index, m.name, m.map2.index,
                    scene->textureMapCount);
    return true;
}

// Linear search by id in the array that the node kind selects; the first match wins. Camera and
// spot target nodes match the owner's targetId and return the camera or spot light itself. An
// unknown kind, or an id with no match, gives null.
void* FindTarget(SceneInfo* scene, uint32_t kind, uint32_t id) {
    switch (kind) {
    case NodeObject:
        for (uint32_t i = 0; i < scene->objectCount; i++)
            if (scene->objects[i].id == id) return &scene->objects[i];
        break;
    case NodeCamera:
    case NodeCameraTarget:
        for (uint32_t i = 0; i < scene->cameraCount; i++)
            if ((kind == NodeCamera ? scene->cameras[i].id : scene->cameras[i].targetId) == id)
                return &scene->cameras[i];
        break;
    case NodeOmni:
        for (uint32_t i = 0; i < scene->omniLightCount; i++)
            if (scene->omniLights[i].id == id) return &scene->omniLights[i];
        break;
    case NodeSpot:
    case NodeSpotTarget:
        for (uint32_t i = 0; i < scene->spotLightCount; i++)
            if ((kind == NodeSpot ? scene->spotLights[i].id : scene->spotLights[i].targetId) == id)
                return &scene->spotLights[i];
        break;
    case NodeDummy:
        for (uint32_t i = 0; i < scene->dummyCount; i++)
            if (scene->dummies[i].id == id) return &scene->dummies[i];
        break;
    }
    return nullptr;
}

// Where a dummy's effect track goes: 0 fade, 1 blur, 2.. the globals; -1 none.
int EffectSlot(const char* name) {
    // The order fixes the returned numbers: 2 to 5, minus 2, index ps.globalTracks in the same
    // order as effectTracks. Matching ignores case.
    static const char* const names[] = {"fade", "blur", "tvanim", "cloudfade", "cloudspeed", "crossfade"};
    for (int i = 0; i < 6; i++)
        if (strcasecmp(name, names[i]) == 0) return i;
    return -1;
}

// Node record: kind +0, length +4, id +12, track count +16, tracks from +20.
bool ReadNode(ParseState& ps, uint32_t index, uint32_t pos, uint32_t length) {
    SceneInfo* scene = ps.scene;
    KeyNode& node = scene->nodes[index];
    const uint8_t* p = ps.data + pos;
    node.kind = ReadWord(p);
    uint32_t id = ReadWord(p + 12);
    uint32_t trackCount = ReadWord(p + 16);
    // target may be null; such a node still takes its tracks, except a dummy's effect track, whose
    // destination needs the dummy's name.
    node.target = FindTarget(scene, node.kind, id);
    // A node of unknown kind is kept with no target and no tracks; its track list is not walked.
    if (node.kind < NodeObject || node.kind > NodeDummy) return true;
    uint32_t end = pos + length;
    uint32_t at = pos + 20;
    for (uint32_t t = 0; t < trackCount; t++) {
        uint32_t trackLength = 0;
        // Each track has id +0, length +4 and a 20-byte header; ids the node kind does not know
        // are skipped by their length.
        if (!CheckFrame(ps, at, end, 4, 20, "keyframer track", trackLength)) return false;
        uint32_t trackId = ReadWord(ps.data + at);
        uint32_t slot = 0;
        ScnKeyKind kind = ScnTrackKind(node.kind, trackId, &slot);
        int effect = -1;
        // Slot 7 comes only from a dummy's effect track. A dummy node's target is a SceneObject
        // from dummies, so its name picks where the track goes; an unknown name or a missing
        // target drops the track.
        if (kind != KeyNone && slot == 7) {
            if (node.target) effect = EffectSlot(static_cast<SceneObject*>(node.target)->name);
            if (effect < 0) kind = KeyNone;
        }
        if (kind != KeyNone) {
            Track* track = ReadTrack(ps, at, trackLength, kind);
            if (!track) return false;
            // Morph keys name objects by id in the file; each id becomes the index of the first
            // object with that id, or noObject. Example: a key naming id 42, where objects[3] is
            // the first with id 42, becomes 3.
            if (kind == KeyMorph) {
                MorphKey* keys = static_cast<MorphKey*>(track->keys);
                for (uint32_t k = 0; k < track->keyCount; k++) {
                    uint32_t object = noObject;
                    for (uint32_t i = 0; i < scene->objectCount; i++)
                        if (scene->objects[i].id == keys[k].object) {
                            object = i;
                            break;
                        }
                    keys[k].object = object;
                }
                // Lets the morph track turn its indices into objects without the SceneInfo.
                track->morphObjects = scene->objects;
            }
            // Effect tracks never reach node.tracks, whose slots run 0 to 6, so slot 7 is never
            // used as an index there. A repeated track id replaces the earlier track in the same
            // place.
            if (effect == 0) scene->fadeTrack = track;
            else if (effect == 1) scene->blurTrack = track;
            else if (effect >= 2) ps.globalTracks[effect - 2] = track;
            else node.tracks.slot[slot] = track;
        }
        at += trackLength;
    }
    return true;
}

struct ChunkKind {
    uint32_t id;
    const char* name;
    uint32_t minimumRecord;     // bytes of the fixed part of one record
};
// The index order must match CountOf and the chunkAt positions Parse uses: 0 texture maps, 1
// materials, 2 objects, 3 cameras, 4 omni lights, 5 spot lights, 6 dummies, 7 keyframer.
const ChunkKind chunkKinds[] = {
    {ChunkTextureMaps, "texture map", 68}, {ChunkMaterials, "material", 148},
    {ChunkObjects, "object", 88},          {ChunkCameras, "camera", 88},
    {ChunkOmniLights, "omni light", 80},   {ChunkSpotLights, "spot light", 88},
    {ChunkDummies, "dummy", 80},           {ChunkKeyframer, "keyframer", 20},
};
enum { KindCount = 8 };

// Maps a chunkKinds index to the SceneInfo field holding that kind's count, so the header checks
// can loop over all kinds.
uint32_t* CountOf(SceneInfo* s, int kind) {
    uint32_t* counts[KindCount] = {&s->textureMapCount, &s->materialCount, &s->objectCount, &s->cameraCount,
                                   &s->omniLightCount, &s->spotLightCount, &s->dummyCount, &s->nodeCount};
    return counts[kind];
}

// Header: magic +0, tag +4, first chunk offset +8, counts and totals +12 to +56, six further words
// +60 to +84. Example of the count check below: a 1000-byte file may count at most 11 objects,
// since 12 × 88 = 1056 exceeds 1000.
bool Parse(ParseState& ps) {
    SceneInfo* scene = ps.scene;
    const uint8_t* d = ps.data;
    if (ps.size < scnHeaderSize)
        return Fail(ps, "has a header of %u bytes instead of %u", ps.size, scnHeaderSize);
    uint32_t firstChunk = ReadWord(d + 8);
    scene->objectCount = ReadWord(d + 12);
    scene->cameraCount = ReadWord(d + 16);
    scene->omniLightCount = ReadWord(d + 20);
    scene->spotLightCount = ReadWord(d + 24);
    scene->dummyCount = ReadWord(d + 28);
    scene->nodeCount = ReadWord(d + 32);
    scene->faceTotal = ReadWord(d + 36);
    scene->secondTotal = ReadWord(d + 40);
    scene->materialCount = ReadWord(d + 44);
    scene->textureMapCount = ReadWord(d + 48);
    scene->firstFrame = ReadWord(d + 52);
    scene->lastFrame = ReadWord(d + 56);
    memcpy(scene->headerWords, d + 60, 24);

    // A count larger than the file could hold is refused before anything is allocated.
    for (int k = 0; k < KindCount; k++)
        if (uint64_t(*CountOf(scene, k)) * chunkKinds[k].minimumRecord > ps.size)
            return Fail(ps, "counts %u %s records, more than its %u bytes can hold", *CountOf(scene, k),
                        chunkKinds[k].name, ps.size);
    // An offset equal to the size means no chunks at all, which passes only when every count is
    // zero.
    if (firstChunk < scnHeaderSize || firstChunk > ps.size)
        return Fail(ps, "places its first chunk at offset %u, outside %u..%u", firstChunk, scnHeaderSize, ps.size);

    // Zero means not found; no chunk can start at 0, because the first one lies at or after the
    // 84-byte header.
    uint32_t chunkAt[KindCount] = {};
    // Chunks have id +0 and length +4, are at least 8 bytes long and follow one another up to the
    // end of the file; chunks of unknown id are skipped.
    for (uint32_t pos = firstChunk; pos < ps.size;) {
        uint32_t length = 0;
        if (!CheckFrame(ps, pos, ps.size, 4, 8, "chunk", length)) return false;
        uint32_t id = ReadWord(d + pos);
        for (int k = 0; k < KindCount; k++) {
            if (chunkKinds[k].id != id) continue;
            if (chunkAt[k])
                return Fail(ps, "has a second %s chunk at offset %u", chunkKinds[k].name, pos);
            chunkAt[k] = pos;
        }
        pos += length;
    }
    // A chunk whose kind counts zero records is never read.
    for (int k = 0; k < KindCount; k++)
        if (*CountOf(scene, k) && !chunkAt[k])
            return Fail(ps, "counts %u %s records but has no %s chunk", *CountOf(scene, k), chunkKinds[k].name,
                        chunkKinds[k].name);

    // Allocated only after every count has passed the size check; a zero count still yields a
    // non-null empty array.
    scene->textureMaps = AllocateArray<TextureMap>(ps, scene->textureMapCount);
    scene->materials = AllocateArray<Material>(ps, scene->materialCount);
    scene->objects = AllocateArray<SceneObject>(ps, scene->objectCount);
    scene->cameras = AllocateArray<Camera>(ps, scene->cameraCount);
    scene->omniLights = AllocateArray<OmniLight>(ps, scene->omniLightCount);
    scene->spotLights = AllocateArray<SpotLight>(ps, scene->spotLightCount);
    scene->dummies = AllocateArray<SceneObject>(ps, scene->dummyCount);
    scene->nodes = AllocateArray<KeyNode>(ps, scene->nodeCount);
    if (ps.failed) return false;

    // Records are read in the order their references need (materials before the
    // faces that use them, every record before the nodes that look it up),
    // whatever the order of the chunks in the file.
    if (scene->textureMapCount) {
        // Texture map entries are not framed: fixed 68-byte entries of a 64-byte name and one
        // word. Their image pointers stay null.
        uint32_t at = chunkAt[0];
        // The chunk length passed CheckFrame with a minimum of 8, so the subtraction cannot wrap.
        uint32_t payload = ReadWord(d + at + 4) - 8;
        if (uint64_t(scene->textureMapCount) * 68 > payload)
            return Fail(ps, "texture map chunk holds %u bytes, not %u maps", payload, scene->textureMapCount);
        for (uint32_t i = 0; i < scene->textureMapCount; i++) {
            const uint8_t* p = d + at + 8 + 68 * i;
            CopyName(scene->textureMaps[i].name, sizeof scene->textureMaps[i].name, p);
            scene->textureMaps[i].word = ReadWord(p + 64);
        }
    }
    if (!WalkRecords(ps, chunkAt[1], scene->materialCount, 148, "material",
                     [&](uint32_t i, uint32_t pos, uint32_t len) { return ReadMaterial(ps, i, pos, len); }))
        return false;
    if (!WalkRecords(ps, chunkAt[2], scene->objectCount, 88, "object",
                     [&](uint32_t i, uint32_t pos, uint32_t len) { return ReadObject(ps, i, pos, len); }))
        return false;
    // Cameras keep only their head, target id (+80) and target parent node (+84); position, fov
    // and the rest stay zero.
    if (!WalkRecords(ps, chunkAt[3], scene->cameraCount, 88, "camera", [&](uint32_t i, uint32_t pos, uint32_t) {
            Camera& c = scene->cameras[i];
            ReadHead(d + pos, c.name, c.flags, c.id, c.parentNode);
            c.targetId = ReadWord(d + pos + 80);
            c.targetParentNode = ReadWord(d + pos + 84);
            return CheckParent(ps, c.parentNode, "camera", i, "parent node") &&
                   CheckParent(ps, c.targetParentNode, "camera", i, "target parent node");
        }))
        return false;
    if (!WalkRecords(ps, chunkAt[4], scene->omniLightCount, 80, "omni light", [&](uint32_t i, uint32_t pos, uint32_t) {
            OmniLight& o = scene->omniLights[i];
            ReadHead(d + pos, o.name, o.flags, o.id, o.parentNode);
            return CheckParent(ps, o.parentNode, "omni light", i, "parent node");
        }))
        return false;
    if (!WalkRecords(ps, chunkAt[5], scene->spotLightCount, 88, "spot light", [&](uint32_t i, uint32_t pos, uint32_t) {
            SpotLight& s = scene->spotLights[i];
            ReadHead(d + pos, s.name, s.flags, s.id, s.parentNode);
            s.targetId = ReadWord(d + pos + 80);
            s.targetParentNode = ReadWord(d + pos + 84);
            return CheckParent(ps, s.parentNode, "spot light", i, "parent node") &&
                   CheckParent(ps, s.targetParentNode, "spot light", i, "target parent node");
        }))
        return false;
    // Dummies reuse SceneObject but fill only the head fields; they have no vertices or faces.
    if (!WalkRecords(ps, chunkAt[6], scene->dummyCount, 80, "dummy", [&](uint32_t i, uint32_t pos, uint32_t) {
            SceneObject& o = scene->dummies[i];
            ReadHead(d + pos, o.name, o.flags, o.id, o.parentNode);
            return CheckParent(ps, o.parentNode, "dummy", i, "parent node");
        }))
        return false;
    // Read last, with the length word at +4, so FindTarget can see every record of every kind.
    if (!WalkRecords(ps, chunkAt[7], scene->nodeCount, 20, "keyframer node",
                     [&](uint32_t i, uint32_t pos, uint32_t len) { return ReadNode(ps, i, pos, len); }, 4))
        return false;

    // The sort list has room for every face of the scene, so no frame can
    // overrun it whatever the header's faceTotal says.
    uint64_t faces = 0;
    // Each face took 10 bytes of its object's record and the records do not overlap, so the sum
    // stays below size / 10 and the cast to 32 bits below loses nothing.
    for (uint32_t i = 0; i < scene->objectCount; i++) faces += scene->objects[i].faceCount;
    scene->sortListCapacity = uint32_t(faces);
    scene->sortList = AllocateArray<SortEntry>(ps, faces);
    // The four draw lists each hold one entry per object.
    scene->drawListA = AllocateArray<DrawEntry>(ps, scene->objectCount);
    scene->drawListB = AllocateArray<DrawEntry>(ps, scene->objectCount);
    scene->drawListC = AllocateArray<DrawEntry>(ps, scene->objectCount);
    scene->drawListD = AllocateArray<DrawEntry>(ps, scene->objectCount);
    if (ps.failed) return false;
    // The first camera and the first spot light start active; with none, the pointer is null.
    scene->activeCamera = scene->cameraCount ? &scene->cameras[0] : nullptr;
    scene->activeSpotLight = scene->spotLightCount ? &scene->spotLights[0] : nullptr;
    return true;
}

}  // namespace

// Bytes of one key, equal to the packed struct sizes pinned by the static_assert in keys.h;
// KeyNone gives 0.
uint32_t ScnKeySize(ScnKeyKind kind) {
    switch (kind) {
    case KeyFloat: return sizeof(FloatKey);
    case KeyVector: return sizeof(VectorKey);
    case KeyRotation: return sizeof(RotationKey);
    case KeyStep: return sizeof(StepKey);
    case KeyMorph: return sizeof(MorphKey);
    default: return 0;
    }
}

// TrackHide and TrackEffect share 0xB025, so the node kind decides: an object reads it as its hide
// track, a dummy as its effect track. Slot numbers differ between kinds, e.g. hide is slot 4 for
// objects and 3 for cameras. slot may be null when only the kind is wanted.
ScnKeyKind ScnTrackKind(uint32_t nodeKind, uint32_t trackId, uint32_t* slot) {
    struct Cell { uint32_t kind, id; ScnKeyKind keys; uint32_t slot; };
    static const Cell cells[] = {
        {NodeObject, TrackPosition, KeyVector, 0}, {NodeObject, TrackRotation, KeyRotation, 2},
        {NodeObject, TrackScale, KeyVector, 1},    {NodeObject, TrackCaster, KeyStep, 5},
        {NodeObject, TrackReceiver, KeyStep, 6},   {NodeObject, TrackHide, KeyStep, 4},
        {NodeObject, TrackMorph, KeyMorph, 3},
        {NodeCamera, TrackPosition, KeyVector, 0}, {NodeCamera, TrackHide, KeyStep, 3},
        {NodeCamera, TrackFov, KeyFloat, 1},       {NodeCamera, TrackRoll, KeyFloat, 2},
        {NodeCameraTarget, TrackTargetPosition, KeyVector, 0},
        {NodeOmni, TrackPosition, KeyVector, 0},   {NodeOmni, TrackHide, KeyStep, 2},
        {NodeOmni, TrackColour, KeyVector, 1},
        {NodeSpot, TrackPosition, KeyVector, 0},   {NodeSpot, TrackHide, KeyStep, 5},
        {NodeSpot, TrackRoll, KeyFloat, 2},        {NodeSpot, TrackHotspot, KeyFloat, 3},
        {NodeSpot, TrackFalloff, KeyFloat, 4},     {NodeSpot, TrackColour, KeyVector, 1},
        {NodeSpotTarget, TrackTargetPosition, KeyVector, 0},
        {NodeDummy, TrackPosition, KeyVector, 0},  {NodeDummy, TrackRotation, KeyRotation, 2},
        {NodeDummy, TrackScale, KeyVector, 1},     {NodeDummy, TrackEffect, KeyFloat, 7},
    };
    for (const Cell& c : cells)
        if (c.kind == nodeKind && c.id == trackId) {
            if (slot) *slot = c.slot;
            return c.keys;
        }
    return KeyNone;
}

int ParseSCN(const uint8_t* data, uint32_t size, const char* name, SceneInfo* scene) {
    // The scene is zeroed before any check, so every early return leaves it zero.
    memset(scene, 0, sizeof *scene);
    scnReader.lastError[0] = 0;
    char text[512];
    // The size is checked before each word is read; these two errors are reported directly because
    // no ParseState exists yet.
    if (size < 4 || ReadWord(data) != scnMagic) {
        snprintf(text, sizeof text, "Error! <%s> is not an SCN file!\n", name);
        ReportError(text);
        return 0;
    }
    if (size < 8 || ReadWord(data + 4) != scnSceneInfoTag) {
        snprintf(text, sizeof text, "Error! SceneInfo Struct was not found in file <%s>!\n", name);
        ReportError(text);
        return 0;
    }
    ParseState ps = {};
    ps.data = data;
    ps.size = size;
    ps.name = name;
    ps.scene = scene;
    bool ok = Parse(ps);
    if (!ok) {
        // All blocks are freed, and the scene is zeroed again because pointers set during the
        // parse would now point into freed memory.
        FreeOwned(ps.owned);
        memset(scene, 0, sizeof *scene);
        // Only a calloc failure gives -104; a budget overrun or a format error gives 0.
        if (ps.outOfMemory) {
            LogProblem("Error allocating memory\n");
            return -104;
        }
        return 0;
    }
    // The scene now owns the block list; DestroyScene frees it.
    scene->ownedMemory = ps.owned;
    Track** globals[4] = {&effectTracks.tvAnimTrack, &effectTracks.cloudFadeTrack, &effectTracks.cloudSpeedTrack,
                          &effectTracks.crossfadeTrack};
    // Only effect tracks found in this scene overwrite the globals; the rest keep whatever an
    // earlier scene left.
    for (int i = 0; i < 4; i++)
        if (ps.globalTracks[i]) *globals[i] = ps.globalTracks[i];
    return 1;
}

int LoadSCN(char* path, SceneInfo* scene) {
    ArchiveMember member = {};
    int status = ReadArchiveMember(path, ArchiveScene, &member);
    // Any status other than 1 or -104 is reported as 0, with the scene zeroed as after a failed
    // parse.
    if (status != 1) {
        memset(scene, 0, sizeof *scene);
        return status == -104 ? -104 : 0;
    }
    int result = ParseSCN(member.data, member.size, path, scene);
    // The scene keeps no pointer into the member's bytes, since names, records and keys were
    // copied into owned blocks, so the member is released at once.
    FreeArchiveMember(&member);
    return result;
}

void DestroyScene(SceneInfo* scene) {
    LogPrintf("\n\nShuting Down Scene...\n");
    // The global effect tracks must not outlive the scene that holds them.
    Track** globals[4] = {&effectTracks.tvAnimTrack, &effectTracks.cloudFadeTrack, &effectTracks.cloudSpeedTrack,
                          &effectTracks.crossfadeTrack};
    // Only globals that point inside this scene's blocks are cleared; tracks of other scenes still
    // loaded stay published.
    for (Track** g : globals)
        if (*g && OwnsPointer(scene->ownedMemory, *g)) *g = nullptr;
    FreeOwned(scene->ownedMemory);
    // With ownedMemory null afterwards, a second DestroyScene on the same scene frees nothing.
    memset(scene, 0, sizeof *scene);
}
