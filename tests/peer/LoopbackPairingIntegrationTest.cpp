// The Mac's secure session against the receiver peer over a real loopback TCP
// connection: hello and profile in the clear, first pairing with the code,
// the sealed control stream both ways, and reconnections to a pinned key.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "pairing/SecureSession.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Random.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/TcpStreamConnection.hpp"

using namespace tarnwick;
using namespace tarnwick::peer;
using namespace std::chrono_literals;

namespace {

// A minimal Mac side: the receive loop of a session, reduced to what the
// secure session needs (classify, negotiate, hand pairing packets over).
class MacSide {
public:
    MacSide(NoiseKeyPair identity, std::optional<Bytes> pinnedReceiverKey)
        : identity_(std::move(identity)), pinned_(std::move(pinnedReceiverKey)) {}

    ~MacSide() {
        // Set before the cancel, so that a receive completion that checks the flag from here on
        // does not ask for more bytes.
        stopped_ = true;
        if (connection_) connection_->cancel();
        // Let every block already on the connection's queue finish before the
        // completions that point at this object go away.
        queue_->sync([] {});
    }

    void connect(uint16_t port) {
        connection_ = TcpStreamConnection::make("127.0.0.1", port);
        // The handler is in place before start(), so the ready state cannot be missed. The hello
        // is sent first and the first receive armed after it; from then on each completion arms
        // the next receive.
        connection_->setStateUpdateHandler([this](const ConnectionState& state) {
            if (state.kind == ConnectionState::Case::ready) {
                session_.transport().sendPacket(hello_, sender());
                receiveNext();
            }
        });
        connection_->start(queue_);
    }

    SecureSessionTransport& transport() { return session_.transport(); }
    StreamConnection& connection() { return *connection_; }

    SecureSessionTransport::SendFunction sender() {
        // The view does not own its bytes, so the connection is handed a copy of its own. The
        // function captures this object and must not be called once it is gone.
        return [this](ByteView bytes) { connection_->sendIgnoringCompletion(Bytes(bytes.begin(), bytes.end())); };
    }

    bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = 10s) {
        // The predicate runs with mutex_ held, so it may read the accessors below without a lock,
        // but it must not call waitUntil again, since the mutex is not recursive. The result is
        // the predicate's last value. With a timeout of 0ms the predicate still runs at least
        // once, which the tests use as a plain read under the lock.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, predicate);
    }

    // Under the lock of waitUntil's predicate.
    const std::vector<SecureSessionPacket>& received() const { return received_; }
    const std::optional<std::string>& failure() const { return failure_; }
    bool established() const { return established_; }
    const std::optional<std::string>& code() const { return code_; }
    // The receiver's heartbeats, kept apart as a session keeps them: by their sequence.
    const std::vector<uint64_t>& heartbeats() const { return heartbeats_; }
    // The receiver ended the connection.
    bool connectionEnded() const { return ended_; }

private:
    // Under mutex_. A receiver's heartbeat changes nothing on the Mac.
    void keep(SecureSessionPacket packet) {
        if (packet.type == MonitorPacketType::heartbeat) {
            // Parsing with exceptions off turns a bad payload into a value that is not an object.
            // So {"sequence":3} is kept as 3, while {} and random bytes are both kept as 0.
            const auto beat = nlohmann::json::parse(packet.payload.begin(), packet.payload.end(), nullptr, false);
            heartbeats_.push_back(beat.is_object() ? beat.value("sequence", uint64_t(0)) : 0);
            return;
        }
        received_.push_back(std::move(packet));
    }

    void receiveNext() {
        // One receive is outstanding at a time, because the next is asked for only inside the
        // completion of the last; that keeps the bytes in buffer_ in stream order.
        connection_->receive(1, 65536, [this](std::optional<Bytes> bytes, std::optional<ContentContext>, bool complete,
                                              std::optional<ConnectionError> error) {
            // Bytes that come together with the end of the stream are handled before the end is
            // recorded, so a last packet is not lost.
            if (bytes) onBytes(*bytes);
            if (complete || error) {
                {
                    std::lock_guard lock(mutex_);
                    ended_ = true;
                }
                changed_.notify_all();
                return;
            }
            // After fail() the chain of receives stops here, so a later end of the connection is
            // not noticed and ended_ stays false. A test that waits for the connection to go must
            // therefore accept either a failure or an end.
            if (!stopped_) receiveNext();
        });
    }

    void fail(const std::string& why) {
        {
            std::lock_guard lock(mutex_);
            // The first reason is kept; a later one would only be a consequence of it. The caller
            // must not hold mutex_: an exception out of handle() has already released its lock by
            // the time onBytes catches it.
            if (!failure_) failure_ = why;
        }
        stopped_ = true;
        session_.transport().close();
        changed_.notify_all();
    }

    void onBytes(const Bytes& bytes) {
        // TCP keeps no packet borders: one chunk may hold half a packet or several. What does not
        // yet make a whole packet waits in buffer_ for the next chunk.
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        try {
            while (auto packet = nextMonitorPacket(buffer_, true)) handle(*packet);
        } catch (const std::exception& e) {
            fail(e.what());
        }
        // handle() changes state under the lock but wakes nobody; this single call does so once
        // the whole chunk has been worked through, after a failure too.
        changed_.notify_all();
    }

    void handle(const MonitorPacket& packet) {
        const uint8_t code = monitorPacketCode(packet.type);
        using Class = SecureSessionTransport::InboundClass;
        switch (session_.transport().classifyInbound(code)) {
            case Class::negotiate: {
                PairingLink::Config config;
                config.role = PairingLink::Role::initiator;
                config.identity = identity_.clone();
                // The name goes along only when enrolling; a reconnection leaves it empty.
                config.localName = pinned_ ? "" : "Test Mac";
                // Made from the exact payload bytes sent in the hello and received in the answer,
                // which is why helloPayload_ is kept beside the framed hello_. Building the JSON a
                // second time could give other bytes.
                config.transcript = negotiationTranscript(helloPayload_, packet.payload);
                auto channel = SecureChannel::make(config);
                Bytes first;
                // The pinned key alone decides the path: with one the link reconnects to that key,
                // without one it enrols and a code has to be confirmed. The receiver's payload is
                // not examined for whether it offers pairing.
                if (pinned_) {
                    first = channel->withLink([&](PairingLink& link) { return link.startReconnect(*pinned_); });
                    session_.transport().beginHandshake(channel);
                } else {
                    first = channel->withLink([](PairingLink& link) { return link.startPairing(); });
                    session_.transport().beginEnrolment(channel);
                }
                // Sent only after the transport has been given the channel, so that the receiver's
                // answer finds the handshake already begun.
                connection_->sendIgnoringCompletion(first);
                return;
            }
            case Class::pairing: {
                // The handshake step and the unpacking of its data run before mutex_ is taken, so
                // a test thread waiting on the state is not held up by them.
                auto result = session_.transport().handleHandshakePacket(code, packet.payload, *connection_);
                auto inner = session_.receiveInner(result.data);
                std::lock_guard lock(mutex_);
                if (result.event == PairingLink::Event::code) {
                    auto status = session_.transport().enrolmentStatus();
                    code_ = status.codeText;
                }
                // Published under the same lock as the inner packets of this step, so a waiter
                // that sees the link established also sees what came with it.
                if (result.event == PairingLink::Event::established) established_ = true;
                for (auto& p : inner) keep(std::move(p));
                return;
            }
            case Class::lateProfile:
                return;
            case Class::violation:
                // Caught in onBytes, which turns it into a failure and closes the transport.
                throw NoiseError(NoiseErrorCode::protocolViolation, "unexpected packet in the clear");
            case Class::pass: {
                std::lock_guard lock(mutex_);
                keep(SecureSessionPacket{packet.type, packet.payload});
                return;
            }
        }
    }

    NoiseKeyPair identity_;
    std::optional<Bytes> pinned_;
    // Must stay declared before hello_, whose initialiser frames this payload; members are
    // initialised in the order of their declaration.
    Bytes helloPayload_ = bytesOf("{\"pairing\":2,\"pairingAES\":0,\"name\":\"Test Mac\"}");
    Bytes hello_ = makeMonitorPacket(MonitorPacketType::helloReceiver, helloPayload_);
    std::shared_ptr<DispatchQueue> queue_ = DispatchQueue::make("app.tarnwick.test.connection");
    std::shared_ptr<TcpStreamConnection> connection_;
    SecureSession session_{true};
    // Touched only by onBytes, which runs in the connection's receive completions, so it needs no
    // lock.
    Bytes buffer_;
    // Atomic because the destructor sets it from the test's thread while the receive completions
    // read it.
    std::atomic<bool> stopped_{false};

    // Guards the members declared below it, which the completions write and the test's thread
    // reads.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SecureSessionPacket> received_;
    std::vector<uint64_t> heartbeats_;
    bool ended_ = false;
    std::optional<std::string> failure_;
    std::optional<std::string> code_;
    bool established_ = false;
};

// Joins the packets in their wire form, so that one comparison of bytes covers types, payloads and
// order together.
Bytes framed(const std::vector<MonitorPacket>& packets) {
    Bytes out;
    for (const auto& p : packets) {
        const Bytes one = makeMonitorPacket(p.type, p.payload);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

class LoopbackPairingIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReceiverPeerConfig config;
        config.name = "Test iMac";
        // Read here, once, so a derived fixture has to set kept_ before it calls this SetUp.
        config.keptPackets = kept_;
        peer_ = std::make_unique<ReceiverPeer>(std::move(config));
        auto port = peer_->start();
        // A skip in SetUp also keeps the test body from running, so no test goes on with a port of
        // 0.
        if (!port) GTEST_SKIP() << "no loopback TCP socket on this machine";
        port_ = *port;
    }

    // A first pairing of `mac`; returns once both sides are established.
    void pairFirstTime(MacSide& mac) {
        mac.connect(port_);
        // Waiting for the failure as well ends the wait as soon as the pairing breaks, instead of
        // after the full ten seconds, and lets the next check print the reason.
        ASSERT_TRUE(mac.waitUntil([&] { return mac.code().has_value() || mac.failure().has_value(); }))
            << peer_->log();
        ASSERT_FALSE(mac.failure().has_value()) << *mac.failure();
        // The two sides reach the code independently, so the Mac having it does not mean that the
        // peer has it yet.
        ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 5s)) << peer_->log();
        {
            std::string macCode;
            // Copies the code under the lock; the predicate returns true at once, so nothing is
            // waited for.
            mac.waitUntil([&] { macCode = *mac.code(); return true; }, 0ms);
            EXPECT_EQ(macCode, *peer_->code());
            EXPECT_EQ(macCode.size(), 6u);
        }
        // Only the Mac is told to confirm here. The peer has to confirm its side by itself, so
        // this helper depends on a peer with that behaviour switched on.
        mac.transport().confirmCode(mac.connection());
        ASSERT_TRUE(mac.waitUntil([&] { return mac.established() || mac.failure().has_value(); })) << peer_->log();
        ASSERT_EQ(mac.transport().phase(), SecureSessionPhase::encrypted);
        ASSERT_TRUE(peer_->established());
    }

    std::unique_ptr<ReceiverPeer> peer_;
    uint16_t port_ = 0;
    ReceivedPackets::Limits kept_;
};

// A peer that keeps only a few packets whole.
class LoopbackPeerWindowIntegrationTest : public LoopbackPairingIntegrationTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, which copies it into the peer's configuration. The numbers
        // are the limits the window test checks: at most 8 packets and 64'000 payload bytes.
        kept_ = {8, 64'000};
        LoopbackPairingIntegrationTest::SetUp();
    }
};

TEST_F(LoopbackPairingIntegrationTest, FirstPairingThenSealedStreamBothWays) {
    const NoiseKeyPair macKey = NoiseKeyPair::generate();
    MacSide mac(macKey.clone(), std::nullopt);
    pairFirstTime(mac);
    auto peerSeen = mac.transport().enrolledPeer();
    ASSERT_TRUE(peerSeen);
    EXPECT_EQ(peerSeen->name, "Test iMac");
    EXPECT_EQ(peerSeen->staticKey, peer_->publicKey());
    // Exactly one entry is expected: the peer pinned this Mac's key and no other.
    EXPECT_EQ(peer_->pinnedInitiators(), std::vector<Bytes>{macKey.publicKey});

    // 200 KB of control packets, one of them larger than a record piece.
    std::vector<MonitorPacket> sent;
    sent.push_back({MonitorPacketType::testData, randomBytes(100'000)});
    for (int i = 0; i < 25; ++i) sent.push_back({MonitorPacketType::heartbeat, randomBytes(4'000)});
    for (const auto& p : sent) mac.transport().sendPacket(makeMonitorPacket(p.type, p.payload), mac.sender());
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->receivedPackets().size() >= sent.size(); }, 10s))
        << peer_->log();
    // The wait above is for at least this many packets, so a surplus or repeated packet would show
    // here as a difference.
    EXPECT_EQ(framed(peer_->receivedPackets()), framed(sent));
    // The payloads alone make 100'000 + 25 × 4'000 = 200'000 bytes, so the framed stream cannot be
    // shorter.
    EXPECT_GE(framed(sent).size(), 200'000u);

    // And back: the peer's sealed packets reach the Mac whole.
    std::vector<MonitorPacket> back{{MonitorPacketType::displayProfile, randomBytes(70'000)},
                                    {MonitorPacketType::presentFeedback, bytesOf("{\"seq\":1}")}};
    // The first packet's 70'000 bytes are more than one receive of at most 65'536 can bring, so
    // this also exercises the reassembly in onBytes.
    for (const auto& p : back) ASSERT_TRUE(peer_->sendPacket(makeMonitorPacket(p.type, p.payload)));
    // Heartbeats from the peer may arrive in between, but keep() puts them elsewhere, so they do
    // not count towards this number.
    ASSERT_TRUE(mac.waitUntil([&] { return mac.received().size() >= back.size() || mac.failure(); }));
    mac.waitUntil(
        [&] {
            std::vector<MonitorPacket> got;
            for (const auto& p : mac.received()) got.push_back({p.type, p.payload});
            EXPECT_EQ(framed(got), framed(back));
            return true;
        },
        0ms);
}

TEST_F(LoopbackPairingIntegrationTest, ReconnectionAndRefusals) {
    const NoiseKeyPair macKey = NoiseKeyPair::generate();
    {
        // The inner scope ends the first connection before the next Mac dials. The key outlives
        // it, because the peer recognises the Mac by that key.
        MacSide first(macKey.clone(), std::nullopt);
        pairFirstTime(first);
    }

    // Reconnection to the pinned key: no code, straight to encrypted.
    {
        MacSide again(macKey.clone(), peer_->publicKey());
        again.connect(port_);
        ASSERT_TRUE(again.waitUntil([&] { return again.established() || again.failure(); })) << peer_->log();
        EXPECT_FALSE(again.failure());
        // A code here would mean that the link had enrolled afresh instead of using the pinned
        // key.
        EXPECT_FALSE(again.code());
        EXPECT_EQ(again.transport().phase(), SecureSessionPhase::encrypted);
        again.transport().sendPacket(makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("{}")), again.sender());
        EXPECT_TRUE(peer_->waitUntil(
            [&] {
                auto got = peer_->receivedPackets();
                return !got.empty() && got.back().type == MonitorPacketType::heartbeat;
            },
            5s));
    }

    // `mac` is the identity the Mac presents, `aimedAt` the receiver key it believes in, and
    // `reason` the reject reason it should be given.
    struct Case {
        const char* name;
        NoiseKeyPair mac;
        Bytes aimedAt;
        uint8_t reason;
    };
    // Each case gets one of the two keys wrong. A fresh Mac key aimed at the peer's real key gives
    // reason 1; the paired Mac's key aimed at a key the peer does not have gives reason 2.
    const Case cases[] = {
        {"unknown initiator", NoiseKeyPair::generate(), peer_->publicKey(), 1},
        {"wrong responder key", macKey.clone(), NoiseKeyPair::generate().publicKey, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacSide mac(c.mac.clone(), c.aimedAt);
        mac.connect(port_);
        // A refusal reaches the test as an exception inside onBytes, the one place that calls
        // fail(). The transport is closed by then, yet end() still tells how the handshake ended.
        ASSERT_TRUE(mac.waitUntil([&] { return mac.failure().has_value(); })) << peer_->log();
        auto end = mac.transport().end();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->event, PairingLink::Event::rejected);
        EXPECT_EQ(end->rejectReason, c.reason);
        EXPECT_TRUE(mac.transport().isClosed());
    }
}

TEST(LoopbackPairingLegacyIntegrationTest, ClearAnswerDuringTheHandshakeClosesTheTransport) {
    ReceiverPeerConfig config;
    config.speaksPairing = false;
    ReceiverPeer peer(std::move(config));
    auto port = peer.start();
    if (!port) GTEST_SKIP() << "no loopback TCP socket on this machine";
    MacSide mac(NoiseKeyPair::generate(), std::nullopt);
    mac.connect(*port);
    ASSERT_TRUE(mac.waitUntil([&] { return mac.failure().has_value(); })) << peer.log();
    EXPECT_TRUE(mac.transport().isClosed());
    // Closing does not move the phase: it still shows how far the link had come, so isClosed() has
    // to be asked separately.
    EXPECT_EQ(mac.transport().phase(), SecureSessionPhase::handshake);
    // No fall back to the clear: nothing more leaves the Mac.
    const Bytes heartbeat = makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("{}"));
    // Written out rather than as a throw assertion, so that the error code can be checked as well.
    try {
        mac.transport().sendPacket(heartbeat, mac.sender());
        ADD_FAILURE() << "a closed transport sent a packet";
    } catch (const NoiseError& e) {
        EXPECT_EQ(e.code(), NoiseErrorCode::invalidState);
    }
    // Proves an absence, so a passing run spends the full 300 ms here.
    EXPECT_FALSE(peer.waitUntil([&] { return !peer.receivedPackets().empty(); }, 300ms));
}

TEST_F(LoopbackPeerWindowIntegrationTest, ALongStreamIsCountedWhileOnlyTheLatestPacketsAreKept) {
    MacSide mac(NoiseKeyPair::generate(), std::nullopt);
    pairFirstTime(mac);
    constexpr size_t beats = 300;
    for (size_t i = 0; i < beats; ++i)
        mac.transport().sendPacket(makeMonitorPacket(MonitorPacketType::heartbeat, randomBytes(4'000)), mac.sender());
    // The closing packet has a type of its own. The stream keeps its order, so once this one is
    // counted, every heartbeat before it has been counted too.
    const MonitorPacket last{MonitorPacketType::testData, randomBytes(1'000)};
    mac.transport().sendPacket(makeMonitorPacket(last.type, last.payload), mac.sender());
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->packetsReceived(MonitorPacketType::testData) == 1; }, 10s))
        << peer_->log();
    EXPECT_EQ(peer_->packetsReceived(MonitorPacketType::heartbeat), beats);
    EXPECT_EQ(peer_->packetsReceived(), beats + 1);
    const auto kept = peer_->receivedPackets();
    ASSERT_FALSE(kept.empty());
    // The packet limit is reached first here: the last packet and seven heartbeats make 1'000 + 7
    // × 4'000 = 29'000 bytes, well under 64'000.
    EXPECT_LE(kept.size(), 8u);
    size_t bytes = 0;
    for (const auto& p : kept) bytes += p.payload.size();
    EXPECT_LE(bytes, 64'000u);
    EXPECT_EQ(kept.back(), last);
    // Every packet is either still kept or counted as forgotten, 301 in all.
    EXPECT_EQ(peer_->packetsForgotten() + kept.size(), beats + 1);
}

// As a receiver does, the peer heartbeats every two seconds once the link is
// sealed (nothing while the person compares the code), and lets go of a
// connection over which a Mac that heartbeats falls silent for six seconds,
// so that the Mac's next dial is taken; a Mac that never sent a heartbeat is
// not held to it.
TEST_F(LoopbackPairingIntegrationTest, TheReceiverHeartbeatsOnceSealedAndLetsASilentMacGo) {
    MacSide mac(NoiseKeyPair::generate(), std::nullopt);
    mac.connect(port_);
    ASSERT_TRUE(mac.waitUntil([&] { return mac.code().has_value(); })) << peer_->log();
    // Longer than one two-second interval, so a peer that began its heartbeats on connecting would
    // already have sent one.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(peer_->heartbeatsSent(), 0u) << "a heartbeat before the link is sealed";
    mac.transport().confirmCode(mac.connection());
    ASSERT_TRUE(mac.waitUntil([&] { return mac.established() || mac.failure().has_value(); })) << peer_->log();
    const auto sealedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(mac.waitUntil([&] { return mac.heartbeats().size() >= 3; }, 8s)) << peer_->log();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sealedAt).count();
    // Three beats span two intervals, four seconds; the bound leaves half a second for timing
    // noise.
    EXPECT_GE(took, 3.5) << "three beats two seconds apart";
    mac.waitUntil([&] { EXPECT_EQ(mac.heartbeats(), (std::vector<uint64_t>{1, 2, 3})); return true; }, 0ms);

    // Silent without ever having sent a heartbeat: kept.
    std::this_thread::sleep_for(7s);
    // The seven seconds of silence exceed the six-second limit, so only the lack of an earlier
    // heartbeat can have kept this connection.
    EXPECT_EQ(peer_->silentConnectionsDropped(), 0u);
    // One heartbeat, then silence: let go of after six seconds.
    mac.transport().sendPacket(makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("{\"sequence\":1}")), mac.sender());
    const auto beatAt = std::chrono::steady_clock::now();
    // Five seconds lie inside the limit, so a drop now would be too early. The next wait adds up
    // to three more, and the check after it holds the total to seven.
    EXPECT_FALSE(peer_->waitUntil([&] { return peer_->silentConnectionsDropped() > 0; }, 5s));
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->silentConnectionsDropped() == 1; }, 3s)) << peer_->log();
    EXPECT_LE(std::chrono::duration<double>(std::chrono::steady_clock::now() - beatAt).count(), 7.0);
    // Either sign will do: the Mac may see the stream end, or fail first and stop receiving.
    EXPECT_TRUE(mac.waitUntil([&] { return mac.failure().has_value() || mac.connectionEnded(); }, 5s));
}

}  // namespace
