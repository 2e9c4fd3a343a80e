// The `tarnwick` program walks a person through pairing: on a private Xvfb under
// openbox (the pairing keys in a private unlocked gnome-keyring on a private session bus) the
// app dials the receiver peer with pairing on and a fresh settings file. The
// peer's code opens the setup walk on its pairing page; Return (through XTest)
// answers that the codes match, the peer's link is established, and Return
// carries the walk through the display mode to its end. Escape on the code
// closes the walk instead and the peer's pairing is cancelled. The setup route
// opens the walk on its cable page, whose drawing is read off a screenshot.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "kit/qt/KitPaint.hpp"
#include "platform/Bytes.hpp"
#include "pairing/PairingLink.hpp"
#include "tests/app/PrivateKeyring.hpp"
#include "tests/app/StoredSettings.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/WindowManager.hpp"
#include "tests/support/XvfbServer.hpp"
#include "ui/setup/qt/SetupIllustration.hpp"
#include "ui/setup/qt/SetupWalkShapes.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

std::optional<int64_t> storedInteger(const nlohmann::json& settings, const char* key) {
    if (!settings.is_object() || !settings.contains(key)) return std::nullopt;
    const auto& entry = settings[key];
    for (const char* tag : {"int", "double"})
        if (entry.contains(tag) && entry[tag].is_number()) return entry[tag].get<int64_t>();
    return std::nullopt;
}

std::optional<bool> storedBool(const nlohmann::json& settings, const char* key) {
    if (!settings.is_object() || !settings.contains(key) || !settings[key].contains("bool")) return std::nullopt;
    return settings[key]["bool"].get<bool>();
}


// ---- reading the walk's pictures

// Whether a pixel has a token's colour in either appearance.
bool hasColour(QRgb pixel, TWColorToken token, int tolerance) {
    for (KitAppearance look : {KitAppearance::light, KitAppearance::dark}) {
        const QColor c = toQColor(TWColor::resolve(token, look));
        if (std::abs(qRed(pixel) - c.red()) <= tolerance && std::abs(qGreen(pixel) - c.green()) <= tolerance &&
            std::abs(qBlue(pixel) - c.blue()) <= tolerance)
            return true;
    }
    return false;
}

// The setup well's colour in either appearance.
bool isWell(QRgb pixel) { return hasColour(pixel, TWColorToken::setupWell, 3); }

// The code's tiles in a picture, left to right: the first row crossing six
// wells about 39.5 points wide gives their sides; each is 54 high from its top.
std::vector<QRect> tilesIn(const QImage& shot) {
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
QString readTile(const QImage& shot, const QRect& tile, const QString& candidates) {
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

// The paired drawing's badge: a solid 5 × 5 square of the "ok" green somewhere,
// which the page's green status text (strokes a few pixels wide) never holds.
bool hasPairedBadge(const QImage& shot) {
    constexpr int side = 5;
    for (int y = 0; y + side <= shot.height(); ++y)
        for (int x = 0; x + side <= shot.width(); ++x) {
            bool solid = true;
            for (int dy = 0; solid && dy < side; ++dy)
                for (int dx = 0; solid && dx < side; ++dx) solid = hasColour(shot.pixel(x + dx, y + dy), TWColorToken::ok, 6);
            if (solid) return true;
        }
    return false;
}

// Whether the picture holds more than its ground: a frame taken mid page change
// is one flat colour but for a few pixels.
bool drawsSomething(const QImage& shot) {
    if (shot.isNull()) return false;
    const QRgb ground = shot.pixel(shot.width() / 2, 2);
    int other = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) other += shot.pixel(x, y) != ground;
    return other > 400;
}

// The bounding boxes of the picture's regions (4-connected) whose pixels `is`
// holds, of at least `minimum` pixels, largest first.
std::vector<QRect> regionsOf(const QImage& shot, const std::function<bool(QRgb)>& is, int minimum) {
    std::vector<std::pair<int, QRect>> found;
    std::vector<char> seen(static_cast<size_t>(shot.width() * shot.height()), 0);
    const auto index = [&](int x, int y) { return static_cast<size_t>(y * shot.width() + x); };
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            if (seen[index(x, y)] || !is(shot.pixel(x, y))) continue;
            std::vector<QPoint> todo{{x, y}};
            seen[index(x, y)] = 1;
            QRect box(x, y, 1, 1);
            int count = 0;
            while (!todo.empty()) {
                const QPoint at = todo.back();
                todo.pop_back();
                ++count;
                box = box.united(QRect(at, QSize(1, 1)));
                for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint next = at + step;
                    if (!shot.rect().contains(next) || seen[index(next.x(), next.y())] || !is(shot.pixel(next))) continue;
                    seen[index(next.x(), next.y())] = 1;
                    todo.push_back(next);
                }
            }
            if (count >= minimum) found.emplace_back(count, box);
        }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<QRect> boxes;
    for (const auto& [count, box] : found) boxes.push_back(box);
    return boxes;
}

// Where the walk drawing's 220 × 120 space lies in a picture, and its scale.
struct DrawnSpace {
    QPointF origin;
    double scale = 0;
    QPoint at(double x, double y) const {
        return QPointF(origin.x() + x * scale, origin.y() + y * scale).toPoint();
    }
};

// Whether a pixel is the drawn screens' fill in either appearance.
bool isScreenFill(QRgb pixel) {
    for (KitAppearance look : {KitAppearance::light, KitAppearance::dark}) {
        const QColor c = SetupIllustration::screenFill(look);
        if (std::abs(qRed(pixel) - c.red()) <= 3 && std::abs(qGreen(pixel) - c.green()) <= 3 &&
            std::abs(qBlue(pixel) - c.blue()) <= 3)
            return true;
    }
    return false;
}

// The cable scene's two screens: the laptop's (inside its outline 59 × 37 at
// (9.5, 35.5)) and, right of it and higher, the small iMac's above its chin
// (69 × 39 at (143.5, 19.5)): the iMac in its cable place, not where the
// looking or found iMac stands (109 wide). The space they give, or nothing.
std::optional<DrawnSpace> cableSceneIn(const QImage& shot) {
    const auto screens = regionsOf(shot, isScreenFill, 300);
    if (screens.size() < 2) return std::nullopt;
    const QRect laptop = std::min(screens[0], screens[1], [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    const QRect imac = laptop == screens[0] ? screens[1] : screens[0];
    DrawnSpace space;
    space.scale = laptop.width() / 59.0;
    space.origin = QPointF(laptop.x() - 9.5 * space.scale, laptop.y() - 35.5 * space.scale);
    const auto near = [&](double pixels, double points) { return std::abs(pixels - points * space.scale) <= 3; };
    if (!near(laptop.height(), 37) || !near(imac.width(), 69) || !near(imac.height(), 39) ||
        !near(imac.x() - laptop.x(), 134) || !near(laptop.y() - imac.y(), 16))
        return std::nullopt;
    return space;
}

// Whether some pixel within `radius` of `at` has a token's colour.
bool colourNear(const QImage& shot, QPoint at, TWColorToken token, int radius = 2) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (shot.rect().contains(p) && hasColour(shot.pixel(p), token, 8)) return true;
        }
    return false;
}

std::string readTiles(const QImage& shot, const std::string& code) {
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
        const auto offers = [&] {
            const std::string log = app_->standardError();
            size_t count = 0;
            for (size_t at = log.find("[setup] the walk offers the "); at != std::string::npos;
                 at = log.find("[setup] the walk offers the ", at + 1))
                ++count;
            return count;
        };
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

TEST_F(AppSetupWalk, TheCodeOpensTheWalkOnPairingAndReturnPairsContinuesAndFinishes) {
    const auto walk = walkWithTheCode();
    ASSERT_TRUE(walk) << "no walk showing the code among " << person_->titles() << "\n" << log();
    const std::string said = app_->standardError();
    EXPECT_TRUE(said.find("[setup] the walk shows step 5") != std::string::npos ||
                said.find("[setup] the walk opens on step 5") != std::string::npos)
        << "the code shows on the pairing step\n" << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 10s)) << log();
    EXPECT_FALSE(peer_->established());
    const std::string code = *peer_->code();

    // The drawing shows the peer's code in six tiles once they have landed.
    tarnwick::testing::ensureQtApplication("offscreen");
    std::string read;
    EXPECT_TRUE(shootUntil(*walk, "app-walk-code", [&](const QImage& shot) { return (read = readTiles(shot, code)) == code; }))
        << "the tiles read \"" << read << "\", the peer shows \"" << code << "\"\n" << log();
    expectNoMissingTexts();
    ASSERT_TRUE(returnUntil(*walk, {"[setup] the person says the codes match"})) << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->established(); }, 15s)) << log();
    // The paired drawing once its moment is over: the tiles merged away into the
    // lock with its green badge.
    EXPECT_TRUE(shootUntil(*walk, "app-walk-paired", [](const QImage& shot) {
        return drawsSomething(shot) && tilesIn(shot).empty() && hasPairedBadge(shot);
    })) << "the paired page shows no paired drawing (see app-walk-paired.png)\n" << log();
    // The picture streams by itself here (the app was told to connect), which may
    // take the walk past the display mode before the person answers it.
    ASSERT_TRUE(returnUntil(*walk, {"[setup] the walk shows step 6", "[setup] the walk shows step 7"})) << log();
    if (app_->standardError().find("[setup] the walk shows step 6") != std::string::npos) {
        // The display-mode drawing: neither tiles nor the paired badge.
        EXPECT_TRUE(shootUntil(*walk, "app-walk-pick", [](const QImage& shot) {
            return drawsSomething(shot) && tilesIn(shot).empty() && !hasPairedBadge(shot);
        })) << "the display-mode page shows another page's drawing (see app-walk-pick.png)\n" << log();
        expectNoMissingTexts();
    }
    ASSERT_TRUE(returnUntil(*walk, {"[setup] the walk shows step 7"})) << log();
    ASSERT_TRUE(finishPuttingOffTheExtras(*walk)) << log();

    app_->terminate();
    EXPECT_TRUE(app_->waitForExit(5s));
    const auto settings = storedSettings(folder_.path());
    EXPECT_EQ(storedBool(settings, "app.tarnwick.preferences.firstRunDone"), true) << settings.dump();
    EXPECT_EQ(storedInteger(settings, "app.tarnwick.preferences.firstRunStep").value_or(0), 0) << settings.dump();
    EXPECT_EQ(storedInteger(settings, "app.tarnwick.preferences.setupRequiredVersion"), 1) << settings.dump();
}

// The receiver's user has not confirmed yet when the person sees the codes
// differ: a click on "Codes differ" shows within a second that the codes
// differed, with a new try; the receiver's pairing ends.
class AppSetupWalkBeforeTheIMacConfirms : public AppSetupWalk {
protected:
    bool peerConfirmsByItself() const override { return false; }
};

TEST_F(AppSetupWalkBeforeTheIMacConfirms, CodesDifferShowsTheFailureWithinASecond) {
    const auto walk = walkWithTheCode();
    ASSERT_TRUE(walk) << "no walk showing the code among " << person_->titles() << "\n" << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 10s)) << log();
    app_->waitForExit(1500ms);  // the code's page has arrived
    ASSERT_TRUE(clickTheGhostButton(*walk)) << "no primary button in the footer (see app-walk-footer.png)";
    ASSERT_TRUE(app_->waitForError("[setup] the person says the codes differ", 5s)) << log();
    const auto pressed = std::chrono::steady_clock::now();
    const std::string drawn = "[setup] the page reads sender.setup.v2.pair_differ_title";
    while (app_->standardError().find(drawn) == std::string::npos && std::chrono::steady_clock::now() < pressed + 5s)
        app_->waitForExit(20ms);
    const auto shown = std::chrono::steady_clock::now() - pressed;
    ASSERT_NE(app_->standardError().find(drawn), std::string::npos) << "the failure never shows\n" << log();
    EXPECT_LE(shown, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(shown).count() << " ms";
    app_->waitForExit(1500ms);
    shoot(*walk, "app-walk-codes-differed");
    EXPECT_TRUE(peer_->waitUntil([&] { return peer_->lastEvent() == PairingLink::Event::cancelled; }, 10s)) << log();
    EXPECT_FALSE(peer_->established());
}

TEST_F(AppSetupWalk, EscapeOnTheCodeClosesTheWalkAndCancelsThePeersPairing) {
    const auto walk = walkWithTheCode();
    ASSERT_TRUE(walk) << "no walk showing the code among " << person_->titles() << "\n" << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 10s)) << log();
    ASSERT_TRUE(person_->pressIn(*walk, kEscape));
    EXPECT_TRUE(peer_->waitUntil([&] { return peer_->lastEvent() == PairingLink::Event::cancelled; }, 10s)) << log();
    EXPECT_FALSE(peer_->established());
    for (auto until = std::chrono::steady_clock::now() + 5s;
         person_->windowWithRole("mac-setup") && std::chrono::steady_clock::now() < until;)
        app_->waitForExit(50ms);
    EXPECT_FALSE(person_->windowWithRole("mac-setup")) << "the walk is put away";

    app_->terminate();
    EXPECT_TRUE(app_->waitForExit(5s));
    const auto settings = storedSettings(folder_.path());
    EXPECT_FALSE(storedBool(settings, "app.tarnwick.preferences.firstRunDone").value_or(false)) << settings.dump();
}

// The setup route opens the walk on the cable step: the app dials an address
// where nothing answers yet, pairing is off and the walk was done once, so the
// guide has no step left to plan and opens the whole walk where the route puts
// it.
class AppSetupWalkOnTheCable : public AppSetupWalk {
protected:
    std::string settingsText() const override {
        return R"({"app.tarnwick.preferences.loopbackReceiver": {"bool": true}, )"
               R"("app.tarnwick.preferences.pairing": {"bool": false}, )"
               R"("app.tarnwick.preferences.firstRunDone": {"bool": true}})";
    }
    // Nothing answers: no picture streams, which would hold the guide back.
    bool peerListens() const override { return false; }
};

TEST_F(AppSetupWalkOnTheCable, TheCablePageDrawsTheSmallIMacTheLaptopAndTheWaitingCable) {
    ASSERT_TRUE(app_->waitForError("Tarnwick is running", 30s)) << log();
    // Right after the first refused dial the session has a problem, and the
    // guide plans its connection step over the route's; a moment later it
    // does not (a copy that gave way used to take that moment by itself).
    std::this_thread::sleep_for(1s);
    // A second copy hands the route over; again while the guide is held back
    // (the app still dialling counts as a stream). A walk opened on another
    // step ends the tries.
    bool opened = false;
    for (int tries = 0; tries < 4 && !opened; ++tries) {
        ASSERT_TRUE(handOver("tarnwick://setup?step=4"));
        opened = app_->waitForError("[setup] the walk opens on step 4", 3s);
        if (!opened && app_->standardError().find("[setup] the walk opens on step") != std::string::npos) break;
    }
    ASSERT_TRUE(opened) << log();
    std::optional<xcb_window_t> walk;
    for (auto until = std::chrono::steady_clock::now() + 10s; !walk && std::chrono::steady_clock::now() < until;)
        if (!(walk = person_->windowWithRole("mac-setup")) && app_->waitForExit(100ms)) break;
    ASSERT_TRUE(walk) << "no walk among " << person_->titles() << "\n" << log();
    // Once the iMac has settled in its cable place beside the laptop.
    std::optional<DrawnSpace> space;
    QImage shot;
    ASSERT_TRUE(shootUntil(*walk, "app-walk-cable", [&](const QImage& picture) {
        shot = picture;
        return (space = cableSceneIn(picture)).has_value();
    })) << "the cable page shows no cable scene (see app-walk-cable.png)\n" << log();
    // No receiver answers: the cable waits, dashed, with neither a green nor a
    // red cable nor a badge.
    const QPainterPath cable = SetupWalkShapes::cablePath();
    int dashes = 0, gaps = 0;
    for (int i = 2; i <= 98; ++i) {
        const QPointF on = cable.pointAtPercent(i / 100.0);
        (colourNear(shot, space->at(on.x(), on.y()), TWColorToken::setupText3, 1) ? dashes : gaps) += 1;
        EXPECT_FALSE(colourNear(shot, space->at(on.x(), on.y()), TWColorToken::ok, 1)) << "a green cable at " << i << "%";
        EXPECT_FALSE(colourNear(shot, space->at(on.x(), on.y()), TWColorToken::bad, 1)) << "a red cable at " << i << "%";
    }
    for (const TWColorToken tone : {TWColorToken::ok, TWColorToken::bad})
        EXPECT_FALSE(colourNear(shot, space->at(112, 92), tone, 3)) << "a badge on the waiting cable";
    EXPECT_GT(dashes, 20) << "the waiting cable is not drawn (see app-walk-cable.png)";
    EXPECT_GT(gaps, 10) << "the waiting cable has no gaps (see app-walk-cable.png)";
    expectNoMissingTexts();
}

// A fresh home with no iMac known: the first-run walk opens with the home
// window; put away with Escape, it comes back from the empty state's
// "Set up an iMac" (its default button: Return on the home window).
class AppSetupWalkFreshHome : public AppSetupWalk {
protected:
    std::string settingsText() const override { return "{}"; }
    bool peerListens() const override { return false; }
    std::vector<std::string> arguments() const override { return {}; }

    std::optional<xcb_window_t> waitForRole(const std::string& role, bool shown) {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            auto window = person_->windowWithRole(role);
            if (window.has_value() == shown) return shown ? window : std::optional<xcb_window_t>(0);
            if (app_->waitForExit(100ms)) break;
        }
        return std::nullopt;
    }
};

TEST_F(AppSetupWalkFreshHome, TheEmptyStatesSetUpOpensTheSetupWindow) {
    ASSERT_TRUE(app_->waitForError("[setup] the walk opens on step", 30s)) << log();
    const auto walk = waitForRole("mac-setup", true);
    ASSERT_TRUE(walk) << "no walk among " << person_->titles() << "\n" << log();
    ASSERT_TRUE(person_->pressIn(*walk, kEscape));
    ASSERT_TRUE(waitForRole("mac-setup", false)) << "Escape puts the walk away\n" << log();

    const auto main = waitForRole("main", true);
    ASSERT_TRUE(main) << "no home window among " << person_->titles() << "\n" << log();
    ASSERT_TRUE(person_->pressIn(*main, kReturn));
    ASSERT_TRUE(waitForRole("mac-setup", true)) << "set up an iMac opens the setup window\n" << log();
    size_t opens = 0;
    const std::string said = app_->standardError();
    for (size_t at = said.find("[setup] the walk opens on step"); at != std::string::npos;
         at = said.find("[setup] the walk opens on step", at + 1))
        ++opens;
    EXPECT_EQ(opens, 2u) << log();
    EXPECT_EQ(said.find("[home] the setup guide is asked for"), std::string::npos);
}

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
        for (const auto& imac : saved())
            sessions.push_back({{"transportKind", "networkLink"},
                                {"localInterfaceIP", "127.0.0.1"},
                                {"receiverIP", imac.address},
                                {"selectedReceiverID", ""},
                                {"capturePreset", "standard1440p"},
                                {"captureSource", "desktopMirror"},
                                {"audioEnabled", false},
                                {"brightness", 1.0},
                                {"inputGestureMode", "native"},
                                {"pairingRecordID", imac.key}});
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

// The laptop's screen in the display-mode drawing is dark: "iMac only" is chosen.
bool laptopScreenIsDark(const QImage& shot) {
    // The drawing's laptop screen, inside its small window, in the walk's
    // 520-wide picture.
    const QColor at = shot.pixelColor(shot.width() / 2 - 120, 100);
    return at.lightness() < 80;
}

// Clicks the picker's "iMac only" (the last of its three equal segments,
// 260 wide and centred) until the drawing darkens the laptop's screen: the
// picker arrives with a small rise.
bool chooseIMacOnly(Person& person, AppProcess& app, xcb_window_t walk,
                    const std::function<QImage(const std::string&)>& shoot) {
    for (int tries = 0; tries < 10; ++tries) {
        const QImage shot = shoot("app-walk-mode");
        if (shot.isNull()) return false;
        person.clickIn(walk, shot.width() / 2 + 260 / 3, 323);
        for (auto until = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < until;) {
            if (laptopScreenIsDark(shoot("app-walk-imac-only"))) return true;
            if (app.waitForExit(200ms)) return false;
        }
    }
    return false;
}

TEST_F(AppSetupWalkOnTheDisplayMode, IMacOnlyChosenOnTheWalkIsTheSessionsDisplayModeOnceItStreams) {
    const auto walk = walkOnTheDisplayMode();
    ASSERT_TRUE(walk) << "no walk on the display-mode step among " << person_->titles() << "\n" << log();
    tarnwick::testing::ensureQtApplication("offscreen");
    ASSERT_TRUE(chooseIMacOnly(*person_, *app_, *walk, [&](const std::string& name) { return shoot(*walk, name); }))
        << "the drawing never showed iMac only (see app-walk-mode.png)\n" << log();
    ASSERT_TRUE(person_->pressIn(*walk, kReturn));
    EXPECT_TRUE(app_->waitForError("[setup] the walk waits for the picture", 10s)) << log();
    // The walk's session remembers the choice and dials; once it streams the
    // walk moves on.
    EXPECT_TRUE(app_->waitForError("[imac-only] chosen: on once the iMac streams in Extend", 10s)) << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->picture().appliedPackets() > 0; }, 40s)) << log();
    EXPECT_TRUE(app_->waitForError("[setup] the walk shows step 7", 15s)) << log();

    app_->terminate();
    EXPECT_TRUE(app_->waitForExit(5s));
    const auto settings = storedSettings(folder_.path());
    const std::string key = saved().front().key;
    const auto text = [&](const std::string& name) -> std::string {
        return settings.contains(name) && settings[name].contains("string") ? settings[name]["string"].get<std::string>()
                                                                            : std::string();
    };
    EXPECT_EQ(text("app.tarnwick.preferences.displayMode"), "imacOnly") << settings.dump();
    EXPECT_EQ(text("app.tarnwick.preferences.lastDisplayMode." + key), "imacOnly") << settings.dump();
    ASSERT_TRUE(settings.contains("app.tarnwick.preferences.setupDisplayModeChosen")) << settings.dump();
    EXPECT_EQ(settings["app.tarnwick.preferences.setupDisplayModeChosen"]["strings"], nlohmann::json::array({key}));
}

// Nothing answers at the iMac's address: Continue shows the walk connecting,
// and after 30 s without a picture the failure.
class AppSetupWalkWithoutAPicture : public AppSetupWalkOnTheDisplayMode {
protected:
    bool peerListens() const override { return false; }
};

TEST_F(AppSetupWalkWithoutAPicture, ContinueShowsConnectingAndTheFailureAfterThirtySeconds) {
    const auto walk = walkOnTheDisplayMode();
    ASSERT_TRUE(walk) << "no walk on the display-mode step among " << person_->titles() << "\n" << log();
    tarnwick::testing::ensureQtApplication("offscreen");
    const QImage before = shoot(*walk, "app-walk-mode-before");
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(person_->pressIn(*walk, kReturn));
    ASSERT_TRUE(app_->waitForError("[setup] the walk waits for the picture", 10s)) << log();
    const auto asked = std::chrono::steady_clock::now();
    // The connecting pill shows under the picker while the walk waits: the
    // page grows a line.
    EXPECT_TRUE(shootUntil(*walk, "app-walk-connecting", [&](const QImage& shot) { return shot != before; }))
        << "nothing on the page says the picture is coming (see app-walk-connecting.png)\n" << log();
    app_->waitForExit(3s);
    shoot(*walk, "app-walk-connecting-settled");
    ASSERT_TRUE(app_->waitForError("[setup] no picture came in 30 s: the walk shows the failure", 60s)) << log();
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(waited, 28s) << "the failure came early";
    const QImage connecting = shoot(*walk, "app-walk-connecting-last");
    EXPECT_TRUE(shootUntil(*walk, "app-walk-no-picture", [&](const QImage& shot) {
        return !connecting.isNull() && shot != connecting;
    })) << "the failure does not show (see app-walk-no-picture.png)\n" << log();
    EXPECT_EQ(app_->standardError().find("[setup] the walk shows step 7"), std::string::npos) << log();
}

// The app's menu panel: a mapped top-level window 300 wide, with its height.
std::optional<std::pair<xcb_window_t, int>> finishPanelWindow(const std::string& display) {
    const std::string tree = commandOutput("xwininfo -display " + display + " -root -children 2>/dev/null");
    static const std::regex line(R"((0x[0-9a-f]+) [^\n]*?: \([^\n]*\)\s+300x(\d+)\+)");
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator(); ++it) {
        const std::string id = (*it)[1];
        const std::string info = commandOutput("xwininfo -display " + display + " -id " + id + " 2>/dev/null");
        if (info.find("Map State: IsViewable") != std::string::npos)
            return std::pair(static_cast<xcb_window_t>(std::stoul(id, nullptr, 16)), std::stoi((*it)[2]));
    }
    return std::nullopt;
}

// Two saved iMacs, the display mode chosen for the first only: the menu
// panel offers to finish the second's setup; its row opens the walk for the
// second, and the walk's Continue dials the second, where the receiver
// listens.
class AppSetupWalkForTheSecondIMac : public AppSetupWalkOnTheDisplayMode {
protected:
    std::vector<Saved> saved() const override {
        return {{"127.0.0.20", "A1B2C3D4-0000-4000-8000-00000000000A"},
                {"127.0.0.30", "A1B2C3D4-0000-4000-8000-00000000000B"}};
    }
    std::vector<std::string> chosen() const override { return {saved().front().key}; }
};

TEST_F(AppSetupWalkForTheSecondIMac, ThePanelsFinishRowOpensTheWalkForTheSecondAndItDialsTheSecond) {
    ASSERT_TRUE(app_->waitForError("Tarnwick is running", 30s)) << log();
    ASSERT_TRUE(handOver("tarnwick://panel"));
    // The panel with its menu: the finish row, "Open Tarnwick" and "Quit",
    // 22 high each at its foot (above its 10 of padding).
    std::optional<std::pair<xcb_window_t, int>> panel;
    for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
        panel = finishPanelWindow(xvfb_->display());
        if (panel && panel->second >= 225) break;
        if (app_->waitForExit(200ms)) break;
    }
    ASSERT_TRUE(panel) << "no panel\n" << log();
    commandOutput("import -display " + xvfb_->display() + " -window " + std::to_string(panel->first) + " " +
                  (testArtifacts("setup-walk") / "panel-finish.png").string() +
                  " 2>/dev/null");
    ASSERT_GE(panel->second, 225) << "the panel offers no finish row (see setup-walk/panel-finish.png)\n" << log();
    ASSERT_TRUE(person_->clickIn(panel->first, 100, panel->second - 65));
    ASSERT_TRUE(app_->waitForError("[setup] the walk opens on step", 15s)) << log();
    std::optional<xcb_window_t> walk;
    for (auto until = std::chrono::steady_clock::now() + 10s; !walk && std::chrono::steady_clock::now() < until;)
        if (!(walk = person_->windowWithRole("mac-setup")) && app_->waitForExit(100ms)) break;
    ASSERT_TRUE(walk) << "no walk among " << person_->titles() << "\n" << log();
    person_->pointAt(*walk, 100, 100);
    ASSERT_TRUE(returnUntil(*walk, {"[setup] the walk waits for the picture"})) << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->picture().appliedPackets() > 0; }, 40s)) << log();
    const std::string said = app_->standardError();
    EXPECT_NE(said.find("dialing 127.0.0.30:"), std::string::npos) << log();
    EXPECT_EQ(said.find("dialing 127.0.0.20:"), std::string::npos) << "the first iMac was dialled\n" << log();
}

// Two saved iMacs with pairing on; the app dials the second, whose receiver
// shows a code: the code opens the walk for the second and shows there, on
// its tiles, and Codes match pairs the second.
class AppSetupWalkPairingTheSecondIMac : public AppSetupWalkForTheSecondIMac {
protected:
    std::string settingsText() const override {
        auto settings = nlohmann::json::parse(AppSetupWalkOnTheDisplayMode::settingsText());
        settings["app.tarnwick.preferences.pairing"] = {{"bool", true}};
        return settings.dump();
    }
    bool peerSpeaksPairing() const override { return true; }
    std::vector<std::string> arguments() const override {
        return {"--connect", "--session", "2", "--receiver", saved().back().address, "--localip", "127.0.0.1",
                "--transport", "network", "--retry", "1"};
    }
};

TEST_F(AppSetupWalkPairingTheSecondIMac, TheSecondIMacsCodeShowsInTheWalkForTheSecond) {
    const auto walk = walkWithTheCode();
    ASSERT_TRUE(walk) << "no walk showing the code among " << person_->titles() << "\n" << log();
    EXPECT_NE(app_->standardError().find("[setup] the walk opens on step 5 for the iMac " + saved().back().key),
              std::string::npos)
        << "the walk is the second iMac's\n" << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 10s)) << log();
    const std::string code = *peer_->code();
    tarnwick::testing::ensureQtApplication("offscreen");
    std::string read;
    EXPECT_TRUE(shootUntil(*walk, "app-walk-second-code", [&](const QImage& shot) { return (read = readTiles(shot, code)) == code; }))
        << "the tiles read \"" << read << "\", the second iMac shows \"" << code << "\"\n" << log();
    ASSERT_TRUE(returnUntil(*walk, {"[setup] the person says the codes match"})) << log();
    EXPECT_TRUE(peer_->waitUntil([&] { return peer_->established(); }, 15s)) << "the second iMac is paired\n" << log();
}

// The walk is on screen for the first iMac, pairing it with its own receiver,
// when a second copy asks the app to dial the second
// iMac, whose receiver shows a code too: the walk turns to the second iMac and
// shows the second's code.
class AppSetupWalkOpenForTheFirstWhenTheSecondPairs : public AppSetupWalkPairingTheSecondIMac {
protected:
    void SetUp() override {
        AppSetupWalkPairingTheSecondIMac::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.bindAddress = saved().front().address;
        config.speaksPairing = true;
        config.displayProfile = peer::standInDisplayProfile({"Loft", 1920, 1080, 2});
        first_.emplace(std::move(config));
        ASSERT_TRUE(first_->start()) << "the first iMac's receiver cannot listen";
    }
    std::vector<std::string> chosen() const override { return {}; }
    std::string settingsText() const override {
        auto settings = nlohmann::json::parse(AppSetupWalkPairingTheSecondIMac::settingsText());
        // The second copy's dial goes ahead without a question.
        settings["app.tarnwick.preferences.urlTrusted." + saved().back().address] = {{"bool", true}};
        return settings.dump();
    }
    std::vector<std::string> arguments() const override { return {}; }

    std::optional<peer::ReceiverPeer> first_;
};

TEST_F(AppSetupWalkOpenForTheFirstWhenTheSecondPairs, TheSecondIMacsCodeShowsInTheWalk) {
    ASSERT_TRUE(app_->waitForError("Tarnwick is running", 30s)) << log();
    ASSERT_TRUE(handOver("tarnwick://setup"));
    ASSERT_TRUE(app_->waitForError("[setup] the walk opens on step 5 for the iMac " + saved().front().key, 10s))
        << "the walk is the first iMac's, on its pairing\n" << log();
    const auto codesCompared = [&] {
        const std::string said = app_->standardError();
        size_t count = 0;
        for (size_t at = said.find("[setup] the walk shows the code to compare"); at != std::string::npos;
             at = said.find("[setup] the walk shows the code to compare", at + 1))
            ++count;
        return count;
    };
    const auto walkWindow = [&]() -> std::optional<xcb_window_t> {
        std::optional<xcb_window_t> walk;
        for (auto until = std::chrono::steady_clock::now() + 10s; !walk && std::chrono::steady_clock::now() < until;)
            if (!(walk = person_->windowWithRole("mac-setup")) && app_->waitForExit(100ms)) break;
        if (walk) person_->pointAt(*walk, 100, 100);
        return walk;
    };
    ASSERT_TRUE(first_->waitUntil([&] { return first_->code().has_value(); }, 30s)) << "the first iMac shows no code\n"
                                                                                    << log();
    auto walk = walkWindow();
    ASSERT_TRUE(walk) << "no walk among " << person_->titles() << "\n" << log();
    tarnwick::testing::ensureQtApplication("offscreen");
    // The walk opened before the first iMac's session dialled: it waited on
    // the connecting page, never concluding that the iMac cannot be reached,
    // and shows the first iMac's code on its tiles.
    const std::string firstCode = *first_->code();
    std::string firstRead;
    EXPECT_TRUE(shootUntil(*walk, "app-walk-first-imac", [&](const QImage& shot) {
        return (firstRead = readTiles(shot, firstCode)) == firstCode;
    })) << "the tiles read \"" << firstRead << "\", the first iMac shows \"" << firstCode << "\"\n" << log();
    EXPECT_EQ(app_->standardError().find("[setup] the page reads sender.panel.cant_reach"), std::string::npos)
        << "the walk said it cannot reach the first iMac\n" << log();
    const size_t compared = codesCompared();

    ASSERT_TRUE(handOver("tarnwick://connect?session=2&receiver=" + saved().back().address +
                         "&localip=127.0.0.1&transport=network"));
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 30s)) << "the second iMac shows no code\n"
                                                                                  << log();
    const std::string code = *peer_->code();
    EXPECT_TRUE(app_->waitForError("[setup] the walk opens on step 5 for the iMac " + saved().back().key, 10s))
        << "the walk stays the first iMac's\n" << log();
    for (auto until = std::chrono::steady_clock::now() + 10s;
         codesCompared() == compared && std::chrono::steady_clock::now() < until;)
        if (app_->waitForExit(100ms)) break;
    ASSERT_GT(codesCompared(), compared) << "the walk shows no second code\n" << log();
    walk = walkWindow();
    ASSERT_TRUE(walk) << "no walk among " << person_->titles() << "\n" << log();
    std::string read;
    EXPECT_TRUE(shootUntil(*walk, "app-walk-turned-to-the-second", [&](const QImage& shot) {
        return (read = readTiles(shot, code)) == code;
    })) << "the tiles read \"" << read << "\", the second iMac shows \"" << code << "\"\n" << log();
}

}  // namespace
