// input_bench: from the receiver peer's sealed "move" event to the motion
// another X client sees on a private Xvfb, through the app's input relay on a
// real session (the session tests' veth link fixture, encrypted after the
// first pairing), at 125 and 1,000 events a second; beside, in the same run
// and seen by the same client, an XTest move followed by a round trip to the
// server (the floor any injection through XTest stands on).
//
//   input_bench [--events N]
//
// Milliseconds from the send to the motion seen, p50 and p99 per rate, and
// the p99 of the first and the last quarter of the run (growth under load).
// The relay's session watches the pointer's motion as a streaming one does,
// and its connection queue is on the shared pool, as in the app. The two
// paths take turns in blocks of 50 events, with a third beside them: a bare
// wake-up of a sleeping thread, what each hop between threads costs here.
// Our aim: the relay's p99 within 1 ms of the XTest loop's, no growth at
// 1,000 events a second.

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
#include "input/InputDebugLog.hpp"
#include "input/TrackpadHome.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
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
        const uint32_t values[] = {1, XCB_EVENT_MASK_POINTER_MOTION};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window);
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
        auto parts = InputRelayParts::x11(display);
        parts.log = std::make_shared<InputDebugLog>("/nonexistent", true);
        parts.watchBetaChannel = nullptr;
        wireInputRelay(host_, parts);
        wirePointerRelays(host_, PointerRelaysParts::x11(display));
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
    // The next run starts from the real pointer (as after a display change).
    void forgetAnchor() { session_->host().neighbours.inputRelay.forgetInjectedPointerAnchor(); }
    bool failed(const char* why) {
        std::printf("relay: %s\n", why);
        return false;
    }
    void finish() {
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

private:
    std::shared_ptr<DisplaySenderSession> session_;
};

void print(const char* path, int rate, const Figures& f) {
    const size_t quarter = f.ms.size() / 4;
    std::printf("%-8s %6d/s %9.3f %9.3f %12.3f %12.3f %7d\n", path, rate, f.percentile(0.5), f.percentile(0.99),
                f.percentile(0.99, 0, quarter), f.percentile(0.99, f.ms.size() - quarter), f.missed);
}

}  // namespace

int main(int argc, char** argv) {
    int events = 1000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--events") == 0) events = std::clamp(std::atoi(argv[i + 1]), 10, 3000);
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
    std::printf("input_bench: ms from the send to the motion seen, %d events per rate\n", events);
    std::printf("%-8s %8s %9s %9s %12s %12s %7s\n", "path", "rate", "p50", "p99", "p99 first¼", "p99 last¼", "missed");
    for (int rate : {125, 1000}) {
        const int count = rate == 125 ? std::min(events, 500) : events;
        Figures xtest, path, wakes;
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
            relay.pump();
            watch.clear();
            path.add(measure(
                watch, rate, block, kStartX + 1 + done, kRow, [&](int) { relay.sendMove(); }, [&] { relay.pump(); }));
        }
        if (wake.ready()) print("wake-up", rate, wakes);
        print("xtest", rate, xtest);
        if (!linked) continue;
        print("relay", rate, path);
        const double over = path.percentile(0.99) - xtest.percentile(0.99);
        std::printf("aim at %d/s: relay p99 within 1 ms of the XTest loop's: %s (%.3f ms over)\n", rate,
                    std::isnan(over) ? "not measured" : over <= 1.0 ? "met" : "missed", over);
    }
    relay.finish();
    return 0;
}
