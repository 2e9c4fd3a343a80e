// The cable nudges and auto-connect joined as the app joins them, over the
// real service, its first session and the home window's reading of it: the
// iMac's nudge service "Den" hears auto-connect's Mac-state reports through
// the service's hook; its answer advising a replug and the nudges' cable-wake
// state reach auto-connect's published values and the home window's status
// line; and the nudges' recovery probe asks auto-connect.
#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/CableNudgeJoin.hpp"
#include "app/DiscoveryWiring.hpp"
#include "app/HomeWindowWiring.hpp"
#include "app/TarnApp.hpp"
#include "autoconnect/AutoConnect.hpp"
#include "autoconnect/ServiceAutoConnectPorts.hpp"
#include "discovery/NudgeDatagram.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/discovery/NudgeFixtures.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"
#include "ui/panel/HomeRequests.hpp"

namespace tarnwick {
namespace {

const std::string kDenKey = "00112233445566778899aabbccddeeff";

uint32_t requestWord(const Bytes& datagram) {
    return (uint32_t(datagram[4]) << 24) | (uint32_t(datagram[5]) << 16) | (uint32_t(datagram[6]) << 8) | datagram[7];
}

// The iMac's nudge service "Den" on the local network: it keeps every request
// and answers a nap request, signed for its nonce, with the naps it took.
class DenNudgeService final : public NudgeNetwork {
public:
    std::vector<Bytes> requests;
    int askedNaps = 3;

    std::unique_ptr<Browse> browse(std::function<void(std::vector<NudgeBrowseResult>)> onResults) override {
        NudgeBrowseResult den;
        den.endpoint.name = "Den";
        onResults({den});
        return std::make_unique<Browse>();
    }
    std::shared_ptr<DatagramConnection> connect(const NudgeEndpoint&) override {
        return std::make_shared<Connection>(*this);
    }
    std::vector<uint32_t> words() const {
        std::vector<uint32_t> out;
        for (const auto& r : requests) out.push_back(requestWord(r));
        return out;
    }

private:
    class Connection final : public DatagramConnection {
    public:
        explicit Connection(DenNudgeService& service) : service_(service) {}
        void start(StateHandler handler) override {
            handler_ = handler;
            if (handler) handler(State::ready);
        }
        void clearStateHandler() override { handler_ = nullptr; }
        bool hasStateHandler() const override { return static_cast<bool>(handler_); }
        void send(Bytes datagram, std::function<void(bool)> done) override {
            service_.requests.push_back(datagram);
            const uint32_t word = requestWord(datagram);
            if ((word & 4u) == 0 && word != kNudgeWordUpdate) {
                const Bytes nonce(datagram.begin() + 16, datagram.begin() + 32);
                reply_ = NudgeAnswer::make({NudgeAnswer::Verdict::fromByte(1), 0, service_.askedNaps, std::nullopt},
                                           *nudgeKeyData(kDenKey), nonce, true);
            }
            done(true);
        }
        void receiveMessage(std::function<void(std::optional<Bytes>)> handler) override { handler(reply_); }
        void cancel() override {}

    private:
        DenNudgeService& service_;
        StateHandler handler_;
        std::optional<Bytes> reply_;
    };
};

struct JoinedNudges : ::testing::Test {
    ManualClock clock;
    testing::TempDir dir;
    testing::FakeSysfs sysfs{dir.path()};
    std::shared_ptr<DenNudgeService> den = std::make_shared<DenNudgeService>();
    testing::ServiceFixture f;
    std::unique_ptr<DiscoveryWiring> discovery;
    std::shared_ptr<DisplaySenderService> service;
    std::shared_ptr<AutoConnect> autoConnect;
    ServiceSeams seams;
    std::unique_ptr<HomeWindowWiring> home;

    void SetUp() override {
        DiscoveryParts parts;
        parts.nudgeKeys = std::make_shared<NudgeKeyStore>(UserDefaults::ephemeral(), NudgeSecretStore::inMemory());
        ASSERT_TRUE(parts.nudgeKeys->save("service:Den", kDenKey, 4242));
        parts.nudge.clock = clock.clock();
        parts.nudge.stepTimer = false;
        parts.nudge.network = den;
        parts.nudge.registryReader = [this] { return NudgeRegistry::read(sysfs.root()); };
        discovery = std::make_unique<DiscoveryWiring>(f.setup, std::move(parts));
        service = f.start(false);
        discovery->attach(service);
        AutoConnect::Parts ac;
        ac.service = serviceAutoConnectPorts(service, MainQueue::pumped());
        ac.clock = clock.clock();
        ac.wallClock = [this] { return clock.now(); };
        ac.defaults = f.defaults;
        ac.sayMacState = macStateThroughService(service);
        autoConnect = AutoConnect::make(std::move(ac));
        joinCableNudges(*discovery->nudges(), autoConnect);
        HomeWindowWiring::Parts homeParts;
        homeParts.service = service;
        homeParts.requests = std::make_shared<HomeRequests>();
        homeParts.autoConnect = [this] { return autoConnect; };
        home = std::make_unique<HomeWindowWiring>(seams, std::move(homeParts));
        // Without the step timer the browse for the iMacs starts here, as the
        // timer's first step starts it in the app.
        discovery->nudges()->updateBrowsing();
        f.pump();
    }
    void TearDown() override {
        home.reset();
        autoConnect.reset();
        service.reset();
        discovery.reset();
    }
    // The Thunderbolt bridge up with this computer's end at 169.254.10.1.
    void bridgeUp() {
        CableMonitor::State state;
        state.peers = {"D1"};
        state.bridgeActive = true;
        state.bridgeIPs = {"169.254.10.1"};
        autoConnect->cableStateChanged(state);
    }
    // One decision step of the nudges a second.
    void steps(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1);
            discovery->nudges()->decide();
            f.pump();
        }
    }
    std::string statusLine() {
        const auto lines = seams.homeLines();
        return lines.empty() ? std::string() : lines.front().statusLine;
    }
};

// A lock and a sleep of the screens reach Den as this computer's state, each
// once; waking and unlocking is told to Den, which heard the earlier state.
TEST_F(JoinedNudges, TheScreensLockAndSleepReachTheIMacAsTheMacState) {
    bridgeUp();
    EXPECT_TRUE(den->requests.empty()) << "awake and unlocked is news only after asleep or locked";
    autoConnect->screenLockChanged(true);
    f.pump();
    ASSERT_EQ(den->words(), std::vector<uint32_t>{4u + 16u});
    autoConnect->screensSleepChanged(true);
    f.pump();
    EXPECT_EQ(den->words(), (std::vector<uint32_t>{20u, 28u}));
    autoConnect->screenLockChanged(true);  // unchanged: neither stored nor told
    autoConnect->screensSleepChanged(false);
    autoConnect->screenLockChanged(false);
    f.pump();
    EXPECT_EQ(den->words(), (std::vector<uint32_t>{20u, 28u, 20u, 4u}));
    ASSERT_TRUE(discovery->nudges()->macState());
    EXPECT_EQ(*discovery->nudges()->macState(), (NudgeController::MacState{false, false, true}));
}

// An adapter in Thunderbolt mode with no iMac on it: the nudges ask Den for a
// nap; Den's answer that three naps did not bring the link advises a replug,
// which auto-connect publishes and the home window's line says, together
// with the nudges' cable-wake state.
TEST_F(JoinedNudges, TheIMacsReplugAdviceShowsTheHomeWindowsReplugLine) {
    service->addSession(TransportKind::thunderboltBridge);
    f.pump();
    auto session = service->sessions.get().front();
    session->link.receiverIP.set("169.254.10.2");
    session->link.transportKind.set(TransportKind::thunderboltBridge);
    f.pump();
    sysfs.setPort(2, true);
    int heard = 0;
    auto watch = seams.homeActions.watchAutoConnect([&] { ++heard; });
    steps(1);
    EXPECT_EQ(autoConnect->cableWakeState.get(), CableWakeState::nudging);
    EXPECT_FALSE(autoConnect->iMacAdvisesReplug.get());
    steps(4);
    ASSERT_FALSE(den->requests.empty()) << "no nap request went to Den";
    EXPECT_TRUE(autoConnect->iMacAdvisesReplug.get());
    EXPECT_GE(heard, 2) << "the home window hears the wake state and the advice";
    const auto language = service->preferences.language.get();
    EXPECT_EQ(statusLine(), LocalizationStore::shared().text("sender.cable.bridgeInactiveReconnect", language));
}

// While auto-connect looks for the iMac and a USB link could carry the
// picture, the nudges keep their nap request back.
TEST_F(JoinedNudges, TheNudgesHoldTheirNapWhileAutoConnectRecovers) {
    testing::LogRecorder log("nudge");
    CableMonitor::State state;
    state.usbIPs = {"169.254.20.1"};
    autoConnect->cableStateChanged(state);
    EXPECT_FALSE(autoConnect->nudgeRecoveryProbe().recovering);
    autoConnect->linkRecoveryForTesting().attempt = LinkRecovery::Discovering{};  // a recovery looks for the iMac
    ASSERT_TRUE(autoConnect->nudgeRecoveryProbe().recovering);
    ASSERT_TRUE(autoConnect->nudgeRecoveryProbe().usbCanCarry);
    sysfs.setPort(2, true);
    steps(5);
    EXPECT_TRUE(den->requests.empty());
    EXPECT_TRUE(log.contains("holding the nap request: auto-connect is bringing the picture back"));
}

}  // namespace
}  // namespace tarnwick
