// Environment cube (sky box): six pictures centred on the eye, turned with the view.
#pragma once
#include <cstdint>
#include "render/polygon.h"

struct CubeSet {
    int32_t cubeEnabled;
    RasterPolygon cubeFaces[6];     // texture = the face's picture (faceSize x faceSize texels)
    int32_t cubeFiltered;
    int32_t cubeFaceCount;
    RasterPolygon work[2];          // clipper outputs
    int32_t faceSize;               // 256 or 512
    Texel* pictures;                // six consecutive slots, plus a spare row after the block
};
extern CubeSet zoomerCube, scene01Cube, scene03Cube;

void SetUpCubeSet(CubeSet* set, const char* directory, int faceSize);
// Puts the six faces on `pictures` (six faceSize x faceSize slots, then a
// spare row and one texel) without loading anything.
void PlaceCubeFaces(CubeSet* set, Texel* pictures, int faceSize);
void DrawCubeSet(const Matrix34& view, CubeSet* set, uint32_t* destination);
// Screen position of a clipped cube vertex from its view position (z > 0).
void ProjectCubeVertex(Vertex& v);
void DrawCubeFace512(RasterPolygon* polygon, uint32_t* destination);
void DrawCubeFace512Filtered(RasterPolygon* polygon, uint32_t* destination);
void DrawCubeFace256(RasterPolygon* polygon, uint32_t* destination);
void DrawCubeFace256Filtered(RasterPolygon* polygon, uint32_t* destination);
