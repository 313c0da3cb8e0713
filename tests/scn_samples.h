// Scene descriptions shared by the SCN tests.
#pragma once
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "scene/scn.h"
#include "scene/scnwrite.h"

// A scene with every record kind, every track kind of every node kind and all
// three modifiers. Keys are written as given (no tangents) so that they can be
// compared field by field after reading.
inline ScnScene FullScene() {
    ScnScene s;
    s.firstFrame = 10;
    s.lastFrame = 400;
    s.secondTotal = 77;
    // Six distinct header words, 100 to 105, so that a dropped or swapped word shows when the
    // scene is read back.
    for (int i = 0; i < 6; i++) s.headerWords[i] = 100 + i;
    s.faceTotal = 5;

    s.textureMaps = {{"wall.jpg", 7}, {"sky.jpg", 8}};

    ScnMaterial both;
    both.name = "both maps material with a long name";
    both.firstWord = 0x11;
    both.shading = 3;
    // Both map flags are set, and the map list below carries entries of both kinds, alongside the
    // extra darker flag.
    both.materialFlags = MaterialMapOne | MaterialMapTwo | MaterialDarker;
    both.colours[0] = {0.1f, 0.2f, 0.3f};
    both.colours[2] = {1, 2, 3};
    both.words[5] = 99;
    // Besides the three named entry kinds, the list carries 0xA999, a bare tag, and a second map
    // one entry at its end.
    both.maps = {{MapEntryOne, 1, 50}, {MapEntryTwo, 0, 60}, {MapEntryThree, 1, 70}, {0xA999, 1, 1},
                 {MapEntryOne, 0, 55}};   // the later map one wins
    // Track 0xB999 is given as a bare id rather than a named track kind, and the V offset track
    // has a single key.
    both.tracks = {ScnFloatTrack(TrackUOffset, {{0, 0.0f}, {100, 1.0f}}),
                   ScnFloatTrack(TrackVOffset, {{0, 0.5f}}), ScnFloatTrack(0xB999, {{0, 9.0f}})};
    ScnMaterial single;
    single.name = "single";
    single.shading = 2;
    single.materialFlags = MaterialMapOne;
    single.maps = {{MapEntryOne, 1, 0}};
    s.materials = {both, single};

    ScnObject cube;
    cube.name = "cube";
    cube.flags = ObjectSorted;
    cube.id = 1;
    cube.parentNode = 7;
    // Each vertex sets a different flag, and the last sets all sixteen bits, 0xFFFF.
    cube.vertices = {{{0, 0, 0}, 0, 0, VertexUsesNormal},
                     {{1, 0, 0}, 1, 0, VertexLit},
                     {{0, 1, 0}, 0, 1, VertexEnvToSecond},
                     {{1, 1, 0.5f}, 1, 1, 0xFFFF}};
    // The second face adds bit 0x8000 to two named flags, so a bit with no name must come back
    // unchanged too.
    cube.faces = {{0, 1, 2, 0, FaceTwoSided}, {1, 3, 2, 1, FaceFiltered | FaceWrapFix | 0x8000}};
    ScnModifier bend;
    bend.kind = 1;
    bend.modifierFlags = 2;
    bend.gizmo = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}};
    bend.boundsMin = {-1, -2, -3};
    bend.boundsMax = {1, 2, 3};
    for (int i = 0; i < 12; i++) bend.params[i] = float(i) * 0.5f;
    // The last parameter holds the bit pattern of the integer 2 rather than a float value, so its
    // 32 bits are what the round trip has to keep.
    bend.params[11] = std::bit_cast<float>(uint32_t(2));
    // Parameter tracks are keyed by parameter slot: 0 and 11 are the first and last of the twelve
    // slots filled above.
    bend.paramTracks = {ScnFloatTrack(0, {{0, 0.0f}, {50, 90.0f}}), ScnFloatTrack(11, {{5, 1.0f}})};
    ScnModifier taper;
    // Taper keeps every default and has no tracks; stretch below has only a track on slot 4.
    taper.kind = 2;
    ScnModifier stretch;
    stretch.kind = 3;
    stretch.paramTracks = {ScnFloatTrack(4, {{0, 2.0f}})};
    cube.modifiers = {bend, taper, stretch};

    ScnObject other;
    other.name = "a name of twenty chars";
    other.id = 2;
    other.vertices = {{{0, 0, 0}}, {{2, 0, 0}}, {{0, 2, 0}}, {{2, 2, 0}}};
    other.faces = {{0, 1, 2, 1, 0}};
    // An object with no vertices and no faces, flagged as never drawn.
    ScnObject empty;
    empty.name = "empty";
    empty.id = 3;
    empty.flags = ObjectNeverDrawn;
    s.objects = {cube, other, empty};

    // The numbers tie records to nodes: 10 and 11 are the camera and camera-target node ids below,
    // 20 and 21 the spot's, 30 the omni's and 40 the dummy's.
    s.cameras = {{"camera", HiddenFlag, 10, noParent, 11, 0}};
    s.spotLights = {{"spot", 0, 20, 0, 21, noParent}};
    s.omniLights = {{"omni", 0, 30, 1}};
    s.dummies = {{"pivot", 0, 40, noParent}};

    ScnNode object{NodeObject, 1, {}, 0xABCD};
    object.tracks = {ScnVectorTrack(TrackPosition, {{0, {1, 2, 3}}, {20, {4, 5, 6}}}),
                     ScnRotationTrack(TrackRotation, {{0, 0.5f, {0, 0, 1}}, {30, 1.0f, {0, 1, 0}}}),
                     ScnVectorTrack(TrackScale, {{0, {1, 1, 1}}}),
                     ScnStepTrack(TrackCaster, {{0, 1}}),
                     ScnStepTrack(TrackReceiver, {{0, 0}, {10, 1}}),
                     ScnStepTrack(TrackHide, {{5, 1}}),
                     ScnMorphTrack({{0, 2}, {10, 1}, {20, 999}})};
    ScnNode camera{NodeCamera, 10, {}, 0};
    camera.tracks = {ScnVectorTrack(TrackPosition, {{0, {0, 0, -100}}}), ScnStepTrack(TrackHide, {{0, 0}}),
                     ScnFloatTrack(TrackFov, {{0, 60.0f}}), ScnFloatTrack(TrackRoll, {{0, 5.0f}}),
                     ScnFloatTrack(TrackMorph, {{0, 1.0f}})};   // a camera knows no 0xB026: skipped
    ScnNode cameraTarget{NodeCameraTarget, 11, {ScnVectorTrack(TrackTargetPosition, {{0, {0, 0, 0}}})}, 0};
    ScnNode omni{NodeOmni, 30, {}, 0};
    omni.tracks = {ScnVectorTrack(TrackPosition, {{0, {5, 5, 5}}}), ScnStepTrack(TrackHide, {{0, 1}}),
                   ScnVectorTrack(TrackColour, {{0, {1, 0.5f, 0.25f}}})};
    ScnNode spot{NodeSpot, 20, {}, 0};
    spot.tracks = {ScnVectorTrack(TrackPosition, {{0, {0, 100, 0}}}), ScnStepTrack(TrackHide, {{0, 0}}),
                   ScnFloatTrack(TrackRoll, {{0, 1.0f}}), ScnFloatTrack(TrackHotspot, {{0, 20.0f}}),
                   ScnFloatTrack(TrackFalloff, {{0, 40.0f}}), ScnVectorTrack(TrackColour, {{0, {1, 1, 1}}})};
    ScnNode spotTarget{NodeSpotTarget, 21, {ScnVectorTrack(TrackTargetPosition, {{0, {0, 0, 1}}})}, 0};
    ScnNode dummy{NodeDummy, 40, {}, 0};
    dummy.tracks = {ScnVectorTrack(TrackPosition, {{0, {7, 8, 9}}}),
                    ScnRotationTrack(TrackRotation, {{0, 0.0f, {1, 0, 0}}}),
                    ScnVectorTrack(TrackScale, {{0, {2, 2, 2}}}),
                    ScnFloatTrack(TrackEffect, {{0, 3.0f}})};   // "pivot" is no effect: skipped
    // Kind 9 is given as a bare number, and its position track holds floats where every other
    // node's holds vectors.
    ScnNode stranger{9, 40, {ScnFloatTrack(TrackPosition, {{0, 1.0f}})}, 0};
    // Id 12345 matches none of the three objects' ids.
    ScnNode missing{NodeObject, 12345, {ScnVectorTrack(TrackPosition, {{0, {1, 1, 1}}})}, 0};
    s.nodes = {object, camera, cameraTarget, omni, spot, spotTarget, dummy, stranger, missing};

    // Effect names in varied case, with near neighbours such as FADE and fades, with ids 50 to 56.
    AddEffectTrack(s, "FADE", 50, {{0, 0.0f}, {25, 255.0f}});
    AddEffectTrack(s, "blur", 51, {{0, 250.0f}});
    AddEffectTrack(s, "tvanim", 52, {{0, 1.0f}});
    AddEffectTrack(s, "CloudFade", 53, {{0, 2.0f}});
    AddEffectTrack(s, "cloudspeed", 54, {{0, 3.0f}});
    AddEffectTrack(s, "crossfade", 55, {{0, 4.0f}});
    AddEffectTrack(s, "fades", 56, {{0, 5.0f}});
    // Applied after every track has been built, so none is missed; the key edits below come after
    // it.
    auto verbatim = [](std::vector<ScnTrack>& tracks) {
        for (ScnTrack& t : tracks) t.makeTangents = false;
    };
    for (ScnMaterial& m : s.materials) verbatim(m.tracks);
    for (ScnObject& o : s.objects)
        for (ScnModifier& m : o.modifiers) verbatim(m.paramTracks);
    for (ScnNode& n : s.nodes) verbatim(n.tracks);
    // Distinct tension..ease fields, so that key copies are checked whole.
    s.nodes[0].tracks[0].vectorKeys[1].tension = 0.25f;
    s.nodes[0].tracks[0].vectorKeys[1].easeFrom = 0.75f;
    s.nodes[0].tracks[1].rotationKeys[1].orientation = {0.5f, 0.5f, 0.5f, 0.5f};
    s.nodes[0].tracks[1].rotationKeys[1].inControl = {1, 0, 0, 0};
    // The position track loops over 20 frames, the frame of its last key.
    s.nodes[0].tracks[0].loop = 1;
    s.nodes[0].tracks[0].loopLength = 20;
    return s;
}

// A small valid scene: one triangle, one material, one camera.
inline ScnScene SmallScene() {
    ScnScene s;
    ScnMaterial plain;
    plain.name = "plain";
    s.materials = {plain};
    ScnObject tri;
    tri.name = "tri";
    tri.id = 1;
    tri.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    tri.faces = {{0, 1, 2, 0, 0}};
    s.objects = {tri};
    // The camera refers to ids 2 and 3, which no node below carries; only the object gets a node.
    s.cameras = {{"cam", 0, 2, noParent, 3, noParent}};
    // One object node, with id 1 like the triangle, and a position track of two keys from frame 0
    // to frame 10.
    s.nodes = {{NodeObject, 1, {ScnVectorTrack(TrackPosition, {{0, {0, 0, 0}}, {10, {1, 0, 0}}})}, 0}};
    return s;
}

// Reads four bytes at the offset in host byte order through memcpy, so the offset needs no
// alignment; the caller keeps at + 4 within the buffer.
inline uint32_t PeekWord(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}
// The writing counterparts, for four and two bytes, with the same bounds rule.
inline void PokeWord(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
inline void PokeHalf(std::vector<uint8_t>& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }

// Offset of the first chunk with this id (0 when there is none).
inline size_t FindChunk(const std::vector<uint8_t>& b, uint32_t id) {
    // Starts at the offset held in the header word at 8 and hops by each chunk's length word at at
    // + 4, so that length covers the 8-byte header; the walk stops once fewer than 8 bytes remain.
    for (size_t at = PeekWord(b, 8); at + 8 <= b.size(); at += PeekWord(b, at + 4))
        if (PeekWord(b, at) == id) return at;
    return 0;
}
