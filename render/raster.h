// Polygon fillers with the depth test, and the scan machinery that the
// shadow, blob and zoomer fillers share with them.
#pragma once
#include <cstdint>
#include <vector>
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "core/simd.h"
#include "render/polygon.h"
#if QB_X86_SIMD
#include <emmintrin.h>
#endif

extern float reciprocalTable[128];     // [n] = 1 / n, [0] = 0; filled by scene preparation

void DrawTexturedPolygon(RasterPolygon* polygon);
void DrawDualTexturedPolygon(RasterPolygon* polygon);
void DrawLitTexturedPolygon(RasterPolygon* polygon);
void DrawGouraudPolygon(RasterPolygon* polygon);

// For tools that replay a frame's polygons elsewhere: while `into` is set,
// each call of the four entry points above appends its kind and a copy of
// the polygon as handed over, then draws as usual. A polygon recorded into a
// batch is appended once, when recorded. Set it only while no batch is being
// drawn; null (the default) captures nothing.
enum CapturedKind : uint8_t { CapturedTextured, CapturedDual, CapturedLit, CapturedGouraud };
struct CapturedPolygon {
    CapturedKind kind;
    RasterPolygon polygon;
};
void CaptureRasterPolygons(std::vector<CapturedPolygon>* into);

// ---- Shared scan machinery -------------------------------------------------

// Round to nearest, ties to even, keeping the low 32 bits of the 64-bit
// result; 0x80000000 when not finite or outside 64 bits. The same results as
// RoundToInt32 without its library call, which the per-segment path cannot afford.
inline int32_t RoundHalfEven32(double value)
{
#if QB_X86_SIMD
    if (!(value > -9.2233720368547758e18 && value < 9.2233720368547758e18)) return INT32_MIN;
    return (int32_t)(uint32_t)(uint64_t)_mm_cvtsd_si64(_mm_set_sd(value));    // MXCSR: nearest, ties to even
#else
    return RoundToInt32(value);
#endif
}
//
// A polygon is walked from its top vertex down: the right edge backwards
// through the vertex list, the left edge forwards. Frame row r is sampled at
// height r + 1; a span covers columns x >> 16 up to, not including, xR >> 16.
// Edges steeper than 0.0001 in screenY get a sub-pixel prestep to the first
// sample row; flatter ones keep the values of the edge before them (or, as the
// first edge of their side, start at their upper vertex with zero steps).

constexpr double flatEdgeHeight = 0.0001;
constexpr int maxScanAttributes = 8;

// The right edge: only x is carried.
struct ScanEdge {
    int vertex;             // current end vertex
    int32_t rows;           // rows left on this edge
    int32_t x, xStep;       // 16.16
};

// Attributes of a polygon's vertices as the left edge and the gradients see
// them. A filler fills `value` from its rescaled vertices; `scale` multiplies
// an attribute before it is rounded to an integer (1 for all but the affine
// colour channels, which carry 8.8 from 0..255 inputs).
struct ScanAttributes {
    int count;
    float value[maxPolygonVertices][maxScanAttributes];
    double scale[maxScanAttributes];
};

// The left edge with integer attributes (affine fillers).
struct AffineEdge {
    int vertex;
    int32_t rows;
    int32_t x, xStep;
    int32_t value[maxScanAttributes], step[maxScanAttributes];
};

// The left edge with float attributes (perspective fillers).
struct PerspectiveEdge {
    int vertex;
    int32_t rows;
    int32_t x, xStep;
    float value[maxScanAttributes], step[maxScanAttributes];
};

// What the dispatcher finds out about a polygon before a filler runs.
struct ScanOutline {
    int count;              // vertices
    int top, bottom;
    int32_t row;            // frame row of the next span
    int64_t widthInPixels;  // largest - smallest pixelX
    int64_t heightInPixels; // largest - smallest pixelY
    ScanEdge right;
};

// The memory guard: true when the polygon can be walked without leaving the
// frame's rows: 3 to 18 vertices, finite screenX, screenY and view z, and
// every pixelY in 1..frameHeight + 1 (the last row drawn is bottom pixelY - 2).
// Columns are checked per span (SpanWithinReach and the clip to the frame).
bool PolygonInFrame(const RasterPolygon* polygon);

// Dispatcher steps 1 to 4: top, bottom, extents and the first right edge.
// False when the polygon covers no row (nothing is to be drawn).
bool BeginScan(const RasterPolygon* polygon, ScanOutline& outline);

// The size choice: perspective when either extent exceeds perspectiveThreshold.
bool WantsPerspective(const ScanOutline& outline);

// After a row: rows -= 1 and step, or move on to the next edge with rows.
// False when the right edge has reached the bottom vertex (stop drawing).
bool StepRightEdge(const RasterPolygon* polygon, ScanOutline& outline);

// Left edge set-up from the top (filler step 2) and the per-row step. Both
// return false when the left edge reaches the bottom vertex (stop drawing).
bool BeginAffineEdge(const RasterPolygon* polygon, const ScanOutline& outline,
                     const ScanAttributes& attributes, AffineEdge& edge);
bool StepAffineEdge(const RasterPolygon* polygon, const ScanOutline& outline,
                    const ScanAttributes& attributes, AffineEdge& edge);
bool BeginPerspectiveEdge(const RasterPolygon* polygon, const ScanOutline& outline,
                          const ScanAttributes& attributes, PerspectiveEdge& edge);
bool StepPerspectiveEdge(const RasterPolygon* polygon, const ScanOutline& outline,
                         const ScanAttributes& attributes, PerspectiveEdge& edge);

// The vertex triple (0, j, k) the gradients are taken from: (0, 1, 2) unless
// those are collinear on screen, then the first non-collinear (0, j, k) in
// lexicographic order. False when all vertices lie on one line (no area).
// `k65536` receives 65536 / D.
bool FindGradientTriple(const RasterPolygon* polygon, int& j, int& k, double& k65536);

// d(attribute)/dx per pixel from the triple (screenX is × 65536), in double,
// times the attribute's scale. Round it for the affine fillers, store it as a
// float for the perspective ones.
double AttributeGradient(const RasterPolygon* polygon, const ScanAttributes& attributes,
                         int attribute, int j, int k, double k65536);

// Columns of a span: a span reaching outside 0..frameWidth - 1 is clipped to
// the frame (the pixels inside keep exactly their values); one reaching more
// than a frame width outside is skipped whole (only polygons with garbage
// coordinates make those, and it bounds the work they cost). In-range polygons
// never produce either; rasterClippedSpans counts both.
inline bool SpanWithinReach(int32_t x0, int32_t x1, int frameWidth)
{
    return x0 >= -frameWidth && x1 <= 2 * frameWidth;
}
extern uint64_t rasterClippedSpans;

// Shared drawing: between BeginRasterBatch and FlushRasterBatch the four
// entry points above only record their polygons, each set up and walked once
// as it is recorded (its rows kept for the drawing); the flush draws them in
// order, each thread its own bands of rows, with the same pixels as drawing
// them at once. With one thread and tiles off the entry points draw at once.
// Polygons that every band must walk far (the sky box's faces carry their
// divisions from row to row) are drawn in fewer bands: bandsPerThread.
void BeginRasterBatch(int bandsPerThread = 4);
// Tiles: a batch holding only the four fillers' polygons and work over every
// pixel (DrawRasterRows) is drawn tile by tile, every item that reaches a
// tile drawn there in the recorded order, so that the tile's colour and
// depth stay in cache; each of its bands is a row of tiles. Batches with
// other work are drawn in whole bands. 0 x 0 turns tiles off. Any size gives
// the same pixels. Takes effect at the next batch; QB_TILES=WxH (or off) in
// the environment sets it at start.
void SetRasterTileSize(int width, int height);
// Strips as wide as the frame and 32 rows high: on the fillers' own polygons
// they took the least time of the sizes tried; narrower tiles cut more spans
// at their edges (and then lose the AVX2 runs of whole rows).
constexpr int defaultRasterTileWidth = maxFrameWidth, defaultRasterTileHeight = 32;
void FlushRasterBatch();
// FlushRasterBatch in two halves: the bands start drawing the recorded batch
// and the calling thread may record the next one (or do work that touches
// neither the frame nor what the batch reads) until it finishes the flush.
// A flush started while another is drawn follows it band by band (each band
// waits only for the same rows of the batch before); with three flushes in
// flight, starting a fourth finishes the oldest. Drawing at once finishes
// them all. `side`, when given, runs beside the bands on the first free
// thread (at once when nothing is to be drawn); it must touch nothing the
// bands or the calling thread touch before that flush is finished.
// StartRasterFlush returns a number for FinishRasterFlushOf, which finishes
// that flush and those before it; FinishRasterFlush finishes all.
uint64_t StartRasterFlush(void (*side)(void* context) = nullptr, void* sideContext = nullptr);
void FinishRasterFlush();
void FinishRasterFlushOf(uint64_t flush);
// For other fillers of frame rows: records draw(copy of polygon, value,
// target) when a batch is being recorded (true), else leaves it to the caller
// (false). The target is any buffer laid out as the frame's colour plane.
using RasterCall = void (*)(RasterPolygon* polygon, double value, void* target);
bool RecordRasterCall(RasterCall draw, const RasterPolygon* polygon, double value, void* target = nullptr);
// Work over every pixel of the frame, each on its own (a fade, the depth
// plane's clearing): rows(first, limit, left, right, value, target) for rows
// first..limit - 1 and columns left..right - 1. In the batch being recorded,
// each tile (or band) over its own pixels after the polygons recorded before
// it; without one, at once, the rows shared between the threads.
using RasterRowsCall = void (*)(int32_t first, int32_t limit, int32_t left, int32_t right, double value,
                                void* target);
void DrawRasterRows(RasterRowsCall rows, double value, void* target = nullptr);
// The runs of frame pixels of such a rectangle: run(offset in pixels, count),
// one run when it holds whole rows.
template <class Run>
inline void ForRectangleRuns(int32_t first, int32_t limit, int32_t left, int32_t right, Run run)
{
    const size_t width = (size_t)frame.frameWidth;
    if (left == 0 && (size_t)right == width) return run((size_t)first * width, (size_t)(limit - first) * width);
    for (int32_t row = first; row < limit; row++) run((size_t)row * width + (size_t)left, (size_t)(right - left));
}
// Sets every depth of the frame to the farthest, in the batch being recorded
// when there is one.
void ClearDepthPlane();
// The rows this thread draws: first..limit - 1, inside the frame (all of them
// outside a band).
int32_t RasterRowFirst();
int32_t RasterRowLimit();
// True while this thread draws a band of a recorded batch.
bool InRasterBand();
