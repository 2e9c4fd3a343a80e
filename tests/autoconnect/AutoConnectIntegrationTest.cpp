// Auto-connect against real sources the test starts itself. On the cable: a
// network of the test's own in which a veth pair "bridge0" ↔ "imac0" with
// link-local ends plays the Thunderbolt bridge, an XDomain peer in a fake
// sysfs tree, avahi-daemon (on a private bus) publishing the receiver on the
// bridge, and the receiver peer listening on 54321 at the iMac's end. On the
// machine: python3-dbusmock's logind on a private bus, its Lock, Unlock and
// PrepareForSleep heard through the sessions' system-event watch. The
// controller's timers run on the test's manual main queue; what the system
// does arrives in real time and is pumped in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "autoconnect/AutoConnect.hpp"
#include "autoconnect/AutoConnectSystemEvents.hpp"
#include "autoconnect/BridgeProbe.hpp"
#include "autoconnect/StandbyLinkWatch.hpp"
#include "discovery/AvahiDnsSd.hpp"
#include "discovery/CableReceiverDiscovery.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/autoconnect/CableNetwork.hpp"
#include "tests/autoconnect/ScriptedSession.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/SystemBusMock.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::ScriptedSession;
using namespace std::chrono_literals;

constexpr uint16_t kControlPort = 54321;
constexpr const char* kMacEnd = testing::kCableMacEnd;
constexpr const char* kIMacEnd = testing::kCableIMacEnd;

// Pumps the manual main queue in real time until `done` holds or `seconds` pass.
bool pumpUntil(PumpedQueue& queue, const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        queue.runUntilIdle();
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    queue.runUntilIdle();
    return done();
}

// One TCP connection from `local` to `host`:54321, as the session's dial opens it.
int dial(const std::string& host, const std::string& local) {
    sockaddr_in to{}, from{};
    to.sin_family = from.sin_family = AF_INET;
    to.sin_port = htons(kControlPort);
    ::inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    ::inet_pton(AF_INET, local.c_str(), &from.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The cable world: the bridge pair, the XDomain peer, the bus, avahi-daemon
// publishing the receiver "Den" at the iMac's end, and the peer listening there.
class CableWorld : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = cable.start()) GTEST_SKIP() << *why;
        previousBus = Environment::get("DBUS_SYSTEM_BUS_ADDRESS");
        Environment::set("DBUS_SYSTEM_BUS_ADDRESS", cable.busAddress());
        for (int i = 0; i < 50 && !dnsSd; ++i) {  // until the daemon has registered its host
            dnsSd = AvahiDnsSd::make(queue);
            if (!dnsSd) std::this_thread::sleep_for(100ms);
        }
        static int worldsInThisProcess = 0;
        const bool firstWorld = worldsInThisProcess++ == 0;
        if (!dnsSd && !firstWorld)
            GTEST_SKIP() << "libdbus keeps the first system bus a process used: one cable world per process (as ctest runs them)";
        ASSERT_TRUE(dnsSd) << cable.daemonLog();
        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.bindAddress = kIMacEnd;
        config.name = testing::kCableReceiverName;
        receiver = std::make_unique<peer::ReceiverPeer>(std::move(config));
        bool listening = false;
        ASSERT_TRUE(cable.inIMacNetwork([&] { listening = receiver->start().has_value(); }));
        ASSERT_TRUE(listening) << "the peer cannot listen on " << kIMacEnd << ":" << kControlPort;
        cable.publishReceiver(kControlPort);
    }
    void TearDown() override {
        if (autoConnect) autoConnect.reset();
        if (session && session->onConnect) session->onConnect = nullptr;
        for (int fd : dials) ::close(fd);
        if (previousBus) Environment::set("DBUS_SYSTEM_BUS_ADDRESS", *previousBus);
        else Environment::unset("DBUS_SYSTEM_BUS_ADDRESS");
    }

    void makeAutoConnect(BridgeProber prober = nullptr, bool usbEnabled = false) {
        auto hop = [q = queue](std::function<void()> block) { q->async(std::move(block)); };
        AutoConnect::Parts parts;
        parts.service.firstSession = [s = session] { return std::static_pointer_cast<AutoConnectSession>(s); };
        parts.monitor = std::make_shared<CableMonitor>(CableMonitor::System::onLinux(cable.sysfsRoot()),
                                                       Clock::on(queue), hop);
        parts.cableDiscovery = CableReceiverDiscovery::make(dnsSd);
        parts.defaults = defaults;
        parts.clock = Clock::on(queue);
        parts.wallClock = [q = queue] { return q->now(); };
        parts.logSink = [this](const std::string& line) { lines.push_back(line); };
        parts.bridgeProber = std::move(prober);
        parts.watchStandbyLink = standbyLinkWatchOnLinux(queue);
        parts.usbEnabled = [usbEnabled] { return usbEnabled; };
        session->onConnect = [this] {
            const int fd = dial(session->receiver, session->local);
            if (fd >= 0) dials.push_back(fd);
        };
        autoConnect = AutoConnect::make(std::move(parts));
    }
    // Starts auto-connect with the bridge up; after the 1 s debounce Bonjour
    // finds the receiver the person picked once, and the session dials it.
    void startAndFindTheReceiver() {
        session->selected = "Den|169.254.99.9";
        makeAutoConnect();
        autoConnect->start();
        ASSERT_TRUE(pumpUntil(*queue, [&] { return autoConnect->cableState().thunderboltUp(); }));
        queue->advance(1);
        ASSERT_TRUE(pumpUntil(*queue, [&] { return session->dials == 1; }, 12)) << ::testing::PrintToString(lines);
    }
    bool logged(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
    bool loggedMatching(const std::string& pattern) const {
        return ::testing::Matches(Contains(MatchesRegex(pattern)))(lines);
    }
    // Moves the manual clock a second at a time until `done` holds, up to `seconds`.
    bool advanceUntil(const std::function<bool()>& done, int seconds) {
        for (int i = 0; i < seconds && !done(); ++i) {
            queue->advance(1);
            queue->runUntilIdle();
        }
        return done();
    }

    std::shared_ptr<PumpedQueue> queue = MainQueue::pumped();
    testing::CableNetwork cable;
    std::optional<std::string> previousBus;
    std::shared_ptr<AvahiDnsSd> dnsSd;
    std::unique_ptr<peer::ReceiverPeer> receiver;
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::vector<std::string> lines;
    std::vector<int> dials;
    std::shared_ptr<AutoConnect> autoConnect;
};

TEST_F(CableWorld, TheBridgeFindsTheReceiverOverBonjourDialsItAndAShortDropReconnectsAtOnce) {
    ASSERT_TRUE(queue);
    // The Display the person picked once; its address then is gone.
    session->receiver.clear();
    session->local.clear();
    session->selected = "Den|169.254.99.9";
    makeAutoConnect();
    autoConnect->start();
    ASSERT_TRUE(pumpUntil(*queue, [&] { return autoConnect->cableState().thunderboltUp(); }))
        << autoConnect->cableState().description();

    // The 1 s debounce, then the lookup on the bridge: Bonjour answers in real time.
    queue->advance(1);
    const std::string found = std::string("Bonjour found the saved Display at ") + kIMacEnd + " from " + kMacEnd;
    ASSERT_TRUE(pumpUntil(*queue, [&] { return logged(found); }, 12))
        << ::testing::PrintToString(lines) << "\n" << cable.daemonLog();
    EXPECT_TRUE(logged(std::string("connecting to ") + kIMacEnd + " from " + kMacEnd + " (desktopMirror, native5k)"));
    EXPECT_EQ(session->dials, 1);
    EXPECT_TRUE(receiver->waitUntil([&] { return receiver->connectionsSeen() > 0; }, 5s))
        << "the dial reaches the receiver at the iMac's end";

    // The stream starts: the pair is remembered for the next start.
    defaults->removeObject(kAutoConnectCablePairKey);
    session->setState(true, true);
    auto saved = loadIdentityDictionary(*defaults, kAutoConnectCablePairKey);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["receiver"], kIMacEnd);
    EXPECT_EQ((*saved)["local"], kMacEnd);
    EXPECT_EQ((*saved)["transport"], "thunderboltBridge");
    EXPECT_EQ((*saved)["service"], "service:Den");

    // The iMac's end goes down for about three seconds, then comes back.
    ASSERT_TRUE(cable.imacIp("link set imac0 down"));
    ASSERT_TRUE(pumpUntil(*queue, [&] { return !autoConnect->cableState().bridgeActive; }));
    EXPECT_TRUE(advanceUntil([&] { return !session->streaming; }, 3)) << "the link down ends the stream";
    queue->advance(1);
    ASSERT_TRUE(cable.imacIp("link set imac0 up"));
    ASSERT_TRUE(pumpUntil(*queue, [&] { return autoConnect->cableState().thunderboltUp(); }));
    const int dialsBefore = session->dials;
    EXPECT_TRUE(advanceUntil(
        [&] { return loggedMatching("stream/session interrupted by link flap \\([3-6]\\.[0-9] s\\); reconnecting immediately"); },
        4))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(logged("reconnecting after link flap: connect"));
    EXPECT_TRUE(pumpUntil(*queue, [&] { return session->dials > dialsBefore; }, 12))
        << "the same peer is dialled again" << ::testing::PrintToString(lines);
}

TEST_F(CableWorld, ADialWithoutAStreamIsRetriedAndTwoDirectDialsPauseDirectDialling) {
    ASSERT_NO_FATAL_FAILURE(startAndFindTheReceiver());
    // The receiver takes the connection but no stream starts.
    queue->advance(7.9);
    EXPECT_FALSE(logged("no stream after 8 s: disconnect, retry in 2 s"));
    queue->advance(0.1);
    EXPECT_TRUE(logged("no stream after 8 s: disconnect, retry in 2 s")) << ::testing::PrintToString(lines);
    // The Bonjour dial saved the Thunderbolt pair: the retries dial it at once, twice, then wait for Bonjour.
    const std::string direct = std::string("dialling the saved Thunderbolt Display at ") + kIMacEnd + " from " +
                               kMacEnd + " at once (no Bonjour wait)";
    queue->advance(2);
    queue->runUntilIdle();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), direct), 1) << ::testing::PrintToString(lines);
    queue->advance(8 + 4);
    queue->runUntilIdle();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), direct), 2) << ::testing::PrintToString(lines);
    queue->advance(8 + 8);
    pumpUntil(*queue, [&] { return session->dials >= 4; }, 5);  // Bonjour answers in real time
    EXPECT_EQ(std::count(lines.begin(), lines.end(), direct), 2) << "direct dialling pauses for 30 s";
    EXPECT_EQ(session->dials, 4) << ::testing::PrintToString(lines);
}

TEST_F(CableWorld, AShortDropWithNothingLiveWaitsForNinetySecondsOfSteadyLink) {
    ASSERT_NO_FATAL_FAILURE(startAndFindTheReceiver());
    queue->advance(8);  // no stream: the session never went live

    ASSERT_TRUE(cable.imacIp("link set imac0 down"));
    ASSERT_TRUE(pumpUntil(*queue, [&] { return !autoConnect->cableState().bridgeActive; }));
    queue->advance(3);
    ASSERT_TRUE(cable.imacIp("link set imac0 up"));
    ASSERT_TRUE(pumpUntil(*queue, [&] { return autoConnect->cableState().thunderboltUp(); }));
    const std::string waiting = "waiting for 90 s of steady link before reconnecting (the receiver was probably asleep)";
    ASSERT_TRUE(advanceUntil([&] { return logged(waiting); }, 4)) << ::testing::PrintToString(lines);
    const int dials = session->dials;
    queue->advance(89);
    queue->runUntilIdle();
    EXPECT_EQ(session->dials, dials) << "nothing is dialled before the link has held for 90 s";
    EXPECT_FALSE(loggedMatching("cable link steady for 90 s.*"));
    queue->advance(1);
    EXPECT_TRUE(logged("cable link steady for 90 s: connect")) << ::testing::PrintToString(lines);
}

TEST_F(CableWorld, TheBridgeAnsweringTwiceAfterTenQuietSecondsTakesTheStreamBackFromTheUSBCable) {
    // A USB cable beside the bridge; the stream runs over it while the bridge is down.
    ASSERT_TRUE(testing::CableNetwork::ip("link add usb0 type veth peer name imacusb0 netns " + cable.imacNetwork()));
    for (const char* step : {"addr add 169.254.20.2/16 dev imacusb0", "link set imacusb0 up", "link set imac0 down"})
        ASSERT_TRUE(cable.imacIp(step)) << step;
    for (const char* step : {"addr add 169.254.20.1/16 dev usb0", "link set usb0 up"})
        ASSERT_TRUE(testing::CableNetwork::ip(step)) << step;
    ASSERT_TRUE(testing::CableNetwork::waitForBridgeCarrier(false));
    storeIdentityDictionary(*defaults, kAutoConnectThunderboltPairKey,
                            {{"receiver", kIMacEnd}, {"local", kMacEnd}, {"transport", "thunderboltBridge"}});
    session->selected = "Den|169.254.20.2";  // the Display the person picked, now over USB
    makeAutoConnect(bridgeProberOnLinux(queue), true);
    autoConnect->start();
    // The USB cable's carrier comes a moment after its address: the standby link's watch hears it.
    ASSERT_TRUE(pumpUntil(*queue, [&] {
        return std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("cable connected (", 0) == 0; });
    })) << ::testing::PrintToString(lines);
    // Whatever auto-connect dialled on its own, the stream runs over the USB cable.
    session->pointAt({"169.254.20.2", "169.254.20.1", TransportKind::usbCable, std::nullopt, std::nullopt, false});
    session->setState(true, true);

    ASSERT_TRUE(cable.imacIp("link set imac0 up"));
    ASSERT_TRUE(pumpUntil(*queue, [&] { return autoConnect->cableState().thunderboltUp(); }));
    const double back = queue->now();
    const std::string handBack = "link interrupted (cable): the Thunderbolt bridge answered twice after ten quiet seconds";
    // Each cable tick probes the bridge; its answer comes back in real time.
    double handedBackAt = 0;
    for (int second = 0; second < 16 && !handedBackAt; ++second) {
        queue->advance(1);
        pumpUntil(*queue, [&] { return logged(handBack); }, 0.2);
        if (logged(handBack)) handedBackAt = queue->now();
    }
    ASSERT_GT(handedBackAt, 0) << ::testing::PrintToString(lines);
    EXPECT_GE(handedBackAt - back, 12) << "ten quiet seconds, then two answers at least 2 s apart";
    EXPECT_EQ(session->transport, TransportKind::thunderboltBridge) << "the next dial takes the bridge";
    EXPECT_EQ(session->receiver, kIMacEnd);
    EXPECT_EQ(session->local, kMacEnd);
    EXPECT_TRUE(pumpUntil(*queue, [&] { return !dials.empty(); }, 5)) << "the bridge dial reaches the receiver";
}

// Calls one method on the private bus; true when it answered without an error.
template <class... A>
bool callOnBus(const std::string& address, const char* path, const char* interface, const char* method,
               const char* types, A... arguments) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    bool ok = sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
              sd_bus_start(bus) >= 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ok = ok && sd_bus_call_method(bus, "org.freedesktop.login1", path, interface, method, &error, nullptr, types,
                                  arguments...) >= 0;
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return ok;
}

// logind's stand-in with one login session, and auto-connect hearing it
// through the sessions' system-event watch; the cable and session are scripted.
class LogindEvents : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
        if (!bus.ok()) GTEST_SKIP() << "no private bus (dbus-daemon)";
        logind = std::make_unique<testing::SystemBusMock>(bus.address(), "logind", "org.freedesktop.login1");
        if (!logind->ready()) GTEST_SKIP() << "the logind mock did not start";
        ASSERT_TRUE(callOnBus(bus.address(), "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession",
                              "ssusb", "c1", "seat0", uint32_t{1000}, "person", 1));
        CableMonitor::System system;
        system.links = [] { return std::vector<InterfaceStore::Link>{{"bridge0", 7, true, {kMacEnd}}}; };
        system.peers = [] { return std::vector<std::string>{"D1"}; };
        AutoConnect::Parts parts;
        parts.service.firstSession = [s = session] { return std::static_pointer_cast<AutoConnectSession>(s); };
        parts.monitor = std::make_shared<CableMonitor>(system, Clock::on(queue), [](std::function<void()> f) { f(); });
        parts.clock = Clock::on(queue);
        parts.wallClock = [q = queue] { return q->now(); };
        parts.logSink = [this](const std::string& line) { lines.push_back(line); };
        parts.sayMacState = [this](bool asleep, bool locked, bool cableIn) {
            macStates.push_back({asleep, locked, cableIn});
        };
        autoConnect = AutoConnect::make(std::move(parts));
        auto handlers = autoConnectSystemEventHandlers(queue, autoConnect);
        // Counts what reached the main queue, for the steps without a log line of their own.
        handlers.systemWillSleep = [inner = handlers.systemWillSleep, this] {
            inner();
            ++sleepsHeard;
        };
        watch = watchSystemEventsOnLinux(std::move(handlers), {"unix:no-such-x-server", bus.address()});
        ASSERT_TRUE(watch);
        autoConnect->start();
        queue->advance(1);  // the link debounce
        autoConnect->cablePeersFound({{"iMac", std::nullopt, kIMacEnd, 7}});
        ASSERT_EQ(session->dials, 1) << ::testing::PrintToString(lines);
    }
    void TearDown() override {
        watch.reset();
        queue->runUntilIdle();
    }
    bool lock(bool locked) {
        return callOnBus(bus.address(), "/org/freedesktop/login1/session/c1", "org.freedesktop.login1.Session",
                         locked ? "Lock" : "Unlock", "");
    }
    bool prepareForSleep(bool sleeping) {
        return callOnBus(bus.address(), "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "EmitSignal", "sssav",
                         "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1, "b", int{sleeping});
    }
    bool waitFor(const std::string& line) {
        return pumpUntil(*queue, [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); }, 5);
    }

    std::shared_ptr<PumpedQueue> queue = MainQueue::pumped();
    testing::PrivateDBus bus;
    std::unique_ptr<testing::SystemBusMock> logind;
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    std::vector<std::string> lines;
    std::shared_ptr<AutoConnect> autoConnect;
    std::unique_ptr<SystemEventWatch> watch;
    std::atomic<int> sleepsHeard{0};
    std::vector<std::array<bool, 3>> macStates;  // (asleep, locked, cable in) as told to the cable nudges
};

TEST_F(LogindEvents, LockCancelsThePendingRetryAndUnlockConnects) {
    session->setState(true, false);
    queue->advance(8);  // no stream: a retry is pending
    ASSERT_TRUE(autoConnect->policy().retryPending) << ::testing::PrintToString(lines);
    ASSERT_TRUE(lock(true));
    EXPECT_TRUE(waitFor("screen locked: cancel retry")) << ::testing::PrintToString(lines);
    const int dials = session->dials;
    queue->advance(30);
    EXPECT_EQ(session->dials, dials) << "nothing is dialled while the screen is locked";
    ASSERT_TRUE(lock(false));
    EXPECT_TRUE(waitFor("screen unlocked: connect")) << ::testing::PrintToString(lines);
}

TEST_F(LogindEvents, AWakeWithNothingStreamingIsOneInterruptionAndASecondFoldsIntoIt) {
    ASSERT_TRUE(prepareForSleep(true));
    ASSERT_TRUE(prepareForSleep(false));
    EXPECT_TRUE(waitFor("link interrupted (wake): the Mac woke")) << ::testing::PrintToString(lines);
    ASSERT_TRUE(prepareForSleep(false));
    EXPECT_TRUE(waitFor("link interruption (wake) folded into the recovery that is already running"))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "link interrupted (wake): the Mac woke"), 1);
}

// logind's Lock and PrepareForSleep reach the cable nudges as this computer's
// state, with the cable up; the wake and the unlock undo them.
TEST_F(LogindEvents, LockAndSleepAreToldAsTheMacState) {
    using State = std::array<bool, 3>;
    auto told = [this](const State& state) {
        return pumpUntil(*queue, [&] { return !macStates.empty() && macStates.back() == state; }, 5);
    };
    ASSERT_TRUE(lock(true));
    EXPECT_TRUE(told({false, true, true})) << ::testing::PrintToString(macStates);
    ASSERT_TRUE(prepareForSleep(true));
    EXPECT_TRUE(told({true, true, true})) << ::testing::PrintToString(macStates);
    ASSERT_TRUE(prepareForSleep(false));
    EXPECT_TRUE(told({false, true, true})) << ::testing::PrintToString(macStates);
    ASSERT_TRUE(lock(false));
    EXPECT_TRUE(told({false, false, true})) << ::testing::PrintToString(macStates);
}

TEST_F(LogindEvents, APictureBackTwoAndAHalfSecondsAfterTheWakeIsTimed) {
    session->setState(true, true);
    ASSERT_TRUE(prepareForSleep(true));
    ASSERT_TRUE(pumpUntil(*queue, [&] { return sleepsHeard.load() == 1; }, 5));
    session->streaming = false;  // the picture went while the machine slept
    ASSERT_TRUE(prepareForSleep(false));
    ASSERT_TRUE(waitFor("link interrupted (wake): the Mac woke")) << ::testing::PrintToString(lines);
    queue->advance(2.5);
    autoConnect->pictureReturned();  // the receiver says its picture is up
    EXPECT_THAT(lines, Contains("picture returned by itself in 2.50 s")) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace tarnwick
