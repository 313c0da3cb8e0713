// JPEG pictures from the archive, decoded with libjpeg straight into the
// caller's buffer (the web build: by the platform's decoder, into the same
// order). libjpeg reports fatal errors through error_exit, which
// here jumps back to DecodeJpeg: only C frames and trivially destructible
// locals lie between, and nothing in libjpeg may call exit().
#include "resources/jpeg.h"
#include <cstdio>
#include <cstring>
#include "core/log.h"
#include "resources/archive.h"
#if QB_WEB
#include "platform/picture.h"
#else
#include <csetjmp>
#include <jpeglib.h>
#endif

#if QB_WEB

// The platform decodes into red, green, blue, 255; the picture order is
// blue, green, red, blue.
int DecodeJpeg(const uint8_t* data, uint32_t size, const char* name, Texel* destination, int width, int height)
{
    int pictureWidth = 0, pictureHeight = 0;
    if (size == 0 || !PlatformJpegSize(data, size, &pictureWidth, &pictureHeight)) {
        LogPrintf("Can't read jpeg header\n");
        return 0;
    }
    if (pictureWidth != width || pictureHeight != height) {
        LogPrintf("JPG <%s> is %ux%u, room for %dx%d only\n", name, (unsigned)pictureWidth, (unsigned)pictureHeight,
                  width, height);
        return 0;
    }
    uint8_t* out = reinterpret_cast<uint8_t*>(destination);
    const int clean = PlatformDecodeJpeg(data, size, out, width, height);
    for (size_t i = 0, n = (size_t)width * (size_t)height; i < n; i++, out += 4) {
        const uint8_t red = out[0];
        out[0] = out[3] = out[2];
        out[2] = red;
    }
    if (!clean) {
        LogPrintf("Can't read jpeg file\n");
        return 0;
    }
    return 1;
}

#else

namespace {

// A progressive picture may carry any number of scans; beyond this many it is
// taken as hostile rather than decoded for minutes.
constexpr int maxScans = 500;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf escape;
    int warnings;
};

void ErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->escape, 1);
}

// Warnings (corrupt or missing data) are counted; libjpeg's own text would go
// to stderr.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0) reinterpret_cast<ErrorManager*>(cinfo->err)->warnings++;
}

void OutputMessage(j_common_ptr) { }

void ProgressMonitor(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->progressive_mode && d->input_scan_number > maxScans) ErrorExit(cinfo);
}

// One decoded row (RGB or grey samples) into picture order.
void StoreRow(const uint8_t* samples, int components, int width, uint8_t* out)
{
    if (components == 1) {
        for (int x = 0; x < width; x++, out += 4) out[0] = out[1] = out[2] = out[3] = samples[x];
        return;
    }
    for (int x = 0; x < width; x++, out += 4, samples += 3) {
        out[0] = samples[2];
        out[1] = samples[1];
        out[2] = samples[0];
        out[3] = samples[2];
    }
}

}  // namespace

int DecodeJpeg(const uint8_t* data, uint32_t size, const char* name, Texel* destination, int width, int height)
{
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    jpeg_progress_mgr progress;
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = ErrorExit;
    error.pub.emit_message = EmitMessage;
    error.pub.output_message = OutputMessage;
    error.warnings = 0;
    // 0 nothing made yet, 1 decompressor made, 2 header read, 3 decoding.
    volatile int stage = 0;
    if (setjmp(error.escape) != 0) {
        if (stage == 0) LogProblem("Can't initialize intel jpeg library!\n");
        else if (stage == 1) LogProblem("Can't read jpeg header\n");
        else LogProblem("Can't read jpeg file\n");
        if (stage != 0) jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    stage = 1;
    progress = {};
    progress.progress_monitor = ProgressMonitor;
    cinfo.progress = &progress;
    if (size == 0) ErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));   // jpeg_mem_src refuses empty input
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    stage = 2;
    if ((int)cinfo.image_width != width || (int)cinfo.image_height != height) {
        LogProblem("JPG <%s> is %ux%u, room for %dx%d only\n", name, cinfo.image_width, cinfo.image_height,
                  width, height);
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    int components = cinfo.num_components == 1 ? 1 : 3;
    cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    stage = 3;
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    uint8_t* out = reinterpret_cast<uint8_t*>(destination);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* rowOut = out + (size_t)cinfo.output_scanline * (size_t)width * 4;
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1) break;
        StoreRow(row[0], cinfo.output_components, width, rowOut);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Corrupt or missing data: libjpeg fills in what it lacks; the picture
    // stays as decoded, but the damage is reported.
    if (error.warnings != 0) {
        LogProblem("Can't read jpeg file\n");
        return 0;
    }
    return 1;
}

#endif

int LoadJpeg(const char* directory, const char* fileName, Texel* destination, int width, int height)
{
    char name[256];
    size_t length = strlen(directory);
    const char* separator = length != 0 && directory[length - 1] == '\\' ? "" : "\\";
    int n = snprintf(name, sizeof name, "%s%s%s", directory, separator, fileName);
    if (n < 0 || (size_t)n >= sizeof name) {
        LogProblem("JPG name too long: <%s>\n", fileName);
        return 0;
    }
    ArchiveMember member;
    int status = ReadArchiveMember(name, ArchiveImage, &member, fileName);
    if (status != 1) return status;
    DecodeJpeg(member.data, member.size, fileName, destination, width, height);
    FreeArchiveMember(&member);
    return 0;
}
