// The window layout keeper against a desktop in memory on a manual clock: the
// snapshot while streaming, the displaced record when the virtual display
// goes, the moves back when it returns, and what keeps it from moving.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "builtin/WindowLayoutAccess.hpp"
#include "builtin/WindowLayoutDisplays.hpp"
#include "builtin/WindowLayoutKeeper.hpp"
#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using TarnWindowLayout::Frame;
using TarnWindowLayout::Window;

constexpr uint32_t kVirtual = 2;
const Frame kVirtualBounds{1920, 0, 1280, 800};
const Frame kMainBounds{0, 0, 1920, 1080};

// A desktop of windows: moves succeed unless told otherwise.
struct FakeDesktop : WindowLayoutAccess {
    bool virtualPresent = true;
    bool held = false;
    uint64_t interactions = 0;
    std::vector<Window> list;
    std::vector<uint32_t> moved;

    bool mouseButtonHeld() override { return held; }
    uint64_t interactionCount() override { return interactions; }
    std::optional<Frame> displayBounds(uint32_t display) override {
        if (display == kVirtual && virtualPresent) return kVirtualBounds;
        return std::nullopt;
    }
    std::optional<TarnWindowLayout::Anchor> anchor(uint32_t, const std::optional<std::string>& uuid) override {
        TarnWindowLayout::Anchor a{"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", kMainBounds};
        if (uuid && *uuid != a.uuid) return std::nullopt;
        return a;
    }
    std::optional<std::vector<Window>> windows() override { return list; }
    bool move(const TarnWindowLayout::Move& m) override {
        for (auto& w : list)
            if (w.id == m.window.id) w.frame = m.destination;
        moved.push_back(m.window.id);
        return true;
    }
    Window& window(uint32_t id) {
        return *std::find_if(list.begin(), list.end(), [id](const Window& w) { return w.id == id; });
    }
};

struct KeeperRig {
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("main", true);
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    bool enabled = true;
    std::optional<std::string> file;
    int saves = 0;
    std::vector<std::string> lines;
    std::shared_ptr<WindowLayoutKeeper> keeper;

    KeeperRig() {
        desktop->list = {Window{5, 700, "org.example.Editor", "notes", {2000, 100, 400, 300}},
                         Window{6, 701, "org.example.Viewer", "", {2500, 300, 500, 400}},
                         Window{7, 702, "org.example.Term", "shell", {100, 100, 400, 300}}};
        keeper = make();
    }
    std::shared_ptr<WindowLayoutKeeper> make() {
        WindowLayoutKeeper::Parts parts;
        parts.enabled = [this] { return enabled; };
        parts.access = desktop;
        parts.load = [this] { return file; };
        parts.save = [this](const std::string& bytes) {
            file = bytes;
            ++saves;
        };
        parts.mainQueue = queue;
        parts.log = [this](const std::string& l) { lines.push_back(l); };
        return WindowLayoutKeeper::make(std::move(parts));
    }
    // Capture start and a streaming virtual display.
    void stream() {
        keeper->reloadSnapshot();
        keeper->displayAppeared(kVirtual);
        keeper->arrangementApplied();
        keeper->streamingChanged(true);
    }
    // The display goes and the desktop moves windows 5 and 6 onto the main display.
    void leave() {
        keeper->displayLeaving();
        desktop->virtualPresent = false;
        desktop->window(5).frame = {80, 100, 400, 300};
        desktop->window(6).frame = {580, 300, 500, 400};
        keeper->awaitDisplayReturn(true);
    }
    void comeBack() {
        desktop->virtualPresent = true;
        keeper->displayAppeared(kVirtual);
        keeper->arrangementApplied();
    }
};

TEST(WindowLayoutKeeper, WindowsMovedAwayComeBackWithinTheReturnWindow) {
    KeeperRig rig;
    rig.stream();
    ASSERT_TRUE(rig.keeper->snapshot().has_value());
    EXPECT_EQ(rig.keeper->snapshot()->windows.size(), 2u) << "only the windows on the virtual display";
    rig.leave();
    ASSERT_TRUE(rig.keeper->snapshot()->displaced.has_value());
    EXPECT_EQ(rig.keeper->snapshot()->displaced->size(), 2u);

    // The next link to this receiver: a new keeper reads the file back.
    rig.keeper = rig.make();
    rig.keeper->reloadSnapshot();
    rig.comeBack();
    EXPECT_TRUE(rig.keeper->returning());
    rig.queue->advance(0.25);
    EXPECT_EQ(rig.desktop->moved, (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(rig.desktop->window(5).frame, (Frame{2000, 100, 400, 300}));
    EXPECT_EQ(rig.lines.back(), "[windows] put back 2 of 2: unchanged displaced frames");
    rig.queue->advance(10);
    EXPECT_EQ(rig.desktop->moved.size(), 2u) << "a window put back is not moved again";
    EXPECT_EQ(rig.lines.back(), "[windows] put back 2 of 2: return check finished");
    EXPECT_FALSE(rig.keeper->returning());
}

TEST(WindowLayoutKeeper, InputBetweenLeavingAndRecordingOrAHeldButtonMovesNothing) {
    struct Case {
        const char* what;
        bool press;
        bool heldAtLeave;
    };
    for (const Case c : {Case{"a key press after the display left", true, false},
                         Case{"a button held when it left", false, true}}) {
        KeeperRig rig;
        rig.stream();
        rig.desktop->held = c.heldAtLeave;
        rig.keeper->displayLeaving();
        rig.desktop->held = false;
        rig.desktop->virtualPresent = false;
        rig.desktop->window(5).frame = {80, 100, 400, 300};
        if (c.press) rig.desktop->interactions += 1;
        rig.keeper->awaitDisplayReturn(true);
        rig.queue->advance(0.5);
        EXPECT_FALSE(rig.keeper->snapshot()->displaced.has_value()) << c.what;
        rig.comeBack();
        rig.queue->advance(11);
        EXPECT_TRUE(rig.desktop->moved.empty()) << c.what;
        EXPECT_EQ(rig.lines.back(), "[windows] put back 0 of 2: return check finished") << c.what;
    }
}

TEST(WindowLayoutKeeper, TheSecondRecordingAddsLateMovesAndKeepsTheFirstFrames) {
    KeeperRig rig;
    rig.stream();
    rig.keeper->displayLeaving();
    rig.desktop->virtualPresent = false;
    rig.desktop->window(5).frame = {80, 100, 400, 300};
    rig.keeper->awaitDisplayReturn(true);
    ASSERT_EQ(rig.keeper->snapshot()->displaced->size(), 1u);
    // Window 6 is moved late, and window 5 once more.
    rig.desktop->window(6).frame = {580, 300, 500, 400};
    rig.desktop->window(5).frame = {90, 100, 400, 300};
    rig.queue->advance(0.5);
    const auto& displaced = *rig.keeper->snapshot()->displaced;
    ASSERT_EQ(displaced.size(), 2u);
    EXPECT_EQ(displaced[0].frame.x, 80) << "the first recorded frame stays";
    EXPECT_EQ(displaced[1].id, 6u);
}

TEST(WindowLayoutKeeper, NoSnapshotWhileHeldInsideAReturnWindowOrWithTheSettingOff) {
    KeeperRig rig;
    rig.desktop->held = true;
    rig.stream();
    EXPECT_FALSE(rig.keeper->snapshot().has_value()) << "mouse held";
    EXPECT_EQ(rig.saves, 0);
    rig.desktop->held = false;
    rig.queue->advance(60);
    EXPECT_TRUE(rig.keeper->snapshot().has_value()) << "the minute timer takes one";
    EXPECT_EQ(rig.saves, 1);

    rig.leave();
    const int saves = rig.saves;
    rig.comeBack();
    rig.keeper->streamingChanged(true);
    EXPECT_EQ(rig.saves, saves) << "no snapshot inside the return window";

    KeeperRig off;
    off.enabled = false;
    off.keeper->streamingChanged(true);
    EXPECT_FALSE(off.keeper->streaming());
    EXPECT_FALSE(off.keeper->minuteTimerRunning());
}

TEST(WindowLayoutKeeper, ALidClosingEndsTheReturnWindowWithoutALine) {
    KeeperRig rig;
    rig.stream();
    rig.leave();
    rig.comeBack();
    rig.keeper->lidChanged(true);
    EXPECT_FALSE(rig.keeper->returning());
    rig.queue->advance(11);
    EXPECT_TRUE(rig.desktop->moved.empty());
    EXPECT_TRUE(rig.lines.empty());
}

TEST(WindowLayoutKeeper, DisplayChangesNoteTheLeavingAndTheReturn) {
    KeeperRig rig;
    rig.stream();
    rig.desktop->virtualPresent = false;
    rig.desktop->window(5).frame = {80, 100, 400, 300};
    rig.keeper->displaysChanged();
    EXPECT_TRUE(rig.keeper->awaitingDisplayReturn());
    EXPECT_FALSE(rig.keeper->streaming());
    rig.desktop->virtualPresent = true;
    rig.keeper->displaysChanged();
    EXPECT_TRUE(rig.keeper->returning());
    EXPECT_TRUE(rig.keeper->streaming());
    rig.queue->advance(0.25);
    EXPECT_EQ(rig.desktop->moved, (std::vector<uint32_t>{5}));
}

TEST(WindowLayoutDisplays, BoundsOfUsableDisplaysAndAnAnchorBuiltInFirst) {
    ScriptedDisplayConfiguration displays;
    displays.add(1, {0, 0, 1920, 1080});
    displays.add(2, {1920, 0, 1280, 800});
    displays.add(3, {-1440, 0, 1440, 900}, true);
    displays.displays[1].uuid = "AAAAAAAA-0000-0000-0000-000000000001";
    displays.displays[2].uuid = "AAAAAAAA-0000-0000-0000-000000000002";
    displays.displays[3].uuid = "AAAAAAAA-0000-0000-0000-000000000003";
    EXPECT_EQ(windowLayoutDisplayBounds(displays, 2), (Frame{1920, 0, 1280, 800}));
    EXPECT_EQ(windowLayoutDisplayBounds(displays, 0), std::nullopt);
    EXPECT_EQ(windowLayoutAnchor(displays, 2, std::nullopt)->uuid, "AAAAAAAA-0000-0000-0000-000000000003");
    EXPECT_EQ(windowLayoutAnchor(displays, 3, std::nullopt)->uuid, "AAAAAAAA-0000-0000-0000-000000000001");
    EXPECT_EQ(windowLayoutAnchor(displays, 2, "AAAAAAAA-0000-0000-0000-000000000001")->frame, kMainBounds);
    EXPECT_EQ(windowLayoutAnchor(displays, 1, "AAAAAAAA-0000-0000-0000-000000000001"), std::nullopt);
    displays.displays[2].mirrors = 1;
    EXPECT_EQ(windowLayoutDisplayBounds(displays, 2), std::nullopt) << "mirrored";
    displays.displays[3].active = false;
    EXPECT_EQ(windowLayoutAnchor(displays, 2, "AAAAAAAA-0000-0000-0000-000000000003"), std::nullopt) << "inactive";
}

TEST(WindowLayoutKeeper, SavedFileIsOwnerOnlyInItsFolder) {
    testing::TempDir dir;
    const auto file = WindowLayoutKeeper::layoutFile(dir / "Window layouts", "identity|640x480");
    std::vector<std::string> lines;
    auto log = [&](const std::string& l) { lines.push_back(l); };
    ASSERT_TRUE(WindowLayoutKeeper::writeLayoutFile(file, "{}", log));
    EXPECT_EQ(WindowLayoutKeeper::readLayoutFile(file), "{}");
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(file).permissions() & perms::all, perms::owner_read | perms::owner_write);
    EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & perms::all, perms::owner_all);
    // A file where the folder should be.
    ASSERT_TRUE(WindowLayoutKeeper::writeLayoutFile(dir / "blocker", "", log));
    EXPECT_FALSE(WindowLayoutKeeper::writeLayoutFile(dir / "blocker" / "x.json", "{}", log));
    EXPECT_EQ(lines, (std::vector<std::string>{"[windows] snapshot could not be saved"}));
}

}  // namespace
}  // namespace tarnwick
