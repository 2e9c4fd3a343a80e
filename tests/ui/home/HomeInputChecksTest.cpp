// The checks the keyboard page lists while the iMac drives this computer:
// nothing for the other roles, never screen recording or a check without a
// permission, nothing that passed, and the list's own order; and the display
// preview's two palettes.
#include "ui/home/HomeInputChecks.hpp"

#include <gtest/gtest.h>

#include "kit/PreviewPalette.hpp"

namespace tarnwick {
namespace {

using State = ConfigurationCheckState;

// The title key is derived from the id, so two checks made here differ in both. Fields not set
// here keep their defaults.
ConfigurationCheck check(const char* id, std::optional<TarnPermission> permission, State state) {
    ConfigurationCheck c;
    c.id = id;
    c.titleKey = std::string("title.") + id;
    c.permission = permission;
    c.state = state;
    return c;
}

// Reduces the checks to their ids in the given order, so one comparison covers both which checks
// were kept and how they are ordered.
std::vector<std::string> ids(const std::vector<ConfigurationCheck>& checks) {
    std::vector<std::string> out;
    for (const auto& c : checks) out.push_back(c.id);
    return out;
}

TEST(HomeInputChecks, KeepsUnpassedInputPermissionsInOrderOnlyWhileTheIMacDrives) {
    // There is an entry for each reason to drop a check: screen for its permission, path for
    // having none, macAccess for having passed. Pending counts as not passed, so imacAccess stays
    // along with imacInput and microphone.
    const std::vector<ConfigurationCheck> checks{
        check("imacInput", TarnPermission::inputMonitoring, State::attention),
        check("screen", TarnPermission::screenRecording, State::attention),
        check("path", std::nullopt, State::attention),
        check("imacAccess", TarnPermission::accessibility, State::pending),
        check("macAccess", TarnPermission::accessibility, State::passed),
        check("microphone", TarnPermission::microphone, State::attention),
    };
    struct Case {
        InputControlRole role;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {InputControlRole::off, {}},
        {InputControlRole::senderMaster, {}},
        {InputControlRole::receiverMaster, {"imacInput", "imacAccess", "microphone"}},
    };
    for (const auto& c : cases) {
        // Adds the role's number to a failure, since the three cases share one expectation.
        SCOPED_TRACE(int(c.role));
        EXPECT_EQ(ids(inputChecksNeedingAttention(checks, c.role)), c.expected);
    }
    // The input's order is kept, whatever it is.
    const std::vector<ConfigurationCheck> reversed(checks.rbegin(), checks.rend());
    EXPECT_EQ(ids(inputChecksNeedingAttention(reversed, InputControlRole::receiverMaster)),
              (std::vector<std::string>{"microphone", "imacAccess", "imacInput"}));
}

TEST(PreviewPalette, NightAndRegularSkiesAndGlowsFadingOutAtTheirLastStop) {
    const PreviewPalette& regular = previewPalette(false);
    const PreviewPalette& night = previewPalette(true);
    // Compares addresses, not contents: both calls must return the same lasting object, because
    // the references are kept and used further down.
    EXPECT_EQ(&regular, &previewPalette(false)) << "made once";
    EXPECT_NE(regular, night);
    // The last two numbers of a stop are its opacity and its location, so this one is opaque and
    // lies at 0.55.
    EXPECT_EQ(regular.sky[1], (PreviewPaletteStop{140, 63, 30, 1, 0.55}));
    EXPECT_EQ(night.sky[2], (PreviewPaletteStop{58, 55, 52, 1, 1}));
    EXPECT_EQ(regular.glow[0], (PreviewPaletteStop{255, 241, 214, 1, 0}));
    EXPECT_EQ(night.glow[2], (PreviewPaletteStop{207, 209, 214, 1, 0.62}));
    for (const PreviewPalette* palette : {&regular, &night}) {
        EXPECT_EQ(palette->glow.back().opacity, 0);
        EXPECT_EQ(palette->glow.back().location, 0.74);
        // Starting at 1 lets each stop be compared with the one before it. Two stops at the same
        // location fail as well.
        for (size_t i = 1; i < palette->sky.size(); ++i) EXPECT_LT(palette->sky[i - 1].location, palette->sky[i].location);
        // The condition leaves out the last stop, the one that fades to 0, and adding to i avoids
        // the wrap that size() - 1 has on an empty list.
        for (size_t i = 0; i + 1 < palette->glow.size(); ++i) EXPECT_EQ(palette->glow[i].opacity, 1);
    }
}

}  // namespace
}  // namespace tarnwick
