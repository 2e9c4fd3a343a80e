/*
 * Measures, for about two seconds, how an HDR stream of a display compares with the SDR frames
 * captured from it, and logs the result. Incoming SDR frames drive it: they poll for a marker
 * file, start a session when it exists, and then have sample tiles cached under their display
 * time. Each stream frame is counted and, when its display time matches a cached set, compared
 * pixel by pixel. One mutex guards the session state; methods ending in Locked need it held by the
 * caller, while the pixel loops run outside it on copies.
 */
#include "display/HDRProbe.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/HalfFloat.hpp"
#include "display/HDRToneMapper.hpp"
#include "display/PixelBuffer.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Clock.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {
constexpr int kTile = 64;
// One set holds 48 tiles of 64 x 64 four-byte pixels, 768 KiB, so 40 sets cap the cache at 30 MiB.
constexpr size_t kMaxCachedSets = 40;
// Half-floats step by about 0.00098 just above 1.0, so exact white is not counted but the next
// value up is.
constexpr float kAboveWhite = 1.0005f;

// An empty total gives 0 instead of a division by zero, so a session that saw no frames can still
// be logged.
double percent(int64_t part, int64_t whole) { return whole > 0 ? 100.0 * double(part) / double(whole) : 0; }

// The table is indexed by the raw 16-bit half-float code; the fourth channel is ignored.
float channelMax(const uint16_t* px, const float* half) {
    return std::max(std::max(half[px[0]], half[px[1]]), half[px[2]]);
}
}  // namespace

// Reads the code from its high byte down: 0x42475241 gives "BGRA". One unprintable byte turns the
// whole result into the decimal number, so 32 gives "32".
std::string fourCCText(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>(code >> shift);
        if (c < 0x20 || c > 0x7E) return std::to_string(code);
        s.push_back(static_cast<char>(c));
    }
    return s;
}

HDRProbe& HDRProbe::shared() {
    // Never deleted, so stream and timer callbacks that captured `this` can't outlive the probe.
    static HDRProbe* probe = new HDRProbe(withoutHDRPresets());  // app-long
    return *probe;
}

HDRProbe::Services HDRProbe::withoutHDRPresets() {
    Services s;
    // With this answer startSessionLocked returns before it changes any state, and the marker file
    // stays in place.
    s.presetsAvailable = [] { return false; };
    s.now = [] { return uptimeSeconds(); };
    return s;
}

void observeFrameWithSharedHDRProbe(const HDRProbeFrame& frame, std::optional<uint64_t> displayTime) {
    HDRProbe::shared().observeFrame(frame, displayTime);
}

void setSharedHDRProbeDisplay(std::optional<uint32_t> display) { HDRProbe::shared().setDisplay(display); }

HDRProbe::HDRProbe(Services services) : s_(std::move(services)) {}

void HDRProbe::setServices(Services services) {
    std::lock_guard lock(mutex_);
    s_ = std::move(services);
}

// Clearing the display keeps new sessions from starting but doesn't end one that is running.
void HDRProbe::setDisplay(std::optional<DisplayID> display) {
    std::lock_guard lock(mutex_);
    storedDisplay_ = display;
}

// Its existence alone requests a run; the contents are not read.
std::filesystem::path HDRProbe::markerFile() { return HomePaths::logs() / "Tarnwick.hdrprobe"; }

bool HDRProbe::isActive() const {
    std::lock_guard lock(mutex_);
    return isActiveSession_;
}

size_t HDRProbe::cachedSDRSets() const {
    std::lock_guard lock(mutex_);
    return sdrTileCache_.size();
}

// Spreads 8 x 6 tiles over the picture, row by row, with origins rounded down to multiples of 64.
// At width 1920 the columns start at 0, 192, 448 and so on up to 1664. The clamp matters for small
// pictures: at width 300 the last column would start at 256 and is moved to 236. Sizes below 64
// would give negative origins; startSessionLocked demands at least 256.
std::vector<std::pair<int, int>> HDRProbe::tileLocations(int w, int h) {
    std::vector<std::pair<int, int>> out;
    for (int j = 0; j < 6; ++j) {
        const int y = std::min(j * (h / 6) / kTile * kTile, h - kTile);
        for (int k = 0; k < 8; ++k) out.emplace_back(std::min(k * (w / 8) / kTile * kTile, w - kTile), y);
    }
    return out;
}

void HDRProbe::observeFrame(const PixelBuffer& frame, std::optional<uint64_t> displayTime) {
    // A buffer shorter than its stated rows is passed on with height 0, which both the session
    // start and the size check in the other overload refuse, so no row is read past its end.
    const bool whole = frame.bytes.size() >= frame.bytesPerRow * size_t(std::max(frame.height, 0));
    observeFrame(HDRProbeFrame{frame.pixelFormat, frame.width, whole ? frame.height : 0, frame.bytesPerRow,
                               frame.bytes.data()},
                 displayTime);
}

void HDRProbe::observeFrame(const HDRProbeFrame& frame, std::optional<uint64_t> displayTime) {
    std::vector<std::pair<int, int>> tiles;
    int cw, ch;
    {
        std::lock_guard lock(mutex_);
        const double now = s_.now ? s_.now() : uptimeSeconds();
        // Limits the file system lookup to one per second, as this runs for every frame while no
        // session is active.
        if (!isActiveSession_ && now - lastTriggerCheckUptime_ >= 1) {
            lastTriggerCheckUptime_ = now;
            std::error_code ec;
            if (std::filesystem::exists(markerFile(), ec)) startSessionLocked(frame.width, frame.height);
        }
        if (!isActiveSession_) return;
        tiles = tileLocations_;
        cw = captureWidth_;
        ch = captureHeight_;
    }
    // A frame without a display time can't be paired. One larger than the session's size is
    // accepted, because the tiles were placed for that size and still fit.
    if (!displayTime || frame.pixelFormat != kPixelFormatL10R || !frame.pixels || frame.width < cw || frame.height < ch ||
        frame.bytesPerRow < size_t(frame.width) * 4)
        return;
    // Tiles are stored one after another: row r of tile t starts at (t * 64 + r) * 64, so row 3 of
    // tile 2 starts at word 8384. scanStreamFrame reads with the same formula.
    auto set = std::make_shared<TileSet>(tiles.size() * kTile * kTile);
    for (size_t t = 0; t < tiles.size(); ++t) {
        const auto [x, y] = tiles[t];
        for (int r = 0; r < kTile; ++r)
            std::memcpy(set->data() + (t * kTile + size_t(r)) * kTile,
                        frame.pixels + size_t(y + r) * frame.bytesPerRow + size_t(x) * 4, kTile * 4);
    }
    std::lock_guard lock(mutex_);
    // The session may have ended during the copy; storing now would refill the cache that
    // finishSessionLocked had just emptied.
    if (!isActiveSession_) return;
    // A repeated display time replaces its tiles without a second queue entry, which keeps queue
    // and map the same size for the eviction below. A scan still reading an evicted set holds it
    // through its shared pointer.
    if (!sdrTileCache_.count(*displayTime)) sdrTimestampQueue_.push_back(*displayTime);
    sdrTileCache_[*displayTime] = std::move(set);
    while (sdrTimestampQueue_.size() > kMaxCachedSets) {
        sdrTileCache_.erase(sdrTimestampQueue_.front());
        sdrTimestampQueue_.pop_front();
    }
}

void HDRProbe::startSessionLocked(int w, int h) {
    if (isActiveSession_ || !storedDisplay_ || w < 256 || h < 256) return;
    if (!s_.presetsAvailable || !s_.presetsAvailable()) return;  // nothing to compare against here
    // Must be set before the failure exits below, since finishSessionLocked does nothing while no
    // session is active.
    isActiveSession_ = true;
    captureWidth_ = w;
    captureHeight_ = h;
    sdrTileCache_.clear();
    sdrTimestampQueue_.clear();
    sessionStartUptime_ = s_.now ? s_.now() : uptimeSeconds();
    totalFramesReceived_ = totalFramesScanned_ = totalFramesPaired_ = 0;
    totalTilesExamined_ = totalTilesAboveWhite_ = 0;
    maxWhiteRatio_ = 0;
    totalPixelsCompared_ = identicalCodeCount_ = withinOneCodeCount_ = maxCodeDelta_ = 0;
    tileLocations_ = tileLocations(w, h);
    // Called with the lock held, which scanStreamFrame also takes: a frame arriving on another
    // thread waits until the counters and tiles are set up.
    std::optional<std::string> error = s_.addStream ? s_.addStream(w, h, [this](const StreamFrame& f) { scanStreamFrame(f); })
                                                    : std::optional<std::string>("no HDR stream");
    if (error) {
        finishSessionLocked(*error);
        return;
    }
    hasSecondaryStream_ = true;
    // The timer is what ends a run, so without one the session is closed at once.
    if (!s_.after) {
        finishSessionLocked(std::string("no timer for the run"));
        return;
    }
    hdrLog().info("[hdrprobe] started: {}x{}, Apple's HDR stream preset ({}), 2 s", w, h,
                  s_.streamFormatDescription ? s_.streamFormatDescription() : std::string("format ?, colour space ?"));
    runSession();
}

// Chains screenshot, capture start, a two-second wait, capture stop and the final report. The
// caller holds the lock, so nothing here may take it directly; the lambdas do so later.
void HDRProbe::runSession() {
    // The steps complete through the services' callbacks; each takes the lock itself.
    auto afterScreenshot = [this] {
        std::optional<std::string> error = s_.startCapture ? s_.startCapture() : std::nullopt;
        if (error) {
            std::lock_guard lock(mutex_);
            finishSessionLocked(*error);
            return;
        }
        auto finish = [this] {
            // Stopped before the lock is taken, so a stream callback waiting for the lock can
            // still finish meanwhile.
            if (s_.stopCapture) s_.stopCapture();
            std::lock_guard lock(mutex_);
            finishSessionLocked(std::nullopt);
        };
        if (s_.after) s_.after(2.0, finish);
        else finish();
    };
    auto after = s_.after;
    auto screenshot = s_.screenshot;
    const int w = captureWidth_, h = captureHeight_;
    // Leave the caller's lock before the run goes on.
    auto start = [screenshot, w, h, afterScreenshot] {
        // A failed screenshot is logged and the run goes on; it is extra information and not a
        // condition for the stream capture.
        if (screenshot) {
            screenshot(w, h, [afterScreenshot](ScreenshotResult r) {
                hdrLog().info("{}", describeScreenshot(r));
                afterScreenshot();
            });
        } else {
            afterScreenshot();
        }
    };
    after(0, start);
}

std::string HDRProbe::describeScreenshot(const ScreenshotResult& result) {
    if (const auto* error = std::get_if<std::string>(&result)) return "[hdrprobe] screenshot error: " + *error;
    const auto& image = std::get<std::shared_ptr<const PixelBuffer>>(result);
    if (!image) return "[hdrprobe] screenshot error: no image";
    const bool half = image->pixelFormat == kPixelFormatRGhA;
    const int bitsPerComponent = half ? 16 : 8;
    const int bitsPerPixel = half ? 64 : 32;
    // The pixel-format code stands in for the platform's bitmap info.
    std::string text = fmt::format("[hdrprobe] screenshot {}x{}, {} bits/component, {} bits/pixel, bitmap info {}, colour space {}",
                                   image->width, image->height, bitsPerComponent, bitsPerPixel, image->pixelFormat,
                                   image->colourPrimaries.empty() ? std::string("?") : image->colourPrimaries);
    if (!half || image->bytes.size() < image->bytesPerRow * size_t(image->height))
        return text + "; not half-float, not scanned";
    const float* halfTable = halfToFloatTable();
    float peak = 0;
    int64_t tiles = 0, tilesAbove = 0, samples = 0, samplesAbove = 0;
    // Covers whole tiles only, leaving out a partial strip at the right and bottom: 1920 x 1080
    // gives 30 x 16 = 480 tiles. Every second pixel both ways is read, 1024 samples a tile.
    for (int ty = 0; ty + kTile <= image->height; ty += kTile)
        for (int tx = 0; tx + kTile <= image->width; tx += kTile) {
            bool above = false;
            for (int y = ty; y < ty + kTile; y += 2) {
                const auto* row = reinterpret_cast<const uint16_t*>(image->row(y));
                for (int x = tx; x < tx + kTile; x += 2) {
                    const float v = channelMax(row + 4 * x, halfTable);
                    peak = std::max(peak, v);
                    samples++;
                    if (v > kAboveWhite) {
                        samplesAbove++;
                        above = true;
                    }
                }
            }
            tiles++;
            if (above) tilesAbove++;
        }
    // The two shares can differ widely, because one bright sample marks its whole tile: a single
    // one in 480 tiles reads as 0.2% of tiles but 0.00% of samples.
    return text + fmt::format("; peak {:.2f} x SDR white; tiles above white {} of {} ({:.1f}%), sampled pixels above {:.2f}%",
                              peak, tilesAbove, tiles, percent(tilesAbove, tiles), percent(samplesAbove, samples));
}

// Works in three steps: take the matching tiles under the lock, scan the pixels without it into
// local sums, then add the sums under the lock again. SDR capture is therefore not held up by the
// pixel loops.
void HDRProbe::scanStreamFrame(const StreamFrame& frame) {
    if (!frame.image) return;
    const PixelBuffer& img = *frame.image;
    std::shared_ptr<const TileSet> paired;
    std::vector<std::pair<int, int>> tiles;
    int64_t n;
    {
        std::lock_guard lock(mutex_);
        if (!isActiveSession_) return;
        n = ++totalFramesReceived_;
        if (frame.displayTime) {
            // Pairing needs exactly equal display times. The pair is counted here, even if the
            // stream's format then allows no comparison of codes.
            auto it = sdrTileCache_.find(*frame.displayTime);
            if (it != sdrTileCache_.end()) {
                paired = it->second;
                totalFramesPaired_++;
            }
        }
        tiles = tileLocations_;
    }
    if (n == 1)
        hdrLog().info("[hdrprobe] stream delivers {}, transfer {}, primaries {}", fourCCText(img.pixelFormat),
                      frame.transferFunction.value_or("?"), frame.colourPrimaries.value_or("?"));
    // Brightness is scanned on frames 1, 4, 7 and so on to save work; a paired frame is compared
    // whatever its number.
    const bool scanned = n % 3 == 1;
    int64_t examined = 0, above = 0, compared = 0, identical = 0, withinOne = 0, maxDelta = 0;
    float peak = 0;
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x + kTile <= img.width && y + kTile <= img.height; };
    if (img.pixelFormat == kPixelFormatRGhA && (scanned || paired)) {
        const float* half = halfToFloatTable();
        for (size_t t = 0; t < tiles.size(); ++t) {
            const auto [tx, ty] = tiles[t];
            // Stream images may be smaller than the session's size. Skipping keeps t in step with
            // the cached SDR tiles.
            if (!inside(tx, ty)) continue;
            if (scanned) {
                bool tileAbove = false;
                for (int y = ty; y < ty + kTile; y += 2) {
                    const auto* row = reinterpret_cast<const uint16_t*>(img.row(y));
                    for (int x = tx; x < tx + kTile; ++x) {
                        const float v = channelMax(row + 4 * x, half);
                        peak = std::max(peak, v);
                        if (v > kAboveWhite) tileAbove = true;
                    }
                }
                examined++;
                if (tileAbove) above++;
            }
            if (paired) {
                for (int r = 0; r < kTile; ++r) {
                    const auto* row = reinterpret_cast<const uint16_t*>(img.row(ty + r));
                    const uint32_t* sdr = paired->data() + (t * kTile + size_t(r)) * kTile;
                    for (int c = 0; c < kTile; ++c) {
                        const uint16_t* px = row + 4 * (tx + c);
                        const float rgb[3] = {half[px[0]], half[px[1]], half[px[2]]};
                        // SDR codes can't express values above white, so such pixels are left out.
                        // The negated test also drops NaN.
                        if (!(rgb[0] <= 1.0f && rgb[1] <= 1.0f && rgb[2] <= 1.0f)) continue;
                        const uint32_t word = sdr[c];
                        // Three ten-bit fields, first channel highest: 0x3FF00000 unpacks to 1023,
                        // 0, 0. The stream value goes through srgb10 so that both sides are codes.
                        const int64_t codes[3] = {(word >> 20) & 1023, (word >> 10) & 1023, word & 1023};
                        int64_t delta = 0;
                        for (int k = 0; k < 3; ++k) delta = std::max<int64_t>(delta, std::llabs(int64_t(srgb10(rgb[k])) - codes[k]));
                        compared++;
                        // The worst channel decides: differences of 0, 1 and 3 make 3. An
                        // identical pixel also counts as within one code.
                        if (delta == 0) identical++;
                        if (delta <= 1) withinOne++;
                        maxDelta = std::max(maxDelta, delta);
                    }
                }
            }
        }
    } else if (img.pixelFormat == kPixelFormatL10R && scanned) {
        // PQ codes decode to absolute nits, with 203 nits taken as SDR white, so 1000 nits gives a
        // peak of 4.93. The 203.5 limit leaves a small margin above white. This branch compares no
        // SDR codes.
        float maxNits = 0;
        for (const auto& [tx, ty] : tiles) {
            if (!inside(tx, ty)) continue;
            bool tileAbove = false;
            for (int y = ty; y < ty + kTile; y += 2) {
                const auto* row = reinterpret_cast<const uint32_t*>(img.row(y));
                for (int x = tx; x < tx + kTile; ++x) {
                    const uint32_t w = row[x];
                    float v = 0;
                    for (uint32_t code : {(w >> 20) & 1023, (w >> 10) & 1023, w & 1023})
                        v = std::max(v, float(pqDecode(double(code) / 1023) * 10000));
                    maxNits = std::max(maxNits, v);
                    if (v > 203.5f) tileAbove = true;
                }
            }
            examined++;
            if (tileAbove) above++;
        }
        peak = maxNits / 203;
    }
    std::lock_guard lock(mutex_);
    // A frame in a format neither branch handles still counts as scanned, with zero tiles.
    if (scanned) {
        totalFramesScanned_++;
        totalTilesExamined_ += examined;
        totalTilesAboveWhite_ += above;
        maxWhiteRatio_ = std::max(maxWhiteRatio_, peak);
    }
    if (paired) {
        totalPixelsCompared_ += compared;
        identicalCodeCount_ += identical;
        withinOneCodeCount_ += withinOne;
        maxCodeDelta_ = std::max(maxCodeDelta_, maxDelta);
    }
}

void HDRProbe::finishSessionLocked(const std::optional<std::string>& error) {
    // Makes a second call harmless: the report is logged once per session.
    if (!isActiveSession_) return;
    isActiveSession_ = false;
    hasSecondaryStream_ = false;
    hdrLog().info(
        "[hdrprobe] {}frames {} (scanned {}, paired with SDR {}); tiles above SDR white {} of {} ({:.1f}%), max value {:.2f} "
        "(x SDR white; PQ streams: x 203 nits); SDR pixels compared {}: identical {:.2f}%, within 1 code {:.2f}%, "
        "max difference {} codes",
        error ? "error: " + *error + "; " : std::string(), totalFramesReceived_, totalFramesScanned_, totalFramesPaired_,
        totalTilesAboveWhite_, totalTilesExamined_, percent(totalTilesAboveWhite_, totalTilesExamined_), maxWhiteRatio_,
        totalPixelsCompared_, percent(identicalCodeCount_, totalPixelsCompared_),
        percent(withinOneCodeCount_, totalPixelsCompared_), maxCodeDelta_);
    sdrTileCache_.clear();
    sdrTimestampQueue_.clear();
    std::error_code ec;
    // Removing the marker makes one request give one run; left in place, it would let a later SDR
    // frame start another session.
    std::filesystem::remove(markerFile(), ec);
}

}  // namespace tarnwick
