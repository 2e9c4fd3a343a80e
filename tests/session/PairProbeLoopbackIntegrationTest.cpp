// The pair probe exchange against the receiver peer over a real loopback TCP
// connection: "ready" from the peer, "begin", the burst, "end", the peer's
// measured "result", "complete" and "stored"; the profile lands in the cache,
// and a second session for the same pair skips the probe. The cable test runs
// its burst over the same kind of connection.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "session/PairProbeExchange.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/TcpStreamConnection.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The Mac's end of one connection: pair-probe payloads go to the main queue.
class MacLink {
public:
    // The handlers capture this and are set before start(), so the change to ready cannot be
    // missed. The first receive is issued there; later ones are chained by receiveNext().
    MacLink(uint16_t port, std::shared_ptr<PumpedQueue> main) : main_(std::move(main)) {
        connection_ = peer::TcpStreamConnection::make("127.0.0.1", port);
        connection_->setStateUpdateHandler([this](const ConnectionState& state) {
            if (state.kind == ConnectionState::Case::ready) {
                ready_ = true;
                receiveNext();
            }
        });
        connection_->start(queue_);
    }
    // The order matters because callbacks on queue_ capture this. stopped_ keeps a callback that
    // is still running from issuing another receive, cancel() ends the connection, and the empty
    // sync() returns after the blocks already queued have run, before the members go away.
    ~MacLink() {
        stopped_ = true;
        connection_->cancel();
        queue_->sync([] {});
    }
    bool ready() const { return ready_; }
    // The returned function holds the connection itself and not this, so a burst may keep it
    // longer than the MacLink lives. A failed write reaches the burst as the text "write failed",
    // a good one as nullopt.
    std::function<void(Bytes, PairProbeBurst::SendCompletion)> sender() {
        auto connection = connection_;
        return [connection](Bytes framed, PairProbeBurst::SendCompletion done) {
            connection->send(std::optional<Bytes>(std::move(framed)), true,
                             SendCompletion::contentProcessed([done](std::optional<ConnectionError> error) {
                                 done(error ? std::optional<std::string>("write failed") : std::nullopt);
                             }));
        };
    }
    std::function<void(ByteView)> onProbe;

private:
    // One receive is outstanding at a time. Chunks of 1 to 65536 bytes need not line up with
    // packets, so reader_ collects them and the inner loop takes out each packet that is whole
    // before the next receive.
    void receiveNext() {
        connection_->receive(1, 65536, [this](std::optional<Bytes> bytes, std::optional<ContentContext>, bool complete,
                                              std::optional<ConnectionError> error) {
            if (bytes) {
                reader_.append(*bytes);
                while (auto packet = reader_.next()) {
                    if (packet->type != MonitorPacketType::pairProbe) continue;
                    // The block runs later on the main queue, when packet is gone, so it carries
                    // its own payload; the view given to onProbe lasts only for that call. onProbe
                    // must be set by then, as calling an empty std::function throws.
                    main_->async([this, payload = packet->payload] { onProbe(payload); });
                }
            }
            if (!complete && !error && !stopped_) receiveNext();
        });
    }

    std::shared_ptr<PumpedQueue> main_;
    std::shared_ptr<DispatchQueue> queue_ = DispatchQueue::make("mac.connection");
    std::shared_ptr<peer::TcpStreamConnection> connection_;
    MonitorPacketReader reader_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> stopped_{false};
};

// Runs the main queue's work in between checks of done(). The condition is tested first, so one
// that already holds succeeds without running the queue; a timeout returns false and leaves the
// failure to the caller's ASSERT.
bool pump(PumpedQueue& queue, const std::function<bool()>& done, double seconds = 10) {
    const double deadline = uptimeSeconds() + seconds;
    while (!done()) {
        if (uptimeSeconds() > deadline) return false;
        queue.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Member order counts: main exists before link takes it, and exchange is released before link
// closes the connection. The lambdas capture this, so a Session has to stay where it was built.
struct Session {
    std::shared_ptr<PumpedQueue> main = std::make_shared<PumpedQueue>("main", false);
    MacLink link;
    std::shared_ptr<PairProbeExchange> exchange;
    std::optional<PairProbeProfile> stored;

    Session(uint16_t port, std::shared_ptr<UserDefaults> store) : link(port, main) {
        PairProbeExchange::Hooks h;
        h.send = link.sender();
        h.main = Clock::on(main);
        h.burstQueue = DispatchQueue::make("tb.pair-probe.burst");
        h.burstClock = uptimeSeconds;
        // Answers at once with a fixed 4.0, so no encoder takes part in the probe.
        h.measureMacEncode = [](double, auto done) { done(4.0); };
        h.store = store;
        h.facts = [] { return PairProbeExchange::StartFacts{{"Test PC", "iMac20,1", "1.0+7", "3.1+500"}, 2, 1}; };
        h.onStored = [this](const PairProbeProfile& p) { stored = p; };
        exchange = PairProbeExchange::make(h);
        // The connection is already running here, but onProbe is called from the main queue, which
        // the tests pump only after construction.
        link.onProbe = [this](ByteView payload) { exchange->handleMessage(payload, true); };
    }
};

}  // namespace

TEST(PairProbeLoopback, ProbeAgainstThePeerStoresTheProfileOnce) {
    peer::ReceiverPeer receiver({});
    auto port = receiver.start();
    if (!port) GTEST_SKIP() << "no loopback TCP socket on this machine";
    LogRecorder log("connection");
    // Both sessions share this store; it is what lets the second one find the first one's profile.
    auto store = UserDefaults::ephemeral();
    {
        Session first(*port, store);
        // Both ends must see the connection before the peer sends "ready": the Mac's side to
        // receive it, the peer's to have somewhere to send it.
        ASSERT_TRUE(pump(*first.main, [&] { return first.link.ready() && receiver.connectionsSeen() == 1; }));
        const double before = uptimeSeconds();
        ASSERT_TRUE(receiver.sendPairProbeReady(R"({"tileBands":4})"));
        ASSERT_TRUE(pump(*first.main, [&] { return first.stored.has_value(); }, 15)) << receiver.log();
        // Tighter than the 15 seconds of the wait above, so a slow probe fails here with its time
        // and a stuck one fails there with the peer's log.
        EXPECT_LT(uptimeSeconds() - before, 3.0);

        const int64_t burst = receiver.pairProbeBurstBytes();
        EXPECT_GT(burst, 0);
        // The peer's count leaves out 5 bytes of each chunk: three chunks count as 2,999,985
        // bytes, a multiple of 999,995. The bound below is 256 such chunks, 255,998,720 bytes.
        EXPECT_EQ(burst % (1'000'000 - 5), 0);  // whole 1,000,000-byte chunks
        EXPECT_LE(burst, 256 * (1'000'000 - 5));
        EXPECT_TRUE(std::isfinite(first.stored->linkGbps) && first.stored->linkGbps > 0);
        EXPECT_LE(first.stored->probeSeconds, 2.0);
    }
    EXPECT_EQ(log.count("[pair] probe: begin"), 1u);
    EXPECT_EQ(log.count("[pair] probe: result received v2, iMac ready median 9.00 ms, p90 11.00 ms"), 1u);
    EXPECT_EQ(log.count("[pair] profile Test PC → iMac20,1: link "), 1u);
    // Must repeat the strings the facts hook returns in Session, or the key looked up here is not
    // the one the profile was stored under.
    PairProbeIdentity identity{"Test PC", "iMac20,1", "1.0+7", "3.1+500"};
    EXPECT_EQ(identity.cacheKey().rfind("pairProbe.v1.", 0), 0u);
    EXPECT_TRUE(store->dataForKey(identity.cacheKey()));
    EXPECT_TRUE(PairProbeProfile::cached(identity, *store));

    Session second(*port, store);
    // The peer's count runs on across sessions, so the second connection brings it to 2 although
    // the first is closed.
    ASSERT_TRUE(pump(*second.main, [&] { return second.link.ready() && receiver.connectionsSeen() == 2; }));
    ASSERT_TRUE(receiver.sendPairProbeReady());
    ASSERT_TRUE(pump(*second.main, [&] { return log.contains("[pair] probe: skipped: profile already stored"); }));
    // The recorder spans both sessions, so a count still at 1 shows that the second one never
    // began a probe.
    EXPECT_EQ(log.count("[pair] probe: begin"), 1u);
}

TEST(PairProbeLoopback, CableTestReportsAFiniteRate) {
    peer::ReceiverPeer receiver({});
    auto port = receiver.start();
    if (!port) GTEST_SKIP() << "no loopback TCP socket on this machine";
    auto main = std::make_shared<PumpedQueue>("main", false);
    MacLink link(*port, main);
    ASSERT_TRUE(pump(*main, [&] { return link.ready(); }));
    std::atomic<bool> finished{false};
    std::optional<double> rate;
    std::optional<std::string> error;
    runCableTestBurst(link.sender(), DispatchQueue::make("tb.pair-probe.burst"), uptimeSeconds,
                      [&](std::optional<double> r, std::optional<std::string> e) {
                          rate = r;
                          error = e;
                          // Set last: the atomic store makes rate and error, written before it,
                          // visible to the test thread once pump() reads true.
                          finished = true;
                      });
    ASSERT_TRUE(pump(*main, [&] { return finished.load(); }, 10));
    ASSERT_TRUE(rate) << error.value_or("");
    EXPECT_TRUE(std::isfinite(*rate));
    EXPECT_GT(*rate, 0);
}
