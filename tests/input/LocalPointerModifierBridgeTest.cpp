// Lending the iMac's held modifiers to this computer's own pointer, against a
// stand-in tap; and the X11 form, where no tap can be made.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "input/InputDebugLog.hpp"
#include "input/LocalPointerModifierBridge.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

namespace {

struct StandInPointerTap : LocalPointerTap {
    int* enabled;
    bool* alive;
    StandInPointerTap(int* e, bool* a) : enabled(e), alive(a) { *alive = true; }
    ~StandInPointerTap() override { *alive = false; }
    void enable() override { ++*enabled; }
};

std::string logText(InputDebugLog& log, const std::filesystem::path& folder) {
    // Flushed before reading, so that what was logged so far is in the file.
    log.flush();
    std::ifstream in(folder / "input-debug.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LocalPointerModifierBridge, LendsHeldModifiersToLocalClicksOnly) {
    tarnwick::testing::TempDir dir;
    auto log = std::make_shared<InputDebugLog>(dir.path() / "unused", true);
    log->setCustomFolder(dir.path());
    int enabled = 0;
    bool alive = false;
    int made = 0;
    LocalPointerModifierBridge bridge(
        [&](auto) {
            ++made;
            return std::make_unique<StandInPointerTap>(&enabled, &alive);
        },
        log);
    bridge.update(ModifierFlag::capsLock);
    EXPECT_EQ(made, 0) << "caps lock alone makes no tap";
    bridge.update(ModifierFlag::shift | ModifierFlag::capsLock);
    ASSERT_TRUE(bridge.running());
    EXPECT_EQ(enabled, 1);

    struct Case {
        uint32_t type;
        uint64_t flags, userData, expected;
    };
    // The bridge holds shift and caps lock here, yet only shift is lent. It is added to the
    // event's own flags: a drag with command leaves with command and shift.
    const Case cases[] = {
        {SyntheticEventType::leftMouseDown, 0, 0, ModifierFlag::shift},
        {SyntheticEventType::leftMouseDragged, ModifierFlag::command, 0, ModifierFlag::command | ModifierFlag::shift},
        {SyntheticEventType::leftMouseUp, 0, injectedEventTag, 0},  // our own events pass untouched
        {SyntheticEventType::mouseMoved, 0, 0, 0},                   // not watched
        {SyntheticEventType::leftMouseDown, ModifierFlag::shift, 0, ModifierFlag::shift},  // unchanged, not logged
    };
    for (const auto& c : cases) {
        SyntheticEvent event;
        event.type = c.type;
        event.flags = c.flags;
        event.userData = c.userData;
        EXPECT_EQ(bridge.handleTapEvent(c.type, event).flags, c.expected) << c.type;
    }
    bridge.handleTapEvent(kTapDisabledByTimeout, {});
    bridge.handleTapEvent(kTapDisabledByTimeout, {});
    // One enable when the tap was made and one for each of the two time-outs.
    EXPECT_EQ(enabled, 3);
    bridge.update(0);
    EXPECT_FALSE(alive) << "the tap goes with the last modifier";
    const std::string text = logText(*log, dir.path());
    // The three texts looked for below account for the whole log, so the changed drag and the
    // second time-out add no line of their own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_NE(text.find("sender local-pointer modifier bridge active"), std::string::npos);
    EXPECT_NE(text.find("sender local click with remote modifiers=131072"), std::string::npos);
    EXPECT_NE(text.find("[input] event tap re-enabled after a timeout"), std::string::npos);
}

TEST(LocalPointerModifierBridge, WithoutATapItSaysSoAndStaysOff) {
    tarnwick::testing::TempDir dir;
    auto log = std::make_shared<InputDebugLog>(dir.path() / "unused", true);
    log->setCustomFolder(dir.path());
    LocalPointerModifierBridge bridge(nullptr, log);
    // Option would call for a tap, but the null factory can give none: the bridge stays off and
    // logs the reason.
    bridge.update(ModifierFlag::option);
    EXPECT_FALSE(bridge.running());
    EXPECT_NE(logText(*log, dir.path()).find("sender local-pointer modifier bridge unavailable; check Accessibility"),
              std::string::npos);
}

}  // namespace
