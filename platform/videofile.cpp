// Video files through libavformat, libavcodec and libswscale. Pictures arrive
// as 32-bit pixels in memory order blue, green, red, unused (FFmpeg's bgr0):
// FFV1 takes them as they are, so lossless files hold the exact colours;
// H.264 gets them converted to 4:2:0 with point sampling, so that the
// blocks of a pixel-doubled picture keep their colour edges.
#include "platform/videofile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "platform/outputfile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

// One file being written: the muxer, both encoders and their streams, the reusable picture, sound
// frame and packet, and the output name. failed latches after the first error, so later writes
// return 0 at once, and error holds the reason. Free releases every part, including those of a
// partly built file.
struct VideoFile {
    AVFormatContext* format;
    AVCodecContext* video;
    AVCodecContext* sound;
    AVStream* videoStream;
    AVStream* soundStream;
    AVFrame* picture;           // in the encoder's pixel format
    AVFrame* soundFrame;
    AVPacket* packet;
    SwsContext* convert;        // null when the encoder takes bgr0
    // The next picture's time stamp, counted in frames because the video time base is one frame.
    int64_t framesWritten;
    int64_t samplesWritten;     // sound sample pairs handed to the encoder
    std::vector<int16_t> pending;   // sound not yet a whole encoder frame
    int soundFrameSize;
    int failed;
    OutputFile output;          // written under a temporary name until closed
    int outputBegun;
    char error[256];
};

namespace {

// Formats "what: reason"; when FFmpeg has no text for the code, the number is shown instead.
void ErrorText(char* out, size_t size, const char* what, int code)
{
    char reason[128];
    if (av_strerror(code, reason, sizeof reason) < 0)
        snprintf(reason, sizeof reason, "error %d", code);
    snprintf(out, size, "%s: %s", what, reason);
}

// A write that failed because of the disk, not because of the name.
int DiskFull(int code)
{
    // These errno values mean the disk or quota refused the bytes; VideoFileOpen reports them
    // through *diskFull.
    return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT) || code == AVERROR(EIO) || code == AVERROR(EFBIG);
}

// The first failed write the file's buffer has seen, in file->error.
int WriteFailed(VideoFile* file)
{
    // The buffer keeps its error once set, so later checks still see the first one. The reason
    // goes into file->error without a prefix.
    AVIOContext* pb = file->format->pb;
    if (!pb || pb->error >= 0)
        return 0;
    char reason[128];
    if (av_strerror(pb->error, reason, sizeof reason) < 0)
        snprintf(reason, sizeof reason, "error %d", pb->error);
    snprintf(file->error, sizeof file->error, "%s", reason);
    return 1;
}

const char* Extension(const char* path)
{
    const char* slash = strrchr(path, '/');
    const char* dot = strrchr(path, '.');
    // A dot counts only in the last path component: "out.d/video" has no extension, and "clip.MKV"
    // gives ".MKV", which the caller compares without regard to case.
    return dot && (!slash || dot > slash) ? dot : "";
}

int Supports(const AVCodec* codec, AVPixelFormat format)
{
    // An encoder with no list of formats is taken to accept any.
    if (!codec->pix_fmts)
        return 1;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; f++)
        if (*f == format)
            return 1;
    return 0;
}

// Sends one frame (null: flush) and writes every packet that comes out.
int Encode(VideoFile* file, AVCodecContext* codec, AVStream* stream, AVFrame* frame)
{
    // A null frame starts draining. Afterwards every packet that is ready is taken, until the
    // encoder wants more input (EAGAIN) or has nothing left (EOF).
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) {
        ErrorText(file->error, sizeof file->error, "encoding failed", result);
        return 0;
    }
    for (;;) {
        result = avcodec_receive_packet(codec, file->packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return 1;
        if (result < 0) {
            ErrorText(file->error, sizeof file->error, "encoding failed", result);
            return 0;
        }
        // Packet times are in the encoder's time base. The muxer may have changed the stream's
        // time base when the header was written, so the times are converted.
        av_packet_rescale_ts(file->packet, codec->time_base, stream->time_base);
        file->packet->stream_index = stream->index;
        result = av_interleaved_write_frame(file->format, file->packet);
        // The buffer's own error is checked first, so a full disk is reported with its reason
        // rather than the write's generic code.
        if (WriteFailed(file))
            return 0;
        if (result < 0) {
            ErrorText(file->error, sizeof file->error, "writing failed", result);
            return 0;
        }
    }
}

// Encodes `frames` pending sample pairs (a whole encoder frame, or the short last one).
int EncodeSound(VideoFile* file, int frames)
{
    AVFrame* f = file->soundFrame;
    // frames may be below the frame size for the last piece; the frame was allocated for a full
    // one.
    f->nb_samples = frames;
    int result = av_frame_make_writable(f);
    if (result < 0) {
        ErrorText(file->error, sizeof file->error, "sound buffer", result);
        return 0;
    }
    const int16_t* in = file->pending.data();
    // AAC takes planar floats. Each pair is split into left and right planes and scaled by
    // 1/32768, so -32768 becomes -1.0 and 16384 becomes 0.5.
    if (file->sound->sample_fmt == AV_SAMPLE_FMT_FLTP) {
        float* left = (float*)f->data[0];
        float* right = (float*)f->data[1];
        for (int i = 0; i < frames; i++) {
            left[i] = (float)in[2 * i] * (1.0f / 32768.0f);
            right[i] = (float)in[2 * i + 1] * (1.0f / 32768.0f);
        }
    } else {
        // FLAC takes the pairs as they are: interleaved 16-bit samples, four bytes a pair.
        memcpy(f->data[0], in, (size_t)frames * 4);
    }
    // Sound time stamps count sample pairs, matching the time base of one over the sample rate.
    f->pts = file->samplesWritten;
    file->samplesWritten += frames;
    // The encoded pairs leave the front of the queue; the rest waits for the next frame.
    file->pending.erase(file->pending.begin(), file->pending.begin() + (ptrdiff_t)frames * 2);
    return Encode(file, file->sound, file->soundStream, f);
}

void Free(VideoFile* file)
{
    if (file->format && !(file->format->oformat->flags & AVFMT_NOFILE))
        avio_closep(&file->format->pb);
    // Ends here only an output that VideoFileClose has not already ended, and ends it as a
    // failure.
    if (file->outputBegun)
        OutputFileEnd(&file->output, 0);
    avformat_free_context(file->format);
    avcodec_free_context(&file->video);
    avcodec_free_context(&file->sound);
    av_frame_free(&file->picture);
    av_frame_free(&file->soundFrame);
    av_packet_free(&file->packet);
    sws_freeContext(file->convert);
    delete file;
}

VideoFile* Fail(VideoFile* file)
{
    // Used on every failure path of VideoFileOpen, whatever has been built so far.
    Free(file);
    return nullptr;
}

AVCodecContext* OpenVideoEncoder(VideoFile* file, const VideoFileOptions* o, char* error, size_t errorSize)
{
    const AVCodec* codec = nullptr;
    AVPixelFormat pixels;
    // FFV1 takes bgr0 directly, so the lossless path needs no conversion.
    if (o->lossless) {
        codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
        pixels = AV_PIX_FMT_BGR0;
        if (!codec || !Supports(codec, pixels)) {
            snprintf(error, errorSize, "this FFmpeg has no FFV1 encoder for bgr0 pictures");
            return nullptr;
        }
    } else {
        // libx264 is preferred by name; any other H.264 encoder is the fallback.
        codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        pixels = AV_PIX_FMT_YUV420P;
        if (!codec || !Supports(codec, pixels)) {
            snprintf(error, errorSize, "this FFmpeg has no H.264 encoder");
            return nullptr;
        }
        // 4:2:0 halves the colour planes in both directions, so a 641 × 480 picture is refused.
        if (o->width % 2 || o->height % 2) {
            snprintf(error, errorSize, "H.264 needs an even width and height, not %d x %d", o->width, o->height);
            return nullptr;
        }
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) {
        snprintf(error, errorSize, "out of memory");
        return nullptr;
    }
    // Stored before opening, so Fail frees the context on any later error.
    file->video = c;
    c->width = o->width;
    c->height = o->height;
    c->pix_fmt = pixels;
    // With a time base of one frame, picture time stamps are just frame numbers.
    c->time_base = AVRational{ 1, o->framesPerSecond };
    c->framerate = AVRational{ o->framesPerSecond, 1 };
    c->sample_aspect_ratio = AVRational{ 1, 1 };
    // 0 leaves the thread count to FFmpeg.
    c->thread_count = o->threads > 0 ? o->threads : 0;
    if (o->lossless) {
        c->level = 3;       // sliced, with checksums
        c->slices = 4;      // coded in parallel
        av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
    } else {
        // What swscale's default conversion produces.
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_range = AVCOL_RANGE_MPEG;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_IEC61966_2_1;
        // A key frame every two seconds: at 60 frames a second, every 120 frames.
        c->gop_size = o->framesPerSecond * 2;
        av_opt_set(c->priv_data, "preset", o->preset ? o->preset : videoFileDefaultPreset, 0);
        av_opt_set_int(c->priv_data, "crf", o->crf >= 0 ? o->crf : videoFileDefaultCrf, 0);
    }
    // Containers that keep codec headers once, in the file header, ask for them through this flag.
    if (file->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int result = avcodec_open2(c, codec, nullptr);
    if (result < 0) {
        ErrorText(error, errorSize, codec->name, result);
        return nullptr;
    }
    return c;
}

AVCodecContext* OpenSoundEncoder(VideoFile* file, const VideoFileOptions* o, int mp4, char* error,
                                 size_t errorSize)
{
    // MP4 gets AAC and Matroska gets FLAC.
    const AVCodec* codec = avcodec_find_encoder(mp4 ? AV_CODEC_ID_AAC : AV_CODEC_ID_FLAC);
    if (!codec) {
        snprintf(error, errorSize, "this FFmpeg has no %s encoder", mp4 ? "AAC" : "FLAC");
        return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) {
        snprintf(error, errorSize, "out of memory");
        return nullptr;
    }
    file->sound = c;
    // The sample formats match what EncodeSound writes: planar float for AAC, interleaved 16-bit
    // for FLAC.
    c->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    c->sample_rate = o->sampleRate;
    c->time_base = AVRational{ 1, o->sampleRate };
    // Always two channels, because the sound arrives as left-right pairs.
    av_channel_layout_default(&c->ch_layout, 2);
    if (mp4)
        c->bit_rate = 192000;
    if (file->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int result = avcodec_open2(c, codec, nullptr);
    if (result < 0) {
        ErrorText(error, errorSize, codec->name, result);
        return nullptr;
    }
    return c;
}

AVStream* AddStream(VideoFile* file, AVCodecContext* c, char* error, size_t errorSize)
{
    AVStream* s = avformat_new_stream(file->format, nullptr);
    // The stream copies the opened encoder's parameters, so it must be added after avcodec_open2.
    if (!s || avcodec_parameters_from_context(s->codecpar, c) < 0) {
        snprintf(error, errorSize, "out of memory");
        return nullptr;
    }
    // Only a request: the muxer may pick another time base when the header is written, which
    // Encode allows for.
    s->time_base = c->time_base;
    return s;
}

}  // namespace

int VideoFilePresetKnown(const char* name)
{
    static const char* const presets[] = { "ultrafast", "superfast", "veryfast", "faster", "fast",
                                           "medium",    "slow",      "slower",   "veryslow" };
    // Names match exactly, case included; a null name matches none.
    for (const char* p : presets)
        if (name && !strcmp(name, p))
            return 1;
    return 0;
}

VideoFile* VideoFileOpen(const char* path, const VideoFileOptions* o, char* error, size_t errorSize, int* diskFull)
{
    // Filled first so that no failure path leaves the error empty; it is cleared only on success.
    snprintf(error, errorSize, "unknown error");
    if (diskFull)
        *diskFull = 0;
    const char* extension = Extension(path);
    const int mkv = !strcasecmp(extension, ".mkv"), mp4 = !strcasecmp(extension, ".mp4");
    if (!mkv && !mp4) {
        snprintf(error, errorSize, "'%s': unknown extension, use .mkv or .mp4", path);
        return nullptr;
    }
    if (o->lossless && !mkv) {
        snprintf(error, errorSize, "'%s': lossless capture needs a .mkv file", path);
        return nullptr;
    }
    if (o->preset && !VideoFilePresetKnown(o->preset)) {
        snprintf(error, errorSize, "unknown H.264 preset '%s'", o->preset);
        return nullptr;
    }
    // Every check up to here fails before any file or FFmpeg object exists.
    if (o->width < 1 || o->height < 1 || o->framesPerSecond < 1 || o->sampleRate < 1) {
        snprintf(error, errorSize, "bad picture size or rate");
        return nullptr;
    }
    // Sets FFmpeg's log level for the whole process, so only errors are logged.
    av_log_set_level(AV_LOG_ERROR);

    VideoFile* file = new VideoFile{};
    // Created first: the muxer knows the file by the name it writes at.
    const char* writeAt = OutputFileBegin(&file->output, path, 1);
    // *diskFull is judged from errno as it stands after OutputFileBegin.
    if (!writeAt) {
        if (diskFull)
            *diskFull = DiskFull(AVERROR(errno));
        snprintf(error, errorSize, "cannot write '%s': %s", path, strerror(errno));
        return Fail(file);
    }
    file->outputBegun = 1;
    // The container is chosen by name from the extension and given the name actually written at.
    if (avformat_alloc_output_context2(&file->format, nullptr, mkv ? "matroska" : "mp4", writeAt) < 0 ||
        !file->format) {
        snprintf(error, errorSize, "this FFmpeg cannot write %s files", mkv ? "Matroska" : "MP4");
        return Fail(file);
    }
    // The sound encoder is opened only after the video encoder succeeded; each one writes its own
    // error.
    if (!OpenVideoEncoder(file, o, error, errorSize) || !OpenSoundEncoder(file, o, mp4, error, errorSize))
        return Fail(file);
    file->videoStream = AddStream(file, file->video, error, errorSize);
    // The sound stream is made only after the video stream, so checking it alone covers both.
    file->soundStream = file->videoStream ? AddStream(file, file->sound, error, errorSize) : nullptr;
    if (!file->soundStream)
        return Fail(file);
    file->videoStream->avg_frame_rate = file->video->framerate;

    file->picture = av_frame_alloc();
    file->soundFrame = av_frame_alloc();
    file->packet = av_packet_alloc();
    if (!file->picture || !file->soundFrame || !file->packet) {
        snprintf(error, errorSize, "out of memory");
        return Fail(file);
    }
    file->picture->format = file->video->pix_fmt;
    file->picture->width = o->width;
    file->picture->height = o->height;
    // The picture's buffer is allocated once and reused; WritePicture makes it writable again
    // before each fill.
    if (av_frame_get_buffer(file->picture, 0) < 0) {
        snprintf(error, errorSize, "out of memory");
        return Fail(file);
    }
    const int variable = file->sound->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    // An encoder with a fixed frame size is fed exactly that many pairs (1024 for AAC, for
    // example); one that takes any size gets 4096 at a time.
    file->soundFrameSize = file->sound->frame_size > 0 && !variable ? file->sound->frame_size : 4096;
    AVFrame* s = file->soundFrame;
    s->format = file->sound->sample_fmt;
    s->sample_rate = file->sound->sample_rate;
    s->nb_samples = file->soundFrameSize;
    if (av_channel_layout_copy(&s->ch_layout, &file->sound->ch_layout) < 0 || av_frame_get_buffer(s, 0) < 0) {
        snprintf(error, errorSize, "out of memory");
        return Fail(file);
    }
    // Only H.264 needs a conversion; point sampling keeps each source pixel's colour where the
    // 4:2:0 planes are made.
    if (file->video->pix_fmt != AV_PIX_FMT_BGR0) {
        file->convert = sws_getContext(o->width, o->height, AV_PIX_FMT_BGR0, o->width, o->height,
                                       file->video->pix_fmt, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr,
                                       nullptr);
        if (!file->convert) {
            snprintf(error, errorSize, "no pixel conversion to %s", av_get_pix_fmt_name(file->video->pix_fmt));
            return Fail(file);
        }
    }

    // Room for a long path; a longer one is cut short by snprintf.
    char what[1100];
    snprintf(what, sizeof what, "cannot write '%s'", path);
    // Opened at writeAt, the name OutputFileBegin gave, not at path.
    int result = avio_open(&file->format->pb, writeAt, AVIO_FLAG_WRITE);
    if (result < 0) {
        if (diskFull)
            *diskFull = DiskFull(result);
        ErrorText(error, errorSize, what, result);
        return Fail(file);
    }
    AVDictionary* muxerOptions = nullptr;
    // faststart moves the MP4 index to the front when the trailer is written, so the file can
    // start playing before it is fully read.
    if (mp4)
        av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    result = avformat_write_header(file->format, &muxerOptions);
    av_dict_free(&muxerOptions);
    // The header reaches the disk now: a full disk shows before the show starts.
    if (result >= 0) {
        avio_flush(file->format->pb);
        // The buffer's error also catches a flush that failed after a successful header.
        result = file->format->pb->error;
    }
    if (result < 0) {
        if (diskFull)
            *diskFull = DiskFull(result);
        ErrorText(error, errorSize, what, result);
        return Fail(file);
    }
    // An empty error marks success.
    error[0] = 0;
    return file;
}

// Fills the next picture through fill(context, planes, pitches) and encodes it.
template <class Fill>
static int WritePicture(VideoFile* file, Fill fill)
{
    // After a failure every later picture is refused, so the error text stays that of the first
    // failure.
    if (!file || file->failed)
        return 0;
    AVFrame* f = file->picture;
    int result = av_frame_make_writable(f);
    if (result < 0) {
        ErrorText(file->error, sizeof file->error, "picture buffer", result);
        file->failed = 1;
        return 0;
    }
    fill(f);
    // The frame number is the time stamp. It advances even when encoding then fails, but the file
    // is failed from then on.
    f->pts = file->framesWritten++;
    if (!Encode(file, file->video, file->videoStream, f)) {
        file->failed = 1;
        return 0;
    }
    return 1;
}

int VideoFileWriteFrame(VideoFile* file, const uint32_t* pixels, int pitchBytes)
{
    return WritePicture(file, [&](AVFrame* f) {
        // For H.264 the bgr0 picture is converted into the frame's three planes in one call.
        if (file->convert) {
            const uint8_t* planes[1] = { (const uint8_t*)pixels };
            const int pitches[1] = { pitchBytes };
            sws_scale(file->convert, planes, pitches, 0, file->video->height, f->data, f->linesize);
        } else {
            // Otherwise rows are copied one at a time, since the caller's pitch and the frame's
            // line size may differ. Only width × 4 bytes per row are taken.
            const size_t rowBytes = (size_t)file->video->width * 4;
            for (int y = 0; y < file->video->height; y++)
                memcpy(f->data[0] + (size_t)y * (size_t)f->linesize[0],
                       (const uint8_t*)pixels + (size_t)y * (size_t)pitchBytes, rowBytes);
        }
    });
}

// Tells the caller it may fill the 4:2:0 planes itself through VideoFileWritePlanes, skipping the
// conversion.
int VideoFileTakesYuv420(const VideoFile* file) { return file && file->video->pix_fmt == AV_PIX_FMT_YUV420P; }

int VideoFileWritePlanes(VideoFile* file, void (*fill)(void* context, uint8_t* const planes[3], const int pitches[3]),
                         void* context)
{
    // fill receives the frame's own planes and line sizes and must write them in the encoder's
    // pixel format.
    return WritePicture(file, [&](AVFrame* f) { fill(context, f->data, f->linesize); });
}

int VideoFileWriteSound(VideoFile* file, const int16_t* samples, size_t frames)
{
    if (!file || file->failed)
        return 0;
    // frames counts left-right pairs, so twice as many samples are queued.
    file->pending.insert(file->pending.end(), samples, samples + frames * 2);
    // Only whole encoder frames go out here: with 1024-pair frames, 1500 queued pairs encode one
    // frame and leave 476 waiting.
    while (file->pending.size() >= (size_t)file->soundFrameSize * 2)
        if (!EncodeSound(file, file->soundFrameSize)) {
            file->failed = 1;
            return 0;
        }
    return 1;
}

int VideoFileFlush(VideoFile* file)
{
    // Pushes buffered bytes to the file so that a full disk shows now; the encoders keep what they
    // hold.
    if (!file || file->failed)
        return 0;
    avio_flush(file->format->pb);
    if (WriteFailed(file)) {
        file->failed = 1;
        return 0;
    }
    return 1;
}

int VideoFileClose(VideoFile* file, char* error, size_t errorSize)
{
    // The error is empty unless this close fails.
    if (errorSize)
        error[0] = 0;
    if (!file)
        return 0;
    int ok = !file->failed;
    // Remaining sound goes out first, then both encoders are drained, then the trailer is written.
    // Each step runs only while every step before it succeeded.
    if (ok && !file->pending.empty()) {
        // A short last frame where the encoder takes one; else padded with silence.
        if (!(file->sound->codec->capabilities &
              (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)))
            file->pending.resize((size_t)file->soundFrameSize * 2, 0);
        // Without either capability, 476 waiting pairs are padded with silence to a full 1024;
        // with one of them they go out as a short frame of 476.
        ok = EncodeSound(file, (int)(file->pending.size() / 2));
    }
    if (ok)
        ok = Encode(file, file->video, file->videoStream, nullptr);
    if (ok)
        ok = Encode(file, file->sound, file->soundStream, nullptr);
    // After a failure the file is removed: no index is needed.
    if (ok) {
        const int trailer = av_write_trailer(file->format);
        if (trailer < 0) {
            ErrorText(file->error, sizeof file->error, "writing the index failed", trailer);
            ok = 0;
        }
    }
    if (ok && WriteFailed(file))
        ok = 0;
    // The buffer is closed even after a failure; a failure to close counts only when nothing
    // failed before.
    if (avio_closep(&file->format->pb) < 0 && ok) {
        snprintf(file->error, sizeof file->error, "closing the file failed");
        ok = 0;
    }
    // Cleared before OutputFileEnd so that Free does not end the output a second time.
    file->outputBegun = 0;
    // ok decides how the output ends; a failure of an otherwise successful end is reported with
    // errno's text.
    if (!OutputFileEnd(&file->output, ok) && ok) {
        snprintf(file->error, sizeof file->error, "%s", strerror(errno));
        ok = 0;
    }
    // The caller gets the first failure's text, because later steps write the error only while ok
    // still holds.
    if (!ok && errorSize)
        snprintf(error, errorSize, "%s", file->error);
    // The file is freed on every path, so the pointer must not be used after this call.
    Free(file);
    return ok;
}

// Empty for a null file, and for a file with no failure, since error starts zeroed.
const char* VideoFileError(const VideoFile* file) { return file ? file->error : ""; }
// The name of the encoder actually chosen; empty for a null file.
const char* VideoFileVideoCodec(const VideoFile* file) { return file ? file->video->codec->name : ""; }
const char* VideoFileSoundCodec(const VideoFile* file) { return file ? file->sound->codec->name : ""; }
