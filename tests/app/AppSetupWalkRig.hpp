#pragma once
// The setup walk as a person meets it in `tarnwick`: the app on its own Xvfb
// under the desktop's window manager, with a private session bus and an
// unlocked keyring, dialling the receiver peer with pairing on; the walk's
// pictures shot off the screen, and the code read off its tiles. The saved
// iMacs' variant opens the walk through the app's setup route.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kit/qt/KitPaint.hpp"
#include "platform/Bytes.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PrivateKeyring.hpp"
#include "tests/app/StoredSettings.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/WindowManager.hpp"
#include "tests/support/XvfbServer.hpp"
#include "ui/setup/qt/SetupWalkShapes.hpp"

namespace tarnwick::testing {

using namespace std::chrono_literals;

// ---- reading the walk's pictures

// Whether a pixel has a token's colour in either appearance.
inline bool hasColour(QRgb pixel, TWColorToken token, int tolerance) {
    for (KitAppearance look : {KitAppearance::light, KitAppearance::dark}) {
        const QColor c = toQColor(TWColor::resolve(token, look));
        if (std::abs(qRed(pixel) - c.red()) <= tolerance && std::abs(qGreen(pixel) - c.green()) <= tolerance &&
            std::abs(qBlue(pixel) - c.blue()) <= tolerance)
            return true;
    }
    return false;
}

// The setup well's colour in either appearance.
inline bool isWell(QRgb pixel) { return hasColour(pixel, TWColorToken::setupWell, 3); }

// The code's tiles in a picture, left to right: the first row crossing six
// wells about 39.5 points wide gives their sides; each is 54 high from its top.
inline std::vector<QRect> tilesIn(const QImage& shot) {
    for (int y = 0; y < shot.height(); ++y) {
        std::vector<QRect> runs;
        for (int x = 0; x < shot.width();) {
            int end = x;
            while (end < shot.width() && isWell(shot.pixel(end, y))) ++end;
            if (end - x >= 36 && end - x <= 42) runs.emplace_back(x, y, end - x, 1);
            x = end == x ? x + 1 : end;
        }
        if (runs.size() != 6) continue;
        for (QRect& run : runs) {
            int top = y;
            while (top > 0 && isWell(shot.pixel(run.center().x(), top - 1))) --top;
            run = QRect(run.x(), top, run.width(), 54);
        }
        return runs;
    }
    return {};
}

// What a tile shows: the character whose tile, drawn here the way the walk
// draws it, differs least from the picture's.
inline QString readTile(const QImage& shot, const QRect& tile, const QString& candidates) {
    const QColor ground = shot.pixelColor(std::max(0, tile.x() - 4), tile.y() + 27);
    const KitAppearance look = ground.lightness() < 128 ? KitAppearance::dark : KitAppearance::light;
    QString best;
    double bestScore = 0;
    for (const QChar c : candidates) {
        QImage drawn(tile.size() + QSize(2, 2), QImage::Format_RGB32);
        drawn.fill(ground);
        {
            QPainter p(&drawn);
            p.setRenderHint(QPainter::Antialiasing);
            SetupWalkShapes::paintDigitTile(p, QRectF(1, 1, SetupWalkShapes::kTileWidth, SetupWalkShapes::kTileHeight),
                                            QString(c), 1, look);
        }
        double score = std::numeric_limits<double>::max();
        for (int dx = 0; dx <= 2; ++dx)
            for (int dy = 0; dy <= 2; ++dy) {
                double sum = 0;
                for (int y = 0; y < tile.height(); ++y)
                    for (int x = 0; x < tile.width(); ++x) {
                        const QPoint at(tile.x() + x, tile.y() + y);
                        if (!shot.rect().contains(at)) continue;
                        const int d = qGray(shot.pixel(at)) - qGray(drawn.pixel(x + dx, y + dy));
                        sum += d * d;
                    }
                score = std::min(score, sum);
            }
        if (best.isEmpty() || score < bestScore) {
            best = QString(c);
            bestScore = score;
        }
    }
    return best;
}

inline std::string readTiles(const QImage& shot, const std::string& code) {
    const auto tiles = tilesIn(shot);
    std::string read;
    const QString candidates = QString("0123456789") + QString::fromStdString(code);
    for (const QRect& tile : tiles) read += readTile(shot, tile, candidates).toStdString();
    return read;
}

// The app on its own X server and bus, with its keyring, dialling the peer with pairing on.
class AppSetupWalk : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        xvfb_.emplace(4096, 2048);
        if (!xvfb_->started()) GTEST_SKIP() << xvfb_->failure();
        // The desktop's window manager frames and titles the windows, where it is installed.
        manager_ = std::make_unique<WindowManager>(xvfb_->display(), folder_.path() / "wm");
        bus_.emplace();
        if (!bus_->ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        for (const char* program : {"gnome-keyring-daemon", "dbus-send"})
            if (!hasProgram(program)) GTEST_SKIP() << "no " << program << " for the pairing keys";
        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.bindAddress = peerAddress();
        config.speaksPairing = peerSpeaksPairing();
        config.autoConfirm = peerConfirmsByItself();
        config.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 2});
        peer_.emplace(std::move(config));
        if (peerListens()) {
            ASSERT_TRUE(peer_->start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;
        }

        std::ofstream(folder_.path() / "keyring-password") << "secret";
        keyring_.emplace(folder_.path(),
                         std::vector<std::string>{"-c", "exec gnome-keyring-daemon --foreground --unlock "
                                                         "--components=secrets < '" +
                                                             (folder_.path() / "keyring-password").string() + "'"},
                         std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}}, "/bin/sh");
        bool keys = false;
        for (auto until = std::chrono::steady_clock::now() + 10s; !keys && std::chrono::steady_clock::now() < until;) {
            keys = hasSecretService(bus_->address());
            if (!keys && keyring_->waitForExit(100ms)) break;
        }
        if (!keys) GTEST_SKIP() << "no private keyring: " << keyring_->standardError();

        screen_.emplace(folder_.path(), std::vector<std::string>{"1920x1080"},
                        std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()}}, screenSizeTool());
        ASSERT_TRUE(screen_->waitForOutput("screen 1920x1080")) << screen_->standardError();
        const auto settings = folder_.path() / ".config" / "tarnwick";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "app.tarnwick.Tarnwick.json") << settingsText();
        app_.emplace(folder_.path(), arguments(),
                     std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()},
                                                        {"QT_QPA_PLATFORM", "xcb"},
                                                        {"DBUS_SESSION_BUS_ADDRESS", bus_->address()}});
        ASSERT_TRUE(app_->started());
        person_.emplace(xvfb_->display());
        ASSERT_TRUE(person_->ok());
    }

    // A receiver on this machine allowed, pairing on; the walk never finished.
    virtual std::string settingsText() const {
        return R"({"app.tarnwick.preferences.loopbackReceiver": {"bool": true}, )"
               R"("app.tarnwick.preferences.pairing": {"bool": true}})";
    }
    virtual bool peerListens() const { return true; }
    virtual bool peerSpeaksPairing() const { return true; }
    // The receiver's user confirms the code at once (else never).
    virtual bool peerConfirmsByItself() const { return true; }
    virtual std::string peerAddress() const { return "127.0.0.1"; }
    // The app dials the peer.
    virtual std::vector<std::string> arguments() const {
        return {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network", "--retry", "1"};
    }

    void TearDown() override {
        for (auto* process : {app_ ? &*app_ : nullptr, screen_ ? &*screen_ : nullptr, keyring_ ? &*keyring_ : nullptr})
            if (process) process->terminate();
    }

    // The walk window once it shows the peer's code.
    std::optional<xcb_window_t> walkWithTheCode() {
        if (!app_->waitForError("[setup] the walk shows the code to compare", 30s)) return std::nullopt;
        std::optional<xcb_window_t> walk;  // shown a moment after its page is made
        for (auto until = std::chrono::steady_clock::now() + 10s; !walk && std::chrono::steady_clock::now() < until;)
            if (!(walk = person_->windowWithRole("mac-setup")) && app_->waitForExit(100ms)) break;
        if (walk) person_->pointAt(*walk, 100, 100);
        return walk;
    }

    // Presses Return until the walk logs one of `lines` (a page may still be on its way in).
    bool returnUntil(xcb_window_t walk, const std::vector<std::string>& lines) {
        const auto said = [&] {
            const std::string log = app_->standardError();
            for (const auto& line : lines)
                if (log.find(line) != std::string::npos) return true;
            return false;
        };
        for (int tries = 0; tries < 8 && !said(); ++tries) {
            if (!person_->pressIn(walk, kReturn)) return false;
            for (auto until = std::chrono::steady_clock::now() + 1500ms; !said() && std::chrono::steady_clock::now() < until;)
                if (app_->waitForExit(50ms)) return false;
        }
        return said();
    }

    // Finishes the walk from its last step: each extra it offers is put off
    // ("Not Now": once the extra's page is in place the focus is on its primary
    // button, Tab moves it on round to the ghost and Space presses that), then
    // Return presses Done.
    bool finishPuttingOffTheExtras(xcb_window_t walk) {
        const auto offers = [&] { return timesIn(app_->standardError(), "[setup] the walk offers the "); };
        const auto finished = [&] { return app_->standardError().find("[setup] the walk finished") != std::string::npos; };
        size_t handled = 0;
        for (int tries = 0; tries < 12 && !finished(); ++tries) {
            const size_t seen = offers();
            if (seen > handled) {
                handled = seen;
                // The offer is logged as the page before it starts to leave: the
                // extra's page is in place once the change has settled.
                if (app_->waitForExit(2500ms)) return false;
                if (!person_->pressIn(walk, kTab) || !person_->pressIn(walk, kSpace)) return false;
            } else if (!person_->pressIn(walk, kReturn)) {
                return false;
            }
            // Until the walk finished or offered its next extra (a page may still be on its way in).
            for (auto until = std::chrono::steady_clock::now() + 1500ms;
                 !finished() && offers() == handled && std::chrono::steady_clock::now() < until;)
                if (app_->waitForExit(50ms)) return false;
        }
        return finished();
    }

    std::string log() { return "peer: " + peer_->log() + "\n" + tailOf(app_->standardError(), 4000); }

    // Clicks the footer's secondary button, the text just left of the primary
    // one (a dark capsule ending 26 points from the window's right edge).
    bool clickTheGhostButton(xcb_window_t walk) {
        const QImage shot = shoot(walk, "app-walk-footer");
        if (shot.isNull()) return false;
        const int y = shot.height() - 39;  // the middle of the 78-point footer
        const int above = y - 11;          // inside the capsule, above its text
        int x = shot.width() - 30;
        if (qGray(shot.pixel(x, above)) > 100) return false;
        while (x > 0 && qGray(shot.pixel(x - 1, above)) <= 100) --x;
        return person_->clickIn(walk, x - 40, y);
    }

    // A second copy hands `url` to the running app and ends.
    bool handOver(const std::string& url) {
        AppProcess second(folder_.path(), {url},
                          {{"DISPLAY", xvfb_->display()},
                           {"QT_QPA_PLATFORM", "xcb"},
                           {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                           {"TK_APP_LOCK_WAIT", "1"}});
        const bool ended = second.waitForExit(15s) == 0;
        if (!ended) std::fprintf(stderr, "the second copy with %s: %s\n", url.c_str(), second.standardError().c_str());
        return ended;
    }

    // The walk window's picture, kept as test-artifacts/setup-walk/<name>.png.
    QImage shoot(xcb_window_t walk, const std::string& name) {
        const std::filesystem::path shots = testArtifacts("setup-walk");
        std::filesystem::create_directories(shots);
        const auto file = shots / (name + ".png");
        const std::string command = "import -display " + xvfb_->display() + " -window " + std::to_string(walk) + " " +
                                    file.string() + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) return QImage();
        return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
    }

    // Shoots the walk until `done` says its picture is the one (the scene's motion
    // is over); false after 6 s.
    bool shootUntil(xcb_window_t walk, const std::string& name, const std::function<bool(const QImage&)>& done) {
        for (auto until = std::chrono::steady_clock::now() + 6s; std::chrono::steady_clock::now() < until;) {
            const QImage shot = shoot(walk, name);
            if (!shot.isNull() && done(shot)) return true;
            if (app_->waitForExit(200ms)) return false;
        }
        return false;
    }

    // No window title of the app's shows a text missing from the tables.
    void expectNoMissingTexts() {
        const std::string command = "xwininfo -root -tree -display " + xvfb_->display() + " 2>&1";
        std::string tree;
        if (FILE* out = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) tree.append(buffer, n);
            ::pclose(out);
        }
        EXPECT_EQ(tree.find("[["), std::string::npos) << tree;
    }

    TempDir folder_;
    std::optional<XvfbServer> xvfb_;
    std::unique_ptr<WindowManager> manager_;
    std::optional<PrivateDBus> bus_;
    std::optional<peer::ReceiverPeer> peer_;
    std::optional<AppProcess> keyring_, screen_, app_;
    std::optional<Person> person_;
};

// Saved iMacs and a walk opened on the display-mode step through the app's
// setup route: pairing is off and the walk was done once. The iMacs are the
// saved sessions, each at its own loopback address; the app dials none of
// them by itself.
class AppSetupWalkOnTheDisplayMode : public AppSetupWalk {
protected:
    struct Saved {
        std::string address, key;
    };
    virtual std::vector<Saved> saved() const { return {{"127.0.0.20", "A1B2C3D4-0000-4000-8000-00000000000A"}}; }
    std::string peerAddress() const override { return saved().back().address; }
    // The iMacs whose display mode was already chosen in a walk.
    virtual std::vector<std::string> chosen() const { return {}; }

    std::string settingsText() const override {
        nlohmann::json sessions = nlohmann::json::array();
        for (const auto& imac : saved()) sessions.push_back(savedSession("networkLink", "127.0.0.1", imac.address, imac.key));
        const std::string list = sessions.dump();
        nlohmann::json settings{
            {"app.tarnwick.preferences.loopbackReceiver", {{"bool", true}}},
            {"app.tarnwick.preferences.pairing", {{"bool", false}}},
            {"app.tarnwick.preferences.firstRunDone", {{"bool", true}}},
            {"app.tarnwick.preferences.autoConnectOnCable", {{"bool", false}}},
            {"app.tarnwick.preferences.sessions.v1", {{"data", base64Encode(ByteView(
                                                                   reinterpret_cast<const uint8_t*>(list.data()), list.size()))}}}};
        if (!chosen().empty()) {
            // The list is the person's own since the app began keeping it.
            settings["app.tarnwick.preferences.setupDisplayModeChosen"] = {{"strings", chosen()}};
            settings["app.tarnwick.preferences.setupResumeMigrated"] = {{"bool", true}};
        }
        return settings.dump();
    }
    bool peerSpeaksPairing() const override { return false; }
    std::vector<std::string> arguments() const override { return {}; }

    // The walk, opened by a second copy's setup route on the display-mode step.
    std::optional<xcb_window_t> walkOnTheDisplayMode() {
        if (!app_->waitForError("Tarnwick is running", 30s)) return std::nullopt;
        if (!handOver("tarnwick://setup?step=6")) return std::nullopt;
        if (!app_->waitForError("[setup] the walk opens on step 6", 10s)) return std::nullopt;
        std::optional<xcb_window_t> walk;
        for (auto until = std::chrono::steady_clock::now() + 10s; !walk && std::chrono::steady_clock::now() < until;)
            if (!(walk = person_->windowWithRole("mac-setup")) && app_->waitForExit(100ms)) break;
        if (walk) person_->pointAt(*walk, 100, 100);
        return walk;
    }
};

}  // namespace tarnwick::testing
