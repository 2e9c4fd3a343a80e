// What a session remembers per receiver (capabilities, display mode, colour
// profile, sunrise), the pane requests, the fetch of the iMac's log and the
// pair summary, on a recording connection with exact bytes.
#include <gtest/gtest.h>

#include <map>

#include "discovery/ReceiverIdentity.hpp"
#include "display/DisplayModeController.hpp"
#include "platform/MainQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/SessionMessages.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/KnownCapabilities.hpp"
#include "tests/peer/PeerSettingsRequests.hpp"
#include "tests/session/SessionInboundFixture.hpp"
#include "ui/settings/ColourProfileChoices.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The settings window's real colour-profile rules, as the app hands them over.
void useColourProfileRules(SessionSettingsPort& port) {
    // The lambdas capture nothing and only forward, so the port may outlive this function. The
    // stores and receiver keys come in with each call.
    port.colourProfileMenuEnabled = [](const UserDefaults& d) { return colourProfileMenuEnabled(d); };
    port.loadColourProfile = [](const std::vector<std::string>& keys, UserDefaults& d) {
        return loadColourProfileForReceiver(keys, d);
    };
    port.storeColourProfile = [](const ColourProfileChoice& c, const std::vector<std::string>& keys, UserDefaults& d) {
        storeColourProfileForReceiver(c, keys, d);
    };
    port.isPresetColourSpaceName = [](const std::optional<std::string>& n) { return isPresetColourSpaceName(n); };
    port.resolveColourProfile = [](const std::optional<ColourProfileChoice>& s, bool allowed) {
        return resolvedColourProfileChoice(s, allowed);
    };
}

// The base fixture gives a session on a recording connection. feed() plays the receiver's packets
// in, sentPackets() reads back what the session wrote, and pump() or the queue's advance() runs
// the work that waits on the main queue. SetUp() installs the colour rules in the host before a
// test makes its session, and tests that swap a defaults store do so before makeSession() as well.
class SettingsMemory : public SessionInbound {
protected:
    void SetUp() override {
        SessionInbound::SetUp();
        useColourProfileRules(host_.neighbours.settings);
    }
    // The packets written on the recording connection, in order.
    std::vector<MonitorPacket> sentPackets() const {
        std::vector<MonitorPacket> out;
        Bytes buffer;
        // All writes are joined before they are split into packets, so a packet spread over
        // several writes still reads as one. Bytes left over at the end are not reported.
        for (const auto& s : connection_->sent) buffer.insert(buffer.end(), s.begin(), s.end());
        while (auto p = nextMonitorPacket(buffer, false)) out.push_back(*p);
        return out;
    }
    static MonitorDisplayProfile profileWith(std::optional<int64_t> openPane, std::optional<std::string> colourSpace) {
        MonitorDisplayProfile profile;
        profile.openPane = openPane;
        // Without a colour space the capability stays unset as a whole, which stands for a
        // receiver whose panel is not known yet.
        if (colourSpace) {
            profile.capability = PairCapability{};
            profile.capability->colourSpace = colourSpace;
        }
        return profile;
    }
    // Runs the work already handed to the main queue. Tests that wait for a time-out move the
    // manual clock with advance() instead.
    void pump() { MainQueue::pumped()->runUntilIdle(); }
};

Bytes jsonData(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ---- known capabilities

TEST_F(SettingsMemory, KnownCapabilitiesRestoreFollowsTheTableOfKeys) {
    // The last five members are the flags expected after the restore. A key that an applied record
    // lacks is treated in two ways: night shift keeps its earlier value, while mouse speed falls
    // from true to false.
    struct Row {
        const char* name;
        std::optional<std::string> stored;  // JSON under the key; none: no record
        bool connected;
        // A record counts as a whole or not at all: one value that is not a Boolean rejects it, so
        // its night shift value is not taken either.
        bool applied;
        bool nightShift, pinkEdges, pointerSmoothing, mouseSpeed, instantPointer;
    };
    // The session starts with night shift and mouse speed on (as a last profile left them).
    const std::vector<Row> rows{
        {"pointer smoothing only: the light flags keep their values, the pointer ones fall to false",
         R"({"pointerSmoothing":true})", false, true, true, false, true, false, false},
        {"every key", R"({"nightShift":false,"pinkEdges":true,"mouseSpeed":true,"instantPointer":true})", false, true,
         false, true, false, true, true},
        {"a value that is not a Boolean", R"({"nightShift":false,"mouseSpeed":1})", false, false, true, false, false,
         true, false},
        {"not a dictionary", R"([true])", false, false, true, false, false, true, false},
        {"not JSON", "{", false, false, true, false, false, true, false},
        {"no record", std::nullopt, false, false, true, false, false, true, false},
        {"connected: the live profile rules", R"({"nightShift":false,"mouseSpeed":false})", true, false, true, false,
         false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh store for each row, set before the session is made, so the record of an earlier
        // row cannot be found.
        host_.defaults = UserDefaults::ephemeral();
        auto session = makeSession();
        session->link.isConnected.set(row.connected);
        session->link.receiverIP.set("10.0.0.7");
        session->receiver.receiverSupportsNightShift.set(true);
        session->receiver.receiverSupportsMouseSpeed.set(true);
        if (row.stored) host_.defaults->set("sender.v4.knownCapabilities.10.0.0.7", DefaultsValue(jsonData(*row.stored)));
        // No row stores a True Tone value, so the count of notifications is what tells an applied
        // record from a rejected one. Setting the flag to its old value still notifies, and
        // subscribing alone does not.
        int trueToneWrites = 0;
        auto watch = session->receiver.receiverSupportsTrueTone.subscribe([&](const bool&) { ++trueToneWrites; });
        session->restoreKnownCapabilities();
        const auto& r = session->receiver;
        EXPECT_EQ(r.receiverSupportsNightShift.get(), row.nightShift);
        EXPECT_EQ(r.receiverSupportsPinkEdges.get(), row.pinkEdges);
        EXPECT_EQ(r.receiverSupportsPointerSmoothing.get(), row.pointerSmoothing);
        EXPECT_EQ(r.receiverSupportsMouseSpeed.get(), row.mouseSpeed);
        EXPECT_EQ(r.receiverSupportsInstantPointer.get(), row.instantPointer);
        EXPECT_EQ(trueToneWrites, row.applied ? 1 : 0) << "an applied record re-publishes the light flags unchanged";
    }
}

TEST_F(SettingsMemory, KnownCapabilitiesKeyFollowsTheAddressAndDefault) {
    EXPECT_EQ(knownCapabilitiesKey("169.254.3.4"), "sender.v4.knownCapabilities.169.254.3.4");
    EXPECT_EQ(knownCapabilitiesKey(""), "sender.v4.knownCapabilities.default");
    auto session = makeSession();
    session->link.isConnected.set(false);
    session->link.receiverIP.set("");
    // Written under the key for an empty address and read back by a session with an empty address,
    // so storing and restoring have to agree on the default key.
    storeKnownCapabilities(*host_.defaults, knownCapabilitiesKey(""), {{"instantPointer", true}});
    session->restoreKnownCapabilities();
    EXPECT_TRUE(session->receiver.receiverSupportsInstantPointer.get());
}

// ---- display mode

TEST_F(SettingsMemory, DisplayModeRestoredFromTheModeLastUsedWithThisReceiver) {
    struct Row {
        std::optional<std::string> stored;
        bool lid;
        DisplayCaptureSource source;
        // "imacOnly" is not a capture source of its own: it comes back as the extended desktop
        // with this flag set.
        bool restoredIMacOnly;
    };
    const std::vector<Row> rows{
        {"extend", false, DisplayCaptureSource::extendedDesktop, false},
        {"mirror", false, DisplayCaptureSource::desktopMirror, false},
        {"imacOnly", false, DisplayCaptureSource::extendedDesktop, true},
        {"sideways", false, DisplayCaptureSource::desktopMirror, false},
        {std::nullopt, false, DisplayCaptureSource::desktopMirror, false},
        {"extend", true, DisplayCaptureSource::desktopMirror, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored.value_or("none") + (row.lid ? " under the lid" : ""));
        host_.defaults = UserDefaults::ephemeral();
        // With the lid override active the stored mode is left alone: the last row stores "extend"
        // and still expects the mirror.
        host_.neighbours.settings.lidOverrideActive = [lid = row.lid] { return lid; };
        auto session = makeSession();
        int announced = 0;
        session->live.onFiguresChanged = [&] { ++announced; };
        // Starts each row on the mirror, so a row that ends on the extended desktop shows a real
        // change.
        session->capture.captureSource.set(DisplayCaptureSource::desktopMirror);
        // The key contains the session's pairing record ID, so the mode can be stored only once
        // the session exists.
        if (row.stored)
            host_.defaults->set(std::string(DisplayModeManager::lastDisplayModePrefix) + session->wiring.pairingRecordID,
                                *row.stored);
        const auto summaryBefore = session->link.streamResolutionText.get();
        session->restoreDisplayMode();
        EXPECT_EQ(session->capture.captureSource.get(), row.source);
        EXPECT_EQ(session->wiring.restoredIMacOnly, row.restoredIMacOnly);
        // A readable mode is announced even if it changes nothing: "mirror" on a mirroring session
        // still counts once. An unknown mode, no mode or the lid override gives no announcement.
        const bool published = row.stored && *row.stored != "sideways" && !row.lid;
        EXPECT_EQ(announced, published ? 1 : 0);
        EXPECT_EQ(session->link.streamResolutionText.get() != summaryBefore,
                  row.source == DisplayCaptureSource::extendedDesktop)
            << "the stream summary follows the source";
    }
}

TEST_F(SettingsMemory, RememberedMirrorLeavesARestoredIMacOnlyAsItWas) {
    auto session = makeSession();
    // The flag is set beforehand because restoring "mirror" must not clear it; the restore raises
    // the flag for "imacOnly" but does not lower it for another mode.
    session->wiring.restoredIMacOnly = true;
    host_.defaults->set(std::string(DisplayModeManager::lastDisplayModePrefix) + session->wiring.pairingRecordID, "mirror");
    session->restoreDisplayMode();
    EXPECT_EQ(session->capture.captureSource.get(), DisplayCaptureSource::desktopMirror);
    EXPECT_TRUE(session->wiring.restoredIMacOnly);
}

// ---- colour profile

TEST_F(SettingsMemory, ColourProfileResolvedFromTheStoredChoiceAndThePanel) {
    // A choice can be stored and still not be shown. With "imac" stored and a panel that is no
    // preset, or no panel known, Display P3 is shown while chosen stays true.
    struct Row {
        const char* name;
        // Unset counts as on: most rows leave it out and their stored choice still applies. An
        // explicit false beats the stored choice and also clears chosen.
        std::optional<bool> menu;
        std::optional<std::string> stored;  // stored form under the receiver's key
        std::optional<std::string> panel;   // the receiver's colour space
        ColourProfileChoice shown;
        bool chosen;
    };
    const auto p3 = ColourProfileChoice::displayP3();
    const std::vector<Row> rows{
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, p3, false},
        {"stored sRGB", std::nullopt, "sRGB", std::nullopt, ColourProfileChoice::sRGB(), true},
        {"stored iMac, preset panel", true, "imac", "P3", ColourProfileChoice::imac(), true},
        {"stored iMac, other panel", std::nullopt, "imac", "Wide Gamut", p3, true},
        {"stored iMac, no profile yet", std::nullopt, "imac", std::nullopt, p3, true},
        {"custom file", std::nullopt, "custom:/profiles/mine.icc", std::nullopt,
         ColourProfileChoice::custom("/profiles/mine.icc"), true},
        {"menu off wins over a stored choice", false, "sRGB", "srgb", p3, false},
        {"an unreadable stored form", std::nullopt, "customise", std::nullopt, p3, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        host_.defaults = UserDefaults::ephemeral();
        host_.standardDefaults = UserDefaults::ephemeral();
        // The menu switch lives in the standard defaults, while the choice for each receiver lives
        // in the session's own store.
        if (row.menu) host_.standardDefaults->set(kColourProfileMenuKey, *row.menu);
        auto session = makeSession();
        session->link.selectedReceiverID.set("");
        session->link.receiverIP.set("10.1.1.1");
        if (row.stored)
            storeIdentityDictionary(*host_.defaults, kReceiverColourProfilesKey, {{"ip:10.1.1.1", *row.stored}});
        session->receiver.activeProfile = profileWith(1, row.panel);
        session->resolveColourProfile();
        EXPECT_EQ(session->settings.colourProfile.get(), row.shown);
        EXPECT_EQ(session->capture.colourProfileChosen.get(), row.chosen);
    }
}

TEST_F(SettingsMemory, ProfileArrivalResolvesTheColourProfileBeforeTheAutomaticConfiguration) {
    DisplaySenderSession* raw = nullptr;
    std::optional<ColourProfileChoice> seenByAutoConfiguration;
    // The hook has to be in the host before the session is made, so it reaches the session through
    // a pointer filled in afterwards. It runs only when the profile is fed in, and by then the
    // pointer is set.
    host_.neighbours.linkUp.applyAutoConfiguration = [&](const MonitorDisplayProfile&) {
        seenByAutoConfiguration = raw->settings.colourProfile.get();
    };
    auto session = makeSession(true, PairingPolicy::optional);
    raw = session.get();
    // With pairing switched off, the profile can be fed in without a pairing step before it.
    session->pairing.pairingSettings.pairing = false;
    session->link.selectedReceiverID.set("");
    session->link.receiverIP.set("10.1.1.1");
    storeIdentityDictionary(*host_.defaults, kReceiverColourProfilesKey, {{"ip:10.1.1.1", "imac"}});
    // The stored choice is "imac", but it needs a panel to check against; until the profile
    // arrives, the fallback is shown.
    session->resolveColourProfile();
    EXPECT_EQ(session->settings.colourProfile.get(), ColourProfileChoice::displayP3()) << "no panel known yet";
    auto profile = MonitorDisplayProfile::fromJson(testProfile());
    // Relies on the test profile having a capability. The changed profile is written out again and
    // goes through the session's normal packet path.
    profile.capability->colourSpace = "P3";
    feed(*session, packet(MonitorPacketType::displayProfile, profile.toJson()));
    ASSERT_TRUE(session->receiver.activeProfile);
    EXPECT_EQ(session->settings.colourProfile.get(), ColourProfileChoice::imac());
    // The automatic configuration has to see the resolved profile. If it ran first, it would still
    // work with the Display P3 fallback.
    EXPECT_EQ(seenByAutoConfiguration, ColourProfileChoice::imac());
}

TEST_F(SettingsMemory, ChoosingAColourProfileStoresItForThisReceiverOnce) {
    auto session = makeSession();
    session->link.selectedReceiverID.set("");
    session->link.receiverIP.set("10.1.1.1");
    int published = 0;
    auto watch = session->settings.colourProfile.subscribe([&](const ColourProfileChoice&) { ++published; });

    // This entry of the menu only leads to the choice of a file, so it must not be stored,
    // published or cause a reconnect.
    session->chooseColourProfile(ColourProfileChoice::customise());
    EXPECT_EQ(published, 0) << "customise opens the sheet, it is no profile";
    EXPECT_FALSE(session->link.applySettingsWork);

    session->chooseColourProfile(ColourProfileChoice::sRGB());
    EXPECT_EQ(published, 1);
    EXPECT_EQ(session->settings.colourProfile.get(), ColourProfileChoice::sRGB());
    EXPECT_TRUE(session->capture.colourProfileChosen.get());
    // The whole dictionary is compared, so an entry under a second key for this receiver would
    // fail as well.
    EXPECT_EQ(loadIdentityDictionary(*host_.defaults, kReceiverColourProfilesKey),
              (std::map<std::string, std::string>{{"ip:10.1.1.1", "sRGB"}}));
    ASSERT_TRUE(session->link.applySettingsWork) << "the virtual display picks it up on the next link";

    *session->link.applySettingsWork = true;  // as if the reconnect had run
    // Clears the handle of the scheduled work, so that a handle found later can only come from a
    // new schedule.
    session->link.applySettingsWork.reset();
    session->chooseColourProfile(ColourProfileChoice::sRGB());
    EXPECT_EQ(published, 1) << "the stored choice again: nothing published or scheduled";
    EXPECT_FALSE(session->link.applySettingsWork);

    // The menu is switched off while the session lives, and the next choice already has to be
    // refused, so the switch is read at each call.
    host_.standardDefaults->set(kColourProfileMenuKey, false);
    session->chooseColourProfile(ColourProfileChoice::imac());
    EXPECT_EQ(published, 1) << "the menu is off";
}

// ---- sunrise

TEST_F(SettingsMemory, SunriseSwitchIsStoredAndCarriedByAHeartbeatAtOnce) {
    auto session = makeSession();
    // Going from false to true makes the second pass a real change whatever the switch started as.
    for (bool value : {false, true}) {
        // Empties the record so that each pass counts only its own heartbeat. The clock does not
        // move, so that beat comes from the switch and not from the timer.
        connection_->sent.clear();
        session->setSunriseEnabled(value);
        EXPECT_EQ(session->tone.sunriseEnabled.get(), value);
        EXPECT_EQ(host_.defaults->storedBool("app.tarnwick.preferences.sunriseEnabled"), value);
        const auto packets = sentPackets();
        ASSERT_EQ(packets.size(), 1u);
        ASSERT_EQ(packets[0].type, MonitorPacketType::heartbeat);
        EXPECT_EQ(MonitorHeartbeat::fromJson(packets[0].payload).sunrise, value);
    }
}

// ---- pane requests

TEST_F(SettingsMemory, PaneRequestsSendOneByteOnlyWhenTheReceiverOffersThem) {
    struct Row {
        const char* permission;
        // One and above offer the request, as the rows with 1 and 3 show; 0 and a missing version
        // do not.
        std::optional<int64_t> version;
        bool profileKnown;
        // The payload is a single byte, 1 for accessibility and 2 for input monitoring. Other
        // permissions have no pane to ask for, so nothing is sent for them.
        std::optional<uint8_t> pane;  // the payload byte, none: nothing sent
    };
    const std::vector<Row> rows{
        {"accessibility", 1, true, 1},      {"inputMonitoring", 3, true, 2},
        {"screenRecording", 1, true, {}},   {"microphone", 1, true, {}},
        {"accessibility", 0, true, {}},     {"accessibility", std::nullopt, true, {}},
        {"inputMonitoring", 1, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.permission) + " v" + std::to_string(row.version.value_or(-1)));
        auto session = makeSession();
        if (row.profileKnown) session->receiver.activeProfile = profileWith(row.version, std::nullopt);
        // Set even where the profile is unknown, so the last row fails on the missing profile
        // alone and not on the version.
        session->receiver.receiverOpenPaneVersion.set(row.version);
        session->requestIMacOpenPane(row.permission);
        if (!row.pane) {
            EXPECT_TRUE(connection_->sent.empty());
            continue;
        }
        ASSERT_EQ(connection_->sent.size(), 1u);
        // The whole frame: a four-byte length with the high byte first, the packet type, then the
        // pane. The length of 2 counts the type byte and the one payload byte, but not itself.
        EXPECT_EQ(connection_->sent[0], (Bytes{0, 0, 0, 2, 0x3A, *row.pane}));
        const auto packets = sentPackets();
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(peer::decodeOpenPaneRequest(packets[0].payload),
                  *row.pane == 1 ? peer::PeerPane::accessibility : peer::PeerPane::inputMonitoring)
            << "the receiver reads the pane it was asked for";
    }
}

// The decoder takes exactly one byte with the value 1 or 2; an empty payload, a longer one or
// another value gives no pane.
TEST(PeerSettingsRequests, ReceiverReadsOnlyWellFormedRequests) {
    struct Row {
        Bytes payload;
        std::optional<peer::PeerPane> pane;
    };
    const std::vector<Row> rows{{{1}, peer::PeerPane::accessibility},
                                {{2}, peer::PeerPane::inputMonitoring},
                                {{0}, std::nullopt},
                                {{3}, std::nullopt},
                                {{}, std::nullopt},
                                {{1, 1}, std::nullopt}};
    for (const auto& row : rows) EXPECT_EQ(peer::decodeOpenPaneRequest(row.payload), row.pane);
    // The request for the log has no payload at all, so even a single zero byte makes it something
    // else.
    EXPECT_TRUE(peer::isDiagnosticsLogRequest({}));
    EXPECT_FALSE(peer::isDiagnosticsLogRequest(Bytes{0}));
    // The first byte tells the two answers apart: 0 is followed by the log's text, 1 stands alone
    // and means there is no log.
    EXPECT_EQ(peer::diagnosticsLogAnswer("ok"), (Bytes{0, 'o', 'k'}));
    EXPECT_EQ(peer::diagnosticsLogAnswer(std::nullopt), (Bytes{1}));
}

TEST_F(SettingsMemory, OpenedPaneIsRecordedOnlyForAGoodSendOnTheSameConnection) {
    struct Row {
        const char* name;
        // Any one of these is enough to keep the pane from being recorded. Where the app is
        // already trusted, the request is still sent; only the record is left out.
        bool sendFails, connectionReplaced, alreadyTrusted;
        bool recorded;
    };
    const std::vector<Row> rows{
        {"sent", false, false, false, true},
        {"send failed", true, false, false, false},
        {"a new link since", false, true, false, false},
        {"the receiver already trusts the app", false, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();
        session->receiver.activeProfile = profileWith(1, std::nullopt);
        session->receiver.receiverOpenPaneVersion.set(1);
        if (row.alreadyTrusted) session->receiver.receiverAccessibilityTrustedHint.set(true);
        session->requestIMacOpenPane("accessibility");
        // The recording connection holds the completion until the test calls it, which leaves room
        // to replace the link between the write and its result.
        ASSERT_EQ(connection_->completions.size(), 1u);
        // Copied out first, because attach() may put another connection in place of this one.
        auto completion = connection_->completions[0];
        if (row.connectionReplaced) attach(*session, false);
        completion.complete(row.sendFails ? std::optional<ConnectionError>(ConnectionError::posix(32))
                                          : std::nullopt);
        EXPECT_TRUE(session->receiver.receiverOpenedPermissions.get().empty()) << "recorded on the main queue";
        pump();
        // A completion from a replaced link says nothing about the current one, so even a good
        // send is ignored there.
        EXPECT_EQ(session->receiver.receiverOpenedPermissions.get().count(TarnPermission::accessibility), row.recorded ? 1u : 0u);
    }
}

// ---- the iMac's log

struct LogResult {
    bool done = false;
    std::optional<std::string> log;
    std::string note;
};

// The callback writes through a reference, so the result has to live until the fetch is answered.
// A second answer fails the test, which is how the tests below notice a time-out that fires after
// the real answer.
DisplaySenderSession::IMacLogResult into(LogResult& result) {
    return [&result](std::optional<std::string> log, std::string note) {
        EXPECT_FALSE(result.done) << "answered once";
        result = {true, std::move(log), std::move(note)};
    };
}

TEST_F(SettingsMemory, LogFetchWithoutALinkAnswersAtOnce) {
    auto session = makeSession();
    session->link.isConnected.set(false);
    LogResult result;
    session->fetchIMacLog(5, into(result));
    // Checked without running the queue: the answer comes within the call itself, and no request
    // is written.
    EXPECT_TRUE(result.done);
    EXPECT_FALSE(result.log);
    EXPECT_EQ(result.note, "no session was up, so the iMac app's log was not fetched");
    EXPECT_TRUE(connection_->sent.empty());
}

TEST_F(SettingsMemory, LogFetchSendsTheRequestAndMapsTheAnswer) {
    struct Row {
        const char* name;
        // A leading 0 marks a log and a leading 1 a receiver without one. An empty payload has
        // neither, so it gets the same note as a time-out, though it comes at once.
        std::optional<Bytes> answer;  // the diagnosticsLog payload; none: no answer
        std::optional<std::string> log;
        std::string note;
    };
    const std::vector<Row> rows{
        {"a log", Bytes{0, 'b', 'o', 'o', 't', 'e', 'd'}, "booted", ""},
        {"a log with the user's home folder", bytesOf(std::string(1, '\0') + "read /Users/anna/x.plist"),
         "read /Users/<user>/x.plist", ""},
        {"no log of its own", Bytes{1}, std::nullopt, "the iMac app has no log of its own to send"},
        {"an empty answer", Bytes{}, std::nullopt, "the iMac app did not answer in 2 s"},
        {"no answer: whole seconds, truncated", std::nullopt, std::nullopt, "the iMac app did not answer in 2 s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = makeSession();
        LogResult result;
        // The note gives whole seconds, but the wait keeps its fraction: at 2.6 s the fetch is
        // still open, at 2.8 s it has ended, and the note says 2 s.
        session->fetchIMacLog(2.7, into(result));
        ASSERT_EQ(connection_->sent.size(), 1u);
        // The length of 1 covers the type byte alone, as the request has no payload.
        EXPECT_EQ(connection_->sent[0], (Bytes{0, 0, 0, 1, 0x45}));
        ASSERT_TRUE(session->inbound.betaLogsWaiter);
        MainQueue::pumped()->advance(2.6);
        EXPECT_FALSE(result.done) << "still waiting";
        // The answer has to end the fetch within the feed, with no further step of the clock.
        if (row.answer) feed(*session, packet(MonitorPacketType::diagnosticsLog, *row.answer));
        else MainQueue::pumped()->advance(0.2);
        ASSERT_TRUE(result.done);
        EXPECT_EQ(result.log, row.log);
        EXPECT_EQ(result.note, row.note);
        EXPECT_FALSE(session->inbound.betaLogsWaiter) << "the waiter is gone once answered";
        MainQueue::pumped()->advance(5);  // a late time-out answers nothing more
    }
}

TEST_F(SettingsMemory, SecondLogFetchTakesTheWaiterAndKeepsItPastTheFirstTimeOut) {
    // The first fetch starts at 0 s and is due at 1 s. The second starts at 0.5 s and is due at
    // 3.5 s. After the second advance the clock stands at 1.1 s, past the first time-out only.
    auto session = makeSession();
    LogResult first, second;
    session->fetchIMacLog(1, into(first));
    MainQueue::pumped()->advance(0.5);
    session->fetchIMacLog(3, into(second));
    MainQueue::pumped()->advance(0.6);
    ASSERT_TRUE(first.done) << "the replaced fetch ends by its own time-out";
    EXPECT_EQ(first.note, "the iMac app did not answer in 1 s");
    // There is one waiter for the session. The end of the first fetch may remove only its own; if
    // it cleared whatever was there, the answer below would find nobody waiting.
    ASSERT_TRUE(session->inbound.betaLogsWaiter) << "the first fetch's end leaves the newer waiter in place";
    // The answer goes to the newer fetch alone. Calling the first one again would fail in into().
    feed(*session, packet(MonitorPacketType::diagnosticsLog, Bytes{0, 'o', 'k'}));
    ASSERT_TRUE(second.done);
    EXPECT_EQ(second.log, "ok");
}

// The receiver's log goes through the redaction the app gives the session.
TEST_F(SettingsMemory, LogFetchHandsTheLogThroughTheAppsRedaction) {
    // The hook gets the text without the leading status byte, so the result is "redacted:ok".
    host_.neighbours.diagnostics.redactReceiverLog = [](std::string_view log) { return "redacted:" + std::string(log); };
    auto session = makeSession();
    LogResult result;
    session->fetchIMacLog(2, into(result));
    feed(*session, packet(MonitorPacketType::diagnosticsLog, Bytes{0, 'o', 'k'}));
    ASSERT_TRUE(result.done);
    EXPECT_EQ(result.log, "redacted:ok");
}

// The wait belongs to the fetch and not to the link: at 3.9 s it is still open after the teardown,
// and at 4.1 s it has ended with its usual note.
TEST_F(SettingsMemory, LogFetchOutlivesATeardownAndEndsByItsTimeOut) {
    auto session = makeSession();
    LogResult result;
    session->fetchIMacLog(4, into(result));
    bool closed = false;
    session->teardown(std::nullopt, false, "sender_user_stop", false, [&] { closed = true; });
    MainQueue::pumped()->advance(3.9);
    EXPECT_FALSE(result.done) << "the teardown does not end the wait";
    EXPECT_TRUE(session->inbound.betaLogsWaiter);
    MainQueue::pumped()->advance(0.2);
    ASSERT_TRUE(result.done);
    EXPECT_EQ(result.note, "the iMac app did not answer in 4 s");
    EXPECT_FALSE(session->inbound.betaLogsWaiter);
}

TEST_F(SettingsMemory, LogFetchWhoseRequestCannotBeWrittenEndsAtOnce) {
    auto session = makeSession();
    LogResult result;
    session->fetchIMacLog(30, into(result));
    ASSERT_EQ(connection_->completions.size(), 1u);
    // The failed write ends the fetch without waiting out the 30 s; the clock is not moved at all.
    // The result passes through the main queue, so the queue has to run before the check.
    connection_->completions[0].complete(ConnectionError::posix(32));
    pump();
    ASSERT_TRUE(result.done);
    // The note is the one a time-out gives, with the full limit in it, although no time has
    // passed.
    EXPECT_EQ(result.note, "the iMac app did not answer in 30 s");
}

// ---- pair summary

// The automatic configuration's lines, for a receiver whose display profile
// is known (the probe's own lines: SessionPairProbeUnit).
TEST_F(SettingsMemory, PairSummaryOfAnUnmeasuredPairHoldsWhatTheConfigurationDecides) {
    struct Row {
        const char* name;
        bool displayProfile;
        // None means that the facts could not be built, which is different from having no display
        // profile: the hook is asked in the first case and not in the second. Both end in the same
        // text.
        std::optional<std::vector<std::string>> autoLines;
        std::string text;
    };
    const std::string never =
        "No pair measurement and no automatic configuration decisions yet: this pair has not been measured.\n";
    const std::vector<Row> rows{
        {"never measured, no display profile", false, std::vector<std::string>{"[auto] c"}, never},
        {"facts that cannot be built add nothing", true, std::nullopt, never},
        {"the decisions", true, std::vector<std::string>{"[auto] c", "[auto] d"}, "[auto] c\n[auto] d\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<bool> measured;
        // The calls are noted through a reference, while the lines are copied into the hook for
        // this row.
        host_.neighbours.settings.autoConfigSummaryLines = [&measured, lines = row.autoLines](
                                                                const MonitorDisplayProfile&,
                                                                const std::optional<PairProbeProfile>& pair) {
            measured.push_back(pair.has_value());
            return lines;
        };
        auto session = makeSession();
        if (row.displayProfile) session->receiver.activeProfile = profileWith(1, std::nullopt);
        // Each decision becomes a line of its own with a line break at its end, the last one
        // included.
        EXPECT_EQ(session->pairSummaryText(), row.text);
        // The count form of the constructor gives one false where the display profile is known and
        // an empty list otherwise. This checks both that the hook was asked at most once and that
        // it was given no pair profile.
        EXPECT_EQ(measured, std::vector<bool>(row.displayProfile ? 1 : 0, false)) << "no pair profile yet";
    }
}

}  // namespace
