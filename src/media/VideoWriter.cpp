#include "media/VideoWriter.h"

#ifdef TAVIK_VIDEO
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#endif

#include <algorithm>
#include <fstream>

#include "platform/Files.h"
#include "platform/Image.h"

namespace media {

long long video_bit_rate(int quality, unsigned fps)
{
    static const long long rates[] = {1000000, 2500000, 4500000, 7000000, 9500000, 14000000};
    // The table holds the rates for 33 frames per second, and other frame rates scale in
    // proportion: quality 3 at 25 gives 7000000 * 25 / 33 = 5303030. Multiplying before dividing
    // keeps the precision.
    const long long rate = quality >= 0 && quality <= 5 ? rates[quality] : 7000000;
    return rate * (long long)fps / 33;
}

INT2 video_frame_size(int width, int height, float scale)
{
    scale = std::max(std::min(scale, 1.0f), 0.25f);
    // 1001 x 667 at 0.5 truncates to 500 x 333 and becomes 500 x 334. YUV 4:2:0 stores colour at
    // half the width and height, hence the even sizes. At scale 1 an odd side ends up one pixel
    // larger than the picture.
    int w = (int)(width * scale), h = (int)(height * scale);
    if (w % 2) w++;
    if (h % 2) h++;
    return INT2(w, h);
}

bool png_dimensions(const std::string& fileName, int& width, int& height)
{
    width = height = 0;
    std::ifstream f(fileName, std::ios::binary);
    unsigned char h[24] = {};
    // 24 bytes cover the 8-byte signature, the length and type of the first chunk, and the width
    // and height at offsets 16 and 20. A shorter file fails here with both sizes at 0.
    if (!f.read(reinterpret_cast<char*>(h), 24)) return false;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!std::equal(signature, signature + 8, h)) return false;
    // Joins four bytes, highest first: 00 00 07 80 gives 1920. A value with its top bit set turns
    // negative and is refused by the test at the end.
    auto be = [&](int o) { return (int)((unsigned)h[o] << 24 | (unsigned)h[o + 1] << 16 | (unsigned)h[o + 2] << 8 | h[o + 3]); };
    width = be(16);
    height = be(20);
    return width > 0 && height > 0;
}

namespace {

#ifdef TAVIK_VIDEO
// everything the encoder holds, released in any case
struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // Belongs to format and is freed with it, so the destructor leaves it alone.
    AVStream* stream = nullptr;
    // True while format->pb is a file this struct must close; encode clears it once it has closed
    // the file itself.
    bool fileOpen = false;

    // FFmpeg's free functions accept null members, so this also serves an encoder that was only
    // partly set up. The file is closed before format goes, because pb is reached through it.
    ~Encoder()
    {
        if (scaler) sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (fileOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // sends the frame (null: the end) and writes every packet it gives back
    bool send(AVFrame* f)
    {
        if (avcodec_send_frame(codec, f) < 0) return false;
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            // One frame may give no packet or several. EAGAIN means that the encoder wants the
            // next frame, AVERROR_EOF that it is drained after the null frame; both are normal
            // ends of the loop.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // each frame shows for one frame period: the encoder leaves the duration unset, and
            // without it the container ends at the last frame's start, one period short
            if (packet->duration <= 0) packet->duration = 1;
            // Packets count in frames, while the container may have chosen its own unit when the
            // header was written. If that is milliseconds, frame 3 at 25 frames per second becomes
            // 120. The duration is set before this, so it is converted too.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The call takes over the packet's data and leaves the packet blank, ready for the
            // next receive.
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

bool encode(const std::string& target, const std::vector<std::string>& images, unsigned fps, INT2 size, int quality, std::string& reason)
{
    Encoder e;
    const AVOutputFormat* asf = av_guess_format("asf", nullptr, nullptr);
    const AVCodec* wmv = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    // The comma expression stores the reason and returns false in one statement, as in the
    // failures below.
    if (!asf || !wmv) return (reason = "no Windows Media encoder in this FFmpeg", false);
    // The container is given explicitly, so it does not depend on the extension of the temporary
    // file's name.
    if (avformat_alloc_output_context2(&e.format, asf, nullptr, target.c_str()) < 0 || !e.format)
        return (reason = "the video container cannot be made", false);
    e.stream = avformat_new_stream(e.format, nullptr);
    e.codec = avcodec_alloc_context3(wmv);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.stream || !e.codec || !e.frame || !e.packet) return (reason = "out of memory", false);
    e.codec->width = size.x;
    e.codec->height = size.y;
    e.codec->time_base = AVRational{1, (int)fps};
    e.codec->framerate = AVRational{(int)fps, 1};
    e.codec->sample_aspect_ratio = AVRational{1, 1};
    e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    e.codec->bit_rate = video_bit_rate(quality, fps);
    // a key frame each second
    e.codec->gop_size = (int)fps;
    // Has to be set before avcodec_open2, since the encoder decides there where its headers go.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.codec, wmv, nullptr) < 0) return (reason = "the encoder refuses the frame size", false);
    if (avcodec_parameters_from_context(e.stream->codecpar, e.codec) < 0) return (reason = "the encoder's settings", false);
    e.stream->time_base = e.codec->time_base;
    e.stream->sample_aspect_ratio = e.codec->sample_aspect_ratio;
    if (avio_open(&e.format->pb, target.c_str(), AVIO_FLAG_WRITE) < 0) return (reason = "the file cannot be written", false);
    e.fileOpen = true;
    if (avformat_write_header(e.format, nullptr) < 0) return (reason = "the file cannot be written", false);

    e.frame->format = AV_PIX_FMT_YUV420P;
    e.frame->width = size.x;
    e.frame->height = size.y;
    if (av_frame_get_buffer(e.frame, 0) < 0) return (reason = "out of memory", false);
    e.scaler = sws_getContext(size.x, size.y, AV_PIX_FMT_BGRA, size.x, size.y, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!e.scaler) return (reason = "no colour conversion", false);

    for (size_t i = 0; i < images.size(); i++) {
        // decoded at the frame size (stretched when its proportions differ)
        const std::vector<unsigned char> pixels = platform::load_image_bgra(images[i], size.x, size.y);
        if (pixels.empty()) return (reason = images[i] + " cannot be read", false);
        // The encoder may still hold a reference to the previous picture's buffer. This gives the
        // frame a buffer of its own in that case, so that scaling does not overwrite a picture
        // still in use.
        if (av_frame_make_writable(e.frame) < 0) return (reason = "out of memory", false);
        const uint8_t* source[1] = {pixels.data()};
        const int stride[1] = {size.x * 4};
        // Source and target have the same size, so this converts the colours only.
        sws_scale(e.scaler, source, stride, 0, size.y, e.frame->data, e.frame->linesize);
        // The time base is 1 / fps, so the list index is the time stamp.
        e.frame->pts = (int64_t)i;
        if (!e.send(e.frame)) return (reason = "the encoder failed at " + images[i], false);
    }
    // The null frame brings out the packets the encoder still holds, which must be written before
    // the trailer.
    if (!e.send(nullptr) || av_write_trailer(e.format) < 0) return (reason = "the video cannot be finished", false);
    // Closed here, so that the file is complete before make_video moves it into place.
    avio_closep(&e.format->pb);
    e.fileOpen = false;
    return true;
}
#else
bool encode(const std::string&, const std::vector<std::string>&, unsigned, INT2, int, std::string& reason)
{
    reason = "this program was built without FFmpeg's libraries: no videos";
    return false;
}
#endif

} // namespace

bool make_video(const std::string& fileName, const std::vector<std::string>& images, unsigned fps, float scale, int quality,
                std::string& reason)
{
    // Refused first, because fps becomes the denominator of the encoder's time base.
    if (fps == 0) return (reason = "a frame rate of 0", false);
    if (images.empty()) return (reason = "no image files", false);
    int width = 0, height = 0;
    if (!png_dimensions(images[0], width, height)) return (reason = images[0] + " is no readable PNG file", false);
    const INT2 size = video_frame_size(width, height, scale);

    // a failure leaves the target as it was, an earlier video of that name included; the
    // temporary file is named as those of every other save, so that what a killed encoder left
    // goes with the next video of that name or the next start
    platform::FileReplacement replacement;
    if (!replacement.begin(fileName, false)) return (reason = "the file cannot be written", false);
    if (!encode(replacement.temporary(), images, fps, size, quality, reason)) return false;
    if (!replacement.commit()) return (reason = "the video cannot be moved to " + fileName, false);
    return true;
}

} // namespace media
