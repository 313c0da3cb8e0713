// quellbrook-scn: looks inside demo.zip and SCN scene files.
//
//   quellbrook-scn info demo.zip                 members and their sizes
//   quellbrook-scn dump [--brief] FILE.scn       everything the reader makes of a scene
//   quellbrook-scn dump demo.zip:data/01.scn     the same for a member of an archive
#include <unzip.h>

#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "resources/archive.h"
#include "scene/scn.h"

namespace {

const char* const usageText =
    "usage: quellbrook-scn info ARCHIVE.zip\n"
    "       quellbrook-scn dump [--brief] FILE.scn | ARCHIVE.zip:MEMBER\n"
    "  info     the archive's members and their sizes\n"
    "  dump     everything the reader makes of a scene\n"
    "  --brief  leaves out the vertex and face lists\n"
    "  --help, --version\n";

// Used for any command line that matches none of the forms main accepts.
int Usage() {
    fputs(usageText, stderr);
    return 2;
}

// One line on standard error, in the tool's name; exit code 1.
int Fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    fputs("quellbrook-scn: ", stderr);
    vfprintf(stderr, format, arguments);
    fputc('\n', stderr);
    va_end(arguments);
    return 1;
}

// Lists each member with its uncompressed and compressed size, then the sum of the uncompressed
// sizes. The count in the first line comes from the archive's global record, but the walk stops at
// the first member whose information cannot be read. In that case the total can cover fewer
// members than the count says.
int Info(const char* path) {
    unzFile zip = unzOpen(path);
    if (!zip) return Fail("cannot open %s as a zip archive", path);
    unz_global_info global;
    if (unzGetGlobalInfo(zip, &global) != UNZ_OK) {
        unzClose(zip);
        return Fail("cannot read the directory of %s", path);
    }
    printf("%s: %lu members\n", path, global.number_entry);
    printf("%10s %10s  %s\n", "size", "packed", "name");
    unsigned long long total = 0;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info info;
        // The extra-field and comment buffers are null with size 0, so only the name is fetched.
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        printf("%10lu %10lu  %s\n", info.uncompressed_size, info.compressed_size, name);
        total += info.uncompressed_size;
    }
    printf("%10llu             total\n", total);
    unzClose(zip);
    return 0;
}

// Appends the whole file to bytes in 64 KiB pieces without clearing bytes first. After a read
// error, the data already read stays in bytes but the result is false.
bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The engine's reader, its log kept off the terminal: the failure is told
// here in one line, in words about the archive rather than the zip library's.
bool ReadMember(const std::string& archive, const std::string& member, std::vector<uint8_t>& bytes) {
    const char* a = archive.c_str();
    const char* n = member.c_str();
    // The archive path must fit archiveSettings.archivePath and the member must fit the 256-byte
    // name buffer below, each with its terminator, so a name that would not fit is refused rather
    // than cut.
    if (archive.size() >= sizeof archiveSettings.archivePath || member.size() >= 256) {
        Fail("cannot read %s from %s: the name is too long", n, a);
        return false;
    }
    // The engine's archive calls below use the path in archiveSettings, so it has to be set before
    // ArchiveHasMember and ReadArchiveMember.
    snprintf(archiveSettings.archivePath, sizeof archiveSettings.archivePath, "%s", a);
    // Opening and closing the archive once here lets a missing or non-zip file get its own
    // message, apart from a missing member.
    unzFile zip = unzOpen(a);
    if (!zip) {
        Fail("cannot open %s as a zip archive", a);
        return false;
    }
    unzClose(zip);
    if (!ArchiveHasMember(n)) {
        Fail("%s has no member %s (quellbrook-scn info %s lists them)", a, n, a);
        return false;
    }
    char name[256];
    snprintf(name, sizeof name, "%s", n);
    ArchiveMember m = {};
    // Only a result of 1 counts as success. The bytes are then copied out and the engine's buffer
    // is freed, so the caller owns just the vector.
    if (ReadArchiveMember(name, ArchiveScene, &m) != 1) {
        Fail("cannot read %s from %s: the member is damaged or too large", n, a);
        return false;
    }
    bytes.assign(m.data, m.data + m.size);
    FreeArchiveMember(&m);
    return true;
}

const char* NodeKindName(uint32_t kind) {
    static const char* const names[] = {"?", "object", "camera", "camera target", "omni light",
                                        "spot light", "spot target", "dummy"};
    // Kinds 1 to 7 index the table directly, and 0 or anything above 7 gives "unknown kind", so
    // the "?" entry at index 0 is never returned.
    return kind >= 1 && kind <= 7 ? names[kind] : "unknown kind";
}

const char* ModifierName(uint32_t kind) {
    return kind == 1 ? "bend" : kind == 2 ? "taper" : kind == 3 ? "stretch" : "unknown";
}

// A node equal to noParent prints as "none"; any other value prints as its number.
std::string Parent(uint32_t node) { return node == noParent ? "none" : std::to_string(node); }

std::string V(const Vec3& v) {
    char text[96];
    snprintf(text, sizeof text, "(%g, %g, %g)", v.x, v.y, v.z);
    return text;
}

// Summarises a track as its key count, the frame of its first key, and its loop length when it
// loops. The first 32 bits of the first key are read as that frame, and t must not be null.
std::string TrackText(const Track* t) {
    char text[96];
    snprintf(text, sizeof text, "%u keys", t->keyCount);
    std::string s = text;
    if (t->keyCount) {
        uint32_t first = *static_cast<const uint32_t*>(t->keys);
        snprintf(text, sizeof text, ", from frame %u", first);
        s += text;
    }
    if (t->loop) s += ", loops every " + std::to_string(t->loopLength);
    return s;
}

// What each TrackSet slot holds, by node kind.
const char* SlotName(uint32_t kind, int slot) {
    // Each row has seven names, one per TrackSet slot, with empty strings for slots the kind does
    // not use. Dummies share the object names, and slot must lie in 0..6 since nothing checks it.
    static const char* const object[7] = {"position", "scale", "rotation", "morph", "hide", "shadow caster",
                                          "shadow receiver"};
    static const char* const camera[7] = {"position", "field of view", "roll", "hide", "", "", ""};
    static const char* const target[7] = {"target position", "", "", "", "", "", ""};
    static const char* const omni[7] = {"position", "colour", "hide", "", "", "", ""};
    static const char* const spot[7] = {"position", "colour", "roll", "hotspot", "falloff", "hide", ""};
    switch (kind) {
    case NodeObject:
    case NodeDummy: return object[slot];
    case NodeCamera: return camera[slot];
    case NodeCameraTarget:
    case NodeSpotTarget: return target[slot];
    case NodeOmni: return omni[slot];
    case NodeSpot: return spot[slot];
    }
    return "";
}

// Turns a node's target pointer back into an index in the scene array of its kind by dividing the
// byte distance by the element size. For example, a pointer 2*sizeof(Camera) bytes past cameras
// prints as "camera 2". Camera and spot targets name the camera or spot light they belong to.
std::string TargetText(const SceneInfo& s, const KeyNode& n) {
    if (!n.target) return "no target";
    auto index = [](const void* p, const void* base, size_t size) {
        return std::to_string((static_cast<const char*>(p) - static_cast<const char*>(base)) / size);
    };
    switch (n.kind) {
    case NodeObject: {
        const SceneObject* o = static_cast<const SceneObject*>(n.target);
        return "object " + index(o, s.objects, sizeof *o) + " <" + o->name + ">";
    }
    case NodeCamera:
    case NodeCameraTarget: {
        const Camera* c = static_cast<const Camera*>(n.target);
        return "camera " + index(c, s.cameras, sizeof *c) + " <" + c->name + ">";
    }
    case NodeOmni: {
        const OmniLight* o = static_cast<const OmniLight*>(n.target);
        return "omni light " + index(o, s.omniLights, sizeof *o) + " <" + o->name + ">";
    }
    case NodeSpot:
    case NodeSpotTarget: {
        const SpotLight* l = static_cast<const SpotLight*>(n.target);
        return "spot light " + index(l, s.spotLights, sizeof *l) + " <" + l->name + ">";
    }
    case NodeDummy: {
        const SceneObject* o = static_cast<const SceneObject*>(n.target);
        return "dummy " + index(o, s.dummies, sizeof *o) + " <" + o->name + ">";
    }
    }
    return "no target";
}

// Reads the header words at fixed byte offsets, in host byte order and without the parser, so a
// file the parser rejects still shows its header and chunks. A file shorter than scnHeaderSize
// prints nothing here.
void DumpHeader(const std::vector<uint8_t>& b) {
    if (b.size() < scnHeaderSize) return;
    auto w = [&](size_t at) {
        uint32_t v;
        memcpy(&v, &b[at], 4);
        return v;
    };
    printf("header: magic %s, tag 0x%X, first chunk at %u\n", w(0) == scnMagic ? "SCN" : "(wrong)", w(4), w(8));
    printf("counts: %u objects, %u cameras, %u omni lights, %u spot lights, %u dummies, %u nodes, "
           "%u materials, %u texture maps\n",
           w(12), w(16), w(20), w(24), w(28), w(32), w(44), w(48));
    printf("faceTotal %u, second total %u, frames %u to %u, words %u %u %u %u %u %u\n", w(36), w(40), w(52), w(56),
           w(60), w(64), w(68), w(72), w(76), w(80));
    printf("chunks:");
    // Chunks are walked as tag and length pairs from the offset in word 8: a 40-byte chunk at 84
    // moves on to 124. The walk stops when fewer than 8 bytes remain, when the offset lies inside
    // the header, or when a length under 8 would not advance it.
    for (size_t at = w(8); at + 8 <= b.size() && at >= scnHeaderSize;) {
        uint32_t length = w(at + 4);
        printf(" 0x%X@%zu(%u)", w(at), at, length);
        if (length < 8) break;
        at += length;
    }
    printf("\n");
}

// Prints in a fixed order: texture maps, materials, objects with their geometry and modifiers,
// cameras, omni and spot lights, dummies, key nodes with their tracks, then the effect tracks and
// the active camera and spot light.
void DumpScene(const SceneInfo& s, bool brief) {
    for (uint32_t i = 0; i < s.textureMapCount; i++)
        printf("texture map %u <%s> word %u\n", i, s.textureMaps[i].name, s.textureMaps[i].word);
    for (uint32_t i = 0; i < s.materialCount; i++) {
        const Material& m = s.materials[i];
        printf("material %u <%s> shading %u flags 0x%X", i, m.name, m.shading, m.materialFlags);
        if (m.materialFlags & MaterialMapOne) printf(", map one %u (amount %u)", m.map1.index, m.map1.amount);
        if (m.materialFlags & MaterialMapTwo) printf(", map two %u (amount %u)", m.map2.index, m.map2.amount);
        printf("\n");
        if (m.uOffsetTrack) printf("  u offset track: %s\n", TrackText(m.uOffsetTrack).c_str());
        if (m.vOffsetTrack) printf("  v offset track: %s\n", TrackText(m.vOffsetTrack).c_str());
    }
    for (uint32_t i = 0; i < s.objectCount; i++) {
        const SceneObject& o = s.objects[i];
        printf("object %u <%s> id %u flags 0x%X parent %s: %u vertices, %u faces\n", i, o.name, o.id, o.flags,
               Parent(o.parentNode).c_str(), o.vertexCount, o.faceCount);
        if (!brief) {
            for (uint32_t v = 0; v < o.vertexCount; v++) {
                const Vertex& x = o.vertices[v];
                printf("  vertex %u %s uv (%g, %g) flags 0x%X\n", v, V(x.position).c_str(), x.u, x.v,
                       x.vertexFlags);
            }
            for (uint32_t f = 0; f < o.faceCount; f++) {
                const Face& x = o.faces[f];
                // Material and vertex pointers are turned back into indices by subtracting the
                // array bases, which needs each face to point into its own object's vertices and
                // the scene's materials.
                uint32_t material = uint32_t(x.material - s.materials);
                printf("  face %u: %td %td %td material %u <%s> flags 0x%X\n", f, x.a - o.vertices,
                       x.b - o.vertices, x.c - o.vertices, material, x.material->name, x.faceFlags);
            }
        }
        for (const Modifier* m = o.modifiers; m; m = m->next) {
            printf("  modifier %s flags 0x%X bounds %s to %s\n", ModifierName(m->kind), m->modifierFlags,
                   V(m->boundsMin).c_str(), V(m->boundsMax).c_str());
            printf("    params");
            for (int p = 0; p < 12; p++) printf(" %g", m->params[p]);
            printf("\n    params as words");
            // The same twelve parameters are printed again as raw 32-bit patterns; std::bit_cast
            // copies the bits without any numeric conversion.
            for (int p = 0; p < 12; p++) printf(" %u", std::bit_cast<uint32_t>(m->params[p]));
            printf("\n");
            for (int p = 0; p < 12; p++)
                if (m->paramTracks[p]) printf("    parameter %d track: %s\n", p, TrackText(m->paramTracks[p]).c_str());
        }
    }
    for (uint32_t i = 0; i < s.cameraCount; i++) {
        const Camera& c = s.cameras[i];
        printf("camera %u <%s> id %u flags 0x%X parent %s, target id %u, target parent %s\n", i, c.name, c.id,
               c.flags, Parent(c.parentNode).c_str(), c.targetId, Parent(c.targetParentNode).c_str());
    }
    for (uint32_t i = 0; i < s.omniLightCount; i++) {
        const OmniLight& l = s.omniLights[i];
        printf("omni light %u <%s> id %u flags 0x%X parent %s\n", i, l.name, l.id, l.flags,
               Parent(l.parentNode).c_str());
    }
    for (uint32_t i = 0; i < s.spotLightCount; i++) {
        const SpotLight& l = s.spotLights[i];
        printf("spot light %u <%s> id %u flags 0x%X parent %s, target id %u, target parent %s\n", i, l.name, l.id,
               l.flags, Parent(l.parentNode).c_str(), l.targetId, Parent(l.targetParentNode).c_str());
    }
    for (uint32_t i = 0; i < s.dummyCount; i++) {
        const SceneObject& d = s.dummies[i];
        printf("dummy %u <%s> id %u flags 0x%X parent %s\n", i, d.name, d.id, d.flags, Parent(d.parentNode).c_str());
    }
    for (uint32_t i = 0; i < s.nodeCount; i++) {
        const KeyNode& n = s.nodes[i];
        printf("node %u: %s (%u) -> %s\n", i, NodeKindName(n.kind), n.kind, TargetText(s, n).c_str());
        for (int slot = 0; slot < 7; slot++) {
            const Track* t = n.tracks.slot[slot];
            if (!t) continue;
            printf("  %s: %s\n", SlotName(n.kind, slot), TrackText(t).c_str());
            // Slot 3 of an object node holds MorphKey records rather than plain keys. Each key is
            // printed with the name of the object it indexes, and noObject marks a key that names
            // none.
            if (n.kind == NodeObject && slot == 3) {
                const MorphKey* k = static_cast<const MorphKey*>(t->keys);
                for (uint32_t j = 0; j < t->keyCount; j++)
                    if (k[j].object == noObject) printf("    morph key %u names no object\n", j);
                    else printf("    morph key %u: frame %u object %u <%s>\n", j, k[j].frame, k[j].object,
                                s.objects[k[j].object].name);
            }
        }
    }
    // Fade and blur come from the scene, while the other four come from the global effectTracks
    // rather than from SceneInfo. Null tracks are skipped.
    const struct {
        const char* name;
        const Track* track;
    } effects[] = {{"fade", s.fadeTrack},
                   {"blur", s.blurTrack},
                   {"tvanim", effectTracks.tvAnimTrack},
                   {"cloudfade", effectTracks.cloudFadeTrack},
                   {"cloudspeed", effectTracks.cloudSpeedTrack},
                   {"crossfade", effectTracks.crossfadeTrack}};
    for (const auto& e : effects)
        if (e.track) printf("effect track %s: %s\n", e.name, TrackText(e.track).c_str());
    printf("active camera: %s, active spot light: %s\n", s.activeCamera ? s.activeCamera->name : "none",
           s.activeSpotLight ? s.activeSpotLight->name : "none");
}

int Dump(const char* argument, bool brief) {
    std::string path = argument;
    std::vector<uint8_t> bytes;
    // Everything up to and including the first ".zip" names the archive and the rest names the
    // member, so "demo.zip:data/01.scn" gives "demo.zip" and "data/01.scn". Without ".zip:" the
    // argument is read as a plain file.
    size_t colon = path.find(".zip:");
    if (colon != std::string::npos) {
        std::string archive = path.substr(0, colon + 4), member = path.substr(colon + 5);
        if (!ReadMember(archive, member, bytes)) return 1;
        path = member;
    } else if (!ReadFile(argument, bytes)) {
        return Fail("cannot read %s (%s)", argument, strerror(errno));
    }
    uint32_t magic = 0;
    // A file shorter than four bytes leaves magic at zero and is checked as it stands.
    if (bytes.size() >= 4) memcpy(&magic, bytes.data(), 4);
    if (magic != scnMagic) {
        // Nothing of it would mean anything as a scene: no header dump.
        return Fail("%s is not a scene file (it does not begin with SCN)", path.c_str());
    }
    printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    // The header is printed before parsing, so it appears even when ParseSCN fails.
    DumpHeader(bytes);
    SceneInfo scene = {};
    // Only 1 means success. On failure, lastError is printed exactly as the reader left it, with
    // no newline added; an empty one is reported as out of memory, and the exit code is 1.
    int result = ParseSCN(bytes.data(), uint32_t(bytes.size()), path.c_str(), &scene);
    if (result != 1) {
        printf("problem: %s", scnReader.lastError[0] ? scnReader.lastError : "out of memory\n");
        printf("the scene loads empty\n");
        return 1;
    }
    DumpScene(scene, brief);
    printf("no problems\n");
    // Reached only after a successful parse, this releases what ParseSCN allocated.
    DestroyScene(&scene);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Reader errors are printed here, never shown in a window.
    setenv("QB_NONINTERACTIVE", "1", 1);
    // Keeps the engine's log lines off standard error, so the only error text is this tool's own
    // one-line messages.
    logState.mirrorToStderr = 0;
    // This first pass only answers --help and --version and refuses unknown options wherever they
    // stand. --brief passes here but counts only as the second argument of dump.
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            fputs(usageText, stdout);
            return 0;
        }
        if (!strcmp(argv[i], "--version")) {
            printf("quellbrook-scn 0.1.0\n");
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != 0 && strcmp(argv[i], "--brief") != 0) {
            fprintf(stderr, "quellbrook-scn: unknown option '%s' (try --help)\n", argv[i]);
            return 2;
        }
    }
    // Only these exact argument counts are accepted; any other shape, such as --brief after the
    // file, falls through to the usage message with code 2.
    if (argc == 3 && strcmp(argv[1], "info") == 0) return Info(argv[2]);
    if (argc == 3 && strcmp(argv[1], "dump") == 0) return Dump(argv[2], false);
    if (argc == 4 && strcmp(argv[1], "dump") == 0 && strcmp(argv[2], "--brief") == 0) return Dump(argv[3], true);
    return Usage();
}
