/*
 * Keeps the encoder's state between frames and the helpers around a frame encode: buffer sizes,
 * resets, saved screens, the prediction of sideways shifts, tile order and indexed work on a pool.
 * In ResidualMotion, noteCapture has to run first for a frame, since it sets the duration that
 * predictedDx, searchRadius and record rely on. A saved screen pairs the reference picture with
 * the kinds held per tile, and both are restored together.
 */
#include "tiles/TileEncoder.hpp"

#include <algorithm>
#include <cmath>

#include "tiles/TileBands.hpp"
#include "tiles/TileEncoderSettings.hpp"
#include "tiles/TileFrameInputs.hpp"

namespace tarnwick {

namespace {

size_t rawOffsetFor(int tile) {
    const size_t n = size_t(tile) * size_t(tile) * 4;
    return n + n / 255 + 64;
}

}  // namespace

TileEncoder::TileEncoder(int w, int h, int t)
    : width(w), height(h), tile(t), cols((w + t - 1) / t), rows((h + t - 1) / t) {
    const size_t tiles = size_t(cols) * size_t(rows);
    const size_t n = size_t(tile) * size_t(tile) * 4;
    rawOffset_ = rawOffsetFor(tile);
    // For a tile of 32, n is 4096, rawOffset_ is 4096 + 16 + 64 = 4176 and a slot takes 8 + 4176 +
    // 4096 = 8280 bytes.
    slotCap_ = 8 + rawOffset_ + n;
    prev_.assign(size_t(width) * size_t(height) * 4, 0);
    // Touched once here, so that the first frame does not pay for the page faults.
    arena_ = new uint8_t[slotCap_ * tiles]();
    switchReader_ = std::make_unique<FrameSwitchReader>();
    tiles_.history.assign(tiles, 0);
    tiles_.watch.assign(tiles, 0);
    tiles_.lateHits.assign(tiles, 0);
    tiles_.examined.assign(tiles, 0);
    tiles_.lastFormat.assign(tiles, 0);
    tiles_.still.assign(tiles, 0);
    tiles_.photo.assign(tiles, 0);
    tiles_.cpuOf.assign(tiles, 0);
    tiles_.refineOK.assign(tiles, 0);
    formatPolicy.isEnabled = usbFormatScalingEnabled();
    formatPolicy.highVelocityThreshold = 2;
}

TileEncoder::~TileEncoder() { delete[] arena_; }

// Makes the next frame count as the first and forgets timing, bandwidth and change history, but
// leaves the reference pixels, the saved screens and the photo memory as they were.
void TileEncoder::reset() {
    const auto serial = serialUse_.enter();
    first = true;
    residualMotion = ResidualMotion{};
    bandwidthTokensBytes = 0;
    bandwidthLastNs = 0;
    bandwidthTracker.reset();
    formatPolicy.reset();
    exactForChainTileCostMs.reset();
    exactForChainDepth.reset();
    stallDurationMs = totalStallDurationMs = maxStallDurationMs = 0;
    stallCount = 0;
    std::fill(tiles_.lastFormat.begin(), tiles_.lastFormat.end(), 0);
    std::fill(tiles_.history.begin(), tiles_.history.end(), 0);
    std::fill(tiles_.still.begin(), tiles_.still.end(), 0);
    std::fill(tiles_.watch.begin(), tiles_.watch.end(), 0);
    std::fill(tiles_.lateHits.begin(), tiles_.lateHits.end(), 0);
}

// Unlike reset, this leaves first and lastFormat alone, so hasNoMovingTiles answers as before.
void TileEncoder::resetTileState() {
    const auto serial = serialUse_.enter();
    residualMotion = ResidualMotion{};
    std::fill(tiles_.history.begin(), tiles_.history.end(), 0);
    std::fill(tiles_.still.begin(), tiles_.still.end(), 0);
    std::fill(tiles_.watch.begin(), tiles_.watch.end(), 0);
    std::fill(tiles_.lateHits.begin(), tiles_.lateHits.end(), 0);
    lastCopyTiles.clear();
    lastCopyDy = 0;
}

void TileEncoder::storeScreen(int slot) {
    const auto serial = serialUse_.enter();
    if (slot < 0 || slot > 2) return;
    kept_[size_t(slot)] = prev_;
    keptFormats_[size_t(slot)] = tiles_.lastFormat;
}

bool TileEncoder::restoreScreen(int slot) {
    const auto serial = serialUse_.enter();
    if (slot < 0 || slot > 2) return false;
    const auto& picture = kept_[size_t(slot)];
    const auto& formats = keptFormats_[size_t(slot)];
    // A slot never stored, or emptied by clearScreens, fails the size test and leaves the current
    // picture untouched.
    if (picture.size() != prev_.size() || formats.size() != size_t(cols) * size_t(rows)) return false;
    prev_ = picture;
    tiles_.lastFormat = formats;
    return true;
}

void TileEncoder::clearScreens() {
    const auto serial = serialUse_.enter();
    screenRing.signatures.assign(3, 0);
    screenRing.used.assign(3, 0);
    // Emptying the formats is enough to make restoreScreen refuse the slot; the pictures keep
    // their storage for the next storeScreen.
    for (auto& formats : keptFormats_) formats.clear();
}

bool TileEncoder::hasNoMovingTiles() const {
    // After reset every kind is 0, which would otherwise pass for a screen without moving tiles.
    if (first) return false;
    return std::find(tiles_.lastFormat.begin(), tiles_.lastFormat.end(), TilePacket::kindMotion) == tiles_.lastFormat.end();
}

// With 10 columns and enough rows, tiles 23, 3 and 12 give {12} and {3, 23}; indices outside the
// grid are dropped and empty columns leave no span.
std::vector<std::vector<int>> TileEncoder::columnSpans(const std::vector<int>& tiles) const {
    std::vector<std::vector<int>> byColumn(static_cast<size_t>(cols));
    for (int index : tiles)
        if (index >= 0 && index < cols * rows) byColumn[size_t(index % cols)].push_back(index);
    std::vector<std::vector<int>> spans;
    for (auto& column : byColumn) {
        if (column.empty()) continue;
        std::sort(column.begin(), column.end());
        spans.push_back(std::move(column));
    }
    return spans;
}

// No value means no limit, and 0 that not even one tile fits. A budget of 1.5 ms at 0.4 ms a tile
// gives 3 for ten candidates, but no limit for three.
std::optional<int> TileEncoder::chainDepthForBudget(double tileCostMs, int candidates) const {
    if (!(tileCostMs > 0) || !(options.residualEncodeBudgetMs > 0)) return std::nullopt;
    const double c = std::floor(options.residualEncodeBudgetMs / tileCostMs);
    if (c >= double(candidates)) return std::nullopt;
    if (c <= 0) return 0;
    return int(c);
}

// ---- residual motion ----

void TileEncoder::ResidualMotion::noteCapture(uint64_t t) {
    // A repeated or earlier time starts over, because the unsigned difference below would be zero
    // or wrap; the cadence survives.
    if (!capture || t <= *capture) {
        capture = t;
        last.reset();
        previous.reset();
        duration = 0;
        return;
    }
    const double d = double(t - *capture);
    duration = d;
    capture = t;
    cadence = cadence ? std::min(*cadence, d) : d;
    // The cadence is the shortest interval seen so far; a gap of more than four of them drops the
    // old steps.
    if (d > 4 * *cadence) {
        last.reset();
        previous.reset();
    }
}

namespace {
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }
}  // namespace

std::optional<int> TileEncoder::ResidualMotion::predictedDx(int limit) const {
    if (!last || !(duration > 0) || !cadence) return std::nullopt;
    double b = last->duration;
    // A step recorded just after a long gap carries that gap as its duration; the cadence stands
    // in for it, or the speed would come out far too low.
    if (4 * *cadence < b) b = *cadence;
    if (!(b > 0)) return std::nullopt;
    double v = double(last->dx) / b;
    if (previous) {
        double c = previous->duration;
        if (4 * *cadence < c) c = *cadence;
        // Extrapolates the change of speed: steps of 10 and then 20 pixels, with all intervals 10
        // long, give speeds 1 and 2, carried on to 3, so 30 pixels.
        if (c > 0) v += (b + duration) * ((v - double(previous->dx) / c) / ((c + b) * 0.5)) * 0.5;
    }
    const double result = roundHalfAway(duration * v);
    return int(std::clamp(result, double(-limit), double(limit)));
}

int TileEncoder::ResidualMotion::searchRadius() const {
    const double divisor = cadence ? *cadence : std::max(duration, 1.0);
    // With a cadence of 10 ms, an interval of 25 ms rounds to 3 and gives 576 pixels; the clamp
    // keeps the radius between 192 and 768.
    double r = divisor > 0 ? roundHalfAway(duration / divisor) : 1;
    r = std::clamp(r, 1.0, 4.0);
    return 192 * int(r);
}

void TileEncoder::ResidualMotion::record(std::optional<int> dx) {
    if (dx && *dx != 0 && duration > 0) {
        previous = last;
        last = Step{*dx, duration};
    } else {
        last.reset();
        previous.reset();
    }
}

// ---- candidate order ----

bool TileEncoder::tileComesBefore(const std::vector<int>& tiles, size_t a, size_t b) const {
    const auto rectOf = [&](int index) {
        const TileGeometry g = tileGeometry(index, cols, tile, width, height);
        return PixelRect{double(g.x0), double(g.y0), double(g.tw), double(g.th)};
    };
    const PixelRect ra = rectOf(tiles[a]);
    const PixelRect rb = rectOf(tiles[b]);
    if (cursorRect) {
        const bool ca = ra.intersects(*cursorRect);
        const bool cb = rb.intersects(*cursorRect);
        if (ca != cb) return ca;
    }
    const bool ma = anyRectIntersects(motionRects, ra);
    const bool mb = anyRectIntersects(motionRects, rb);
    if (ma != mb) return ma;
    return a < b;
}

bool keyOrderComesBefore(const std::vector<int>& primary, const std::vector<int>& secondary, size_t a,
                         size_t b) {
    if (primary[a] != primary[b]) return primary[a] < primary[b];
    return secondary[a] < secondary[b];
}

bool anyRectIntersects(const std::vector<PixelRect>& rects, const PixelRect& rect) {
    return std::any_of(rects.begin(), rects.end(), [&](const PixelRect& r) { return r.intersects(rect); });
}

// ---- pool helpers ----

PoolWorkInterval::PoolWorkInterval(const TileEncoder& e) {
    if (!e.options.usePool) return;
    pool_ = e.options.pool ? e.options.pool : &EncoderPool::shared();
    token_ = joinWorkgroup(pool_->wg());
    // Without a token but with the already-joined answer the interval still runs, and the
    // destructor then finishes it without leaving the group.
    joined_ = token_ != nullptr || lastJoinWasAlreadyJoined() == 1;
    if (joined_) startWorkInterval(pool_->wg(), e.options.poolDeadlineNs);
}

PoolWorkInterval::~PoolWorkInterval() {
    if (!pool_ || !joined_) return;
    finishWorkInterval(pool_->wg());
    if (token_) leaveWorkgroup(pool_->wg(), std::move(token_));
}

void TileEncoder::Internals::runIndexed(EncoderPool* pool, int count, const std::function<void(int)>& body) {
    if (count <= 0) return;
    if (pool == nullptr) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    const auto groups = distribute(count, 0, std::min(activeProcessorCount(), pool->workers() + 1));
    // Small batches run here in index order and without the lock; otherwise body must not depend
    // on the order of its calls.
    if (count <= pool->inlineLimit(systemUptime()) || groups.size() <= 1) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    std::lock_guard guard(pool->runLock());
    pool->run(groups, body);
}

}  // namespace tarnwick
