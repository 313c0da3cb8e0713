// Procedural meshes for the show's scenes: box, sphere, torus, cylinder,
// lathe, height-field terrain and flat cards, with planar, cylindrical and
// spherical texture coordinates. Faces that straddle a wrapped seam carry
// FaceWrapFix. Every face is wound so that (a - b) x (c - b) points out of
// the visible side, which is how the renderer tells front from back.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "scene/scnwrite.h"

struct Mesh {
    std::vector<ScnVertex> vertices;
    std::vector<ScnFace> faces;
};

inline Vec3 V3(float x, float y, float z) { return {x, y, z}; }
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(Vec3 a, Vec3 b);
Vec3 Cross(Vec3 a, Vec3 b);
Vec3 Normalised(Vec3 a);

// Adds the triangle a, b, c turned so that its front looks along `outward`.
void AddTriangle(Mesh& m, uint16_t a, uint16_t b, uint16_t c, Vec3 outward, uint16_t material, uint16_t flags = 0);

// Axis-aligned box centred on the origin, planar coordinates per side (`repeat` tiles per side).
Mesh Box(Vec3 size, uint16_t material, float repeat = 1);
// Sphere with spherical coordinates; `inward` turns the faces to the inside.
Mesh Sphere(float radius, int rings, int segments, uint16_t material, bool inward = false);
// Torus around the y axis.
Mesh Torus(float major, float minor, int segments, int sides, uint16_t material);
// Surface of revolution around the y axis of the profile points (radius, height),
// cylindrical coordinates (u around, v along the profile, scaled by vRepeat).
Mesh Lathe(const std::vector<std::pair<float, float>>& profile, int segments, uint16_t material,
           float uRepeat = 1, float vRepeat = 1, bool inward = false);
// Open cylinder along y from 0 to height, optionally capped.
Mesh Cylinder(float radius, float height, int segments, int rings, uint16_t material, bool caps, float uRepeat = 1,
              float vRepeat = 1);
// Height field over x and z in [-size/2, size/2], planar coordinates repeating `repeat` times.
Mesh Terrain(float size, int cells, const std::function<float(float, float)>& height, uint16_t material, float repeat);
// A flat disc in the x-z plane facing up (+y), planar coordinates over its square.
Mesh Disc(float radius, int segments, int rings, uint16_t material, float repeat = 1);
// A flat card in the x-y plane facing -z, u across x and v down y (v = 0 at the top).
Mesh Card(float width, float height, uint16_t material, uint16_t faceFlags = 0);

// Helpers.
void Translate(Mesh& m, Vec3 offset);
void Scale(Mesh& m, Vec3 scale);
void RotateY(Mesh& m, float angle);
void RotateX(Mesh& m, float angle);
void RotateZ(Mesh& m, float angle);
void Displace(Mesh& m, const std::function<Vec3(Vec3)>& f);
void Append(Mesh& m, const Mesh& other);
void SetVertexFlags(Mesh& m, uint16_t flags);
void AddFaceFlags(Mesh& m, uint16_t flags);
void SetMaterial(Mesh& m, uint16_t material);
ScnObject MakeObject(const std::string& name, uint32_t id, const Mesh& m, uint32_t flags = 0);
