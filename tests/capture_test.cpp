// Capture into video files: the scaler, the soundtrack's timeline, and the
// built program writing files that libavformat reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "app/capture.h"
#include "app/demo.h"
#include "app/music.h"
#include "core/log.h"
#include "jpeg_fixture.h"
#include "mp3_fixture.h"
#include "platform/mp3.h"
#include "platform/videofile.h"
#include "zip_fixture.h"
#include "tests/fullfs_fixture.h"
#include "tests/program_fixture.h"

namespace {

// ---- Reading files back ----

struct Media {
    bool opened = false;
    int width = 0, height = 0;
    std::string videoCodec, soundCodec;
    double duration = 0.0;                  // seconds, from the container
    int videoFrames = 0;
    std::vector<double> frameTimes;         // seconds
    std::vector<std::vector<uint8_t>> kept; // RGB24 pictures of the requested frames
    std::vector<int16_t> sound;             // interleaved stereo
    int soundRate = 0;
    int decodeErrors = 0;
};

std::vector<uint8_t> ToRgb(const AVFrame* f)
{
    std::vector<uint8_t> rgb((size_t)f->width * f->height * 3);
    SwsContext* s = sws_getContext(f->width, f->height, (AVPixelFormat)f->format, f->width, f->height,
                                   AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    uint8_t* planes[1] = { rgb.data() };
    const int pitches[1] = { f->width * 3 };
    sws_scale(s, f->data, f->linesize, 0, f->height, planes, pitches);
    sws_freeContext(s);
    return rgb;
}

void TakeSound(Media* m, const AVFrame* f)
{
    const int channels = f->ch_layout.nb_channels;
    for (int i = 0; i < f->nb_samples; i++)
        for (int ch = 0; ch < 2; ch++) {
            const int c = std::min(ch, channels - 1);
            int16_t v = 0;
            if (f->format == AV_SAMPLE_FMT_S16)
                v = ((const int16_t*)f->data[0])[i * channels + c];
            else if (f->format == AV_SAMPLE_FMT_FLTP)
                v = (int16_t)std::clamp(((const float*)f->data[c])[i] * 32768.0f, -32768.0f, 32767.0f);
            m->sound.push_back(v);
        }
}

// Decodes every packet; keeps the pictures of the frames listed in keep.
Media ReadMedia(const std::string& path, const std::vector<int>& keep = {})
{
    Media m;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return m;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return m;
    }
    m.opened = true;
    m.duration = format->duration > 0 ? (double)format->duration / AV_TIME_BASE : 0.0;
    std::vector<AVCodecContext*> decoders(format->nb_streams, nullptr);
    for (unsigned i = 0; i < format->nb_streams; i++) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        if (!codec)
            continue;
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], p);
        avcodec_open2(decoders[i], codec, nullptr);
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            m.width = p->width;
            m.height = p->height;
            m.videoCodec = codec->name;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            m.soundCodec = codec->name;
            m.soundRate = p->sample_rate;
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto drain = [&](unsigned index) {
        AVCodecContext* d = decoders[index];
        while (avcodec_receive_frame(d, f) == 0) {
            if (d->codec_type == AVMEDIA_TYPE_VIDEO) {
                const AVRational tb = format->streams[index]->time_base;
                m.frameTimes.push_back((double)f->best_effort_timestamp * tb.num / tb.den);
                if (std::find(keep.begin(), keep.end(), m.videoFrames) != keep.end())
                    m.kept.push_back(ToRgb(f));
                m.videoFrames++;
            } else {
                TakeSound(&m, f);
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        const unsigned index = (unsigned)packet->stream_index;
        if (index < decoders.size() && decoders[index]) {
            if (avcodec_send_packet(decoders[index], packet) < 0)
                m.decodeErrors++;
            drain(index);
        }
        av_packet_unref(packet);
    }
    for (unsigned i = 0; i < decoders.size(); i++)
        if (decoders[i]) {
            avcodec_send_packet(decoders[i], nullptr);
            drain(i);
        }
    for (AVCodecContext*& d : decoders)
        avcodec_free_context(&d);
    av_frame_free(&f);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return m;
}

std::vector<int16_t> DecodeMp3(const std::string& path)
{
    std::vector<int16_t> all;
    Mp3Decoder* d = Mp3Open(path.c_str());
    if (!d)
        return all;
    int16_t chunk[4096 * 2];
    size_t got;
    while ((got = Mp3Read(d, chunk, 4096)) > 0)
        all.insert(all.end(), chunk, chunk + got * 2);
    Mp3Close(d);
    return all;
}

// ---- The show on disk: six credits pictures and three short tracks ----

constexpr double mainSeconds = 0.5, endSeconds = 1.3;

std::string showDirectory;

// The show's directory is made once per process and removed at its end.
class ShowCleanup : public testing::Environment {
public:
    void TearDown() override
    {
        if (!showDirectory.empty())
            std::system(("rm -rf '" + showDirectory + "'").c_str());
    }
};
testing::Environment* const showCleanup = testing::AddGlobalTestEnvironment(new ShowCleanup);

std::string ShowDirectory()
{
    std::string& dir = showDirectory;
    if (!dir.empty())
        return dir;
    char pattern[] = "/tmp/qb_capture_XXXXXX";
    if (!mkdtemp(pattern))
        return "";
    dir = pattern;
    const char* names[6] = { "sw", "c1", "c2", "c3", "c4", "c5" };
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 6; i++) {
        std::vector<uint8_t> rgb(500 * 300 * 3);
        for (int y = 0; y < 300; y++)
            for (int x = 0; x < 500; x++) {
                uint8_t* p = &rgb[((size_t)y * 500 + x) * 3];
                p[0] = (uint8_t)(x * 7 + i * 40);
                p[1] = (uint8_t)(y * 5 + x / 3);
                p[2] = (uint8_t)((x ^ y) + i * 60);
            }
        entries.push_back({ std::string("maps/credits/") + names[i] + ".jpg", EncodeJpeg(rgb, 500, 300, 3, 90) });
    }
    if (!WriteZip(dir + "/demo.zip", entries) || !WriteTestMp3(dir + "/intro.mp3", 1.0) ||
        !WriteTestMp3(dir + "/main.mp3", mainSeconds) || !WriteTestMp3(dir + "/end.mp3", endSeconds))
        return "";
    return dir;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        show = ShowDirectory();
        ASSERT_FALSE(show.empty());
        char pattern[] = "/tmp/qb_capture_out_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // The program in the output directory, the show from its own; the exit code.
    int Run(const std::string& arguments, const std::string& environment = "")
    {
        const std::string command = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy " +
                                    environment + " '" + BuiltProgram() + "' --data '" + show + "' " + arguments +
                                    " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        err = ReadText(dir + "/err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string show, dir, err;
};

// Pixels of a scaled picture against the nearest pixels of a screenshot.
int ScaledDifferences(const std::vector<uint8_t>& big, int width, int height, const std::vector<uint8_t>& shot,
                      int shotWidth, int shotHeight)
{
    int differences = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* a = &big[((size_t)y * width + x) * 3];
            const uint8_t* b = &shot[((size_t)(y * shotHeight / height) * shotWidth + x * shotWidth / width) * 3];
            differences += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
        }
    return differences;
}

// Without scenes the three 3D parts last one frame each: the credits and
// their track start at frame 3. Frame 0 already plays main.mp3, as track 1
// is switched away in the same frame.
constexpr int creditsFrame = 3;

TEST_F(Capture, LosslessFileHoldsTheScreenshotsAndTheSoundOnTheFrameTimeline)
{
    // The screenshots of a run without capture: every fifth frame at 25 fps
    // (frame k shows at k * 40 ms; a shot takes the first frame at or after
    // its time), 2.8 s being in the credits' first wipe.
    std::vector<int> frames;
    std::string shotArguments;
    for (int k = 0; k <= 70; k += 5) {
        frames.push_back(k);
        char shot[64];
        snprintf(shot, sizeof shot, " --shot %.3f:s%02d.png", k ? k * 0.04 - 0.001 : 0.0, k);
        shotArguments += shot;
    }
    ASSERT_EQ(0, Run("--headless --fps 25 --quiet" + shotArguments)) << err;
    std::vector<std::vector<uint8_t>> shots;
    for (int k : frames) {
        char name[32];
        snprintf(name, sizeof name, "/s%02d.png", k);
        const Media png = ReadMedia(dir + name, { 0 });
        ASSERT_EQ(1u, png.kept.size()) << name;
        ASSERT_EQ(500, png.width);
        shots.push_back(png.kept[0]);
    }
    // The wipe frame is no copy of a still picture.
    EXPECT_NE(shots[5], shots.back());

    const std::vector<int16_t> mainTrack = DecodeMp3(show + "/main.mp3");
    const std::vector<int16_t> endTrack = DecodeMp3(show + "/end.mp3");
    ASSERT_GT(mainTrack.size(), 0u);
    ASSERT_GT(endTrack.size(), 0u);
    const size_t switchAt = (size_t)CaptureSampleStart(creditsFrame, 25, 44100) * 2;
    ASSERT_LT(switchAt, mainTrack.size());

    // The same file whether the encoder works alone or with helpers.
    for (const char* threads : { "1", "4" }) {
        SCOPED_TRACE(std::string("encoder threads ") + threads);
        ASSERT_EQ(0, Run("--capture show.mkv --lossless --fps 25 --duration 3 --scale 2 --quiet"
                         " --shot 2.8:capture-shot.png",
                         std::string("QB_ENCODER_THREADS=") + threads)) << err;
        const Media m = ReadMedia(dir + "/show.mkv", frames);
        ASSERT_TRUE(m.opened);
        EXPECT_EQ("ffv1", m.videoCodec);
        EXPECT_EQ("flac", m.soundCodec);
        EXPECT_EQ(1000, m.width);
        EXPECT_EQ(600, m.height);
        EXPECT_EQ(75, m.videoFrames);
        EXPECT_EQ(0, m.decodeErrors);
        EXPECT_NEAR(3.0, m.duration, 0.05);
        ASSERT_EQ(75u, m.frameTimes.size());
        for (int i = 0; i < 75; i++)
            EXPECT_NEAR(i / 25.0, m.frameTimes[(size_t)i], 0.002) << i;

        ASSERT_EQ(frames.size(), m.kept.size());
        for (size_t i = 0; i < frames.size(); i++)
            EXPECT_EQ(0, ScaledDifferences(m.kept[i], 1000, 600, shots[i], 500, 300)) << "frame " << frames[i];
        // A shot taken during the capture is the same frame.
        EXPECT_EQ(ReadText(dir + "/s70.png"), ReadText(dir + "/capture-shot.png"));

        // 3 s of sound, sample for sample: main.mp3 from frame 0, then end.mp3
        // from its first sample at the credits' first frame, looping.
        ASSERT_EQ(44100 * 2 * 3u, m.sound.size());
        EXPECT_EQ(44100, m.soundRate);
        size_t wrong = 0, firstWrong = 0;
        for (size_t i = 0; i < m.sound.size(); i++) {
            const int16_t expected = i < switchAt ? mainTrack[i] : endTrack[(i - switchAt) % endTrack.size()];
            if (m.sound[i] != expected && !wrong++)
                firstWrong = i;
        }
        EXPECT_EQ(0u, wrong) << "first at sample " << firstWrong / 2;
        EXPECT_LT(endTrack.size(), m.sound.size() - switchAt);     // the loop was reached
    }
}

// A frame drawn at another size is large enough to be copied into the queue
// by every drawing thread, a band of rows each: the file still holds the
// screenshots pixel for pixel.
TEST_F(Capture, LosslessAtAnotherFrameSizeHoldsTheScreenshots)
{
    const std::vector<int> frames = {0, 10, 20};
    ASSERT_EQ(0, Run("--headless --fps 25 --resolution 800x400 --threads 3 --quiet"
                     " --shot 0:b00.png --shot 0.399:b10.png --shot 0.799:b20.png")) << err;
    ASSERT_EQ(0, Run("--capture big.mkv --lossless --fps 25 --duration 1 --resolution 800x400 --threads 3 --quiet"))
        << err;
    const Media m = ReadMedia(dir + "/big.mkv", frames);
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(800, m.width);
    EXPECT_EQ(400, m.height);
    ASSERT_EQ(frames.size(), m.kept.size());
    for (size_t i = 0; i < frames.size(); i++) {
        char name[32];
        snprintf(name, sizeof name, "/b%02d.png", frames[i]);
        const Media png = ReadMedia(dir + name, { 0 });
        ASSERT_EQ(1u, png.kept.size()) << name;
        EXPECT_EQ(0, ScaledDifferences(m.kept[i], 800, 400, png.kept[0], 800, 400)) << "frame " << frames[i];
    }
}

TEST_F(Capture, InterlacedFramesAreTheHalfFrameStretched)
{
    ASSERT_EQ(0, Run("--capture half.mkv --lossless --scale 1 --interlaced --fps 25 --duration 1 --quiet"
                     " --shot 0.5:half.png")) << err;
    // The shot is the first frame at or after 0.5 s: frame 13 (520 ms).
    const Media m = ReadMedia(dir + "/half.mkv", { 13 });
    ASSERT_EQ(1u, m.kept.size());
    EXPECT_EQ(500, m.width);
    EXPECT_EQ(300, m.height);
    const Media png = ReadMedia(dir + "/half.png", { 0 });
    ASSERT_EQ(1u, png.kept.size());
    ASSERT_EQ(150, png.height);
    EXPECT_EQ(0, ScaledDifferences(m.kept[0], 500, 300, png.kept[0], 500, 150));
}

TEST_F(Capture, Mp4WithH264AndAacFittedIntoASize)
{
    ASSERT_EQ(0, Run("--capture clip.mp4 --fps 30 --duration 1 --size 640x480 --crf 30")) << err;
    EXPECT_NE(std::string::npos, err.find("wrote 30 frames")) << err;
    const Media m = ReadMedia(dir + "/clip.mp4", { 29 });
    ASSERT_TRUE(m.opened);
    EXPECT_EQ("h264", m.videoCodec);
    EXPECT_EQ("aac", m.soundCodec);
    EXPECT_EQ(640, m.width);
    EXPECT_EQ(480, m.height);
    EXPECT_EQ(30, m.videoFrames);
    EXPECT_NEAR(1.0, m.duration, 0.1);
    // AAC adds its priming; at least the whole second is there.
    EXPECT_GE(m.sound.size(), 44100 * 2u);
    // 640 x 384 of picture with black bands of 48 rows above and below.
    ASSERT_EQ(1u, m.kept.size());
    const std::vector<uint8_t>& p = m.kept[0];
    for (int y : { 0, 40, 440, 479 })
        for (int x : { 0, 320, 639 })
            EXPECT_LT(p[((size_t)y * 640 + x) * 3 + 1], 24) << x << "," << y;
    int bright = 0;
    for (int x = 0; x < 640; x++)
        bright += p[((size_t)240 * 640 + x) * 3 + 1] > 40;
    EXPECT_GT(bright, 100);
}

TEST_F(Capture, PresetAndThreadsReachTheH264Encoder)
{
    // x264 writes its settings into the stream; each preset has its own
    // subpixel search depth (ultrafast 0, superfast 1, medium 7, veryslow 10).
    struct Case {
        const char* arguments;
        const char* environment;
        std::vector<const char*> settings;
    };
    const Case cases[] = {
        { "", "", { " subme=1 " } },
        { "--preset ultrafast", "", { " subme=0 " } },
        { "--preset medium", "QB_ENCODER_THREADS=1", { " subme=7 ", " threads=1 " } },
        { "--preset veryslow", "QB_ENCODER_THREADS=3", { " subme=10 ", " threads=3 " } },
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.arguments);
        ASSERT_EQ(0, Run(std::string("--capture p.mkv --fps 25 --duration 0.2 --scale 1 --quiet ") + t.arguments,
                         t.environment)) << err;
        const std::string bytes = ReadText(dir + "/p.mkv");
        for (const char* setting : t.settings)
            EXPECT_NE(std::string::npos, bytes.find(setting)) << setting;
        const Media m = ReadMedia(dir + "/p.mkv");
        EXPECT_EQ(5, m.videoFrames);
        EXPECT_EQ(0, m.decodeErrors);
    }
}

TEST_F(Capture, FileErrorsGiveOneLineAndExitTwoOrOneWhenTheDiskFills)
{
    const char* const cases[] = {
        "--capture /nonexistent/dir/out.mkv",
        "--capture out.avi",
        "--capture out",
        "--capture out.mp4 --lossless",
        "--capture out.mkv --size 641x480",     // H.264 needs even sizes
    };
    for (const char* arguments : cases) {
        EXPECT_EQ(2, Run(arguments)) << arguments;
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << arguments << ": " << err;
        EXPECT_EQ(0u, err.find("quellbrook: ")) << err;
    }
    EXPECT_NE(0, access((dir + "/out.mp4").c_str(), F_OK));
    EXPECT_NE(0, access((dir + "/out.mkv").c_str(), F_OK));
    EXPECT_NE(0, access((dir + "/out").c_str(), F_OK));

    // A full disk during the capture: the show ends, one line, exit code 1;
    // also when the writer thread is far behind the show.
    ASSERT_EQ(0, symlink("/dev/full", (dir + "/full.mkv").c_str()));
    for (const char* arguments : { "--capture full.mkv --lossless --fps 25 --quiet",
                                   "--capture full.mkv --preset veryslow --fps 25 --quiet" }) {
        EXPECT_EQ(1, Run(arguments)) << arguments;
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << arguments << ": " << err;
        EXPECT_NE(std::string::npos, err.find("No space left")) << arguments << ": " << err;
    }
}

// A disk that fills up during the capture: the first failed write stops the
// show within the queue's four frames and the one in hand, with one line,
// code 1 and no file left. Counted in frames: what the writer finished before
// the failed write (the line) against what the show drew (the log).
TEST_F(Capture, DiskFillingUpStopsTheShowAtTheFirstFailedWrite)
{
    const std::string full = dir + "/full";
    ASSERT_EQ(0, mkdir(full.c_str(), 0755));
    if (!MountSmallFileSystem(full, 1024 * 1024, 192 * 1024)) GTEST_SKIP() << "no tmpfs can be mounted here";
    for (const char* name : { "fill.mkv", "fill.mp4" }) {
        SCOPED_TRACE(name);
        const std::string target = full + "/" + name;
        std::remove((dir + "/run.log").c_str());
        EXPECT_EQ(1, Run("--capture '" + target + "' --fps 25 --scale 1 --quiet --log run.log")) << err;
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
        long long written = -1, drawn = -1;
        const size_t after = err.find(") after ");
        ASSERT_NE(std::string::npos, after) << err;
        ASSERT_EQ(1, sscanf(err.c_str() + after, ") after %lld frames", &written)) << err;
        EXPECT_NE(std::string::npos, err.find("No space left on device")) << err;
        const std::string log = ReadText(dir + "/run.log");
        const size_t stopped = log.find("Capture: the show stopped after ");
        ASSERT_NE(std::string::npos, stopped) << log;
        ASSERT_EQ(1, sscanf(log.c_str() + stopped, "Capture: the show stopped after %lld frames", &drawn));
        EXPECT_GT(written, 0) << "the header and some frames fitted";
        EXPECT_GE(drawn, written);
        EXPECT_LE(drawn, written + 4 + 2);
        EXPECT_LT(drawn, 678);      // the whole show at 25 fps
        EXPECT_EQ(std::vector<std::string>{ "filler" }, DirectoryEntries(full)) << "a file was left behind";
    }
    UnmountSmallFileSystem(full);
}

TEST_F(Capture, BadCaptureOptionsExitTwo)
{
    const char* const cases[] = {
        "--capture", "--scale 2", "--lossless", "--duration 3", "--capture a.mkv --scale 0",
        "--capture a.mkv --scale 9",
        "--capture a.mkv --scale 2 --size 640x480", "--capture a.mkv --size 640", "--capture a.mkv --size 8x8",
        "--capture a.mkv --crf 52", "--capture a.mkv --lossless --crf 10", "--capture a.mkv --duration 0",
        "--capture a.mkv --duration x", "--capture a.mkv --window", "--capture a.mkv --benchmark",
        "--preset fast", "--capture a.mkv --preset", "--capture a.mkv --preset fastest",
        "--capture a.mkv --preset placebo", "--capture a.mkv --preset Fast", "--capture a.mkv --lossless --preset fast",
    };
    for (const char* arguments : cases) {
        EXPECT_EQ(2, Run(arguments)) << arguments;
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << arguments << ": " << err;
    }
    EXPECT_NE(0, access((dir + "/a.mkv").c_str(), F_OK));
}

// The file being written under its temporary name beside path (".NAME.XXXXXX").
std::string Temporary(const std::string& dir, const std::string& name)
{
    for (const std::string& entry : DirectoryEntries(dir))
        if (entry.rfind("." + name + ".", 0) == 0)
            return dir + "/" + entry;
    return "";
}

// The program capturing the show into dir/name, started in the background;
// returns once frames are on their way: once the file has grown past its
// header (waitForData), or once the first frame's log line is out.
pid_t StartCapture(const std::string& dir, const std::string& show, const std::string& name,
                   const std::vector<const char*>& arguments, bool waitForData)
{
    const std::string path = dir + "/" + name;
    std::remove((dir + "/err.txt").c_str());
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stdout) || !freopen("err.txt", "w", stderr))
            _exit(99);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
        for (int s : { SIGINT, SIGTERM, SIGHUP })
            signal(s, SIG_DFL);
        const std::string binary = BuiltProgram();
        // --verbose: the first frame's line goes to standard error too.
        std::vector<const char*> argv = { binary.c_str(), "--data", show.c_str(), "--capture", path.c_str(),
                                          "--fps", "25", "--verbose" };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(nullptr);
        execv(binary.c_str(), (char* const*)argv.data());
        _exit(98);
    }
    for (int i = 0; pid > 0 && i < 12000; i++) {
        struct stat info {};
        if (waitForData ? stat(Temporary(dir, name).c_str(), &info) == 0 && info.st_size > 400000
                        : ReadText(dir + "/err.txt").find("Capturing to") != std::string::npos)
            break;
        usleep(5000);
    }
    return pid;
}

TEST_F(Capture, InterruptEndsTheFileSoThatItPlaysWithEveryQueuedFrame)
{
    enum How { OneSignal, TwoSignals10MsApart, TwoSignalsAtOnce };
    struct Case {
        const char* name;
        std::vector<const char*> arguments;
        bool waitForData;       // else for the log line of the first frame
        How how;                // a second signal waits for the file too
    };
    // FFV1 keeps up with the show; H.264 at its slowest preset lags far
    // behind, so frames wait in the queue and in the encoder, and finishing
    // the file takes a while.
    const Case cases[] = {
        { "cut.mkv", { "--lossless", "--scale", "1" }, true, OneSignal },
        { "busy.mkv", { "--preset", "veryslow", "--scale", "2" }, false, TwoSignals10MsApart },
        { "busy.mp4", { "--preset", "veryslow", "--scale", "1" }, false, TwoSignalsAtOnce },
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string path = dir + "/" + t.name;
        const pid_t pid = StartCapture(dir, show, t.name, t.arguments, t.waitForData);
        ASSERT_GT(pid, 0);
        if (t.how == TwoSignalsAtOnce) {
            SignalAllAtOnce(pid, { SIGINT, SIGTERM });
        } else {
            kill(pid, SIGINT);
            if (t.how == TwoSignals10MsApart) {
                usleep(10000);
                kill(pid, SIGINT);
            }
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        err = ReadText(dir + "/err.txt");
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(130, WEXITSTATUS(status)) << err;
        const size_t said = err.find("interrupted; ");
        ASSERT_NE(std::string::npos, said) << err;
        long long held = -1;
        ASSERT_EQ(1, sscanf(err.c_str() + err.find("holds the first ", said), "holds the first %lld", &held)) << err;
        // 10 ms apart the second may also come once the program has ended.
        if (t.how == TwoSignalsAtOnce) {
            EXPECT_NE(std::string::npos, err.find("quellbrook: finishing the file first")) << err;
        }
        EXPECT_EQ(std::string::npos, err.find("stopped at once")) << err;
        EXPECT_EQ("", Temporary(dir, t.name)) << "the temporary file is left";

        const Media m = ReadMedia(path);
        ASSERT_TRUE(m.opened);
        EXPECT_EQ(0, m.decodeErrors);
        EXPECT_GT(m.videoFrames, 0);
        EXPECT_LT(m.videoFrames, 678);      // the whole show at 25 fps
        // Every frame the show handed over is in the file, with its sound
        // (AAC adds its priming and pads its last block).
        EXPECT_EQ(held, m.videoFrames);
        const bool mp4 = std::string(t.name).ends_with(".mp4");
        EXPECT_NEAR(m.videoFrames / 25.0, m.duration, mp4 ? 0.1 : 0.05);
        if (mp4) {
            EXPECT_GE(m.sound.size(), (size_t)m.videoFrames * 1764 * 2);
        } else {
            EXPECT_EQ((size_t)m.videoFrames * 1764 * 2, m.sound.size());
        }
    }
}

// A third signal ends the program at once: the unfinished file keeps its
// temporary name, which the one line gives, and nothing is at the file's name.
TEST_F(Capture, ThirdSignalStopsAtOnceAndNamesTheIncompleteFile)
{
    const std::string path = dir + "/hurry.mkv";
    const pid_t pid = StartCapture(dir, show, "hurry.mkv", { "--lossless", "--scale", "1" }, true);
    ASSERT_GT(pid, 0);
    const std::string temporary = Temporary(dir, "hurry.mkv");
    ASSERT_NE("", temporary);
    SignalAllAtOnce(pid, { SIGINT, SIGTERM, SIGHUP });
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    err = ReadText(dir + "/err.txt");
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(130, WEXITSTATUS(status)) << err;
    EXPECT_NE(std::string::npos, err.find("quellbrook: interrupted again; stopped at once; '" + path +
                                          "' is incomplete, kept as '" + temporary + "'\n")) << err;
    EXPECT_NE(0, access(path.c_str(), F_OK));
    EXPECT_TRUE(NonEmptyFile(temporary));
}

// ---- In-process: the scaler and the sound of music events ----

struct Plane {
    int width, rows;
    std::vector<uint32_t> pixels;
};

Plane Pattern(int width, int rows)
{
    Plane p{ width, rows, std::vector<uint32_t>((size_t)width * rows) };
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < width; x++)
            p.pixels[(size_t)y * width + x] = 0xAB000000u | (uint32_t)(x * 131 + y * 7919) % 0xFFFFFFu;
    return p;
}

TEST(CaptureScaler, WholeFactorsFitsAndHalfFrames)
{
    struct Case {
        int scale, fitWidth, fitHeight;     // fitWidth 0: the factor
        int rows;                           // rendered rows: 300, or 150 when interlaced
        int outWidth, outHeight, innerX, innerY, innerWidth, innerHeight;
    };
    const Case cases[] = {
        { 1, 0, 0, 300, 500, 300, 0, 0, 500, 300 },
        { 3, 0, 0, 300, 1500, 900, 0, 0, 1500, 900 },
        { 2, 0, 0, 150, 1000, 600, 0, 0, 1000, 600 },
        { 2, 1920, 1080, 300, 1920, 1080, 60, 0, 1800, 1080 },
        { 2, 640, 480, 300, 640, 480, 0, 48, 640, 384 },
        { 2, 333, 700, 150, 333, 700, 0, 250, 333, 200 },
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.scale << " " << t.fitWidth << "x" << t.fitHeight << " rows " << t.rows);
        CaptureState c{};
        c.scale = t.scale;
        c.fitWidth = t.fitWidth;
        c.fitHeight = t.fitHeight;
        CaptureLayout(&c, 500, 300);
        ASSERT_EQ(t.outWidth, c.outWidth);
        ASSERT_EQ(t.outHeight, c.outHeight);
        EXPECT_EQ(t.innerX, c.innerX);
        EXPECT_EQ(t.innerY, c.innerY);
        ASSERT_EQ(t.innerWidth, c.innerWidth);
        ASSERT_EQ(t.innerHeight, c.innerHeight);
        // A pitch wider than the rows, as the frame buffer may have.
        const Plane p = Pattern(512, t.rows);
        for (int pass = 0; pass < 2; pass++)
            CaptureScale(&c, p.pixels.data(), 500, t.rows, 512 * 4);
        int wrong = 0, border = 0;
        for (int y = 0; y < c.outHeight; y++)
            for (int x = 0; x < c.outWidth; x++) {
                const uint32_t got = c.picture[(size_t)y * c.outWidth + x];
                const int ix = x - c.innerX, iy = y - c.innerY;
                if (ix < 0 || iy < 0 || ix >= c.innerWidth || iy >= c.innerHeight) {
                    border += got != 0;
                    continue;
                }
                // Nearest pixel; whole factors are exact repeats.
                const int sx = ix * 500 / c.innerWidth, sy = iy * t.rows / c.innerHeight;
                wrong += got != (p.pixels[(size_t)sy * 512 + sx] & 0xFFFFFFu);
            }
        EXPECT_EQ(0, wrong);
        EXPECT_EQ(0, border);
        if (!t.fitWidth) {
            const int k = t.scale * 300 / t.rows;
            EXPECT_EQ(c.picture[0], c.picture[(size_t)(k - 1) * c.outWidth + t.scale - 1]);
        }
    }
}

TEST(CaptureProgress, SpeedAndTimeLeftFollowTheRecentSamples)
{
    // 60 fps, started at wall second 100, 6000 frames in all; now is 110.
    struct Sample {
        int slot;
        double wall;
        int64_t frames;
    };
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        int count, next;
        int64_t written;
        double speed, left;
    };
    const Case cases[] = {
        // No samples: from the start, 1200 frames (20 s of show) in 10 s.
        { "none", {}, 0, 0, 1200, 2.0, 4800.0 / 60.0 / 2.0 },
        // From the oldest of two samples: 960 frames in 6 s.
        { "two", { { 0, 104.0, 240 }, { 1, 106.0, 600 } }, 2, 2, 1200, 960.0 / 60.0 / 6.0, 30.0 },
        // The ring has wrapped: the oldest is the next to be replaced.
        { "wrapped", { { 4, 109.9, 1190 }, { 5, 108.0, 1080 }, { 6, 108.1, 1090 } }, 16, 5, 1200, 1.0, 80.0 },
        // Samples under a second old: from the start.
        { "recent", { { 0, 109.5, 1170 }, { 1, 109.8, 1190 } }, 2, 2, 1200, 2.0, 40.0 },
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        CaptureState c{};
        c.framesPerSecond = 60;
        c.wallStart = 100.0;
        c.framesTotal = 6000;
        for (int i = 0; i < 16; i++) {
            c.recentWall[i] = 109.95;       // the slots not named: newer than any named one
            c.recentFrames[i] = 1195;
        }
        for (const Sample& s : t.samples) {
            c.recentWall[s.slot] = s.wall;
            c.recentFrames[s.slot] = s.frames;
        }
        c.recentCount = t.count;
        c.recentNext = t.next;
        double speed = 0.0, left = 0.0;
        CaptureRecentSpeed(&c, 110.0, t.written, &speed, &left);
        EXPECT_NEAR(t.speed, speed, 1e-9);
        EXPECT_NEAR(t.left, left, 1e-6);
    }
}

TEST(CaptureSound, SwitchesPausesAndSilenceFollowTheFrames)
{
    const std::string show = ShowDirectory();
    ASSERT_FALSE(show.empty());
    InitLog();
    logState.mirrorToStderr = 0;
    ApplyDefaultSettings();
    snprintf(settings.musicFile[0], sizeof settings.musicFile[0], "%s/main.mp3", show.c_str());
    snprintf(settings.musicFile[1], sizeof settings.musicFile[1], "%s/missing.mp3", show.c_str());
    snprintf(settings.musicFile[2], sizeof settings.musicFile[2], "%s/end.mp3", show.c_str());
    const std::string path = TestPath("sound.mkv");
    CaptureState& c = capture;
    c = CaptureState{};
    c.active = 1;
    c.path = path.c_str();
    c.framesPerSecond = 30;         // 1470 samples a frame
    c.scale = 1;
    c.lossless = 1;
    c.crf = -1;
    c.quiet = 1;
    char error[256];
    ASSERT_EQ(1, CaptureOpen(error, sizeof error)) << error;
    std::vector<uint32_t> plane(500 * 300, 0x123456);
    frame.frameBuffer = plane.data();
    frame.frameWidth = 500;
    frame.frameHeight = 300;
    frame.frameStride = 2000;

    // Frame: 0 start track 1; 1 paused; 2 still; 3 resumed; 4 switch to a
    // missing file; 5 switch to track 3; 6 stopped.
    musicEventHook(MusicStarted, 1, 0);
    CaptureFrame();
    musicEventHook(MusicPauseToggled, 0, 1);
    CaptureFrame();
    CaptureFrame();
    musicEventHook(MusicPauseToggled, 0, 0);
    CaptureFrame();
    musicEventHook(MusicStopped, 0, 0);
    musicEventHook(MusicStarted, 2, 0);
    CaptureFrame();
    musicEventHook(MusicStopped, 0, 0);
    musicEventHook(MusicStarted, 3, 0);
    CaptureFrame();
    musicEventHook(MusicStopped, 0, 0);
    CaptureFrame();
    EXPECT_EQ(0, CaptureClose());
    EXPECT_EQ(nullptr, musicEventHook);
    frame.frameBuffer = nullptr;
    EXPECT_NE(std::string::npos, std::string(logState.logText).find("missing.mp3")) << logState.logText;

    const Media m = ReadMedia(path);
    std::remove(path.c_str());
    ASSERT_EQ(7, m.videoFrames);
    ASSERT_EQ(7 * 1470 * 2u, m.sound.size());
    const std::vector<int16_t> one = DecodeMp3(show + "/main.mp3"), three = DecodeMp3(show + "/end.mp3");
    // 1470 sample pairs of a track or of the file, counted in frames.
    auto piece = [](const std::vector<int16_t>& t, int frame) {
        return std::vector<int16_t>(t.begin() + frame * 2940, t.begin() + (frame + 1) * 2940);
    };
    auto span = [&](int frame) { return piece(m.sound, frame); };
    auto part = [&](const std::vector<int16_t>& t, int from) { return piece(t, from); };
    const std::vector<int16_t> silence(2940, 0);
    EXPECT_EQ(part(one, 0), span(0));
    EXPECT_EQ(silence, span(1));
    EXPECT_EQ(silence, span(2));
    EXPECT_EQ(part(one, 1), span(3));      // resumed where it stopped
    EXPECT_EQ(silence, span(4));
    EXPECT_EQ(part(three, 0), span(5));
    EXPECT_EQ(silence, span(6));
}

}  // namespace
