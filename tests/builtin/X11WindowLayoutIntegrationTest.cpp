// Other apps' windows on a private X server under a real window manager
// (openbox, when installed; the bare server otherwise): the listing, a move,
// the input count, and the keeper putting a window back after the virtual
// display left and returned.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "builtin/WindowLayoutKeeper.hpp"
#include "builtin/x11/X11WindowLayoutAccess.hpp"
#include "display/X11WindowList.hpp"
#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/builtin/WaitFor.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/WindowManager.hpp"
#include "tests/support/XvfbServer.hpp"

extern char** environ;

namespace tarnwick {
namespace {

using TarnWindowLayout::Frame;

constexpr uint32_t kMain = 1, kVirtual = 2;

using testing::waitFor;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
}

using testing::WindowManager;

struct Desktop {
    testing::TempDir home;
    testing::XvfbServer x{2560, 1024};
    std::unique_ptr<WindowManager> manager;
    xcb_connection_t* c = nullptr;
    std::shared_ptr<ScriptedDisplayConfiguration> displays = std::make_shared<ScriptedDisplayConfiguration>();

    Desktop() {
        if (!x.started()) return;
        c = xcb_connect(x.display().c_str(), nullptr);
        manager = std::make_unique<WindowManager>(x.display(), home.path());
        if (manager->running()) {
            const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            waitFor([&] {
                auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
                const bool there = r && xcb_get_property_value_length(r) == 4;
                std::free(r);
                return there;
            }, 5.0);
        }
        displays->add(kMain, {0, 0, 1280, 1024});
        displays->add(kVirtual, {1280, 0, 1280, 1024});
    }
    ~Desktop() {
        if (c) xcb_disconnect(c);
    }

    // A top-level window of an app "Editor" of this process.
    xcb_window_t open(int16_t x0, int16_t y0, uint16_t w, uint16_t h, const std::string& title, bool helper = false) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, x0, y0, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const char wmClass[] = "editor\0Editor";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                            wmClass);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.data());
        const uint32_t pid = uint32_t(::getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        // Placed where the program asks, as a restored session would be.
        const uint32_t hints[18] = {1u | 4u, uint32_t(x0), uint32_t(y0), w, h};  // USPosition | PPosition
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        if (helper) {
            const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &skip);
        }
        // Managed: in the window manager's list and shown. A window mapped
        // while the manager still starts up can be missed: it is mapped again.
        for (int attempt = 0; attempt < 10; ++attempt) {
            xcb_map_window(c, window);
            xcb_flush(c);
            const bool managed = waitFor([&] {
                auto clients = x11ClientWindows(x.display());
                if (!clients) return false;
                for (const auto& client : *clients)
                    if (client.number == window) return client.viewable;
                return false;
            }, 0.5);
            if (managed) break;
            xcb_unmap_window(c, window);
        }
        return window;
    }

    std::optional<DisplayRect> frame(xcb_window_t window) {
        auto client = x11ClientWindow(x.display(), window);
        return client ? std::optional<DisplayRect>(client->frame) : std::nullopt;
    }

    void pressKey() {
        xcb_test_fake_input(c, XCB_KEY_PRESS, 56, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, 56, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

TEST(X11WindowLayoutAccess, ListsAppWindowsMovesThemAndCountsKeyPresses) {
    Desktop d;
    if (!d.x.started()) GTEST_SKIP() << d.x.failure();
    const xcb_window_t editor = d.open(1400, 100, 400, 300, "notes");
    const xcb_window_t helper = d.open(1500, 500, 300, 200, "palette", true);
    const xcb_window_t tiny = d.open(1500, 800, 40, 200, "strip");
    X11WindowLayoutAccess access(d.x.display(), d.displays);

    const auto listed = access.windows();
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u) << "no helper windows, none 40 points wide";
    const auto& w = listed->at(0);
    EXPECT_EQ(w.id, editor);
    EXPECT_EQ(w.pid, ::getpid());
    EXPECT_EQ(w.bundle, "Editor");
    EXPECT_EQ(w.title, "notes");
    EXPECT_EQ(w.frame.width, 400);
    (void)helper;
    (void)tiny;

    const Frame destination{200, 150, 420, 300};
    EXPECT_TRUE(access.move({w, destination}));
    EXPECT_EQ(d.frame(editor), (DisplayRect{200, 150, 420, 300}));
    auto stale = w;
    EXPECT_FALSE(access.move({stale, {600, 150, 420, 300}})) << "the window is no longer where it was listed";
    auto unlisted = w;
    unlisted.id = helper;
    EXPECT_FALSE(access.move({unlisted, destination})) << "only listed windows move";

    const uint64_t before = access.interactionCount();
    d.pressKey();
    EXPECT_TRUE(waitFor([&] { return access.interactionCount() > before; }, 3.0));
    EXPECT_FALSE(access.mouseButtonHeld());
}

TEST(X11WindowLayoutAccess, KeeperPutsAWindowBackWhenTheVirtualDisplayReturns) {
    Desktop d;
    if (!d.x.started()) GTEST_SKIP() << d.x.failure();
    const xcb_window_t editor = d.open(1400, 100, 400, 300, "notes");
    const auto placed = d.frame(editor);

    ASSERT_TRUE(placed.has_value());
    auto queue = std::make_shared<PumpedQueue>("main", true);
    std::vector<std::string> lines;
    const auto file = WindowLayoutKeeper::layoutFile(d.home / "Window layouts", "identity|1280x1024");
    auto access = std::make_shared<X11WindowLayoutAccess>(d.x.display(), d.displays);
    auto makeKeeper = [&] {
        WindowLayoutKeeper::Parts parts;
        parts.enabled = [] { return true; };
        parts.access = access;
        parts.load = [file] { return WindowLayoutKeeper::readLayoutFile(file); };
        parts.save = [&, file](const std::string& bytes) { WindowLayoutKeeper::writeLayoutFile(file, bytes, nullptr); };
        parts.mainQueue = queue;
        parts.log = [&](const std::string& l) { lines.push_back(l); };
        return WindowLayoutKeeper::make(std::move(parts));
    };
    auto keeper = makeKeeper();
    keeper->reloadSnapshot();
    keeper->displayAppeared(kVirtual);
    keeper->arrangementApplied();
    keeper->streamingChanged(true);
    ASSERT_TRUE(std::filesystem::exists(file));

    // The virtual display goes and the desktop puts the window on the main display.
    keeper->displayLeaving();
    d.displays->displays.erase(kVirtual);
    ASSERT_TRUE(x11MoveResizeClient(d.x.display(), editor, {300, 100, 400, 300}, 2, 2.0));
    keeper->awaitDisplayReturn(true);
    queue->advance(0.5);

    // A later link to the same receiver display.
    keeper = makeKeeper();
    keeper->reloadSnapshot();
    d.displays->add(kVirtual, {1280, 0, 1280, 1024});
    keeper->displayAppeared(kVirtual);
    keeper->arrangementApplied();
    queue->advance(0.25);
    EXPECT_EQ(d.frame(editor), placed) << WindowLayoutKeeper::readLayoutFile(file).value_or("no file");
    queue->advance(10);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[windows] put back 1 of 1: return check finished");
}

}  // namespace
}  // namespace tarnwick
