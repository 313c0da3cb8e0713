// Hand-built scenes for the pipeline tests: objects, cameras, lights and key
// nodes held in stable storage, with small track makers.
#pragma once
#include <array>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>
#include "anim/track.h"
#include "app/demo.h"
#include "core/math.h"
#include "render/polygon.h"
#include "render/raster.h"
#include "scene/scene.h"

// Owns every array a SceneInfo points into. Adding to a deque leaves its earlier elements where
// they are, so the vertex, face, key and Track pointers handed out stay valid as more are added.
// The plain vectors are only exposed by Finish, after the last addition.
struct PipeScene {
    SceneInfo scene{};
    std::vector<SceneObject> objects;
    std::vector<Camera> cameras;
    std::vector<OmniLight> omnis;
    std::vector<SpotLight> spots;
    std::vector<KeyNode> nodes;
    std::vector<Material> materials;
    // One vector per object, sized once in AddObject and never resized, because that object's
    // faces hold pointers to its elements.
    std::deque<std::vector<Vertex>> vertexStore;
    std::deque<std::vector<Face>> faceStore;
    std::deque<Track> tracks;
    std::deque<std::vector<VectorKey>> vectorKeys;
    std::deque<std::vector<FloatKey>> floatKeys;
    std::deque<std::vector<StepKey>> stepKeys;
    // Finish sizes each of the four draw lists to one entry per object plus one.
    std::vector<DrawEntry> lists[4];
    std::vector<SortEntry> sortList;

    // Objects keep their index; call Finish once everything is added.
    uint32_t AddObject(const std::vector<Vec3>& positions, const std::vector<std::array<int, 3>>& faces,
                       uint32_t flags = 0)
    {
        SceneObject o{};
        o.flags = flags;
        o.parentNode = noParent;
        o.scale = {1, 1, 1};
        o.rotation = {1, 0, 0, 0};
        MatrixIdentity(o.world);
        // The vector gets its final size here, so the addresses taken for the faces below are
        // those of the stored vertices.
        auto& vs = vertexStore.emplace_back(positions.size());
        for (size_t i = 0; i < positions.size(); i++) {
            vs[i] = Vertex{};
            vs[i].position = positions[i];
        }
        auto& fs = faceStore.emplace_back(faces.size());
        for (size_t i = 0; i < faces.size(); i++) {
            fs[i] = Face{};
            // Face corners are pointers into vs, so every index in faces must be a valid index
            // into positions.
            fs[i].a = &vs[faces[i][0]];
            fs[i].b = &vs[faces[i][1]];
            fs[i].c = &vs[faces[i][2]];
        }
        o.vertexCount = (uint32_t)vs.size();
        o.vertices = vs.data();
        o.faceCount = (uint32_t)fs.size();
        o.faces = fs.data();
        // With no positions the bounds keep their value-initialized state. Example: positions (0,
        // 0, 0) and (2, -1, 5) give boundsMin (0, -1, 0) and boundsMax (2, 0, 5).
        if (!positions.empty()) {
            o.boundsMin = o.boundsMax = positions[0];
            for (const Vec3& p : positions) {
                o.boundsMin = {std::fmin(o.boundsMin.x, p.x), std::fmin(o.boundsMin.y, p.y), std::fmin(o.boundsMin.z, p.z)};
                o.boundsMax = {std::fmax(o.boundsMax.x, p.x), std::fmax(o.boundsMax.y, p.y), std::fmax(o.boundsMax.z, p.z)};
            }
        }
        objects.push_back(o);
        // This index is the one AddNode expects for a NodeObject node.
        return (uint32_t)objects.size() - 1;
    }

    // Keys are stored in the order given, without sorting. The Track holds the key count and a
    // pointer to the deque's vector; the returned pointer lasts as long as the PipeScene.
    Track* VectorTrack(const std::vector<std::pair<uint32_t, Vec3>>& keys)
    {
        auto& k = vectorKeys.emplace_back();
        for (auto& [f, v] : keys) {
            VectorKey key{};
            key.frame = f;
            key.value = v;
            k.push_back(key);
        }
        tracks.push_back(Track{0, 0, (uint32_t)k.size(), 0, k.data(), nullptr});
        return &tracks.back();
    }
    Track* FloatTrack(const std::vector<std::pair<uint32_t, float>>& keys)
    {
        auto& k = floatKeys.emplace_back();
        for (auto& [f, v] : keys) {
            FloatKey key{};
            key.frame = f;
            key.value = v;
            k.push_back(key);
        }
        tracks.push_back(Track{0, 0, (uint32_t)k.size(), 0, k.data(), nullptr});
        return &tracks.back();
    }
    Track* StepTrack(const std::vector<std::pair<uint32_t, uint32_t>>& keys)
    {
        auto& k = stepKeys.emplace_back();
        // StepKey takes frame and value in that order.
        for (auto& [f, v] : keys) k.push_back(StepKey{f, v});
        tracks.push_back(Track{0, 0, (uint32_t)k.size(), 0, k.data(), nullptr});
        return &tracks.back();
    }

    // Node targets are filled in by Finish from (kind, index).
    uint32_t AddNode(uint32_t kind, uint32_t index, std::vector<std::pair<int, Track*>> slots = {})
    {
        KeyNode n{};
        n.kind = kind;
        // The index travels in the pointer field until Finish replaces it with the element's
        // address. Each slot pair is (slot number, track).
        n.target = (void*)(uintptr_t)index;
        for (auto& [s, t] : slots) n.tracks.slot[s] = t;
        nodes.push_back(n);
        return (uint32_t)nodes.size() - 1;
    }

    // Runs once, after the last Add call: a second call would read the addresses as indices, and
    // pushing to objects, cameras, omnis, spots or nodes later can move the vectors scene points
    // into. Camera and camera-target nodes both resolve to the camera, spot and spot-target nodes
    // to the spot, and any other kind to null.
    SceneInfo* Finish(uint32_t first = 0, uint32_t last = 100)
    {
        for (KeyNode& n : nodes) {
            const uintptr_t i = (uintptr_t)n.target;
            switch (n.kind) {
            case NodeObject: n.target = &objects[i]; break;
            case NodeCamera: case NodeCameraTarget: n.target = &cameras[i]; break;
            case NodeOmni: n.target = &omnis[i]; break;
            case NodeSpot: case NodeSpotTarget: n.target = &spots[i]; break;
            default: n.target = nullptr;
            }
        }
        // Example: a 12-face box and a 2-face card give faceTotal 14, a 15-entry sortList and a
        // sortListCapacity of 14.
        uint32_t faceTotal = 0;
        for (auto& o : objects) faceTotal += o.faceCount;
        for (auto& l : lists) l.assign(objects.size() + 1, DrawEntry{});
        sortList.assign(faceTotal + 1, SortEntry{});
        scene.objects = objects.data();
        scene.objectCount = (uint32_t)objects.size();
        scene.cameras = cameras.data();
        scene.cameraCount = (uint32_t)cameras.size();
        scene.omniLights = omnis.data();
        scene.omniLightCount = (uint32_t)omnis.size();
        scene.spotLights = spots.data();
        scene.spotLightCount = (uint32_t)spots.size();
        scene.nodes = nodes.data();
        scene.nodeCount = (uint32_t)nodes.size();
        scene.materials = materials.data();
        scene.materialCount = (uint32_t)materials.size();
        scene.faceTotal = faceTotal;
        scene.firstFrame = first;
        scene.lastFrame = last;
        scene.drawListA = lists[0].data();
        scene.drawListB = lists[1].data();
        scene.drawListC = lists[2].data();
        scene.drawListD = lists[3].data();
        scene.sortList = sortList.data();
        scene.sortListCapacity = faceTotal;
        return &scene;
    }
};

inline Camera MakeCamera(Vec3 position, Vec3 target, float fov = 90, float roll = 0)
{
    Camera c{};
    // Neither the camera nor its target has a parent node.
    c.parentNode = c.targetParentNode = noParent;
    c.position = position;
    c.target = target;
    c.fov = fov;
    c.roll = roll;
    return c;
}

// The default 500 x 300 frame without a buffer, enough for the projection.
inline void UseDefaultFrameSize()
{
    frame.frameWidth = 500;
    frame.frameHeight = 300;
    // 2000 bytes per row is 500 pixels of 4 bytes. TestFrame sizes its buffer in bytes from this
    // stride.
    frame.frameStride = 2000;
    settings.aspectFactor = std::bit_cast<float>(0x3FD55555u);
}

// A frame buffer block for drawing tests: cleared colour, empty depth plane,
// the filler's reciprocal table filled.
struct TestFrame {
    uint32_t* block = nullptr;
    TestFrame()
    {
        UseDefaultFrameSize();
        // The size is rounded up to a multiple of 4096, the alignment passed to aligned_alloc.
        // Example: 2000 * 300 = 600000 bytes plus frameBufferSpare, then the next multiple of
        // 4096.
        const size_t bytes = ((size_t)frame.frameStride * frame.frameHeight + frameBufferSpare + 4095) / 4096 * 4096;
        block = (uint32_t*)std::aligned_alloc(4096, bytes);
        std::memset(block, 0, bytes);
        frame.frameBuffer = block;
        Clear();
        // Entries 1 to 127 hold 1/n; entry 0 is not written here.
        for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / n;
    }
    ~TestFrame()
    {
        // Detaches the global buffer only if it is still this one, so destroying one TestFrame
        // does not null the buffer of another created later.
        if (frame.frameBuffer == block) frame.frameBuffer = nullptr;
        std::free(block);
    }
    void Clear()
    {
        // Colour is cleared over width * height pixels, and the depth plane is set to all bits on.
        std::fill(block, block + frame.frameWidth * frame.frameHeight, 0u);
        std::fill(DepthPlane(), DepthPlane() + frame.frameWidth * frame.frameHeight, 0xFFFFFFFFu);
    }
    // The top byte is masked off, leaving 24 bits of colour. Rows are frameWidth pixels apart,
    // which matches the 2000-byte stride.
    uint32_t Pixel(int x, int y) const { return block[y * frame.frameWidth + x] & 0xFFFFFF; }
};
