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
#include "tests/app/AppSetupWalkRig.hpp"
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
    // The picture streams by itself here (the app was told to connect); the
    // display mode waits for the person's answer all the same.
    ASSERT_TRUE(returnUntil(*walk, {"[setup] the walk shows step 6"})) << log();
    // The display-mode drawing: neither tiles nor the paired badge.
    EXPECT_TRUE(shootUntil(*walk, "app-walk-pick", [](const QImage& shot) {
        return drawsSomething(shot) && tilesIn(shot).empty() && !hasPairedBadge(shot);
    })) << "the display-mode page shows another page's drawing (see app-walk-pick.png)\n" << log();
    expectNoMissingTexts();
    EXPECT_EQ(app_->standardError().find("[setup] the walk shows step 7"), std::string::npos)
        << "the walk passed the display mode unasked\n" << log();
    ASSERT_TRUE(returnUntil(*walk, {"[setup] the walk shows step 7"})) << log();
    ASSERT_TRUE(finishPuttingOffTheExtras(*walk)) << log();

    app_->terminate();
    EXPECT_TRUE(app_->waitForExit(5s));
    // What the walk stored is on disk only if the app could write its settings file.
    EXPECT_EQ(app_->standardError().find("defaults: could not write"), std::string::npos) << log();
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
    // No receiver answers: the cable waits, dashed (in its resting colour once
    // the page has arrived), with neither a green nor a red cable nor a badge.
    const QPainterPath cable = SetupWalkShapes::cablePath();
    std::optional<DrawnSpace> space;
    QImage shot;
    int dashes = 0, gaps = 0;
    const auto countDashes = [&] {
        dashes = gaps = 0;
        for (int i = 2; i <= 98; ++i) {
            const QPointF on = cable.pointAtPercent(i / 100.0);
            (colourNear(shot, space->at(on.x(), on.y()), TWColorToken::setupText3, 1) ? dashes : gaps) += 1;
        }
        return dashes > 20 && gaps > 10;
    };
    // Once the iMac has settled in its cable place beside the laptop and the
    // page's arrival has ended (the cable fades in with it).
    EXPECT_TRUE(shootUntil(*walk, "app-walk-cable", [&](const QImage& picture) {
        shot = picture;
        return (space = cableSceneIn(picture)).has_value() && countDashes();
    })) << "the waiting cable is not drawn dashed (" << dashes << " dashes, " << gaps
        << " gaps; see app-walk-cable.png)\n" << log();
    ASSERT_TRUE(space) << "the cable page shows no cable scene (see app-walk-cable.png)\n" << log();
    for (int i = 2; i <= 98; ++i) {
        const QPointF on = cable.pointAtPercent(i / 100.0);
        EXPECT_FALSE(colourNear(shot, space->at(on.x(), on.y()), TWColorToken::ok, 1)) << "a green cable at " << i << "%";
        EXPECT_FALSE(colourNear(shot, space->at(on.x(), on.y()), TWColorToken::bad, 1)) << "a red cable at " << i << "%";
    }
    for (const TWColorToken tone : {TWColorToken::ok, TWColorToken::bad})
        EXPECT_FALSE(colourNear(shot, space->at(112, 92), tone, 3)) << "a badge on the waiting cable";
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
    const std::string said = app_->standardError();
    EXPECT_EQ(timesIn(said, "[setup] the walk opens on step"), 2u) << log();
    EXPECT_EQ(said.find("[home] the setup guide is asked for"), std::string::npos);
}


// The laptop's screen in the display-mode drawing is dark: "iMac only" is chosen.
bool laptopScreenIsDark(const QImage& shot) {
    // A patch of the drawing's laptop screen in the walk's 520-wide picture,
    // below and right of the small window it shows in Extend and away from
    // the laptop's outline, so that neither an outline drawn a pixel aside
    // nor the picker's rise reads as a dark screen.
    const int left = shot.width() / 2 - 66, top = 131;
    int dark = 0, all = 0;
    for (int y = top; y < top + 9; ++y)
        for (int x = left; x < left + 9; ++x, ++all)
            if (shot.valid(x, y) && shot.pixelColor(x, y).lightness() < 80) ++dark;
    return dark * 10 >= all * 9;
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

// A walk put away after "iMac only" was chosen (and never continued) leaves
// nothing behind: the next walk opens on Extend, and its Continue applies
// Extend to the session.
TEST_F(AppSetupWalkOnTheDisplayMode, ANewWalkStartsOnExtendThoughTheLastOneChoseIMacOnly) {
    const auto first = walkOnTheDisplayMode();
    ASSERT_TRUE(first) << "no walk on the display-mode step among " << person_->titles() << "\n" << log();
    tarnwick::testing::ensureQtApplication("offscreen");
    ASSERT_TRUE(chooseIMacOnly(*person_, *app_, *first, [&](const std::string& name) { return shoot(*first, name); }))
        << "the drawing never showed iMac only (see app-walk-mode.png)\n" << log();
    ASSERT_TRUE(person_->pressIn(*first, kEscape));
    bool hidden = false;
    for (auto until = std::chrono::steady_clock::now() + 10s; !hidden && std::chrono::steady_clock::now() < until;)
        if (!(hidden = !person_->windowWithRole("mac-setup").has_value()) && app_->waitForExit(100ms)) break;
    ASSERT_TRUE(hidden) << "Escape puts the walk away\n" << log();

    ASSERT_TRUE(handOver("tarnwick://setup?step=6"));
    for (auto until = std::chrono::steady_clock::now() + 10s;
         timesIn(app_->standardError(), "[setup] the walk opens on step 6") < 2 && std::chrono::steady_clock::now() < until;)
        app_->waitForExit(100ms);
    ASSERT_EQ(timesIn(app_->standardError(), "[setup] the walk opens on step 6"), 2u) << log();
    std::optional<xcb_window_t> walk;
    for (auto until = std::chrono::steady_clock::now() + 10s; !walk && std::chrono::steady_clock::now() < until;)
        if (!(walk = person_->windowWithRole("mac-setup")) && app_->waitForExit(100ms)) break;
    ASSERT_TRUE(walk) << "the walk does not come back\n" << log();
    person_->pointAt(*walk, 100, 100);
    // Once the page has arrived the drawing shows Extend: the laptop's screen lit.
    app_->waitForExit(2s);
    for (int i = 0; i < 5; ++i) {
        const QImage shot = shoot(*walk, "app-walk-mode-again");
        ASSERT_FALSE(shot.isNull());
        EXPECT_FALSE(laptopScreenIsDark(shot)) << "the new walk shows iMac only (see app-walk-mode-again.png)";
        app_->waitForExit(300ms);
    }
    ASSERT_TRUE(person_->pressIn(*walk, kReturn));
    EXPECT_TRUE(app_->waitForError("[setup] the walk waits for the picture", 10s)) << log();
    ASSERT_TRUE(peer_->waitUntil([&] { return peer_->picture().appliedPackets() > 0; }, 40s)) << log();
    EXPECT_TRUE(app_->waitForError("[setup] the walk shows step 7", 15s)) << log();
    EXPECT_EQ(app_->standardError().find("[imac-only] chosen"), std::string::npos) << log();

    app_->terminate();
    EXPECT_TRUE(app_->waitForExit(5s));
    const auto settings = storedSettings(folder_.path());
    const std::string key = "app.tarnwick.preferences.lastDisplayMode." + saved().front().key;
    ASSERT_TRUE(settings.contains(key) && settings[key].contains("string")) << settings.dump();
    EXPECT_EQ(settings[key]["string"], "extend") << settings.dump();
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


}  // namespace
