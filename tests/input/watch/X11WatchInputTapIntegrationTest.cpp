// The relay tap on a private X server: a second client's XTest keys and
// motion become records for the receiver and never reach the focused test
// window; the return chord ends the routing and its key-ups are swallowed;
// afterwards keys reach the window again. A keyboard another client holds
// refuses the tap, and a tap that needs the watch switch does not start
// without it. Over the card the pointer is let go (the card's window gets it,
// the tap follows through XInput 2) while keys still go to the receiver.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "input/watch/WatchInputTap.hpp"
#include "platform/Environment.hpp"
#include "tests/input/XInputObserver.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr uint32_t kA = 'a', kW = 'w', kControlL = 0xffe3, kAltL = 0xffe9, kSuperL = 0xffeb;

// A client that types and moves through XTest.
class Typist {
public:
    explicit Typist(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, uint8_t(count)),
                                                     nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < reply->keysyms_per_keycode; ++j)
                if (!codes_.contains(syms[i * reply->keysyms_per_keycode + j]))
                    codes_[syms[i * reply->keysyms_per_keycode + j]] = xcb_keycode_t(setup->min_keycode + i);
        std::free(reply);
    }
    ~Typist() { xcb_disconnect(c_); }
    xcb_keycode_t code(uint32_t keysym) { return codes_[keysym]; }
    void key(uint32_t keysym, bool down) {
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void moveTo(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, int16_t(x), int16_t(y), 0);
        sync();
    }
    void button(uint8_t detail, bool down) {
        xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        sync();
    }
    // Grabs the keyboard as a client asking for secure input would.
    bool grabKeyboard() {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* reply = xcb_grab_keyboard_reply(
            c_, xcb_grab_keyboard(c_, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return ok;
    }

    // Whether another client holds the pointer now.
    bool pointerHeld() {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* reply = xcb_grab_pointer_reply(c_,
                                             xcb_grab_pointer(c_, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                              XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                             nullptr);
        const bool held = !reply || reply->status != XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (!held) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        sync();
        return held;
    }

    bool keyboardFree() {
        const bool free = grabKeyboard();
        if (free) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        sync();
        return free;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_;
    std::map<uint32_t, xcb_keycode_t> codes_;
};

struct Records {
    std::mutex lock;
    std::vector<MonitorInputEvent> events;
    void add(const MonitorInputEvent& e) {
        std::lock_guard guard(lock);
        events.push_back(e);
    }
    size_t count() {
        std::lock_guard guard(lock);
        return events.size();
    }
    std::vector<MonitorInputEvent> take() {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }
};

// Waits (at most two seconds) until `done` holds.
bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

size_t keysSeen(const std::vector<inputtest::Seen>& seen) {
    size_t keys = 0;
    for (const auto& s : seen) keys += s.type == XCB_KEY_PRESS || s.type == XCB_KEY_RELEASE;
    return keys;
}

}  // namespace

TEST(X11WatchInputTapIntegration, RoutesKeysAndMotionAwayFromOtherClientsUntilTheReturnChord) {
    XvfbServer server(1280, 800);
    if (!server.started()) GTEST_SKIP() << server.failure();
    inputtest::Observer window(server.display());
    ASSERT_TRUE(window.ok());
    Typist typist(server.display());
    typist.moveTo(100, 100);
    window.take();

    auto policy = std::make_shared<WatchInputPolicy>(false, false, WatchRect{});
    int returns = 0;
    policy->onReturnRequested = [&returns] { ++returns; };
    auto tap = makeX11WatchInputTap(policy, false, server.display());
    Records records;
    tap->onSendInputEvent = [&records](const MonitorInputEvent& e) { records.add(e); };
    ASSERT_TRUE(tap->start());

    typist.key(kA, true);
    typist.key(kA, false);
    typist.moveTo(130, 90);
    ASSERT_TRUE(eventually([&] { return records.count() >= 3; }));
    auto sent = records.take();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].kind, "keyDown");
    EXPECT_EQ(sent[0].keyCode, 0);
    EXPECT_EQ(sent[1].kind, "keyUp");
    EXPECT_EQ(sent[2].kind, "move");
    EXPECT_EQ(sent[2].dx, 30);
    EXPECT_EQ(sent[2].dy, -10);
    const auto seen = window.take();
    EXPECT_EQ(keysSeen(seen), 0u);
    for (const auto& s : seen) EXPECT_NE(s.type, XCB_MOTION_NOTIFY);

    // The chord: its modifiers go down on the receiver, W asks for the return.
    for (uint32_t key : {kControlL, kAltL, kSuperL, kW}) typist.key(key, true);
    ASSERT_TRUE(eventually([&] { return returns == 1; }));
    tap->stop();  // as the relay's owner does on the return
    for (uint32_t key : {kW, kSuperL, kAltL, kControlL}) typist.key(key, false);
    // The keyboard is let go once the chord's last key is up.
    ASSERT_TRUE(eventually([&] { return typist.keyboardFree(); }));
    typist.key(kA, true);
    typist.key(kA, false);
    std::vector<inputtest::Seen> after;
    ASSERT_TRUE(eventually([&] {
        for (const auto& s : window.take()) after.push_back(s);
        return keysSeen(after) >= 2;
    }));
    // Only the plain key after the chord's tail reached the window.
    std::vector<uint32_t> keysyms;
    for (const auto& s : after)
        if (s.type == XCB_KEY_PRESS || s.type == XCB_KEY_RELEASE) keysyms.push_back(s.keysym);
    EXPECT_EQ(keysyms, (std::vector<uint32_t>{kA, kA}));
    const auto chord = records.take();
    ASSERT_EQ(chord.size(), 3u);  // control, option, command down; W itself never went
    for (const auto& e : chord) EXPECT_EQ(e.kind, "keyDown");
}

namespace {

size_t seenOf(const std::vector<inputtest::Seen>& seen, uint8_t type) {
    return size_t(std::count_if(seen.begin(), seen.end(), [type](const auto& s) { return s.type == type; }));
}

}  // namespace

TEST(X11WatchInputTapIntegration, OverTheCardThePointerStaysHereAndKeysStillGo) {
    XvfbServer server(1280, 800);
    if (!server.started()) GTEST_SKIP() << server.failure();
    inputtest::Observer window(server.display());  // stands for the card's window under the pointer
    ASSERT_TRUE(window.ok());
    Typist typist(server.display());
    typist.moveTo(600, 400);
    window.take();

    auto policy = std::make_shared<WatchInputPolicy>(false, false, WatchRect{});
    auto tap = makeX11WatchInputTap(policy, false, server.display());
    Records records;
    tap->onSendInputEvent = [&records](const MonitorInputEvent& e) { records.add(e); };
    ASSERT_TRUE(tap->start());
    policy->setCardBounds({100, 100, 340, 280});  // the card shows once the relay runs

    // Into the card: that move is the last the receiver hears of the pointer.
    typist.moveTo(200, 200);
    ASSERT_TRUE(eventually([&] { return policy->zone() == WatchInputPolicy::Zone::local; }));
    records.take();
    std::vector<inputtest::Seen> seen;
    // The pointer is let go: the window under it gets the moves and a click; nothing goes out.
    typist.moveTo(210, 205);
    typist.button(1, true);
    typist.button(1, false);
    ASSERT_TRUE(eventually([&] {
        for (const auto& s : window.take()) seen.push_back(s);
        return seenOf(seen, XCB_BUTTON_RELEASE) >= 1;
    })) << "the click over the card never reached its window";
    EXPECT_GE(seenOf(seen, XCB_MOTION_NOTIFY), 1u);
    EXPECT_EQ(seenOf(seen, XCB_BUTTON_PRESS), 1u);
    // Keys still go to the receiver.
    typist.key(kA, true);
    typist.key(kA, false);
    ASSERT_TRUE(eventually([&] { return records.count() >= 2; }));
    auto sent = records.take();
    ASSERT_EQ(sent.size(), 2u) << "the pointer over the card went out: " << sent[0].kind;
    EXPECT_EQ(sent[0].kind, "keyDown");
    EXPECT_EQ(sent[1].kind, "keyUp");

    // A press in the card dragged out stays here until it is let go.
    typist.button(1, true);
    typist.moveTo(700, 500);
    typist.button(1, false);
    ASSERT_TRUE(eventually([&] {
        for (const auto& s : window.take()) seen.push_back(s);
        return seenOf(seen, XCB_BUTTON_RELEASE) >= 2;
    })) << "the drag out of the card did not stay here";
    // Let go outside the card, the pointer is the receiver's again where it
    // rests, before any further move: held from the window, and nothing of the
    // drag itself went out.
    ASSERT_TRUE(eventually([&] { return records.count() >= 1; })) << "the receiver never heard where the pointer rests";
    ASSERT_TRUE(eventually([&] { return typist.pointerHeld(); })) << "the pointer was not held again after the drag";
    sent = records.take();
    for (const auto& e : sent) EXPECT_EQ(e.kind, "move") << "the drag over here went out";

    // The next move is the receiver's.
    typist.moveTo(720, 510);
    ASSERT_TRUE(eventually([&] { return records.count() >= 1; })) << "the pointer's move did not go to the receiver";
    sent = records.take();
    EXPECT_EQ(sent[0].kind, "move");
    EXPECT_EQ(sent[0].dx, 20);
    EXPECT_EQ(policy->zone(), WatchInputPolicy::Zone::remote);
    window.take();
    typist.moveTo(760, 530);
    ASSERT_TRUE(eventually([&] { return records.count() >= 1; }));
    sent = records.take();
    EXPECT_EQ(sent[0].kind, "move");
    EXPECT_EQ(sent[0].dx, 40);
    EXPECT_EQ(seenOf(window.take(), XCB_MOTION_NOTIFY), 0u) << "the receiver's pointer reached the window";
    tap->stop();
}

TEST(X11WatchInputTapIntegration, RefusedWhileAnotherClientHoldsTheKeyboard) {
    XvfbServer server(640, 480);
    if (!server.started()) GTEST_SKIP() << server.failure();
    Typist other(server.display());
    ASSERT_TRUE(other.grabKeyboard());
    auto policy = std::make_shared<WatchInputPolicy>(false, false, WatchRect{});
    auto tap = makeX11WatchInputTap(policy, false, server.display());
    EXPECT_FALSE(tap->canStart());
    EXPECT_FALSE(tap->start());
    std::lock_guard state(policy->lock());
    EXPECT_FALSE(policy->isWatching_);
}

TEST(X11WatchInputTapIntegration, TapThatNeedsTheSwitchStaysOffWithoutIt) {
    if (Environment::isOne("TK_WATCH_ON_IMAC")) GTEST_SKIP() << "the switch is on in this environment";
    XvfbServer server(640, 480);
    if (!server.started()) GTEST_SKIP() << server.failure();
    inputtest::Observer window(server.display());
    ASSERT_TRUE(window.ok());
    auto policy = std::make_shared<WatchInputPolicy>(false, false, WatchRect{});
    auto tap = makeX11WatchInputTap(policy, true, server.display());
    EXPECT_FALSE(tap->start());
    // Nothing is grabbed: keys reach the window.
    Typist typist(server.display());
    typist.key(kA, true);
    std::vector<inputtest::Seen> seen;
    EXPECT_TRUE(eventually([&] {
        for (const auto& s : window.take()) seen.push_back(s);
        return keysSeen(seen) >= 1;
    }));
}
