// Preparation of a loaded scene: free camera, spot-light maps, start frame,
// blob engine, texture images and their darker copies, normals and bounds.
#pragma once
#include <cstddef>
#include "scene/scene.h"

// Bytes readable past the end of every image block: the filtered rasterizer
// reads up to 257 texels beyond the last image.
constexpr size_t imageBlockSpare = 4096;

// Where preparation takes its long-lived blocks (AllocAligned4K and
// AllocAligned256K); the fuzz target swaps in allocators it can release.
struct PrecalcAllocators {
    void* (*allocate4K)(size_t size);
    void* (*allocate256K)(size_t size);
};
extern PrecalcAllocators precalcAllocators;

void DoPrecalcs(SceneInfo* scene);
void PrepareView(SceneInfo* scene);
void MakeSpotMaps(SpotLight* light);
void LoadMaps(SceneInfo* scene);
void MakeMaterials(SceneInfo* scene);
void MakeFaceNormals(SceneObject* object);
void CalcVertexNormals(SceneObject* object);
// The plain all-pairs weld; CalcVertexNormals gives the same bits faster.
void CalcVertexNormalsQuadratic(SceneObject* object);
void MakeBounds(SceneObject* object);
// Every byte of the 256 x 256 image shifted right by `shift` bits.
void MakeDarkerImage(const Texel* source, Texel* destination, int shift);
