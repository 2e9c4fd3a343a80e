// The panel's backlight among several kernel interfaces: by type (firmware,
// then platform, then raw), without those sysfs ties to another connector,
// the panel's own connector first among one type.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/BacklightChoice.hpp"
#include "tests/support/FakeFileTree.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

namespace {

// The fields go into the files as text. Brightness and maximum come last and have defaults, so a
// row names them only when the level matters, as with a maximum of "0".
struct Interface {
    std::string name, type;
    std::string connector;  // the DRM connector folder its "device" leads to; empty: none
    std::string brightness = "40", maximum = "100";
};

// A backlight folder as sysfs lays it out, the connectors under "drm/".
std::filesystem::path layOut(const tarnwick::testing::FakeFileTree& tree, const std::vector<Interface>& interfaces) {
    for (const auto& i : interfaces) {
        const std::string folder = "backlight/" + i.name + "/";
        tree.write(folder + "brightness", i.brightness + "\n");
        tree.write(folder + "max_brightness", i.maximum + "\n");
        // An empty type leaves the file out altogether instead of writing a blank one; the row
        // about a missing type file depends on this.
        if (!i.type.empty()) tree.write(folder + "type", i.type + "\n");
        if (!i.connector.empty()) {
            tree.dir("drm/" + i.connector);
            tree.link(folder + "device", "drm/" + i.connector);
        }
    }
    // Made even when no interface is listed, so the "nothing there" row looks into an empty
    // folder, not a missing one.
    tree.dir("backlight");
    return tree / "backlight";
}

TEST(BacklightChoice, ThePreferredInterfaceDrivesThePanel) {
    // Each row gives the folders, the panel's name as the caller knows it, and the interface that
    // must win. The panel "eDP1" has to match the folder "card0-eDP-1" although the hyphen
    // differs. With no panel known, a tie to a connector excludes nothing, so a_raw comes before
    // b_raw by name. A maximum of 0 takes acpi_video0 out of the running, though firmware would
    // otherwise rank first.
    const struct {
        const char* what;
        std::vector<Interface> interfaces;
        std::optional<std::string> panel;
        std::optional<std::string> chosen;
    } cases[] = {
        {"firmware before raw", {{"acpi_video0", "firmware", ""}, {"intel_backlight", "raw", "card0-eDP-1"}}, "eDP-1",
         "acpi_video0"},
        {"platform before raw", {{"thinkpad_screen", "platform", ""}, {"intel_backlight", "raw", "card0-eDP-1"}},
         "eDP-1", "thinkpad_screen"},
        {"firmware before platform", {{"thinkpad_screen", "platform", ""}, {"acpi_video0", "firmware", ""}}, std::nullopt,
         "acpi_video0"},
        {"raw alone", {{"intel_backlight", "raw", "card0-eDP-1"}}, "eDP-1", "intel_backlight"},
        {"another connector's raw is left out",
         {{"amdgpu_bl0", "raw", "card1-DP-2"}, {"intel_backlight", "raw", "card0-eDP-1"}}, "eDP-1", "intel_backlight"},
        {"the display server's spelling of the panel", {{"amdgpu_bl0", "raw", "card1-DP-2"}, {"nv_bl", "raw", "card0-eDP-1"}},
         "eDP1", "nv_bl"},
        {"only another connector's", {{"amdgpu_bl0", "raw", "card1-DP-2"}}, "eDP-1", std::nullopt},
        {"no panel known: by type, then name", {{"b_raw", "raw", "card1-DP-2"}, {"a_raw", "raw", ""}}, std::nullopt,
         "a_raw"},
        {"one tied to the panel before one tied to none",
         {{"a_raw", "raw", ""}, {"intel_backlight", "raw", "card0-eDP-1"}}, "eDP-1", "intel_backlight"},
        {"an unreadable firmware one does not count",
         {{"acpi_video0", "firmware", "", "40", "0"}, {"intel_backlight", "raw", "card0-eDP-1"}}, "eDP-1",
         "intel_backlight"},
        {"no type file ranks after raw", {{"a_old", "", ""}, {"z_raw", "raw", ""}}, std::nullopt, "z_raw"},
        {"nothing there", {}, "eDP-1", std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh folder for each row, since interfaces left from the row before would join the
        // choice.
        tarnwick::testing::TempDir dir;
        const auto root = layOut(tarnwick::testing::FakeFileTree(dir.path()), c.interfaces);
        const auto chosen = chooseBacklight(root, c.panel);
        // Only the name is compared, and no choice at all has to match an empty expectation, so a
        // row fails both on a wrong interface and on an unexpected one.
        EXPECT_EQ(chosen ? std::optional(chosen->name) : std::nullopt, c.chosen) << c.what;
    }
}

TEST(BacklightChoice, TheChoiceCarriesItsLevelTypeAndConnector) {
    tarnwick::testing::TempDir dir;
    // 300 of 1200 gives the level 0.25. The description names the connector without its card, so
    // "card0-eDP-1" is shown as "eDP-1".
    const auto root = layOut(tarnwick::testing::FakeFileTree(dir.path()), {{"intel_backlight", "raw", "card0-eDP-1", "300", "1200"}});
    const auto chosen = chooseBacklight(root, "eDP-1");
    ASSERT_TRUE(chosen);
    EXPECT_DOUBLE_EQ(chosen->level(), 0.25);
    EXPECT_EQ(chosen->maximum, 1200);
    EXPECT_EQ(chosen->describe(), "intel_backlight (raw, eDP-1)");
}

}  // namespace
