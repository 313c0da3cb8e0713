/*
 * Checks the zoomer's polygon fillers and its edge stepper by drawing into a TestFrame and reading
 * single pixels back. The pictures label each texel with its own column and row, so a drawn pixel
 * shows which texel the filler addressed. The helpers turn screen positions and u, v into
 * vertices, and into axis-aligned rectangles in the fillers' vertex order. The tests trace
 * sub-pixel starts, the ends of the texel range, which rows a polygon covers, the bilinear and
 * overlay arithmetic, collinear and broken polygons, and the scan state ZoomerEdgeStep leaves.
 * Several tests reset pixels between draws themselves, because earlier draws stay in fb.block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "effects/bilinear.h"
#include "effects/zoomfill.h"
#include "effects_fixture.h"

namespace {

// A texel that names its own column and row.
uint32_t TexelAt(uint32_t column, uint32_t row) { return (row << 10) | column; }
// The column takes the low 10 bits and the row the rest. For example, TexelAt(510, 298) is (298 <<
// 10) | 510, which reads back as column 510 and row 298.
uint32_t ColumnOf(uint32_t texel) { return texel & 0x3FF; }
uint32_t RowOf(uint32_t texel) { return texel >> 10; }

// A 512-wide picture with the whole reach the fillers may address.
std::vector<Texel> LabelledPicture()
{
    // There are 512 texels to a row across the whole reach, so texel i sits in column i % 512 and
    // row i / 512.
    std::vector<Texel> t(phaseReachTexels);
    for (uint32_t i = 0; i < phaseReachTexels; ++i) t[i] = TexelAt(i % 512, i / 512);
    return t;
}

Vertex ScreenVertex(float x, float y, float u, float v)
{
    Vertex out{};
    // screenX is 16.16 fixed point, while screenY stays a float. pixelY is its ceiling, so y =
    // 10.5 gives pixelY 11.
    out.screenX = x * 65536.0f;
    out.screenY = y;
    out.pixelX = (int32_t)x;
    out.pixelY = (int32_t)std::ceil(y);
    out.u = u;
    out.v = v;
    return out;
}

RasterPolygon Polygon(std::initializer_list<Vertex> vertices, const void* texture)
{
    RasterPolygon p{};
    // Vertices are appended in the order given, and vertexCount counts them.
    for (const Vertex& v : vertices) p.vertices[p.vertexCount++] = v;
    p.texture = texture;
    return p;
}

// An axis-aligned rectangle, top-left first, in the fillers' vertex order.
RasterPolygon Rectangle(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                        const void* texture)
{
    // Vertices go top-left, bottom-left, bottom-right, top-right, so the left edge runs downward
    // first.
    return Polygon({ScreenVertex(x0, y0, u0, v0), ScreenVertex(x0, y1, u0, v1), ScreenVertex(x1, y1, u1, v1),
                    ScreenVertex(x1, y0, u1, v0)},
                   texture);
}

// Counts the nonzero words among the first pixels entries only.
int CountNonZero(const std::vector<uint32_t>& block, size_t pixels)
{
    int n = 0;
    for (size_t i = 0; i < pixels; ++i) n += block[i] != 0;
    return n;
}

}  // namespace

TEST(ZoomerFill, FirstPixelOfASpanFollowsTheSubPixelStart)
{
    TestFrame fb;
    const std::vector<Texel> picture = LabelledPicture();
    // u runs one column (1/510) per pixel from 0 at the left edge.
    struct Case { float left; uint32_t firstColumn, secondColumn; };
    const Case cases[] = {
        {10.0f, 1, 2},     // fraction 0: f = 32767, almost a whole step past the edge value
        {10.5f, 0, 1},     // half a pixel: half a step
    };
    for (const Case& c : cases) {
        // The frame is cleared between cases, because the check of column 9 needs every pixel left
        // of the span to be 0.
        std::fill(fb.block.begin(), fb.block.begin() + 150000, 0u);
        RasterPolygon p = Rectangle(c.left, 10.5f, c.left + 20.0f, 20.5f, 0.0f, 0.1f, 20.0f / 510.0f, 0.1f,
                                    picture.data());
        DrawPhasePolygon(&p);
        // Row 12 lies inside the span's rows. The top y of 10.5 gives pixelY 11, so drawing starts
        // at row 10, and the bottom y of 20.5 gives pixelY 21, so the last row is 19.
        EXPECT_EQ(ColumnOf(fb.at(10, 12)), c.firstColumn) << c.left;
        EXPECT_EQ(ColumnOf(fb.at(11, 12)), c.secondColumn) << c.left;
        EXPECT_EQ(fb.at(9, 12), 0u) << "nothing left of the span";
    }
}

// Spans whose start x has the fraction 0x7FFE, 0x7FFF, 0x8000 or 0x8001: the
// first sample lies f = 32767 - ceil(fraction / 2) = 16384, 16383, 16383 and
// 16382 times 2 su beyond the edge's u. The left edge is upright with u = v = 0,
// so every row starts at u = trunc(0.00002 x 4278190080) = 85563 and v = 50135
// (fraction bits (50135 >> 8) & 0x7FFF = 195). u at the right makes
// du/dx = su x 65536 + 32768, leaving su clear of any rounding in the gradient.
namespace {

// The left edge is 10 plus fraction / 65536 pixels. The right u is chosen so that 20 pixels of
// width give du/dx = su x 65536 + 32768, using the same 4278190080 u scale as the comment above.
// The rows run from 10.5 to 13.5, which gives rows 10 to 12.
RasterPolygon SubPixelSpan(uint32_t fraction, int32_t su, const void* texture)
{
    const float left = (float)(10.0 + fraction / 65536.0);
    const double width = 20.0, dudx = su * 65536.0 + 32768.0;
    const float right = (float)(dudx * width / 65535.0 * 65536.0 / 4278190080.0);
    return Rectangle(left, 10.5f, left + (float)width, 13.5f, 0.0f, 0.0f, right, 0.0f, texture);
}

// The four start fractions lie on and beside half a pixel, 0x8000.
const uint32_t halfFractions[4] = {0x7FFE, 0x7FFF, 0x8000, 0x8001};

}  // namespace

TEST(ZoomerFill, SubPixelStartAtAndBesideHalfAPixel)
{
    TestFrame fb;
    const std::vector<Texel> picture = LabelledPicture();
    // The first sample u = 85563 + 2 f su against column 64's start at 2^29:
    // each su puts that boundary between two neighbouring values of f.
    struct Case { int32_t su; uint32_t columns[4]; };
    const Case cases[] = {
        {16381, {63, 63, 63, 63}},   // boundary between f = 16384 and 16385
        {16382, {64, 63, 63, 63}},   // between 16383 and 16384
        {16383, {64, 64, 64, 63}},   // between 16382 and 16383
        {16384, {64, 64, 64, 64}},   // between 16381 and 16382
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; i++) {
            RasterPolygon p = SubPixelSpan(halfFractions[i], c.su, picture.data());
            // Only these two pixels are cleared before each draw, since the test reads nothing
            // else.
            fb.at(9, 11) = fb.at(10, 11) = 0;
            DrawPhasePolygon(&p);
            // Traced for su 16382: fraction 0x7FFE has f = 16384, giving u = 85563 + 2 x 16384 x
            // 16382 = 536890939, which is past 2^29 = 536870912, so column 64. Fraction 0x7FFF has
            // f = 16383, giving 536858175, so column 63.
            EXPECT_EQ(fb.at(10, 11), TexelAt(c.columns[i], 0))
                << "su " << c.su << ", start fraction 0x" << std::hex << halfFractions[i];
            EXPECT_EQ(fb.at(9, 11), 0u);
        }
    }

    // Filtered, su = 30000: all four first samples fall in column 117, at
    // fu = 6478, 6243, 6243, 6009. Column 118 on is white, so every byte is
    // (255 x (((32572 x fu) >> 16) + ((195 x fu) >> 16))) >> 14.
    std::vector<Texel> step(phaseReachTexels);
    // Columns 118 and beyond are white and every other column is black, so a blended pixel's grey
    // measures the weight of column 118.
    for (uint32_t i = 0; i < phaseReachTexels; ++i) step[i] = i % 512 >= 118 ? 0x00FFFFFFu : 0u;
    const uint32_t grey[4] = {0x323232, 0x303030, 0x303030, 0x2E2E2E};
    for (int i = 0; i < 4; i++) {
        RasterPolygon p = SubPixelSpan(halfFractions[i], 30000, step.data());
        DrawFilteredPhasePolygon(&p);
        EXPECT_EQ(fb.at(10, 11), grey[i]) << "filtered, start fraction 0x" << std::hex << halfFractions[i];
    }
}

TEST(ZoomerFill, TexelAddressingAtTheEndsOfTheRange)
{
    TestFrame fb;
    const std::vector<Texel> picture = LabelledPicture();
    std::vector<Texel> cloud(256 * 256);
    for (uint32_t i = 0; i < cloud.size(); ++i) cloud[i] = TexelAt(i % 256, i / 256);
    std::vector<uint32_t> side(500 * 300);

    struct Case { const char* what; float u, v; bool isCloud; uint32_t column, row; };
    const Case cases[] = {
        {"u = v = 1 in a picture", 1.0f, 1.0f, false, 510, 298},
        {"u = v = 0 in a picture", 0.0f, 0.0f, false, 0, 0},
        {"u past 2^32 wraps to column 0", 1.004f, 0.5f, false, 0, 149},
        {"u = v = 1 in the cloud texture", 1.0f, 1.0f, true, 254, 254},
    };
    // u and v are the same at all four corners, so every pixel of rows 50 to 79 samples one texel,
    // pixel (120, 60) among them.
    for (const Case& c : cases) {
        RasterPolygon p = Rectangle(100.0f, 50.5f, 140.0f, 80.5f, c.u, c.v, c.u, c.v,
                                    c.isCloud ? (const void*)cloud.data() : (const void*)picture.data());
        if (c.isCloud) DrawCloudPolygon(&p, side.data());
        else DrawPhasePolygon(&p);
        // The cloud filler writes to the side plane, which is indexed 500 words to a row.
        const uint32_t pixel = c.isCloud ? side[60 * 500 + 120] : fb.at(120, 60);
        EXPECT_EQ(ColumnOf(pixel), c.column) << c.what;
        EXPECT_EQ(RowOf(pixel), c.row) << c.what;
    }
    // The cloud case ran last. The colour plane therefore still shows the texel the third case
    // drew there.
    EXPECT_EQ(fb.at(120, 60), TexelAt(0, 149)) << "the cloud filler leaves the colour plane alone";
}

TEST(ZoomerFill, RowsRunFromTopPixelYMinusOneToBottomPixelYMinusTwo)
{
    TestFrame fb;
    const std::vector<Texel> picture(phaseReachTexels, 0x00123456);
    // y runs from 0.5 to 5.5, giving pixelY 1 and 6, and x runs from 20 to 40.
    RasterPolygon p = Rectangle(20.0f, 0.5f, 40.0f, 5.5f, 0.0f, 0.0f, 0.1f, 0.1f, picture.data());
    DrawPhasePolygon(&p);
    EXPECT_EQ(fb.at(30, 0), 0x00123456u) << "top vertex at pixelY 1 draws row 0";
    EXPECT_EQ(fb.at(30, 4), 0x00123456u);
    EXPECT_EQ(fb.at(30, 5), 0u) << "bottom pixelY 6: last row 4";
    // Five rows of 20 columns are drawn. Column 40, at the right edge, stays 0.
    EXPECT_EQ(CountNonZero(fb.block, 150000), 5 * 20);
}

TEST(ZoomerFill, BilinearBlendAndOverlayMultiply)
{
    TestFrame fb;
    struct Case { const char* what; uint32_t texel, before; bool overlay; uint8_t grey; uint32_t expected; };
    const Case cases[] = {
        {"four equal texels lose one level", 0xFF808080, 0, false, 0, 0x007F7F7F},
        {"zero stays zero", 0x00000000, 0x11111111, false, 0, 0x00000000},
        {"level 1 becomes 0", 0x00010101, 0, false, 0, 0x00000000},
        {"overlay 128 halves every byte", 0, 0xFFC88101, true, 128, 0x7F644000},
        {"overlay 255 keeps 255/256", 0, 0xFFFFFFFF, true, 255, 0xFEFEFEFE},
        {"overlay 0 blackens", 0, 0xFFFFFFFF, true, 0, 0x00000000},
    };
    for (const Case& c : cases) {
        // The whole frame is filled with the case's before value, so a pixel the filler skips
        // keeps it.
        std::fill(fb.block.begin(), fb.block.begin() + 150000, c.before);
        const std::vector<Texel> picture(phaseReachTexels, c.texel);
        // The texture is uniform, so the result depends only on the blend arithmetic. For overlay
        // 128, 0xC8 = 200 gives 200 x 128 >> 8 = 100 = 0x64, 0x81 gives 64 = 0x40, and 0x01 gives
        // 0. For overlay 255, 255 gives 254 = 0xFE.
        const std::vector<uint8_t> map(512 * 512, c.grey);
        RasterPolygon p = Rectangle(50.25f, 40.5f, 90.75f, 70.5f, 0.1f, 0.2f, 0.7f, 0.9f,
                                    c.overlay ? (const void*)map.data() : (const void*)picture.data());
        if (c.overlay) DrawOverlayPolygon(&p);
        else DrawFilteredPhasePolygon(&p);
        // The filtered cases expect the top byte cleared, even where the texel's top byte is 0xFF.
        EXPECT_EQ(fb.at(70, 55), c.expected) << c.what;
        EXPECT_EQ(fb.at(49, 55), c.before) << c.what << ": column 49 lies left of the span";
    }
}

TEST(ZoomerFill, BilinearReadsTheRowBelowByMemoryDistance)
{
    TestFrame fb;
    // A one-slot block: 300 rows of 200, then zeros, as the zoomer lays it out.
    std::vector<Texel> block(phaseReachTexels, 0);
    // The first 300 rows of 512 texels hold grey 200. Everything from row 300 on is zero.
    std::fill(block.begin(), block.begin() + 512 * 300, 0x00C8C8C8);
    // v on row 299 with half a row of fraction: blends with the zero row below.
    const float v = (float)(299.5 * 8388608.0 / 2506752000.0 - 0.00002);
    RasterPolygon p = Rectangle(100.0f, 100.5f, 110.0f, 104.5f, 0.5f, v, 0.5f, v, block.data());
    DrawFilteredPhasePolygon(&p);
    const uint32_t blue = fb.at(105, 102) & 0xFF;
    // Half of 200 is 100, and the check accepts 98 to 101 to allow for rounding in the blend
    // weights.
    EXPECT_GE(blue, 98u);
    EXPECT_LE(blue, 101u);
}

TEST(ZoomerFill, FarthestTexelReadStaysInsideTheReach)
{
    // Run under the address sanitizer: column and row 511 with the bilinear
    // neighbours read the very last texel of the reach.
    TestFrame fb;
    std::vector<Texel> picture(phaseReachTexels, 0x00404040);
    const float u = (float)(511.9 * 8388608.0 / 4278190080.0 - 0.00002);
    const float v = (float)(511.9 * 8388608.0 / 2506752000.0 - 0.00002);
    RasterPolygon p = Rectangle(10.0f, 10.5f, 20.0f, 14.5f, u, v, u, v, picture.data());
    DrawFilteredPhasePolygon(&p);
    // Every texel is 0x404040, so any filtered sample inside the reach is nonzero.
    EXPECT_NE(fb.at(15, 12), 0u);
    std::vector<uint8_t> map(512 * 512, 7);
    RasterPolygon q = Rectangle(10.0f, 10.5f, 20.0f, 14.5f, u, v, u, v, map.data());
    // Nothing is checked for the overlay draw. Its 512 x 512 map must simply not be read past its
    // end at the same u and v.
    DrawOverlayPolygon(&q);
}

TEST(ZoomerFill, CollinearFirstVerticesTakeTheNextTriple)
{
    TestFrame fb;
    const std::vector<Texel> picture = LabelledPicture();
    // Vertex 1 lies on the line from vertex 0 to vertex 2.
    const Vertex a = ScreenVertex(100.25f, 20.5f, 0.1f, 0.1f);
    const Vertex mid = ScreenVertex(100.25f, 50.5f, 0.1f, 0.4f);
    const Vertex b = ScreenVertex(100.25f, 80.5f, 0.1f, 0.7f);
    const Vertex c = ScreenVertex(160.75f, 80.5f, 0.7f, 0.7f);
    RasterPolygon withMiddle = Polygon({a, mid, b, c}, picture.data());
    DrawPhasePolygon(&withMiddle);
    std::vector<uint32_t> first(fb.block.begin(), fb.block.begin() + 150000);
    std::fill(fb.block.begin(), fb.block.begin() + 150000, 0u);
    RasterPolygon plain = Polygon({a, b, c}, picture.data());
    DrawPhasePolygon(&plain);
    EXPECT_GT(CountNonZero(first, 150000), 1000);
    // The four-vertex polygon must give the same pixels as the triangle without its middle vertex,
    // pixel for pixel.
    for (size_t i = 0; i < 150000; ++i) ASSERT_EQ(first[i], fb.block[i]) << "pixel " << i;

    std::fill(fb.block.begin(), fb.block.begin() + 150000, 0u);
    RasterPolygon line = Polygon({a, mid, b}, picture.data());
    DrawPhasePolygon(&line);
    EXPECT_EQ(CountNonZero(fb.block, 150000), 0) << "no triple with area: nothing drawn";
}

// The frame is never cleared between cases. A pixel drawn by any case would therefore also fail
// every case after it.
TEST(ZoomerFill, BrokenPolygonsDrawNothing)
{
    TestFrame fb;
    const std::vector<Texel> picture(phaseReachTexels, 0x00FFFFFF);
    struct Case { const char* what; RasterPolygon p; };
    Vertex nan = ScreenVertex(30.0f, 30.5f, 0, 0);
    nan.screenX = NAN;
    Vertex high = ScreenVertex(30.0f, 30.5f, 0, 0);
    high.pixelY = -2147483647 - 1;
    // In the "one row" case, y values of 10.5, 10.7 and 10.2 all have ceiling 11, so the polygon
    // spans no rows.
    std::vector<Case> cases = {
        {"two vertices", Polygon({ScreenVertex(10, 10.5f, 0, 0), ScreenVertex(20, 30.5f, 0, 0)}, picture.data())},
        {"one row", Polygon({ScreenVertex(10, 10.5f, 0, 0), ScreenVertex(20, 10.7f, 0, 0),
                             ScreenVertex(30, 10.2f, 0, 0)}, picture.data())},
        {"x not a number", Polygon({ScreenVertex(10, 10.5f, 0, 0), nan, ScreenVertex(30, 50.5f, 0, 0)},
                                   picture.data())},
        {"row far above the frame", Polygon({high, ScreenVertex(10, 40.5f, 0, 0), ScreenVertex(30, 50.5f, 0, 0)},
                                            picture.data())},
        {"column beyond the frame", Polygon({ScreenVertex(10, 10.5f, 0, 0), ScreenVertex(10, 40.5f, 0, 0),
                                             ScreenVertex(900, 50.5f, 0, 0)}, picture.data())},
        {"no texture", Rectangle(10, 10.5f, 30, 30.5f, 0, 0, 0.1f, 0.1f, nullptr)},
    };
    for (Case& c : cases) {
        DrawPhasePolygon(&c.p);
        EXPECT_EQ(CountNonZero(fb.block, 150000), 0) << c.what;
    }
}

TEST(ZoomerFill, EdgeStepSetsUpTheStartEdge)
{
    RasterPolygon p = Polygon({ScreenVertex(10.0f, 10.25f, 0.0f, 0.0f), ScreenVertex(20.0f, 20.25f, 100.0f, 50.0f),
                               ScreenVertex(10.0f, 20.2f, 0.0f, 0.0f)},
                              nullptr);
    // The scan state is shared. first, last and startVertex must be set before ZoomerEdgeStep is
    // called, and each call moves on to the next edge.
    ZoomerScanState().first = &p.vertices[0];
    ZoomerScanState().last = &p.vertices[2];
    ZoomerScanState().startVertex = &p.vertices[0];
    ZoomerEdgeStep();
    EXPECT_EQ(ZoomerScanState().startVertex, &p.vertices[1]);
    // The vertices go from pixelY 11 to pixelY 21, which is 10 rows. Over those rows x climbs 10
    // pixels, so the step is one pixel per row, 65536. u and v change by 100 and 50, so their
    // steps are 10 and 5 per row.
    EXPECT_EQ(ZoomerScanState().startRows, 10);
    EXPECT_EQ(ZoomerScanState().startStep, 65536);
    EXPECT_EQ(ZoomerScanState().startX, 655360 + 49152);     // 0.75 rows below the vertex
    EXPECT_EQ(ZoomerScanState().uStep, 10u);
    EXPECT_EQ(ZoomerScanState().vStep, 5u);
    EXPECT_EQ(ZoomerScanState().startU, 7u);                   // trunc(0.75 * 10)
    EXPECT_EQ(ZoomerScanState().startV, 3u);

    // Vertex 1 to 2 climbs: only the rows change.
    ZoomerEdgeStep();
    // Vertex 1 is at pixelY 21, and ceil(20.2) is also 21, so the edge has no rows. Its steps and
    // start u are left as they were.
    EXPECT_EQ(ZoomerScanState().startRows, 0);
    EXPECT_EQ(ZoomerScanState().startStep, 65536);
    EXPECT_EQ(ZoomerScanState().startU, 7u);
    // The step after the last vertex comes back to the first.
    ZoomerEdgeStep();
    EXPECT_EQ(ZoomerScanState().startVertex, &p.vertices[0]);
    // The edge back from pixelY 21 to pixelY 11 gives -10 rows.
    EXPECT_EQ(ZoomerScanState().startRows, -10);
}

TEST(ZoomerFill, PackedBilinearMatchesScalarReference)
{
    std::mt19937 random(5);
    std::vector<Texel> t(1024);
    for (int round = 0; round < 2000; ++round) {
        // Texels 0, 1, 512 and 513 form the 2 x 2 square for rows 512 texels wide. The fractions
        // are 15-bit values from 0 to 32767.
        for (int k : {0, 1, 512, 513}) t[k] = random();
        const int32_t fu = (int32_t)(random() & 0x7FFF), fv = (int32_t)(random() & 0x7FFF);
        ASSERT_EQ(BilinearBlendPacked(t.data(), fu, fv), BilinearBlend(t[0], t[1], t[512], t[513], fu, fv))
            << fu << " " << fv;
    }
    // The cube's pictures are 256 texels wide.
    for (int round = 0; round < 2000; ++round) {
        for (int k : {0, 1, 256, 257}) t[k] = random();
        const int32_t fu = (int32_t)(random() & 0x7FFF), fv = (int32_t)(random() & 0x7FFF);
        // Here the second row is passed as its own pointer, 256 texels further on.
        ASSERT_EQ(BilinearBlendAt<true>(t.data(), t.data() + 256, fu, fv), BilinearBlend(t[0], t[1], t[256], t[257], fu, fv))
            << fu << " " << fv;
    }
    // All four texels are 0xFFFFFFFF, and the two fractions sum to 32767, at the ends and the
    // middle of their range.
    for (int32_t f : {0, 1, 16384, 32766, 32767}) {
        for (int k : {0, 1, 512, 513}) t[k] = 0xFFFFFFFF;
        EXPECT_EQ(BilinearBlendPacked(t.data(), f, 32767 - f), BilinearBlend(t[0], t[1], t[512], t[513], f, 32767 - f));
    }
}
