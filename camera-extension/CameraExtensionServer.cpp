/*
 * Serves the virtual camera on a Unix socket and, where it can, as a desktop media node, all from
 * one poll loop. Client bytes are cut into messages, handled against the device, and answered
 * through a per-client output buffer. The device's timer ticks in the same loop and sends pictures
 * to the desktop node and into the buffers of reading clients. Opening must succeed before
 * running; after that, stopping works through an atomic flag and an eventfd, so another thread may
 * ask for it.
 */
#include "camera-extension/CameraExtensionServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "camera-extension/CameraExtensionDeviceSource.hpp"

namespace tarnwick {

namespace {

namespace Wire = CameraDeviceWire;
constexpr std::size_t kMaxPendingOutput = 16u << 20;
// 1,000,000,000 / 30 is cut to 33,333,333 ns per tick.
constexpr long kConsumeNanoseconds = 1'000'000'000L / 30;
constexpr uint16_t kCameraPictureWidth = 1280;
constexpr uint16_t kCameraPictureHeight = 720;
constexpr time_t kDesktopRetrySeconds = 5;
// How often the extension checks that its socket is still its own.
constexpr time_t kSocketCheckSeconds = 5;

uint64_t hostNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

// The format must hold exactly one %s, which takes the detail; text from outside goes in as the
// detail, not as the format.
void logLine(const char* format, const std::string& detail) {
    std::fprintf(stderr, "app.tarnwick.camera-extension [camera] ");
    std::fprintf(stderr, format, detail.c_str());
    std::fprintf(stderr, "\n");
}

// Without a second interval the timer fires once. A first time of zero disarms it, whatever the
// interval is.
void arm(int timer, timespec first, timespec every = {}) {
    itimerspec spec{};
    spec.it_value = first;
    spec.it_interval = every;
    timerfd_settime(timer, 0, &spec, nullptr);
}

// Reading takes the expiry count and makes the timer unreadable again. Ticks missed while the loop
// was busy collapse into one: after three expiries, ticks is 3 but the caller acts once. If the
// timer was rearmed after poll, the read fails and the answer is false.
bool drained(int timer) {
    uint64_t ticks = 0;
    return ::read(timer, &ticks, sizeof ticks) > 0;
}

// The peer of a connection is this user, and whether it runs the app's executable.
struct PeerFacts {
    bool sameUser = false;
    bool isApp = false;
};

// The kernel supplies the peer's user and process id, so nothing the client sends decides them. A
// failed query gives both facts as false, another user's process is not looked up further, and an
// empty appExecutable makes no peer the app.
PeerFacts peerFacts(int fd, const std::string& appExecutable) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return {};
    PeerFacts facts;
    facts.sameUser = credentials.uid == geteuid();
    if (!facts.sameUser) return facts;
    std::error_code error;
    const auto executable =
        std::filesystem::read_symlink("/proc/" + std::to_string(credentials.pid) + "/exe", error);
    facts.isApp = !error && !appExecutable.empty() && executable == std::filesystem::path(appExecutable);
    return facts;
}

}  // namespace

// Everything the loop works on. The device's and the desktop node's callbacks keep a pointer to
// this object, so it must stay at one address while they exist; the server holds it by unique_ptr.
struct CameraExtensionServer::State {
    // One connection to the socket. Nested here because the state holds them.
    struct Client {
        int fd = -1;
        uint64_t id = 0;
        bool isApp = false;
        bool readsSource = false;
        // Received bytes that do not yet make a whole message.
        Wire::Bytes input;
        // Framed answers and pictures still to be sent; while it is not empty, the loop also polls
        // the client for writing.
        Wire::Bytes output;
    };

    std::string socketPath;
    std::string appExecutable;
    int listener = -1;
    int timer = -1;
    int wake = -1;
    int retry = -1;  // the next try to publish on the desktop
    int check = -1;  // the socket's ownership check
    int lock = -1;   // held for the server's life: one extension per socket folder
    struct stat bound {};  // the socket file as this server made it
    std::atomic<bool> stopping{false};
    std::map<uint64_t, Client> clients;
    // Ids are not reused, unlike descriptors, so an id kept by the device cannot come to mean a
    // later client.
    uint64_t nextClient = 1;
    std::unique_ptr<CameraExtensionDeviceSource> device;
    CameraExtensionServer::DesktopNodeMaker makeDesktopNode;
    std::unique_ptr<CameraDesktopNode> desktop;
    bool lossSaid = false;  // the desktop's loss was said since the node was last published

    void makeDesktop();
    void openDesktop();
    void desktopLost(const std::string& reason);

    bool takeLock(const std::filesystem::path& folder);
    bool ownsSocket() const;
    void makeDevice();
    void accept();
    bool readFrom(Client& client);
    bool writeTo(Client& client);
    void handle(Client& client, Wire::Kind kind, Wire::Reader body);
    void answerObjectRequest(Client& client, Wire::Kind kind, uint32_t object);
    void startStream(Client& client, uint32_t stream);
    void stopStream(Client& client, uint32_t stream);
    void drop(uint64_t id);
    void updateWatching();
    void armTimer(bool on);
    void sendPicture(const Wire::PictureBody& picture, uint64_t host);
};

// Two extensions started at once (the login's autostart entry and the app)
// would both find no answer at the socket; the lock lets only one serve.
bool CameraExtensionServer::State::takeLock(const std::filesystem::path& folder) {
    const auto file = folder / "extension.lock";
    // Close-on-exec keeps a started program from inheriting the descriptor, and with it the lock.
    lock = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        logLine("could not add the iMac Camera: %s", std::string("its lock file: ") + std::strerror(errno));
        return false;
    }
    // The kernel frees the lock when its holder ends, even by a crash, so a lock file left behind
    // blocks nobody. A second extension fails here at once and does not wait.
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return true;
    logLine("another iMac Camera already answers at %s", socketPath);
    return false;
}

// The socket path still names the socket this server bound: not removed with
// the runtime folder at the end of the login, nor replaced.
bool CameraExtensionServer::State::ownsSocket() const {
    // Device and inode together identify the file, so a new socket made at the same path by
    // another process does not match.
    struct stat now {};
    return ::lstat(socketPath.c_str(), &now) == 0 && now.st_dev == bound.st_dev && now.st_ino == bound.st_ino;
}

// Wires the device to the loop's timer and senders, and picks its identifiers. Steps of 4 leave
// room for the two streams: a random value of 10 gives base 256 + 40 = 296, with the source at 297
// and the sink at 298.
void CameraExtensionServer::State::makeDevice() {
    std::random_device random;
    // A fresh base at every start: a client's kept identifiers go stale when the extension restarts.
    const uint32_t base = 0x100 + (random() % 0xFFFF) * 4;
    CameraExtensionDeviceSource::Outputs outputs;
    outputs.notifyWatching = [](const std::string&) {};  // clients read the property when they need it
    outputs.sendToSource = [this](const Wire::PictureBody& picture, uint64_t host) { sendPicture(picture, host); };
    outputs.scheduledOutput = [](uint64_t, uint64_t) {};
    outputs.consumeTimer = [this](bool on) { armTimer(on); };
    outputs.hostClock = hostNanoseconds;
    device = std::make_unique<CameraExtensionDeviceSource>(base, std::move(outputs));
}

// The first expiry is set to 1 ns because 0 would disarm the timer; that is exactly what switching
// off does.
void CameraExtensionServer::State::armTimer(bool on) {
    // At once, then every 1/30 s; or stopped.
    arm(timer, {0, on ? 1 : 0}, {0, on ? kConsumeNanoseconds : 0});
}

void CameraExtensionServer::State::makeDesktop() {
    if (!makeDesktopNode) return;
    CameraDesktopNode::Events events;
    events.readingChanged = [this](bool) { updateWatching(); };
    events.lost = [this](const std::string& reason) { desktopLost(reason); };
    // Stored before it is opened, because opening can raise events at once and their handlers read
    // this member.
    desktop = makeDesktopNode(std::move(events));
    openDesktop();
}

void CameraExtensionServer::State::openDesktop() {
    // A failed try needs nothing more here: the node reports the reason through its lost event,
    // which arms the next try.
    if (!desktop || !desktop->open()) return;
    lossSaid = false;
    logLine("%s", "\"iMac Camera\" is a PipeWire camera of this desktop");
}

// Runs at each failed try as well as at a real loss, so the message is logged once until a node is
// published again. The retry timer fires once, and a further failure arms it anew after another 5
// s.
void CameraExtensionServer::State::desktopLost(const std::string& reason) {
    if (!lossSaid)
        logLine("no PipeWire camera here; \"iMac Camera\" is served on its socket only: %s", reason);
    lossSaid = true;
    // The node's readers may have been the only ones, so the watching state is worked out again.
    updateWatching();
    arm(retry, {kDesktopRetrySeconds, 0});
}

// Stamps a copy of the picture with the time it left and frames it once for all readers. The
// message goes only into empty output buffers, so a slow reader holds at most one picture and
// loses those in between, and a picture never lands inside a half-sent answer.
void CameraExtensionServer::State::sendPicture(const Wire::PictureBody& picture, uint64_t host) {
    Wire::Bytes body;
    Wire::PictureBody stamped = picture;
    stamped.hostTimeNanoseconds = host;
    Wire::putPicture(body, stamped);
    if (desktop) desktop->publish(stamped);
    const auto message = Wire::frame(Wire::Kind::picture, body);
    for (auto& [id, client] : clients) {
        // A reader still taking the previous picture skips this one.
        if (!client.readsSource || !client.output.empty()) continue;
        client.output = message;
    }
}

// Takes one connection per round; others still waiting keep the listener readable, so the next
// poll returns at once. Peers of another user are closed without an answer, and whether a peer is
// the app is settled here for the whole connection.
void CameraExtensionServer::State::accept() {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const auto facts = peerFacts(fd, appExecutable);
    if (!facts.sameUser) {
        ::close(fd);
        return;
    }
    Client client;
    client.fd = fd;
    client.id = nextClient++;
    client.isApp = facts.isApp;
    clients.emplace(client.id, std::move(client));
}

// Reads one chunk, then handles every whole message in the buffer; false tells the loop to drop
// the client. A message is a 4-byte length, a kind byte that the length includes, and the body.
// With length 5 it takes 9 bytes: the kind at index 4 and the body at 5 to 8.
bool CameraExtensionServer::State::readFrom(Client& client) {
    uint8_t chunk[65536];
    const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
    // A socket with nothing to read, or an interrupted call, is no reason to drop the client.
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    client.input.insert(client.input.end(), chunk, chunk + n);
    while (client.input.size() >= 5) {
        Wire::Reader header(client.input.data(), 4);
        const uint32_t length = header.u32();
        // Checked before waiting for the rest, so an announced length beyond the limit ends the
        // connection and is not buffered. Zero is refused because the kind byte must be there.
        if (length < 1 || length > Wire::kMaxMessage) return false;
        if (client.input.size() < 4 + std::size_t(length)) break;
        const auto kind = Wire::Kind(client.input[4]);
        // The body is copied out because the reader points into its bytes, and the erase below
        // shifts the input buffer.
        const Wire::Bytes body(client.input.begin() + 5, client.input.begin() + 4 + length);
        client.input.erase(client.input.begin(), client.input.begin() + 4 + length);
        handle(client, kind, Wire::Reader(body.data(), body.size()));
        // A client that keeps asking without reading its answers is dropped once more than 16 MiB
        // wait for it.
        if (client.output.size() > kMaxPendingOutput) return false;
    }
    return true;
}

// Sends as much as the socket takes. What is left stays in the buffer, and the loop then waits
// until the socket is writable.
bool CameraExtensionServer::State::writeTo(Client& client) {
    while (!client.output.empty()) {
        // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        client.output.erase(client.output.begin(), client.output.begin() + n);
    }
    return true;
}

// Answers the questions that change nothing. Each kind fits one sort of object, and another
// identifier, such as one from an earlier run, gets an error status while the connection stays
// open.
void CameraExtensionServer::State::answerObjectRequest(Client& client, Wire::Kind kind, uint32_t object) {
    auto reply = [&client](int32_t status, const Wire::Bytes& value = {}) {
        const auto message = Wire::answer(status, value);
        // Appended, not assigned: several requests may be answered in one round, and the answers
        // must keep their order.
        client.output.insert(client.output.end(), message.begin(), message.end());
    };
    const bool isDevice = object == device->deviceID();
    const bool isSource = object == device->sourceStreamID();
    const bool isSink = object == device->sinkStreamID();
    switch (kind) {
        case Wire::Kind::devices:
            if (object != Wire::kSystemObject) return reply(Wire::kStatusUnknownObject);
            return reply(0, Wire::identifiers({device->deviceID()}));
        case Wire::Kind::servedApp:
            // Which copy of the app feeds and ends it: only a copy that is
            // not this one needs to know, to tell its person so.
            if (object != Wire::kSystemObject) return reply(Wire::kStatusUnknownObject);
            return reply(0, Wire::text(appExecutable));
        case Wire::Kind::deviceUID:
            if (!isDevice) return reply(Wire::kStatusUnknownObject);
            return reply(0, Wire::text(kCameraDeviceUIDText));
        case Wire::Kind::streams:
            if (!isDevice) return reply(Wire::kStatusUnknownObject);
            return reply(0, Wire::identifiers({device->sourceStreamID(), device->sinkStreamID()}));
        case Wire::Kind::streamName:
            if (!isSource && !isSink) return reply(Wire::kStatusUnknownObject);
            return reply(0, Wire::text(isSink ? kCameraSinkStreamNameText : kCameraSourceStreamName));
        case Wire::Kind::readWatching:
            if (!isSink) return reply(Wire::kStatusNoProperty);
            return reply(0, Wire::text(device->watchingValue()));
        default: return reply(Wire::kStatusBadRequest);
    }
}

void CameraExtensionServer::State::startStream(Client& client, uint32_t stream) {
    int32_t status = 0;
    if (stream == device->sourceStreamID()) {
        client.readsSource = true;
        // The flag is set first, since updateWatching works from the clients' flags.
        updateWatching();
    } else if (stream == device->sinkStreamID()) {
        // Authorizing comes first because startSink refuses without an authorized client. A later
        // connection of the app takes the sink over from an earlier one.
        status = device->authorizeSink(client.id, client.isApp) ? device->startSink() : Wire::kStatusStartError;
    } else {
        status = Wire::kStatusUnknownObject;
    }
    const auto message = Wire::answer(status);
    client.output.insert(client.output.end(), message.begin(), message.end());
}

void CameraExtensionServer::State::stopStream(Client& client, uint32_t stream) {
    int32_t status = 0;
    if (stream == device->sourceStreamID()) {
        client.readsSource = false;
        updateWatching();
    } else if (stream == device->sinkStreamID()) {
        // Only the client feeding the sink stops it.
        if (client.isApp) device->stopSink();
    } else {
        status = Wire::kStatusUnknownObject;
    }
    const auto message = Wire::answer(status);
    client.output.insert(client.output.end(), message.begin(), message.end());
}

// Reads the object identifier that leads every body, then sends the message to its handler. A body
// shorter than those 4 bytes is answered as a bad request.
void CameraExtensionServer::State::handle(Client& client, Wire::Kind kind, Wire::Reader body) {
    const uint32_t object = body.u32();
    if (body.failed()) {
        const auto message = Wire::answer(Wire::kStatusBadRequest);
        client.output.insert(client.output.end(), message.begin(), message.end());
        return;
    }
    switch (kind) {
        // The stream is a second number, after the leading object identifier.
        case Wire::Kind::startStream: return startStream(client, body.u32());
        case Wire::Kind::stopStream: return stopStream(client, body.u32());
        case Wire::Kind::enqueue: {
            auto picture = Wire::readPicture(body);
            // This status stands when the sink is right but the picture cannot be read or has
            // another size.
            int32_t status = Wire::kStatusBadRequest;
            // The device's one format: 1280 x 720 NV12.
            const bool cameraShape = picture && picture->width == kCameraPictureWidth &&
                                     picture->height == kCameraPictureHeight;
            if (object != device->sinkStreamID())
                status = Wire::kStatusUnknownObject;
            else if (cameraShape)
                status = device->enqueueFromClient(client.id, std::move(*picture));
            const auto message = Wire::answer(status);
            client.output.insert(client.output.end(), message.begin(), message.end());
            return;
        }
        case Wire::Kind::quit: {
            // The loop ends after the current round, which still tries to send this answer.
            if (client.isApp) stopping = true;
            const auto message = Wire::answer(client.isApp ? 0 : Wire::kStatusStartError);
            client.output.insert(client.output.end(), message.begin(), message.end());
            return;
        }
        default: return answerObjectRequest(client, kind, object);
    }
}

// Someone watches if a socket client reads the source or the desktop node has a reader. The device
// is told only when the answer changes, so calling this more often than needed does no harm.
void CameraExtensionServer::State::updateWatching() {
    bool any = false;
    for (const auto& [id, client] : clients) any = any || client.readsSource;
    any = any || (desktop && desktop->reading());
    if ((device->watchingValue() == "1") != any) device->setWatching(any);
}

void CameraExtensionServer::State::drop(uint64_t id) {
    auto found = clients.find(id);
    if (found == clients.end()) return;
    ::close(found->second.fd);
    // Erased before the device and the watching state are brought up to date, so that the lost
    // client no longer counts as a reader. If it was feeding the sink, the device stops the timer.
    clients.erase(found);
    device->clientGone(id);
    updateWatching();
}

CameraExtensionServer::CameraExtensionServer(std::string socketPath, std::string appExecutable,
                                             DesktopNodeMaker makeDesktopNode)
    : state_(std::make_unique<State>()) {
    state_->socketPath = std::move(socketPath);
    state_->appExecutable = std::move(appExecutable);
    state_->makeDesktopNode = std::move(makeDesktopNode);
}

// The run loop must have returned, since it uses the same state. The desktop node goes while the
// device and the timers still exist, because its events reach them; descriptors still at -1 come
// from an open that never ran or stopped midway.
CameraExtensionServer::~CameraExtensionServer() {
    for (auto& [id, client] : state_->clients) ::close(client.fd);
    state_->desktop.reset();
    for (int fd : {state_->listener, state_->timer, state_->wake, state_->retry, state_->check, state_->lock})
        if (fd >= 0) ::close(fd);
}

// Prepares the folder, lock, socket, timers, device and desktop node, in that order. False can
// come after some descriptors are open; the destructor closes them.
bool CameraExtensionServer::open() {
    auto& s = *state_;
    sockaddr_un address{};
    // The path needs a byte left for its terminating zero: where sun_path has 108 bytes, 107
    // characters fit.
    if (s.socketPath.empty() || s.socketPath.size() >= sizeof address.sun_path) return false;
    const std::filesystem::path folder = std::filesystem::path(s.socketPath).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    struct stat facts {};
    // The result of creating the folder is not looked at, as this test decides. lstat does not
    // follow a link, so a symbolic link in the folder's place is refused.
    if (::lstat(folder.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != geteuid() ||
        ::chmod(folder.c_str(), 0700) != 0) {
        logLine("the socket folder %s is not this user's own", folder.string());
        return false;
    }
    // Taken before the socket file is touched; otherwise two starting extensions could each remove
    // the other's new socket.
    if (!s.takeLock(folder)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, s.socketPath.c_str(), s.socketPath.size() + 1);
    s.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.listener < 0) return false;
    // An accepted connection means a server is alive at the path. If it fails, the file is missing
    // or left over, and it is removed below, since bind fails on an existing path.
    if (::connect(s.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        logLine("another iMac Camera already answers at %s", s.socketPath);
        return false;
    }
    ::close(s.listener);
    // The first socket served for the probe; a new one is made to listen.
    s.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::unlink(s.socketPath.c_str());
    if (::bind(s.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listener, 16) != 0) {
        logLine("could not add the iMac Camera: %s", std::strerror(errno));
        return false;
    }
    // Remembers the new file's identity, by which ownsSocket later knows it.
    if (::lstat(s.socketPath.c_str(), &s.bound) != 0) return false;
    s.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    s.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.retry = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    s.check = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (s.timer < 0 || s.wake < 0 || s.retry < 0 || s.check < 0) return false;
    arm(s.check, {kSocketCheckSeconds, 0}, {kSocketCheckSeconds, 0});
    // The device comes before the desktop node, whose events during opening already ask for the
    // watching state.
    s.makeDevice();
    s.makeDesktop();
    return true;
}

void CameraExtensionServer::stop() {
    // The flag is set before the wake-up, so the woken loop sees it. The eventfd is never read and
    // stays readable, so a stop that comes just before poll is not missed.
    state_->stopping = true;
    if (state_->wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(state_->wake, &one, sizeof one);
    }
}

void CameraExtensionServer::run() {
    auto& s = *state_;
    // Client i sits at fds[i + 6], so this must match the number of entries that open the list
    // below.
    constexpr std::size_t kFixed = 6;  // listener, timer, wake, retry, the desktop node, the socket check
    while (!s.stopping) {
        // Asked anew each round, since a reopened node may have another descriptor. poll skips an
        // entry of -1 and reports nothing for it.
        const int desktop = s.desktop ? s.desktop->descriptor() : -1;
        std::vector<pollfd> fds{{s.listener, POLLIN, 0}, {s.timer, POLLIN, 0}, {s.wake, POLLIN, 0},
                                {s.retry, POLLIN, 0},    {desktop, POLLIN, 0}, {s.check, POLLIN, 0}};
        std::vector<uint64_t> ids;
        for (const auto& [id, client] : s.clients) {
            // Write readiness is asked for only with output waiting; an idle socket is nearly
            // always writable and would make poll return without pause.
            fds.push_back({client.fd, short(POLLIN | (client.output.empty() ? 0 : POLLOUT)), 0});
            ids.push_back(id);
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        // Done before the clients are served, so a picture from this tick is sent in the same
        // round.
        if ((fds[1].revents & POLLIN) && drained(s.timer)) s.device->consumeSinkBuffer();
        if (fds[4].revents & POLLIN) s.desktop->dispatch();
        if ((fds[3].revents & POLLIN) && drained(s.retry)) s.openDesktop();
        // Without its path no new client can find this server, so it ends, and a new extension can
        // then take the lock.
        if ((fds[5].revents & POLLIN) && drained(s.check) && !s.ownsSocket()) {
            logLine("the socket %s is gone: the iMac Camera ends", s.socketPath);
            return;
        }
        // Walks the ids and not the map, because drop erases entries on the way.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto found = s.clients.find(ids[i]);
            if (found == s.clients.end()) continue;
            const short events = fds[i + kFixed].revents;
            bool keep = !(events & (POLLERR | POLLNVAL));
            // A hang-up is read too: bytes sent before the peer closed are still handled, and the
            // empty read then ends the client.
            if (keep && (events & (POLLIN | POLLHUP))) keep = s.readFrom(found->second);
            // Tried for each kept client whatever poll reported, so fresh answers need not wait
            // for another round.
            if (keep) keep = s.writeTo(found->second);
            if (!keep) s.drop(ids[i]);
        }
        // Comes last, as a new client has no entry in this round's list.
        if (fds[0].revents & POLLIN) s.accept();
    }
    // Another server may have bound the path meanwhile, and its socket file must stay.
    if (s.ownsSocket()) ::unlink(s.socketPath.c_str());
}

}  // namespace tarnwick
