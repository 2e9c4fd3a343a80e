#pragma once
// A desktop as a person has it, for the tests of the app's windows as they are
// used: a private Xvfb whose screen the screen-size tool makes 1600 × 1000 (or
// the size asked for),
// a private session bus, openbox as the window manager and trayer as the
// tray, the receiver peer on 127.0.0.1:54321 (no pairing) when asked for, a
// temporary home with the given settings, and `tarnwick` on that desktop.
// Pictures go to test-artifacts/<folder>. Call it from a process already in
// its own network.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/StoredSettings.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::testing {

// Pixels of `rect` darker than the home window's backgrounds: text.
inline int inkedPixels(const QImage& image, const QRect& rect) {
    int count = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) count += qGray(image.pixel(x, y)) < 170;
    return count;
}

// Which rows of a column are a card (the group colour) and which lie between
// cards: the page's layout, whatever figures its rows show.
inline std::vector<bool> cardRows(const QImage& image, int x) {
    const QColor card = toQColor(TWColor::resolve(TWColorToken::group, KitAppearance::light));
    std::vector<bool> rows;
    for (int y = 0; y < image.height(); ++y) {
        const QColor p = image.pixelColor(x, y);
        rows.push_back(std::abs(p.red() - card.red()) + std::abs(p.green() - card.green()) + std::abs(p.blue() - card.blue()) < 6);
    }
    return rows;
}

// The lines of text in a rectangle: bands of rows holding pixels darker than
// `darkest`, where a row mostly that dark (a filled button) counts as none.
inline int textLines(const QImage& image, const QRect& rect, int darkest) {
    const QRect inside = rect.intersected(image.rect());
    int lines = 0;
    bool inLine = false;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int dark = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) dark += qGray(image.pixel(x, y)) < darkest;
        const bool text = dark >= 2 && dark < inside.width() / 2;
        lines += text && !inLine;
        inLine = text;
    }
    return lines;
}

// Pixels within `within` of `colour` (summed over the channels).
inline int pixelsNear(const QImage& image, const QRect& rect, const QColor& colour, int within) {
    int count = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            count += std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                         std::abs(p.blue() - colour.blue()) <
                     within;
        }
    return count;
}

struct DesktopRig {
    XvfbServer xvfb;
    PrivateDBus bus;
    TempDir folder;
    std::unique_ptr<AppProcess> screen, openbox, trayer;
    std::unique_ptr<peer::ReceiverPeer> peer;
    std::unique_ptr<AppProcess> app;
    std::unique_ptr<Person> person;
    std::string pictures;  // the folder under test-artifacts

    // `xvfbArguments`: more of the X server's options (an extension it lacks).
    explicit DesktopRig(std::string pictureFolder, const std::string& xvfbArguments = "")
        : xvfb(4096, 2048, xvfbArguments), pictures(std::move(pictureFolder)) {}

    // Empty when the machine has what the rig needs; otherwise why not.
    std::string skipReason() const {
        for (const char* tool : {"openbox", "trayer", "import", "xprop"})
            if (!hasProgram(tool)) return std::string(tool) + " is not installed";
        if (!xvfb.started()) return xvfb.failure();
        if (!bus.ok()) return "no private session bus (dbus-daemon)";
        return {};
    }

    std::map<std::string, std::string> desktop() const { return {{"DISPLAY", xvfb.display()}}; }

    // The screen (`size` as "WIDTHxHEIGHT"), the window manager and the tray.
    void startDesktop(const std::string& size = "1600x1000") {
        using namespace std::chrono_literals;
        const auto home = folder.path();
        screen = std::make_unique<AppProcess>(home, std::vector<std::string>{size}, desktop(), screenSizeTool());
        ASSERT_TRUE(screen->waitForOutput("screen " + size)) << screen->standardError();
        openbox = std::make_unique<AppProcess>(home, std::vector<std::string>{}, desktop(), "/usr/bin/openbox");
        trayer = std::make_unique<AppProcess>(
            home,
            std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                                     "--SetDockType", "true", "--transparent", "false"},
            desktop(), "/usr/bin/trayer");
        person = std::make_unique<Person>(xvfb.display());
        ASSERT_TRUE(person->ok());
        std::this_thread::sleep_for(1s);  // the window manager has taken the screen
    }

    void startPeer(const peer::StandInDisplay& display = {"Loopback peer", 1920, 1080, 0}, bool speaksPairing = false) {
        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.speaksPairing = speaksPairing;
        config.displayProfile = peer::standInDisplayProfile(display);
        peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
        ASSERT_TRUE(peer->start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;
    }

    // A receiver on this machine may be dialled and pairing is off, besides `settings`.
    void writeSettings(nlohmann::json settings) const {
        settings["app.tarnwick.preferences.loopbackReceiver"] = boolean(true);
        settings["app.tarnwick.preferences.pairing"] = boolean(false);
        tarnwick::testing::writeSettings(folder.path(), settings);
    }

    void startApp(std::vector<std::string> arguments = {}, std::map<std::string, std::string> environment = {},
                  bool refuseHardLinks = false) {
        environment.insert({{"DISPLAY", xvfb.display()},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        app = std::make_unique<AppProcess>(folder.path(), std::move(arguments), std::move(environment), appBinary(),
                                           refuseHardLinks);
        ASSERT_TRUE(app->started());
    }

    // The app's window of this role (WM_WINDOW_ROLE), once it is mapped.
    std::optional<xcb_window_t> waitForRole(const std::string& role,
                                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::optional<xcb_window_t> window;
        while (!(window = person->windowWithRole(role)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return window;
    }

    // The panel, opened as "tarnwick://panel" opens it (a second copy hands the URL over).
    std::optional<xcb_window_t> openPanel() {
        auto environment = desktop();
        environment["QT_QPA_PLATFORM"] = "xcb";
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        environment["TK_APP_LOCK_WAIT"] = "1";
        AppProcess second(folder.path(), {"tarnwick://panel"}, environment);
        EXPECT_EQ(second.waitForExit(std::chrono::seconds(10)), 0) << second.standardError();
        return waitForRole("panel", std::chrono::seconds(10));
    }

    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return condition();
    }

    // The window's title once it reads `title`; false when it does not within the limit.
    bool waitForTitle(xcb_window_t window, const std::string& title,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        return waitFor([&] { return person->title(window) == title; }, limit);
    }

    // The client windows from the bottom of the window manager's stack to its top.
    std::vector<xcb_window_t> stacking() const {
        const std::string text =
            commandOutput("xprop -display " + xvfb.display() + " -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
        std::vector<xcb_window_t> windows;
        static const std::regex id("0x[0-9a-f]+");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
            windows.push_back(static_cast<xcb_window_t>(std::stoul(it->str(), nullptr, 16)));
        return windows;
    }

    // Forget… on the iMac's status page that `main` shows: the question it opens.
    std::optional<xcb_window_t> askToForget(xcb_window_t main) {
        if (!person->clickIn(main, person->sizeOf(main)->first - 83, 307)) return std::nullopt;
        return waitForRole("forget-confirmation", std::chrono::seconds(5));
    }
    // Forget in that question: the destructive answer, before the default Cancel.
    bool answerForget(xcb_window_t question) {
        return person->pressWithShiftIn(question, XK_Tab) && person->pressIn(question, XK_space);
    }

    // The window's picture, kept as `name`; null when it could not be taken.
    QImage shoot(xcb_window_t window, const std::string& name) const {
        const std::filesystem::path shots = testArtifacts(pictures);
        std::filesystem::create_directories(shots);
        const auto file = shots / name;
        // Bounded: on a window that has gone, import would wait for a click to pick one.
        commandOutput("timeout 10 import -display " + xvfb.display() + " -window " + std::to_string(window) + " " +
                      file.string() + " 2>/dev/null");
        return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
    }

    std::string tail() const { return app ? tailOf(app->standardError(), 3000) : std::string(); }

    ~DesktopRig() {
        if (app) {
            app->terminate();
            app->waitForExit(std::chrono::seconds(5));
        }
        for (auto* p : {trayer.get(), openbox.get(), screen.get()})
            if (p) p->terminate();
    }
};

}  // namespace tarnwick::testing
