// The service's app-level operations: adding sessions, the input-control
// role, stopping, quitting, receiver matching and free local addresses, the
// aggregate texts and the configuration snapshot.
#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "service/SummaryTexts.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Reads the roles in session order, so that one comparison shows who holds the role and that
// nobody else does.
std::vector<InputControlRole> roles(const DisplaySenderService& service) {
    std::vector<InputControlRole> out;
    for (const auto& s : service.sessions.get()) out.push_back(s->pointer.inputControlRole.get());
    return out;
}

}  // namespace

// The settings are changed on the session that is last in the list at that moment; addSession
// reads them from there, so they have to be in place before the call.
TEST(ServiceCore, ANewSessionCopiesTheLastOnesProfileKindSoundAndGestures) {
    ServiceFixture f;
    auto service = f.start();
    auto last = service->sessions.get()[0];
    last->link.transportKind.set(TransportKind::usbCable);
    last->capture.capturePreset.set(DisplayCapturePreset::retina4k60);
    last->capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
    last->capture.matchRenderToStream.set(true);
    last->sound.audioEnabled.set(false);
    last->pointer.inputGestureMode.set(InputGestureMode::relayToSlave);
    // The kind asked for gives way to the last session's: networkLink goes in and usbCable comes
    // out.
    service->addSession(TransportKind::networkLink);
    auto added = service->sessions.get()[1];
    EXPECT_EQ(added->link.transportKind.get(), TransportKind::usbCable);
    // Compares two captured profiles as a whole, instead of the preset, the source and the render
    // setting one by one.
    EXPECT_EQ(ProfileManager::capture(*added), ProfileManager::capture(*last));
    EXPECT_FALSE(added->sound.audioEnabled.get());
    EXPECT_EQ(added->pointer.inputGestureMode.get(), InputGestureMode::relayToSlave);
}

// Taking receiverMaster clears it from the other sessions, while switching a session off leaves
// the others as they are. Cycling moves the role by the given step through the connected sessions.
TEST(ServiceCore, TheIMacRoleIsExclusiveAndCyclesAmongActiveSessions) {
    ServiceFixture f;
    std::vector<std::string> modesSent;
    // Ports have to be replaced before start(), which hands the service its own copy of the setup.
    f.setup.ports.sendInputControlMode = [&](DisplaySenderSession& s) { modesSent.push_back(s.wiring.id); };
    auto service = f.start();
    service->addSession(TransportKind::networkLink);
    service->addSession(TransportKind::networkLink);
    auto list = service->sessions.get();
    using R = InputControlRole;
    // senderMaster is stored as off. The two other sessions both keep receiverMaster: exclusivity
    // is enforced when a session takes the role, not when one gives it up.
    service->setInputControlRole(R::senderMaster, list[0]);
    EXPECT_EQ(roles(*service), (std::vector<R>{R::off, R::receiverMaster, R::receiverMaster})) << "senderMaster is off";
    list[2]->link.isConnected.set(true);
    // list[1] takes the role and list[2] loses it. The mode goes out once, to list[2], because
    // list[1] changed nothing that a connected receiver would need to hear: it has no connection
    // yet.
    service->setInputControlRole(R::receiverMaster, list[1]);
    EXPECT_EQ(roles(*service), (std::vector<R>{R::off, R::receiverMaster, R::off}));
    EXPECT_EQ(modesSent, std::vector<std::string>{list[2]->wiring.id}) << "connected sessions only";

    service->cycleReceiverMaster(list[2], 1);  // one active session: nothing
    EXPECT_EQ(roles(*service), (std::vector<R>{R::off, R::receiverMaster, R::off}));
    for (const auto& s : list) s->link.isConnected.set(true);
    // With three active sessions, one step on from index 2 lands on index 0; the step of -1 below
    // goes from index 0 back to index 2.
    service->cycleReceiverMaster(list[2], 1);
    EXPECT_EQ(roles(*service), (std::vector<R>{R::receiverMaster, R::off, R::off})) << "wraps at the end";
    service->cycleReceiverMaster(list[0], -1);
    EXPECT_EQ(roles(*service), (std::vector<R>{R::off, R::off, R::receiverMaster})) << "wraps at the start";
    // makeSession builds a session without putting it in the list, so it has no position to count
    // from. The step then starts at the holder, list[2], and wraps to list[0].
    auto stranger = service->makeSession(TransportKind::networkLink);
    service->cycleReceiverMaster(stranger, 1);
    EXPECT_EQ(roles(*service), (std::vector<R>{R::receiverMaster, R::off, R::off})) << "from the current role holder";
}

TEST(ServiceCore, QuittingStopsEverySessionAndEndsTheAppOnce) {
    ServiceFixture f;
    int terminations = 0;
    // Counts instead of ending the test process.
    f.setup.ports.terminate = [&] { ++terminations; };
    auto service = f.start();
    service->addSession(TransportKind::networkLink);
    service->quitApp(2.0);
    // The second request arrives while the first is still under way and must not lead to a second
    // termination.
    service->quitApp(2.0);
    f.pump();
    // 2.5 lies beyond the 2.0 given to quitApp, so anything delayed by that long has also run
    // before the count is read.
    MainQueue::pumped()->advance(2.5);
    EXPECT_EQ(terminations, 1);
    for (const auto& s : service->sessions.get())
        EXPECT_EQ(s->link.statusState.kind, DisplaySenderStatusState::Case::stopped);
}

TEST(ServiceCore, StoppingWithoutSessionsCompletesAtOnceAndABarrierFiresOnce) {
    int runs = 0;
    // The barrier waits for two completions. The first leaves the count at 0, the second runs the
    // action, and the third is ignored.
    CompletionBarrier barrier(2, [&] { ++runs; });
    barrier.complete();
    EXPECT_EQ(runs, 0);
    barrier.complete();
    barrier.complete();
    EXPECT_EQ(runs, 1);
    ServiceFixture f;
    // Without restoring, the service starts with an empty list; the other tests rely on start()
    // giving them a first session.
    auto service = f.start(false);
    bool done = false;
    // Nothing is pumped between the call and the check, so the completion has to run before
    // stopAllSessions returns.
    service->stopAllSessions([&] { done = true; });
    EXPECT_TRUE(done);
}

TEST(ServiceCore, DiscoveredReceiversUpdateIdleSessionsOnly) {
    ServiceFixture f;
    auto service = f.start();
    service->addSession(TransportKind::thunderboltBridge);
    auto list = service->sessions.get();
    // The stored id has an upper-case "0A" and the receiver announces "0a", and the address after
    // the bar differs as well. The match therefore has to rest on the UUID, compared without
    // regard to case.
    const std::string uuid = "0A111111-2222-4333-8444-555555555555";
    for (const auto& s : list) s->link.transportKind.set(TransportKind::thunderboltBridge);
    list[0]->link.selectedReceiverID.set(uuid + "|169.254.1.1");
    list[1]->link.selectedReceiverID.set(uuid + "|169.254.1.1");
    list[1]->link.isConnected.set(true);
    auto receiver = receiverNamed("Desk", "0a111111-2222-4333-8444-555555555555", "169.254.9.9");
    receiver.supportsHEVCDecode = true;
    service->receiversDidChange({receiver});
    EXPECT_EQ(list[0]->link.selectedReceiverID.get(), receiver.id());
    EXPECT_EQ(list[0]->link.receiverIP.get(), "169.254.9.9");
    EXPECT_EQ(list[0]->receiver.receiverSupportsHEVCDecodeHint, std::optional<bool>(true));
    EXPECT_EQ(list[1]->link.selectedReceiverID.get(), receiver.id()) << "a connected session gets the id";
    EXPECT_EQ(list[1]->link.receiverIP.get(), "") << "but keeps its address";
}

TEST(ServiceCore, AFreeLocalAddressPrefersLinkLocalThenFreeThenFirst) {
    ServiceFixture f;
    // The link-local address is on the second row, so picking it first shows a preference and not
    // merely the order of the table.
    f.setup.links.addressTable = [] {
        return std::vector<InterfaceAddressEntry>{{"bridge0", true, false, "10.0.0.2"},
                                                  {"bridge1", true, false, "169.254.4.4"}};
    };
    auto service = f.start();
    EXPECT_EQ(service->freeLocalInterface(TransportKind::thunderboltBridge)->ip, "169.254.4.4");
    auto s = service->sessions.get()[0];
    s->link.transportKind.set(TransportKind::thunderboltBridge);
    s->link.localInterfaceIP.set("169.254.4.4");
    EXPECT_EQ(service->freeLocalInterface(TransportKind::thunderboltBridge)->ip, "10.0.0.2");
    // The new session takes the free address by itself. After that nothing is free, and the answer
    // falls back to the first entry of the list, not to the link-local one.
    service->addSession(TransportKind::thunderboltBridge);
    EXPECT_EQ(service->sessions.get()[1]->link.localInterfaceIP.get(), "10.0.0.2");
    EXPECT_EQ(service->freeLocalInterface(TransportKind::thunderboltBridge)->ip, "10.0.0.2") << "all used: the first";
    // No interface of the kind asked for means no answer; an address of another kind is not
    // offered instead.
    EXPECT_EQ(service->freeLocalInterface(TransportKind::usbCable), std::nullopt);
}

// A network link's address on an interface the cable list leaves out (Wi-Fi,
// a public address) stays the session's while it is up; once it is gone the
// session gets a listed one again.
TEST(ServiceCore, ANetworkLinksAddressOutsideTheListStaysWhileItIsUp) {
    ServiceFixture f;
    auto table = std::make_shared<std::vector<InterfaceAddressEntry>>(std::vector<InterfaceAddressEntry>{
        {"eth0", true, false, "192.168.1.5"}, {"wlp2s0", true, false, "100.64.0.9"}});
    f.setup.links.addressTable = [table] { return *table; };
    auto service = f.start();
    auto s = service->sessions.get()[0];
    s->link.transportKind.set(TransportKind::networkLink);
    s->link.localInterfaceIP.set("100.64.0.9");
    service->reconcileSessionLinks();
    EXPECT_EQ(s->link.localInterfaceIP.get(), "100.64.0.9");
    // Drops the wlp2s0 row, as if the interface had gone. The session's address is then found
    // nowhere in the table, and the next reconcile replaces it.
    table->pop_back();
    service->reconcileSessionLinks();
    EXPECT_EQ(s->link.localInterfaceIP.get(), "192.168.1.5") << "a listed network link replaces the address that went";
}

TEST(ServiceCore, AggregateTexts) {
    ServiceFixture f;
    auto service = f.start();
    service->addSession(TransportKind::networkLink);
    auto& store = LocalizationStore::shared();
    const auto en = DisplaySenderLanguage::english;
    // No session is connected yet, so the plain ready text stands and no counts are given.
    EXPECT_EQ(service->overallStatusText(), store.text("sender.status.ready", en));
    auto list = service->sessions.get();
    list[1]->link.isConnected.set(true);
    EXPECT_EQ(service->overallStatusText(), multiSessionSummaryText(SessionCountForm::connected, en, 1, 2, store));
    // list[0] streams and list[1] is merely connected, yet the streaming form says 2 of 2: both
    // count as active, and one streaming session is enough to choose the wording.
    list[0]->link.isStreaming.set(true);
    EXPECT_EQ(service->overallStatusText(), multiSessionSummaryText(SessionCountForm::streaming, en, 2, 2, store));
    EXPECT_NE(service->overallStatusText().find("2"), std::string::npos);
    EXPECT_EQ(service->sessionTitle(list[1]), store.text("sender.session_title", en, {{"index", "2"}}));
    // Titles count from 1, so index 0 is left for a session that is not in the list.
    EXPECT_EQ(service->sessionTitle(service->makeSession(TransportKind::networkLink)),
              store.text("sender.session_title", en, {{"index", "0"}}));
    MonitorDisplayProfile profile;
    profile.receiverName = "Desk";
    profile.panelWidth = 5120;
    profile.panelHeight = 2880;
    profile.modeWidth = 2560;
    profile.modeHeight = 1440;
    // The test looks for the values inside the text and leaves the wording around them free to
    // change.
    const auto summary = receiverSummaryText(profile, en, store);
    for (const auto* part : {"Desk", "5120", "2880", "2560", "1440"}) EXPECT_NE(summary.find(part), std::string::npos);
    // The preset's title is its picture size, 3200 by 1800, and reads the same in every language.
    for (auto language : allDisplaySenderLanguages())
        EXPECT_EQ(presetTitle(DisplayCapturePreset::smooth1800p60, language, store), "3200 \u00D7 1800");
}

TEST(ServiceCore, ConfigurationSnapshotAndMissingIMacPermission) {
    ServiceFixture f;
    // The sender's own permission is scripted as granted, so the snapshot does not depend on the
    // machine running the test.
    f.setup.ports.permissions.accessibilityTrusted = [] { return true; };
    f.setup.sessionHost.interfaces = [] {
        return std::vector<ConnectionDiagnostics::LocalInterface>{{"en9", "192.168.1.2"}, {"bridge0", "169.254.1.1"}};
    };
    auto service = f.start();
    auto s = service->sessions.get()[0];
    s->capture.capturePreset.set(DisplayCapturePreset::smooth1800p60);
    // This address belongs to the second interface above, which is how the snapshot comes to name
    // bridge0.
    s->link.localInterfaceIP.set("169.254.1.1");
    // The blanks and the newline stand for pasted input: the snapshot has to carry the bare
    // address.
    s->link.receiverIP.set("  169.254.3.4\n");
    s->pointer.inputControlRole.set(InputControlRole::off);
    // With the role off, neither sender permission is needed, even though accessibility is
    // granted: need and grant are kept apart.
    auto snapshot = service->configurationSnapshot(s);
    EXPECT_FALSE(snapshot.pictureNeedsHEVC);
    EXPECT_EQ(snapshot.path.interface, std::optional<std::string>("bridge0"));
    EXPECT_EQ(snapshot.receiver.address, "169.254.3.4");
    EXPECT_FALSE(snapshot.senderAccessibility.needed);
    EXPECT_FALSE(snapshot.senderInputMonitoring.needed);
    s->capture.capturePreset.set(DisplayCapturePreset::crisp2160p60);
    s->pointer.inputControlRole.set(InputControlRole::receiverMaster);
    // A snapshot is a value taken at one moment, so it has to be taken again after the changes.
    // The larger preset now needs HEVC, and the receiverMaster role makes accessibility both
    // needed and granted.
    snapshot = service->configurationSnapshot(s);
    EXPECT_TRUE(snapshot.pictureNeedsHEVC);
    EXPECT_EQ(snapshot.senderAccessibility, (ConfigurationDiagnosticSnapshot::Grant{true, true}));

    EXPECT_EQ(service->missingIMacPermission(s), std::nullopt) << "not connected";
    s->link.isConnected.set(true);
    // Both hints say no, and accessibility is the one reported. The false beside it goes with a
    // receiver that has announced no pane version.
    s->receiver.receiverAccessibilityTrustedHint.set(false);
    s->receiver.receiverInputMonitoringTrustedHint.set(false);
    EXPECT_EQ(service->missingIMacPermission(s), (IMacInputPermissionIssue{TarnPermission::accessibility, false}));
    // An empty hint means unknown, which does not count as missing, so the input monitoring issue
    // comes forward. The pane version set below turns the second field to true.
    s->receiver.receiverAccessibilityTrustedHint.set(std::nullopt);
    s->receiver.receiverOpenPaneVersion.set(1);
    EXPECT_EQ(service->missingIMacPermission(s), (IMacInputPermissionIssue{TarnPermission::inputMonitoring, true}));
}

// The iMac's display details are in once its profile came, whether or not the
// profile says anything of HEVC: a live stream's set-up check does not show
// them as awaited.
TEST(ServiceCore, TheDisplayDetailsAreKnownOnceTheProfileCame) {
    ServiceFixture f;
    auto service = f.start();
    auto s = service->sessions.get()[0];
    EXPECT_FALSE(service->configurationSnapshot(s).receiver.profileKnown) << "no profile yet";
    s->receiver.activeProfile = MonitorDisplayProfile{};  // a profile that says nothing of HEVC
    s->link.isStreaming.set(true);
    EXPECT_TRUE(service->configurationSnapshot(s).receiver.profileKnown);
    // An arrived profile and a known HEVC answer are separate things: this profile is known, and
    // its decoding support stays undecided.
    EXPECT_EQ(service->configurationSnapshot(s).receiver.decodesHEVC, std::nullopt);
    s->receiver.activeProfile.reset();
    s->link.isStreaming.set(false);
    s->receiver.receiverSupportsHEVCDecodeHint = false;  // remembered from an earlier link
    // There is no active profile any more, so the remembered hint alone makes the details known.
    // It does so even with the value false, because only an empty hint means that nothing was
    // learned.
    EXPECT_TRUE(service->configurationSnapshot(s).receiver.profileKnown);
}

// A network link that streams without a local address of its own names the
// interface its route goes out of: the set-up check finds its link.
TEST(ServiceCore, AStreamingNetworkLinkNamesTheInterfaceItsRouteUses) {
    ServiceFixture f;
    // With no interfaces to match an address against, the name can come only from the route
    // lookup.
    f.setup.sessionHost.interfaces = [] { return std::vector<ConnectionDiagnostics::LocalInterface>{}; };
    auto service = f.start();
    auto s = service->sessions.get()[0];
    s->link.transportKind.set(TransportKind::networkLink);
    s->link.localInterfaceIP.set("");
    // The loopback address has a route without any network, so the lookup works on an isolated
    // machine too.
    s->link.receiverIP.set("127.0.0.1");
    EXPECT_EQ(service->configurationSnapshot(s).path.interface, std::nullopt) << "not live: nothing to name";
    s->link.isStreaming.set(true);
    const auto snapshot = service->configurationSnapshot(s);
    // Has to stop the test when the name is absent, because the next line reads through the
    // optional.
    ASSERT_TRUE(snapshot.path.interface.has_value()) << "the loopback route names its interface";
    EXPECT_FALSE(snapshot.path.interface->empty());
    s->link.isStreaming.set(false);
}

TEST(ServiceCore, StreamingChangesReachTheBuiltInDisplayAndNudgesOnALaterTurn) {
    ServiceFixture f;
    std::vector<std::pair<bool, bool>> refresh;
    std::vector<bool> nudges;
    f.setup.ports.builtinRefresh = [&](bool streaming, bool on) { refresh.emplace_back(streaming, on); };
    f.setup.ports.nudgeStreaming = [&](bool nonUSB) { nudges.push_back(nonUSB); };
    auto service = f.start();
    // Lets everything queued by the start run first, so that the empty list below shows that the
    // starting value was not reported.
    f.pump();
    EXPECT_TRUE(refresh.empty()) << "the current value is not a change";
    auto s = service->sessions.get()[0];
    s->link.isStreaming.set(true);
    // Setting the value only queues the notice. Nothing may reach the ports inside set() itself;
    // the pump below is the later turn.
    EXPECT_TRUE(refresh.empty());
    f.pump();
    EXPECT_EQ(refresh, (std::vector<std::pair<bool, bool>>{{true, false}}));
    // The session was left on its starting kind, which is not the USB cable, so the nudge says
    // true.
    EXPECT_EQ(nudges, std::vector<bool>{true});
}

TEST(ServiceCore, AForgottenSessionNoLongerSchedulesSaves) {
    ServiceFixture f;
    auto service = f.start();
    service->addSession(TransportKind::networkLink);
    f.pump();
    // This reference keeps the session alive after the service has let go of it; without it there
    // would be nothing left to change below.
    auto gone = service->sessions.get()[1];
    service->forgetIMac(gone, false);
    // Runs whatever forgetting the session queued, so that the two values read next are a settled
    // baseline and a later difference could come only from the forgotten session.
    f.pump();
    ASSERT_EQ(service->sessions.get().size(), 1u);
    const auto saved = service->lastSavedSessionData();
    const auto changes = service->changeCount.get();
    // A subscription left behind would raise the change count or alter the saved data once the
    // queue has run.
    gone->link.receiverIP.set("169.254.99.99");
    f.pump();
    EXPECT_EQ(service->changeCount.get(), changes);
    EXPECT_EQ(service->lastSavedSessionData(), saved);
}

// A watch episode holds the capture of a connected session: with the watch
// switch on it still counts as streaming (on its own link kind), without it not.
TEST(ServiceCore, AWatchEpisodeCountsAsStreamingOnlyWithTheWatchSwitch) {
    ServiceFixture f;
    bool episode = false;
    // The flag is captured by reference, so the loop can switch the episode on and off while the
    // service runs.
    f.setup.sessionHost.neighbours.watchCapture.capturePaused = [&] { return episode; };
    auto service = f.start();
    auto s = service->sessions.get()[0];
    s->link.transportKind.set(TransportKind::usbCable);
    // Connected, but isStreaming is never set: a true answer below can come only from the watch
    // episode.
    s->link.isConnected.set(true);
    struct Case {
        const char* watchSwitch;
        bool episode;
        bool streams;
    };
    // Only the switch at "1" together with an episode counts. Unset and "0" both mean off, and the
    // switch without an episode changes nothing.
    for (const Case c : {Case{"1", true, true}, Case{nullptr, true, false}, Case{"0", true, false},
                         Case{"1", false, false}}) {
        if (c.watchSwitch) Environment::set("TK_WATCH_ON_IMAC", c.watchSwitch);
        else Environment::unset("TK_WATCH_ON_IMAC");
        episode = c.episode;
        const std::string label = std::string("switch ") + (c.watchSwitch ? c.watchSwitch : "unset") + " episode " +
                                  (c.episode ? "on" : "off");
        EXPECT_EQ(service->isAnySessionStreaming(), c.streams) << label;
        EXPECT_EQ(service->isAnyUSBSessionStreaming(), c.streams) << label;
        // The session is on a USB cable, so the episode must not show up as streaming over another
        // kind of link.
        EXPECT_FALSE(service->isAnyNonUSBSessionStreaming()) << label;
    }
    // Restores the one combination that counted, so that the lost connection is the sole reason
    // for the false answer.
    Environment::set("TK_WATCH_ON_IMAC", "1");
    episode = true;
    s->link.isConnected.set(false);
    EXPECT_FALSE(service->isAnySessionStreaming()) << "a session no longer connected does not count";
    // The environment belongs to the whole process; a switch left set would reach the tests that
    // run afterwards.
    Environment::unset("TK_WATCH_ON_IMAC");
}

// The person's connect: auto-connect's lookup knows only the cables, so the
// first session goes through it only on a cable; over the network, and for any
// later session, the session dials its receiver itself.
TEST(ServiceCore, ConnectingAsksAutoConnectOnlyForTheFirstSessionOnACable) {
    struct Row {
        TransportKind first;
        size_t which;  // the session connected
        bool lookup;   // auto-connect's lookup, else a dial of the session
    };
    // The last row is the telling one: its second session is on a cable too, and still dials by
    // itself because it is not the first.
    const Row rows[] = {
        {TransportKind::networkLink, 0, false},
        {TransportKind::thunderboltBridge, 0, true},
        {TransportKind::usbCable, 0, true},
        {TransportKind::thunderboltBridge, 1, false},
    };
    for (const auto& row : rows) {
        // A new fixture for each row, so that neither sessions nor counts carry over from the row
        // before.
        ServiceFixture f;
        int lookups = 0;
        f.setup.ports.autoConnectLookup = [&lookups](DisplaySenderSession&) { ++lookups; };
        auto service = f.start();
        // Has to come before addSession, which copies the kind: in the last row the second session
        // becomes a Thunderbolt one in spite of the networkLink argument.
        service->sessions.get()[0]->link.transportKind.set(row.first);
        service->addSession(TransportKind::networkLink);
        int dials = 0;
        for (const auto& session : service->sessions.get()) {
            session->link.receiverIP.set("169.254.3.4");
            session->link.localInterfaceIP.set("169.254.3.5");
            // Stands in for the real dial, so the test counts attempts and opens no connection.
            session->link.testDial = [&dials] { ++dials; };
        }
        service->connectSession(service->sessions.get()[row.which]);
        const std::string label = std::string(toString(row.first)) + " #" + std::to_string(row.which);
        // One of the two counts has to be 1 and the other 0, which also rules out a lookup
        // followed by a dial.
        EXPECT_EQ(lookups, row.lookup ? 1 : 0) << label;
        EXPECT_EQ(dials, row.lookup ? 0 : 1) << label;
        // The hooks refer to the local dials, which is destroyed before the service and the
        // fixture; they are taken off while it still exists.
        for (const auto& session : service->sessions.get()) session->link.testDial = nullptr;
    }
}
