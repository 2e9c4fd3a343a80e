// relay_tap_bench: from another client's XTest key or move on a private Xvfb
// to the input record the receiver peer takes, while a watch episode's relay
// lends this computer's keyboard and pointer: the app's X11 relay tap under
// the session's watch relay, the hop to the main queue and a real session
// (the session tests' veth link fixture, encrypted after the first pairing).
// Beside it, in the same run, an XInput 2 raw-event listener on the same
// server hears the same events: the floor any client of the server stands on.
//
//   relay_tap_bench [--events N] [--rate R]
//
// One event at a time at R a second (default 1,000): a key down, its key up
// and a move in turn. Milliseconds from the XTest request to the record at
// the peer and to the listener's raw event, p50 and p99. Our aim: the relay's
// p99 within 1 ms of the listener's at 1,000 events a second.

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchHome.hpp"
#include "bench/RawEventListener.hpp"
#include "input/watch/WatchInputTap.hpp"
#include "input/watch/WatchSessionController.hpp"
#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/ReceiverProfile.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr uint32_t kKeysymA = 'a';

double nowMs() { return double(uptimeNanoseconds()) / 1e6; }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// The client that types and moves.
class Typist {
public:
    explicit Typist(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, uint8_t(count)),
                                                     nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int i = 0; i < count && reply; ++i)
            if (syms[i * reply->keysyms_per_keycode] == kKeysymA) keyA_ = xcb_keycode_t(setup->min_keycode + i);
        std::free(reply);
    }
    ~Typist() { xcb_disconnect(c_); }
    void key(bool down) { fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keyA_, 0, 0); }
    void moveTo(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }

private:
    void fake(uint8_t type, uint8_t detail, int x, int y) {
        xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                            int16_t(x), int16_t(y), 0);
        xcb_flush(c_);
    }
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_keycode_t keyA_ = 38;
};

// A session linked with the receiver peer and its watch relay lending the keyboard and pointer.
class TapPath : public SessionLinkFixture {
public:
    void TestBody() override {}
    bool prepare(const std::string& display) {
        SetUp();
        if (!main_) return false;
        peer::ReceiverPeerConfig config;
        config.displayProfile = receiverProfileJson(receiverProfile("Studio", 2560, 1440, ReceiverTiles::none), 2, 0);
        if (!startPeer(std::move(config))) return failed("the receiver peer did not start");
        // The session reads its relay's lease through its neighbours (set before it is made).
        auto held = std::make_shared<std::weak_ptr<WatchSessionController>>();
        host_.neighbours.inputRelay.watchControllerLease = [held]() -> std::optional<SessionWatchLease> {
            auto r = held->lock();
            const auto lease = r ? r->currentLease() : std::nullopt;
            if (!lease) return std::nullopt;
            return SessionWatchLease{lease->sessionID, lease->generation, lease->token, lease->isActive};
        };
        session_ = makeSession(PairingPolicy::mandatory);
        session_->connect();
        if (!pumpUntil([&] { return session_->pairing.pairingCode.get().has_value(); }, 10.0))
            return failed("no pairing code");
        session_->confirmPairingCode();
        if (!pumpUntil([&] { return session_->link.isConnected.get() && peer_->established(); }, 10.0))
            return failed("the pairing did not finish");
        relay_ = makeRelay(display);
        *held = relay_;
        if (!relay_->start()) return failed("the relay tap could not hold the keyboard and pointer");
        pump();
        return true;
    }
    void finish() {
        if (relay_) relay_->stopRelay();
        pump();
        relay_.reset();
        session_.reset();
        TearDown();
    }
    void pump() {
        connectionQueue_->runUntilIdle();
        main_->runUntilIdle();
    }
    size_t records() const { return peer_->packetsReceived(MonitorPacketType::inputEvent); }

private:
    // As the app wires a session's watch relay.
    std::shared_ptr<WatchSessionController> makeRelay(const std::string& display) {
        std::weak_ptr<DisplaySenderSession> weak = session_;
        WatchSessionController::Hooks hooks;
        hooks.toMain = [queue = main_](std::function<void()> work) { queue->async(std::move(work)); };
        hooks.makeTap = [display](std::shared_ptr<WatchInputPolicy> policy) {
            return makeX11WatchInputTap(std::move(policy), true, display);
        };
        hooks.applyLease = [weak](const std::optional<WatchRelayLease>& lease) {
            auto s = weak.lock();
            if (!s) return;
            if (!lease) return s->setWatchInputLease(std::nullopt);
            s->setWatchInputLease(SessionWatchLease{lease->sessionID, lease->generation, lease->token, lease->isActive});
        };
        hooks.sendInputEvent = [weak](const MonitorInputEvent& event) {
            if (auto s = weak.lock()) s->sendInputEvent(event);
        };
        return WatchSessionController::make(1, std::move(hooks));
    }
    bool failed(const char* why) {
        std::printf("relay: %s\n", why);
        return false;
    }
    std::shared_ptr<DisplaySenderSession> session_;
    std::shared_ptr<WatchSessionController> relay_;
};

struct Figures {
    std::vector<double> relay, listener;
    int missed = 0, missedRecords = 0, missedRaw = 0;
};

Figures measure(TapPath& path, RawEventListener& listener, Typist& typist, int events, int rate) {
    Figures figures;
    const double interval = 1000.0 / rate;
    const double start = nowMs();
    int x = 200;
    for (int i = 0; i < events; ++i) {
        while (nowMs() < start + i * interval) path.pump();
        const size_t before = path.records();
        const double sent = nowMs();
        switch (i % 3) {
            case 0: typist.key(true); break;
            case 1: typist.key(false); break;
            default: typist.moveTo(x = x >= 1800 ? 200 : x + 7, 500); break;
        }
        std::optional<double> recordAt, rawAt;
        while (nowMs() - sent < 100 && !(recordAt && rawAt)) {
            path.pump();
            if (!recordAt && path.records() > before) recordAt = nowMs();
            if (!rawAt) rawAt = listener.firstAfter(sent);
        }
        if (!recordAt || !rawAt) {
            figures.missedRecords += !recordAt;
            figures.missedRaw += !rawAt;
            ++figures.missed;
            continue;
        }
        figures.relay.push_back(*recordAt - sent);
        figures.listener.push_back(*rawAt - sent);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    int events = 3000, rate = 1000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--events") == 0) events = std::clamp(std::atoi(argv[i + 1]), 30, 30000);
        if (std::strcmp(argv[i], "--rate") == 0) rate = std::clamp(std::atoi(argv[i + 1]), 10, 5000);
    }
    const BenchHome home;  // and the test host's stand-ins (keychain, folders)
    Environment::set("TK_WATCH_ON_IMAC", "1");
    XvfbServer xvfb(1920, 1080);
    if (!xvfb.started()) {
        std::printf("no Xvfb: %s\n", xvfb.failure().c_str());
        return 1;
    }
    // XInput 2.2: raw events reach it while the relay holds the keyboard and pointer.
    RawEventListener listener(xvfb.display(),
                              XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                                  XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE,
                              2);
    if (!listener.ok()) {
        std::printf("no XInput 2 on the server: no figures\n");
        return 1;
    }
    Typist typist(xvfb.display());
    typist.moveTo(200, 500);
    TapPath path;
    if (!path.prepare(xvfb.display())) {
        std::printf("relay: no linked session here (root and iproute2 are needed)\n");
        path.finish();
        return 1;
    }
    const Figures f = measure(path, listener, typist, events, rate);
    path.finish();
    std::printf("relay_tap_bench: %zu events at %d/s (%d missed: %d records, %d raw events), ms from the XTest request\n",
                f.relay.size(), rate, f.missed, f.missedRecords, f.missedRaw);
    std::printf("record at the peer  p50 %7.3f  p99 %7.3f\n", percentile(f.relay, 0.5), percentile(f.relay, 0.99));
    std::printf("raw-event listener  p50 %7.3f  p99 %7.3f\n", percentile(f.listener, 0.5),
                percentile(f.listener, 0.99));
    const double over = percentile(f.relay, 0.99) - percentile(f.listener, 0.99);
    std::printf("aim: the relay's p99 within 1 ms of the listener's: %s (%.3f ms over)\n",
                std::isnan(over) ? "not measured" : over <= 1.0 ? "met" : "missed", over);
    return 0;
}
