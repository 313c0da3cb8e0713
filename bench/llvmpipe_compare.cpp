// The program's polygon fillers against Mesa's llvmpipe drawing the same
// triangles. A few moments of each 3D scene are drawn with the capture on;
// their polygons are then replayed by the fillers (1 and 2 threads) and by
// llvmpipe through EGL without a display (LP_NUM_THREADS 1 and 2), each into
// a cleared colour and depth plane of the same size, alternating the two.
// Left out: the sky box, the shadow receivers, the flare and the fade (they
// are not drawn through the four polygon entry points).
//
//   llvmpipe_compare [--data DIR] [--size WxH]... [--rounds N] [--ms MS] [--tiles WxH,...]
//
// With --tiles the program alone replays the moments at each tile size given
// (0x0: whole bands), alternating, and checks that every size draws the same
// pixels as the first.
//
// llvmpipe runs in two child processes, one per thread count (llvmpipe takes
// its thread count once, when its screen is made), forked after the capture.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/demo.h"
#include "app/messages.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/workers.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "render/raster.h"
#include "scene/scene.h"
#include "video/modes.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the whole process (every thread), in milliseconds.
double CpuMilliseconds()
{
    // CLOCK_PROCESS_CPUTIME_ID sums every thread of the process, so with two busy workers the CPU
    // figure can be about twice the wall figure: two threads busy for 10 ms of wall clock give
    // about 20 ms.
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

// Milliseconds per frame: wall clock, and CPU time of all the process's threads.
struct Timing {
    // Both are per frame: the totals of a timed loop divided by the number of moments drawn in it.
    double wall, cpu;
};

// Used in the parent and in the llvmpipe children alike; it exits with status 1, while a bad
// command line makes main return 2.
[[noreturn]] void Fail(const char* what)
{
    fprintf(stderr, "llvmpipe_compare: %s\n", what);
    exit(1);
}

struct Size {
    int width, height;
    uint32_t* block;                                // the program's colour and depth planes
    // One list of captured polygons per moment, in the order they reached the fillers;
    // CaptureMoments fills six (three scenes, two points each).
    std::vector<std::vector<CapturedPolygon>> moments;
    std::vector<std::vector<uint8_t>> covered;      // the program's depth written, per moment
};

// ---- The program's side ----------------------------------------------------

void ClearRows(int32_t first, int32_t limit, int32_t left, int32_t right, double, void*)
{
    // Called by DrawRasterRows for each band of rows; the offsets from ForRectangleRuns index both
    // planes alike. Depth is cleared to all ones, the value CaptureMoments reads as "not written".
    ForRectangleRuns(first, limit, left, right, [](size_t offset, size_t count) {
        FillDwords(frame.frameBuffer + offset, 0, count);
        FillDwords(DepthPlane() + offset, 0xFFFFFFFF, count);
    });
}

void UseSize(const Size& size)
{
    // The frame size and the plane pointer change together, since every replay that follows draws
    // into this size's block.
    SetFrameSize(size.width, size.height);
    frame.frameBuffer = size.block;
}

// One moment: cleared planes, then every polygon through its entry point, in
// a batch drawn by the bands when there are several threads.
void ReplayMoment(const std::vector<CapturedPolygon>& polygons)
{
    BeginRasterBatch();
    // The clear goes into the batch as a row job ahead of the polygons, so with several threads
    // each band is cleared before its polygons are drawn in it.
    DrawRasterRows(ClearRows, 0.0);
    // One scratch polygon is reused for every draw. Only min(max(vertexCount, 0),
    // maxPolygonVertices) vertices are copied: a count of 9 with a maximum of 8 copies 8, and a
    // negative count copies none. vertexCount itself is copied as it is.
    RasterPolygon p;
    for (const CapturedPolygon& c : polygons) {
        // The fillers rescale the vertices in place: each draw gets a copy.
        const RasterPolygon& q = c.polygon;
        p.vertexCount = q.vertexCount;
        p.polyFlags = q.polyFlags;
        p.texture = q.texture;
        p.envTexture = q.envTexture;
        std::copy_n(q.vertices, std::clamp(q.vertexCount, 0, maxPolygonVertices), p.vertices);
        // A kind outside these four draws nothing.
        switch (c.kind) {
        case CapturedTextured: DrawTexturedPolygon(&p); break;
        case CapturedDual: DrawDualTexturedPolygon(&p); break;
        case CapturedLit: DrawLitTexturedPolygon(&p); break;
        case CapturedGouraud: DrawGouraudPolygon(&p); break;
        }
    }
    // CaptureMoments and CompareTiles read the planes right after a replay, so the batch is
    // finished here.
    FlushRasterBatch();
}

// Per moment: every moment replayed until `targetMs` has passed.
Timing TimeProgram(const Size& size, double targetMs)
{
    // One untimed pass first. The loop runs whole passes over every moment, and at least one even
    // if targetMs has already gone by. Example: 6 moments at 30 ms a pass with targetMs 400: 13
    // passes end at 390 ms, the 14th at 420 ms, giving 84 frames and 5 ms per frame.
    UseSize(size);
    for (const auto& m : size.moments) ReplayMoment(m);      // warm
    int frames = 0;
    const double cpu = CpuMilliseconds();
    const Clock::time_point start = Clock::now();
    do {
        for (const auto& m : size.moments) ReplayMoment(m);
        frames += (int)size.moments.size();
    } while (MillisecondsSince(start) < targetMs);
    return {MillisecondsSince(start) / frames, (CpuMilliseconds() - cpu) / frames};
}

// ---- llvmpipe's side (in a child process) --------------------------------------

const char* vertexShader = R"(
attribute vec3 position;    // x, y in pixels (samples at whole numbers), view z
attribute vec4 coordinates; // s, t of the texture, s, t of the second one
attribute vec3 colour;
uniform vec4 scale;         // 2 / width, 2 / height, depth a, depth b
varying vec4 texel;
varying vec3 shade;
void main()
{
    // The fillers sample column c at x = c + 1 (an edge exactly there is in
    // on the right, out on the left) and row r at y = r + 1 (in at the top,
    // out at the bottom); GL at c + 0.5. The shift off the half pixel lets
    // such ties fall as in the fillers, whatever GL's own rule.
    vec2 at = (position.xy - vec2(0.5 - 1.0 / 256.0, 0.5 + 1.0 / 256.0)) * scale.xy - 1.0;
    float z = position.z;
    gl_Position = vec4(at * z, scale.z * z + scale.w, z);
    texel = coordinates;
    shade = colour;
}
)";

// Each fragment program is this head followed by one of fragmentBodies. SetUpGl points "first" at
// texture unit 0 and "second" at unit 1.
const char* fragmentHead = R"(
precision highp float;
uniform sampler2D first;
uniform sampler2D second;
varying vec4 texel;
varying vec3 shade;
)";

// One linked GL program per fragment body, in the same order as fragmentBodies. ProgramCoverage is
// used only by the coverage check; ProgramCount sizes the per-program arrays.
enum Program { ProgramTextured, ProgramDual, ProgramLit, ProgramGouraud, ProgramCoverage, ProgramCount };

// The sums are clamped to 0..1 when written to the byte colour target. Lit adds the vertex colour
// with alpha 0, so alpha stays the texel's. Coverage writes white wherever a fragment passes.
const char* fragmentBodies[ProgramCount] = {
    "void main() { gl_FragColor = texture2D(first, texel.xy); }",
    "void main() { gl_FragColor = texture2D(first, texel.xy) + texture2D(second, texel.zw); }",
    "void main() { gl_FragColor = texture2D(first, texel.xy) + vec4(shade, 0.0); }",
    "void main() { gl_FragColor = vec4(shade, 1.0); }",
    "void main() { gl_FragColor = vec4(1.0); }",
};

// A compile error ends the whole process after printing the info log, cut to 999 characters.
GLuint CompileShader(GLenum type, const std::string& text)
{
    const GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1000] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        fprintf(stderr, "%s\n", log);
        Fail("a shader did not compile");
    }
    return shader;
}

// One run of polygons drawn with the same state.
struct DrawRun {
    // Chosen by BuildMoment from the captured kind; DrawMoment swaps it for ProgramCoverage when
    // checking coverage.
    Program program;
    GLuint first, second;       // texture objects
    // Turns on GL blending with the constant-colour function set up in SetUpGl.
    bool additive;
    // Starts as one polygon's fan and grows as following polygons with the same state are merged
    // in.
    GLsizei indexCount;
    size_t indexOffset;         // in bytes
};

// Runs in capture order, so drawing them in sequence keeps the polygons' order.
struct GlMoment {
    std::vector<DrawRun> runs;
};

// One per Size, at the same index. All moments of a size share one vertex buffer and one index
// buffer, and the runs' offsets point into them.
struct GlSize {
    int width, height;
    GLuint framebuffer, colour, depth;
    GLuint vertexBuffer, indexBuffer;
    // Set up in SetUpSize and given to every program by BindSize.
    float scale[4];
    std::vector<GlMoment> moments;
};

struct GlState {
    // Indexed by Program. scaleAt holds each program's location of the "scale" uniform.
    GLuint programs[ProgramCount];
    GLint scaleAt[ProgramCount];
    // Two maps, because the same image can be wanted with nearest sampling and with filtered
    // sampling, and those differ in filter and wrap state.
    std::map<const void*, GLuint> nearest, filtered;     // texture objects by image
    std::vector<GlSize> sizes;
};

// A 256 x 256 image as RGBA bytes (the fillers' texels are blue, green, red, spare).
GLuint UploadTexture(const void* image, bool filteredImage)
{
    // The image is read as 256 x 256 32-bit texels.
    std::vector<uint8_t> rgba(256 * 256 * 4);
    const uint32_t* texels = (const uint32_t*)image;
    for (size_t i = 0; i < 256 * 256; i++) {
        // Red comes from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; alpha is set to
        // 255, dropping the spare byte. For example 0x00112233 becomes red 0x11, green 0x22, blue
        // 0x33.
        rgba[i * 4] = (uint8_t)(texels[i] >> 16);
        rgba[i * 4 + 1] = (uint8_t)(texels[i] >> 8);
        rgba[i * 4 + 2] = (uint8_t)texels[i];
        rgba[i * 4 + 3] = 255;
    }
    GLuint name;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Only level 0 is given. The minifying filter set below is NEAREST or LINEAR, so the texture
    // is complete without mipmaps; the ES 2 default minifying filter uses mipmaps.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Nearest texels wrap; the filtered mode clamps its coordinates.
    const GLint filter = filteredImage ? GL_LINEAR : GL_NEAREST;
    const GLint wrap = filteredImage ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return name;
}

// Each image is uploaded at most once per mode. The pointer is the key, and the texture objects
// live as long as the child process.
GLuint TextureFor(GlState& gl, const void* image, bool filteredImage)
{
    std::map<const void*, GLuint>& names = filteredImage ? gl.filtered : gl.nearest;
    auto found = names.find(image);
    if (found != names.end()) return found->second;
    return names[image] = UploadTexture(image, filteredImage);
}

// The draw runs of one moment, its vertices appended to `vertices` (x, y, z,
// s, t, s2, t2, red, green, blue) and its triangles (fans) to `indices`.
GlMoment BuildMoment(GlState& gl, const std::vector<CapturedPolygon>& polygons, std::vector<float>& vertices,
                     std::vector<uint32_t>& indices)
{
    // Some polygons are dropped here while the fillers still get them: those with fewer than 3 or
    // more than maxPolygonVertices vertices, and textured ones whose texture (or, for dual, second
    // texture) is null.
    GlMoment moment;
    for (const CapturedPolygon& c : polygons) {
        const RasterPolygon& p = c.polygon;
        if (p.vertexCount < 3 || p.vertexCount > maxPolygonVertices) continue;
        // indexOffset is in bytes where this polygon's indices will start: with 90 indices already
        // stored it is 360.
        DrawRun run = {ProgramGouraud, 0, 0, false, 0, indices.size() * 4};
        bool filteredImage = false;
        switch (c.kind) {
        case CapturedTextured:
            run.program = ProgramTextured;
            run.additive = (p.polyFlags & FaceAdditive) != 0;
            // Only non-additive single-textured polygons use the filtered mode; every other kind
            // samples nearest.
            filteredImage = !run.additive && (p.polyFlags & FaceFiltered) != 0;
            break;
        case CapturedDual:
            run.program = ProgramDual;
            run.additive = (p.polyFlags & FaceAdditive) != 0;
            break;
        case CapturedLit: run.program = ProgramLit; break;
        case CapturedGouraud: run.program = ProgramGouraud; break;
        }
        if (run.program != ProgramGouraud) {
            if (!p.texture) continue;
            run.first = TextureFor(gl, p.texture, filteredImage);
        }
        if (run.program == ProgramDual) {
            if (!p.envTexture) continue;
            run.second = TextureFor(gl, p.envTexture, false);
        }
        // Ten floats per vertex, so 250 floats already stored make this polygon's first vertex
        // number 25.
        const uint32_t base = (uint32_t)(vertices.size() / 10);
        for (int n = 0; n < p.vertexCount; n++) {
            const Vertex& v = p.vertices[n];
            // A coordinate of 1 is texel 255: nearest texel floor(u x 255), the
            // filtered mode's texel centres at whole numbers of u x 255.
            const double half = filteredImage ? 0.5 : 0.0;
            // screenX is divided by 65536 and screenY is used as it is. Nearest: u = 0.5 gives
            // 127.5 / 256, sampled as texel 127 = floor(0.5 x 255). Filtered: u x 255 = 2 gives
            // 2.5 / 256, the centre of GL texel 2. Colours 0..255 become 0..1.
            const float at[10] = {v.screenX / 65536.0f, v.screenY, v.viewPosition.z,
                                  (float)((v.u * 255.0 + half) / 256.0), (float)((v.v * 255.0 + half) / 256.0),
                                  (float)(v.secondU * 255.0 / 256.0), (float)(v.secondV * 255.0 / 256.0),
                                  v.red / 255.0f, v.green / 255.0f, v.blue / 255.0f};
            vertices.insert(vertices.end(), at, at + 10);
        }
        // A fan from vertex 0: five vertices give (0,1,2), (0,2,3) and (0,3,4), which is 9 = 3 x
        // (5 - 2) indices.
        for (int n = 1; n + 1 < p.vertexCount; n++) {
            indices.push_back(base);
            indices.push_back(base + (uint32_t)n);
            indices.push_back(base + (uint32_t)n + 1);
        }
        run.indexCount = (GLsizei)(3 * (p.vertexCount - 2));
        // A polygon is merged into the previous run when program, textures and blending match. Its
        // indices were appended right after that run's, so the run stays one contiguous range;
        // skipped polygons add no indices.
        DrawRun* last = moment.runs.empty() ? nullptr : &moment.runs.back();
        if (last && last->program == run.program && last->first == run.first && last->second == run.second &&
            last->additive == run.additive)
            last->indexCount += run.indexCount;
        else
            moment.runs.push_back(run);
    }
    return moment;
}

void SetUpSize(GlState& gl, GlSize& s, const Size& size)
{
    s.width = size.width;
    s.height = size.height;
    // The colour target is an RGBA byte texture with no initial data. Its filters are set so the
    // texture is complete without mipmaps.
    glGenTextures(1, &s.colour);
    glBindTexture(GL_TEXTURE_2D, s.colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, s.width, s.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenRenderbuffers(1, &s.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, s.depth);
    // The 24-bit depth format comes from GL_OES_depth24, which SetUpGl checks for before any size
    // is set up.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24_OES, s.width, s.height);
    glGenFramebuffers(1, &s.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s.depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) Fail("the framebuffer is not complete");

    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    // Vertex numbers and byte offsets are counted from the start of this size's buffers, which are
    // filled once below.
    for (const auto& m : size.moments) s.moments.push_back(BuildMoment(gl, m, vertices, indices));
    // Depth: the view z from a little nearer than the nearest vertex to a
    // little farther than the farthest, through w = z as a projection does.
    float nearest = 1e30f, farthest = 0.0f;
    for (size_t i = 2; i < vertices.size(); i += 10) {
        nearest = std::min(nearest, vertices[i]);
        farthest = std::max(farthest, vertices[i]);
    }
    // The widening keeps the extreme vertices inside the clip range, and + 1e-3 keeps f above n
    // when all z are equal: all z = 2 gives n = 1.998, f = 2.003. With w = z, depth is scale[2] +
    // scale[3] / z: for n = 1, f = 3 that is 2 - 3 / z, giving -1 at z = 1, 0.5 at z = 2 and 1 at
    // z = 3.
    const double n = nearest * 0.999, f = farthest * 1.001 + 1e-3;
    // Pixels map to -1..1: at width 500, x x 0.004 - 1 takes 0 to -1 and 500 to 1. The shader
    // subtracts its small shift first.
    s.scale[0] = 2.0f / (float)s.width;
    s.scale[1] = 2.0f / (float)s.height;
    s.scale[2] = (float)((f + n) / (f - n));
    s.scale[3] = (float)(-2.0 * f * n / (f - n));
    glGenBuffers(1, &s.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
    // Four bytes per float; the same holds for the 32-bit indices below.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &s.indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
}

void BindSize(const GlState& gl, const GlSize& s)
{
    // Each attribute pointer takes the array buffer bound at the call, so the buffer is bound
    // first. The stride is 40 bytes (10 floats); offsets 0, 12 and 28 are floats 0, 3 and 7:
    // position, the two coordinate pairs, and colour.
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    glViewport(0, 0, s.width, s.height);
    glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 40, (const void*)0);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 40, (const void*)12);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 40, (const void*)28);
    // Uniforms belong to each program, so every program gets this size's scale. The last one is
    // left in use, which is why DrawMoment starts with no program assumed.
    for (int i = 0; i < ProgramCount; i++) {
        glUseProgram(gl.programs[i]);
        glUniform4fv(gl.scaleAt[i], 1, s.scale);
    }
}

void DrawMoment(const GlState& gl, const GlMoment& moment, bool coverage)
{
    // Clears to colour 0 (from SetUpGl) and depth 1.0, the default clear depth.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // State is tracked only within one call, starting from "unknown", so the first run binds its
    // program and textures. A texture name of 0 (none wanted) leaves the unit's binding as it was.
    int program = -1;
    bool blending = false;
    GLuint first = 0, second = 0;
    for (const DrawRun& run : moment.runs) {
        const int wanted = coverage ? ProgramCoverage : run.program;
        if (wanted != program) glUseProgram(gl.programs[program = wanted]);
        if (run.first && run.first != first) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, first = run.first);
        }
        if (run.second && run.second != second) {
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, second = run.second);
        }
        // In coverage mode blending is off, so every pixel that passes the depth test is white.
        const bool blend = run.additive && !coverage;
        if (blend != blending) {
            if (blend) glEnable(GL_BLEND);
            else glDisable(GL_BLEND);
            blending = blend;
        }
        // With an element buffer bound, the last argument is a byte offset into it.
        glDrawElements(GL_TRIANGLES, run.indexCount, GL_UNSIGNED_INT, (const void*)run.indexOffset);
    }
    // Blending is left off, which the next call assumes.
    if (blending) glDisable(GL_BLEND);
}

void SetUpGl(GlState& gl, const std::vector<Size>& sizes, char* renderer, size_t rendererSize)
{
    auto getDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!getDisplay) Fail("no eglGetPlatformDisplayEXT");
    // The Mesa surfaceless platform gives a display with no window system; drawing goes to the
    // framebuffer objects made per size.
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major, minor;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) Fail("no surfaceless EGL display");
    if (!eglBindAPI(EGL_OPENGL_ES_API)) Fail("no OpenGL ES");
    const EGLint configWanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    eglChooseConfig(display, configWanted, &config, 1, &configs);
    const EGLint contextWanted[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // If no config matched, the context is made without one through EGL_KHR_no_config_context.
    EGLContext context = eglCreateContext(display, configs ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                          contextWanted);
    if (context == EGL_NO_CONTEXT) Fail("no OpenGL ES 2 context");
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) Fail("no surfaceless context");
    snprintf(renderer, rendererSize, "%s", (const char*)glGetString(GL_RENDERER));
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    // The indices are GL_UNSIGNED_INT and the depth is DEPTH_COMPONENT24_OES; both need these
    // extensions in ES 2.
    if (!strstr(extensions, "GL_OES_element_index_uint") || !strstr(extensions, "GL_OES_depth24"))
        Fail("llvmpipe lacks 32-bit indices or 24-bit depth");

    // One vertex shader object is attached to all the programs.
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexShader);
    for (int i = 0; i < ProgramCount; i++) {
        const GLuint program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, CompileShader(GL_FRAGMENT_SHADER, std::string(fragmentHead) + fragmentBodies[i]));
        // Locations are bound before linking, which is when they take effect; BindSize and the
        // enable loop below rely on 0, 1 and 2.
        glBindAttribLocation(program, 0, "position");
        glBindAttribLocation(program, 1, "coordinates");
        glBindAttribLocation(program, 2, "colour");
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) Fail("a shader program did not link");
        glUseProgram(program);
        // Set while the program is in use. In a program without "second" the location is -1, which
        // glUniform1i ignores.
        glUniform1i(glGetUniformLocation(program, "first"), 0);
        glUniform1i(glGetUniformLocation(program, "second"), 1);
        gl.programs[i] = program;
        gl.scaleAt[i] = glGetUniformLocation(program, "scale");
    }
    for (GLuint a = 0; a < 3; a++) glEnableVertexAttribArray(a);
    glEnable(GL_DEPTH_TEST);
    // LEQUAL lets a later polygon at exactly the same depth draw over an earlier one.
    glDepthFunc(GL_LEQUAL);
    // Additive: the texel plus half the pixel, saturated.
    glBlendColor(0.5f, 0.5f, 0.5f, 0.5f);
    // Source times one plus destination times 0.5: texel 0.4 over 0.6 gives 0.7, and texel 0.8
    // over 0.6 gives 1.1, stored as 1.0.
    glBlendFunc(GL_ONE, GL_CONSTANT_COLOR);
    // The fillers draw nothing of a polygon in the other order: top, then the left side.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glClearColor(0, 0, 0, 0);
    gl.sizes.resize(sizes.size());
    for (size_t i = 0; i < sizes.size(); i++) SetUpSize(gl, gl.sizes[i], sizes[i]);
    // One check after all setup; any error raised along the way fails it.
    if (glGetError() != GL_NO_ERROR) Fail("OpenGL reported an error while setting up");
}

Timing TimeGl(const GlState& gl, const GlSize& s, double targetMs)
{
    // glFinish after each moment makes a frame count only once llvmpipe has finished drawing it,
    // not once it is queued. The first pass is untimed; the loop is counted as in TimeProgram.
    BindSize(gl, s);
    for (const GlMoment& m : s.moments) {
        DrawMoment(gl, m, false);
        glFinish();
    }
    int frames = 0;
    const double cpu = CpuMilliseconds();
    const Clock::time_point start = Clock::now();
    do {
        for (const GlMoment& m : s.moments) {
            DrawMoment(gl, m, false);
            glFinish();
        }
        frames += (int)s.moments.size();
    } while (MillisecondsSince(start) < targetMs);
    return {MillisecondsSince(start) / frames, (CpuMilliseconds() - cpu) / frames};
}

// Pixels covered by one picture and not the other, summed over the moments.
struct Coverage {
    // program counts every pixel the program covered; the two others count pixels covered by one
    // renderer only.
    int64_t onlyGl, onlyProgram, program;
};

Coverage CompareCoverage(const GlState& gl, const GlSize& s, const Size& size)
{
    // GL's row 0 is the bottom, and the shader maps pixel y to window y without a flip, so
    // read-back index i is the same pixel as covered index i. A non-zero red byte means llvmpipe
    // drew there.
    BindSize(gl, s);
    Coverage c = {0, 0, 0};
    std::vector<uint8_t> pixels((size_t)s.width * s.height * 4);
    for (size_t m = 0; m < s.moments.size(); m++) {
        DrawMoment(gl, s.moments[m], true);
        glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Example: the program covers 1000 pixels, llvmpipe 5 more and misses 3: onlyGl 5,
        // onlyProgram 3, program 1000, which main prints as 0.8000 %.
        for (size_t i = 0; i < size.covered[m].size(); i++) {
            const bool byGl = pixels[i * 4] != 0, byProgram = size.covered[m][i] != 0;
            c.onlyGl += byGl && !byProgram;
            c.onlyProgram += byProgram && !byGl;
            c.program += byProgram;
        }
    }
    return c;
}

// ---- The child's requests ----------------------------------------------------------

enum Op { OpTime, OpCoverage, OpQuit };
// Sent as raw bytes over a pipe; the child is a fork of the same program, so both sides share this
// layout. size indexes the sizes vector.
struct Request {
    int op, size;
    double targetMs;
};
// Fixed size with the renderer name inline, so a reply crosses the pipe as one block of bytes.
struct Reply {
    Timing timing;
    int64_t draws;              // llvmpipe's draw calls in the first size's moments
    Coverage coverage;
    char renderer[160];
};

void ReadAll(int fd, void* data, size_t bytes)
{
    // read can return fewer bytes than asked, so it loops. End of file or an error means the other
    // process has gone, and this one fails too.
    char* at = (char*)data;
    while (bytes > 0) {
        const ssize_t n = read(fd, at, bytes);
        if (n <= 0) Fail("a pipe to the llvmpipe process closed");
        at += n;
        bytes -= (size_t)n;
    }
}

void WriteAll(int fd, const void* data, size_t bytes)
{
    // Like ReadAll: write may take only part of the buffer, so it loops until every byte is
    // written.
    const char* at = (const char*)data;
    while (bytes > 0) {
        const ssize_t n = write(fd, at, bytes);
        if (n <= 0) Fail("a pipe to the llvmpipe process closed");
        at += n;
        bytes -= (size_t)n;
    }
}

// requests is the write end of the child's request pipe and replies the read end of its reply
// pipe. draws and renderer come from the child's first reply.
struct Child {
    pid_t pid;
    int requests, replies;
    int threads;
    int64_t draws;
    char renderer[160];
};

[[noreturn]] void ServeGl(int requests, int replies, int threads, const std::vector<Size>& sizes)
{
    // The variables are set before EGL is first touched, so Mesa's software driver is picked and
    // takes this thread count when its screen is made.
    char count[16];
    snprintf(count, sizeof count, "%d", threads);
    setenv("LP_NUM_THREADS", count, 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("EGL_PLATFORM", "surfaceless", 1);
    GlState gl;
    // The first reply is sent once setup is done, and the parent waits for it; a child that fails
    // setup exits, and the parent's read then fails.
    Reply reply = {};
    SetUpGl(gl, sizes, reply.renderer, sizeof reply.renderer);
    // Draw calls are counted as the runs of the first size, one glDrawElements each.
    for (const GlMoment& m : gl.sizes[0].moments) reply.draws += (int64_t)m.runs.size();
    WriteAll(replies, &reply, sizeof reply);
    for (;;) {
        Request r;
        ReadAll(requests, &r, sizeof r);
        // _exit leaves without running exit handlers or flushing stdio buffers inherited from the
        // parent.
        if (r.op == OpQuit) _exit(0);
        reply = {};
        // Any op other than OpTime and OpQuit is taken as a coverage request.
        if (r.op == OpTime) reply.timing = TimeGl(gl, gl.sizes[(size_t)r.size], r.targetMs);
        else reply.coverage = CompareCoverage(gl, gl.sizes[(size_t)r.size], sizes[(size_t)r.size]);
        WriteAll(replies, &reply, sizeof reply);
    }
}

Child StartChild(int threads, const std::vector<Size>& sizes)
{
    // down carries requests from parent to child, up carries replies back.
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) Fail("no pipe");
    // Buffered output is flushed before forking so it is not written twice by parent and child.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) Fail("cannot fork");
    if (pid == 0) {
        // Each side closes the pipe ends it does not use, so if the other process ends, a read or
        // write here fails instead of blocking.
        close(down[1]);
        close(up[0]);
        // ServeGl does not return; the child ends inside it.
        ServeGl(down[0], up[1], threads, sizes);
    }
    close(down[0]);
    close(up[1]);
    Reply reply;
    // Blocks until the child has set up GL and sent its first reply.
    ReadAll(up[0], &reply, sizeof reply);
    Child c = {pid, down[1], up[0], threads, reply.draws, ""};
    snprintf(c.renderer, sizeof c.renderer, "%s", reply.renderer);
    return c;
}

Reply Ask(const Child& c, int op, int size, double targetMs)
{
    // One request, then one blocking wait for its reply; only one child works at a time.
    const Request r = {op, size, targetMs};
    WriteAll(c.requests, &r, sizeof r);
    Reply reply;
    ReadAll(c.replies, &reply, sizeof reply);
    return reply;
}

// ---- The capture -------------------------------------------------------------------

void LoadShow(const char* data, int width, int height)
{
    // Headless, windowed preset, audio device off, 25 on the virtual clock. One worker is used
    // while loading and capturing.
    platformOptions.headless = 1;
    platformOptions.presetMode = Windowed;
    logState.mirrorToStderr = 0;
    AudioDisableDevice(1);
    PlatformSetVirtualClock(25);
    shell.windowExists = 1;
    frameRequest.width = width;
    frameRequest.height = height;
    SetWorkerCount(1);
    // Paths that follow are relative to the data directory.
    if (chdir(data) != 0) Fail("cannot enter the data directory");
    AppInit();
    // The capture needs all three scenes; an empty one ends the run.
    if (!scene01.objectCount || !scene02.objectCount || !scene03.objectCount) Fail("the show's scenes did not load");
}

void CaptureMoments(Size& size)
{
    // FrameLayout gives the bytes of both planes at this size; the depth offset is not needed
    // here.
    size.block = (uint32_t*)AllocAligned4K([&] {
        uint32_t depthOffset;
        size_t bytes;
        FrameLayout(size.width, size.height, &depthOffset, &bytes);
        return bytes;
    }());
    UseSize(size);
    // Three scenes at two points each make six moments per size.
    for (SceneInfo* scene : {&scene01, &scene02, &scene03})
        for (double at : {0.35, 0.7}) {
            sequencer.currentPart = scene;
            // The frame is 35 % and 70 % of the way through the scene, rounded down: first 0 and
            // last 100 give frames 35 and 70.
            scene->currentFrame = (float)std::floor(scene->firstFrame + at * (scene->lastFrame - scene->firstFrame));
            // Set for each scene before drawing; off only for scene03.
            settings.flareSwitch = scene != &scene03;
            size.moments.emplace_back();
            // Capture is on only while DrawCurrentPart runs, so only that part's polygons go into
            // the moment.
            CaptureRasterPolygons(&size.moments.back());
            DrawCurrentPart();
            CaptureRasterPolygons(nullptr);
        }
    // What the program covers of each moment, for the comparison with llvmpipe.
    const size_t pixels = (size_t)size.width * size.height;
    for (const auto& m : size.moments) {
        // A pixel counts as covered when its depth is no longer the all-ones clear value left by
        // ClearRows.
        ReplayMoment(m);
        std::vector<uint8_t> covered(pixels);
        for (size_t i = 0; i < pixels; i++) covered[i] = DepthPlane()[i] != 0xFFFFFFFF;
        size.covered.push_back(std::move(covered));
    }
}

// The program against itself at several tile sizes.
void CompareTiles(const std::vector<Size>& sizes, const std::vector<std::pair<int, int>>& tiles, int rounds,
                  double targetMs)
{
    // The header comes before any timing, with one column per tile size.
    printf("ms per frame, best of %d rounds (CPU ms of all threads of that run); the fillers' polygons of\n"
           "the captured moments, both planes cleared in the batch\n\n| size | threads |", rounds);
    for (const auto& t : tiles) printf(" %dx%d |", t.first, t.second);
    printf("\n|---|---|");
    for (size_t k = 0; k < tiles.size(); k++) printf("---|");
    printf("\n");
    for (const Size& size : sizes)
        for (int threads = 1; threads <= 2; threads++) {
            // Workers are set for this thread count before the replays.
            SetWorkerCount(threads);
            StartWorkers();
            UseSize(size);
            const size_t words = (size_t)size.width * size.height;
            std::vector<uint32_t> first;
            for (const auto& t : tiles) {
                // Every tile size replays all moments once. Its colour and depth planes, moment
                // after moment, must equal those of the first size listed.
                SetRasterTileSize(t.first, t.second);
                std::vector<uint32_t> planes;
                for (const auto& m : size.moments) {
                    ReplayMoment(m);
                    planes.insert(planes.end(), frame.frameBuffer, frame.frameBuffer + words);
                    planes.insert(planes.end(), DepthPlane(), DepthPlane() + words);
                }
                if (first.empty()) first = planes;
                else if (planes != first) Fail("a tile size drew other pixels than the first");
            }
            std::vector<Timing> best(tiles.size(), Timing{1e30, 0});
            for (int r = 0; r < rounds; r++)
                for (size_t k = 0; k < tiles.size(); k++) {
                    // Each round starts one tile size later: with 3 sizes, round 0 runs 0, 1, 2,
                    // round 1 runs 1, 2, 0, and so on.
                    const size_t n = (k + (size_t)r) % tiles.size();
                    SetRasterTileSize(tiles[n].first, tiles[n].second);
                    const Timing t = TimeProgram(size, targetMs);
                    if (t.wall < best[n].wall) best[n] = t;
                }
            printf("| %d x %d | %d |", size.width, size.height, threads);
            for (const Timing& t : best) printf(" %.3f (%.3f) |", t.wall, t.cpu);
            printf("\n");
            fflush(stdout);
        }
    // The default tile size is put back after the comparison.
    SetRasterTileSize(defaultRasterTileWidth, defaultRasterTileHeight);
}

}  // namespace

int main(int argc, char** argv)
{
    // Defaults: the "show" directory, 3 rounds, 400 ms per timing, the three sizes below, and no
    // tile mode.
    const char* data = "show";
    std::vector<Size> sizes;
    int rounds = 3;
    double targetMs = 400.0;
    std::vector<std::pair<int, int>> tiles;
    for (int i = 1; i < argc; i++) {
        const bool more = i + 1 < argc;
        if (!strcmp(argv[i], "--data") && more) {
            data = argv[++i];
        } else if (!strcmp(argv[i], "--size") && more) {
            Size s = {};
            // Each size must lie within the frame bounds of both axes.
            if (sscanf(argv[++i], "%dx%d", &s.width, &s.height) != 2 || s.width < minFrameWidth ||
                s.height < minFrameHeight || s.width > maxFrameWidth || s.height > maxFrameHeight)
                Fail("bad --size (WxH)");
            sizes.push_back(s);
        } else if (!strcmp(argv[i], "--rounds") && more) {
            // At least one round: a non-number reads as 0 and becomes 1.
            rounds = std::max(1, atoi(argv[++i]));
        } else if (!strcmp(argv[i], "--ms") && more) {
            // At least 1 ms per timing.
            targetMs = std::max(1.0, atof(argv[++i]));
        } else if (!strcmp(argv[i], "--tiles") && more) {
            // strtok splits the argument in place at the commas.
            for (char* t = strtok(argv[++i], ","); t; t = strtok(nullptr, ",")) {
                int w, h;
                // 0x0 is accepted; the header gives it as whole bands.
                if (sscanf(t, "%dx%d", &w, &h) != 2 || w < 0 || h < 0) Fail("bad --tiles (WxH,...)");
                tiles.push_back({w, h});
            }
        } else {
            fprintf(stderr, "usage: llvmpipe_compare [--data DIR] [--size WxH]... [--rounds N] [--ms MS] "
                            "[--tiles WxH,...]\n");
            return 2;
        }
    }
    const int defaults[3][2] = {{500, 300}, {1920, 1080}, {3840, 2160}};
    if (sizes.empty())
        for (const auto& wh : defaults) sizes.push_back({wh[0], wh[1], nullptr, {}, {}});
    // Loaded at the largest size, so that whatever is sized at loading fits every frame.
    const auto largest = std::max_element(sizes.begin(), sizes.end(), [](const Size& a, const Size& b) {
        // Compares areas in 64 bits; on equal areas max_element keeps the first size.
        return (int64_t)a.width * a.height < (int64_t)b.width * b.height;
    });
    // The show loads once, at the largest size, and every size is then captured from it.
    LoadShow(data, largest->width, largest->height);
    for (Size& s : sizes) CaptureMoments(s);
    // Tile mode returns before any llvmpipe process is started.
    if (!tiles.empty()) {
        CompareTiles(sizes, tiles, rounds, targetMs);
        return 0;
    }
    // llvmpipe in its own processes, forked before the program's helper threads start.
    Child children[2] = {StartChild(1, sizes), StartChild(2, sizes)};
    printf("llvmpipe: %s; %zu moments of scene01..03 (%lld draw calls at %d x %d)\n", children[0].renderer,
           sizes[0].moments.size(), (long long)children[0].draws, sizes[0].width, sizes[0].height);

    for (size_t i = 0; i < sizes.size(); i++) {
        // Coverage is asked only of the one-thread child; the time argument is unused for it.
        const Coverage c = Ask(children[0], OpCoverage, (int)i, 0).coverage;
        size_t polygons = 0;
        for (const auto& m : sizes[i].moments) polygons += m.size();
        // The percentage is (onlyGl + onlyProgram) / program x 100, or 0 when the program covered
        // nothing.
        printf("%d x %d: %zu polygons; coverage: program %lld pixels, only llvmpipe %lld, only program %lld "
               "(%.4f %% of its pixels)\n",
               sizes[i].width, sizes[i].height, polygons, (long long)c.program, (long long)c.onlyGl,
               (long long)c.onlyProgram,
               c.program ? 100.0 * (double)(c.onlyGl + c.onlyProgram) / (double)c.program : 0.0);
    }
    printf("left out: the sky box, the shadow receivers, the flare and the fade (not drawn through the four\n"
           "polygon entry points); each frame: both planes cleared, then the moment's polygons in order\n");
    printf("\nms per frame, best of %d rounds (CPU ms of all threads of that run)\n\n", rounds);
    printf("| size | threads | program | llvmpipe | llvmpipe / program |\n|---|---|---|---|---|\n");
    fflush(stdout);
    for (size_t i = 0; i < sizes.size(); i++)
        for (int threads = 1; threads <= 2; threads++) {
            // Workers are set and started before each thread count's timings.
            SetWorkerCount(threads);
            StartWorkers();
            // Best of the rounds by wall clock, with that run's CPU time.
            Timing best[2] = {{1e30, 0}, {1e30, 0}};
            for (int r = 0; r < rounds; r++) {
                // Alternating, and each round starting with the other one.
                for (int k = 0; k < 2; k++) {
                    // Even k + r times the program: round 0 runs the program and then llvmpipe,
                    // round 1 the other way round.
                    const bool program = (k + r) % 2 == 0;
                    const Timing t = program ? TimeProgram(sizes[i], targetMs)
                                             : Ask(children[threads - 1], OpTime, (int)i, targetMs).timing;
                    Timing& b = best[program ? 0 : 1];
                    if (t.wall < b.wall) b = t;
                }
            }
            // The last column is llvmpipe's wall time over the program's: 10.0 ms against 4.0 ms
            // prints 2.50.
            printf("| %d x %d | %d | %.3f (%.3f) | %.3f (%.3f) | %.2f |\n", sizes[i].width, sizes[i].height, threads,
                   best[0].wall, best[0].cpu, best[1].wall, best[1].cpu, best[1].wall / best[0].wall);
            fflush(stdout);
        }
    // Each child gets a quit request and is waited for, so none is left running.
    for (const Child& c : children) {
        const Request quit = {OpQuit, 0, 0.0};
        WriteAll(c.requests, &quit, sizeof quit);
        waitpid(c.pid, nullptr, 0);
    }
    return 0;
}
