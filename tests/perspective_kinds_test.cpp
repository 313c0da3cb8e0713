// Perspective segments of the dual-textured, lit and Gouraud kinds: one-row
// spans of 16, 17 and 20 pixels whose every pixel is worked out from the
// segment rules (start and first end with 65536, later ends with the kind's
// constant, >> 4 steps for whole segments, reciprocals for the last part).
// The reference below first has to reproduce the textured kind's hand-worked
// row before it is used for the other kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/demo.h"
#include "render/raster.h"
#include "render/rasterscan.h"

namespace {

constexpr int width = 500, height = 300;

struct Frame {
    std::vector<uint32_t> block;
    Frame()
    {
        block.assign(depthPlaneOffset / 4 + width * height, 0);
        frame.frameBuffer = block.data();
        frame.frameWidth = width;
        frame.frameHeight = height;
        frame.frameStride = width * 4;
        std::fill(block.begin() + depthPlaneOffset / 4, block.end(), 0xFFFFFFFFu);
        settings.perspectiveThreshold = 5.0f;
        reciprocalTable[0] = 0;
        for (int n = 1; n < 128; n++) reciprocalTable[n] = 1.0f / (float)n;
    }
    uint32_t Pixel(int x, int y) const { return block[y * width + x]; }
    uint32_t Depth(int x, int y) const { return block[depthPlaneOffset / 4 + y * width + x]; }
};

uint32_t Texel(int c, int r) { return (uint32_t)(c * 3 + 1) | ((uint32_t)(r * 5 + 7) & 255) << 8 | 0x400000u; }
uint32_t EnvTexel(int c, int r) { return (uint32_t)((c * 11 + r) & 127) * 0x010101u; }

// One interpolated quantity along the span: its start (over z) and gradient,
// both single precision, and the constant that makes it 8.16 or 8.8 again.
struct Quantity { float start, gradient; };

// The segment rules for one span of n pixels from Q and the quantities.
// Returns, per quantity, the value at each pixel (32-bit wrapping).
std::vector<std::vector<uint32_t>> Segments(int n, Quantity q, const std::vector<Quantity>& a, double later)
{
    std::vector<std::vector<uint32_t>> out(a.size() + 1);
    auto values = [&](double f, double qPos, const std::vector<double>& pos) {
        (void)qPos;
        std::vector<int64_t> v;
        v.push_back((int64_t)std::nearbyint(f * 0.25));
        for (double p : pos) v.push_back((int64_t)std::nearbyint(f * p));
        return v;
    };
    double qPos = q.start;
    std::vector<double> pos;
    for (const Quantity& x : a) pos.push_back(x.start);
    auto advance = [&](int m) {
        const float qg = m == 16 ? (float)(16.0 * q.gradient) : q.gradient;
        qPos += m == 16 ? (double)qg : m * (double)q.gradient;
        for (size_t k = 0; k < a.size(); k++)
            pos[k] += m == 16 ? (double)(float)(16.0 * a[k].gradient) : m * (double)a[k].gradient;
    };
    auto recip = [](double c, double qv) { return qv == 0 ? 0.0 : c / qv; };
    std::vector<int64_t> start = values(recip(65536, qPos), qPos, pos);
    advance(n >= 16 ? 16 : n);
    double f = recip(65536, qPos);
    int r = n;
    for (;;) {
        const std::vector<int64_t> end = values(f, qPos, pos);
        if (r < 16) {
            for (size_t k = 0; k < start.size(); k++) {
                const int64_t step = (int64_t)std::nearbyint((double)(end[k] - start[k]) * (double)(1.0f / (float)r));
                for (int i = 0; i < r; i++) out[k].push_back((uint32_t)(start[k] + i * step));
            }
            return out;
        }
        r -= 16;
        advance(r >= 16 ? 16 : r);
        f = recip(later, qPos);
        for (size_t k = 0; k < start.size(); k++) {
            const int64_t step = (int64_t)((int32_t)(uint32_t)(end[k] - start[k]) >> 4);
            for (int i = 0; i < 16; i++) out[k].push_back((uint32_t)(start[k] + i * step));
        }
        start = end;
        if (r == 0) return out;
    }
}

Vertex MakeVertex(double x, double y, float z)
{
    Vertex v = {};
    v.screenX = (float)(x * 65536.0);
    v.screenY = (float)y;
    v.pixelX = (int32_t)x;
    v.pixelY = (int32_t)std::ceil(y);
    v.viewPosition.z = z;
    return v;
}

// One row (frame row 9) from x = 10.25 to `right`: z 1 on the left, rightZ on
// the right. Attribute values: left (l) on vertices 0 and 1, right (r) on 2, 3.
struct Row {
    double right;
    float rightZ;
    int n;
};
const Row rows[] = {{26.25, 1.9f, 16}, {27.25, 2.0f, 17}, {30.25, 1.0915f, 20}, {45.25, 6.0f, 35}};

struct Ends { float l, r; };
RasterPolygon RowPolygon(const Row& row, Ends u, Ends v, Ends su, Ends sv, Ends red, Ends green, Ends blue)
{
    RasterPolygon p = {};
    p.vertexCount = 4;
    p.vertices[0] = MakeVertex(10.25, 9.5, 1.0f);
    p.vertices[1] = MakeVertex(10.25, 10.5, 1.0f);
    p.vertices[2] = MakeVertex(row.right, 10.5, row.rightZ);
    p.vertices[3] = MakeVertex(row.right, 9.5, row.rightZ);
    for (int i = 0; i < 4; i++) {
        const bool r = i >= 2;
        Vertex& x = p.vertices[i];
        x.u = r ? u.r : u.l;
        x.v = r ? v.r : v.l;
        x.secondU = r ? su.r : su.l;
        x.secondV = r ? sv.r : sv.l;
        x.red = r ? red.r : red.l;
        x.green = r ? green.r : green.l;
        x.blue = r ? blue.r : blue.l;
    }
    return p;
}

// Over-z quantities of the row: the start at the left vertex, the gradient the
// change over the row's width (vertices 0, 1, 2 make D = X1 - X2).
Quantity Over(const Row& row, Ends e, double scale)
{
    const float ql = 1.0f, qr = (float)(1.0 / (double)row.rightZ);
    const float l = (float)((double)ql * e.l * scale), r = (float)((double)qr * e.r * scale);
    return {l, (float)(((double)r - l) / (row.right - 10.25))};
}
Quantity OverZ(const Row& row)
{
    const float qr = (float)(1.0 / (double)row.rightZ);
    return {1.0f, (float)(((double)qr - 1.0) / (row.right - 10.25))};
}

const Ends u = {0.0f, 1.0f}, v = {0.5f, 0.25f}, su = {0.9f, 0.1f}, sv = {0.2f, 0.6f};
const Ends red = {10, 200}, green = {250, 5}, blue = {100, 120};
constexpr float inv255 = 0.003921568859368563f;

// The reference against the textured kind's hand-worked rows (its u and depth).
TEST(PerspectiveKinds, ReferenceMatchesTheTexturedKnownAnswer)
{
    const std::vector<uint32_t> wantU[] = {
        {0, 1044479, 2088958, 3133437, 4177916, 5222395, 6266874, 7311353, 8355832, 9400311, 10444790, 11489269,
         12533748, 13578227, 14622706, 15667185},
        {0, 928426, 1856852, 2785278, 3713704, 4642130, 5570556, 6498982, 7427408, 8355834, 9284260, 10212686,
         11141112, 12069538, 12997964, 13926390, 14854827},
        {0, 820567, 1641134, 2461701, 3282268, 4102835, 4923402, 5743969, 6564536, 7385103, 8205670, 9026237,
         9846804, 10667371, 11487938, 12308505, 13129082, 14024668, 14920254, 15815840}};
    const std::vector<uint32_t> wantDepth20 = {16384, 16457, 16530, 16603, 16676, 16749, 16822, 16895, 16968, 17041,
                                               17114, 17187, 17260, 17333, 17406, 17479, 17562, 17642, 17722, 17802};
    for (int i = 0; i < 3; i++) {
        const Row& row = rows[i];
        const auto s = Segments(row.n, OverZ(row), {Over(row, {0.0f, 1.0f}, 255)}, 65535);
        EXPECT_EQ(s[1], wantU[i]) << row.n;
        if (i == 2) {
            EXPECT_EQ(s[0], wantDepth20);
        }
    }
}

TEST(PerspectiveKinds, DualLitAndGouraudRows)
{
    for (const Row& row : rows) {
        const Quantity q = OverZ(row);
        // dual: later ends with 65536
        const auto dual = Segments(row.n, q, {Over(row, u, 255), Over(row, v, 255), Over(row, su, 255), Over(row, sv, 255)},
                                   65536);
        // lit and Gouraud: 65535, colours as channel / z / 255
        const auto lit = Segments(row.n, q, {Over(row, u, 255), Over(row, v, 255), Over(row, red, inv255),
                                             Over(row, green, inv255), Over(row, blue, inv255)}, 65535);
        const auto gouraud = Segments(row.n, q, {Over(row, red, inv255), Over(row, green, inv255),
                                                 Over(row, blue, inv255)}, 65535);
        std::vector<uint32_t> texture(65536 + 257, 0), env(65536 + 257, 0);
        for (int r = 0; r < 256; r++)
            for (int c = 0; c < 256; c++) {
                texture[r * 256 + c] = Texel(c, r);
                env[r * 256 + c] = EnvTexel(c, r);
            }
        auto at = [](const std::vector<uint32_t>& t, uint32_t a, uint32_t b) {
            return t[((a >> 16) & 255) + 256 * ((b >> 16) & 255)];
        };
        auto lane = [](uint32_t x) { return (x & 0xFFFF) >> 8; };
        for (int kind = 0; kind < 3; kind++) {
            Frame fr;
            for (int x = 0; x < 60; x++) fr.block[9 * width + x] = 0x00102030;
            RasterPolygon p = RowPolygon(row, u, v, su, sv, red, green, blue);
            p.texture = texture.data();
            p.envTexture = env.data();
            if (kind == 0) DrawDualTexturedPolygon(&p);
            if (kind == 1) DrawLitTexturedPolygon(&p);
            if (kind == 2) DrawGouraudPolygon(&p);
            const auto& s = kind == 0 ? dual : kind == 1 ? lit : gouraud;
            for (int i = 0; i < row.n; i++) {
                uint32_t want;
                if (kind == 0) want = AddBytesSaturated(at(env, s[3][i], s[4][i]), at(texture, s[1][i], s[2][i]));
                else if (kind == 1)
                    want = AddBytesSaturated(at(texture, s[1][i], s[2][i]),
                                             lane(s[5][i]) | lane(s[4][i]) << 8 | lane(s[3][i]) << 16);
                else want = lane(s[3][i]) | lane(s[2][i]) << 8 | lane(s[1][i]) << 16;
                EXPECT_EQ(fr.Pixel(10 + i, 9) & 0xFFFFFF, want & 0xFFFFFF)
                    << "kind " << kind << " span " << row.n << " pixel " << i;
                EXPECT_EQ(fr.Depth(10 + i, 9), s[0][i]) << "kind " << kind << " span " << row.n << " pixel " << i;
            }
            EXPECT_EQ(fr.Pixel(10 + row.n, 9), 0x00102030u) << "kind " << kind << " span " << row.n;
        }
    }
}

}  // namespace
