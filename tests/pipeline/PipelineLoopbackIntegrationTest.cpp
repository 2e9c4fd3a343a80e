// The tile route end to end: a pipeline on its own threads writes through the
// secure session transport and an interface-bound socket on loopback to the
// receiver peer, which rebuilds its picture from the tile packets. A peer that
// stops reading backs the link up without the pipeline piling frames up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "links/BSDBoundSocketConnection.hpp"
#include "pairing/SecureSessionTransport.hpp"
#include "pipeline/SealedRecordWriter.hpp"
#include "pipeline/PipelineThreadQueue.hpp"
#include "pipeline/VideoPipeline.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/SessionMessages.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/pipeline/PipelineHarness.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Handed to each picture comparison, so the rebuilt picture may differ from the capture within
// this bound.
constexpr double lossyTolerance = 6.0;

// The same seed gives the same pixels, so a test can build a frame again to compare with instead
// of keeping it. Random pixels hardly compress, which keeps the packets large enough to fill a
// link whose peer has stopped reading.
Frame noiseFrame(int width, int height, uint32_t seed) {
    Frame frame{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    std::mt19937 random(seed);
    auto* words = reinterpret_cast<uint32_t*>(frame.data.data());
    // The OR sets the top byte of each word, which is the alpha byte of a BGRA pixel on a
    // little-endian machine, so every pixel is opaque.
    for (size_t i = 0; i < size_t(width) * height; ++i) words[i] = random() | 0xFF000000u;
    return frame;
}

// The connection reports its state on connectionQueue_ while the test runs in its own thread;
// state_ is shared between them under lock_, and changed_ wakes the waiting test.
class PipelineLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp leaves out the test body but still runs TearDown, which is why TearDown
        // checks each pointer before use.
        if (::geteuid() != 0) GTEST_SKIP() << "binding a socket to the loopback interface needs root (CAP_NET_RAW)";
        peer_ = std::make_unique<peer::ReceiverPeer>(peer::ReceiverPeerConfig{});
        const auto port = peer_->start();
        if (!port) GTEST_SKIP() << "no loopback TCP socket on this machine";
        connection_ = std::make_shared<BSDBoundSocketConnection>("127.0.0.1", *port, "lo", TransportKind::networkLink);
        // The handler is installed before start, so the first state change is not missed.
        connection_->setStateUpdateHandler([this](const ConnectionState& state) {
            std::lock_guard guard(lock_);
            state_ = state;
            changed_.notify_all();
        });
        connection_->start(connectionQueue_);
        std::unique_lock guard(lock_);
        // The predicate is tested before waiting, so a connection that became ready before this
        // thread took the lock is still noticed.
        ASSERT_TRUE(changed_.wait_for(guard, 5s, [&] { return state_.kind == ConnectionState::Case::ready; }))
            << state_.description();
    }

    void TearDown() override {
        Log::setObserver({});
        // The pipeline stops before its connection is cancelled, so teardown doesn't cut the link
        // under a pipeline that is still writing.
        if (pipeline_) pipeline_->stop();
        pipeline_.reset();
        if (connection_) connection_->cancel();
        if (peer_) {
            // A test that ended early may have left the peer not reading, so reading is switched
            // on again before the peer is stopped.
            peer_->setReading(true);
            peer_->stop();
        }
    }

    void makePipeline(int width, int height, std::map<std::string, std::string> environment = {}) {
        VideoPipelineConfig config;
        config.displayID = 3;
        config.displayName = "Loopback iMac";
        config.width = width;
        config.height = height;
        // The app's queues and clocks; settings, switches and tunables of the test's own.
        VideoPipelineServices s = VideoPipelineServices::standard();
        s.writeSealedRecord = makeSealedRecordWriter(transport_, connection_);
        // The closure holds its own reference to the connection, so it does not depend on the
        // fixture's member.
        s.cancelConnection = [c = connection_] { c->cancel(); };
        s.settings = UserDefaults::ephemeral();
        s.environment = [environment](std::string_view name) -> std::optional<std::string> {
            auto it = environment.find(std::string(name));
            return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        s.encoderTuning = [] { return EncoderTuning::Values{}; };
        s.captureTuning = [] { return CaptureTuning::Values{}; };
        // Kept so that tilePending can ask its question on the very queue the pipeline uses for
        // tiles.
        tileQueue_ = s.tileQueue;
        pipeline_ = VideoPipeline::make(config, s);
        ASSERT_TRUE(pipeline_);
    }

    // Tiles arrive asynchronously, so the comparison is repeated until it returns an empty string,
    // meaning no difference, or the time runs out.
    bool pictureEquals(const Frame& frame, std::chrono::milliseconds timeout = 10s) {
        return peer_->waitUntil(
            [&] { return peer_->picture().compare(frame.pixels(), frame.bytesPerRow(), lossyTolerance).empty(); },
            timeout);
    }

    // The count is read on the tile queue, in turn with the pipeline's own work there, and sync
    // returns only once pending has been set.
    int tilePending() {
        int pending = 0;
        tileQueue_->sync([&] { pending = pipeline_->tilePending(); });
        return pending;
    }

    std::unique_ptr<peer::ReceiverPeer> peer_;
    std::shared_ptr<DispatchQueue> connectionQueue_ = DispatchQueue::make("app.tarnwick.test.connection");
    std::shared_ptr<BSDBoundSocketConnection> connection_;
    std::shared_ptr<SecureSessionTransport> transport_ = SecureSessionTransport::make(false);
    std::shared_ptr<DispatchQueue> tileQueue_;
    std::shared_ptr<VideoPipeline> pipeline_;
    std::mutex lock_;
    std::condition_variable changed_;
    ConnectionState state_;
};

TEST_F(PipelineLoopbackTest, PeerGetsOneAcknowledgementThenTileFramesThatRebuildTheCapture) {
    makePipeline(640, 400);
    for (int k = 0; k < 6; ++k) {
        // k / 3 makes the third argument 0 for frames 0 to 2 and 8 for frames 3 to 5, so frame 3
        // changes the desktop as well as the typing. Waiting for each picture before the next
        // submit keeps a frame from being replaced unseen.
        Frame frame = desktopFrame(640, 400, 8 * (k / 3));
        typeOn(frame, k, k % 2 == 0);
        pipeline_->submitFrame(pixelsOf(frame), uptimeNanoseconds(), {});
        ASSERT_TRUE(pictureEquals(frame)) << "frame " << k << ": "
                                          << peer_->picture().compare(frame.pixels(), frame.bytesPerRow(), lossyTolerance);
    }
    const auto packets = peer_->receivedPackets();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.front().type, MonitorPacketType::createSessionAck);
    const auto ack = MonitorCreateSessionAck::fromJson(packets.front().payload);
    EXPECT_EQ(ack, (MonitorCreateSessionAck{true, "Loopback iMac", 3}));
    // The loop starts at 1 because packet 0 is the acknowledgement; a second acknowledgement
    // anywhere later would fail here.
    for (size_t i = 1; i < packets.size(); ++i) EXPECT_EQ(packets[i].type, MonitorPacketType::tileFrame) << i;
    EXPECT_EQ(peer_->picture().refusedPackets(), 0u);
}

TEST_F(PipelineLoopbackTest, PeerThatStopsReadingHoldsFramesAtThePendingLimitUntilItReadsAgain) {
    std::mutex linesLock;
    std::vector<std::string> statsLines;
    // Log lines can come from the pipeline's threads, so they are collected under a mutex.
    // Searching backwards from position 0 is a plain prefix test.
    Log::setObserver([&](const std::string&, LogLevel, const std::string& text) {
        if (text.rfind("[tiles] captured ", 0) != 0) return;
        std::lock_guard guard(linesLock);
        statsLines.push_back(text);
    });
    makePipeline(1280, 720, {{"TK_TILE_STATS", "1"}});
    pipeline_->submitFrame(pixelsOf(noiseFrame(1280, 720, 0)), std::nullopt, {});
    // Proves that the link carries a whole frame before it is stalled, so a later backlog comes
    // from the peer not reading.
    ASSERT_TRUE(pictureEquals(noiseFrame(1280, 720, 0)));

    peer_->setReading(false);
    // Weak references show which frames the pipeline still holds without keeping them alive; the
    // move into submitFrame gives up the test's own reference.
    std::vector<std::weak_ptr<const FramePixels>> submitted;
    int maxPending = 0;
    const auto stalledSince = std::chrono::steady_clock::now();
    for (uint32_t k = 1; k <= 60; ++k) {
        auto pixels = pixelsOf(noiseFrame(1280, 720, k));
        submitted.push_back(pixels);
        pipeline_->submitFrame(std::move(pixels), std::nullopt, {});
        std::this_thread::sleep_for(5ms);  // a capture cadence; the link is what is being waited on
        maxPending = std::max(maxPending, tilePending());
    }
    EXPECT_LE(maxPending, pipeline_->tilePendingLimit());
    // Reaching the limit exactly shows that the stall was real; a link that kept up would pass the
    // upper bound without testing anything.
    EXPECT_EQ(maxPending, pipeline_->tilePendingLimit()) << "the link never backed up";
    // Once the limit is reached a new frame takes the place of the waiting one, so at least half
    // of the 60 must have been replaced.
    EXPECT_GE(pipeline_->slotReplacedTotal(), 30);
    // Memory stays flat: besides the frame in the slot only the frames being
    // written are alive.
    size_t alive = 0;
    for (const auto& weak : submitted) alive += weak.expired() ? 0 : 1;
    // With a limit of 2, for example, at most 4 of the 60 frames may still be alive.
    EXPECT_LE(alive, size_t(pipeline_->tilePendingLimit()) + 2);
    // The sleeps alone take about 0.3 s, so this generous bound catches a submitFrame that blocks
    // on the stalled link.
    EXPECT_LT(std::chrono::steady_clock::now() - stalledSince, 20s);

    peer_->setReading(true);
    // Seed 60 was the last one submitted. Older frames may be dropped during the stall, but the
    // newest must still reach the peer.
    const Frame last = noiseFrame(1280, 720, 60);
    ASSERT_TRUE(pictureEquals(last, 20s));
    // Keep capturing for a statistics window: its line shows the replaced frames.
    const auto until = std::chrono::steady_clock::now() + 10s;
    bool sawReplaced = false;
    // k % 40 changes the picture on each pass (61 gives 21, 62 gives 22), so there is something to
    // send until a matching line appears or ten seconds pass.
    for (uint32_t k = 61; !sawReplaced && std::chrono::steady_clock::now() < until; ++k) {
        pipeline_->submitFrame(pixelsOf(desktopFrame(1280, 720, int(k % 40))), std::nullopt, {});
        std::this_thread::sleep_for(20ms);
        // Taken after the sleep and released at the end of each pass, so the observer can add
        // lines in between.
        std::lock_guard guard(linesLock);
        for (const auto& line : statsLines) {
            const auto at = line.find(" replaced ");
            // 10 is the length of " replaced " with both spaces, so stoi starts at the number and
            // stops at the first character after it.
            if (at != std::string::npos && std::stoi(line.substr(at + 10)) > 0) sawReplaced = true;
        }
    }
    EXPECT_TRUE(sawReplaced) << "no statistics line with replaced frames";
    // The last frames' sends complete: nothing stays pending.
    const auto drainBy = std::chrono::steady_clock::now() + 5s;
    while (tilePending() != 0 && std::chrono::steady_clock::now() < drainBy) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(tilePending(), 0);
}

}  // namespace
