/*
 * Measures change detection and two general codecs on 32-bit frames, reporting elapsed
 * milliseconds and output bytes. The tile functions keep nothing between calls and read both
 * frames as packed rows of width words. The x264 class instead holds one open encoder, so its
 * frames must come in display order, since later ones may be coded against earlier ones. Its
 * constructor tries RGB first and then YUV; that choice fixes the pixel path in encode, and a null
 * context marks an encoder that never opened.
 */
#include "bench/BaselineEncoders.hpp"

#include <lz4.h>

#include <chrono>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace tarnwick::bench {

namespace {
double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

double memcmpTileRows(const uint32_t* previous, const uint32_t* current, int width, int height, int tile,
                      int* changedSegments) {
    int changed = 0;
    auto start = std::chrono::steady_clock::now();
    for (int y = 0; y < height; ++y) {
        size_t row = static_cast<size_t>(y) * width;
        for (int x = 0; x < width; x += tile) {
            // The last segment of a row may be short: width 100 with tile 64 gives segments of 64
            // and 36 pixels, 256 and 144 bytes.
            size_t n = static_cast<size_t>(std::min(tile, width - x)) * 4;
            // Counts segments, not tiles, so one tile that differs on all its rows adds up to its
            // full height to the count.
            changed += std::memcmp(previous + row + x, current + row + x, n) != 0;
        }
    }
    double ms = msSince(start);
    if (changedSegments) *changedSegments = changed;
    return ms;
}

BaselineResult lz4ChangedTiles(const uint32_t* previous, const uint32_t* current, int width, int height, int tile) {
    BaselineResult result;
    // Rounding up keeps the partial tiles at the right and bottom edges. 1920 x 1080 with tile 64
    // gives 30 columns and 17 rows, the last row being 56 pixels tall.
    const int cols = (width + tile - 1) / tile;
    const int rows = (height + tile - 1) / tile;
    std::vector<int> changed;
    for (int t = 0; t < cols * rows; ++t) {
        int x = (t % cols) * tile, y = (t / cols) * tile;
        int tw = std::min(tile, width - x), th = std::min(tile, height - y);
        for (int r = 0; r < th; ++r) {
            size_t offset = static_cast<size_t>(y + r) * width + x;
            // One differing row is enough; leaving the loop here also keeps a tile from being
            // listed twice.
            if (std::memcmp(previous + offset, current + offset, static_cast<size_t>(tw) * 4) != 0) {
                changed.push_back(t);
                break;
            }
        }
    }
    // Both buffers are sized for a full tile and allocated before the clock starts. Edge tiles use
    // only the front of them, and the LZ4 bound leaves room for input that grows.
    std::vector<uint8_t> packed(static_cast<size_t>(tile) * tile * 4);
    std::vector<char> out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(packed.size()))));
    auto start = std::chrono::steady_clock::now();
    for (int t : changed) {
        int x = (t % cols) * tile, y = (t / cols) * tile;
        int tw = std::min(tile, width - x), th = std::min(tile, height - y);
        for (int r = 0; r < th; ++r) {
            // Rows are packed at the tile's own width, not the nominal one, so an edge tile leaves
            // no gaps of old bytes in the input.
            std::memcpy(packed.data() + static_cast<size_t>(r) * tw * 4, current + static_cast<size_t>(y + r) * width + x,
                        static_cast<size_t>(tw) * 4);
        }
        int raw = tw * th * 4;
        int n = LZ4_compress_default(reinterpret_cast<const char*>(packed.data()), out.data(), raw,
                                     static_cast<int>(out.size()));
        // A tile that LZ4 fails on or does not shrink counts at its raw size, and each tile adds a
        // fixed 10 bytes. A full 64-pixel tile is 16384 bytes raw, so n = 16400 counts as 16394.
        result.bytes += static_cast<size_t>(n > 0 && n < raw ? n : raw) + 10;
    }
    result.ms = msSince(start);
    result.changedTiles = static_cast<int>(changed.size());
    return result;
}

// Pointers start null and the FFmpeg free calls accept null, so the destructor can clean up
// whichever stage the constructor reached.
struct X264Baseline::State {
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    bool rgb = false;
    int64_t pts = 0;
    int width = 0, height = 0;

    ~State() {
        if (scaler) sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

X264Baseline::X264Baseline(int width, int height) : state_(std::make_unique<State>()) {
    av_log_set_level(AV_LOG_ERROR);
    auto& s = *state_;
    s.width = width;
    s.height = height;
    s.codec = avcodec_find_encoder_by_name("libx264rgb");
    s.rgb = s.codec != nullptr;
    if (!s.codec) s.codec = avcodec_find_encoder_by_name("libx264");
    if (!s.codec) {
        description_ = "libx264 not available";
        return;
    }
    s.context = avcodec_alloc_context3(s.codec);
    s.context->width = width;
    s.context->height = height;
    // One time unit is one frame at 60 a second, which is why encode advances pts by exactly 1.
    s.context->time_base = AVRational{1, 60};
    s.context->framerate = AVRational{60, 1};
    s.context->pix_fmt = s.rgb ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV444P;
    // Key frames are at most 600 frames apart, so a shorter run pays for a full picture mainly in
    // its first frame.
    s.context->gop_size = 600;
    // These are the encoder's private options and have to be set before avcodec_open2 to take
    // effect.
    av_opt_set(s.context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(s.context->priv_data, "tune", "zerolatency", 0);
    av_opt_set(s.context->priv_data, "qp", "0", 0);
    if (avcodec_open2(s.context, s.codec, nullptr) < 0) {
        // Freeing also nulls the pointer, which available() and encode() test.
        avcodec_free_context(&s.context);
        description_ = "libx264 refused to open";
        return;
    }
    s.frame = av_frame_alloc();
    s.frame->format = s.context->pix_fmt;
    s.frame->width = width;
    s.frame->height = height;
    // The buffer is laid out from the format and size set just above. Its alignment of 64 can make
    // a line longer than width * 4, so encode copies row by row.
    av_frame_get_buffer(s.frame, 64);
    s.packet = av_packet_alloc();
    if (!s.rgb) {
        s.scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV444P, SWS_POINT,
                                  nullptr, nullptr, nullptr);
    }
    description_ = s.rgb ? "libx264rgb BGR0 ultrafast/zerolatency/qp 0" : "libx264 yuv444p ultrafast/zerolatency/qp 0";
}

X264Baseline::~X264Baseline() = default;

bool X264Baseline::available() const { return state_->context != nullptr; }

BaselineResult X264Baseline::encode(const uint32_t* bgra) {
    BaselineResult result;
    auto& s = *state_;
    if (!s.context) return result;
    auto start = std::chrono::steady_clock::now();
    // The encoder may still hold a reference to the previous picture; this gives the frame a
    // buffer of its own before the pixels are overwritten.
    av_frame_make_writable(s.frame);
    if (s.rgb) {
        for (int y = 0; y < s.height; ++y) {
            std::memcpy(s.frame->data[0] + static_cast<size_t>(y) * s.frame->linesize[0],
                        bgra + static_cast<size_t>(y) * s.width, static_cast<size_t>(s.width) * 4);
        }
    } else {
        const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(bgra)};
        int stride[1] = {s.width * 4};
        sws_scale(s.scaler, source, stride, 0, s.height, s.frame->data, s.frame->linesize);
    }
    s.frame->pts = s.pts++;
    if (avcodec_send_frame(s.context, s.frame) == 0) {
        // One frame may yield no packet or several, so the loop drains until the encoder has
        // nothing more to give. If sending fails, bytes stays 0 while the time is still reported.
        while (avcodec_receive_packet(s.context, s.packet) == 0) {
            result.bytes += static_cast<size_t>(s.packet->size);
            av_packet_unref(s.packet);
        }
    }
    result.ms = msSince(start);
    return result;
}

}  // namespace tarnwick::bench
