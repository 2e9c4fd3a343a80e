/*
 * Checks the link badge and the GPU staging switch as real Qt widgets, together with the stored
 * setting behind the switch. Badge tests compare the text and accessible name with the localized
 * strings, then render the widget and count dark pixels to prove that a glyph is really painted.
 * The switch is driven through its callback, and the setting is read from a fresh in-memory store
 * for each case. Every widget test first makes sure the Qt application exists, which must happen
 * before any widget is built.
 */
#include "ui/settings/qt/LinkBadgeViews.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/ui/settings/SettingsQtApp.hpp"
#include "tiles/TileTunables.hpp"
#include "ui/settings/LinkBadgeText.hpp"

namespace tarnwick {
namespace {

using testing::ensureSettingsQtApplication;
using testing::settingsText;

// Dark pixels in the badge's first 30 columns: the cable glyph.
int inkAtLeadingEdge(QWidget* badge) {
    auto clock = std::make_shared<ManualMotionClock>();
    // The window takes the badge in as its child, which gives it the light appearance the darkness
    // threshold below relies on.
    MotionWindow window(badge, testing::settingsWindowSources(clock, KitAppearance::light));
    window.adjustSize();
    const QImage image = badge->grab().toImage();
    // Counts pixels with a grey value under 120 in the leftmost 22 columns, or in the whole width
    // if the image is narrower. Dark ink on the light appearance falls under the limit, while the
    // pale background does not.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < std::min(image.width(), 22); ++x) ink += qGray(image.pixel(x, y)) < 120;
    // A Qt parent deletes its children, and the window is destroyed when this function returns.
    // Detaching the badge first keeps it alive for the caller, who deletes it.
    badge->setParent(nullptr);
    return ink;
}

TEST(ActiveLinkBadgeTest, WithoutALinkOnlyTheNotConnectedText) {
    ensureSettingsQtApplication();
    // The badge never gets a parent in this test, so it is deleted by hand at the end.
    auto* badge = new ActiveLinkBadge(std::nullopt, DisplaySenderLanguage::english);
    EXPECT_EQ(badge->objectName(), "active-link-badge");
    EXPECT_EQ(badge->text().toStdString(), settingsText("sender.settings.link_not_connected"));
    EXPECT_FALSE(badge->showsGlyph());
    delete badge;
}

TEST(ActiveLinkBadgeTest, EachLinkKindShowsTheCableGlyphWithItsOwnTextAndName) {
    ensureSettingsQtApplication();
    const struct {
        TransportKind kind;
        const char* name;
    } kinds[] = {{TransportKind::thunderboltBridge, "sender.connection.thunderbolt"},
                 {TransportKind::networkLink, "sender.connection.local_network"},
                 {TransportKind::usbCable, "sender.connection.usb_superspeed"}};
    for (const auto& k : kinds) {
        auto* badge = new ActiveLinkBadge(k.kind, DisplaySenderLanguage::english);
        EXPECT_EQ(badge->objectName(), "active-link-badge");
        EXPECT_EQ(badge->text().toStdString(), badgeText(k.kind, DisplaySenderLanguage::english));
        // Screen readers get the connection name, which comes from a different key than the
        // visible text checked above.
        EXPECT_EQ(badge->accessibleName().toStdString(), settingsText(k.name));
        EXPECT_TRUE(badge->showsGlyph());
        // Asks for more than a few stray dark pixels, without tying the test to the exact shape of
        // the glyph.
        EXPECT_GT(inkAtLeadingEdge(badge), 4) << toString(k.kind) << ": the glyph is drawn";
        delete badge;
    }
}

TEST(GPUBudgetToggleViewTest, TheSwitchCarriesItsIdentifierAndWritesThroughItsSetter) {
    ensureSettingsQtApplication();
    // Declared before the view because the setter holds a reference to it and must not outlive it.
    std::vector<bool> set;
    GPUBudgetToggleView view(DisplaySenderLanguage::english, true, [&](bool on) { set.push_back(on); });
    EXPECT_EQ(view.objectName(), "gpu-staging-path");
    EXPECT_TRUE(view.toggle()->isOn());
    EXPECT_EQ(view.toggle()->accessibleName().toStdString(), settingsText("sender.settings.gpu_staging_path"));
    // Calls the switch's callback directly instead of sending mouse events, so this checks the
    // wiring from switch to setter. One call must give exactly one entry, with the new value.
    view.toggle()->onToggle(false);
    EXPECT_EQ(set, std::vector<bool>{false});
}

// Only a stored boolean false turns the path off. Values of other types are not converted: the
// text "NO" and the number 0 both leave it on, as does having nothing stored.
TEST(GPUStagingSettingTest, OnUnlessAFlagSaysOff) {
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        bool expected;
    };
    const Case cases[] = {{"nothing", std::nullopt, true},
                          {"a text", DefaultsValue(std::string("NO")), true},
                          {"a number", DefaultsValue(int64_t(0)), true},
                          {"stored false", DefaultsValue(false), false},
                          {"stored true", DefaultsValue(true), true}};
    for (const auto& c : cases) {
        auto defaults = UserDefaults::ephemeral();
        // For the "nothing" case the key is left unset, which is different from storing a default.
        if (c.stored) defaults->set(TunableKeys::gpuStagingPath, *c.stored);
        EXPECT_EQ(gpuStagingPathEnabled(*defaults), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
