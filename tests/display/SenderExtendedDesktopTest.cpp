/*
 * Drives SenderExtendedDesktop through joining, placing, mirroring and saving a virtual display,
 * with a scripted display configuration, in-memory settings and a clock the test moves by hand.
 * The fixture hands the desktop a session made of callbacks that read the fixture's fields, so a
 * test changes the world by assigning a field between two calls. Delayed work runs when the clock
 * is advanced, which makes the timing checks exact. Results are read from the scripted displays,
 * from their count of configurations begun and completed, from the recorded log lines and from the
 * callbacks' counters.
 */
#include <gtest/gtest.h>

#include "display/SenderExtendedDesktop.hpp"
#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "platform/UserDefaults.hpp"
#include "display/VirtualDisplayModeMemory.hpp"
#include "tests/display/DisplayTestSupport.hpp"
#include "tests/support/HostileInput.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

constexpr DisplayID mainID = 1;
// The log lines expected below name the display by this number. In the mirror fields 0 means that
// a display mirrors nothing, so neither ID may be 0.
constexpr DisplayID virtualID = 7;

// With no pairProbe the display joins the desktop at once; the tests that need the wait for a
// first picture pass 1. The panel size ends up in the settings key as 5120x2880, while the name in
// that key comes from the fixture's identity and not from receiverName.
MonitorDisplayProfile profile(std::optional<int64_t> pairProbe = std::nullopt) {
    MonitorDisplayProfile p;
    p.receiverName = "iMac";
    p.panelWidth = 5120;
    p.panelHeight = 2880;
    p.pairProbe = pairProbe;
    return p;
}

// A session with a main display and its virtual display beside it.
struct ExtendedDesktop : ::testing::Test {
    // Starts at 1000 s, which the recovery test subtracts to get the time spent.
    ManualClock clock;
    std::shared_ptr<ScriptedDisplayConfiguration> displays = std::make_shared<ScriptedDisplayConfiguration>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    // This field and those down to activeProfile are what the session callbacks report. They are
    // read at each call, so a change made while a timer is pending is seen when the timer fires.
    DisplayCaptureSource source = DisplayCaptureSource::extendedDesktop;
    DisplayMode mode = DisplayMode::extend;
    bool streaming = true;
    bool lid = false;
    std::optional<MonitorDisplayProfile> activeProfile = profile();
    // Filled by every desktop that makeDesktop builds, not just the one in the fixture, so a test
    // with two desktops has to compare sizes before and after.
    std::vector<std::string> teardowns;
    int arrangementsApplied = 0;
    int picturesToWatch = 0;
    std::string identity = "My iMac (2)";
    // The place identity of the next desktop made (none: the session gives
    // none, and the display identity serves).
    std::optional<std::string> placeIdentity;
    // Declared after the clock, the displays and the fields its callbacks reach through this, so
    // it is released before them when the fixture is destroyed.
    std::shared_ptr<SenderExtendedDesktop> desktop;
    testing::LogRecorder logs;

    // The virtual display starts directly right of the main one: its x of 2560 is the main
    // display's width. Its offset from the main display is therefore (2560, 0) until a test moves
    // it.
    void SetUp() override {
        displays->add(mainID, {0, 0, 2560, 1440}, true);
        displays->add(virtualID, {2560, 0, 2560, 1440});
        desktop = makeDesktop(defaults);
    }
    // Builds a desktop on the shared displays and clock but on the given store, so that a test can
    // have two receivers over one store or reopen a store from disk. The callbacks hold a raw
    // this, so the result must not be used after the fixture is gone.
    std::shared_ptr<SenderExtendedDesktop> makeDesktop(std::shared_ptr<UserDefaults> store) {
        DisplaySessionContext c;
        c.captureSource = [this] { return source; };
        c.isStreaming = [this] { return streaming; };
        c.lidOverrideActive = [this] { return lid; };
        c.activeProfile = [this] { return activeProfile; };
        c.pairProbeGate = [] { return false; };
        c.virtualDisplayID = [] { return virtualID; };
        c.identityDescription = [] { return std::string("vendor=0xeeee product=0x608b serial=0x20275d8a"); };
        c.currentDisplayMode = [this] { return mode; };
        c.pinReceiverDisplayIdentity = [this](const MonitorDisplayProfile&) { return identity; };
        // Copied at this moment, unlike the other values: two desktops made one after the other
        // keep different places even though the field has changed since. With no place identity
        // the callback stays unset.
        if (placeIdentity) c.receiverPlaceIdentity = [place = *placeIdentity](const MonitorDisplayProfile&) { return place; };
        c.receiverDefaults = store;
        c.teardown = [this](const std::string& reason) { teardowns.push_back(reason); };
        c.watchPictureArrived = [this] { ++picturesToWatch; };
        c.hasWindowLayoutKeeper = [] { return true; };
        c.arrangementApplied = [this] { ++arrangementsApplied; };
        return std::make_shared<SenderExtendedDesktop>(c, displays, clock.clock());
    }
    // Writes the scripted state directly, as if the system had done it, so it adds nothing to the
    // count of configurations begun. The bounds move onto the main display too, which loses the
    // earlier place.
    void mirrorVirtualOnMain() {
        displays->displays[virtualID].mirrors = mainID;
        displays->displays[virtualID].bounds = {0, 0, 2560, 1440};
    }
    // Stores raw bytes under the key the fixture's desktop would use, going round saveArrangement,
    // so that malformed records can be planted as well. activeProfile and profile() share name and
    // size, so savedOrigin(profile()) reads the same key.
    void saveDictionary(const std::string& json) {
        defaults->set(desktop->extendedArrangementKey(*activeProfile), DefaultsValue(Bytes(json.begin(), json.end())));
    }
};

// A run of other characters becomes one dash: in "My iMac (2)" the space and bracket before the 2
// give a single dash, and the closing bracket gives the last one. Letters, digits, dots,
// underscores and dashes stay, as the second key shows.
TEST_F(ExtendedDesktop, ArrangementKeyReplacesEveryRunOfOtherCharacters) {
    EXPECT_EQ(desktop->extendedArrangementKey(profile()),
              "app.tarnwick.Tarnwick.extended-arrangement.My-iMac-2-.5120x2880");
    EXPECT_EQ(extendedArrangementKey("uuid:AB_c.d-e", 1920, 1080),
              "app.tarnwick.Tarnwick.extended-arrangement.uuid-AB_c.d-e.1920x1080");
    // The identity text keeps the name as it is; the replacing applies to the settings key alone.
    EXPECT_EQ(virtualDisplayIdentityText("My iMac (2)", 5120, 2880), "My iMac (2)|5120x2880");
}

TEST_F(ExtendedDesktop, SavedOriginReadsOffsetBeforeAbsoluteAndNeedsBothCoordinates) {
    EXPECT_FALSE(desktop->savedOrigin(profile()));
    // Both forms are present, and the offset wins. An offset still fits after the main display has
    // moved, which an absolute origin need not.
    saveDictionary(R"({"dx":-2560,"dy":0,"x":5,"y":6})");
    EXPECT_EQ(desktop->savedOrigin(profile()), (SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, -2560, 0}));
    saveDictionary(R"({"x":5,"y":6})");
    EXPECT_EQ(desktop->savedOrigin(profile()), (SavedDisplayPlacement{SavedDisplayPlacement::Kind::absoluteOrigin, 5, 6}));
    // Half an offset is no place: the other coordinate is not filled in with 0.
    saveDictionary(R"({"dx":5})");
    EXPECT_FALSE(desktop->savedOrigin(profile()));
    // 3000000000 is more than a signed 32-bit coordinate can hold (2147483647). The whole record
    // is refused, not cut down to the largest value.
    saveDictionary(R"({"dx":5,"dy":3000000000})");
    EXPECT_FALSE(desktop->savedOrigin(profile()));
}

// Saves through one store object and reads through another opened on the same file, so the place
// has to have gone through the file and not just through memory.
TEST_F(ExtendedDesktop, SaveArrangementSurvivesARestartOfTheStore) {
    testing::TempDir dir;
    auto file = dir / "settings.json";
    auto store = UserDefaults::atPath(file);
    auto before = makeDesktop(store);
    // Left of the main display and 100 lower. The main display stands at (0, 0), so the saved
    // offset equals these coordinates.
    displays->displays[virtualID].bounds = {-2560, 100, 2560, 1440};
    before->extendedArrangementRecordingArmed = true;
    before->saveArrangement();
    auto after = makeDesktop(UserDefaults::atPath(file));
    EXPECT_EQ(after->savedOrigin(profile()),
              (SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, -2560, 100}));
    // Spells the key out instead of asking the desktop for it: if the key's format changed, save
    // and load would still agree with each other, but places already stored by users would no
    // longer be found.
    ASSERT_TRUE(UserDefaults::atPath(file)->dataForKey(
        "app.tarnwick.Tarnwick.extended-arrangement.My-iMac-2-.5120x2880"));
}

// Each of the three states is set up alone, so that a single rule has to hold the save back.
// saveArrangement itself does not wait for extendedArrangementRecordingArmed, as other tests here
// save without it, so the unset flag is not what keeps these saves out.
TEST_F(ExtendedDesktop, SaveArrangementSkipsMirroredMainOrLidHeldDisplays) {
    lid = true;
    desktop->saveArrangement();
    lid = false;
    mirrorVirtualOnMain();
    desktop->saveArrangement();
    EXPECT_FALSE(desktop->savedOrigin(profile()));
    // Ends the mirror so that being the main display is the one reason left not to save.
    displays->displays[virtualID].mirrors = 0;
    displays->mainDisplay = virtualID;  // the virtual display is the main one: the default form saves nothing
    desktop->saveArrangement();
    EXPECT_FALSE(desktop->savedOrigin(profile()));
}

// A place the configuration slid the display to (beside another display, or
// closed up) is nobody's choice: the place saved before stays.
TEST_F(ExtendedDesktop, APlaceTheDisplayWasSlidToIsNotSaved) {
    saveDictionary(R"({"dx":2560,"dy":0,"x":2560,"y":0})");
    // The display now stands 5120 from the main display while 2560 is saved, so a save that went
    // through would show in the next check.
    displays->displays[virtualID].bounds = {5120, 0, 2560, 1440};
    // Marks the display as moved by the configuration. Clearing this mark further down, with the
    // bounds untouched, is all that turns the same place into one worth saving.
    displays->standingAside.insert(virtualID);
    desktop->extendedArrangementRecordingArmed = true;
    desktop->saveArrangement();
    EXPECT_EQ(desktop->savedOrigin(profile()),
              (SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, 2560, 0}));
    displays->standingAside.clear();  // moved there by the person
    desktop->saveArrangement();
    EXPECT_EQ(desktop->savedOrigin(profile()),
              (SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, 5120, 0}));
    // The desk's change lays the displays out anew, except while the lid override holds.
    desktop->arrangeDisplays();
    // The call before this one counts as the single arrangement expected below; the one under the
    // lid override must not add a second.
    lid = true;
    desktop->arrangeDisplays();
    EXPECT_EQ(displays->arrangements, 1);
}

// Each receiver's place is its own, under its key or address; a place saved
// under the display identity alone (which receivers of one name share) is
// the first such receiver's to take, and no other finds it after.
TEST_F(ExtendedDesktop, APlaceSavedUnderTheSharedNameGoesToTheFirstReceiverThatAsks) {
    identity = "receiver:Loopback peer";
    // The fixture's desktop was made without a place identity, so its key comes from the display
    // identity, and that is read at each call. The key therefore already follows the identity
    // assigned just above, and saveDictionary writes to the same place.
    const std::string shared = desktop->extendedArrangementKey(profile());
    saveDictionary(R"({"dx":-2560,"dy":0})");
    placeIdentity = "address:127.0.0.1";
    auto den = makeDesktop(defaults);
    placeIdentity = "address:127.0.0.2";
    auto loft = makeDesktop(defaults);
    EXPECT_EQ(den->extendedArrangementKey(profile()),
              "app.tarnwick.Tarnwick.extended-arrangement.address-127.0.0.1.5120x2880");
    // This read also moves the record: it is stored under den's own key and taken away from the
    // shared one. The second read finds it under den's key, and the check on the shared key shows
    // the removal.
    EXPECT_EQ(den->savedOrigin(profile()),
              (SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, -2560, 0}));
    EXPECT_EQ(den->savedOrigin(profile()),
              (SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, -2560, 0}))
        << "read again from its own key";
    EXPECT_FALSE(defaults->dataForKey(shared)) << "the shared place is still there for another receiver of that name";
    EXPECT_FALSE(loft->savedOrigin(profile())) << "the second receiver of that name took the first one's place";
    // Each saves under its own key.
    displays->displays[virtualID].bounds = {2560, 200, 2560, 1440};
    // The place is (2560, 200) by now, unlike den's, so a save into a key both receivers used
    // would show up in den's offset at the end.
    loft->extendedArrangementRecordingArmed = true;
    loft->saveArrangement();
    EXPECT_EQ(loft->savedOrigin(profile()),
              (SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, 2560, 200}));
    EXPECT_EQ(den->savedOrigin(profile()),
              (SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, -2560, 0}));
}

TEST_F(ExtendedDesktop, JsonFormSavesMainAndOffsetAndAppliesOnlyWhatDiffers) {
    // The desktop was already built in SetUp, so the switch takes effect when an arrangement is
    // saved and not when the desktop is made. The scoped object puts the variable back at the end
    // of the test.
    testing::ScopedEnvironment on("TK_SAVED_DISPLAY_ARRANGEMENT", "1");
    displays->displays[virtualID].bounds = {-2560, 0, 2560, 1440};
    desktop->saveArrangement();
    auto saved = desktop->loadSavedArrangement();
    ASSERT_TRUE(saved);
    // main tells which display is the main one: other means the physical display, named by
    // otherUUID, and the offset says where the virtual display stands from it.
    EXPECT_EQ(saved->main, ExtendedDisplayArrangement::Main::other);
    EXPECT_EQ(saved->offset, (ExtendedDisplayArrangement::Origin{-2560, 0}));
    EXPECT_EQ(saved->otherUUID, displays->uuidString(mainID));

    // Already standing so and unmirrored: true without a configuration.
    EXPECT_TRUE(desktop->applySavedArrangement(virtualID));
    EXPECT_EQ(displays->begins, 0);
    // Mirrored: unmirrored and put back in one configuration.
    mirrorVirtualOnMain();
    // The helper has moved the virtual display to x 0 as well, so two things differ from the
    // record: the mirror and the place. One configuration begun for both means there is no moment
    // in which the display is unmirrored but misplaced.
    EXPECT_TRUE(desktop->applySavedArrangement(virtualID));
    EXPECT_EQ(displays->begins, 1);
    EXPECT_EQ(displays->displays[virtualID].bounds.x, -2560);
    EXPECT_FALSE(displays->isInMirrorSet(virtualID));
    EXPECT_TRUE(logs.contains("Tarnwick: saved extended arrangement applied for 7 (result=0)"));

    // The virtual display as main display: the default form saves nothing, the JSON form main = virtual.
    displays->mainDisplay = virtualID;
    desktop->saveArrangement();
    EXPECT_EQ(desktop->loadSavedArrangement()->main, ExtendedDisplayArrangement::Main::virtualDisplay);
}

// Covers an empty otherUUID, a main value that is neither form, an offset without y, and text that
// is not JSON. Each has to read as no record, since a half-read one would place the display
// wrongly.
TEST_F(ExtendedDesktop, JsonRecordsWithoutOtherOrWithUnknownMainAreNoRecord) {
    for (const char* json : {R"({"main":"other","offset":{"x":1,"y":2},"otherUUID":""})",
                             R"({"main":"left","offset":{"x":1,"y":2},"otherUUID":"U"})",
                             R"({"main":"other","offset":{"x":1},"otherUUID":"U"})", "not json"}) {
        std::string text = json;
        // This form is kept under the same key with .v2 added, so it lies beside the older
        // dictionary and neither overwrites the other.
        defaults->set(desktop->extendedArrangementKey(profile()) + ".v2", DefaultsValue(Bytes(text.begin(), text.end())));
        EXPECT_FALSE(desktop->loadSavedArrangement()) << json;
    }
    // A record naming a display that is not connected only unmirrors.
    std::string json = R"({"main":"other","offset":{"x":-2560,"y":0},"otherUUID":"NOT-CONNECTED"})";
    defaults->set(desktop->extendedArrangementKey(profile()) + ".v2", DefaultsValue(Bytes(json.begin(), json.end())));
    mirrorVirtualOnMain();
    EXPECT_TRUE(desktop->applySavedArrangement(virtualID));
    EXPECT_FALSE(displays->isInMirrorSet(virtualID));
    // The helper had set x to 0, so 2560 comes from the scripted system placing the unmirrored
    // display right of the main one. The record's -2560 is not used, because it is measured from a
    // display that is not there.
    EXPECT_EQ(displays->displays[virtualID].bounds.x, 2560);  // left where the system put it
}

// What the settings hold for a display (its saved arrangement, its mode) out
// of shape anywhere reads as nothing saved, nothing thrown.
TEST(SavedDisplayRecords, ARecordOutOfShapeAnywhereIsNothingSaved) {
    using Shape = testing::WrongShape;
    const ExtendedDisplayArrangement::Saved saved{ExtendedDisplayArrangement::Main::other, {-2560, 0}, "UUID-1"};
    // Takes a good record, a reader that says whether a text still yields a record, and a rule for
    // the altered shapes that are still valid.
    testing::expectWrongShapesRead(
        stringOf(saved.toJson()),
        [](std::string_view text) { return ExtendedDisplayArrangement::Saved::fromJson(bytesOf(text)).has_value(); },
        [](const Shape& s) {
            // A negative offset is an ordinary place left of or above the main display, and the
            // UUID is plain text with no limit on its length, so these two altered records still
            // read.
            return (s.kind == Shape::Kind::negative && s.path.starts_with("/offset/")) ||
                   (s.kind == Shape::Kind::longText && s.path == "/otherUUID");
        });
    auto defaults = UserDefaults::ephemeral();
    VirtualDisplayModeMemory memory(defaults);
    memory.save({1280, 800, 2560, 1600, 60.0}, "k");
    const auto stored = defaults->dataForKey(VirtualDisplayModeMemory::defaultsKey("k"));
    ASSERT_TRUE(stored);
    testing::expectWrongShapesRead(
        stringOf(*stored),
        [&](std::string_view text) {
            // Each altered text replaces the stored record and is read back through load, so the
            // check covers the settings lookup as well as the parsing.
            defaults->set(VirtualDisplayModeMemory::defaultsKey("k"), DefaultsValue(bytesOf(text)));
            return memory.load("k").has_value();
        },
        [](const Shape& s) { return s.kind == Shape::Kind::negative || s.kind == Shape::Kind::wide; });
}

// In mirror mode the mirror is wanted, so the first call must not even begin a configuration. In
// extend mode it is undone with the permanent option, whereas mirror recovery further down uses
// the session option.
TEST_F(ExtendedDesktop, UnmirrorBeforeCaptureOnlyInExtendMode) {
    mirrorVirtualOnMain();
    mode = DisplayMode::mirror;
    desktop->unmirrorIfNeeded();
    EXPECT_EQ(displays->begins, 0);
    mode = DisplayMode::extend;
    desktop->unmirrorIfNeeded();
    EXPECT_FALSE(displays->isInMirrorSet(virtualID));
    EXPECT_EQ(displays->completedOptions, (std::vector<DisplayConfigureOption>{DisplayConfigureOption::permanently}));
    EXPECT_TRUE(logs.contains("Tarnwick: our display came up mirrored 7: unmirrored before capture"));
    // The map gives for each display the one it mirrors. Displays 1 and 3 mirror 7 and are
    // returned; 7 mirrors nothing (0) and is not. The search thus covers displays that mirror ours
    // as well as ours mirroring another.
    EXPECT_EQ(displaysToUnmirror(DisplayMode::extend, 7, {{1, 7}, {7, 0}, {3, 7}}), (std::set<DisplayID>{1, 3}));
    // With 0 as our display there is none to free, so the pair of 7 and 1 is left alone.
    EXPECT_TRUE(displaysToUnmirror(DisplayMode::extend, 0, {{7, 1}}).empty());
}

TEST_F(ExtendedDesktop, WithoutPairProbeTheDisplayJoinsAtOnceWithoutTimer) {
    desktop->waitForFirstPicture(virtualID, profile(), false);
    EXPECT_FALSE(desktop->hasDisplayJoinTimer());
    EXPECT_FALSE(logs.contains("waits"));
    // The first placement attempt comes half a second after it is scheduled, so this is just
    // enough time for it.
    clock.advance(0.5);
    // Not mirrored: it counts as configured without any configuration.
    EXPECT_EQ(displays->begins, 0);
    EXPECT_TRUE(desktop->extendedArrangementRecordingArmed);
    EXPECT_EQ(arrangementsApplied, 1);
}

TEST_F(ExtendedDesktop, FirstPictureJoinsTheDesktopAndTheTimerNeverTearsDown) {
    // The probe value in the profile is what makes the desktop wait here; the call is otherwise
    // the same as in the test above.
    desktop->waitForFirstPicture(virtualID, profile(1), false);
    EXPECT_TRUE(desktop->hasDisplayJoinTimer());
    EXPECT_TRUE(logs.contains("Tarnwick: virtual display 7 waits 10 s for the iMac's first picture before joining the desktop"));
    EXPECT_FALSE(desktop->extendedArrangementRecordingArmed);  // nothing before the picture
    clock.advance(4);
    desktop->joinAfterFirstPicture();
    EXPECT_EQ(desktop->displayJoinPolicy.decision, DisplayJoinPolicy::Decision::joinDesktop);
    EXPECT_EQ(desktop->displayJoinPolicy.pictureAt, clock.now());
    EXPECT_EQ(picturesToWatch, 1);
    EXPECT_TRUE(logs.contains("Tarnwick: the iMac presented its first picture; joining the extended desktop for display 7"));
    // Brings the total to 24 s, well past the 10 s deadline, so a timer left running by the join
    // would have torn the session down.
    clock.advance(20);
    EXPECT_TRUE(teardowns.empty());
    EXPECT_TRUE(desktop->extendedArrangementRecordingArmed);
    desktop->joinAfterFirstPicture();  // a second report changes nothing
    EXPECT_EQ(desktop->displayJoinPolicy.decision, DisplayJoinPolicy::Decision::joinDesktop);
}

// A join starts as every later link does, waiting for the picture: the
// receiver's first "ready" counts (the display joins, the picture's time is
// noted) even when it comes before any wait was started.
TEST_F(ExtendedDesktop, AFreshJoinWaitsForThePictureAndTakesTheFirstReport) {
    EXPECT_EQ(desktop->displayJoinPolicy,
              (DisplayJoinPolicy{DisplayJoinPolicy::Decision::waitForPicture, std::nullopt, std::nullopt}));
    clock.advance(2);
    desktop->joinAfterFirstPicture();
    EXPECT_EQ(desktop->displayJoinPolicy.decision, DisplayJoinPolicy::Decision::joinDesktop);
    EXPECT_EQ(desktop->displayJoinPolicy.pictureAt, clock.now());
    // No wait was started here, so the 7 in this line comes from the session's virtualDisplayID
    // callback and not from an earlier argument.
    EXPECT_TRUE(logs.contains("Tarnwick: the iMac presented its first picture; joining the extended desktop for display 7"));
    clock.advance(0.5);
    EXPECT_TRUE(desktop->extendedArrangementRecordingArmed);
}

TEST_F(ExtendedDesktop, NoPictureTearsDownOnceAndNotAfterStreamingStopped) {
    desktop->waitForFirstPicture(virtualID, profile(1), false);
    // 9.9 s is just inside the 10 s wait, and the 0.2 s after it crosses the deadline, at 10.1 s.
    clock.advance(9.9);
    EXPECT_TRUE(teardowns.empty());
    clock.advance(0.2);
    EXPECT_EQ(teardowns, (std::vector<std::string>{"sender_internal_stop"}));
    EXPECT_EQ(desktop->displayJoinPolicy.decision, DisplayJoinPolicy::Decision::removeDisplay);
    EXPECT_EQ(logs.count("Tarnwick: no picture from the iMac in 10 s; removing virtual display 7 and retrying"), 1u);
    clock.advance(30);
    EXPECT_EQ(teardowns.size(), 1u);

    // A second desktop with its own timer. Streaming stops before its deadline, so when the timer
    // fires it must neither tear down nor change the decision; the one teardown counted is still
    // the first desktop's.
    auto quiet = makeDesktop(defaults);
    quiet->waitForFirstPicture(virtualID, profile(1), false);
    streaming = false;
    clock.advance(11);
    EXPECT_EQ(teardowns.size(), 1u);
    EXPECT_EQ(quiet->displayJoinPolicy.decision, DisplayJoinPolicy::Decision::waitForPicture);
}

TEST_F(ExtendedDesktop, AConfigurationThatKeepsFailingIsTriedTwelveTimes) {
    mirrorVirtualOnMain();
    // The 7 is the error code that completing returns, as the result=7 in the log shows, and not
    // the display ID. With -1 the refusal lasts through every try of this test.
    displays->refuseComplete = ScriptedDisplayConfiguration::Refusal{7, -1};
    desktop->scheduleExtendedRecovery(virtualID);
    // Returns because the attempts are limited; a recovery without a limit would keep scheduling
    // new work here.
    clock.runAll();
    EXPECT_EQ(logs.count("Tarnwick: extended desktop recovery attempt "), 12u);
    EXPECT_TRUE(logs.contains("Tarnwick: extended desktop recovery attempt 12 for 7 configured=0"));
    EXPECT_FALSE(logs.contains("attempt 13"));
    // Each attempt retried its configuration for two seconds, 0.1 s apart.
    EXPECT_EQ(displays->begins, 12 * 20);
    EXPECT_EQ(displays->completes, 0);
    EXPECT_TRUE(logs.contains("Tarnwick: CGCompleteDisplayConfiguration failed while forcing extended desktop for 7 (result=7)"));
    EXPECT_TRUE(displays->isInMirrorSet(virtualID));  // left as the system had it
    // Each attempt is 0.5 s of delay and 2 s of tries, so twelve take 30 s.
    EXPECT_NEAR(clock.now() - 1000.0, 12 * (0.5 + 2.0), 0.01);
}

TEST_F(ExtendedDesktop, RecoveryStopsWhenTheCaptureSourceChangesAndMovesToTheSavedOffset) {
    mirrorVirtualOnMain();
    displays->refuseComplete = ScriptedDisplayConfiguration::Refusal{7, -1};
    desktop->scheduleExtendedRecovery(virtualID);
    // The first attempt ends at 2.5 s (0.5 s delay, 2 s of tries) and has written its line. The
    // source changes after that, and no second line follows: the recovery checks the source as it
    // goes, not just when scheduled.
    clock.advance(3);
    source = DisplayCaptureSource::desktopMirror;
    clock.runAll();
    EXPECT_EQ(logs.count("recovery attempt"), 1u);

    source = DisplayCaptureSource::extendedDesktop;
    displays->refuseComplete.reset();
    // Saved before the new recovery starts. The main display stands at (0, 0), so the offset
    // (-2560, -200) is also the expected origin, and the same recovery has to end the mirror and
    // move the display.
    saveDictionary(R"({"dx":-2560,"dy":-200})");
    desktop->scheduleExtendedRecovery(virtualID);
    clock.runAll();
    EXPECT_EQ(displays->displays[virtualID].bounds, (DisplayRect{-2560, -200, 2560, 1440}));
    EXPECT_FALSE(displays->isInMirrorSet(virtualID));
    EXPECT_TRUE(logs.contains("configured=1"));
}

TEST_F(ExtendedDesktop, MirrorRecoveryMirrorsTheMainDisplayForTheSession) {
    source = DisplayCaptureSource::desktopMirror;
    desktop->scheduleMirrorRecovery(virtualID);
    clock.runAll();
    EXPECT_EQ(displays->mirrorsDisplay(virtualID), mainID);
    // One configuration, made for the session alone, so the mirror does not become part of the
    // permanent display settings.
    EXPECT_EQ(displays->completedOptions, (std::vector<DisplayConfigureOption>{DisplayConfigureOption::forSession}));
    EXPECT_TRUE(logs.contains("Tarnwick: desktop mirror recovery attempt 1 for 7 configured=1"));
    EXPECT_NE(desktop->displayStateText.get().find("mirror=true"), std::string::npos);
}

TEST_F(ExtendedDesktop, NothingTouchesTheConfigurationWhileTheLidOverrideHolds) {
    lid = true;
    mirrorVirtualOnMain();
    desktop->unmirrorIfNeeded();
    desktop->scheduleExtendedRecovery(virtualID);
    clock.runAll();
    // Starts as true so that the false checked below proves the callback ran. The clock is not
    // moved in between, so the answer comes during the call.
    bool result = true;
    desktop->forceExtendedDesktop(virtualID, [&](bool r) { result = r; });
    EXPECT_FALSE(result);
    EXPECT_EQ(displays->begins, 0);
}

TEST_F(ExtendedDesktop, SummaryGoesThroughTheLocalisedText) {
    std::map<std::string, std::string> seen;
    // A copy of the fixture's session, changed in two callbacks and given to a new desktop; the
    // fixture's own desktop keeps its original.
    DisplaySessionContext c = desktop->session();
    // Returning the key shows that the summary is whatever this callback gives, and keeping the
    // arguments lets the test check the values without depending on any wording.
    c.localizedText = [&](const std::string& key, const std::map<std::string, std::string>& args) {
        seen = args;
        return key;
    };
    // An empty description has to appear as identity=n/a in the arguments, not as a blank.
    c.identityDescription = [] { return std::string(); };
    auto d = std::make_shared<SenderExtendedDesktop>(c, displays, clock.clock());
    EXPECT_EQ(d->displayStateSummary(virtualID), "sender.display_state.summary");
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"identity", "identity=n/a"},
                                                         {"virtual", "7"},
                                                         {"virtualMirror", "false"},
                                                         {"virtualMirrors", "0"},
                                                         {"main", "1"},
                                                         {"mainMirror", "false"},
                                                         {"mainMirrors", "0"}}));
}

// The mirror of a new display at capture start: it follows the main display
// as soon as it is online; a display that does not come online within about
// 2 s, or a mirror the configuration keeps refusing, is logged and left to the
// placement attempts. The start goes on either way, and in Extend nothing is done.
TEST_F(ExtendedDesktop, MirrorModeWaitsForTheDisplayAndLogsAFailedFirstAttempt) {
    struct Case {
        const char* name;
        DisplayCaptureSource source;
        double onlineAfter;  // seconds; negative: never
        bool refused;
        bool mirrored;
        bool logged;
        // Seconds from the call until the start may go on. Both failing cases end at about 2 s,
        // the limit for waiting and for retrying alike.
        double doneAfter;
    };
    const char* retry = "Tarnwick: unable to enable mirror mode for virtual display 7 on first attempt; scheduling retry";
    for (const Case& c : {Case{"online at once", DisplayCaptureSource::desktopMirror, 0, false, true, false, 0},
                          Case{"online after a second", DisplayCaptureSource::desktopMirror, 1.0, false, true, false, 1.0},
                          Case{"never online", DisplayCaptureSource::desktopMirror, -1, false, false, true, 2.0},
                          Case{"refused", DisplayCaptureSource::desktopMirror, 0, true, false, true, 2.0},
                          Case{"extend", DisplayCaptureSource::extendedDesktop, 0, false, false, false, 0}}) {
        SCOPED_TRACE(c.name);
        // The fixture's recorder keeps lines from earlier cases, so each case needs its own to
        // tell whether the retry line was written this time.
        testing::LogRecorder caseLogs;
        source = c.source;
        // All cases share one desktop and one set of displays, so the mirror, the bounds, the
        // online state and the refusal are set anew each time.
        displays->displays[virtualID].mirrors = 0;
        displays->displays[virtualID].bounds = {2560, 0, 2560, 1440};
        displays->displays[virtualID].online = c.onlineAfter == 0;
        // Comes online 0.05 s ahead of the expected moment, so that the look taken at that moment
        // finds it and the result does not hang on which of two simultaneous events runs first.
        if (c.onlineAfter > 0) clock.schedule(c.onlineAfter - 0.05, [this] { displays->displays[virtualID].online = true; });
        displays->refuseComplete.reset();
        if (c.refused) displays->refuseComplete = ScriptedDisplayConfiguration::Refusal{7, -1};
        // The clock runs on from case to case, so each duration is measured from here. The
        // tolerance of 0.15 s below leaves room for the step between two looks.
        const double start = clock.now();
        std::optional<double> doneAt;
        desktop->enableMirrorModeIfNeeded(virtualID, [&] { doneAt = clock.now(); });
        clock.advance(5);
        ASSERT_TRUE(doneAt);
        EXPECT_NEAR(*doneAt - start, c.doneAfter, 0.15);
        EXPECT_EQ(displays->isInMirrorSet(virtualID), c.mirrored);
        EXPECT_EQ(caseLogs.contains(retry), c.logged);
    }
}

// The session went (and its join with it) while the mirror waited for the
// display or retried a refused configuration: the start that waits still
// hears the end, once, and no retry is announced for a join that is gone.
TEST_F(ExtendedDesktop, AJoinThatGoesWhileTheMirrorWaitsStillEndsTheWait) {
    struct Case {
        const char* name;
        bool online;
        bool refused;
    };
    source = DisplayCaptureSource::desktopMirror;
    for (const Case& c : {Case{"waiting for the display", false, false}, Case{"retrying a refusal", true, true}}) {
        SCOPED_TRACE(c.name);
        testing::LogRecorder caseLogs;
        displays->displays[virtualID].mirrors = 0;
        displays->displays[virtualID].online = c.online;
        displays->refuseComplete.reset();
        if (c.refused) displays->refuseComplete = ScriptedDisplayConfiguration::Refusal{7, -1};
        auto going = makeDesktop(defaults);
        int ends = 0;
        going->enableMirrorModeIfNeeded(virtualID, [&] { ++ends; });
        // Well inside the 2 s limit, so both the wait for the display and the retrying of a
        // refusal are still under way when the desktop goes.
        clock.advance(0.35);
        EXPECT_EQ(ends, 0) << "still waiting";
        // Drops the test's hold on the desktop with its work still pending. The callback must be
        // kept where it outlives the desktop, or the capture start waiting for it would hang.
        going.reset();
        clock.advance(5);
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(caseLogs.contains("scheduling retry"));
        EXPECT_FALSE(displays->isInMirrorSet(virtualID));
    }
}

// On the X screen the main display need not stand at the top left: the saved
// offset is set from where the configuration puts the main display, never
// from where it stood before.
TEST_F(ExtendedDesktop, TheSavedOffsetIsTakenFromTheMainDisplaysNewPlace) {
    // Measured from here, the saved offset would give 1280 - 2560 = -1280. The configuration moves
    // the main display to 0, so the right answer is 0 - 2560 = -2560, and the two cannot be
    // confused.
    displays->displays[mainID].bounds = {1280, 0, 2560, 1440};
    displays->displays[virtualID].bounds = {3840, 0, 2560, 1440};
    saveDictionary(R"({"dx":-2560,"dy":0})");
    bool configured = false;
    desktop->forceExtendedDesktop(virtualID, [&](bool r) { configured = r; });
    EXPECT_TRUE(configured);
    EXPECT_EQ(displays->displays[mainID].bounds.x, 0);
    EXPECT_EQ(displays->displays[virtualID].bounds.x, -2560);
    EXPECT_TRUE(logs.contains("Tarnwick: display 7 is back at its saved place for this iMac (-2560,0 from the main display)"));
    // Standing there already: nothing to do, nothing said again.
    const int begins = displays->begins;
    // The display already has its saved offset and is not mirrored, so the unchanged count also
    // shows that a repeated call causes no needless reconfiguration.
    desktop->forceExtendedDesktop(virtualID, [](bool) {});
    EXPECT_EQ(displays->begins, begins);
    EXPECT_EQ(logs.count("is back at its saved place"), 1u);
}

// Saving says so once per new place; a link's end lets the join start afresh.
TEST_F(ExtendedDesktop, ANewPlaceIsLoggedOnceAndTheJoinStartsAfreshAfterTheLink) {
    displays->displays[virtualID].bounds = {-2560, 0, 2560, 1440};
    desktop->saveArrangement();
    // The same place again: the save may be repeated, but the log line belongs to a change of
    // place.
    desktop->saveArrangement();
    EXPECT_EQ(logs.count("Tarnwick: the place of display 7 is saved for this iMac (-2560,0 from the main display)"), 1u);

    desktop->waitForFirstPicture(virtualID, profile(1), false);
    // Set by hand so that resetJoin has something to clear; the wait just started would not have
    // armed it yet.
    desktop->extendedArrangementRecordingArmed = true;
    desktop->resetJoin();
    EXPECT_FALSE(desktop->hasDisplayJoinTimer());
    EXPECT_FALSE(desktop->extendedArrangementRecordingArmed);
    EXPECT_EQ(desktop->displayJoinPolicy,
              (DisplayJoinPolicy{DisplayJoinPolicy::Decision::waitForPicture, std::nullopt, std::nullopt}));
    // Passes the 10 s deadline of the wait that was cancelled, so a timer that was still alive
    // would show as a teardown.
    clock.advance(11);
    EXPECT_TRUE(teardowns.empty()) << "the old link's wait ended with it";
}

}  // namespace
}  // namespace tarnwick
