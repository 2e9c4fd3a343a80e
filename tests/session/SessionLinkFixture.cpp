#include "tests/session/SessionLinkFixture.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "links/ConnectionPaths.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "platform/MainQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/NamedNetwork.hpp"
#include "tests/support/QuietCommand.hpp"

namespace tarnwick::testing {

namespace {

bool enter(const std::string& name) {
    int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

void SessionLinkFixture::SetUp() {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (!runQuietly("command -v ip")) GTEST_SKIP() << "the ip tool (iproute2) is missing";
    const std::string base = uniqueRunName("tk-session");
    localNs_ = base + "-a";
    peerNs_ = base + "-b";
    const bool made =
        runQuietly("ip netns add " + localNs_) && runQuietly("ip netns add " + peerNs_) &&
        runQuietly("ip -n " + localNs_ + " link add bridge0 type veth peer name tkpeer0 netns " + peerNs_) &&
        runQuietly("ip -n " + localNs_ + " addr add " + kLocalIP + "/16 dev bridge0") &&
        runQuietly("ip -n " + localNs_ + " link set bridge0 up") &&
        runQuietly("ip -n " + localNs_ + " link set lo up") &&
        runQuietly("ip -n " + peerNs_ + " addr add " + kPeerIP + "/16 dev tkpeer0") &&
        runQuietly("ip -n " + peerNs_ + " link set tkpeer0 up") && runQuietly("ip -n " + peerNs_ + " link set lo up");
    if (!made) GTEST_SKIP() << "cannot make network namespaces with a veth pair here";
    originalNamespace_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (!enter(localNs_)) GTEST_SKIP() << "cannot enter the test namespace";
    main_ = MainQueue::pumped();
    connectionQueue_ = std::make_shared<PumpedQueue>("app.tarnwick.monitor.sender.connection", false);
    vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
    host_.defaults = UserDefaults::ephemeral();
    // Its main queue's clock stands still while it pumps: a streaming start
    // must not wait on it for discovery to find the peer.
    discoveredAlready(host_);
    host_.standardDefaults = UserDefaults::ephemeral();
    host_.mainQueue = main_;
    host_.connectionQueue = connectionQueue_;
    host_.pairingCoordinator = &PairingCoordinator::shared();
    host_.vpnMonitor = vpn_.get();
    host_.localization = &LocalizationStore::shared();
    host_.interfaces = [] { return ConnectionDiagnostics::ipv4AddressesByInterface(); };
    host_.interfaceAvailable = [](const std::string& name) { return ConnectionDiagnostics::networkInterface(name).has_value(); };
    host_.usbSpeedMbps = [](const std::string&) { return std::optional<double>(); };
    host_.hardwareHEVCEncoderAvailable = [] { return false; };
    host_.senderName = [] { return std::string("Test Mac"); };
    host_.watchLinkPath = [](std::function<void(LinkPathUpdate)> update) { return watchLinkPathOnLinux(std::move(update)); };
}

void SessionLinkFixture::TearDown() {
    if (peer_) peer_->stop();
    peer_.reset();
    if (main_) {
        main_->runUntilIdle();
        main_->advance(10.0);
    }
    if (connectionQueue_) connectionQueue_->runUntilIdle();
    if (originalNamespace_ >= 0) {
        ::setns(originalNamespace_, CLONE_NEWNET);
        ::close(originalNamespace_);
    }
    if (!localNs_.empty()) runQuietly("ip netns del " + localNs_);
    if (!peerNs_.empty()) runQuietly("ip netns del " + peerNs_);
}

bool SessionLinkFixture::startPeer(peer::ReceiverPeerConfig config) {
    config.bindAddress = kPeerIP;
    config.port = 54321;
    peer_ = std::make_unique<peer::ReceiverPeer>(std::move(config));
    bool started = false;
    std::thread inPeer([&] {
        if (enter(peerNs_)) started = peer_->start().has_value();
    });
    inPeer.join();
    return started;
}

std::shared_ptr<DisplaySenderSession> SessionLinkFixture::makeSession(PairingPolicy policy, TransportKind kind) {
    auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
    session->link.receiverIP.set(kPeerIP);
    session->link.localInterfaceIP.set(kLocalIP);
    session->link.transportKind.set(kind);
    session->pairing.pairingPolicy = policy;
    if (policy == PairingPolicy::optional) host_.standardDefaults->set(kPairingDefaultsKey, false);
    return session;
}

bool SessionLinkFixture::pumpUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        connectionQueue_->runUntilIdle();
        main_->runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SessionLinkFixture::pumpFor(double seconds) {
    pumpUntil([] { return false; }, seconds);
}

void SessionLinkFixture::advance(double seconds) {
    connectionQueue_->runUntilIdle();
    main_->advance(seconds);
    connectionQueue_->runUntilIdle();
    main_->runUntilIdle();
}

bool SessionLinkFixture::shellLocal(const std::string& command) {
    return runQuietly("ip netns exec " + localNs_ + " " + command);
}
bool SessionLinkFixture::shellPeer(const std::string& command) {
    return runQuietly("ip netns exec " + peerNs_ + " " + command);
}

std::string SessionLinkFixture::text(std::string_view key, const LocalizationArguments& args) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
}

}  // namespace tarnwick::testing
