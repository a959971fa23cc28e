// Videos of picture series, decoded back with FFmpeg's libraries.

#include <gtest/gtest.h>

// built with FFmpeg's libraries only
#ifdef TAVIK_VIDEO

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <fstream>

#include "media/OffscreenImages.h"
#include "media/VideoWriter.h"
#include "platform/Image.h"
#include "simulation/Simulation.h"
#include "simulation/user_folders_test_support.h"

namespace fs = std::filesystem;

namespace {

// Makes videos from series of PNG pictures, then opens the result with FFmpeg and checks what a
// player would see: size, frame count, timing and brightness. The tests paint pictures of a single
// grey level, so the mean luma of a decoded frame tells which picture it came from and hence
// whether the order was kept. Pictures and videos live in a folder that the fixture makes before a
// test and removes after it. Two tests call the video maker directly; the last goes through the
// console command and the process-wide hooks behind it, which it must clear again.
struct Decoded {
    int width = 0, height = 0, frames = 0;
    // the container's duration (s)
    double seconds = 0;
    AVRational timeBase{0, 1};
    std::vector<double> meanLuma;
    std::vector<int64_t> pts;
    // seconds between the first two frames
    double spacing() const { return pts.size() < 2 ? 0.0 : (pts[1] - pts[0]) * av_q2d(timeBase); }
};

// A file that can't be opened or decoded gives zero frames rather than a test failure here, so
// callers check the frame count before they index meanLuma.
Decoded decode(const std::string& name)
{
    Decoded d;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, name.c_str(), nullptr, nullptr) < 0) return d;
    avformat_find_stream_info(f, nullptr);
    // The container's duration counts in AV_TIME_BASE units, unlike the frame timestamps, which
    // count in the stream's own time base.
    d.seconds = f->duration == AV_NOPTS_VALUE ? 0.0 : f->duration / (double)AV_TIME_BASE;
    const int s = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Without a video stream s is negative; codec and c then stay null, the decoding is skipped
    // and the cleanup below still runs.
    const AVCodec* codec = s >= 0 ? avcodec_find_decoder(f->streams[s]->codecpar->codec_id) : nullptr;
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (c && avcodec_parameters_to_context(c, f->streams[s]->codecpar) >= 0 && avcodec_open2(c, codec, nullptr) >= 0) {
        d.width = c->width;
        d.height = c->height;
        d.timeBase = f->streams[s]->time_base;
        AVPacket* p = av_packet_alloc();
        AVFrame* fr = av_frame_alloc();
        // One packet need not yield exactly one frame, so this takes whatever the decoder has
        // ready until it asks for more input or ends.
        auto drain = [&]() {
            while (avcodec_receive_frame(c, fr) >= 0) {
                double sum = 0;
                // Rows are linesize bytes apart, which can exceed the width because of padding;
                // plane 0 holds the luma.
                for (int y = 0; y < fr->height; y++)
                    for (int x = 0; x < fr->width; x++) sum += fr->data[0][y * fr->linesize[0] + x];
                d.meanLuma.push_back(sum / (fr->width * fr->height));
                d.pts.push_back(fr->best_effort_timestamp);
                d.frames++;
            }
        };
        while (av_read_frame(f, p) >= 0) {
            if (p->stream_index == s && avcodec_send_packet(c, p) >= 0) drain();
            av_packet_unref(p);
        }
        // A null packet tells the decoder that the input has ended, so that it hands out frames it
        // still holds back; without it the last ones could be missing from the count.
        avcodec_send_packet(c, nullptr);
        drain();
        av_frame_free(&fr);
        av_packet_free(&p);
    }
    avcodec_free_context(&c);
    avformat_close_input(&f);
    return d;
}

// a picture of one grey level
void grey_png(const std::string& name, int w, int h, unsigned char level)
{
    std::vector<unsigned char> rgba((size_t)w * h * 4, level);
    // Every fourth byte from index 3 is alpha, set opaque after the fill gave it the grey level
    // too.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    // A failed assertion leaves this helper, not the test that called it.
    ASSERT_TRUE(platform::save_png_rgba(name, w, h, rgba));
}

struct Videos : ::testing::Test {
    // The process id keeps test processes running at the same time out of each other's folders.
    fs::path dir = fs::temp_directory_path() / ("video_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const std::string& name) const { return (dir / name).string(); }
};

} // namespace

TEST_F(Videos, FrameSizesRatesAndOrder)
{
    struct Size {
        int w, h;
        float scale;
        int vw, vh;
    } sizes[] = {{641, 481, 1.0f, 642, 482}, {800, 600, 0.1f, 200, 150}, {1001, 779, 0.5f, 500, 390}, {800, 600, 2.0f, 800, 600}};
    for (const Size& s : sizes) {
        const INT2 v = media::video_frame_size(s.w, s.h, s.scale);
        EXPECT_EQ(v, INT2(s.vw, s.vh)) << s.w << " " << s.scale;
    }
    EXPECT_EQ(media::video_bit_rate(3, 30), 6363636);
    EXPECT_EQ(media::video_bit_rate(5, 25), 10606060);
    // Qualities outside the accepted range, here 7 and -1, get the rate of quality 3.
    EXPECT_EQ(media::video_bit_rate(7, 30), media::video_bit_rate(3, 30));
    EXPECT_EQ(media::video_bit_rate(-1, 30), media::video_bit_rate(3, 30));

    // six frames, the first of odd size, a later one of another size (stretched), darker to brighter
    std::vector<std::string> frames;
    for (int i = 0; i < 6; i++) {
        frames.push_back(at("f" + std::to_string(i) + ".png"));
        grey_png(frames.back(), i == 3 ? 100 : 65, i == 3 ? 40 : 49, (unsigned char)(30 + 40 * i));
    }
    for (unsigned fps : {25u, 3u}) {
        std::string reason;
        const std::string video = at("v" + std::to_string(fps) + ".wmv");
        ASSERT_TRUE(media::make_video(video, frames, fps, 1.0f, 3, reason)) << reason;
        const Decoded d = decode(video);
        // The first picture sets the size: 65 x 49 is raised to the even 66 x 50, and the 100 x 40
        // picture at index 3 is fitted to it.
        EXPECT_EQ(d.width, 66);
        EXPECT_EQ(d.height, 50);
        ASSERT_EQ(d.frames, 6);
        for (int i = 1; i < 6; i++) EXPECT_GT(d.meanLuma[i], d.meanLuma[i - 1] + 10) << i;
        // frame i starts at i / fps seconds (the container keeps milliseconds)
        EXPECT_NEAR(d.spacing(), 1.0 / fps, 1e-3);
        // no partial file is left beside the video
        for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string().find(".partial"), std::string::npos);
    }

    // a missing frame in the middle fails and leaves an earlier video of that name as it was
    const std::string video = at("v25.wmv");
    // The 25 fps video from the loop above serves as the earlier file that a failed run must not
    // touch.
    const auto before = fs::file_size(video);
    std::vector<std::string> broken = frames;
    broken[3] = at("missing.png");
    std::string reason;
    EXPECT_FALSE(media::make_video(video, broken, 25, 1.0f, 3, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(fs::file_size(video), before);
    EXPECT_EQ(decode(video).frames, 6);
    // An empty series and a rate of zero are refused before any file appears under the name.
    EXPECT_FALSE(media::make_video(at("none.wmv"), {}, 25, 1.0f, 3, reason));
    EXPECT_FALSE(media::make_video(at("zero.wmv"), frames, 0, 1.0f, 3, reason));
    EXPECT_FALSE(fs::exists(at("none.wmv")));
    EXPECT_FALSE(fs::exists(at("zero.wmv")));
}

// N frames at f frames per second last N / f seconds: the last frame shows for a whole period too
TEST_F(Videos, AVideoLastsItsFramesOverTheRate)
{
    struct Case {
        int frames;
        // With 11 frames at 2 per second the video must last 5.5 s; counting just the gaps between
        // frames would give 5.0 s.
        unsigned fps;
    } cases[] = {{1, 1}, {3, 5}, {6, 25}, {11, 10}, {11, 2}};
    for (const Case& c : cases) {
        std::vector<std::string> frames;
        for (int i = 0; i < c.frames; i++) {
            frames.push_back(at("d" + std::to_string(i) + ".png"));
            grey_png(frames.back(), 64, 48, (unsigned char)(20 + 20 * i));
        }
        std::string reason;
        const std::string video = at("d.wmv");
        ASSERT_TRUE(media::make_video(video, frames, c.fps, 1.0f, 3, reason)) << reason;
        const Decoded d = decode(video);
        ASSERT_EQ(d.frames, c.frames);
        EXPECT_NEAR(d.seconds, (double)c.frames / c.fps, 2e-3) << c.frames << " frames at " << c.fps;
    }
}

TEST_F(Videos, MakeVideoCommandTakesTheSeriesInNumberOrder)
{
    TestUserFolders folders(dir);
    media::install_media_backends();
    auto sim = std::make_unique<Simulation>();
    SimulationSharedData::directory = dir.string() + "/";
    // written out of order; frame_10 is brightest, frame_2 darkest
    const int numbers[] = {10, 2, 7};
    // Paired by index with the numbers, so number order 2, 7, 10 reads 40, 130, 220, while sorting
    // the names as text would put frame_10 and its 220 first.
    const unsigned char levels[] = {220, 40, 130};
    for (int i = 0; i < 3; i++) grey_png(at("frame_" + std::to_string(numbers[i]) + ".png"), 64, 48, levels[i]);
    std::vector<std::string> values;
    ASSERT_TRUE(sim->TryRunConsoleLine(">makevideo frame 29.97 5", &values));
    EXPECT_EQ(values, std::vector<std::string>{});
    const Decoded d = decode(at("frame.wmv"));
    ASSERT_EQ(d.frames, 3);
    // 29.97 frames per second are taken as 29
    EXPECT_NEAR(d.spacing(), 1.0 / 29, 1e-3);
    EXPECT_LT(d.meanLuma[0], d.meanLuma[1]);
    EXPECT_LT(d.meanLuma[1], d.meanLuma[2]);
    // no matching file: code 25 for a script client too
    ASSERT_TRUE(sim->TryRunConsoleLine(">makevideo nothing 25 3", &values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NE(values[0].find("nothing.wmv"), std::string::npos) << values[0];
    sim.reset();
    // Both hooks are static and would outlive this test, so they are cleared once the simulation
    // is gone.
    TavikMeshWindow::SetOffscreenFactory(nullptr);
    TavikGraphics::SetVideoMaker(nullptr);
}

#endif
