// The follow row under the offscreen platform: the content of every state,
// the pair and try-again actions, and pictures of the states for a look.
#include "tests/support/BuildTree.hpp"
#include "ui/home/qt/TrackpadFollowRow.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <filesystem>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "tests/ui/home/HomeQtApp.hpp"

namespace tarnwick {
namespace {
using State = TrackpadFollowState;
using Device = PointerHomeNudge::Device;
using Mark = TrackpadFollowRowContent::Mark;

// Compares the content that make() builds for a state and device with a full expected value,
// without a widget or Qt application. The goes-back key is expected for the two settled states and
// the connecting one; a failed switch and an unpaired device leave it out.
TEST(TrackpadFollowRowContent, EachStateNamesItsTextsAndMark) {
    using O = std::optional<std::string>;
    // onMac has a second job in the language loop further down: it stands in for an optional key
    // that a state leaves empty, so the loop looks up a known key there instead of dereferencing
    // nothing.
    const std::string back = "sender.trackpad_follow.goes_back", onMac = "sender.home.device_on_mac",
                      onIMac = "sender.home.device_on_imac";
    struct Case {
        State state;
        Device device;
        TrackpadFollowRowContent expected;
    };
    const Case cases[] = {
        {State::onThisMac, Device::trackpad,
         {TarnGlyph::trackpad, "sender.home.device_trackpad", back, onMac, Mark::ok, {}, {}, {}}},
        {State::connecting, Device::trackpad,
         {TarnGlyph::trackpad, "sender.home.device_trackpad", back, "sender.trackpad_follow.connecting", Mark::spinner,
          {}, {}, {}}},
        {State::onIMac, Device::mouse, {TarnGlyph::mouse, "sender.home.device_mouse", back, onIMac, Mark::off, {}, {}, {}}},
        {State::switchFailed, Device::mouse,
         {TarnGlyph::mouse, "sender.home.device_mouse", {}, onIMac, Mark::amber, {},
          O("sender.trackpad_follow.mouse_failed"), O("sender.trackpad_follow.mouse_failed_fix")}},
        {State::notPaired, Device::trackpad,
         {TarnGlyph::trackpad, "sender.home.device_trackpad", {}, onIMac, Mark::off, O("sender.trackpad_follow.pair"),
          {}, {}}},
    };
    for (const auto& c : cases) {
        // Both checks share one line for five states, so the trace is what tells which state
        // failed.
        SCOPED_TRACE(toString(c.state));
        EXPECT_EQ(TrackpadFollowRowContent::make(c.state, c.device), c.expected);
    }
    // Every key the row can show has a text of its own in every language.
    for (const auto& c : cases)
        for (auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german})
            for (const auto& key : {c.expected.labelKey, c.expected.valueKey, c.expected.failureKey.value_or(onMac),
                                    c.expected.fixKey.value_or(onMac), c.expected.noteKey.value_or(onMac),
                                    std::string("sender.trackpad_follow.try_again")})
                EXPECT_NE(LocalizationStore::shared().text(key, language), key) << key;
}

// Presses and releases at the widget's centre, the way a mouse would. The release carries NoButton
// as the held buttons, since by then the left button is up.
void click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent delivers before it returns and doesn't take ownership, so the events can live on
    // the stack and a caller can read its counters straight afterwards.
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

TEST(TrackpadFollowRow, ShowsEachStateAndRunsItsActions) {
    testing::ensureHomeQtApplication();
    // The port's callbacks capture these by reference. That holds because each row is destroyed at
    // the end of its loop turn, before the counters go out of scope.
    int pairs = 0, retries = 0;
    TrackpadFollowRowPort port;
    port.pair = [&] { ++pairs; };
    port.tryAgain = [&] { ++retries; };
    port.text = [](std::string_view key) { return LocalizationStore::shared().text(key, DisplaySenderLanguage::english); };
    const std::filesystem::path folder = testing::testArtifacts("home") / "trackpad-follow";
    // Saving an image doesn't create missing folders, so the folder must exist first. A folder
    // left by an earlier run is no error here.
    std::filesystem::create_directories(folder);
    struct Case {
        State state;
        Device device;
        bool pairButton, hint, spinner;
    };
    const Case cases[] = {
        {State::onThisMac, Device::trackpad, false, false, false},
        {State::onIMac, Device::trackpad, false, false, false},
        {State::connecting, Device::mouse, false, false, true},
        {State::switchFailed, Device::mouse, false, true, false},
        {State::notPaired, Device::trackpad, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.state));
        std::unique_ptr<QWidget> row(makeTrackpadFollowRow({c.state, true, c.device}, true, port));
        row->resize(560, row->sizeHint().height());
        row->show();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        // A part a state doesn't use must be absent, not merely hidden: findChild would still
        // return a hidden child.
        auto* button = row->findChild<QWidget*>("trackpadFollow.pair");
        auto* hint = row->findChild<QWidget*>("trackpadFollow.hint");
        EXPECT_EQ(button != nullptr, c.pairButton);
        EXPECT_EQ(hint != nullptr, c.hint);
        EXPECT_EQ(row->findChild<QWidget*>("trackpadFollow.spinner") != nullptr, c.spinner);
        if (button) click(button);
        if (hint) {
            KitButton* again = nullptr;
            // The hint's button has no name to look up here, so it is found by its type; with
            // several KitButtons the last one would win.
            for (auto* w : hint->findChildren<QWidget*>())
                if (auto* b = dynamic_cast<KitButton*>(w)) again = b;
            // A failed ASSERT leaves the whole test, so the later states and the final counts
            // would not be checked.
            ASSERT_NE(again, nullptr);
            click(again);
        }
        row->grab().save(QString::fromStdString((folder / (std::string(toString(c.state)) + ".png")).string()));
    }
    // The counts run over all five rows. One row has the pair button and one has the hint, so 1
    // and 1 also show that neither click ran the other's action.
    EXPECT_EQ(pairs, 1);
    EXPECT_EQ(retries, 1);
}

}  // namespace
}  // namespace tarnwick
