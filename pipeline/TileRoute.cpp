/*
 * Wraps one TileEncoder so that the pipeline deals in route options, packets and statistics
 * instead of the encoder's own types. Options go in through apply before a frame, encode turns the
 * pixels into a packet or a series of bands, and encodeSecondPass and encodePredictedCopy make
 * extra packets from the same encoder state. That state carries over from frame to frame until a
 * reset, and nothing here locks it, so calls must not overlap.
 */
#include "pipeline/TileRoute.hpp"

#include <algorithm>

#include "protocol/MonitorPacket.hpp"
#include "tiles/ShiftVotes.hpp"
#include "tiles/TileEncoder.hpp"
#include "tiles/TileEncoderBenchmark.hpp"
#include "tiles/TileFrameInputs.hpp"
#include "tiles/TilePacketFormat.hpp"

namespace tarnwick {

namespace {
// The packet moves to the heap first and the view is taken from its new place; a view taken before
// the move could point at storage that is gone. The shared pointer travels with the view and keeps
// the bytes alive.
RoutePacket holdPacket(TileEncoder::Packet packet) {
    auto held = std::make_shared<TileEncoder::Packet>(std::move(packet));
    const ByteView view = held->view();
    return RoutePacket{held, view};
}
}  // namespace

TileRoute::TileRoute(int width, int height, int tile, uint8_t deepFormat)
    : encoder_(std::make_unique<TileEncoder>(width, height, tile)) {
    // Set once for the route's lifetime; apply leaves packet type and deep format alone, which is
    // why sendTileFrame checks each frame's format against the configured one.
    encoder_->options.packetType = monitorPacketCode(MonitorPacketType::tileFrame);
    encoder_->options.deepFormat = deepFormat;
}

TileRoute::~TileRoute() = default;

int TileRoute::width() const { return encoder_->width; }
int TileRoute::height() const { return encoder_->height; }
int TileRoute::tile() const { return encoder_->tile; }
int TileRoute::cols() const { return encoder_->cols; }
int TileRoute::rows() const { return encoder_->rows; }
uint8_t TileRoute::deepFormat() const { return encoder_->options.deepFormat; }
uint32_t TileRoute::sequence() const { return encoder_->seq; }
bool TileRoute::lastBigChange() const { return encoder_->lastBigChange; }
bool TileRoute::usesPool() const { return encoder_->options.usePool; }
int TileRoute::copyMode() const { return encoder_->options.copyMode; }
bool TileRoute::tilePatch() const { return encoder_->options.tilePatch; }

// Counts the tiles last sent in the motion format, the ones still waiting to be made exact. The
// refine loop runs until this reaches zero.
int TileRoute::outstandingTiles() const {
    const auto& formats = tiles(*encoder_).lastFormat;
    return int(std::count(formats.begin(), formats.end(), TilePacket::kindMotion));
}

TileEncoderSecondPassStats TileRoute::takeSecondPassStats() {
    TileEncoderSecondPassStats taken = std::move(encoder_->secondStats);
    encoder_->secondStats = TileEncoderSecondPassStats{};
    return taken;
}

// Overwrites the encoder's per-frame settings in one go, so a field left at its default in the
// options also replaces the earlier value. The three follow flags are switched on each time.
void TileRoute::apply(const TileRouteOptions& o) {
    TileEncoder& e = *encoder_;
    e.options.maxWorkers = o.maxWorkers;
    e.options.usePool = o.usePool;
    e.options.poolDeadlineNs = o.poolDeadlineNs;
    e.options.bigChangeMotion = o.bigChangeMotion;
    e.options.refineBudget = o.refineBudget;
    e.options.allMovingExact = o.allMovingExact;
    e.options.exactOnFastLinks = o.exactOnFastLinks;
    e.options.followsMotionFlag = true;
    e.options.followsAssemblyFlag = true;
    e.options.followsBandPipelineFlag = true;
    e.options.bandwidthCeilingBitsPerSecond = o.bandwidthCeilingBitsPerSecond;
    e.options.perTileWireDeferral = o.perTileWireDeferral;
    e.options.tilePatch = o.tilePatch;
    e.frameBudgetExhausted = o.frameBudgetExhausted;
    e.options.copyMode = o.copyMode;
    e.options.hshiftMode = o.hshiftMode;
    e.options.tileResidual = o.residualCapability;
    e.options.residualMode = o.residual.mode;
    e.options.residualOverNV12Factor = o.residual.residualOverNV12Factor;
    e.options.exactOverNV12Factor = o.residual.exactOverNV12Factor;
    // The chain budget applies only in the mode that is fully on; any other mode leaves it
    // disabled.
    e.options.residualChainBudgetEnabled = o.residual.mode == TileResidual::Mode::on;
}

// pushFrameOptions calls this for every frame, so the early return matters: resetting the policy
// each time would throw away the wire bytes it has gathered. Returns true only on a real change.
bool TileRoute::setUSBSuperspeed(bool superspeed) {
    if (encoder_->formatPolicy.isUSBSuperspeed == superspeed) return false;
    encoder_->formatPolicy.isUSBSuperspeed = superspeed;
    encoder_->formatPolicy.reset();
    return true;
}

// sendTilePacket stores this answer with the packet, so a delivery is fed to recordWireBytes only
// if the policy was active when the packet was sent.
bool TileRoute::formatPolicyActive() const {
    return encoder_->formatPolicy.isEnabled && encoder_->formatPolicy.isUSBSuperspeed;
}

void TileRoute::recordWireBytes(int64_t bytes, uint64_t timestampNs) {
    encoder_->formatPolicy.recordWireBytes(bytes, timestampNs);
}

void TileRoute::reset() { encoder_->reset(); }

// Goes further than reset by also dropping the encoder's stored screens, so later frames cannot
// refer back to them.
void TileRoute::resetForRefresh() {
    encoder_->reset();
    encoder_->clearScreens();
}

void TileRoute::configureLink(double ceilingBitsPerSecond, int scrollCopyMode) {
    constexpr double superspeedCeiling = 3e9;
    encoder_->options.displayP3 = true;
    encoder_->options.copyMode = scrollCopyMode;
    encoder_->options.bandwidthCeilingBitsPerSecond = ceilingBitsPerSecond;
    encoder_->options.followsBandPipelineFlag = true;
    // An exact match with the 3e9 ceiling marks the link as USB, the same test that
    // pushFrameOptions repeats for each frame.
    if (ceilingBitsPerSecond == superspeedCeiling) encoder_->bandwidthTracker.linkType = MotionPolicy::LinkType::usb;
    setUSBSuperspeed(ceilingBitsPerSecond == superspeedCeiling);
}

TileRoute::Encoded TileRoute::encode(const uint8_t* pixels, size_t bytesPerRow, const std::vector<PixelRect>& dirty,
                                     uint64_t frameTimeNs, int bands, uint64_t sweep, const BandSink& emit) {
    // Turns the dirty rectangles into a tile mask; the sweep position takes part so that tiles
    // outside the reported area get looked at in turn.
    const auto mask = dirtyTileMask(dirty, encoder_->cols, encoder_->rows, encoder_->tile, sweep);
    TileEncoder::BandEmitter bandEmitter;
    if (emit) {
        bandEmitter = [&emit](const TileEncoder::Packet& packet, bool last, size_t) {
            // A band carries no owner, only a view that is good during the callback. A sink must
            // finish with the bytes before returning; the pipeline's sink does, as the sealed
            // writer copies the sealed bytes before it returns.
            emit(RoutePacket{nullptr, packet.view()}, last);
        };
    }
    // The mask is optional, and without one the encoder gets a null pointer. The bands are emitted
    // during this call, which is why the emitter may hold the sink by reference.
    auto result = encoder_->encodeFrame(pixels, bytesPerRow, nullptr, mask ? &*mask : nullptr, frameTimeNs, bands,
                                        std::nullopt, std::nullopt, std::nullopt, bandEmitter);
    // This packet owns its bytes and, unlike the bands, can be kept after the encoder moves on to
    // the next frame.
    return Encoded{holdPacket(std::move(result.packet)), std::move(result.stats)};
}

std::vector<int> TileRoute::lastCopyTiles() const { return encoder_->lastCopyTiles; }

std::optional<TileRoute::PredictedCopy> TileRoute::encodePredictedCopy(int dy, const std::vector<int>& tiles,
                                                                       uint64_t stampNs) {
    auto copy = encoder_->encodePredictedCopy(dy, tiles, stampNs);
    // No copy and a copy with an empty packet are the same to the caller: there is nothing to
    // send.
    if (!copy || copy->packet.empty()) return std::nullopt;
    return PredictedCopy{holdPacket(std::move(copy->packet)), copy->tiles};
}

// An empty result becomes nullopt, so runSecondPass can tell a pass that found nothing from one
// with a packet to send.
std::optional<RoutePacket> TileRoute::encodeSecondPass(const uint8_t* pixels, size_t bytesPerRow, uint64_t frameTimeNs,
                                                       int gate, int rowStep, bool recentScroll) {
    auto packet = encoder_->encodeExactTilesParallel(pixels, bytesPerRow, frameTimeNs, gate, rowStep, recentScroll);
    if (!packet || packet->empty()) return std::nullopt;
    return holdPacket(std::move(*packet));
}

std::optional<double> benchmarkTileRoute(bool deep, int copyMode, int bandCount, double deadline) {
    return benchmarkTileEncoder(deep, copyMode, bandCount, deadline);
}

bool tilePacketHoldsEntry(ByteView packet, uint8_t kind, bool framed) {
    const size_t at = framed ? TilePacket::framingSize : 0;
    // Checked before the subspan, which would otherwise start past the end of a packet shorter
    // than its framing. An unframed body is searched from its first byte.
    if (packet.size() < at) return false;
    return tilePacketBodyHoldsEntry(packet.subspan(at), kind);
}

}  // namespace tarnwick
