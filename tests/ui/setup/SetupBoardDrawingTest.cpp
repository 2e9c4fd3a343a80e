// A walk step drawn as a board drawing (the snapshot pictures): drawn on a
// manual clock, it looks the same two seconds later, while the same step drawn
// live still plays; the ready page is tall.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QShortcut>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "kit/qt/KeyboardNavigation.hpp"
#include "kit/qt/KitLink.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/KeyPresses.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "kit/qt/KitPaint.hpp"
#include "ui/setup/SetupHardWrap.hpp"
#include "ui/setup/qt/SetupPageFrame.hpp"
#include "ui/setup/qt/SetupWalkPage.hpp"

namespace tarnwick {
namespace {

std::string english(const std::string& key, const LocalizationArguments& args) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
}

struct Drawn {
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
    std::unique_ptr<MotionWindow> root;
    QWidget* frame = nullptr;

    explicit Drawn(QWidget* page) : frame(page) {
        testing::ensureOffscreenSetupApp();
        root = std::make_unique<MotionWindow>(page, testing::manualSetupSources(clock));
        root->resize(520, page->minimumHeight());
        root->show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    QImage later(double ms) {
        clock->advance(ms, 10);
        settle();
        return root->grab().toImage();
    }
};

SetupAssistant walkAt(int step) {
    SetupAssistantHooks hooks;
    hooks.defaults = UserDefaults::ephemeral();
    hooks.pairingPolicy = [] { return PairingPolicy::optional; };
    SetupAssistant walk(hooks, std::nullopt);
    walk.step = step;
    return walk;
}

SetupWalkPageParts partsInEnglish() {
    SetupWalkPageParts parts;
    parts.text = english;
    parts.back = [] {};
    return parts;
}

TEST(SetupBoardDrawingTest, EachStepIsDrawnStillAndTheReadyPageIsTall) {
    struct Case {
        int step;
        int height;
        bool back;
        bool livePlays;  // the same step drawn live moves meanwhile (its drawing plays from its start)
    };
    testing::ensureOffscreenSetupApp();
    const Case cases[] = {{0, 420, false, false}, {2, 480, true, false}, {3, 420, true, false}, {4, 420, true, false}, {7, 480, false, true}};
    const auto dir = testing::testArtifacts("setup") / "board";
    std::filesystem::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step));
        const SetupAssistant walk = walkAt(c.step);
        Drawn board(makeSetupBoardDrawing(walk, partsInEnglish()));
        EXPECT_EQ(board.frame->minimumHeight(), c.height);
        EXPECT_EQ(board.frame->findChild<QWidget*>("setup.headerBack") != nullptr, c.back) << "back where the walk offers it";
        const QImage first = board.later(0);
        const QImage second = board.later(2000);
        EXPECT_EQ(first, second) << "nothing of a board drawing moves";
        second.save(QString::fromStdString((dir / ("board-step-" + std::to_string(c.step) + ".png")).string()));

        if (!c.livePlays) continue;
        // The same page drawn live: its drawing plays from its start.
        const SetupPageState state = SetupPageState::of(walk, walk.step);
        SetupDrawnPageFacts facts;
        facts.state = state;
        facts.visibleSteps = setupVisibleSteps(walk);
        Drawn live(makeSetupWalkPage(state, setupDrawnPage(facts), partsInEnglish()));
        const QImage start = live.later(0);
        EXPECT_NE(start, live.later(2000)) << "the live drawing moved: the comparison can tell";
    }
}

// The iMac app step's sentence carries the app's web address: drawn as a link
// (the link font over a rule in the separator colour), wrapped with the link
// measured in its own font, and a click on it, not beside it, asks for the page.
TEST(SetupBoardDrawingTest, TheIMacAppSentencesAddressIsALinkToItsPage) {
    testing::ensureOffscreenSetupApp();
    const SetupAssistant walk = walkAt(static_cast<int>(OnboardingStep::imacApp));
    const SetupPageState state = SetupPageState::of(walk, walk.step);
    ASSERT_EQ(setupStepBody(state)->key, "sender.setup.v2.imac_ready_body");
    std::vector<SetupPageButton> pressed;
    SetupWalkPageParts parts = partsInEnglish();
    parts.press = [&](const SetupPageButton& button) { pressed.push_back(button); };
    SetupDrawnPageFacts facts;
    facts.state = state;
    facts.visibleSteps = setupVisibleSteps(walk);
    Drawn page(makeSetupWalkPage(state, setupDrawnPage(facts), parts));
    auto* line = page.frame->findChild<QWidget*>("setup.line");
    ASSERT_NE(line, nullptr);
    const QImage shot = line->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromStdString(
        (testing::testArtifacts("setup") / "board" / "imac-app-link.png").string()));

    // The rule: the longest run of the (translucent) separator colour over the
    // background on one row.
    const QColor separator = kitColor(line, TWColorToken::setupSeparator);
    const QColor ground = shot.pixelColor(0, 0);
    const auto blend = [&](int under, int over) { return under + (over - under) * separator.alphaF(); };
    const auto isRule = [&](QColor c) {
        return std::abs(c.red() - blend(ground.red(), separator.red())) <= 2 &&
               std::abs(c.green() - blend(ground.green(), separator.green())) <= 2 &&
               std::abs(c.blue() - blend(ground.blue(), separator.blue())) <= 2 && c != ground;
    };
    int ruleRow = -1, ruleFrom = 0, ruleLength = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0, run = 0; x < shot.width(); ++x) {
            run = isRule(shot.pixelColor(x, y)) ? run + 1 : 0;
            if (run > ruleLength) ruleRow = y, ruleFrom = x - run + 1, ruleLength = run;
        }
    const double linkWidth = QFontMetricsF(setupLinkFont()).horizontalAdvance("tarnwick.app/imac");
    ASSERT_GE(ruleRow, 0) << "no link rule drawn (see board/imac-app-link.png)";
    // Descenders cross the rule: it spans from its first to its last pixel on the row.
    int ruleTo = ruleFrom;
    for (int x = 0; x < shot.width(); ++x)
        if (isRule(shot.pixelColor(x, ruleRow))) ruleFrom = std::min(ruleFrom, x), ruleTo = x;
    ruleLength = ruleTo - ruleFrom + 1;
    EXPECT_NEAR(ruleLength, linkWidth, 2.0) << "the rule runs under the address only";

    // The text is wrapped where the link's own font says.
    const QString sentence = QString::fromStdString(english("sender.setup.v2.imac_ready_body", {}));
    const QFont body = kitFont(kSetupLineFontSize);
    const std::string wrapped = hardWrappedMeasured(
        sentence.toStdString(),
        [&](const std::string& candidate) {
            return setupLinkLineWidth(QString::fromStdString(candidate), body, "tarnwick.app/imac", setupLinkFont());
        },
        SetupWrap::linkedLineWidth);
    const int lines = int(std::count(wrapped.begin(), wrapped.end(), '\n')) + 1;
    EXPECT_EQ(line->height(), int(std::round(lines * kSetupLineHeight)));

    // A click goes to what stands under the pointer, as the window system sends it.
    const auto click = [&](QPoint at) {
        QWidget* under = line->childAt(at);
        QWidget* to = under ? under : line;
        const QPoint local = to->mapFrom(line, at);
        QMouseEvent press(QEvent::MouseButtonPress, local, to->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, local, to->mapToGlobal(local), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(to, &press);
        QApplication::sendEvent(to, &release);
        page.settle();
    };
    click({ruleFrom - 20, ruleRow - 6});
    EXPECT_TRUE(pressed.empty()) << "a click beside the address opens nothing";
    click({ruleFrom + ruleLength / 2, ruleRow - 6});
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].action, SetupPageAction::pageLink);
    EXPECT_EQ(pressed[0].key, "sender.setup.action.discovery");
}

TEST(SetupBoardDrawingTest, ALinkedLineIsMeasuredWithTheLinkInItsOwnFont) {
    testing::ensureOffscreenSetupApp();
    const QFont body = kitFont(kSetupLineFontSize), link = setupLinkFont();
    const QFontMetricsF b(body), l(link);
    struct Case {
        QString line, expectLink;
        double width;
    } cases[] = {
        {"Open it: tarnwick.app/imac now", "tarnwick.app/imac",
         b.horizontalAdvance("Open it: ") + l.horizontalAdvance("tarnwick.app/imac") + b.horizontalAdvance(" now")},
        {"No address here", "tarnwick.app/imac", b.horizontalAdvance("No address here")},
        {"a/b a/b", "a/b", l.horizontalAdvance("a/b") + b.horizontalAdvance(" a/b")},  // the first occurrence only
        {"Empty link", "", b.horizontalAdvance("Empty link")},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(setupLinkLineWidth(c.line, body, c.expectLink, link), c.width) << c.line.toStdString();
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The same address with the keys and a screen reader: the sentence is read
// whole with the link inside it; Tab reaches the link, and Return, Enter and
// the reader's action each ask for the page once, as the click does, while
// the window's own Return (its Continue) waits.
TEST(SetupBoardDrawingTest, TabReachesTheAddressAndReturnEnterAndTheReadersActionOpenIt) {
    testing::ensureOffscreenSetupApp();
    KeyboardNavigation keys;  // as the app answers its windows' keys
    const SetupAssistant walk = walkAt(static_cast<int>(OnboardingStep::imacApp));
    const SetupPageState state = SetupPageState::of(walk, walk.step);
    std::vector<std::string> pressed;
    SetupWalkPageParts parts = partsInEnglish();
    parts.press = [&](const SetupPageButton& button) { pressed.push_back(button.key); };
    SetupDrawnPageFacts facts;
    facts.state = state;
    facts.visibleSteps = setupVisibleSteps(walk);
    Drawn page(makeSetupWalkPage(state, setupDrawnPage(facts), parts));
    QWidget* window = page.root.get();
    testing::showActive(window);
    int windowReturns = 0;  // the walk window's Return presses its Continue
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++windowReturns; });

    auto* line = page.frame->findChild<QWidget*>("setup.line");
    auto* link = page.frame->findChild<KitLink*>("setup.lineLink");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->title(), "tarnwick.app/imac");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(line);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name).toStdString(), english("sender.setup.v2.imac_ready_body", {}));
    ASSERT_EQ(face->childCount(), 1);
    QAccessibleInterface* linkFace = face->child(0);
    EXPECT_EQ(linkFace->role(), QAccessible::Link);
    EXPECT_EQ(linkFace->text(QAccessible::Name).toStdString(), "tarnwick.app/imac");

    for (int presses = 0; presses < 4 && window->focusWidget() != link; ++presses) testing::pressTab(window);
    ASSERT_EQ(window->focusWidget(), link) << "Tab does not reach the address";
    struct Way {
        const char* what;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"Return", [&] { testing::pressKey(window, Qt::Key_Return); }},
        {"Enter", [&] { testing::pressKey(window, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"the reader's action",
         [&] { linkFace->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        pressed.clear();
        way.open();
        page.settle();
        EXPECT_EQ(pressed, std::vector<std::string>{"sender.setup.action.discovery"});
    }
    EXPECT_EQ(windowReturns, 0) << "Return on the address also went on";
}

}  // namespace
}  // namespace tarnwick
