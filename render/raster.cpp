// Polygon fillers: dispatcher, edge walking, affine and perspective span
// set-up, and the plain C++ span loops.
#include "render/raster.h"
#include "render/raster_avx2.h"
#include "render/raster_sse.h"
#include "render/rasterscan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/check.h"
#include "core/counters.h"
#include "core/fixedpoint.h"
#include "core/frame.h"
#include "core/workers.h"


float reciprocalTable[128];
uint64_t rasterClippedSpans;

namespace {

// The rows and columns this thread draws; all of them outside a batch.
struct RasterBand {
    int32_t first = 0, last = INT32_MAX;
    int32_t columnFirst = 0, columnLast = INT32_MAX;    // columnFirst >= 0
    uint64_t clipped = 0;       // clipped spans of the band, added up after the flush
    bool inBand = false;
    // A polygon drawn in several tiles of a row counts its clipped spans in
    // the leftmost of them only.
    bool countsClipped = true;
};
thread_local RasterBand rasterBand;

inline void CountClippedSpan()
{
    if (!rasterBand.countsClipped) return;
    if (rasterBand.inBand) rasterBand.clipped++;
    else rasterClippedSpans++;
}

inline int32_t RowLimit() { return frame.frameHeight < rasterBand.last ? frame.frameHeight : rasterBand.last; }
inline int32_t ColumnLimit() { return frame.frameWidth < rasterBand.columnLast ? frame.frameWidth : rasterBand.columnLast; }

// QB_TILES=WxH (or off) sets the tiles for tests and measurements; anything
// else keeps the default.
struct TileSize { int width, height; };
TileSize InitialTileSize()
{
    const TileSize chosen = {defaultRasterTileWidth, defaultRasterTileHeight};
    const char* asked = std::getenv("QB_TILES");
    if (!asked || !*asked) return chosen;
    if (!std::strcmp(asked, "off")) return {0, 0};
    int width = 0, height = 0, end = 0;
    if (std::sscanf(asked, "%dx%d%n", &width, &height, &end) != 2 || asked[end] || width < 1 || height < 1 ||
        width > maxFrameWidth || height > maxFrameHeight)
        return chosen;
    return {width, height};
}
const TileSize initialTiles = InitialTileSize();
int tileWidth = initialTiles.width, tileHeight = initialTiles.height;
inline bool TilesOn() { return tileWidth > 0 && tileHeight > 0; }

enum PolygonKind : uint8_t { KindFiller, KindCall, KindRows };
struct RecordedPolygon;
// Draws a filler's recorded rows top..bottom - 1 (those it has) in this thread's columns.
using FillerRows = void (*)(const RecordedPolygon& r, const int32_t* rows, int32_t top, int32_t bottom);
// A recorded polygon keeps only the vertices it uses, in a shared pool.
struct RecordedPolygon {
    PolygonKind kind;
    RasterCall draw;
    RasterRowsCall rows;
    double value;               // a filler's: its numerator for later segments
    void* target;
    int32_t vertexCount;
    uint32_t polyFlags;
    const void* texture;
    const void* envTexture;
    uint32_t firstVertex;       // in RasterBatch::vertices and ::clipDistances
    int32_t topRow, endRow;     // rows the polygon can reach: [topRow, endRow)
    int32_t countRow;           // the tile holding this row and leftColumn counts it
    int32_t leftColumn, endColumn;  // columns it can reach, inside the frame
    // A filler's: its rows from RasterBatch::rows[firstRow] on, how to draw
    // them and its gradients (float bits for the perspective fillers).
    FillerRows drawRows;
    uint32_t firstRow;
    int32_t gradient[maxScanAttributes];
    float gradient16[maxScanAttributes];
};
struct RasterBatch {
    bool recording = false;
    uint64_t flush = 0;                 // which flush drew it
    int bandsPerThread = 4;
    bool tiled = false;                 // only the fillers' polygons: drawn in tiles
    std::vector<RecordedPolygon> polygons;
    std::vector<int32_t> rows;          // the fillers' rows
    std::vector<Vertex> vertices;
    std::vector<float> clipDistances;
    uint64_t clipped[64] = {};
};
// One batch is recorded while up to three others are drawn by the bands,
// each row by row behind the one before it.
constexpr int maxDrawing = 3;
RasterBatch batches[maxDrawing + 1];
RasterBatch* recorded = &batches[0];
RasterBatch* drawing[maxDrawing] = {};      // started and not yet finished, oldest first
int drawingCount = 0;
uint64_t flushesStarted = 0;

void RecordPolygon(PolygonKind kind, RasterCall draw, double value, void* target, const RasterPolygon* polygon)
{
    const int32_t count = polygon->vertexCount;
    const int kept = count < 0 ? 0 : count > maxPolygonVertices ? maxPolygonVertices : count;
    RecordedPolygon r = {kind, draw, nullptr, value, target, count, polygon->polyFlags, polygon->texture,
                         polygon->envTexture, (uint32_t)recorded->vertices.size(), INT32_MIN, INT32_MAX,
                         0, 0, INT32_MAX, nullptr, 0, {}, {}};
    if (count >= 1 && count <= maxPolygonVertices) {
        // The scan starts a row above the top vertex and runs at most as many
        // rows as the outline goes down in all (more than from top to bottom
        // when the outline turns back on itself).
        int64_t top = polygon->vertices[0].pixelY, down = 0;
        for (int i = 0; i < count; i++) {
            const int64_t y = polygon->vertices[i].pixelY;
            const int64_t next = polygon->vertices[i + 1 == count ? 0 : i + 1].pixelY;
            top = std::min(top, y);
            down += std::max<int64_t>(0, next - y);
        }
        r.topRow = (int32_t)std::clamp<int64_t>(top - 1, INT32_MIN, INT32_MAX);
        r.endRow = (int32_t)std::clamp<int64_t>(top + down, INT32_MIN, INT32_MAX);
    }
    r.countRow = std::clamp(r.topRow, 0, std::max(frame.frameHeight - 1, 0));
    RasterBatch& batch = *recorded;
    batch.tiled = false;
    batch.vertices.insert(batch.vertices.end(), polygon->vertices, polygon->vertices + kept);
    batch.clipDistances.insert(batch.clipDistances.end(), polygon->clipDistances, polygon->clipDistances + kept);
    batch.polygons.push_back(r);
}

// True when a batch is being recorded (and this is not a band drawing one).
// Drawing at once waits for the batches still being drawn, so that pixels
// keep their order.
bool Recording()
{
    if (rasterBand.inBand) return false;
    // A side task runs beside the batches in flight and the one being recorded.
    QB_CHECK(!InSideTask(), "a side task of the drawing threads records or draws polygons");
    if (!recorded->recording) {
        FinishRasterFlush();
        return false;
    }
    return true;
}

// True when the polygon was recorded. A band draws its own copy.
bool Recorded(PolygonKind kind, RasterCall draw, double value, void* target, const RasterPolygon* polygon)
{
    if (!Recording()) return false;
    RecordPolygon(kind, draw, value, target, polygon);
    return true;
}

std::vector<CapturedPolygon>* rasterCapture;

// The bands drawing a recorded batch call the entry points again: only the
// first call (the recording one, or drawing at once) is captured.
inline void Capture(CapturedKind kind, const RasterPolygon* polygon)
{
    if (rasterCapture && !rasterBand.inBand) rasterCapture->push_back({kind, *polygon});
}

}  // namespace

// ---- Guard and dispatcher ---------------------------------------------------

bool PolygonInFrame(const RasterPolygon* polygon)
{
    const int count = polygon->vertexCount;
    if (count < 3 || count > maxPolygonVertices) return false;
    for (int i = 0; i < count; i++) {
        const Vertex& v = polygon->vertices[i];
        if (!std::isfinite(v.screenX) || !std::isfinite(v.screenY) || !std::isfinite(v.viewPosition.z))
            return false;
        if (v.pixelY < 1 || v.pixelY > frame.frameHeight + 1) return false;
    }
    return true;
}

static void SetUpRightEdge(const Vertex& p, const Vertex& q, ScanEdge& edge, bool first)
{
    edge.rows = q.pixelY - p.pixelY;
    const double height = (double)q.screenY - (double)p.screenY;
    if (height > flatEdgeHeight) {
        const double slope = ((double)q.screenX - (double)p.screenX) / height;
        edge.xStep = RoundHalfEven32(slope);
        edge.x = RoundHalfEven32(((double)p.pixelY - (double)p.screenY) * slope + (double)p.screenX);
    } else if (first) {
        // nothing before it on this side: start at the upper vertex, no step
        edge.x = RoundHalfEven32(p.screenX);
        edge.xStep = 0;
    }
}

// Walk backwards from the right edge's vertex to the next edge with rows.
static bool WalkRightEdge(const RasterPolygon* polygon, ScanOutline& outline, bool first)
{
    ScanEdge& edge = outline.right;
    for (;;) {
        const int p = edge.vertex;
        const int q = p == 0 ? outline.count - 1 : p - 1;
        SetUpRightEdge(polygon->vertices[p], polygon->vertices[q], edge, first);
        first = false;
        edge.vertex = q;
        if (edge.rows > 0) return true;
        if (q == outline.bottom) return false;
    }
}

bool BeginScan(const RasterPolygon* polygon, ScanOutline& outline)
{
    const Vertex* v = polygon->vertices;
    const int count = polygon->vertexCount;
    int top = 0, bottom = 0;
    int32_t minX = v[0].pixelX, maxX = v[0].pixelX;
    for (int i = 1; i < count; i++) {
        if (v[i].pixelY < v[top].pixelY) top = i;
        else if (v[i].pixelY > v[bottom].pixelY) bottom = i;
        if (v[i].pixelX < minX) minX = v[i].pixelX;
        if (v[i].pixelX > maxX) maxX = v[i].pixelX;
    }
    if (top == bottom) return false;
    outline.count = count;
    outline.top = top;
    outline.bottom = bottom;
    outline.widthInPixels = (int64_t)maxX - (int64_t)minX;
    outline.heightInPixels = (int64_t)v[bottom].pixelY - (int64_t)v[top].pixelY;
    outline.right.vertex = top;
    outline.right.x = outline.right.xStep = 0;
    if (!WalkRightEdge(polygon, outline, true)) return false;
    outline.row = v[top].pixelY - 1;
    return true;
}

bool WantsPerspective(const ScanOutline& outline)
{
    const double threshold = settings.perspectiveThreshold;
    return (double)outline.widthInPixels > threshold || (double)outline.heightInPixels > threshold;
}

bool StepRightEdge(const RasterPolygon* polygon, ScanOutline& outline)
{
    ScanEdge& edge = outline.right;
    if (--edge.rows > 0) {
        edge.x = (int32_t)((uint32_t)edge.x + (uint32_t)edge.xStep);
        return true;
    }
    if (edge.vertex == outline.bottom) return false;
    return WalkRightEdge(polygon, outline, false);
}

// ---- Left edges ---------------------------------------------------------------

// Attribute values at an edge's start and per row: 16.16-style integers of
// value x scale for the affine fillers, plain floats for the perspective ones.
static void StoreAttribute(AffineEdge& edge, int i, double value, double step, double scale)
{
    edge.value[i] = RoundHalfEven32(value * scale);
    edge.step[i] = RoundHalfEven32(step * scale);
}

static void StoreAttribute(PerspectiveEdge& edge, int i, double value, double step, double)
{
    edge.value[i] = (float)value;
    edge.step[i] = (float)step;
}

static void AdvanceAttributes(AffineEdge& edge, int count)
{
    for (int i = 0; i < count; i++) edge.value[i] = (int32_t)((uint32_t)edge.value[i] + (uint32_t)edge.step[i]);
}

static void AdvanceAttributes(PerspectiveEdge& edge, int count)
{
    for (int i = 0; i < count; i++) edge.value[i] += edge.step[i];
}

template <class Edge>
static void SetUpLeftEdge(const RasterPolygon* polygon, int p, int q, const ScanAttributes& attributes, Edge& edge,
                          bool first)
{
    const Vertex& vp = polygon->vertices[p];
    const Vertex& vq = polygon->vertices[q];
    edge.rows = vq.pixelY - vp.pixelY;
    const double height = (double)vq.screenY - (double)vp.screenY;
    if (height > flatEdgeHeight) {
        const double w = 1.0 / height;
        const double slope = ((double)vq.screenX - (double)vp.screenX) * w;
        const double pre = (double)vp.pixelY - (double)vp.screenY;
        edge.xStep = RoundHalfEven32(slope);
        edge.x = RoundHalfEven32(pre * slope + (double)vp.screenX);
        for (int i = 0; i < attributes.count; i++) {
            const double a = attributes.value[p][i];
            const double step = ((double)attributes.value[q][i] - a) * w;
            StoreAttribute(edge, i, step * pre + a, step, attributes.scale[i]);
        }
    } else if (first) {
        // A flat first edge starts at its upper vertex with zero steps.
        edge.x = RoundHalfEven32(vp.screenX);
        edge.xStep = 0;
        for (int i = 0; i < attributes.count; i++)
            StoreAttribute(edge, i, attributes.value[p][i], 0.0, attributes.scale[i]);
    }
}

template <class Edge>
static bool WalkLeftEdge(const RasterPolygon* polygon, const ScanOutline& outline, const ScanAttributes& attributes,
                         Edge& edge, bool first)
{
    for (;;) {
        if (edge.vertex == outline.bottom) return false;
        const int p = edge.vertex;
        const int q = p + 1 == outline.count ? 0 : p + 1;
        SetUpLeftEdge(polygon, p, q, attributes, edge, first);
        first = false;
        edge.vertex = q;
        if (edge.rows > 0) return true;
    }
}

template <class Edge>
static bool StepLeftEdge(const RasterPolygon* polygon, const ScanOutline& outline, const ScanAttributes& attributes,
                         Edge& edge)
{
    if (--edge.rows > 0) {
        edge.x = (int32_t)((uint32_t)edge.x + (uint32_t)edge.xStep);
        AdvanceAttributes(edge, attributes.count);
        return true;
    }
    return WalkLeftEdge(polygon, outline, attributes, edge, false);
}

bool BeginAffineEdge(const RasterPolygon* polygon, const ScanOutline& outline,
                     const ScanAttributes& attributes, AffineEdge& edge)
{
    edge.vertex = outline.top;
    return WalkLeftEdge(polygon, outline, attributes, edge, true);
}

bool StepAffineEdge(const RasterPolygon* polygon, const ScanOutline& outline,
                    const ScanAttributes& attributes, AffineEdge& edge)
{
    return StepLeftEdge(polygon, outline, attributes, edge);
}

bool BeginPerspectiveEdge(const RasterPolygon* polygon, const ScanOutline& outline,
                          const ScanAttributes& attributes, PerspectiveEdge& edge)
{
    edge.vertex = outline.top;
    return WalkLeftEdge(polygon, outline, attributes, edge, true);
}

bool StepPerspectiveEdge(const RasterPolygon* polygon, const ScanOutline& outline,
                         const ScanAttributes& attributes, PerspectiveEdge& edge)
{
    return StepLeftEdge(polygon, outline, attributes, edge);
}

// ---- Gradients ----------------------------------------------------------------

static double TripleDenominator(const Vertex* v, int j, int k)
{
    return ((double)v[0].screenX - (double)v[k].screenX) * ((double)v[j].screenY - (double)v[k].screenY)
         - ((double)v[j].screenX - (double)v[k].screenX) * ((double)v[0].screenY - (double)v[k].screenY);
}

bool FindGradientTriple(const RasterPolygon* polygon, int& j, int& k, double& k65536)
{
    const int count = polygon->vertexCount;
    for (j = 1; j < count - 1; j++) {
        for (k = j + 1; k < count; k++) {
            const double d = TripleDenominator(polygon->vertices, j, k);
            if (d != 0.0) {
                k65536 = 65536.0 / d;
                return true;
            }
        }
    }
    return false;
}

double AttributeGradient(const RasterPolygon* polygon, const ScanAttributes& attributes,
                         int attribute, int j, int k, double k65536)
{
    const Vertex* v = polygon->vertices;
    const double a0 = attributes.value[0][attribute];
    const double aj = attributes.value[j][attribute];
    const double ak = attributes.value[k][attribute];
    const double g = ((a0 - ak) * ((double)v[j].screenY - (double)v[k].screenY)
                    - (aj - ak) * ((double)v[0].screenY - (double)v[k].screenY)) * k65536;
    return g * attributes.scale[attribute];
}

// ---- Kinds --------------------------------------------------------------------
//
// Attribute slots: depth first, then the kind's own.

enum Layout { TexturedLayout, DualLayout, LitLayout, GouraudLayout };
enum { SlotDepth = 0, SlotU = 1, SlotV = 2, SlotSecondU = 3, SlotSecondV = 4 };

static constexpr int LayoutCount(Layout layout)
{
    switch (layout) {
    case TexturedLayout: return 3;
    case DualLayout: return 5;
    case LitLayout: return 6;
    case GouraudLayout: return 4;
    }
    return 0;
}

// Slot of red; green and blue follow.
static constexpr int RedSlot(Layout layout) { return layout == LitLayout ? 3 : 1; }

static void GatherAttributes(const RasterPolygon* polygon, Layout layout, bool affine,
                             ScanAttributes& attributes)
{
    attributes.count = LayoutCount(layout);
    for (int i = 0; i < maxScanAttributes; i++) attributes.scale[i] = 1.0;
    const int red = RedSlot(layout);
    const bool coloured = layout == LitLayout || layout == GouraudLayout;
    if (affine && coloured)
        attributes.scale[red] = attributes.scale[red + 1] = attributes.scale[red + 2] = 255.0;
    for (int n = 0; n < polygon->vertexCount; n++) {
        const Vertex& v = polygon->vertices[n];
        float* a = attributes.value[n];
        a[SlotDepth] = v.viewPosition.z;
        if (layout != GouraudLayout) {
            a[SlotU] = v.u;
            a[SlotV] = v.v;
        }
        if (layout == DualLayout) {
            a[SlotSecondU] = v.secondU;
            a[SlotSecondV] = v.secondV;
        }
        if (coloured) {
            a[red] = v.red;
            a[red + 1] = v.green;
            a[red + 2] = v.blue;
        }
    }
}

// Rescale the vertices in place for the affine fillers.
static void PrepareAffine(RasterPolygon* polygon, Layout layout)
{
    for (int n = 0; n < polygon->vertexCount; n++) {
        Vertex& v = polygon->vertices[n];
        if (layout != GouraudLayout) {
            v.u = (float)((double)v.u * 16711680.0);
            v.v = (float)((double)v.v * 16711680.0);
        }
        if (layout == DualLayout) {
            v.secondU = (float)((double)v.secondU * 16711680.0);
            v.secondV = (float)((double)v.secondV * 16711680.0);
        }
        v.viewPosition.z = (float)((double)v.viewPosition.z * 16384.0);
    }
}

// Rescale for the perspective fillers: attribute / z and 1 / z.
static void PreparePerspective(RasterPolygon* polygon, Layout layout)
{
    const double inverse255 = 0.003921568859368563;     // 1 / 255 as a float
    for (int n = 0; n < polygon->vertexCount; n++) {
        Vertex& v = polygon->vertices[n];
        const double q = 1.0 / (double)v.viewPosition.z;
        v.viewPosition.z = (float)q;
        if (layout != GouraudLayout) {
            v.u = (float)(q * (double)v.u * 255.0);
            v.v = (float)(q * (double)v.v * 255.0);
        }
        if (layout == DualLayout) {
            v.secondU = (float)(q * (double)v.secondU * 255.0);
            v.secondV = (float)(q * (double)v.secondV * 255.0);
        }
        if (layout == LitLayout || layout == GouraudLayout) {
            v.red = (float)((double)v.red * q * inverse255);
            v.green = (float)((double)v.green * q * inverse255);
            v.blue = (float)((double)v.blue * q * inverse255);
        }
    }
}

// Copy start values and per-pixel steps from slot order into a span.
template <Layout layout>
static inline void LoadSpan(Span& span, const int32_t* value, const int32_t* step)
{
    span.depth = value[SlotDepth];
    span.dDepth = step[SlotDepth];
    if (layout != GouraudLayout) {
        span.u = value[SlotU];
        span.du = step[SlotU];
        span.v = value[SlotV];
        span.dv = step[SlotV];
    }
    if (layout == DualLayout) {
        span.su = value[SlotSecondU];
        span.dsu = step[SlotSecondU];
        span.sv = value[SlotSecondV];
        span.dsv = step[SlotSecondV];
    }
    if (layout == LitLayout || layout == GouraudLayout) {
        const int red = RedSlot(layout);
        span.red = value[red];
        span.dRed = step[red];
        span.green = value[red + 1];
        span.dGreen = step[red + 1];
        span.blue = value[red + 2];
        span.dBlue = step[red + 2];
    }
}

static uint32_t* RowStart(int32_t row)
{
    return (uint32_t*)((uint8_t*)frame.frameBuffer + (ptrdiff_t)row * frame.frameStride);
}

// One span through the loops of simdLevel; the SSE2 ones inlined.
template <SpanMode mode>
static inline void RunSpan(const Span& span)
{
#if QB_X86_SIMD
    if (simdLevel == SIMD_AVX2) {
        avx2Spans[mode](span);
        return;
    }
    if (simdLevel == SIMD_SSE2) {
        rastersse::SimdSpan<mode>(span);
        return;
    }
#endif
    scalarSpans[mode](span);
}

// Draw `count` pixels from `column` of a row, clipped to the frame's columns
// and to those this thread draws.
template <SpanMode mode>
static inline void DrawSpan(Span& span, uint32_t* row, int32_t column, int count)
{
    const int32_t first = rasterBand.columnFirst, limit = ColumnLimit();
    if (column >= first && column + count <= limit) {
        span.colour = row + column;
        span.count = count;
        RunSpan<mode>(span);
        return;
    }
    if (column < 0 || column + count > frame.frameWidth) CountClippedSpan();
    const int32_t skip = column < first ? first - column : 0;
    const int32_t end = column + count > limit ? limit : column + count;
    if (end - (column + skip) <= 0) return;
    Span visible = skip > 0 ? AdvanceSpan(span, skip) : span;
    visible.colour = row + column + skip;
    visible.count = end - (column + skip);
    RunSpan<mode>(visible);
}

// ---- Recorded rows ------------------------------------------------------------
//
// A filler's polygon recorded into a batch is set up and walked once, when
// recorded: each row keeps its span's columns and the left edge's attribute
// values there, so that a tile draws its own rows without walking the
// outline from the top. The rows lie one after another from topRow on, each
// x0, x1 and the layout's attribute values (float bits for the perspective
// fillers); a row without a span has x0 = x1.

namespace {

struct FillerRecord {
    RecordedPolygon r;
    int stride = 0;
    bool started = false;
    int32_t left = INT32_MAX, right = INT32_MIN;
};

void BeginFillerRecord(FillerRecord& record, FillerRows draw, int count, const int32_t* gradient,
                       const float* gradient16, double laterNumerator)
{
    record.r.drawRows = draw;
    record.r.value = laterNumerator;
    record.stride = 2 + count;
    for (int i = 0; i < count; i++) {
        record.r.gradient[i] = gradient[i];
        record.r.gradient16[i] = gradient16 ? gradient16[i] : 0.0f;
    }
}

void RecordFillerRow(FillerRecord& record, int32_t row, int32_t x0, int32_t x1, const void* values)
{
    std::vector<int32_t>& rows = recorded->rows;
    if (!record.started) {
        record.started = true;
        record.r.firstRow = (uint32_t)rows.size();
        record.r.topRow = record.r.endRow = row;
    }
    for (; record.r.endRow < row; record.r.endRow++) rows.insert(rows.end(), (size_t)record.stride, 0);
    rows.push_back(x0);
    rows.push_back(x1);
    const int32_t* v = (const int32_t*)values;
    rows.insert(rows.end(), v, v + (record.stride - 2));
    record.r.endRow++;
    const int32_t width = frame.frameWidth;
    record.left = std::min(record.left, std::clamp(x0, 0, std::max(width - 1, 0)));
    record.right = std::max(record.right, std::clamp(x1, 1, std::max(width, 1)));
}

void FinishFillerRecord(FillerRecord& record)
{
    if (!record.started) return;
    record.r.countRow = record.r.topRow;
    record.r.leftColumn = record.left < record.right ? record.left : 0;
    record.r.endColumn = record.left < record.right ? record.right : 1;
    recorded->polygons.push_back(record.r);
}

}  // namespace

// ---- Fillers ------------------------------------------------------------------

template <Layout layout, SpanMode mode>
static inline void AffineRow(Span& span, const int32_t* gradient, int32_t row, int32_t x0, int32_t x1,
                             const int32_t* value)
{
    LoadSpan<layout>(span, value, gradient);
    DrawSpan<mode>(span, RowStart(row), x0, x1 - x0);
}

template <Layout layout, SpanMode mode, bool perspective>
static void DrawRecordedRows(const RecordedPolygon& r, const int32_t* rows, int32_t top, int32_t bottom);

template <Layout layout, SpanMode mode>
static void AffineFiller(RasterPolygon* polygon, ScanOutline& outline, Span& span, FillerRecord* record)
{
    PrepareAffine(polygon, layout);
    ScanAttributes attributes;
    GatherAttributes(polygon, layout, true, attributes);
    AffineEdge left;
    if (!BeginAffineEdge(polygon, outline, attributes, left)) return;
    int j, k;
    double k65536;
    if (!FindGradientTriple(polygon, j, k, k65536)) return;
    int32_t gradient[maxScanAttributes];
    for (int i = 0; i < attributes.count; i++)
        gradient[i] = RoundHalfEven32(AttributeGradient(polygon, attributes, i, j, k, k65536));
    if (record) BeginFillerRecord(*record, DrawRecordedRows<layout, mode, false>, attributes.count, gradient, nullptr, 0.0);

    const int32_t rowLimit = RowLimit();
    for (;;) {
        if (outline.row >= rowLimit) return;
        const int32_t x0 = left.x >> 16, x1 = outline.right.x >> 16;
        if (x1 - x0 > 0 && outline.row >= rasterBand.first) {
            if (!SpanWithinReach(x0, x1, frame.frameWidth)) CountClippedSpan();
            else if (record) RecordFillerRow(*record, outline.row, x0, x1, left.value);
            else AffineRow<layout, mode>(span, gradient, outline.row, x0, x1, left.value);
        }
        outline.row++;
        if (!StepRightEdge(polygon, outline)) return;
        if (!StepAffineEdge(polygon, outline, attributes, left)) return;
    }
}

// Values at a span point from the interpolated attribute / z and 1 / z.
static inline void SpanPointValues(const double* at, int count, double f, int32_t* out)
{
    out[SlotDepth] = RoundHalfEven32(f * 0.25);
    for (int i = 1; i < count; i++) out[i] = RoundHalfEven32(f * at[i]);
}

static inline void Advance(double* at, int count, int pixels, const float* gradient, const float* gradient16)
{
    if (pixels >= 16) {
        for (int i = 0; i < count; i++) at[i] += (double)gradient16[i];
    } else {
        for (int i = 0; i < count; i++) at[i] += (double)pixels * (double)gradient[i];
    }
}

static double Reciprocal(double numerator, double q) { return q != 0.0 ? numerator / q : 0.0; }

// One row of a perspective filler: 16-pixel segments from x0 with exact
// divisions at their ends, steps in between. Segments wholly left of this
// thread's columns are passed over with the same additions and no division
// (unless they count as clipped there); the row ends at the columns' right.
template <Layout layout, SpanMode mode>
static void PerspectiveRow(Span& span, const float* gradient, const float* gradient16, double laterNumerator,
                           int32_t rowNumber, int32_t x0, int32_t x1, const float* value)
{
    constexpr int count = LayoutCount(layout);
    const int n = x1 - x0;
    const int32_t columnFirst = rasterBand.columnFirst, columnLimit = ColumnLimit();
    // Segments that the count of clipped spans must see, wherever they lie.
    const bool counted = rasterBand.countsClipped && (x0 < 0 || x1 > frame.frameWidth);
    if (!counted && (x1 <= columnFirst || x0 >= columnLimit)) return;
    uint32_t* row = RowStart(rowNumber);
    double at[maxScanAttributes] = {};
    for (int i = 0; i < count; i++) at[i] = value[i];
    // Segments before the first that reaches these columns are all whole.
    int skipped = 0;
    if (columnFirst > x0 && !counted)
        skipped = std::min((columnFirst - x0) / 16, (n - 1) / 16);
    for (int s = 0; s < skipped; s++) Advance(at, count, 16, gradient, gradient16);
    int32_t column = x0 + 16 * skipped;
    // The values at the segment ends are worked out a batch ahead of the
    // drawing: the divisions then follow one another instead of each
    // waiting for the pixels before it. Same arithmetic, same order.
    constexpr int batch = 32;
    int32_t point[batch + 1][maxScanAttributes];
    int segmentPixels[batch];
    double f = Reciprocal(skipped <= 1 ? 65536.0 : laterNumerator, at[SlotDepth]);
    SpanPointValues(at, count, f, point[0]);
    int pixelsLeft = n - 16 * skipped;
    Advance(at, count, pixelsLeft, gradient, gradient16);
    f = Reciprocal(skipped == 0 ? 65536.0 : laterNumerator, at[SlotDepth]);
    bool last = false;
    while (!last) {
        int segments = 0;
        // none beyond these columns
        const int wanted = counted ? batch : std::clamp((columnLimit - column + 15) / 16, 1, batch);
        while (segments < wanted) {
            SpanPointValues(at, count, f, point[segments + 1]);
            if (pixelsLeft < 16) {
                segmentPixels[segments++] = pixelsLeft;     // the partial segment
                last = true;
                break;
            }
            pixelsLeft -= 16;
            segmentPixels[segments++] = 16;
            if (pixelsLeft == 0) {
                last = true;
                break;
            }
            Advance(at, count, pixelsLeft, gradient, gradient16);
            f = Reciprocal(laterNumerator, at[SlotDepth]);
        }
#if QB_X86_SIMD
        // Inside these columns the AVX2 loops take the batch's segments in one call.
        const bool runs = simdLevel == SIMD_AVX2 && column >= columnFirst && x1 <= columnLimit;
        Span runSpans[batch];
#endif
        for (int s = 0; s < segments; s++) {
            if (column + segmentPixels[s] <= columnFirst || column >= columnLimit) {
                // outside these columns: only the count of clipped spans sees it
                if (column < 0 || column + segmentPixels[s] > frame.frameWidth) CountClippedSpan();
                column += 16;
                continue;
            }
            const int32_t* start = point[s];
            const int32_t* end = point[s + 1];
            int32_t step[maxScanAttributes];
            if (segmentPixels[s] < 16) {
                const double r = reciprocalTable[segmentPixels[s]];
                for (int i = 0; i < count; i++)
                    step[i] = RoundHalfEven32((double)(int32_t)((uint32_t)end[i] - (uint32_t)start[i]) * r);
            } else {
                for (int i = 0; i < count; i++) step[i] = (int32_t)((uint32_t)end[i] - (uint32_t)start[i]) >> 4;
            }
#if QB_X86_SIMD
            if (runs) {
                // field by field: a copy of the whole record would wait
                // for the stores just made to it
                Span& run = runSpans[s];
                run.texture = span.texture;
                run.envTexture = span.envTexture;
                LoadSpan<layout>(run, start, step);
                run.colour = row + column;
                run.count = segmentPixels[s];
                column += 16;
                continue;
            }
#endif
            LoadSpan<layout>(span, start, step);
            DrawSpan<mode>(span, row, column, segmentPixels[s]);
            column += 16;
        }
#if QB_X86_SIMD
        if (runs) avx2SpanRuns[mode](runSpans, segments);
#endif
        // The rest of the row lies right of these columns.
        if (column >= columnLimit && !counted) return;
        for (int i = 0; i < count; i++) point[0][i] = point[segments][i];
    }
}

// A recorded filler's rows top..bottom - 1, those it has.
template <Layout layout, SpanMode mode, bool perspective>
static void DrawRecordedRows(const RecordedPolygon& r, const int32_t* rows, int32_t top, int32_t bottom)
{
    constexpr int stride = 2 + LayoutCount(layout);
    Span span = {};
    span.texture = (const uint32_t*)r.texture;
    span.envTexture = (const uint32_t*)r.envTexture;
    float gradient[maxScanAttributes];
    std::memcpy(gradient, r.gradient, sizeof gradient);
    const int32_t first = std::max(top, r.topRow), last = std::min(bottom, r.endRow);
    const int32_t* e = rows + (ptrdiff_t)(first - r.topRow) * stride;
    for (int32_t row = first; row < last; row++, e += stride) {
        if (e[1] - e[0] <= 0) continue;
        if (!perspective) {
            AffineRow<layout, mode>(span, r.gradient, row, e[0], e[1], e + 2);
            continue;
        }
        float value[maxScanAttributes];
        std::memcpy(value, e + 2, sizeof(float) * LayoutCount(layout));
        PerspectiveRow<layout, mode>(span, gradient, r.gradient16, r.value, row, e[0], e[1], value);
    }
}

template <Layout layout, SpanMode mode>
static void PerspectiveFiller(RasterPolygon* polygon, ScanOutline& outline, Span& span, double laterNumerator,
                              FillerRecord* record)
{
    PreparePerspective(polygon, layout);
    ScanAttributes attributes;
    GatherAttributes(polygon, layout, false, attributes);
    PerspectiveEdge left;
    if (!BeginPerspectiveEdge(polygon, outline, attributes, left)) return;
    int j, k;
    double k65536;
    if (!FindGradientTriple(polygon, j, k, k65536)) return;
    constexpr int count = LayoutCount(layout);
    float gradient[maxScanAttributes] = {}, gradient16[maxScanAttributes] = {};
    for (int i = 0; i < count; i++) {
        gradient[i] = (float)AttributeGradient(polygon, attributes, i, j, k, k65536);
        gradient16[i] = (float)(16.0 * (double)gradient[i]);
    }
    if (record) {
        int32_t bits[maxScanAttributes];
        std::memcpy(bits, gradient, sizeof bits);
        BeginFillerRecord(*record, DrawRecordedRows<layout, mode, true>, count, bits, gradient16, laterNumerator);
    }

    const int32_t rowLimit = RowLimit();
    for (;;) {
        if (outline.row >= rowLimit) return;
        const int32_t x0 = left.x >> 16, x1 = outline.right.x >> 16;
        if (x1 - x0 > 0 && outline.row >= rasterBand.first) {
            if (!SpanWithinReach(x0, x1, frame.frameWidth)) CountClippedSpan();
            else if (record) RecordFillerRow(*record, outline.row, x0, x1, left.value);
            else PerspectiveRow<layout, mode>(span, gradient, gradient16, laterNumerator, outline.row, x0, x1, left.value);
        }
        outline.row++;
        if (!StepRightEdge(polygon, outline)) return;
        if (!StepPerspectiveEdge(polygon, outline, attributes, left)) return;
    }
}

// Shared front of the four entry points. False when nothing is to be drawn.
static bool Dispatch(RasterPolygon* polygon, ScanOutline& outline)
{
    if (!PolygonInFrame(polygon)) return false;
    if (!BeginScan(polygon, outline)) return false;
    int j, k;
    double k65536;
    return FindGradientTriple(polygon, j, k, k65536);
}

template <Layout layout, SpanMode mode>
static void Fill(RasterPolygon* polygon, ScanOutline& outline, Span& span, double laterNumerator,
                 FillerRecord* record)
{
    if (WantsPerspective(outline)) {
        Count(CountPerspectiveFaces);
        PerspectiveFiller<layout, mode>(polygon, outline, span, laterNumerator, record);
    } else {
        Count(CountAffineFaces);
        AffineFiller<layout, mode>(polygon, outline, span, record);
    }
}

static void TexturedFill(RasterPolygon* polygon, FillerRecord* record)
{
    ScanOutline outline;
    if (!polygon->texture || !Dispatch(polygon, outline)) return;
    Span span = {};
    span.texture = (const uint32_t*)polygon->texture;
    SpanMode mode = SpanPlain;
    if (polygon->polyFlags & FaceAdditive) {
        mode = SpanAdditive;
        Count(CountAdditiveFaces);
    } else if (polygon->polyFlags & FaceFiltered) {
        mode = SpanFiltered;
        Count(CountFilteredFaces);
    }
    Count(CountTexturedFaces);
    switch (mode) {
    case SpanAdditive: Fill<TexturedLayout, SpanAdditive>(polygon, outline, span, 65535.0, record); break;
    case SpanFiltered: Fill<TexturedLayout, SpanFiltered>(polygon, outline, span, 65535.0, record); break;
    default: Fill<TexturedLayout, SpanPlain>(polygon, outline, span, 65535.0, record); break;
    }
}

static void DualFill(RasterPolygon* polygon, FillerRecord* record)
{
    ScanOutline outline;
    if (!polygon->texture || !polygon->envTexture || !Dispatch(polygon, outline)) return;
    Span span = {};
    span.texture = (const uint32_t*)polygon->texture;
    span.envTexture = (const uint32_t*)polygon->envTexture;
    Count(CountDualFaces);
    if (polygon->polyFlags & FaceAdditive)
        Fill<DualLayout, SpanDualAdditive>(polygon, outline, span, 65536.0, record);
    else Fill<DualLayout, SpanDual>(polygon, outline, span, 65536.0, record);
}

static void LitFill(RasterPolygon* polygon, FillerRecord* record)
{
    ScanOutline outline;
    if (!polygon->texture || !Dispatch(polygon, outline)) return;
    Span span = {};
    span.texture = (const uint32_t*)polygon->texture;
    Count(CountLitFaces);
    Fill<LitLayout, SpanLit>(polygon, outline, span, 65535.0, record);
}

static void GouraudFill(RasterPolygon* polygon, FillerRecord* record)
{
    ScanOutline outline;
    if (!Dispatch(polygon, outline)) return;
    Span span = {};
    Count(CountGouraudFaces);
    Fill<GouraudLayout, SpanGouraud>(polygon, outline, span, 65535.0, record);
}

// In a batch being recorded: set up and walk a copy of the polygon now (the
// caller's stays as it was), keeping its rows for the tiles. Else draw it.
static void FillOrRecord(RasterPolygon* polygon, void (*fill)(RasterPolygon*, FillerRecord*))
{
    if (!Recording()) return fill(polygon, nullptr);
    RasterPolygon copy = *polygon;
    FillerRecord record;
    record.r = {KindFiller, nullptr, nullptr, 0.0, nullptr, 0, 0, polygon->texture, polygon->envTexture,
                0, 0, 0, 0, 0, 0, nullptr, 0, {}, {}};
    fill(&copy, &record);
    FinishFillerRecord(record);
}

void DrawTexturedPolygon(RasterPolygon* polygon)
{
    Capture(CapturedTextured, polygon);
    FillOrRecord(polygon, TexturedFill);
}

void DrawDualTexturedPolygon(RasterPolygon* polygon)
{
    Capture(CapturedDual, polygon);
    FillOrRecord(polygon, DualFill);
}

void DrawLitTexturedPolygon(RasterPolygon* polygon)
{
    Capture(CapturedLit, polygon);
    FillOrRecord(polygon, LitFill);
}

void DrawGouraudPolygon(RasterPolygon* polygon)
{
    Capture(CapturedGouraud, polygon);
    FillOrRecord(polygon, GouraudFill);
}

// ---- Plain span loops -----------------------------------------------------------

static void PlainSpan(const Span& s)
{
    uint32_t* colour = s.colour;
    uint32_t* depth = DepthOf(colour);
    uint32_t u = s.u, v = s.v, z = s.depth;
    for (int i = 0; i < s.count; i++) {
        if (z <= depth[i]) {
            depth[i] = z;
            colour[i] = s.texture[TexelIndex(u, v)];
        }
        u += s.du;
        v += s.dv;
        z += s.dDepth;
    }
}

static void AdditiveSpan(const Span& s)
{
    uint32_t* colour = s.colour;
    uint32_t* depth = DepthOf(colour);
    uint32_t u = s.u, v = s.v, z = s.depth;
    for (int i = 0; i < s.count; i++) {
        if (z <= depth[i]) {
            depth[i] = z;
            colour[i] = AddBytesSaturatedPlain(s.texture[TexelIndex(u, v)], (colour[i] >> 1) & 0x7F7F7F);
        }
        u += s.du;
        v += s.dv;
        z += s.dDepth;
    }
}

static void FilteredSpan(const Span& s)
{
    uint32_t* colour = s.colour;
    uint32_t* depth = DepthOf(colour);
    uint32_t u = s.u, v = s.v, z = s.depth;
    for (int i = 0; i < s.count; i++) {
        if (z <= depth[i]) {
            depth[i] = z;
            colour[i] = FilteredTexel(s.texture, u, v);
        }
        u += s.du;
        v += s.dv;
        z += s.dDepth;
    }
}

template <bool additive>
static void DualSpan(const Span& s)
{
    uint32_t* colour = s.colour;
    uint32_t* depth = DepthOf(colour);
    uint32_t u = s.u, v = s.v, su = s.su, sv = s.sv, z = s.depth;
    for (int i = 0; i < s.count; i++) {
        if (z <= depth[i]) {
            depth[i] = z;
            uint32_t pixel = AddBytesSaturatedPlain(s.envTexture[TexelIndex(su, sv)], s.texture[TexelIndex(u, v)]);
            if (additive) pixel = AddBytesSaturatedPlain(pixel, (colour[i] >> 1) & 0x7F7F7F);
            colour[i] = pixel;
        }
        u += s.du;
        v += s.dv;
        su += s.dsu;
        sv += s.dsv;
        z += s.dDepth;
    }
}

static void LitSpan(const Span& s)
{
    uint32_t* colour = s.colour;
    uint32_t* depth = DepthOf(colour);
    uint32_t u = s.u, v = s.v, z = s.depth;
    ColourLanes lanes = StartLanes(s);
    const ColourLanes steps = StepLanes(s);
    for (int i = 0; i < s.count; i++) {
        if (z <= depth[i]) {
            depth[i] = z;
            colour[i] = AddBytesSaturatedPlain(s.texture[TexelIndex(u, v)], LanePixel(lanes));
        }
        u += s.du;
        v += s.dv;
        z += s.dDepth;
        AddLanes(lanes, steps);
    }
}

static void GouraudSpan(const Span& s)
{
    uint32_t* colour = s.colour;
    uint32_t* depth = DepthOf(colour);
    uint32_t z = s.depth;
    ColourLanes lanes = StartLanes(s);
    const ColourLanes steps = StepLanes(s);
    for (int i = 0; i < s.count; i++) {
        if (z <= depth[i]) {
            depth[i] = z;
            colour[i] = LanePixel(lanes);
        }
        z += s.dDepth;
        AddLanes(lanes, steps);
    }
}

const SpanFunction scalarSpans[SpanModeCount] = {
    PlainSpan, AdditiveSpan, FilteredSpan, DualSpan<false>, DualSpan<true>, LitSpan, GouraudSpan,
};

Span AdvanceSpan(const Span& span, int pixels)
{
    const uint32_t n = (uint32_t)pixels;
    Span out = span;
    out.u = (int32_t)((uint32_t)span.u + n * (uint32_t)span.du);
    out.v = (int32_t)((uint32_t)span.v + n * (uint32_t)span.dv);
    out.su = (int32_t)((uint32_t)span.su + n * (uint32_t)span.dsu);
    out.sv = (int32_t)((uint32_t)span.sv + n * (uint32_t)span.dsv);
    out.depth = (int32_t)((uint32_t)span.depth + n * (uint32_t)span.dDepth);
    out.green = (int32_t)((uint32_t)span.green + n * (uint32_t)span.dGreen);
    out.blue = (int32_t)((uint32_t)span.blue + n * (uint32_t)span.dBlue);
    // red and the fourth lane wrap separately
    const uint32_t red = ((uint32_t)span.red + n * (uint32_t)span.dRed) & 0xFFFF;
    const uint32_t fourth = (((uint32_t)span.red >> 16) + n * ((uint32_t)span.dRed >> 16)) & 0xFFFF;
    out.red = (int32_t)(red | (fourth << 16));
    return out;
}

// ---- Shared drawing ---------------------------------------------------------

bool RecordRasterCall(RasterCall draw, const RasterPolygon* polygon, double value, void* target)
{
    return Recorded(KindCall, draw, value, target, polygon);
}

void DrawRasterRows(RasterRowsCall rows, double value, void* target)
{
    if (Recording()) {
        // No vertices: every band reaches it, and the band holding row 0 counts it.
        const RecordedPolygon r = {KindRows, nullptr, rows, value, target, 0, 0, nullptr, nullptr,
                                   (uint32_t)recorded->vertices.size(), INT32_MIN, INT32_MAX, 0, 0, INT32_MAX,
                                   nullptr, 0, {}, {}};
        recorded->polygons.push_back(r);
        return;
    }
    struct Job {
        RasterRowsCall rows;
        double value;
        void* target;
    } job = {rows, value, target};
    auto run = [](void* context, size_t first, size_t count) {
        const Job& j = *(const Job*)context;
        j.rows((int32_t)first, (int32_t)(first + count), 0, frame.frameWidth, j.value, j.target);
    };
    // Shared once there are some 64k pixels, as other work over the frame.
    const size_t width = frame.frameWidth > 0 ? (size_t)frame.frameWidth : 1;
    SplitItems((size_t)std::max(frame.frameHeight, 0), run, &job, (65536 + width - 1) / width);
}

void ClearDepthPlane()
{
    DrawRasterRows([](int32_t first, int32_t limit, int32_t left, int32_t right, double, void*) {
        ForRectangleRuns(first, limit, left, right,
                         [](size_t offset, size_t count) { FillDwords(DepthPlane() + offset, 0xFFFFFFFF, count); });
    }, 0.0);
}

int32_t RasterRowFirst() { return rasterBand.first > 0 ? rasterBand.first : 0; }
int32_t RasterRowLimit() { return RowLimit(); }
bool InRasterBand() { return rasterBand.inBand; }

void CaptureRasterPolygons(std::vector<CapturedPolygon>* into) { rasterCapture = into; }

void SetRasterTileSize(int width, int height)
{
    tileWidth = std::max(width, 0);
    tileHeight = std::max(height, 0);
}

void BeginRasterBatch(int bandsPerThread)
{
    RasterBatch& batch = *recorded;
    batch.bandsPerThread = std::clamp(bandsPerThread, 1, 64);
    batch.polygons.clear();
    batch.vertices.clear();
    batch.clipDistances.clear();
    batch.rows.clear();
    batch.tiled = TilesOn();
    batch.recording = WorkerCount() > 1 || batch.tiled;
}

namespace {

// What one thread keeps between bands: the band's polygons and, for each
// column of tiles in a row of tiles, the polygons reaching it in order.
struct TileBins {
    std::vector<uint32_t> band, binned, start;
};
QB_PER_THREAD TileBins tileBins;

inline bool Reaches(const RecordedPolygon& r, int32_t first, int32_t last)
{
    return (r.countRow >= first && r.countRow < last) || (r.endRow > first && r.topRow < last);
}

void DrawRecorded(const RasterBatch& batch, const RecordedPolygon& r, RasterPolygon& polygon)
{
    polygon.vertexCount = r.vertexCount;
    polygon.polyFlags = r.polyFlags;
    polygon.texture = r.texture;
    polygon.envTexture = r.envTexture;
    const int kept = std::clamp(r.vertexCount, 0, maxPolygonVertices);
    std::copy_n(batch.vertices.data() + r.firstVertex, kept, polygon.vertices);
    std::copy_n(batch.clipDistances.data() + r.firstVertex, kept, polygon.clipDistances);
    switch (r.kind) {
    case KindFiller: r.drawRows(r, batch.rows.data() + r.firstRow, rasterBand.first, rasterBand.last); break;
    case KindCall: r.draw(&polygon, r.value, r.target); break;
    case KindRows: r.rows(RasterRowFirst(), RasterRowLimit(), rasterBand.columnFirst, ColumnLimit(), r.value, r.target); break;
    }
}

}  // namespace

// A band's rows in tiles (whole bands for a batch that is not tiled): each
// row of tiles sorts the band's polygons into its columns, then each tile
// draws its own in recorded order.
static void DrawBand(void* context, int band, int bands)
{
    RasterBatch& batch = *(RasterBatch*)context;
    int first, last;
    BandRows(frame.frameHeight, band, bands, &first, &last);
    RasterBand saved = rasterBand;
    // Every band keeps its own count of clipped spans: the calling thread may
    // be recording (and drawing) something else meanwhile.
    rasterBand = {};
    rasterBand.inBand = true;
    const bool muted = CountersMuted();
    const int32_t width = std::max(frame.frameWidth, 1);
    const int32_t across = batch.tiled ? std::min(tileWidth, width) : width;
    const int32_t down = batch.tiled ? tileHeight : std::max(last - first, 1);
    const int32_t columns = (width + across - 1) / across;
    TileBins& bins = tileBins;
    bins.band.clear();
    for (uint32_t i = 0; i < batch.polygons.size(); i++)
        if (Reaches(batch.polygons[i], first, last)) bins.band.push_back(i);
    // The fillers prepare the polygon in place: each thread works on a copy.
    RasterPolygon polygon{};
    for (int32_t top = first; top < last; top += down) {
        const int32_t bottom = std::min(top + down, last);
        bins.start.assign((size_t)columns + 1, 0);
        for (uint32_t i : bins.band) {
            const RecordedPolygon& r = batch.polygons[i];
            if (!Reaches(r, top, bottom)) continue;
            for (int32_t c = r.leftColumn / across; c <= (std::min(r.endColumn, width) - 1) / across; c++)
                bins.start[c + 1]++;
        }
        for (int32_t c = 0; c < columns; c++) bins.start[c + 1] += bins.start[c];
        bins.binned.resize(bins.start[columns]);
        for (uint32_t i : bins.band) {
            const RecordedPolygon& r = batch.polygons[i];
            if (!Reaches(r, top, bottom)) continue;
            for (int32_t c = r.leftColumn / across; c <= (std::min(r.endColumn, width) - 1) / across; c++)
                bins.binned[bins.start[c]++] = i;
        }
        // start[c] now ends column c's polygons
        uint32_t from = 0;
        for (int32_t c = 0; c < columns; c++) {
            rasterBand.first = top;
            rasterBand.last = bottom;
            rasterBand.columnFirst = c * across;
            rasterBand.columnLast = batch.tiled ? c * across + across : INT32_MAX;
            for (uint32_t n = from; n < bins.start[c]; n++) {
                const RecordedPolygon& r = batch.polygons[bins.binned[n]];
                // A polygon is counted once, by the tile that holds its counting
                // row in the leftmost column of tiles it reaches.
                const bool home = c == r.leftColumn / across;
                rasterBand.countsClipped = home;
                SetCountersMuted(!(home && r.countRow >= top && r.countRow < bottom));
                DrawRecorded(batch, r, polygon);
            }
            from = bins.start[c];
        }
    }
    batch.clipped[band] = rasterBand.clipped;
    rasterBand = saved;
    SetCountersMuted(muted);
}

// More bands than threads, so that a band full of polygons does not keep the
// others waiting; not so many that polygons crossing bands are set up often:
// a band is at least 64 rows high when there are rows enough (on a 300-row
// frame four bands of 75 rows did better than eight of 37 on two threads),
// and never under 16 rows for the sake of more threads. A tiled batch has a
// band for each row of tiles (at most 64), however many threads there are.
static int RasterBands(const RasterBatch& batch)
{
    if (batch.tiled) return std::clamp((frame.frameHeight + tileHeight - 1) / tileHeight, 1, 64);
    const int threads = ThreadsAtOnce();
    if (threads <= 1) return 1;
    const int least = std::clamp(std::min(threads, frame.frameHeight / 16), 1, 64);
    return std::clamp(std::min(threads * batch.bandsPerThread, frame.frameHeight / 64), least, 64);
}

static void SettleOldestFlush()
{
    FinishOldestBands();
    for (uint64_t c : drawing[0]->clipped) rasterClippedSpans += c;
    for (int i = 1; i < drawingCount; i++) drawing[i - 1] = drawing[i];
    drawing[--drawingCount] = nullptr;
}

uint64_t StartRasterFlush(void (*side)(void* context), void* sideContext)
{
    RasterBatch& batch = *recorded;
    const bool wasRecording = batch.recording;
    batch.recording = false;
    if (!wasRecording || (batch.polygons.empty() && !side)) {
        FinishRasterFlush();
        if (side) side(sideContext);
        return flushesStarted;
    }
    if (drawingCount == maxDrawing) SettleOldestFlush();
    batch.flush = ++flushesStarted;
    for (uint64_t& c : batch.clipped) c = 0;
    drawing[drawingCount++] = &batch;
    // The next batch is recorded in the one not being drawn.
    for (RasterBatch& b : batches)
        if (std::find(drawing, drawing + drawingCount, &b) == drawing + drawingCount) recorded = &b;
    // Each band touches only its own rows, so it waits only for the same rows
    // of the batch before it.
    StartRowBandsAfter(side, sideContext, DrawBand, &batch, RasterBands(batch), frame.frameHeight);
    return batch.flush;
}

void FinishRasterFlush()
{
    while (drawingCount > 0) SettleOldestFlush();
}

void FinishRasterFlushOf(uint64_t flush)
{
    while (drawingCount > 0 && drawing[0]->flush <= flush) SettleOldestFlush();
}

void FlushRasterBatch()
{
    StartRasterFlush();
    FinishRasterFlush();
}
