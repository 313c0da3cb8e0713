/*
 * Builds all generated assets in memory and writes them into an output directory.
 * MakeArchiveMembers collects the scenes, then the pictures, and WriteZip packs them into one
 * archive. GenerateData drives a run in order: members, optional loose copies with PNG contact
 * sheets per picture directory, the zip, then each music piece. Each file is written under its
 * name plus ".part" and renamed into place only after it is complete, so the final name never
 * holds a half-written file. The first failure stops the run and leaves a message in the caller's
 * error string.
 */
#include "tools/lib/datagen.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <jpeglib.h>
#include <zip.h>

#include "platform/platform.h"

#include "tools/lib/scenes.h"
#include "tools/lib/synth.h"

// Both makers append to the same vector, so the call order here fixes the member order inside the
// archive.
std::vector<NamedFile> MakeArchiveMembers() {
    std::vector<NamedFile> members;
    MakeScenes(members);
    MakePictures(members);
    return members;
}

bool WriteZip(const std::string& path, const std::vector<NamedFile>& members, std::string* error) {
    // The archive is built under the temporary name; it gets the real name only after zipClose and
    // the rename both succeed.
    std::string temporary = path + ".part";
    zipFile zf = zipOpen(temporary.c_str(), APPEND_STATUS_CREATE);
    if (!zf) {
        *error = "Cannot create " + temporary;
        return false;
    }
    bool ok = true;
    for (const NamedFile& m : members) {
        // Zero-initialised info plus the same fixed timestamp for every member, so repeated runs
        // give identical archive bytes.
        zip_fileinfo info = {};
        info.tmz_date.tm_year = 2026;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        info.tmz_date.tm_hour = 12;
        // Only a lowercase ".jpg" suffix counts, and the name must be longer than the suffix
        // itself; every other member is deflated.
        bool jpeg = m.name.size() > 4 && m.name.compare(m.name.size() - 4, 4, ".jpg") == 0;
        // Pictures are already compressed: store them; deflate the scenes.
        int method = jpeg ? 0 : Z_DEFLATED, level = jpeg ? 0 : 9;
        // Short-circuit || runs open, write and close in order; the first failing call skips the
        // rest, names the member in the message and ends the loop.
        if (zipOpenNewFileInZip(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level) != ZIP_OK ||
            zipWriteInFileInZip(zf, m.bytes.data(), unsigned(m.bytes.size())) != ZIP_OK ||
            zipCloseFileInZip(zf) != ZIP_OK) {
            *error = "Cannot write " + m.name + " into " + temporary;
            ok = false;
            break;
        }
    }
    // zipClose runs even after a member failed, so the handle is released; its own failure only
    // sets the message when nothing failed earlier, keeping the first error.
    if (zipClose(zf, nullptr) != ZIP_OK && ok) {
        *error = "Cannot finish " + temporary;
        ok = false;
    }
    std::error_code ec;
    // The rename happens only when everything so far succeeded; ec collects its error instead of
    // an exception.
    if (ok) std::filesystem::rename(temporary, path, ec);
    if (ok && ec) {
        *error = "Cannot rename " + temporary + ": " + ec.message();
        ok = false;
    }
    // Any failure, including a failed rename, removes the temporary; ec absorbs a remove error so
    // this step cannot throw.
    if (!ok) std::filesystem::remove(temporary, ec);
    return ok;
}

// Same write-then-rename pattern as WriteZip, for one byte buffer; open, short write and close
// failures all report the temporary's name.
static bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::string temporary = path + ".part";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        *error = "Cannot write " + temporary;
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) *error = "Cannot rename " + temporary;
    return !ec;
}

// Decodes a member picture to 0xRRGGBB pixels (for the preview sheets only).
static bool DecodePreview(const std::vector<uint8_t>& bytes, std::vector<uint32_t>& px, int& w, int& h) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Asking for RGB output makes each decoded scanline three bytes per pixel, matching the row
    // buffer below.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    w = int(cinfo.output_width);
    h = int(cinfo.output_height);
    px.assign(size_t(w) * size_t(h), 0);
    std::vector<unsigned char> row(size_t(w) * 3);
    // output_scanline is read before jpeg_read_scanlines advances it, giving the row index; each
    // RGB triple packs as bytes 0x12, 0x34, 0x56 to 0x123456.
    while (cinfo.output_scanline < cinfo.output_height) {
        int y = int(cinfo.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int x = 0; x < w; x++)
            px[size_t(y) * size_t(w) + size_t(x)] = uint32_t(row[size_t(x) * 3]) << 16 | uint32_t(row[size_t(x) * 3 + 1]) << 8 | row[size_t(x) * 3 + 2];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// One PNG contact sheet per directory of pictures, 1024 pixels wide.
static void WritePreviewSheets(const std::string& outDir, const std::vector<NamedFile>& members) {
    // The std::map keys by directory (the name before its last '/'), so sheets are made in sorted
    // directory order; a name with no '/' uses substr(0, npos), the whole name, as its key.
    std::map<std::string, std::vector<const NamedFile*>> groups;
    for (const NamedFile& m : members)
        if (m.name.size() > 4 && m.name.compare(m.name.size() - 4, 4, ".jpg") == 0)
            groups[m.name.substr(0, m.name.rfind('/'))].push_back(&m);
    for (auto& [dir, list] : groups) {
        const int sheetW = 1024;
        std::vector<uint32_t> sheet;
        int x = 0, y = 0, rowH = 0, sheetH = 0;
        for (const NamedFile* m : list) {
            std::vector<uint32_t> px;
            int w, h;
            // A picture that fails to decode is skipped and leaves no gap.
            if (!DecodePreview(m->bytes, px, w, h)) continue;
            // Pictures wider than the sheet are halved by taking every second pixel; e.g. a
            // 2048x1152 picture is placed as 1024x576.
            int scale = w > sheetW ? 2 : 1;
            int dw = w / scale, dh = h / scale;
            // When the next picture would pass the right edge, start a new row below the tallest
            // picture so far, with a 2-pixel gap.
            if (x + dw > sheetW) x = 0, y += rowH + 2, rowH = 0;
            rowH = std::max(rowH, dh);
            sheetH = std::max(sheetH, y + dh);
            // The sheet grows as pictures are placed; new area, including the 2-pixel gaps, is
            // filled with dark grey.
            sheet.resize(size_t(sheetW) * size_t(sheetH), 0x202020);
            for (int j = 0; j < dh; j++)
                for (int i = 0; i < dw; i++) sheet[size_t(y + j) * sheetW + size_t(x + i)] = px[size_t(j * scale) * size_t(w) + size_t(i * scale)];
            x += dw + 2;
        }
        // Slashes become underscores, so e.g. directory "a/b" gives sheet_a_b.png in outDir.
        std::string name = dir;
        std::replace(name.begin(), name.end(), '/', '_');
        std::string path = (std::filesystem::path(outDir) / ("sheet_" + name + ".png")).string();
        // A directory whose pictures all failed to decode gets no sheet; the stride is four bytes
        // per pixel.
        if (sheetH > 0) PlatformWritePng(path.c_str(), sheet.data(), sheetW, sheetH, sheetW * 4);
    }
}

bool GenerateData(const std::string& outDir, const DataOptions& options, std::string* error) {
    std::error_code ec;
    // A failure here is not checked; it shows up as the first write failing.
    std::filesystem::create_directories(outDir, ec);
    // Two fixed steps (members, zip) plus one per piece when music is on; e.g. if PieceCount were
    // 3, steps would be 5 and the pieces would report 3 to 5.
    const int steps = 2 + (options.music ? PieceCount : 0);
    auto tell = [&](int step, const std::string& what) {
        if (options.progress) options.progress(step, steps, what);
    };
    tell(1, "scenes and pictures");
    std::vector<NamedFile> members = MakeArchiveMembers();
    if (options.looseFiles)
        for (const NamedFile& m : members) {
            // Loose copies go under outDir/members, keeping each member's own subdirectories.
            std::filesystem::path p = std::filesystem::path(outDir) / "members" / m.name;
            std::filesystem::create_directories(p.parent_path(), ec);
            if (!WriteFile(p.string(), m.bytes, error)) return false;
        }
    if (options.looseFiles) WritePreviewSheets(outDir, members);
    tell(2, "demo.zip");
    if (!WriteZip((std::filesystem::path(outDir) / "demo.zip").string(), members, error)) return false;
    if (!options.music) return true;
    for (int piece = 0; piece < PieceCount; piece++) {
        tell(3 + piece, PieceFileName(Piece(piece)));
        std::vector<uint8_t> mp3 = RenderPieceMp3(Piece(piece), options.quick);
        // An empty buffer from the renderer is taken as an encoding failure and stops the run.
        if (mp3.empty()) {
            *error = std::string("Cannot encode ") + PieceFileName(Piece(piece));
            return false;
        }
        if (!WriteFile((std::filesystem::path(outDir) / PieceFileName(Piece(piece))).string(), mp3, error)) return false;
    }
    return true;
}
