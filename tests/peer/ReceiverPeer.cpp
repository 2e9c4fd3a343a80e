/*
 * One accept thread takes a connection at a time and runs serve, which cuts the byte stream into
 * packets for handlePacket. The hello creates the pairing link; after that, packets are kept in
 * the clear or go through the link, whose events handleLinkResult turns into pins, replies and
 * inner packets. Other threads watch through accessors that copy state under mutex_, and may send
 * through sendPacket. writeMutex_ is taken before mutex_, so replies are gathered under mutex_ and
 * written only after it is released.
 */
#include "tests/peer/ReceiverPeer.hpp"

#include "pairing/PairingPolicy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pairing/PairingLabels.hpp"
#include "pairing/PairingMessages.hpp"
#include "protocol/MonitorProtocolError.hpp"
#include "protocol/SessionMessages.hpp"
#include "tests/peer/PeerControlMessages.hpp"
#include "tests/peer/PeerSettingsRequests.hpp"
#include "tiles/TilePacketFormat.hpp"

namespace tarnwick::peer {

namespace {
constexpr auto kHeartbeatInterval = std::chrono::seconds(2);
// Three heartbeat intervals, so one or two late heartbeats do not end a connection.
constexpr auto kMacSilenceBound = std::chrono::seconds(6);
constexpr uint8_t kHandshakeCode = monitorPacketCode(MonitorPacketType::pairHandshake);
constexpr uint8_t kRecordCode = monitorPacketCode(MonitorPacketType::pairRecord);

uint64_t wallClockNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
}
}  // namespace

Bytes negotiationTranscript(ByteView hello, ByteView profile) { return negotiationTranscriptHash(hello, profile); }

// The packet limits come from config_, not from the parameter, which has been moved from by then.
// This relies on config_ being declared before received_.
ReceiverPeer::ReceiverPeer(ReceiverPeerConfig config) : config_(std::move(config)), received_(config_.keptPackets) {}

ReceiverPeer::~ReceiverPeer() { stop(); }

// The listening socket is fully set up before the accept thread starts, since that thread reads
// listenFd_ without a lock. A failure on the way closes the socket and returns nothing, with no
// thread started.
std::optional<uint16_t> ReceiverPeer::start() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(config_.port);
    if (::inet_pton(AF_INET, config_.bindAddress.c_str(), &address.sin_addr) != 1) {
        ::close(fd);
        return std::nullopt;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // With port 0 the system picks the port at bind, so the real number has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    listenFd_ = fd;
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return port_;
}

// The exchange lets only the first call do the work, so the destructor may follow an explicit
// stop. Shutting the client socket down wakes a serve that is waiting in poll or recv.
void ReceiverPeer::stop() {
    if (stopping_.exchange(true)) return;
    {
        std::lock_guard lock(mutex_);
        if (clientFd_ >= 0) ::shutdown(clientFd_, SHUT_RDWR);
    }
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    // The join comes before the close: the thread still polls listenFd_, and a closed descriptor
    // number could be reused for something else.
    if (acceptThread_.joinable()) acceptThread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

void ReceiverPeer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms limit bounds how long a stop can go unnoticed when no one connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            std::lock_guard lock(mutex_);
            lastClientAddress_ = text;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        serve(fd);  // one connection at a time, like the receiver's control port
        ::close(fd);
    }
}

// Runs one connection to its end. State that belongs to a connection is reset first; the log, the
// packet counts, the stored pins and the last reject reason carry over. A leftover half packet in
// innerBuffer_ would otherwise be joined to the new connection's first sealed bytes.
void ReceiverPeer::serve(int fd) {
    {
        std::lock_guard lock(mutex_);
        clientFd_ = fd;
        ++connections_;
        link_.reset();
        hello_.clear();
        innerBuffer_.clear();
        code_.reset();
        established_ = false;
        plainLink_ = false;
        heartbeatsSent_ = 0;
        macHeartbeats_ = false;
    }
    // Both clocks start now, so the first heartbeat is due 2 s after the connection at the
    // earliest and the silence is not measured from an earlier connection.
    lastHeartbeat_ = lastHeardFromMac_ = std::chrono::steady_clock::now();
    changed();
    Bytes buffer;
    uint8_t chunk[65536];
    bool open = true;
    while (open && !stopping_) {
        maybeSendHeartbeat();
        // Heartbeats are sent above this check, so they go on while reading is paused;
        // presentation reports come after it and pause too.
        if (!reading_) {
            lastHeardFromMac_ = std::chrono::steady_clock::now();  // not reading is the peer's own doing
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        maybeSendPresentFeedback();
        pollfd p{fd, POLLIN, 0};
        const bool readable = ::poll(&p, 1, 100) > 0;
        // The check comes before the read, but a readable socket resets the silence clock first,
        // so waiting data or an end of stream is still taken by recv.
        if (macFellSilent(readable)) {
            {
                std::lock_guard lock(mutex_);
                ++silentDropped_;
            }
            note("nothing from the Mac for 6 s: the connection is taken as gone");
            break;
        }
        if (!readable) continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                std::lock_guard lock(mutex_);
                ++endsOfStream_;
            } else {
                note(std::string("connection broke: ") + std::strerror(errno));
            }
            break;
        }
        // One time is taken per read, so all packets completed by the same chunk share it.
        const uint64_t readNs = wallClockNs();
        buffer.insert(buffer.end(), chunk, chunk + n);
        try {
            // A read may hold several packets or end inside one. Complete ones are handled in
            // order, and what is left stays in buffer for the next read.
            while (auto packet = nextMonitorPacket(buffer, false)) {
                {
                    std::lock_guard lock(mutex_);
                    lastReadNs_ = readNs;
                    if (wireKinds_.size() < config_.keptWireKinds)
                        wireKinds_.push_back(monitorPacketCode(packet->type));
                }
                handlePacket(fd, *packet);
            }
        } catch (const std::exception& e) {
            // A malformed stream has no dependable next packet boundary, so an exception from
            // framing or handling ends the connection, not the peer.
            note(std::string("connection dropped: ") + e.what());
            open = false;
        }
        std::lock_guard lock(mutex_);
        // A refusal, a failed handshake or a bad sealed stream closes the link under handlePacket;
        // its reply has been written by now, so the connection can end.
        if (link_ && link_->state == PairingLink::State::closed) open = false;
    }
    {
        std::lock_guard lock(mutex_);
        // Cleared before acceptLoop closes the descriptor, so that senders looking from here on
        // find no connection.
        clientFd_ = -1;
    }
    changed();
}

// Sorts a packet by how far the connection has come: before a hello, a handshake to be answered
// oddly or refused by configuration, talk in the clear, and last the pairing link. Each branch
// releases mutex_ before it writes.
void ReceiverPeer::handlePacket(int fd, const MonitorPacket& packet) {
    const uint8_t code = monitorPacketCode(packet.type);
    std::unique_lock lock(mutex_);
    if (!link_) {
        if (packet.type == MonitorPacketType::helloReceiver) {
            hello_ = packet.payload;
            PairingLink::Config config;
            config.role = PairingLink::Role::responder;
            config.wireVersion = config_.wireVersion;
            config.suite = config_.suite;
            config.identity = config_.identity.clone();
            config.localName = config_.name;
            config.pairingWindowOpen = config_.pairingWindowOpen;
            config.busy = config_.busy;
            // The transcript covers the exact hello and profile bytes. The profile sent below must
            // be the same bytes, or the two ends would bind different transcripts and the
            // handshake would fail.
            config.transcript = config_.transcript(hello_, config_.displayProfile);
            // Looks in the live list, so a Mac pinned on an earlier connection to this peer is
            // found on reconnection. Locking mutex_ in here would deadlock.
            config.findInitiator = [this](const Bytes& keyID) -> std::optional<Bytes> {
                // Called with mutex_ held, from handlePacket.
                for (const auto& key : config_.pinnedInitiators) {
                    if (pairingKeyID(key) == keyID) return key;
                }
                return std::nullopt;
            };
            link_.emplace(config);
            // A hello that does not ask for pairing counts as a link that is up, which lets
            // heartbeats start without a seal.
            plainLink_ = !helloAsksForPairing(hello_);
            // Released first because writeAll takes writeMutex_, which must come before mutex_,
            // and note locks mutex_ itself.
            lock.unlock();
            writeAll(fd, makeMonitorPacket(MonitorPacketType::displayProfile, config_.displayProfile));
            note("hello answered with the display profile");
            return;
        }
        keepLocked(packet);  // in the clear before any hello
        lock.unlock();
        flushPairProbeReplies();
        changed();
        return;
    }
    if (!config_.speaksPairing && code == kHandshakeCode) {
        lock.unlock();
        writeAll(fd, makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("{}")));
        note("handshake answered in the clear");
        return;
    }
    if (config_.refuseWith && link_->state == PairingLink::State::responderWaitFirst && code == kHandshakeCode) {
        // The reject packet: version, type 6, the reason, this receiver's key ID.
        Bytes reject = packetHeader(kHandshakeCode, kRejectPayloadSize);
        reject.push_back(config_.wireVersion);
        reject.push_back(static_cast<uint8_t>(PairingMessageType::reject));
        reject.push_back(*config_.refuseWith);
        const Bytes keyID = pairingKeyID(config_.identity.publicKey);
        reject.insert(reject.end(), keyID.begin(), keyID.end());
        // Closing the link makes serve leave its loop once this packet is dealt with; the reject
        // is still written below.
        link_->close();
        lastRejectReason_ = *config_.refuseWith;
        log_.push_back("refused the handshake with reason " + std::to_string(*config_.refuseWith));
        lock.unlock();
        writeAll(fd, reject);
        changed();
        return;
    }
    // The link's state does not change here, so later packets in the clear take this same branch,
    // while a handshake packet would still reach the link.
    if (link_->state == PairingLink::State::responderWaitFirst && code != kHandshakeCode) {
        plainLink_ = true;
        keepLocked(packet);  // the Mac chose to talk in the clear
        lock.unlock();
        flushPairProbeReplies();
        changed();
        return;
    }
    PairingLink::Result result;
    try {
        result = link_->receive(code, packet.payload);
    } catch (const NoiseError& e) {
        // A handshake or decryption error becomes an ordinary failed result without a reply, so
        // that it is logged in one place. Other exceptions pass on to serve, which drops the
        // connection.
        link_->error = e;
        link_->close();
        result = PairingLink::Result{PairingLink::Event::failed, std::nullopt, std::nullopt};
    }
    lock.unlock();
    handleLinkResult(fd, result);
}

void ReceiverPeer::handleLinkResult(int fd, const PairingLink::Result& result) {
    // The link's own reply goes out before the messages collected below, which follow from the new
    // state.
    if (result.reply) writeAll(fd, *result.reply);
    std::vector<Bytes> toSend;
    {
        std::lock_guard lock(mutex_);
        lastEvent_ = result.event;
        using Event = PairingLink::Event;
        switch (result.event) {
            case Event::code:
                code_ = formatPairingCode(link_->sas.value_or(0));
                log_.push_back("code " + *code_);
                // If confirming gives savePin at once, the Mac's key is pinned and the saved
                // message queued here. Otherwise a later savePin event does the same in the next
                // case.
                if (config_.autoConfirm && link_->confirmLocalCode() == Event::savePin) {
                    config_.pinnedInitiators.push_back(*link_->remoteStatic);
                    toSend.push_back(link_->pairingSaved());
                    established_ = true;
                }
                break;
            case Event::savePin:
                config_.pinnedInitiators.push_back(*link_->remoteStatic);
                toSend.push_back(link_->pairingSaved());
                established_ = true;
                log_.push_back("pairing stored");
                break;
            case Event::established:
                established_ = true;
                log_.push_back("established");
                break;
            case Event::data: {
                // Sealed records carry a byte stream, not whole packets: an inner packet may span
                // two records, or one record may hold several. The buffer joins them.
                innerBuffer_.insert(innerBuffer_.end(), result.data->begin(), result.data->end());
                try {
                    while (auto inner = nextMonitorPacket(innerBuffer_, true)) keepLocked(std::move(*inner));
                } catch (const std::exception& e) {
                    log_.push_back(std::string("bad sealed stream: ") + e.what());
                    link_->close();
                }
                break;
            }
            case Event::failed:
                if (link_->error) log_.push_back(std::string("failed: ") + link_->error->what());
                // A 16-byte reply is taken for a reject packet, whose byte 7 is the reason.
                if (result.reply && result.reply->size() == 16) lastRejectReason_ = (*result.reply)[7];
                break;
            default:
                log_.push_back(std::string("event ") + std::string(toString(result.event)));
                break;
        }
    }
    for (const auto& bytes : toSend) writeAll(fd, bytes);
    flushPairProbeReplies();
    changed();
}

// Does nothing unless the link is waiting for this confirmation, so an early or repeated call is
// harmless. The final message is built under the lock and written after it, to keep the lock
// order.
void ReceiverPeer::confirmCode() {
    int fd = -1;
    std::optional<Bytes> done;
    {
        std::lock_guard lock(mutex_);
        if (!link_ || link_->state != PairingLink::State::responderWaitConfirm) return;
        if (link_->confirmLocalCode() == PairingLink::Event::savePin) {
            config_.pinnedInitiators.push_back(*link_->remoteStatic);
            done = link_->pairingSaved();
            established_ = true;
        }
        fd = clientFd_;
    }
    if (done && fd >= 0) writeAll(fd, *done);
    changed();
}

bool ReceiverPeer::sendPacket(const Bytes& framed) {
    int fd = -1;
    Bytes wire;
    // Held from sealing to the last byte written. If two threads sealed first and raced to write,
    // records could arrive out of counter order and fail to open at the Mac.
    std::lock_guard writing(writeMutex_);
    {
        std::lock_guard lock(mutex_);
        fd = clientFd_;
        if (fd < 0) return false;
        if (link_ && link_->state == PairingLink::State::established) {
            wire = link_->sealStream(framed);
        } else {
            wire = framed;
        }
    }
    // writeRaw and not writeAll, because writeMutex_ is already held and is not recursive. The
    // true below means a connection was there, not that the bytes arrived.
    writeRaw(fd, wire);
    return true;
}

bool ReceiverPeer::sendClearPacket(const Bytes& framed) {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        fd = clientFd_;
    }
    if (fd < 0) return false;
    writeAll(fd, framed);
    return true;
}

void ReceiverPeer::writeAll(int fd, ByteView bytes) {
    std::lock_guard writing(writeMutex_);
    writeRaw(fd, bytes);
}

void ReceiverPeer::writeRaw(int fd, ByteView bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a signal that would end the test process; the
        // error is dropped here, and serve finds the break when it reads.
        const ssize_t n = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        offset += static_cast<std::size_t>(n);
    }
}

// Takes mutex_ itself, so code that already holds it appends to log_ directly.
void ReceiverPeer::note(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        log_.push_back(line);
    }
    changed();
}

void ReceiverPeer::changed() { changed_.notify_all(); }

std::optional<std::string> ReceiverPeer::code() const {
    std::lock_guard lock(mutex_);
    return code_;
}

bool ReceiverPeer::established() const {
    std::lock_guard lock(mutex_);
    return established_;
}

std::optional<uint8_t> ReceiverPeer::lastRejectReason() const {
    std::lock_guard lock(mutex_);
    return lastRejectReason_;
}

std::optional<PairingLink::Event> ReceiverPeer::lastEvent() const {
    std::lock_guard lock(mutex_);
    return lastEvent_;
}

// Takes packets from the clear and the sealed path alike. Answers are only queued in
// probeReplies_, since sending needs writeMutex_ before mutex_; the callers flush them after
// unlocking.
void ReceiverPeer::keepLocked(MonitorPacket packet) {
    if (packet.type == MonitorPacketType::heartbeat) macHeartbeats_ = true;
    if (notePairProbePacket(packet)) return;  // a running probe's burst filler is counted, not kept
    if (packet.type == MonitorPacketType::diagnosticsLog && config_.diagnosticsLog)  // sent with the probe's replies
        probeReplies_.push_back(makeMonitorPacket(MonitorPacketType::diagnosticsLog, diagnosticsLogAnswer(*config_.diagnosticsLog)));
    if (packet.type == MonitorPacketType::pointerHome && config_.pointerHome)  // sent with the probe's replies
        if (auto answer = pointerHomeAnswer(*config_.pointerHome, packet.payload))
            probeReplies_.push_back(makeMonitorPacket(MonitorPacketType::pointerHomeStatus, *answer));
    if (packet.type == MonitorPacketType::tileFrame) {
        picture_.apply(packet.payload);
        // The last time is read after apply has returned, so it includes the work on the picture.
        // A payload too short for a header keeps sequence and capture time 0.
        TileArrival arrival{0, 0, lastReadNs_, wallClockNs()};
        uint8_t flags = 0;
        if (packet.payload.size() >= TilePacket::headerSize) {
            const auto header = TilePacket::readHeader(packet.payload.data());
            arrival.sequence = header.sequence;
            arrival.captureTimeNs = header.captureTimeNs;
            flags = header.flags;
        }
        tileArrivals_.push_back(arrival);
        if (tileArrivals_.size() > config_.keptPackets.packets) tileArrivals_.pop_front();
        // A new frame: another sequence number, or the whole picture of a new
        // encoder (its first packet after a finished frame), whose numbering
        // may start again where the last encoder's did.
        const bool freshEncoder = (flags & TilePacket::flagFullRefresh) != 0 && lastTileEndedFrame_;
        // Bands with sequences 7, 7, 8 make two frames. A full refresh numbered 8 after a finished
        // frame 8 makes a third, but its further bands do not, as the band before them had not
        // ended the frame.
        if (lastTileSequence_ != arrival.sequence || freshEncoder) ++framesTaken_;
        lastTileSequence_ = arrival.sequence;
        lastTileEndedFrame_ = (flags & TilePacket::flagMoreBands) == 0;
    }
    if (packet.type == MonitorPacketType::frame || packet.type == MonitorPacketType::rawFrame) ++framesTaken_;
    // Moved in last, because the lines above still read the payload.
    received_.add(std::move(packet));
}

void ReceiverPeer::setReading(bool reading) { reading_ = reading; }

// Reports the frames taken since the last report: with 130 taken and 100 already reported, it
// sends 30. Frames that came before the link was sealed stay uncounted and go into the first
// report.
void ReceiverPeer::maybeSendPresentFeedback() {
    if (!config_.presentFeedback) return;
    const auto now = std::chrono::steady_clock::now();
    // Twice a second: the Mac starts its frame-rate window afresh after a gap of over a second.
    if (now - lastFeedback_ < std::chrono::milliseconds(500)) return;
    int64_t frames = 0;
    {
        std::lock_guard lock(mutex_);
        const bool sealed = link_ && link_->state == PairingLink::State::established;
        if (config_.speaksPairing && !sealed) return;  // nothing is reported before the link is sealed
        frames = framesTaken_ - framesAtFeedback_;
        framesAtFeedback_ = framesTaken_;
    }
    // lastFeedback_ is left alone, so after a pause the first new frame is reported on the next
    // pass.
    if (frames <= 0) return;  // nothing arrived: nothing to report
    lastFeedback_ = now;
    // The four required members: each frame shown in its slot, at once.
    const std::string json = "{\"frames\":" + std::to_string(frames) + ",\"missed\":0,\"p2g\":0.0,\"refresh\":16.667}";
    sendPacket(makeMonitorPacket(MonitorPacketType::presentFeedback, bytesOf(json)));
}

void ReceiverPeer::maybeSendHeartbeat() {
    if (!config_.heartbeats) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastHeartbeat_ < kHeartbeatInterval) return;
    uint64_t sequence = 0;
    {
        std::lock_guard lock(mutex_);
        const bool sealed = link_ && link_->state == PairingLink::State::established;
        // lastHeartbeat_ stays as it was, so if the link comes up more than 2 s after connecting,
        // the first heartbeat goes out on the next pass. Its sequence is 1 on every connection.
        if (!sealed && !plainLink_) return;  // nothing before the link is up
        sequence = ++heartbeatsSent_;
    }
    lastHeartbeat_ = now;
    sendPacket(makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("{\"sequence\":" + std::to_string(sequence) + "}")));
}

// Any readable data counts as a sign of life, not just heartbeats. The bound applies only after
// the Mac's first heartbeat: last heard at 10 s, it is taken as silent from 16 s on, noticed at
// the next poll.
bool ReceiverPeer::macFellSilent(bool heardNow) {
    const auto now = std::chrono::steady_clock::now();
    if (heardNow) lastHeardFromMac_ = now;
    if (!config_.heartbeats) return false;
    std::lock_guard lock(mutex_);
    return macHeartbeats_ && now - lastHeardFromMac_ >= kMacSilenceBound;
}

uint64_t ReceiverPeer::heartbeatsSent() const {
    std::lock_guard lock(mutex_);
    return heartbeatsSent_;
}

std::size_t ReceiverPeer::silentConnectionsDropped() const {
    std::lock_guard lock(mutex_);
    return silentDropped_;
}

std::vector<MonitorPacket> ReceiverPeer::receivedPackets() const {
    std::lock_guard lock(mutex_);
    return received_.recent();
}

std::vector<TileArrival> ReceiverPeer::tileArrivals() const {
    std::lock_guard lock(mutex_);
    return {tileArrivals_.begin(), tileArrivals_.end()};
}

std::size_t ReceiverPeer::packetsReceived() const {
    std::lock_guard lock(mutex_);
    return received_.total();
}

std::size_t ReceiverPeer::packetsReceived(MonitorPacketType type) const {
    std::lock_guard lock(mutex_);
    return received_.total(type);
}

std::size_t ReceiverPeer::packetsForgotten() const {
    std::lock_guard lock(mutex_);
    return received_.forgotten();
}

std::size_t ReceiverPeer::connectionsSeen() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::vector<Bytes> ReceiverPeer::pinnedInitiators() const {
    std::lock_guard lock(mutex_);
    return config_.pinnedInitiators;
}

std::string ReceiverPeer::log() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& line : log_) out += line + "\n";
    return out;
}

// The predicate is tried at least once, even with no time left. A change that falls between the
// predicate and the wait would miss its notification, so each wait lasts 20 ms at most before the
// predicate is tried again.
bool ReceiverPeer::waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
    }
}

std::vector<uint8_t> ReceiverPeer::wireKinds() const {
    std::lock_guard lock(mutex_);
    return wireKinds_;
}

Bytes ReceiverPeer::hello() const {
    std::lock_guard lock(mutex_);
    return hello_;
}

std::string ReceiverPeer::lastClientAddress() const {
    std::lock_guard lock(mutex_);
    return lastClientAddress_;
}

std::size_t ReceiverPeer::endsOfStream() const {
    std::lock_guard lock(mutex_);
    return endsOfStream_;
}

// Goes through sendPacket, so it is sealed on an established link. The connection itself stays
// open.
bool ReceiverPeer::sendTeardown(const std::string& reason) {
    return sendPacket(makeMonitorPacket(MonitorPacketType::teardown, MonitorTeardown{reason}.toJson()));
}

void ReceiverPeer::dropConnection() {
    std::lock_guard lock(mutex_);
    // Only shut down, not closed: serve wakes and returns, and acceptLoop closes the descriptor it
    // owns.
    if (clientFd_ >= 0) ::shutdown(clientFd_, SHUT_RDWR);
}

// Hands out a copy, since link_ is replaced when the next Mac connects; from that moment until a
// new pairing is established there is no key.
std::optional<Bytes> ReceiverPeer::laneReceiveKey() const {
    std::lock_guard lock(mutex_);
    if (!established_ || !link_ || !link_->laneReceiveKey) return std::nullopt;
    const ByteView key = link_->laneReceiveKey->view();
    return Bytes(key.begin(), key.end());
}

}  // namespace tarnwick::peer
