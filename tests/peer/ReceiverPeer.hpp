#pragma once
// A receiver peer for end-to-end tests: listens on a loopback TCP port and
// plays the receiver's side of a connection over framed packets. It answers
// the hello with a display profile in the clear, then plays the responder
// role of the pairing (first pairing with the six-digit code, or reconnection
// of a pinned Mac), and afterwards reads and writes the sealed control stream.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pairing/PairingLink.hpp"
#include "tests/peer/PeerPicture.hpp"
#include "tests/peer/PeerPointerHome.hpp"
#include "tests/peer/ReceivedPackets.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick::peer {

// The negotiation transcript both ends bind into the handshake (the sender's
// own rule, so the two cannot drift).
Bytes negotiationTranscript(ByteView hello, ByteView profile);

// One tile packet as the peer took it: the frame it belongs to (the packet
// header's sequence and capture time) and when the peer read its last byte and
// had applied it to its picture (wall-clock nanoseconds).
struct TileArrival {
    uint32_t sequence = 0;
    uint64_t captureTimeNs = 0;
    uint64_t readNs = 0;
    uint64_t appliedNs = 0;
};

struct ReceiverPeerConfig {
    NoiseKeyPair identity = NoiseKeyPair::generate();
    std::string name = "Test iMac";
    NoiseCipherSuite suite = NoiseCipherSuite::chachaPoly;
    uint8_t wireVersion = 2;
    bool pairingWindowOpen = true;
    bool busy = false;
    // A receiver that refuses every pairing handshake (a first pairing and a
    // reconnection alike) with a reject packet of this reason (1 to 5).
    std::optional<uint8_t> refuseWith;
    // The receiver's own user confirms the code as soon as it shows.
    bool autoConfirm = true;
    // false: an older receiver that does not speak the pairing; it answers a
    // handshake packet with a heartbeat in the clear.
    bool speaksPairing = true;
    // Public keys of Macs paired earlier.
    std::vector<Bytes> pinnedInitiators;
    // Display-profile payload sent in answer to the hello.
    Bytes displayProfile = bytesOf("{\"pairing\":2,\"pairingAES\":0}");
    std::function<Bytes(ByteView hello, ByteView profile)> transcript = negotiationTranscript;
    uint16_t port = 0;  // 0: any free port
    // The address to listen on (a link-local address in a test namespace).
    std::string bindAddress = "127.0.0.1";
    // Plays the receiver's side of the pair probe (ReceiverPeerProbe.cpp).
    bool answersPairProbe = true;
    // The receiver app's own log, sent in answer to a log request; none: the
    // request goes unanswered, as from a receiver that does not know it.
    std::optional<std::string> diagnosticsLog;
    // Trackpad follows: each `pointerHome` request is answered by this
    // script; none: requests go unanswered.
    std::optional<PeerPointerHome> pointerHome;
    // How many of the latest received packets (and payload bytes) are kept
    // whole; every packet is counted.
    ReceivedPackets::Limits keptPackets;
    // How many wire kind codes are kept, from the first on.
    size_t keptWireKinds = size_t(1) << 16;
    // While pictures arrive, a presentation report of the frames taken since
    // the last one, as a receiver showing each at once on a 60 Hz panel; sent
    // every half second, so that no two reports are more than a second apart.
    bool presentFeedback = false;
    // As a receiver does: once the link is up (sealed, or in the clear when
    // the Mac pairs not), a heartbeat every 2 s; and a connection over which
    // nothing came from the Mac for 6 s after its first heartbeat is taken as
    // gone (the Mac's network or power went), so that the next one is taken.
    bool heartbeats = true;
};

class ReceiverPeer {
public:
    explicit ReceiverPeer(ReceiverPeerConfig config);
    ~ReceiverPeer();
    ReceiverPeer(const ReceiverPeer&) = delete;
    ReceiverPeer& operator=(const ReceiverPeer&) = delete;

    // Binds the config's address and starts accepting; returns the port, or
    // nothing when the machine offers no such socket.
    std::optional<uint16_t> start();
    void stop();
    uint16_t port() const { return port_; }
    const Bytes& publicKey() const { return config_.identity.publicKey; }

    // The receiver's user confirms the code (when autoConfirm is off).
    void confirmCode();
    // Sends one framed control packet to the Mac, sealed once established.
    bool sendPacket(const Bytes& framed);
    // Sends one framed control packet as it is, never sealed (a misbehaving receiver).
    bool sendClearPacket(const Bytes& framed);

    // Observations, safe from any thread.
    std::optional<std::string> code() const;
    bool established() const;
    std::optional<uint8_t> lastRejectReason() const;
    std::optional<PairingLink::Event> lastEvent() const;
    // The latest packets received (a bounded window, oldest first).
    std::vector<MonitorPacket> receivedPackets() const;
    // The latest tile packets taken (as many as the packet window holds), oldest first.
    std::vector<TileArrival> tileArrivals() const;
    // Packets received since the start, of every kind or of one; and how many
    // left the window.
    std::size_t packetsReceived() const;
    std::size_t packetsReceived(MonitorPacketType type) const;
    std::size_t packetsForgotten() const;
    std::size_t connectionsSeen() const;
    std::vector<Bytes> pinnedInitiators() const;
    std::string log() const;
    // The picture rebuilt from the tile packets received so far.
    const PeerPicture& picture() const { return picture_; }
    // false: the peer stops reading its socket (the Mac's sends back up) until
    // set again. Its heartbeats go on; the Mac's silence is not counted meanwhile.
    void setReading(bool reading);
    // Heartbeats sent on the current connection, and connections the peer
    // gave up on when the Mac fell silent.
    uint64_t heartbeatsSent() const;
    std::size_t silentConnectionsDropped() const;
    // Waits until `predicate` holds or the time runs out. The predicate runs
    // without the peer's lock, so it may use the accessors above.
    bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

    // The kind code of every framed packet as it arrived on the wire, in
    // order, over all connections (the first keptWireKinds of them).
    std::vector<uint8_t> wireKinds() const;
    // The payload of the last hello the Mac sent (empty before any).
    Bytes hello() const;
    // The address the last connection came from.
    std::string lastClientAddress() const;
    // Connections the Mac ended (end of stream seen).
    std::size_t endsOfStream() const;
    // Sends the receiver's own teardown with a reason.
    bool sendTeardown(const std::string& reason);
    // Ends the connection without a word, as the receiver's process killed
    // or a dropped network ends it; the peer goes on listening.
    void dropConnection();
    // The key that opens the Mac's sealed lane datagrams, once the pairing gave one.
    std::optional<Bytes> laneReceiveKey() const;
    NoiseCipherSuite suite() const { return config_.suite; }

    // Pair probe: says "ready" (the first picture is up) with these knob
    // values; afterwards it answers "begin"/burst/"end" with a version 2
    // "result" measured from the burst, and "complete" with "stored".
    bool sendPairProbeReady(const std::string& autoConfigCurrentJson = "{}");
    // Filler bytes of the last burst (packet headers excluded).
    int64_t pairProbeBurstBytes() const;

private:
    void acceptLoop();
    void serve(int fd);
    void handlePacket(int fd, const MonitorPacket& packet);
    void handleLinkResult(int fd, const PairingLink::Result& result);
    void writeAll(int fd, ByteView bytes);
    void note(const std::string& line);
    // Keeps a received packet; tile frames also go into the picture. mutex_ held.
    void keepLocked(MonitorPacket packet);
    void changed();
    // With mutex_ held: answers a pair-probe or burst packet into
    // probeReplies_; true when the packet is the filler of a running probe's
    // burst (counted, not kept).
    bool notePairProbePacket(const MonitorPacket& packet);
    void flushPairProbeReplies();
    // Sends the presentation report when half a second has passed and frames came.
    void maybeSendPresentFeedback();
    // Sends the receiver's heartbeat when 2 s passed on a link that is up.
    void maybeSendHeartbeat();
    // Whether the Mac, once it heartbeats, has been silent too long (serve thread).
    bool macFellSilent(bool heardNow);
    // One framed write, whole, with no other write between its bytes.
    void writeRaw(int fd, ByteView bytes);

    ReceiverPeerConfig config_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> reading_{true};
    PeerPicture picture_;
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int clientFd_ = -1;
    std::optional<PairingLink> link_;
    Bytes hello_;
    Bytes innerBuffer_;
    std::optional<std::string> code_;
    bool established_ = false;
    std::optional<uint8_t> lastRejectReason_;
    std::optional<PairingLink::Event> lastEvent_;
    ReceivedPackets received_;
    std::deque<TileArrival> tileArrivals_;
    // Frames taken: tile packets that begin a new frame, and whole video frames.
    int64_t framesTaken_ = 0;
    std::optional<uint32_t> lastTileSequence_;
    bool lastTileEndedFrame_ = true;  // the last tile packet had no more bands of its frame behind it
    // Writers take it around sealing and writing, so that sealed records
    // leave in the order of their counters; before mutex_.
    std::mutex writeMutex_;
    // The presentation report, the heartbeat and the Mac's silence (accept thread only).
    std::chrono::steady_clock::time_point lastFeedback_{};
    std::chrono::steady_clock::time_point lastHeartbeat_{};
    std::chrono::steady_clock::time_point lastHeardFromMac_{};
    int64_t framesAtFeedback_ = 0;
    uint64_t lastReadNs_ = 0;  // when the bytes being taken apart were read
    std::size_t connections_ = 0;
    std::vector<std::string> log_;
    std::vector<uint8_t> wireKinds_;
    std::string lastClientAddress_;
    std::size_t endsOfStream_ = 0;
    bool plainLink_ = false;       // the Mac talks in the clear after the hello
    bool macHeartbeats_ = false;   // the Mac sent a heartbeat on this connection
    uint64_t heartbeatsSent_ = 0;
    std::size_t silentDropped_ = 0;
    // Pair probe (guarded by mutex_).
    std::vector<Bytes> probeReplies_;
    bool probeRunning_ = false;  // from "begin" to "end" or "cancel"
    int64_t probeBurstBytes_ = 0;
    std::optional<std::chrono::steady_clock::time_point> probeBurstFirst_;
    std::chrono::steady_clock::time_point probeBurstLast_;
};

}  // namespace tarnwick::peer
