// The setup walk's hooks as the app wires them over the real service: a walk
// made for one iMac acts on that iMac's session, not the service's first; its
// receivers list puts the session's own first; its picture applies the chosen
// receiver and dials; the display mode chosen on the walk is remembered and
// applied to that session; the code's answer says whether anything was
// confirmed. The extras read the iMac's system version from its profile and
// name the iMac by a name, never by its address; a walk asks for sightings
// only when it needs them.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <string>
#include <vector>

#include "app/SetupWalkHooks.hpp"
#include "app/SetupWiring.hpp"
#include "app/TarnApp.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "discovery/IMacSighting.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "links/VPNMonitor.hpp"
#include "ui/setup/SetupPageModel.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "ui/setup/SetupAssistant.hpp"
#include "ui/setup/SetupExtras.hpp"
#include "ui/setup/SetupResume.hpp"
#include "ui/setup/SetupWalkEntries.hpp"

namespace tarnwick {
namespace {

struct Wired {
    testing::ServiceFixture f;
    std::shared_ptr<DisplaySenderService> service;
    ServiceSeams seams;
    std::vector<std::shared_ptr<DisplaySenderSession>> sessions;

    static std::shared_ptr<DisplaySenderService> startService(testing::ServiceFixture& f, bool colourMenu,
                                                              std::shared_ptr<DispatchQueue> pairingQueue,
                                                              bool loopbackDial) {
        f.setup.sessionHost.neighbours.settings.colourProfileMenuEnabled = [colourMenu](const UserDefaults&) {
            return colourMenu;
        };
        f.setup.sessionHost.pairingQueue = std::move(pairingQueue);
        // The app lets a session dial from loopback where a receiver on this machine is allowed.
        if (loopbackDial) {
            f.setup.sessionHost.interfaces = [] {
                return std::vector<ConnectionDiagnostics::LocalInterface>{{"lo", "127.0.0.1"}};
            };
            f.setup.sessionHost.interfaceAvailable = [](const std::string& name) { return name == "lo"; };
        }
        return f.start(false);
    }

    // `count` saved iMacs, each at its own loopback address; the colour-profile
    // menu on or off; the keyring read on `pairingQueue` (none: at once); a
    // dial from loopback allowed or not.
    explicit Wired(int count, bool colourMenu = true, std::shared_ptr<DispatchQueue> pairingQueue = nullptr,
                   bool loopbackDial = false)
        : service(startService(f, colourMenu, std::move(pairingQueue), loopbackDial)) {
        wireSetupWalk(seams, service, f.defaults);
        for (int i = 0; i < count; ++i) {
            service->addSession(TransportKind::networkLink);
            auto s = service->sessions.get().back();
            s->link.receiverIP.set("127.0.0." + std::to_string(i + 2));
            s->link.localInterfaceIP.set("127.0.0.1");
            sessions.push_back(s);
        }
        f.pump();
    }
    static bool dialling(const DisplaySenderSession& s) {
        return s.link.connection != nullptr ||
               s.link.statusState.kind == DisplaySenderStatusState::Case::connecting;
    }
    std::vector<std::string> chosenKeys() const {
        return f.defaults->stringArrayForKey(SetupResume::kDisplayModeChosenKey).value_or(std::vector<std::string>{});
    }
};

TEST(SetupWalkWiring, TheWalkForTheSecondIMacDialsTheSecond) {
    Wired w(2);
    auto hooks = w.seams.setupWalkHooks(w.sessions[1]->wiring.pairingRecordID);
    ASSERT_TRUE(hooks.startPicture);
    hooks.startPicture(std::nullopt);
    EXPECT_TRUE(Wired::dialling(*w.sessions[1])) << "the walk's own iMac dials";
    EXPECT_FALSE(Wired::dialling(*w.sessions[0])) << "the first iMac is left alone";
    EXPECT_TRUE(hooks.connectionActive()) << "a session still dialling counts as active";
    EXPECT_FALSE(hooks.confirmCode()) << "no code: nothing was confirmed";

    // A walk without a key, or for an iMac that is gone, takes the first.
    for (const std::optional<std::string>& key : {std::optional<std::string>(), std::optional<std::string>("gone")}) {
        auto first = w.seams.setupWalkHooks(key);
        first.startPicture(std::nullopt);
        EXPECT_TRUE(Wired::dialling(*w.sessions[0]));
    }
}

TEST(SetupWalkWiring, TheSessionsReceiverComesFirstAndThePictureAppliesTheChosenOne) {
    Wired w(2);
    const auto a = testing::receiverNamed("Studio", "A1B2C3D4-0000-4000-8000-000000000001", "127.0.0.20");
    const auto b = testing::receiverNamed("Den", "A1B2C3D4-0000-4000-8000-000000000002", "127.0.0.21");
    w.service->discoveredReceivers.set({a, b});
    w.sessions[1]->link.selectedReceiverID.set(b.id());
    const auto second = w.seams.setupWalkHooks(w.sessions[1]->wiring.pairingRecordID).receivers();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].id, b.id());
    EXPECT_EQ(second[1].id, a.id());
    EXPECT_EQ(w.seams.setupWalkHooks(w.sessions[0]->wiring.pairingRecordID).receivers()[0].id, a.id())
        << "without a selection the service's order stands";

    // The first session has chosen nothing yet: the walk's receiver becomes its own.
    w.sessions[0]->link.receiverIP.set("");
    w.seams.setupWalkHooks(w.sessions[0]->wiring.pairingRecordID).startPicture(a.id());
    EXPECT_EQ(w.sessions[0]->link.selectedReceiverID.get(), a.id());
    EXPECT_EQ(w.sessions[0]->link.receiverIP.get(), "127.0.0.20");
    EXPECT_TRUE(Wired::dialling(*w.sessions[0]));
}

// The first iMac streams; the walk for the second reads the second's stream:
// arriving on pairing it dials the second, and Continue on the display mode
// dials it too; neither waits for nor stands in for the first's picture.
TEST(SetupWalkWiring, AnotherIMacsStreamIsNotTheWalksOwn) {
    Wired w(2);
    w.sessions[0]->link.isStreaming.set(true);
    const std::string key = w.sessions[1]->wiring.pairingRecordID;
    auto hooks = w.seams.setupWalkHooks(key);
    EXPECT_FALSE(hooks.streaming()) << "the first iMac's stream is not the walk's";
    EXPECT_TRUE(w.seams.setupWalkHooks(w.sessions[0]->wiring.pairingRecordID).streaming());

    w.f.defaults->set(SetupKeys::firstRunStep, 5);
    SetupAssistant pairing(hooks, std::nullopt);
    ASSERT_TRUE(pairing.heldAtPairing());
    pairing.beginPairing();
    EXPECT_TRUE(Wired::dialling(*w.sessions[1])) << "arriving on pairing dials the walk's iMac";

    Wired picture(2);
    picture.sessions[0]->link.isStreaming.set(true);
    picture.sessions[1]->pairing.pairingPolicy = PairingPolicy::optional;
    SetupAssistant walk(picture.seams.setupWalkHooks(picture.sessions[1]->wiring.pairingRecordID), std::nullopt);
    walk.goTo(6);
    EXPECT_FALSE(walk.pictureTick()) << "the first iMac's stream moves nothing on";
    walk.requestPicture();
    EXPECT_TRUE(Wired::dialling(*picture.sessions[1])) << "Continue dials the walk's iMac";
    EXPECT_FALSE(walk.pictureTick());
    EXPECT_EQ(walk.pictureState, SetupAssistant::PictureState::connecting);
}

// "Set up an iMac" adds a session with no receiver while the first iMac's
// is discovered: the walk for the new session never takes the first's
// receiver (its list leaves it out, its picture does not apply it), so with
// no other iMac found it asks for one; a second iMac found is its own, and
// its picture dials it from an address that reaches it.
TEST(SetupWalkWiring, TheWalkForANewSessionTakesNoOtherSessionsIMac) {
    Wired w(1, true, nullptr, true);
    const auto first = testing::receiverNamed("Studio", "A1B2C3D4-0000-4000-8000-000000000001", "127.0.0.2");
    const auto second = testing::receiverNamed("Den", "A1B2C3D4-0000-4000-8000-000000000002", "127.0.0.21");
    w.service->discoveredReceivers.set({first});
    w.service->addSession(TransportKind::networkLink);
    const auto added = w.service->sessions.get().back();
    ASSERT_TRUE(added->link.receiverIP.get().empty());
    const std::string key = added->wiring.pairingRecordID;
    auto hooks = w.seams.setupWalkHooks(key);
    EXPECT_TRUE(hooks.receivers().empty()) << "the first iMac is the first session's";
    hooks.startPicture(first.id());
    EXPECT_EQ(added->link.receiverIP.get(), "") << "another session's iMac is not applied";
    EXPECT_EQ(added->link.selectedReceiverID.get(), "");
    EXPECT_FALSE(Wired::dialling(*added));

    // The walk's plan for the new iMac looks for its iMac app.
    SetupWalkEntries entries;
    w.seams.wireSetupWalkWorld(entries, {});
    w.f.defaults->set(SetupKeys::firstRunDone, true);
    const auto decision = entries.openGuide(key);
    const auto* plan = std::get_if<SetupResume::Plan>(&decision);
    ASSERT_TRUE(plan);
    EXPECT_NE(std::find(plan->steps.begin(), plan->steps.end(), OnboardingStep::imacApp), plan->steps.end())
        << "the new iMac is still to be found";

    w.service->discoveredReceivers.set({first, second});
    const auto list = hooks.receivers();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, second.id());
    hooks.startPicture(second.id());
    EXPECT_EQ(added->link.receiverIP.get(), "127.0.0.21");
    EXPECT_EQ(added->link.localInterfaceIP.get(), "127.0.0.1") << "the address that reaches it";
    EXPECT_TRUE(Wired::dialling(*added));
    EXPECT_EQ(w.sessions[0]->link.receiverIP.get(), "127.0.0.2") << "the first iMac keeps its own";
}

// The receiver the picture applies brings what the session keeps of it: the
// settings saved for it under an older key come under its identity, and the
// session takes whether it decodes HEVC.
TEST(SetupWalkWiring, ThePictureBringsTheChosenReceiversSavedSettingsAndItsHEVCDecoding) {
    struct Case {
        bool hevc, colourMenu;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(std::string(c.hevc ? "hevc" : "no hevc") + (c.colourMenu ? ", colour menu" : ", no colour menu"));
        Wired w(1, c.colourMenu);
        auto den = testing::receiverNamed("Den", "a1b2c3d4-0000-4000-8000-000000000002", "127.0.0.21");
        den.serviceName = "Den";
        den.supportsHEVCDecode = c.hevc;
        w.service->discoveredReceivers.set({den});
        storeIdentityDictionary(*w.service->defaults(), kReceiverDisplayProfilesKey, {{"id:Den|127.0.0.9", "kept"}});
        auto s = w.sessions[0];
        s->link.receiverIP.set("");
        w.seams.setupWalkHooks(s->wiring.pairingRecordID).startPicture(den.id());
        EXPECT_EQ(s->link.selectedReceiverID.get(), den.id());
        EXPECT_EQ(s->receiver.receiverSupportsHEVCDecodeHint, std::optional<bool>(c.hevc));
        EXPECT_EQ(loadIdentityDictionary(*w.service->defaults(), kReceiverDisplayProfilesKey),
                  (std::map<std::string, std::string>{{"uuid:A1B2C3D4-0000-4000-8000-000000000002", "kept"}}));
    }
}

// A session asked to dial reads its pairing keys first, on the pairing queue:
// until the keyring answers it neither dials nor says it connects, yet it is
// trying, and the walk must not take its iMac for one out of reach.
TEST(SetupWalkWiring, ASessionReadingItsPairingKeysBeforeItDialsCountsAsActive) {
    auto keyring = std::make_shared<PumpedQueue>("test.pairing", true);
    Wired w(1, true, keyring);
    auto hooks = w.seams.setupWalkHooks(std::nullopt);
    EXPECT_FALSE(hooks.connectionActive()) << "an idle session is not trying";
    hooks.startPicture(std::nullopt);
    w.f.pump();
    ASSERT_TRUE(w.sessions[0]->pairing.waitingForKeyring) << "the keyring has not answered";
    ASSERT_FALSE(Wired::dialling(*w.sessions[0]));
    EXPECT_TRUE(hooks.connectionActive());
}

// The keyring refused the pairing's keys (its prompt cancelled): the session
// never dialled, and the walk's pairing page names the keyring, with Try
// Again, rather than an iMac out of reach behind its cable.
TEST(SetupWalkWiring, AKeyringThatRefusedIsWhatThePairingPageNames) {
    Wired w(1);
    w.f.defaults->set(SetupKeys::firstRunStep, 5);
    SetupAssistant walk(w.seams.setupWalkHooks(std::nullopt), std::nullopt);
    ASSERT_TRUE(walk.hooks().keyringRefused);
    EXPECT_FALSE(walk.hooks().keyringRefused());
    w.sessions[0]->pairing.pairingBlock.set(
        PairingBlock::keychain(PairingStoreFailure::of(PairingStoreFailure::Case::keychainDenied)));
    EXPECT_TRUE(walk.hooks().keyringRefused());
    walk.pairingTick(0);
    ASSERT_EQ(walk.pairingFailure, SetupAssistant::PairingFailure::unreachable);
    const auto state = SetupPageState::of(walk, 5);
    EXPECT_EQ(setupStepTitle(state).key, "sender.setup.v2.pair_keyring_title");
    EXPECT_EQ(setupStepBody(state)->key, "sender.setup.v2.pair_keyring_body");
    EXPECT_EQ(setupPageLinks(state), std::vector<std::string>{"sender.setup.action.retry"});
}

// The codes matched, but the keyring did not keep the pairing: the walk's
// pairing page names the keyring, offers Try Again and says the iMac is not
// paired, rather than an iMac that did not confirm.
TEST(SetupWalkWiring, APairingTheKeyringDidNotKeepIsWhatThePairingPageNames) {
    Wired w(1);
    w.f.defaults->set(SetupKeys::firstRunStep, 5);
    SetupAssistant walk(w.seams.setupWalkHooks(std::nullopt), std::nullopt);
    ASSERT_TRUE(walk.hooks().pairingNotKept);
    EXPECT_FALSE(walk.hooks().pairingNotKept());
    w.sessions[0]->pairing.pairingBlock.set(
        PairingBlock::keychainNotKept(PairingStoreFailure::of(PairingStoreFailure::Case::keychainDenied)));
    EXPECT_TRUE(walk.hooks().pairingNotKept());
    walk.pairingFailure = SetupAssistant::PairingFailure::notConfirmed;  // the link ended after the codes matched
    const auto state = SetupPageState::of(walk, 5);
    EXPECT_EQ(setupStepTitle(state).key, "sender.setup.v2.pair_not_kept_title");
    EXPECT_EQ(setupStepBody(state)->key, "sender.setup.v2.pair_not_kept_body");
    EXPECT_EQ(setupPageLinks(state), std::vector<std::string>{"sender.setup.action.retry"});
    EXPECT_EQ(setupStatusPart(state).pill.value_or(SetupPagePill{}).key, "sender.setup.v2.not_paired");
    // The next attempt starts afresh.
    w.sessions[0]->connect();
    w.f.pump();
    EXPECT_FALSE(walk.hooks().pairingNotKept());
}

// A dial that rules refuse keeps trying while its status names the refusal:
// the walk takes it for active until it gives up, and only then for an iMac
// it could not reach.
TEST(SetupWalkWiring, ARefusedDialThatStillTriesCountsAsActive) {
    Wired w(1);
    auto hooks = w.seams.setupWalkHooks(std::nullopt);
    auto s = w.sessions[0];
    s->setStatus(DisplaySenderStatusState::vpnBlocked("", ""));
    s->link.isDialling.set(true);
    EXPECT_TRUE(hooks.connectionActive()) << "the refused dial still tries";
    s->link.isDialling.set(false);
    EXPECT_FALSE(hooks.connectionActive()) << "given up";
}

// The walk's hooks answer on the main queue only: a call from another thread
// is refused (a debug build stops there) and answers as for a gone service.
TEST(SetupWalkWiring, AHookCalledOffTheMainQueueIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Wired w(1);
    auto hooks = w.seams.setupWalkHooks(std::nullopt);
    hooks.startPicture(std::nullopt);
    ASSERT_TRUE(hooks.connectionActive()) << "on the main queue the session answers";
    EXPECT_DEBUG_DEATH(
        {
            bool answered = true;
            std::thread([&] { answered = hooks.connectionActive(); }).join();
            EXPECT_FALSE(answered) << "refused: the answer of a gone service";
        },
        "off the main queue");
}

// The permission hooks are gated as the others: off the main queue a grant
// is refused and reads as not granted.
TEST(SetupWalkWiring, APermissionAskedOffTheMainQueueIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Wired w(1);
    SetupAssistantHooks raw;
    raw.accessibilityGranted = [] { return true; };
    raw.inputMonitoringGranted = [] { return true; };
    const SetupAssistantHooks hooks = onMainQueueOnly(raw, MainQueue::get());
    const std::vector<std::pair<const char*, std::function<bool()>>> permissions{
        {"accessibility", hooks.accessibilityGranted}, {"input monitoring", hooks.inputMonitoringGranted}};
    for (const auto& [name, granted] : permissions) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(granted) << "the hook is kept";
        EXPECT_TRUE(granted()) << "on the main queue it answers";
        EXPECT_DEBUG_DEATH(
            {
                bool answered = true;
                std::thread([&] { answered = granted(); }).join();
                EXPECT_FALSE(answered) << "refused: not granted";
            },
            "off the main queue");
    }
}

TEST(SetupWalkWiring, TheChosenDisplayModeIsRememberedAndAppliedToTheWalksSession) {
    struct Row {
        std::string arrangement, mode;
    };
    const std::vector<Row> rows{{"iMac only", "imacOnly"}, {"Mirror", "mirror"}, {"Extend", "extend"}, {"Tiles", "extend"}};
    for (const auto& row : rows) {
        Wired w(2);
        const std::string key = w.sessions[1]->wiring.pairingRecordID;
        w.seams.setupDisplayModeChosen(key, row.arrangement);
        EXPECT_EQ(*w.f.modes, std::vector<std::string>{w.sessions[1]->wiring.id + ":" + row.mode}) << row.arrangement;
        EXPECT_EQ(w.chosenKeys(), std::vector<std::string>{key});
    }
    Wired none(0);
    none.seams.setupDisplayModeChosen(std::nullopt, "iMac only");
    EXPECT_TRUE(none.f.modes->empty()) << "without a session nothing is applied";
    EXPECT_TRUE(none.chosenKeys().empty());
}

// The walk's hooks made (as a snapshot makes them) start no browser; a walk
// that asks for sightings looks until it is put away.
TEST(SetupWalkWiring, AWalkLooksForIMacsOnlyOnceItAsksForSightings) {
    Wired w(1);
    ASSERT_TRUE(w.seams.iMacSightings);
    const auto& browser = *w.seams.iMacSightings;
    auto hooks = w.seams.setupWalkHooks(std::nullopt);
    EXPECT_FALSE(browser.looks(IMacSightingBrowser::Looker::walk)) << "made, not asked";
    EXPECT_FALSE(browser.isRunning());
    ASSERT_TRUE(hooks.sightings);
    hooks.sightings();
    EXPECT_TRUE(browser.looks(IMacSightingBrowser::Looker::walk));
    EXPECT_TRUE(browser.isRunning());
    w.seams.setupWalkClosed();
    EXPECT_FALSE(browser.looks(IMacSightingBrowser::Looker::walk));
    EXPECT_FALSE(browser.isRunning()) << "no one else looks";
}

// A pair-again asked for from a walk ends when the walk is put away, for
// every saved iMac: a later dial no longer waits for a new key.
TEST(SetupWalkWiring, PuttingTheWalkAwayEndsEveryPairAgain) {
    Wired w(2);
    for (const auto& s : w.sessions) s->pairing.pairAgainExpectedKey = Bytes{1, 2, 3};
    w.seams.setupWalkClosed();
    for (const auto& s : w.sessions) EXPECT_FALSE(s->pairing.pairAgainExpectedKey.has_value());
}

// The walk's looking alone ends (a picture of the walk drawn): every
// pair-again stands.
TEST(SetupWalkWiring, EndingOnlyTheLookingLeavesEveryPairAgain) {
    Wired w(2);
    auto hooks = w.seams.setupWalkHooks(std::nullopt);
    ASSERT_TRUE(hooks.sightings);
    hooks.sightings();
    for (const auto& s : w.sessions) s->pairing.pairAgainExpectedKey = Bytes{1, 2, 3};
    ASSERT_TRUE(w.seams.setupWalkStopsLooking);
    w.seams.setupWalkStopsLooking();
    EXPECT_FALSE(w.seams.iMacSightings->looks(IMacSightingBrowser::Looker::walk));
    for (const auto& s : w.sessions) EXPECT_EQ(s->pairing.pairAgainExpectedKey, (Bytes{1, 2, 3}));
}

// The walk acts for the iMac it was opened for; without one, for the first session's.
TEST(SetupWalkWiring, TheWalksIMacIsItsOwnElseTheFirstSessions) {
    Wired w(2);
    ASSERT_TRUE(w.seams.setupWalkIMacOf);
    const std::string first = w.sessions.front()->wiring.pairingRecordID, second = w.sessions.back()->wiring.pairingRecordID;
    EXPECT_EQ(w.seams.setupWalkIMacOf(second), second);
    EXPECT_EQ(w.seams.setupWalkIMacOf(std::nullopt), first);
    Wired none(0);
    EXPECT_EQ(none.seams.setupWalkIMacOf(std::nullopt), std::nullopt);
}

// A walk whose iMac is forgotten acts for no other: its hooks answer as for
// no iMac, though another one streams.
TEST(SetupWalkWiring, AWalkWhoseIMacIsForgottenActsForNoOther) {
    Wired w(2);
    auto streams = w.sessions.front();
    streams->link.isStreaming.set(true);
    auto forgotten = w.sessions.back();
    const std::string key = forgotten->wiring.pairingRecordID;
    const auto hooks = w.seams.setupWalkHooks(key);
    EXPECT_FALSE(hooks.streaming()) << "the walk's own iMac does not stream";
    bool done = false;
    w.service->forgetIMac(forgotten, false, [&](bool) { done = true; });
    w.f.pump();
    ASSERT_TRUE(done);
    w.sessions.pop_back();
    forgotten.reset();
    EXPECT_FALSE(hooks.streaming()) << "the walk took the other iMac's stream for its own";
    EXPECT_FALSE(hooks.connectionActive());
    EXPECT_EQ(w.seams.setupWalkIMacOf(key), std::nullopt) << "the walk turned to the other iMac";
    EXPECT_EQ(w.seams.setupWalkIMacOf(std::nullopt), streams->wiring.pairingRecordID) << "a walk for no iMac in particular";
}

// The cable page names the VPN in use, with its own advice; a VPN without a
// name, or none known, is "your VPN".
TEST(SetupWalkWiring, TheCablePageNamesTheVPNInUse) {
    Wired w(1);
    const auto unnamed = LocalizationStore::shared().text("sender.setup.v2.vpn_unknown_name", DisplaySenderLanguage::english);
    EXPECT_EQ(w.seams.setupVPNTexts().name, unnamed) << "no VPN monitor";
    VPNMonitor vpn(VPNMonitor::System::inert());
    ServiceSeams seams;
    SetupExtrasParts parts;
    parts.vpn = &vpn;
    wireSetupWalk(seams, w.service, w.f.defaults, parts);
    EXPECT_EQ(seams.setupVPNTexts().name, unnamed) << "no VPN connected";
    vpn.connectedVPN.set(DetectedVPN{KnownVPN::wireGuard, "WireGuard", std::nullopt, std::nullopt, "sender.vpn.wireguard"});
    const auto texts = seams.setupVPNTexts();
    EXPECT_EQ(texts.name, "WireGuard");
    EXPECT_EQ(texts.text, LocalizationStore::shared().text("sender.vpn.wireguard", DisplaySenderLanguage::english,
                                                            {{"vpn", "WireGuard"}}));
    EXPECT_TRUE(texts.sentence.has_value()) << "the english step sentence of its advice";
}

// An IPsec tunnel is the system's own VPN: the cable page calls it what it
// is on Linux and, in every language, sends the person to the connection's
// own IPv4 setting in the desktop's network settings.
TEST(SetupWalkWiring, TheCablePageNamesAnIPsecTunnelAsLinuxDoes) {
    Wired w(1);
    VPNMonitor::System system = VPNMonitor::System::inert();
    system.networkServices = [] {
        return std::optional(std::vector<VPNMonitor::NetworkService>{{"ipsec0", "ipsec0", true, NetworkInterfaceType::ipsec, "ipsec0"}});
    };
    system.servicesWithIPv4 = [] { return std::optional(std::vector<std::string>{"ipsec0"}); };
    VPNMonitor vpn(system);
    ServiceSeams seams;
    SetupExtrasParts parts;
    parts.vpn = &vpn;
    wireSetupWalk(seams, w.service, w.f.defaults, parts);
    auto& store = LocalizationStore::shared();
    for (auto language : allDisplaySenderLanguages()) {
        w.service->setLanguage(language);
        const auto texts = seams.setupVPNTexts();
        EXPECT_EQ(texts.name, "IPsec or L2TP VPN") << toString(language);
        EXPECT_EQ(texts.text, store.text("sender.vpn.macos", language, {{"vpn", "IPsec or L2TP VPN"}})) << toString(language);
        EXPECT_NE(texts.text.find("IPv4"), std::string::npos) << texts.text;
        EXPECT_EQ(texts.text.find("macOS"), std::string::npos) << texts.text;
    }
    w.service->setLanguage(DisplaySenderLanguage::english);
    EXPECT_NE(seams.setupVPNTexts().text.find("\u201CUse this connection only for resources on its network\u201D"),
              std::string::npos)
        << "the setting as the desktop's network settings label it";
}

TEST(SetupWalkWiring, TheExtrasReadTheIMacsVersionAndNameItByAName) {
    Wired w(2);
    auto s = w.sessions[1];
    const std::string key = s->wiring.pairingRecordID;
    auto hooks = w.seams.setupExtrasHooks(key);
    ASSERT_TRUE(hooks.imacOS && hooks.imacName);
    EXPECT_EQ(hooks.imacOS(), std::nullopt) << "no profile yet";
    EXPECT_EQ(hooks.imacName(), w.service->sessionTitle(s)) << "only an address is known: the sidebar's name";

    MonitorDisplayProfile profile;
    profile.receiverName = "Den";
    PairCapability capability;
    capability.os = "14.5";
    profile.capability = capability;
    s->receiver.activeProfile = profile;
    EXPECT_EQ(hooks.imacOS(), std::optional<std::string>("14.5"));
    EXPECT_EQ(hooks.imacName(), "Den") << "the receiver's own name before its address";
    profile.computerName = "Studio";
    s->receiver.activeProfile = profile;
    EXPECT_EQ(hooks.imacName(), "Studio") << "the display name first";
    EXPECT_EQ(w.seams.setupExtrasHooks(w.sessions[0]->wiring.pairingRecordID).imacOS(), std::nullopt)
        << "the first iMac's own profile";
}

}  // namespace
}  // namespace tarnwick
