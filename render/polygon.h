// The polygon record that the clippers hand to the fillers, and the
// projection values of the current view.
#pragma once
#include <cstdint>
#include "scene/scene.h"

constexpr int maxPolygonVertices = 18;

struct RasterPolygon {
    int32_t vertexCount;
    uint32_t polyFlags;
    const void* texture;        // 256 x 256 texels, or an 8-bit light map
    const void* envTexture;     // second image of the dual-textured kind
    Vertex vertices[maxPolygonVertices];
    float clipDistances[maxPolygonVertices];
};

struct Projection {
    float focalX, focalY;
    int centreX, centreY;
    Vec3 viewPlanes[4];         // left, right, top, bottom
    float viewFieldOfView;      // degrees
    Matrix34 view;              // the frame's view matrix (scene camera or free camera)
};
extern Projection projection;
