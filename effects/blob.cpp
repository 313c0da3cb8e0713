// Metaball engine: lazy field sampling, a surface walk from each blob, marching
// cubes over the walked region and a sphere-mapped draw through the view clipper.
#include "effects/blob.h"

#include <cstdlib>
#include <cstring>
#include "anim/freecam.h"
#include "core/counters.h"
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "core/log.h"
#include "effects/mctables.h"
#include "render/faces.h"
#include "render/raster.h"
#include "resources/jpeg.h"

// Filled by InitBlobEngine (the blob lights and the cutoff) and read by FieldValue and PlaceBlobs;
// there is one for the whole program, so every BlobState places its blobs from the lights of the
// last InitBlobEngine call that found a blob object.
BlobGlobals blobGlobals;

namespace {

// Corner offsets in case-index bit order.
const int cornerOffset[8][3] = {
    {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1},
};
// Edge -> its two corners (first, second).
const int edgeCorners[12][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
};
// Walk directions in visiting order, with the edges whose crossing opens that side.
const struct { int dx, dy, dz; uint16_t mask; } walkSides[6] = {
    {0, -1, 0, 0x00F}, {0, 1, 0, 0x0F0}, {-1, 0, 0, 0x988},
    {1, 0, 0, 0x622},  {0, 0, -1, 0x311}, {0, 0, 1, 0xC44},
};

// Matches any name whose first four characters are "blob" in any letter case, such as "Blob01"; a
// shorter name fails at its terminating zero, so no byte past it is read.
bool NameIsBlob(const char* name)
{
    static const char blob[4] = {'b', 'l', 'o', 'b'};
    for (int i = 0; i < 4; i++) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != blob[i]) return false;
    }
    return true;
}

// Cells are laid out x fastest, at x + y·N + z·N²; there is no bounds check, so callers keep x, y
// and z in 0..N-1.
inline GridCell& Cell(BlobState* s, int x, int y, int z)
{
    return s->grid[x + y * s->gridSize + z * s->gridSizeSquared];
}

inline bool InGrid(const BlobState* s, int x, int y, int z)
{
    int n = s->gridSize;
    return x >= 0 && y >= 0 && z >= 0 && x < n && y < n && z < n;
}

// Whether a corner counts as below the level; points past the grid (only the
// seed walk's cube at x = N - 1 reaches them) are evaluated but never stored.
inline int CornerBelow(BlobState* s, int x, int y, int z)
{
    // A point past the grid is not cached, so each call for it evaluates the field again, with the
    // same centring by gridHalf that SampleCorner uses.
    if (!InGrid(s, x, y, z)) {
        float v = FieldValue(s, x - s->gridHalf, y - s->gridHalf, z - s->gridHalf);
        return v < s->threshold ? 1 : 0;
    }
    // The first call after ResetBlobGrid samples the cell; later calls in the same frame reuse its
    // stored flag.
    SampleCorner(s, x, y, z);
    return Cell(s, x, y, z).below;
}

// Enters one cube of the walk: bounds, visited mark, case. False when it stops here.
bool EnterCube(BlobState* s, int x, int y, int z, uint32_t depth)
{
    // Cubes run from 0 to N − 2 on each axis because a cube's far corners sit at +1. For example,
    // with N = 32 the last cube is 30 and reaches corner 31.
    if (x < 0 || y < 0 || z < 0) return false;
    int last = s->gridSize - 2;
    if (x > last || y > last || z > last) return false;
    GridCell& cell = Cell(s, x, y, z);
    // The visited mark lets each cube in at most once per reset, so the walk never needs more than
    // (N − 1)³ frames, the size AllocBlobGrid gives walkStack.
    if (cell.visited) return false;
    cell.visited = 1;
    s->cursorX = x; s->cursorY = y; s->cursorZ = z;
    BlobWalkFrame& f = s->walkStack[depth];
    f.x = x; f.y = y; f.z = z;
    // CubeIndex samples the cube's eight corners as a side effect, and edgeTable turns the
    // resulting case into the set of crossed edges that later steers the walk.
    f.edges = edgeTable[CubeIndex(s, x, y, z)];
    f.nextSide = 0;
    return true;
}

}  // namespace

// A negative n counts as 0, and each calloc asks for at least one element. On false, the pointers
// that were allocated stay set and gridSize is already stored, so ReleaseBlobGrid is still the way
// to free them.
bool AllocBlobGrid(BlobState* state, int n, int blobCount)
{
    if (n < 0) n = 0;
    size_t cells = (size_t)n * (size_t)n * (size_t)n;
    size_t cubes = n > 1 ? (size_t)(n - 1) * (size_t)(n - 1) * (size_t)(n - 1) : 0;
    size_t blobs = blobCount > 0 ? (size_t)blobCount : 1;
    // calloc leaves every cell zeroed, with computed and visited both 0; ResetBlobGrid must still
    // run to set below.
    state->grid = (GridCell*)std::calloc(cells ? cells : 1, sizeof(GridCell));
    state->walkStack = (BlobWalkFrame*)std::calloc(cubes ? cubes : 1, sizeof(BlobWalkFrame));
    state->blobCentres = (Vec3*)std::calloc(blobs, sizeof(Vec3));
    state->blobWeights = (float*)std::calloc(blobs, sizeof(float));
    state->blobVertices = (Vertex*)std::calloc(maxBlobVertices, sizeof(Vertex));
    state->blobFaces = (Face*)std::calloc(maxBlobFaces, sizeof(Face));
    state->gridSize = n;
    state->gridSizeSquared = n * n;
    state->gridHalf = n / 2;
    return state->grid && state->walkStack && state->blobCentres && state->blobWeights &&
           state->blobVertices && state->blobFaces;
}

// Nulling the pointers makes a second release harmless, and it makes PlaceBlobs refuse to run
// because grid is null.
void ReleaseBlobGrid(BlobState* state)
{
    std::free(state->grid);
    std::free(state->walkStack);
    std::free(state->blobCentres);
    std::free(state->blobWeights);
    std::free(state->blobVertices);
    std::free(state->blobFaces);
    state->grid = nullptr;
    state->walkStack = nullptr;
    state->blobCentres = nullptr;
    state->blobWeights = nullptr;
    state->blobVertices = nullptr;
    state->blobFaces = nullptr;
}

// Every cell starts as not computed and below the level, the same as empty space far from every
// blob, so cells the walk never samples read as below in the triangle pass. Gradients are not
// cleared here.
void ResetBlobGrid(BlobState* state)
{
    size_t cells = (size_t)state->gridSizeSquared * (size_t)state->gridSize;
    for (size_t i = 0; i < cells; i++) {
        GridCell& c = state->grid[i];
        c.value = 0.0f;
        c.visited = 0;
        c.computed = 0;
        c.below = 1;
    }
}

void InitBlobEngine(SceneInfo* scene, BlobState* state)
{
    LogPrintf("Initializing BLOB engine...");
    state->blobObject = nullptr;
    // The loop keeps going after a match, so the last blob-named object wins.
    for (uint32_t i = 0; i < scene->objectCount; i++)
        if (NameIsBlob(scene->objects[i].name)) state->blobObject = &scene->objects[i];
    if (!state->blobObject) return;

    int count = 0;
    // At most maxBlobLights blob-named lights are kept; any after that are ignored.
    for (uint32_t i = 0; i < scene->omniLightCount && count < maxBlobLights; i++)
        if (NameIsBlob(scene->omniLights[i].name)) blobGlobals.blobLights[count++] = &scene->omniLights[i];
    state->blobCount = count;

    // On failure blobObject is nulled, so PlaceBlobs returns false from then on.
    if (!AllocBlobGrid(state, settings.blobGridSize, count)) {
        LogProblem("\nBLOB engine: out of memory\n");
        state->blobObject = nullptr;
        return;
    }
    // Without an environment map, DrawBlobFaces skips every face.
    state->envMap = (Texel*)AllocAligned256K(262144);
    const char* envName = settings.blobEnvMap[0] ? settings.blobEnvMap : "tintaenv.jpg";
    if (state->envMap) LoadJpeg(settings.mapDirectory, envName, state->envMap, 256, 256);

    LogPrintf("Blobnum = %d\n", state->blobCount);
    LogPrintf("OK\n");
    ResetBlobGrid(state);

    state->threshold = settings.blobThreshold;
    state->fieldGain = settings.blobFieldGain;
    state->fieldFalloff = settings.blobFieldFalloff;
    // For example, a threshold of 0.5 gives a cutoff of 200, so a blob adds nothing to points more
    // than √200 ≈ 14.1 grid cells away from its centre.
    blobGlobals.blobCutoff = state->threshold * 400.0f;
}

// Coordinates are centred grid indices, since callers subtract gridHalf. Each blob adds
// threshold·falloff/(s + falloff)·weight·gain for squared distance s. For example, threshold 0.5,
// falloff 4, weight 1, gain 2 and s = 4 give 0.5·4/8·1·2 = 0.5: exactly the level, which counts as
// not below. With no active blobs the field is 0.
float FieldValue(const BlobState* state, int x, int y, int z)
{
    const float cutoff = blobGlobals.blobCutoff;
    double sum = 0.0;
    for (int i = 0; i < state->activeBlobCount; i++) {
        const Vec3& c = state->blobCentres[i];
        float dx = (float)x - c.x;
        float dy = (float)y - c.y;
        float dz = (float)z - c.z;
        float dx2 = dx * dx, dy2 = dy * dy, dz2 = dz * dz;
        double s = (double)dx2 + (double)dy2 + (double)dz2;
        if (!(dx < cutoff && dy < cutoff && dz < cutoff)) continue;
        // A point exactly on a blob centre (s = 0) gets nothing from that blob.
        if (s == 0.0 || !(s <= (double)cutoff)) continue;
        sum += (double)state->threshold * (double)state->fieldFalloff / (s + (double)state->fieldFalloff) *
               (double)state->blobWeights[i] * (double)state->fieldGain;
    }
    return (float)sum;
}

void SampleCorner(BlobState* state, int x, int y, int z)
{
    if (!InGrid(state, x, y, z)) return;
    GridCell& c = Cell(state, x, y, z);
    if (c.computed) return;
    c.value = FieldValue(state, x - state->gridHalf, y - state->gridHalf, z - state->gridHalf);
    c.computed = 1;
    // The test is strictly less than, so a value equal to the threshold is not below.
    c.below = c.value < state->threshold ? 1 : 0;
}

// Bit i is set when corner i, in cornerOffset order, is below the level. So 0 means no corner is
// below and 255 means all eight are.
int CubeIndex(BlobState* state, int x, int y, int z)
{
    int k = 0;
    for (int i = 0; i < 8; i++)
        if (CornerBelow(state, x + cornerOffset[i][0], y + cornerOffset[i][1], z + cornerOffset[i][2]))
            k |= 1 << i;
    return k;
}

// Depth-first walk over crossed faces from the cursor, in the order y-, y+,
// x-, x+, z-, z+; an explicit stack stands in for recursion so a large grid
// cannot exhaust the call stack. The cursor is back at its start afterwards.
void TrackSurface(BlobState* state)
{
    int startX = state->cursorX, startY = state->cursorY, startZ = state->cursorZ;
    // Nothing is walked when there is no stack or when the start cube is off the grid or already
    // visited; depth counts the frames in use.
    if (state->walkStack && EnterCube(state, startX, startY, startZ, 0)) {
        uint32_t depth = 1;
        while (depth > 0) {
            BlobWalkFrame& f = state->walkStack[depth - 1];
            // Once all six sides have been tried, the frame is popped and its parent resumes at
            // its own nextSide.
            if (f.nextSide >= 6) {
                depth--;
                continue;
            }
            int side = f.nextSide++;
            // The walk crosses only into a neighbour whose shared face has a crossed edge. For
            // example, y− uses 0x00F, edges 0–3, which join corners 0–3, all at y offset 0.
            if (!(f.edges & walkSides[side].mask)) continue;
            // EnterCube writes the new frame at index depth, just above f; the array never moves,
            // so f stays valid.
            if (EnterCube(state, f.x + walkSides[side].dx, f.y + walkSides[side].dy,
                          f.z + walkSides[side].dz, depth))
                depth++;
        }
    }
    state->cursorX = startX; state->cursorY = startY; state->cursorZ = startZ;
}

void EdgeVertex(const BlobState* state, int x1, int y1, int z1, int x2, int y2, int z2, Vertex* out)
{
    const double eps = 0.000001;
    const int n = state->gridSize;
    const GridCell& c1 = state->grid[x1 + y1 * n + z1 * state->gridSizeSquared];
    const GridCell& c2 = state->grid[x2 + y2 * n + z2 * state->gridSizeSquared];
    double t = state->threshold, v1 = c1.value, v2 = c2.value;
    double gx, gy, gz;
    const float* normal;
    double mu = 0.0;
    bool between = false;
    if (std::abs(t - v1) < eps) {
        gx = x1; gy = y1; gz = z1; normal = c1.gradient;
    } else if (std::abs(t - v2) < eps) {
        gx = x2; gy = y2; gz = z2; normal = c2.gradient;
    } else if (std::abs(v1 - v2) < eps) {
        gx = x1; gy = y1; gz = z1; normal = c1.gradient;
    } else {
        mu = (t - v1) / (v2 - v1);
        gx = x1 + mu * (x2 - x1);
        gy = y1 + mu * (y2 - y1);
        gz = z1 + mu * (z2 - z1);
        normal = nullptr;
        between = true;
    }
    // Zeroing clears every field this function does not set, such as flags and texture
    // coordinates.
    std::memset(out, 0, sizeof(Vertex));
    // A grid index g maps back to origin + g·(far − origin)/N, using the span PlaceBlobs stored.
    out->position.x = (float)(state->originX + gx * ((double)state->farX - state->originX) / n);
    out->position.y = (float)(state->originY + gy * ((double)state->farY - state->originY) / n);
    out->position.z = (float)(state->originZ + gz * ((double)state->farZ - state->originZ) / n);
    if (between) {
        out->normal.x = (float)(c1.gradient[0] + mu * ((double)c2.gradient[0] - c1.gradient[0]));
        out->normal.y = (float)(c1.gradient[1] + mu * ((double)c2.gradient[1] - c1.gradient[1]));
        out->normal.z = (float)(c1.gradient[2] + mu * ((double)c2.gradient[2] - c1.gradient[2]));
    } else {
        out->normal = {normal[0], normal[1], normal[2]};
    }
}

void BuildBlobSurface(BlobState* state)
{
    const int n = state->gridSize;
    const int nn = state->gridSizeSquared;

    // Seeds: from each blob centre along +x to the first crossed cube.
    for (int i = 0; i < state->activeBlobCount; i++) {
        // PlaceBlobs stores centres with gridHalf taken off, so adding it back gives grid indices.
        double sx = state->gridHalf + (double)state->blobCentres[i].x;
        double sy = state->gridHalf + (double)state->blobCentres[i].y;
        double sz = state->gridHalf + (double)state->blobCentres[i].z;
        // Seeds whose cube lies outside the grid are left out (trunc into 0 .. N - 2).
        if (!(sx > -1.0 && sx < n - 1 && sy > -1.0 && sy < n - 1 && sz > -1.0 && sz < n - 1)) continue;
        int x = (int)sx, y = (int)sy, z = (int)sz;
        bool found = false;
        // A cube at x = N − 1 reaches corners at x = N, which CornerBelow evaluates without
        // storing.
        for (; x < n; x++) {
            // A nonzero index means some corner is below the level, so the scan stops at the first
            // cube outward from the centre that has a weak corner.
            if (CubeIndex(state, x, y, z) != 0) {
                state->cursorX = x; state->cursorY = y; state->cursorZ = z;
                TrackSurface(state);
                found = true;
                break;
            }
        }
        // This is logged when the scan reaches the grid's edge without such a cube.
        if (!found) LogPrintf("Nincsen blobsurface!\n");
    }

    // Gradients of the sampled points (and, with the neighbour switch, of the
    // neighbours they pull in as the scan moves on).
    for (int z = 1; z <= n - 2; z++)
        for (int y = 1; y <= n - 2; y++)
            for (int x = 1; x <= n - 2; x++) {
                GridCell& c = state->grid[x + y * n + z * nn];
                if (!c.computed) continue;
                if (settings.blobNeighbourSwitch) {
                    SampleCorner(state, x - 1, y, z); SampleCorner(state, x + 1, y, z);
                    SampleCorner(state, x, y - 1, z); SampleCorner(state, x, y + 1, z);
                    SampleCorner(state, x, y, z - 1); SampleCorner(state, x, y, z + 1);
                }
                // The differences run from the −1 side to the +1 side, so each gradient points
                // toward a weaker field, away from the blobs. For example, 0.9 at x − 1 and 0.3 at
                // x + 1 give 0.6. A neighbour that was never sampled reads as 0 here.
                c.gradient[0] = (float)((double)state->grid[x - 1 + y * n + z * nn].value -
                                        state->grid[x + 1 + y * n + z * nn].value);
                c.gradient[1] = (float)((double)state->grid[x + (y - 1) * n + z * nn].value -
                                        state->grid[x + (y + 1) * n + z * nn].value);
                c.gradient[2] = (float)((double)state->grid[x + y * n + (z - 1) * nn].value -
                                        state->grid[x + y * n + (z + 1) * nn].value);
            }

    // Triangles of every crossed inner cube, from the flags as they stand.
    state->blobVertexCount = 0;
    state->blobFaceCount = 0;
    Vertex edgeVertices[12];
    // Inner cubes 1..N − 3 keep every corner in 1..N − 2, the range the gradient pass covers.
    for (int z = 1; z <= n - 3; z++)
        for (int y = 1; y <= n - 3; y++)
            for (int x = 1; x <= n - 3; x++) {
                // The case comes from the stored flags only, with no new sampling.
                int k = 0;
                for (int i = 0; i < 8; i++)
                    if (state->grid[x + cornerOffset[i][0] + (y + cornerOffset[i][1]) * n +
                                    (z + cornerOffset[i][2]) * nn].below)
                        k |= 1 << i;
                if (k == 0) continue;
                uint16_t e = edgeTable[k];
                // edgeVertices is indexed by edge number so that the triTable entries can pick
                // from it directly.
                for (int j = 0; j < 12; j++) {
                    if (!(e & (1u << j))) continue;
                    const int* a = cornerOffset[edgeCorners[j][0]];
                    const int* b = cornerOffset[edgeCorners[j][1]];
                    EdgeVertex(state, x + a[0], y + a[1], z + a[2], x + b[0], y + b[1], z + b[2], &edgeVertices[j]);
                }
                // A triTable row holds up to five triangles as triples of edge numbers, and ends
                // at the first negative entry.
                for (int t = 0; t < 15 && triTable[k][t] >= 0; t += 3) {
                    // The return ends all three loops, so any cubes after the limit lose their
                    // triangles for this frame.
                    if (state->blobFaceCount >= maxBlobFaces) return;
                    // Each face gets three vertices of its own; vertices are never shared between
                    // faces.
                    Vertex* v = &state->blobVertices[state->blobVertexCount];
                    for (int m = 0; m < 3; m++) {
                        v[m] = edgeVertices[triTable[k][t + m]];
                        VecNormalise(v[m].normal, v[m].normal);
                    }
                    Face& f = state->blobFaces[state->blobFaceCount++];
                    // The face is cleared before its vertex pointers are set, so faceFlags starts
                    // at 0 before DrawBlobFaces fills it in.
                    std::memset(&f, 0, sizeof(Face));
                    f.a = &v[0]; f.b = &v[1]; f.c = &v[2];
                    state->blobVertexCount += 3;
                }
            }
}

void ProjectBlobVertices(BlobState* state)
{
    // A view comes from either the free camera or the camera that PlaceBlobs stored.
    if (!freeCamera.enabled && !state->camera) return;
    const Matrix34& view = freeCamera.enabled ? freeCamera.view : state->camera->view;
    Matrix34 rotation;
    // The row-normalised copy turns the normals, so that a scaled view does not stretch the map
    // coordinates.
    MatrixNormaliseRows(view, rotation);

    const double focalX = projection.focalX, focalY = projection.focalY;
    const double centreX = projection.centreX, centreY = projection.centreY;
    for (uint32_t i = 0; i < state->blobVertexCount; i++) {
        Vertex& v = state->blobVertices[i];
        TransformPoint(view, v.position, v.viewPosition);
        v.viewPosition.y = -v.viewPosition.y;
        v.vertexFlags &= ~OutcodeMask;
        const Vec3& p = v.viewPosition;
        if (p.z <= 0.0f) {
            v.vertexFlags |= OutBehind;
        } else {
            v.screenX = (float)(centreX + focalX * p.x / p.z);
            v.screenY = (float)(centreY + focalY * p.y / p.z);
            // A pixel on column 0 or row 0 already counts as outside.
            v.pixelX = TruncToInt32(v.screenX);
            v.pixelY = CeilToInt32(v.screenY);
            if (v.pixelX <= 0) v.vertexFlags |= OutLeft;
            if (v.pixelX >= frame.frameWidth) v.vertexFlags |= OutRight;
            if (v.pixelY <= 0) v.vertexFlags |= OutTop;
            if (v.pixelY >= frame.frameHeight) v.vertexFlags |= OutBottom;
            // screenX becomes 16.16 fixed point only after the outcode tests. For example, 100.5
            // becomes 6586368.
            v.screenX = (float)((double)v.screenX * 65536.0);
        }
        Vec3 n;
        RotateVector(rotation, v.normal, n);
        // The view-space normal's x and y are mapped from [−1, 1] to [0, 1], so a normal facing
        // straight at the viewer samples the centre of the map.
        v.u = (float)((n.x + 1.0) * 0.5);
        v.v = (float)((n.y + 1.0) * 0.5);
    }
}

void DrawBlobFaces(BlobState* state)
{
    if (!freeCamera.enabled && !state->camera) return;
    // This polygon is reused for every face; ClipToView may hand back another polygon or null.
    static RasterPolygon polygon;
    for (uint32_t i = 0; i < state->blobFaceCount; i++) {
        Face& f = state->blobFaces[i];
        f.faceFlags = 0;
        uint32_t ca = f.a->vertexFlags & OutcodeMask, cb = f.b->vertexFlags & OutcodeMask,
                 cc = f.c->vertexFlags & OutcodeMask;
        // A bit common to all three outcodes means the whole triangle lies beyond one side.
        if (ca & cb & cc) {
            f.faceFlags = FaceCulled;
            continue;
        }
        uint32_t flags = ca | cb | cc;
        bool front;
        // Screen coordinates are not set for a vertex behind the camera, so facing is judged in 3D
        // instead.
        if (flags & OutBehind) {
            Vec3 normal;
            VecTriangleNormal(f.a->viewPosition, f.b->viewPosition, f.c->viewPosition, normal);
            front = VecCosine(normal, f.a->viewPosition) > 0.0f;
        } else {
            // This is the 2D cross product of b→c and b→a; zero counts as front. Because screenX
            // is 16.16, s is scaled by 65536 with no change of sign. For example, a = (0,0), b =
            // (1,0) and c = (1,1) give −1, so the face is culled.
            double s = ((double)f.c->screenY - f.b->screenY) * ((double)f.a->screenX - f.b->screenX) -
                       ((double)f.c->screenX - f.b->screenX) * ((double)f.a->screenY - f.b->screenY);
            front = s >= 0.0;
        }
        if (!front) {
            f.faceFlags = FaceCulled;
            continue;
        }
        f.faceFlags = flags;
        polygon.vertexCount = 3;
        polygon.polyFlags = flags;
        polygon.texture = nullptr;
        polygon.envTexture = nullptr;
        polygon.vertices[0] = *f.a;
        polygon.vertices[1] = *f.b;
        polygon.vertices[2] = *f.c;
        RasterPolygon* p = &polygon;
        // Clipping runs only when some vertex is outside.
        if (flags & OutcodeMask) p = ClipToView(p);
        if (!p) continue;
        // The texture is set on whichever polygon comes back from clipping.
        p->texture = state->envMap;
        if (!p->texture) continue;
        DrawTexturedPolygon(p);
        Count(CountBlobTriangles);
    }
}

// Returns false when the blob object is missing or hidden, when there is no grid, or when no blob
// light is visible. The origin is the transformed boundsMax and the far corner is the transformed
// boundsMin, and EdgeVertex maps back across the same span.
bool PlaceBlobs(Camera* camera, BlobState* state)
{
    if (!state || !state->blobObject || (state->blobObject->flags & HiddenFlag)) return false;
    if (!state->grid) return false;
    state->camera = camera;

    const SceneObject* box = state->blobObject;
    Vec3 o, f;
    TransformPoint(box->world, box->boundsMax, o);
    TransformPoint(box->world, box->boundsMin, f);
    state->originX = o.x; state->originY = o.y; state->originZ = o.z;
    state->farX = f.x; state->farY = f.y; state->farZ = f.z;
    const double n = state->gridSize;
    const double cellX = ((double)f.x - o.x) / n, cellY = ((double)f.y - o.y) / n,
                 cellZ = ((double)f.z - o.z) / n;

    state->activeBlobCount = 0;
    // The count is clamped so the loop reads no more than maxBlobLights entries of the shared
    // light list.
    int count = state->blobCount < maxBlobLights ? state->blobCount : maxBlobLights;
    for (int i = 0; i < count; i++) {
        const OmniLight* light = blobGlobals.blobLights[i];
        if (!light || (light->flags & HiddenFlag)) continue;
        Vec3& c = state->blobCentres[state->activeBlobCount];
        // For example, with N = 32, a light halfway from origin to far lands at 16 − 16 = 0, the
        // grid centre.
        c.x = (float)(((double)light->position.x - o.x) / cellX - state->gridHalf);
        c.y = (float)(((double)light->position.y - o.y) / cellY - state->gridHalf);
        c.z = (float)(((double)light->position.z - o.z) / cellZ - state->gridHalf);
        // The light's colour.x scales its blob's field.
        state->blobWeights[state->activeBlobCount] = light->colour.x;
        state->activeBlobCount++;
    }
    return state->activeBlobCount > 0;
}

// The reset must come first, so the visited, computed and below marks from the last frame do not
// carry over.
void BuildBlobField(BlobState* state)
{
    ResetBlobGrid(state);
    BuildBlobSurface(state);
}

// Projection runs after the build because faces point into blobVertices, which the build refills.
void DrawBlobs(BlobState* state)
{
    ProjectBlobVertices(state);
    DrawBlobFaces(state);
}

// The order is place, build, draw; when PlaceBlobs returns false, nothing is built or drawn this
// frame.
void UpdateBlobs(Camera* camera, BlobState* state)
{
    if (!PlaceBlobs(camera, state)) return;
    BuildBlobField(state);
    DrawBlobs(state);
}
