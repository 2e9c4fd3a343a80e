// The trackpad pair page as a widget: what each situation lays out, which
// action each control calls, the Bluetooth ask on every showing, and the
// drawing kept across state changes; offscreen pictures of each situation.

#include "ui/setup/qt/SetupTrackpadPairPage.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <filesystem>
#include <map>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/MotionClock.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/ui/setup/SetupArtifacts.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/qt/SetupTrackpadArt.hpp"

namespace tarnwick {
namespace {

using testing::setupArtifacts;

using State = SetupTrackpadPairState;
using Off = State::BluetoothOff;
using Device = PointerHomeNudge::Device;
using Method = PointerHomeNudge::ConnectionMethod;
using Follow = TrackpadFollowState;

// Expected texts come from the same English table the page reads, so rewording a text does not
// break these tests.
std::string en(const std::string& key, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
}

class PairRig {
public:
    // Builds the page inside a motion root and a window, with each action replaced by a counter.
    // The counters capture this, so a rig must stay at the address where it was built.
    explicit PairRig(const State& state, KitAppearance look = KitAppearance::light, std::string swipeKey = "option")
        : look_(look) {
        // Has to come before the first widget, because Qt cannot create one without an application
        // object.
        testing::ensureOffscreenSetupApp();
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto sources = testing::manualSetupSources(clock_);
        // Fixes the look, so the pictures do not depend on the desktop the tests run on.
        sources.appearance = [look] { return std::optional<KitAppearance>(look); };
        window_ = std::make_unique<QWidget>();
        auto* outer = new QVBoxLayout(window_.get());
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(new MotionWindow(content, sources));
        SetupTrackpadPairActions actions;
        // Keeps just the pointer to the name, which is enough because the callers pass string
        // literals.
        auto count = [this](const char* name) { return [this, name] { ++calls[name]; }; };
        actions.swapMethod = count("swapMethod");
        actions.notNow = count("notNow");
        actions.back = count("back");
        actions.done = count("done");
        actions.dismiss = count("dismiss");
        actions.requestBluetoothAccess = count("requestBluetoothAccess");
        actions.openBluetoothSettings = count("openBluetoothSettings");
        actions.showOnIMac = count("showOnIMac");
        page_ = new SetupTrackpadPairPage(state, DisplaySenderLanguage::english, std::move(swipeKey), actions);
        layout->addWidget(page_);
        // The same test that leads to the stays situation: pairing later counts only while nothing
        // is paired. That page gets 480 points of height; a paired one with notNow still set gets
        // 540.
        window_->resize(520, state.notNow && state.follow == Follow::notPaired ? 480 : 540);
        window_->show();
        // Lets the showing and what it queued run, so tests can check the Bluetooth ask as soon as
        // the rig exists.
        QCoreApplication::processEvents();
    }
    SetupTrackpadPairPage* page() const { return page_; }
    QWidget* find(const char* name) const { return page_->findChild<QWidget*>(name); }
    QString text(const char* name) const {
        QWidget* w = find(name);
        // A missing widget gives an empty text, so a comparison fails with a message instead of
        // crashing.
        return w ? w->accessibleName() : QString();
    }
    // Presses a button and lets its queued action run.
    void press(const char* name) {
        auto* button = dynamic_cast<QAbstractButton*>(find(name));
        // Catches a missing widget and one that is no button alike. The assertion leaves this
        // helper alone; the calling test goes on and then fails on its counter.
        ASSERT_NE(button, nullptr) << name;
        button->click();
        QCoreApplication::processEvents();
    }
    QImage shoot(const std::string& name) const {
        // Drawn at twice the size: a 520 × 540 window gives a picture of 1040 × 1080 pixels.
        QImage image(window_->size() * 2, QImage::Format_ARGB32);
        // On the setup window's ground, as the window shows the page.
        image.fill(toQColor(TWColor::resolve(TWColorToken::setupWindow, look_)));
        {
            // The inner scope ends the painter before the image is saved.
            QPainter p(&image);
            p.scale(2, 2);
            // Draws the child widgets without the window's own background, which would cover the
            // ground filled in above.
            window_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        image.save(QString::fromStdString((setupArtifacts() / (name + ".png")).string()));
        return image;
    }
    // Animations run on this clock alone, so a test decides exactly how far a drawing has played.
    void advance(double ms) { clock_->advance(ms); }
    QWidget* window() const { return window_.get(); }
    std::map<std::string, int> calls;

private:
    KitAppearance look_;
    std::shared_ptr<ManualMotionClock> clock_ = std::make_shared<ManualMotionClock>(1000);
    // Owns all the widgets. Declared after the counters and the clock, it is destroyed before
    // them, so no widget outlives what it calls or reads.
    std::unique_ptr<QWidget> window_;
    SetupTrackpadPairPage* page_ = nullptr;
};

// The name carries blanks on both sides; the paired row expects it without them.
State namedPairState(Device device, Method method, Follow follow, bool notNow, std::optional<Off> off) {
    return {device, method, follow, std::string("  Magic Trackpad "), notNow, TrackpadForwarding::smoothScrolling, off};
}

TEST(SetupTrackpadPairPageTest, EachSituationLaysOutItsPartsAndButtonsCallTheirActions) {
    struct Case {
        const char* name;
        State state;
        std::string title;
        std::vector<const char*> present, absent;
        std::string ghostAction;  // empty: no ghost button
        std::string primaryAction;
        std::string pill;
    };
    const std::vector<Case> cases{
        {"waiting", namedPairState(Device::trackpad, Method::bluetooth, Follow::notPaired, false, {}),
         en("sender.trackpad_follow.trackpad_title"), {"setup.trackpad.steps", "setup.trackpad.link"},
         {"setup.trackpad.tips", "setup.trackpad.note"}, "notNow", "done", en("sender.setup.trackpad.trackpad_waiting")},
        {"bluetooth-mac", namedPairState(Device::trackpad, Method::bluetooth, Follow::notPaired, false, Off::mac),
         en("sender.trackpad_follow.bluetooth_mac_title"), {"setup.trackpad.note"},
         {"setup.trackpad.steps", "setup.trackpad.link", "setup.trackpad.tips"}, "notNow", "openBluetoothSettings",
         en("sender.trackpad_follow.bluetooth_mac_status")},
        {"bluetooth-imac", namedPairState(Device::mouse, Method::cable, Follow::notPaired, false, Off::imac),
         en("sender.trackpad_follow.bluetooth_imac_title"), {"setup.trackpad.note"}, {"setup.trackpad.steps"}, "notNow",
         "showOnIMac", en("sender.trackpad_follow.bluetooth_imac_status")},
        {"stays", namedPairState(Device::trackpad, Method::cable, Follow::notPaired, true, {}),
         en("sender.setup.trackpad.trackpad_stays"), {"setup.trackpad.note"}, {"setup.trackpad.steps", "setup.trackpad.tips"},
         "back", "done", en("sender.setup.trackpad.trackpad_status")},
        {"paired", namedPairState(Device::trackpad, Method::cable, Follow::onIMac, false, {}),
         en("sender.trackpad_follow.trackpad_title"), {"setup.trackpad.tips"},
         {"setup.trackpad.steps", "setup.trackpad.note", "setup.trackpad.link", "setup.ghost"}, "", "done",
         en("sender.trackpad_follow.paired", {{"name", "Magic Trackpad"}})},
    };
    for (const Case& c : cases) {
        PairRig rig(c.state);
        // Looking up a counter that was never touched adds it with 0, which leaves the total
        // further down unchanged.
        EXPECT_EQ(rig.calls["requestBluetoothAccess"], 1) << "asked once shown: " << c.name;
        EXPECT_EQ(rig.text("setup.title").toStdString(), c.title) << c.name;
        // The expected title comes from the same table, so the two could agree on an unresolved
        // text; this check refuses one.
        EXPECT_FALSE(rig.text("setup.title").contains("[[")) << c.name;
        for (const char* name : c.present) EXPECT_NE(rig.find(name), nullptr) << c.name << " " << name;
        for (const char* name : c.absent) EXPECT_EQ(rig.find(name), nullptr) << c.name << " " << name;
        EXPECT_EQ(rig.page()->content().status, c.pill) << c.name;
        EXPECT_NE(rig.find("setup.progressLine"), nullptr) << "the walk's end on the progress line: " << c.name;
        rig.shoot("trackpad-pair-" + std::string(c.name));
        // The dark picture uses a rig of its own, so its Bluetooth ask is not counted in the one
        // under test.
        PairRig(c.state, KitAppearance::dark).shoot("trackpad-pair-" + std::string(c.name) + "-dark");
        if (!c.ghostAction.empty()) {
            rig.press("setup.ghost");
            EXPECT_EQ(rig.calls[c.ghostAction], 1) << c.name;
        } else {
            EXPECT_EQ(rig.find("setup.ghost"), nullptr) << c.name;
        }
        rig.press("setup.next");
        EXPECT_EQ(rig.calls[c.primaryAction], 1) << c.name;
        // The actions just count and never change the state, so after two presses the page still
        // shows the same situation and its link.
        if (rig.find("setup.trackpad.link")) {
            rig.press("setup.trackpad.link");
            EXPECT_EQ(rig.calls["swapMethod"], 1) << c.name;
        }
        int total = 0;
        for (const auto& [name, n] : rig.calls) total += n;
        // One Bluetooth ask, a ghost press if there is one, the primary press, and a link press if
        // there is one. The waiting page comes to 1 + 1 + 1 + 1 = 4 and the paired page to 1 + 0 +
        // 1 + 0 = 2. A control that fired a second action would raise the sum.
        EXPECT_EQ(total, 1 + (c.ghostAction.empty() ? 0 : 1) + 1 + (rig.find("setup.trackpad.link") ? 1 : 0))
            << "each control calls exactly its action: " << c.name;
        EXPECT_EQ(rig.calls["dismiss"], 0) << c.name;
    }
}

TEST(SetupTrackpadPairPageTest, BluetoothAccessIsAskedEachTimeThePageIsShown) {
    PairRig rig(namedPairState(Device::trackpad, Method::cable, Follow::notPaired, false, {}));
    EXPECT_EQ(rig.calls["requestBluetoothAccess"], 1);
    // Goes from cable to Bluetooth, a change that might seem to call for asking again.
    rig.page()->setState(namedPairState(Device::trackpad, Method::bluetooth, Follow::notPaired, false, {}));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.calls["requestBluetoothAccess"], 1) << "a new state is not a new showing";
    rig.page()->hide();
    // Hiding and showing the same page object is a new showing, so the ask belongs to the show and
    // not to the construction.
    rig.page()->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.calls["requestBluetoothAccess"], 2);
}

TEST(SetupTrackpadPairPageTest, TheDrawingStaysAndPlaysTheNewKindWhenTheDevicePairs) {
    PairRig rig(namedPairState(Device::trackpad, Method::bluetooth, Follow::notPaired, false, {}));
    SetupTrackpadArt* art = rig.page()->art();
    // The pointer is kept through the whole test, so setState must move this drawing into each new
    // layout and not delete it with the old one.
    ASSERT_EQ(rig.find("setup.trackpadArt"), art);
    EXPECT_EQ(art->kind(), "bt");
    // The aspect is 143 : 78, or 11 : 6. The tall page's 88.4 × 11 / 6 gives about 162.07, hence
    // 162 × 88 at the end of this test.
    EXPECT_EQ(art->size(), QSize(143, 78)) << "78 high at the drawing's aspect";
    rig.page()->setState(namedPairState(Device::trackpad, Method::bluetooth, Follow::onIMac, false, {}));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.find("setup.trackpadArt"), art) << "the same drawing in the new frame";
    EXPECT_TRUE(art->isVisible());
    EXPECT_EQ(art->kind(), "ok");
    EXPECT_EQ(art->model().previous(), "bt") << "the change plays";
    rig.advance(120);
    // At 120 ms the turn must be strictly under way: 0 would mean the clock never started, 1 that
    // the picture jumped.
    EXPECT_GT(art->pose().turn, 0);
    EXPECT_LT(art->pose().turn, 1);
    rig.advance(700);
    // After 820 ms the pose equals a default one, which is the drawing at rest.
    EXPECT_EQ(art->pose(), SetupTrackpadArtPose{});
    rig.shoot("trackpad-pair-paired-after-waiting");

    rig.page()->setState(namedPairState(Device::trackpad, Method::bluetooth, Follow::notPaired, true, {}));
    QCoreApplication::processEvents();
    EXPECT_EQ(art->kind(), "stay");
    EXPECT_FALSE(art->model().previous()) << "the stay picture switches at once";
    EXPECT_EQ(art->size(), QSize(162, 88)) << "88.4 high when tall";
}

TEST(SetupTrackpadPairPageTest, TheConnectedTipsShowTheSwipeKey) {
    PairRig rig(namedPairState(Device::trackpad, Method::cable, Follow::onThisMac, false, {}), KitAppearance::dark,
                "control");
    // Both layers meet here: the rig's "control" becomes Ctrl and is put into the real English
    // text.
    EXPECT_EQ(rig.page()->content().tips.at(0).title, en("sender.setup.trackpad.desktop", {{"key", "Ctrl"}}));
    // The state stays the same, so the setter itself has to rebuild the content for the tip to
    // change from Ctrl to Super.
    rig.page()->setSwipeKey("command");
    EXPECT_NE(rig.page()->content().tips.at(0).title.find("Super"), std::string::npos) << "rebuilt for the new key";
}

}  // namespace
}  // namespace tarnwick
