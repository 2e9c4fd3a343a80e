// input_bench: from the receiver peer's sealed "move" event to the motion
// another X client sees on a private Xvfb, through the app's input relay on a
// real session (the session tests' veth link fixture, encrypted after the
// first pairing), at 125 and 1,000 events a second; beside, in the same run
// and seen by the same client, an XTest move followed by a round trip to the
// server (the floor any injection through XTest stands on). A Shift+A row
// types the iMac's Shift and A (down, down, up, up) through the relay, whose
// remote modifier marker lives in the app's settings file on disk, and times
// the send of the Shift to the shifted A the client sees.
//
//   input_bench [--events N] [--picture]
//
// --picture streams a moving picture on the same session while it relays: a
// sealed 128 KiB frame packet 60 times a second from a queue of its own, as
// the video pipeline writes them, so the connection's write path is shared.
//
// Milliseconds from the send to the motion seen, p50 and p99 per rate, and
// the p99 of the first and the last quarter of the run (growth under load).
// The relay's session watches the pointer's motion as a streaming one does,
// and its connection queue is on the shared pool, as in the app. The two
// paths take turns in blocks of 50 events, with a third beside them: a bare
// wake-up of a sleeping thread, what each hop between threads costs here.
// Our aim: the relay's p99 over the XTest loop's within the bare wake-up's
// p99, no growth at 1,000 events a second; the Shift+A p99 within the move
// row's; no monitor-list question on the relay's path, and a pointer question
// only on a block's first move, after the XTest loop (another client) moved
// the pointer.

#include <poll.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/InputRelayWiring.hpp"
#include "app/PointerRelaysWiring.hpp"
#include "bench/BenchHome.hpp"
#include "input/InjectionBackend.hpp"
#include "input/InputDebugLog.hpp"
#include "input/TrackpadHome.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "session/SealedRecordWriter.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/ReceiverProfile.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr int kRow = 500;       // the relay's moves
constexpr int kFloorRow = 700;  // the XTest loop's
constexpr int kStartX = 100;
// The two paths take turns in blocks of this many events, so that both see the
// machine as it was over the whole run: on a virtual machine how long a wake-up
// takes changes from one second to the next. The relay goes on along its row
// from block to block; the XTest loop's moves in between are injected ones, so
// the relay does not re-anchor on them.
constexpr int kBlock = 50;

// Another client's full-screen window: when each x of the two rows was first seen.
class MotionWatch {
public:
    explicit MotionWatch(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        const uint32_t values[] = {1, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window);
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        reader_ = std::thread([this] { read(); });
    }
    ~MotionWatch() {
        stop_ = true;
        reader_.join();
        xcb_disconnect(connection_);
    }
    void clear() {
        std::lock_guard guard(lock_);
        seen_.clear();
        shifted_.clear();
    }
    // When the i-th key press with Shift held was seen.
    std::optional<uint64_t> shiftedPressAt(size_t i) {
        std::lock_guard guard(lock_);
        return i < shifted_.size() ? std::optional<uint64_t>(shifted_[i]) : std::nullopt;
    }
    std::optional<uint64_t> seenAt(int x, int y) {
        std::lock_guard guard(lock_);
        auto it = seen_.find({x, y});
        return it == seen_.end() ? std::nullopt : std::optional<uint64_t>(it->second);
    }

private:
    void read() {
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (!stop_) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const uint64_t now = uptimeNanoseconds();
                if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
                    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                    std::lock_guard guard(lock_);
                    if (key->state & XCB_MOD_MASK_SHIFT) shifted_.push_back(now);
                }
                if ((event->response_type & 0x7F) == XCB_MOTION_NOTIFY) {
                    auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                    std::lock_guard guard(lock_);
                    if (motion->root_y == kRow || motion->root_y == kFloorRow)
                        seen_.emplace(std::pair<int, int>(motion->root_x, motion->root_y), now);
                }
                free(event);
            }
            ::poll(&fd, 1, 20);
        }
    }
    xcb_connection_t* connection_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::map<std::pair<int, int>, uint64_t> seen_;  // guarded by lock_
    std::vector<uint64_t> shifted_;                 // guarded by lock_
};

// The relay's backend, counting the two questions it can ask the X server on
// the input path: the monitor list (GetMonitors) and the pointer (QueryPointer).
class CountingBackend : public InjectionBackend {
public:
    explicit CountingBackend(std::shared_ptr<InjectionBackend> inner) : inner_(std::move(inner)) {}
    void post(const SyntheticEvent& event) override { inner_->post(event); }
    void releaseHeld() override { inner_->releaseHeld(); }
    void warp(InputPoint point) override { inner_->warp(point); }
    std::optional<InputPoint> pointerLocation() override {
        pointerQueries.fetch_add(1);
        return inner_->pointerLocation();
    }
    std::vector<InputRelayDisplay> displays() override {
        monitorQueries.fetch_add(1);
        return inner_->displays();
    }
    std::atomic<int> pointerQueries{0}, monitorQueries{0};

private:
    std::shared_ptr<InjectionBackend> inner_;
};

// A moving picture's packets on the relay's session: one sealed frame packet
// every 1/60 s from a queue of its own (the pipeline's), through the
// session's transport and connection.
class PictureStream {
public:
    PictureStream(std::shared_ptr<SecureSessionTransport> transport, std::shared_ptr<StreamConnection> connection)
        : transport_(std::move(transport)),
          connection_(std::move(connection)),
          queue_(DispatchQueue::make("app.tarnwick.monitor.sender.pipeline")),
          frame_(makeMonitorPacket(MonitorPacketType::frame, Bytes(128 * 1024, 0x5a))) {}
    ~PictureStream() {
        running_->store(false);
        queue_->sync([] {});
    }
    void start() { tick(); }
    int sent() const { return sent_.load(); }

private:
    void tick() {
        queue_->asyncAfter(1.0 / 60, [this, running = running_] {
            if (!running->load()) return;
            frame_[8] = uint8_t(sent_.load());  // a picture that moves
            try {
                transport_->sendPacket(frame_, [&](ByteView record) {
                    SealedRecordWrite write;
                    write.completion = SendCompletion::contentProcessed([](std::optional<ConnectionError>) {});
                    bool written = false;
                    writeSealedRecord(record, std::move(write), *connection_, written);
                });
                sent_.fetch_add(1);
            } catch (const std::exception&) {
            }
            tick();
        });
    }
    std::shared_ptr<SecureSessionTransport> transport_;
    std::shared_ptr<StreamConnection> connection_;
    std::shared_ptr<DispatchQueue> queue_;
    Bytes frame_;
    std::atomic<int> sent_{0};
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
};

struct Figures {
    std::vector<double> ms;
    int missed = 0;
    void add(const Figures& more) {
        ms.insert(ms.end(), more.ms.begin(), more.ms.end());
        missed += more.missed;
    }
    double percentile(double p, size_t from = 0, size_t to = SIZE_MAX) const {
        std::vector<double> v(ms.begin() + long(std::min(from, ms.size())), ms.begin() + long(std::min(to, ms.size())));
        if (v.empty()) return NAN;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
    }
};

// Sends `count` events at `rate` a second with `send(i)`, pumping with `pump`
// in between; waits up to 2 s, pumping, until `landed(i)` knows the last one;
// then the milliseconds from each send to when it landed.
Figures paced(int rate, int count, const std::function<void(int)>& send, const std::function<void()>& pump,
              const std::function<std::optional<uint64_t>(int)>& landed) {
    std::vector<uint64_t> sent(size_t(count), 0);
    const uint64_t start = uptimeNanoseconds();
    const uint64_t interval = 1000000000ull / uint64_t(rate);
    for (int i = 0; i < count; ++i) {
        while (uptimeNanoseconds() < start + uint64_t(i) * interval) pump();
        sent[size_t(i)] = uptimeNanoseconds();
        send(i);
    }
    const uint64_t deadline = uptimeNanoseconds() + 2000000000ull;
    while (!landed(count - 1) && uptimeNanoseconds() < deadline) pump();
    Figures figures;
    for (int i = 0; i < count; ++i) {
        auto at = landed(i);
        if (!at) {
            ++figures.missed;
            continue;
        }
        figures.ms.push_back(double(int64_t(*at) - int64_t(sent[size_t(i)])) / 1e6);
    }
    return figures;
}

// Moves sent with `send(i)`: event i lands on x = firstX + i of `row`.
Figures measure(MotionWatch& watch, int rate, int count, int firstX, int row, const std::function<void(int)>& send,
                const std::function<void()>& pump) {
    return paced(rate, count, send, pump, [&](int i) { return watch.seenAt(firstX + i, row); });
}

// A bare wake-up: a byte over a socket pair to a thread asleep in epoll_wait,
// as the relay's reader sleeps, until that thread runs. Each hop from one
// thread to another that sleeps costs one of these.
class WakeProbe {
public:
    WakeProbe() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) != 0) return;
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) return;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, ends_[1], &ev);
        reader_ = std::thread([this] { read(); });
    }
    ~WakeProbe() {
        if (reader_.joinable()) {
            const char stop = 's';
            (void)!::write(ends_[0], &stop, 1);
            reader_.join();
        }
        for (int fd : {ends_[0], ends_[1], epoll_})
            if (fd >= 0) ::close(fd);
    }
    bool ready() const { return reader_.joinable(); }
    // Each wake-up is waited for (up to 1 s) before the next byte goes.
    Figures measure(int rate, int count) {
        woke_.assign(size_t(count), 0);
        auto send = [this](int i) {
            index_.store(i);
            const char go = 'w';
            (void)!::write(ends_[0], &go, 1);
            const uint64_t deadline = uptimeNanoseconds() + 1000000000ull;
            while (!done_.load() && uptimeNanoseconds() < deadline) {
            }
            done_.store(false);
        };
        return paced(rate, count, send, [] {}, [this](int i) -> std::optional<uint64_t> {
            if (woke_[size_t(i)] == 0) return std::nullopt;
            return woke_[size_t(i)];
        });
    }

private:
    void read() {
        for (;;) {
            epoll_event ev{};
            if (::epoll_wait(epoll_, &ev, 1, -1) != 1) continue;
            const uint64_t now = uptimeNanoseconds();
            char byte = 0;
            if (::read(ends_[1], &byte, 1) != 1 || byte == 's') return;
            woke_[size_t(index_.load())] = now;
            done_.store(true);
        }
    }
    int ends_[2] = {-1, -1};
    int epoll_ = -1;
    std::thread reader_;
    std::vector<uint64_t> woke_;  // written by the reader for the event in flight only
    std::atomic<int> index_{0};
    std::atomic<bool> done_{false};
};

// The floor: XTest moves on a connection of their own, each followed by a round trip.
class XTestLoop {
public:
    explicit XTestLoop(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XTestLoop() { xcb_disconnect(connection_); }
    void moveTo(int x, int y) {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
};

class RelayPath : public SessionLinkFixture {
public:
    void TestBody() override {}
    bool prepare(const std::string& display) {
        SetUp();
        if (!main_) return false;
        // The app's connection queue: a queue on the shared pool, as the app has it.
        host_.connectionQueue = DispatchQueue::make("app.tarnwick.monitor.sender.connection");
        // The app's settings store, a file on disk: the remote modifier marker lives there.
        host_.standardDefaults = UserDefaults::standard();
        // As the app: the injection counts its motions, trackpad home's watch reads the count.
        auto ownMotions = std::make_shared<InjectedMotionCount>();
        auto parts = InputRelayParts::x11(display, ownMotions);
        parts.backend = [display, ownMotions, this](std::function<void(std::string_view)> dropped) {
            backend_ = std::make_shared<CountingBackend>(
                makeXTestInjectionBackend(display, std::move(dropped), ownMotions));
            return backend_;
        };
        parts.log = std::make_shared<InputDebugLog>("/nonexistent", true);
        parts.watchBetaChannel = nullptr;
        wireInputRelay(host_, parts);
        wirePointerRelays(host_, PointerRelaysParts::x11(display, ownMotions));
        peer::ReceiverPeerConfig config;
        config.displayProfile = receiverProfileJson(receiverProfile("Studio", 2560, 1440, ReceiverTiles::none), 2, 0);
        if (!startPeer(std::move(config))) return failed("the receiver peer did not start");
        session_ = makeSession(PairingPolicy::mandatory);
        session_->connect();
        session_->link.readInputOffMain = true;
        if (!pumpUntil([&] { return session_->pairing.pairingCode.get().has_value(); }, 10.0))
            return failed("no pairing code");
        session_->confirmPairingCode();
        if (!pumpUntil([&] { return session_->link.isConnected.get() && peer_->established(); }, 10.0))
            return failed("the pairing did not finish");
        // A streaming session watches the pointer's motion (the app's trackpad
        // home): it tells the relay whether the last move was its own.
        session_->forward.trackpadHome = session_->host().neighbours.pointerRelays.startTrackpadHome(0, nullptr);
        session_->updateInputInjectionState();
        if (!session_->lastPointerMoveWasNative()) return failed("the pointer's motion cannot be watched");
        return true;
    }
    void streamPicture() {
        picture_ = std::make_unique<PictureStream>(session_->pairing.secureSession->transportPointer(),
                                                   session_->link.connection);
        picture_->start();
    }
    int picturesSent() const { return picture_ ? picture_->sent() : 0; }
    CountingBackend& backend() { return *backend_; }
    // The next run starts from the real pointer (as after a display change).
    void forgetAnchor() { session_->host().neighbours.inputRelay.forgetInjectedPointerAnchor(); }
    bool failed(const char* why) {
        std::printf("relay: %s\n", why);
        return false;
    }
    void finish() {
        picture_.reset();
        session_.reset();
        TearDown();
    }
    void pump() {
        connectionQueue_->runUntilIdle();
        main_->runUntilIdle();
    }
    void sendMove() {
        MonitorInputEvent move;
        move.kind = "move";
        move.dx = 1;
        move.dy = 0;
        peer_->sendPacket(makeMonitorPacket(MonitorPacketType::inputEvent, move.toJson()));
    }
    void sendKey(const char* kind, uint16_t code) {
        MonitorInputEvent key;
        key.kind = kind;
        key.keyCode = code;
        peer_->sendPacket(makeMonitorPacket(MonitorPacketType::inputEvent, key.toJson()));
    }
    // Shift and A as the iMac types them.
    void sendShiftA() {
        sendKey("keyDown", 56);
        sendKey("keyDown", 0);
        sendKey("keyUp", 0);
        sendKey("keyUp", 56);
    }

private:
    std::shared_ptr<DisplaySenderSession> session_;
    std::shared_ptr<CountingBackend> backend_;
    std::unique_ptr<PictureStream> picture_;
};

void print(const char* path, int rate, const Figures& f) {
    const size_t quarter = f.ms.size() / 4;
    std::printf("%-8s %6d/s %9.3f %9.3f %12.3f %12.3f %7d\n", path, rate, f.percentile(0.5), f.percentile(0.99),
                f.percentile(0.99, 0, quarter), f.percentile(0.99, f.ms.size() - quarter), f.missed);
}

}  // namespace

int main(int argc, char** argv) {
    int events = 1000;
    bool picture = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--events") == 0 && i + 1 < argc) events = std::clamp(std::atoi(argv[i + 1]), 10, 3000);
        if (std::strcmp(argv[i], "--picture") == 0) picture = true;
    }
    const BenchHome home;  // and the test host's stand-ins (keychain, folders)
    XvfbServer xvfb(3840 + 400, 1080);
    if (!xvfb.started()) {
        std::printf("no Xvfb: %s\n", xvfb.failure().c_str());
        return 1;
    }
    MotionWatch watch(xvfb.display());
    XTestLoop floor(xvfb.display());
    WakeProbe wake;
    RelayPath relay;
    const bool linked = relay.prepare(xvfb.display());
    if (!linked) std::printf("relay: no linked session here (root and iproute2 are needed); the floor alone\n");
    if (linked && picture) relay.streamPicture();
    std::printf("input_bench: ms from the send to the motion seen, %d events per rate%s\n", events,
                linked && picture ? ", a moving picture streamed on the same session" : "");
    std::printf("%-8s %8s %9s %9s %12s %12s %7s\n", "path", "rate", "p50", "p99", "p99 first¼", "p99 last¼", "missed");
    double moveP99At125 = NAN;
    for (int rate : {125, 1000}) {
        const int count = rate == 125 ? std::min(events, 500) : events;
        Figures xtest, path, wakes;
        int steadyMonitorQueries = 0, steadyPointerQueries = 0;
        // The relay's first move starts from the real pointer: one move, untimed,
        // to kStartX.
        if (linked) {
            floor.moveTo(kStartX - 1, kRow);
            relay.forgetAnchor();
            watch.clear();
            measure(watch, rate, 1, kStartX, kRow, [&](int) { relay.sendMove(); }, [&] { relay.pump(); });
        }
        for (int done = 0; done < count; done += kBlock) {
            const int block = std::min(kBlock, count - done);
            if (wake.ready()) wakes.add(wake.measure(rate, block));
            floor.moveTo(kStartX, kFloorRow);
            watch.clear();
            xtest.add(measure(
                watch, rate, block, kStartX + 1, kFloorRow, [&](int i) { floor.moveTo(kStartX + 1 + i, kFloorRow); },
                [] {}));
            if (!linked) continue;
            // The loop is another XTest client: the relay's first move after it
            // looks where the pointer is, found back where the relay left it.
            floor.moveTo(kStartX + done, kRow);
            relay.pump();
            watch.clear();
            const int monitors = relay.backend().monitorQueries.load(), pointers = relay.backend().pointerQueries.load();
            path.add(measure(
                watch, rate, block, kStartX + 1 + done, kRow, [&](int) { relay.sendMove(); }, [&] { relay.pump(); }));
            steadyMonitorQueries += relay.backend().monitorQueries.load() - monitors;
            steadyPointerQueries += relay.backend().pointerQueries.load() - pointers;
        }
        if (wake.ready()) print("wake-up", rate, wakes);
        print("xtest", rate, xtest);
        if (!linked) continue;
        print("relay", rate, path);
        if (rate == 125) moveP99At125 = path.percentile(0.99);
        const double over = path.percentile(0.99) - xtest.percentile(0.99);
        const double wakeP99 = wakes.percentile(0.99);
        std::printf("aim at %d/s: relay p99 over the XTest loop's within a bare wake-up's p99 (%.3f ms): %s (%.3f ms over)\n",
                    rate, wakeP99, std::isnan(over) || std::isnan(wakeP99) ? "not measured" : over <= wakeP99 ? "met" : "missed",
                    over);
        std::printf("relay's X questions in the steady run at %d/s: GetMonitors %d, QueryPointer %d (at most one a "
                    "block of %d, after the XTest loop moved the pointer)\n",
                    rate, steadyMonitorQueries, steadyPointerQueries, kBlock);
    }
    if (linked) {
        // Shift+A at 125 a second, from the Shift's send to the shifted A seen.
        const int count = std::min(events, 200);
        relay.pump();
        watch.clear();
        const Figures keys = paced(125, count, [&](int) { relay.sendShiftA(); }, [&] { relay.pump(); },
                                   [&](int i) { return watch.shiftedPressAt(size_t(i)); });
        print("shift+A", 125, keys);
        const double p99 = keys.percentile(0.99);
        std::printf("aim: Shift+A p99 within the move row's p99 at 125/s (%.3f ms): %s (%.3f ms)\n", moveP99At125,
                    std::isnan(p99) || std::isnan(moveP99At125) ? "not measured" : p99 <= moveP99At125 ? "met" : "missed", p99);
        if (picture) std::printf("picture: %d frame packets sent while relaying\n", relay.picturesSent());
    }
    relay.finish();
    return 0;
}
