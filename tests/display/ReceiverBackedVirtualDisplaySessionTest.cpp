/*
 * Runs the virtual display session against in-memory platforms and a hand-driven clock, so
 * creation, mode choice, colour profile retries and teardown can be followed without a display
 * server. A test sets what the fakes will answer, calls create(), then advances the clock to let
 * waits and retries run. Mode changes reach the mode memory through the platform's callbacks and
 * the main queue, which has to be run before a stored mode can be read. The remaining tests use
 * the mode memory alone, for its lifetime and its thread rule.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "display/ReceiverBackedVirtualDisplaySession.hpp"
#include "display/VirtualDisplayModeMemory.hpp"
#include "display/x11/X11VirtualDisplayPlatform.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/display/DisplayTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// A platform that records what it is asked and lists modes once told to.
struct FakePlatform : VirtualDisplayPlatform {
    // Counts its own destruction in the owner, which is how tests see that the session let go of a
    // display. It holds a plain reference, so the FakePlatform must outlive it.
    struct Display : VirtualDisplayObject {
        FakePlatform& owner;
        DisplayID id = 0;
        explicit Display(FakePlatform& o) : owner(o) {}
        ~Display() override { owner.released += 1; }
        bool applySettings(const VirtualDisplaySettings& s) override {
            // Recorded before the refusal, so a test can inspect settings that were turned down. A
            // refused display keeps the ID 0.
            owner.settings = s;
            if (owner.refuseSettings) return false;
            // Copied when the settings are accepted; changing nextID later affects the next
            // display, not this one.
            id = owner.nextID;
            return true;
        }
        DisplayID displayID() const override { return id; }
    };
    // Stays empty until createDisplay is called, so an empty descriptor proves that the platform
    // was not asked for a display.
    std::optional<VirtualDisplayDescriptor> descriptor;
    std::optional<VirtualDisplaySettings> settings;
    bool refuseSettings = false;
    bool transferFunctions = true;
    DisplayID nextID = 42;
    int released = 0;
    // One list for every display ID, empty by default. Leaving it empty imitates a display whose
    // modes have not been listed yet.
    std::vector<DisplayModeInfo> modes;
    std::optional<DisplayModeInfo> current;
    std::map<uint64_t, std::function<void(DisplayID, uint32_t)>> callbacks;
    uint64_t registrations = 0;

    std::shared_ptr<VirtualDisplayObject> createDisplay(const VirtualDisplayDescriptor& d) override {
        descriptor = d;
        return std::make_shared<Display>(*this);
    }
    bool isModeInitialiserWithTransferFunctionAvailable() override { return transferFunctions; }
    bool canMakeMode(const VirtualDisplayModeSpec& m) override { return m.width > 0; }
    std::vector<DisplayModeInfo> copyAllModes(DisplayID) override { return modes; }
    bool setDisplayMode(DisplayID d, const DisplayModeInfo& m) override {
        // Stored before the callbacks run, so a callback that asks for currentMode gets the new
        // mode. The callbacks run inside this loop and must not remove their own registration, as
        // that would invalidate the iterator.
        current = m;
        for (const auto& [n, callback] : callbacks) callback(d, displaySetModeFlag);
        return true;
    }
    std::optional<DisplayModeInfo> currentMode(DisplayID) override { return current; }
    uint32_t bitsPerSample(DisplayID) override { return 8; }
    bool supportsHDRMode(DisplayID) override { return false; }
    uint64_t registerReconfigurationCallback(std::function<void(DisplayID, uint32_t)> c) override {
        // Incremented before use, so registrations start at 1 and a removed number is not handed
        // out again.
        callbacks[++registrations] = std::move(c);
        return registrations;
    }
    void removeReconfigurationCallback(uint64_t registration) override { callbacks.erase(registration); }
};

struct FakeColour : ColourProfilePlatform {
    int refusals = 0;  // refuse this many attempts (negative: always)
    std::vector<std::filesystem::path> assigned;
    bool setCustomDisplayProfile(const std::filesystem::path& p, DisplayID) override {
        if (refusals != 0) {
            // A negative count is left as it is and so refuses for ever; a positive one runs down
            // to 0, after which attempts succeed.
            if (refusals > 0) --refusals;
            return false;
        }
        assigned.push_back(p);
        return true;
    }
    std::optional<DisplayProfile> displayProfile(DisplayID) override {
        if (assigned.empty()) return std::nullopt;
        // The name is fixed whatever was assigned; the path, taken from the latest assignment, is
        // what tells profiles apart.
        return DisplayProfile{"Display P3", assigned.back()};
    }
};

MonitorDisplayProfile studio() {
    auto p = testing::studioProfile();
    p.tileDeep = 1;
    return p;
}

// Gives each test a fresh session wired to the fakes. Members are destroyed in reverse order, so
// memory, declared before session, outlives it; the session is handed a plain pointer to it.
struct VirtualDisplaySession : ::testing::Test {
    testing::TempDir folder;
    ManualClock clock;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<FakeColour> colour = std::make_shared<FakeColour>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    // Has its own defaults store, separate from the one given to the session, so remembered modes
    // do not mix with the session's settings.
    VirtualDisplayModeMemory memory{UserDefaults::ephemeral()};
    std::shared_ptr<ReceiverBackedVirtualDisplaySession> session;
    int settingsChanged = 0;
    std::vector<std::string> colourLines;
    testing::LogRecorder logs;

    void SetUp() override {
        // The text is not a real ICC profile. The tests compare paths, so it is enough that files
        // with these names exist.
        std::ofstream(folder / "Display P3.icc") << "p3";
        std::ofstream(folder / "sRGB Profile.icc") << "srgb";
        VirtualDisplayServices s;
        s.platform = platform;
        s.colourPlatform = colour;
        s.colourFolder.folder = folder.path();
        s.clock = clock.clock();
        s.defaults = defaults;
        s.modeMemory = &memory;
        session = std::make_shared<ReceiverBackedVirtualDisplaySession>(s);
        session->onDisplaySettingsChanged = [this] { ++settingsChanged; };
        session->colourProfileLog = [this](const std::string& l) { colourLines.push_back(l); };
    }
    // Mode events posted to the main queue refer to this fixture's memory: run them now.
    void TearDown() override { testing::mainQueue()->runUntilIdle(); }
    ReceiverBackedVirtualDisplaySession::CreateRequest request(ColourProfileChoice choice = ColourProfileChoice::customise()) {
        ReceiverBackedVirtualDisplaySession::CreateRequest r;
        r.profile = studio();
        r.productID = 0x608B;
        r.serialNumber = 0x20275D8A;
        r.identity = "abc";
        r.colourProfileChoice = choice;
        return r;
    }
    bool create(ReceiverBackedVirtualDisplaySession::CreateRequest r) {
        // The guard lasts for the createDisplay call alone. Waits and retries that the clock
        // starts later run after it has gone.
        testing::TestHostOff real;
        return session->createDisplay(r);
    }
};

TEST_F(VirtualDisplaySession, ATestCopyNeverMakesARealDisplay) {
    // What the services' builder hands a test copy.
    EXPECT_FALSE(systemVirtualDisplayServices(":999").makesRealDisplays);
    VirtualDisplayServices s;
    s.platform = platform;
    s.modeMemory = &memory;
    s.makesRealDisplays = false;
    session = std::make_shared<ReceiverBackedVirtualDisplaySession>(s);
    EXPECT_FALSE(session->createDisplay(request()));
    EXPECT_FALSE(platform->descriptor);
    EXPECT_TRUE(logs.contains("Tarnwick: a test copy never creates a real virtual display (inject createDisplay)"));
    // makesRealDisplays is still false here; the override's own answer becomes the result.
    session->createDisplayOverride = [](const ColourProfileChoice&, const std::optional<std::string>&) { return true; };
    EXPECT_TRUE(session->createDisplay(request()));
}

TEST_F(VirtualDisplaySession, CreatesTheDescribedDisplayWithTwinModesAndIdentity) {
    // Listed before creation, so the mode is set within create() and the clock need not move.
    platform->modes = {{2560, 1440, 5120, 2880, 60}};
    ASSERT_TRUE(create(request()));
    const auto& d = *platform->descriptor;
    EXPECT_EQ(d.name, "Studio · 5K");
    EXPECT_EQ(d.vendorID, 0xEEEEu);
    EXPECT_EQ(d.maxPixelsWide, 5120u);
    // 5120 pixels at 218 per inch are about 23.49 inches, or 596.5 mm.
    EXPECT_NEAR(d.widthMillimetres, 5120 / 218.0 * 25.4, 1e-9);
    EXPECT_EQ(d.whitePoint, (DisplayPoint{0.3125, 0.3291}));
    ASSERT_EQ(platform->settings->modes.size(), 2u);  // deep tiles, "sdr": function 1 with its SDR twin
    EXPECT_EQ(platform->settings->modes[0].transferFunction, 1u);
    EXPECT_EQ(platform->settings->modes[1].transferFunction, 0u);
    EXPECT_TRUE(platform->settings->hiDPI);
    EXPECT_EQ(session->displayID(), 42u);
    EXPECT_EQ(session->receiverPanelName(), "Studio's iMac");
    EXPECT_EQ(session->identityDescription(), "vendor=0xeeee product=0x608b serial=0x20275d8a");
    EXPECT_EQ(platform->current, (DisplayModeInfo{2560, 1440, 5120, 2880, 60}));
    // The key joins the product ID and serial number in decimal with the identity: 0x608B is 24715
    // and 0x20275D8A is 539450762.
    EXPECT_EQ(memory.trackedDisplays().at(42), "24715-539450762-abc");
    EXPECT_TRUE(logs.contains("Tarnwick: virtual display 42: 2 mode(s), bits per sample 8, no HDR mode (SDR only)"));
    EXPECT_EQ(settingsChanged, 2);  // the destroy that begins every creation, then the creation

    session->destroyDisplay();
    EXPECT_EQ(session->displayID(), 0u);
    EXPECT_EQ(session->identityDescription(), "");
    EXPECT_TRUE(memory.trackedDisplays().empty());
    // The destroy at the start of create() found no display to release, so this is the first one.
    EXPECT_EQ(platform->released, 1);
    EXPECT_EQ(settingsChanged, 3);
}

TEST(VirtualDisplayModeMemory, ItsRegistrationEndsWithItAndPostedEventsAreDropped) {
    auto platform = std::make_shared<FakePlatform>();
    auto defaults = UserDefaults::ephemeral();
    platform->current = DisplayModeInfo{1280, 720, 2560, 1440, 60};
    {
        VirtualDisplayModeMemory memory(defaults);
        memory.registerWith(platform);
        memory.registerWith(platform);  // once only
        EXPECT_TRUE(memory.isRegistered());
        EXPECT_EQ(platform->callbacks.size(), 1u);
        memory.track(7, "kept");
        platform->setDisplayMode(7, *platform->current);  // posted, not yet run
        // The callback just posts to the main queue; the mode is saved when the queue runs, so
        // loading before this would find nothing.
        testing::mainQueue()->runUntilIdle();
        EXPECT_TRUE(memory.load("kept"));
        memory.track(8, "dropped");
        platform->setDisplayMode(8, *platform->current);  // posted; the memory goes before it runs
    }
    // The destructor removed the registration, so later mode changes cannot call into the
    // destroyed memory.
    EXPECT_TRUE(platform->callbacks.empty());
    testing::mainQueue()->runUntilIdle();  // must not reach the memory that is gone
    EXPECT_FALSE(defaults->dataForKey(VirtualDisplayModeMemory::defaultsKey("dropped")));
    EXPECT_TRUE(defaults->dataForKey(VirtualDisplayModeMemory::defaultsKey("kept")));
}

TEST(VirtualDisplayModeMemoryDeathTest, IsUsedOnTheMainQueueOnly) {
    // The statement starts a thread, and forking a process that may have threads is fragile. This
    // style runs the test binary afresh for the child instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VirtualDisplayModeMemory memory(UserDefaults::ephemeral());
    memory.track(1, "here");  // a test's thread drives the main queue
    // Where NDEBUG is defined, the macro simply runs the statement and expects no death, so the
    // check has force in debug builds.
    EXPECT_DEBUG_DEATH(std::thread([&] { memory.track(2, "elsewhere"); }).join(), "off the object's queue");
}

// A render-matched mode is made at twice its size (its backing is the
// stream's) even for a receiver that is not HiDPI; one whose backing does not
// fit the panel falls back to the receiver's own mode, as the receiver has it.
TEST_F(VirtualDisplaySession, ARenderMatchedModeIsMadeAtTwiceItsSizeWhenItFits) {
    struct Case {
        const char* name;
        int64_t panelWidth, panelHeight;
        uint32_t madeWidth, madeHeight;
        bool hiDPI;
        const char* label;
    };
    // The override 1280 x 720 needs 2560 x 1440 pixels. A 2560 x 1600 panel holds that; a 1280 x
    // 800 panel does not, so its own size is made, without HiDPI.
    const Case cases[] = {
        {"the backing fits", 2560, 1600, 1280, 720, true, "Studio · 1440p"},
        {"the backing exceeds the panel", 1280, 800, 1280, 800, false, "Studio · 1280 × 800"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request();
        r.profile.panelWidth = c.panelWidth;
        r.profile.panelHeight = c.panelHeight;
        r.profile.modeWidth = c.panelWidth;
        r.profile.modeHeight = c.panelHeight;
        r.profile.hiDPI = false;
        r.modeOverride = ModeSize{1280, 720};
        ASSERT_TRUE(create(r));
        EXPECT_EQ(platform->settings->hiDPI, c.hiDPI);
        ASSERT_FALSE(platform->settings->modes.empty());
        EXPECT_EQ(platform->settings->modes[0].width, c.madeWidth);
        EXPECT_EQ(platform->settings->modes[0].height, c.madeHeight);
        EXPECT_EQ(platform->descriptor->name, c.label);
    }
    // Both cases share one log, so a count of 1 shows that the fitting case did not report a
    // fallback.
    EXPECT_EQ(logs.count("Tarnwick: mode override 1280x720 needs a 2560x1440 backing store, exceeds panel 1280x800; "
                         "falling back to receiver profile"),
              1u);
}

TEST_F(VirtualDisplaySession, RefusedSettingsLeaveNoDisplay) {
    platform->refuseSettings = true;
    EXPECT_FALSE(create(request()));
    EXPECT_EQ(session->displayID(), 0u);
    // The display object had been created before its settings were refused, so it must be released
    // as well as forgotten.
    EXPECT_EQ(platform->released, 1);
}

TEST_F(VirtualDisplaySession, ModeIsSetOnceListedAndRememberedModeWinsNextTime) {
    ASSERT_TRUE(create(request()));
    // No modes are listed yet, so creation succeeds without setting one and leaves a wait on the
    // clock.
    EXPECT_FALSE(platform->current);
    clock.advance(0.5);
    // Both modes have the same size in points. With nothing remembered, the one with the 5120 x
    // 2880 backing is chosen.
    platform->modes = {{2560, 1440, 5120, 2880, 60}, {2560, 1440, 2560, 1440, 60}};
    clock.advance(0.05);
    EXPECT_EQ(platform->current, (DisplayModeInfo{2560, 1440, 5120, 2880, 60}));
    // The user picks another mode: the memory keeps it for this receiver.
    platform->setDisplayMode(42, {2560, 1440, 2560, 1440, 60});
    // Saving happens on the main queue, so it must run before the load and before the next
    // creation looks for a remembered mode.
    testing::mainQueue()->runUntilIdle();
    EXPECT_EQ(memory.load("24715-539450762-abc"), (DisplayModeInfo{2560, 1440, 2560, 1440, 60}));
    ASSERT_TRUE(create(request()));
    EXPECT_EQ(platform->current, (DisplayModeInfo{2560, 1440, 2560, 1440, 60}));
    // Another identity shares nothing.
    auto other = request();
    // The identity is part of the key, so one changed letter finds no remembered mode and the
    // larger backing is chosen again.
    other.identity = "abd";
    ASSERT_TRUE(create(other));
    EXPECT_EQ(platform->current, (DisplayModeInfo{2560, 1440, 5120, 2880, 60}));
    // Modes that never come: the platform's default stays after two seconds.
    platform->modes.clear();
    // Cleared so that the mode left by the previous creation cannot be taken for one set by the
    // next.
    platform->current.reset();
    ASSERT_TRUE(create(request()));
    clock.advance(2.5);
    EXPECT_FALSE(platform->current);
    // Nothing left pending shows that the wait gives up rather than polling on.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(VirtualDisplaySession, ColourProfileChoicesAndStandIns) {
    ASSERT_TRUE(create(request(ColourProfileChoice::customise())));
    EXPECT_TRUE(colour->assigned.empty());
    EXPECT_TRUE(logs.contains("Tarnwick: virtual display 42 colour profile: left to the desktop"));

    ASSERT_TRUE(create(request(ColourProfileChoice::custom(folder / "gone.icc"))));
    ASSERT_EQ(colour->assigned.size(), 1u);
    EXPECT_EQ(colour->assigned[0], folder / "Display P3.icc");
    // False although the Display P3 file was assigned: it was a substitute for the missing
    // profile, not the user's choice.
    EXPECT_FALSE(session->assignedDisplayP3());
    EXPECT_EQ(colourLines, (std::vector<std::string>{"Tarnwick: colour profile " + (folder / "gone.icc").string() +
                                                     " is not installed; using Display P3"}));

    auto r = request(ColourProfileChoice::imac());
    // With the imac choice, the receiver's reported colour space picks the file, here the sRGB
    // one.
    r.receiverColourSpace = "SRGB";
    ASSERT_TRUE(create(r));
    EXPECT_EQ(colour->assigned.back(), folder / "sRGB Profile.icc");
    ASSERT_TRUE(create(request(ColourProfileChoice::displayP3())));
    EXPECT_TRUE(session->assignedDisplayP3());
    auto read = session->colourProfileAssigner().readDisplayColourProfile(42, true);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->second);
    // Display ID 0 means no display, so there is no profile to read.
    EXPECT_FALSE(session->colourProfileAssigner().readDisplayColourProfile(0, true));
}

TEST_F(VirtualDisplaySession, RefusedProfileIsRetriedEveryHalfSecond) {
    // Attempts at 0, 0.5 and 1.0 s are refused and the one at 1.5 s succeeds, which is the time in
    // the log line.
    colour->refusals = 3;  // the first try and two retries fail
    ASSERT_TRUE(create(request(ColourProfileChoice::displayP3())));
    // Read after create() so that the notifications of the creation itself are left out of the
    // difference.
    int before = settingsChanged;
    clock.runAll();
    EXPECT_TRUE(logs.contains("Tarnwick: virtual display 42 colour profile: Display P3.icc assigned (after 1.5 s)"));
    EXPECT_EQ(settingsChanged - before, 3);
    EXPECT_TRUE(session->assignedDisplayP3());

    // Every attempt now fails, so runAll() can return only because the session stops retrying and
    // leaves the profile alone.
    colour->refusals = -1;
    ASSERT_TRUE(create(request(ColourProfileChoice::displayP3())));
    clock.runAll();
    EXPECT_TRUE(logs.contains("Tarnwick: virtual display 42 colour profile: not accepted by the X server, left to the desktop"));

    // A display destroyed during the retries: no further attempt and no final line.
    platform->nextID = 43;
    // Refusals are still unlimited here. The new ID 43 keeps this display's log lines apart from
    // the failure already logged for 42.
    ASSERT_TRUE(create(request(ColourProfileChoice::displayP3())));
    // Past the first retry at 0.5 s and short of the next at 1.0 s, so the display goes while a
    // retry is due.
    clock.advance(0.6);
    session->destroyDisplay();
    clock.runAll();
    EXPECT_FALSE(logs.contains("virtual display 43 colour profile: not accepted"));

    // Set before create(), and put back when the test ends. It overrides the Display P3 choice
    // even though the platform would now accept a profile.
    testing::ScopedEnvironment keep("TK_VD_PROFILE", "keep");
    colour->refusals = 0;
    platform->nextID = 44;
    ASSERT_TRUE(create(request(ColourProfileChoice::displayP3())));
    // The mode list is empty throughout this test, which is why the mode wait is still pending.
    EXPECT_EQ(clock.pendingCount(), 1u);  // only the mode wait, no retries
    EXPECT_TRUE(logs.contains("Tarnwick: virtual display 44 colour profile: left to the desktop"));
}

}  // namespace
}  // namespace tarnwick
