// Long outside texts in the running `tarnwick`, on a desktop with openbox and
// a tray, the desktop's fonts and default timings:
//  - on a desktop without a keyring an iMac's connect fails with the app's
//    long word on it; in each language the iMac's status page wraps that
//    status, its heading and its value alike, and stays inside the window at
//    its default size and at its smallest, the Connect and Forget… buttons in
//    view;
//  - streaming to an iMac whose owner gave it a name of 60 characters, each of
//    its pages stays inside the window at both sizes.
// Pictures of each go to test-artifacts/home-long-texts.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/app/DesktopRig.hpp"
#include "tests/app/OwnNetwork.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLongName = "Anna's iMac Pro in the upstairs study by the window (office)";
// A column inside the cards of the page, left of what their rows hold.
constexpr int kCardColumn = 254;

struct Card {
    int top = 0, bottom = 0, right = 0;
};

// The page's cards, top to bottom, as the card column crosses them, each with
// its right edge: the first column of its colour from the window's right edge
// along its top.
std::vector<Card> cardsOf(const QImage& image) {
    const std::vector<bool> rows = cardRows(image, kCardColumn);
    const QColor colour = toQColor(TWColor::resolve(TWColorToken::group, KitAppearance::light));
    std::vector<Card> cards;
    for (int y = 0; y < int(rows.size());) {
        if (!rows[y]) {
            ++y;
            continue;
        }
        Card card{y, y, 0};
        while (y < int(rows.size()) && rows[y]) card.bottom = y++;
        if (card.bottom - card.top < 20) continue;  // a line, not a card
        const int along = card.top + 3;
        card.right = image.width() - 1;
        while (card.right > kCardColumn && pixelsNear(image, QRect(card.right, along, 1, 1), colour, 6) == 0) --card.right;
        cards.push_back(card);
    }
    return cards;
}

// The page is no wider than the window: right of every card lies the window's
// own ground, as the page's right margin leaves it.
void expectInsideWindow(const QImage& shot, const std::vector<Card>& cards) {
    ASSERT_FALSE(cards.empty()) << "no cards on the page";
    const QColor ground = toQColor(TWColor::resolve(TWColorToken::window, KitAppearance::light));
    for (const Card& card : cards) {
        SCOPED_TRACE("the card at " + std::to_string(card.top));
        EXPECT_GE(shot.width() - 1 - card.right, 20) << "the card runs to the window's edge";
        const QRect margin(card.right + 4, card.top, shot.width() - card.right - 6, card.bottom - card.top);
        EXPECT_GT(pixelsNear(shot, margin, ground, 8), margin.width() * margin.height() * 9 / 10)
            << "right of the card is no window ground";
    }
}

// The lines of text in a rectangle: bands of rows whose ink darker than
// `darkest` is at least a fifth of the densest row's, so that a bracket or a
// descender reaching between two lines does not join them.
int denseLines(const QImage& image, const QRect& rect, int darkest) {
    const QRect inside = rect.intersected(image.rect());
    std::vector<int> dark;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int count = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) count += qGray(image.pixel(x, y)) < darkest;
        dark.push_back(count);
    }
    const int densest = dark.empty() ? 0 : *std::max_element(dark.begin(), dark.end());
    int lines = 0;
    bool inLine = false;
    for (const int count : dark) {
        const bool text = count >= 2 && count * 5 >= densest;
        lines += text && !inLine;
        inLine = text;
    }
    return lines;
}

std::vector<std::string> dialLoopbackArguments() {
    return {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"};
}

// The window at the default size, then at the smallest the window manager allows it.
template <class Check>
void atBothSizes(DesktopRig& rig, xcb_window_t main, Check check) {
    for (const char* size : {"default", "minimum"}) {
        if (std::string(size) == "minimum") {
            rig.person->resize(main, 900, 620);
            ASSERT_TRUE(rig.waitFor([&] { return rig.person->sizeOf(main) && rig.person->sizeOf(main)->first == 900; }, 5s));
            std::this_thread::sleep_for(700ms);  // laid out again and drawn
        }
        SCOPED_TRACE(std::string("at the ") + size + " size");
        check(std::string(size));
    }
}

class AppHomeLongStatus : public ::testing::TestWithParam<DisplaySenderLanguage> {};

TEST_P(AppHomeLongStatus, TheStatusPageWrapsALongErrorInsideTheWindow) {
    const DisplaySenderLanguage language = GetParam();
    const std::string code(languageCode(language));
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("home-long-texts");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    if (HasFatalFailure()) return;
    // A receiver that pairs, pairing on, and no unlocked keyring on this
    // desktop's bus: the connect ends with the app's long words on the keyring.
    rig.startPeer({"Loopback peer", 1920, 1080, 2}, true);
    if (HasFatalFailure()) return;
    writeSettings(rig.folder.path(), {{"app.tarnwick.preferences.firstRunDone", boolean(true)},
                                      {"app.tarnwick.preferences.loopbackReceiver", boolean(true)},
                                      {"app.tarnwick.preferences.pairing", boolean(true)},
                                      {"app.tarnwick.preferences.language", {{"string", std::string(toString(language))}}}});
    rig.startApp(dialLoopbackArguments());
    ASSERT_TRUE(rig.app->waitForError("connect: teardown", 30s)) << rig.tail();
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles() << rig.tail();
    // The app asks whether to try the pairing again: Not Now, by its Escape key.
    const std::string asking =
        LocalizationStore::shared().text("sender.pairing.window.title", language, {{"name", "127.0.0.1"}});
    std::optional<xcb_window_t> alert;
    ASSERT_TRUE(rig.waitFor([&] { return (alert = rig.person->windowTitled(asking)).has_value(); }, 10s))
        << "no question \"" << asking << "\": " << rig.person->titles();
    std::this_thread::sleep_for(300ms);  // drawn and ready for keys
    ASSERT_TRUE(rig.person->pressIn(*alert, XK_Escape));
    ASSERT_TRUE(rig.waitFor([&] { return !rig.person->windowTitled(asking); }, 5s)) << "the question stays";
    std::this_thread::sleep_for(500ms);  // the page is drawn again
    atBothSizes(rig, *main, [&](const std::string& size) {
        const QImage shot = rig.shoot(*main, code + "-status-" + size + ".png");
        ASSERT_FALSE(shot.isNull());
        const auto cards = cardsOf(shot);
        expectInsideWindow(shot, cards);
        ASSERT_EQ(cards.size(), 3u) << "the header, the status and the forget cards";
        const Card &header = cards[0], &status = cards[1], &forget = cards[2];
        // The header's title wraps clear of the card's edge, its Try Again below
        // it; the Forget… button stands inside its card.
        EXPECT_EQ(inkedPixels(shot, QRect(header.right - 10, header.top, 9, header.bottom - header.top)), 0)
            << "the header's title runs into the card's edge";
        EXPECT_GT(inkedPixels(shot, QRect(forget.right - 100, forget.top, 90, forget.bottom - forget.top)), 100)
            << "no Forget… button";
        // The status value wraps in the card's right half, clear of its edge
        // (its second row, the switch, keeps the row's inset).
        const int middle = (kCardColumn + status.right) / 2;
        const QRect value(middle, status.top + 4, status.right - 14 - middle, status.bottom - status.top - 50);
        EXPECT_GE(denseLines(shot, value, 170), 2) << "the status value is not wrapped";
        EXPECT_EQ(inkedPixels(shot, QRect(status.right - 10, status.top, 9, status.bottom - status.top)), 0)
            << "the status value runs into the card's edge";
    });
}

INSTANTIATE_TEST_SUITE_P(Languages, AppHomeLongStatus,
                         ::testing::Values(DisplaySenderLanguage::english, DisplaySenderLanguage::italian,
                                           DisplaySenderLanguage::german, DisplaySenderLanguage::french,
                                           DisplaySenderLanguage::chinese),
                         [](const auto& info) { return std::string(languageCode(info.param)); });

TEST(AppHomeLongName, EveryPageOfAnIMacWithALongNameStaysInsideTheWindow) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("home-long-texts");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    if (HasFatalFailure()) return;
    peer::StandInDisplay display{"Loopback peer", 1920, 1080, 0};
    display.computerName = kLongName;
    rig.startPeer(display);
    if (HasFatalFailure()) return;
    rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)}});
    rig.startApp(dialLoopbackArguments());
    ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 30s)) << rig.tail();
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles() << rig.tail();
    std::this_thread::sleep_for(1s);  // the group's opening is over
    // Each row of the live iMac's group, as a person clicks them.
    const std::pair<const char*, int> rows[] = {{"display", 208}, {"sound", 236},  {"keyboard", 264},
                                                {"camera", 292},  {"drive", 320}, {"connection", 348}};
    atBothSizes(rig, *main, [&](const std::string& size) {
        for (const auto& [page, y] : rows) {
            SCOPED_TRACE(page);
            ASSERT_TRUE(rig.person->clickIn(*main, 85, y));
            const std::string title = LocalizationStore::shared().text(std::string("sender.v4.tab.") + page,
                                                                       DisplaySenderLanguage::english);
            EXPECT_TRUE(rig.waitForTitle(*main, title)) << "the title reads \"" << rig.person->title(*main) << "\"";
            std::this_thread::sleep_for(900ms);  // the page has risen in
            const QImage shot = rig.shoot(*main, std::string("long-name-") + page + "-" + size + ".png");
            ASSERT_FALSE(shot.isNull());
            expectInsideWindow(shot, cardsOf(shot));
        }
    });
}

}  // namespace
