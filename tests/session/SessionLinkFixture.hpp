#pragma once
// A real link for the session tests: two private network namespaces joined by
// a veth pair whose local end is "bridge0" (169.254.1.1) and whose far end
// (169.254.1.2) carries the receiver peer on TCP 54321. The test thread enters
// the local namespace and pumps both the session's main queue (manual clock)
// and its connection queue (real clock).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "links/VPNMonitor.hpp"
#include "platform/PumpedQueue.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/peer/ReceiverPeer.hpp"

namespace tarnwick::testing {

class SessionLinkFixture : public ::testing::Test {
public:
    static constexpr const char* kLocalIP = "169.254.1.1";
    static constexpr const char* kPeerIP = "169.254.1.2";

protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the receiver peer in the far namespace; false when it cannot listen.
    bool startPeer(peer::ReceiverPeerConfig config = {});
    std::shared_ptr<DisplaySenderSession> makeSession(PairingPolicy policy = PairingPolicy::optional,
                                                      TransportKind kind = TransportKind::thunderboltBridge);
    // Runs both queues until `done` holds (real time); true when it held.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 5.0);
    void pumpFor(double seconds);
    // Moves the main queue's manual clock (running what falls due), pumping the connection queue.
    void advance(double seconds);
    bool shellLocal(const std::string& command);
    bool shellPeer(const std::string& command);
    std::string text(std::string_view key, const LocalizationArguments& args = {});

    std::string skipReason_;
    std::string localNs_, peerNs_;
    int originalNamespace_ = -1;
    std::shared_ptr<PumpedQueue> main_;
    std::shared_ptr<PumpedQueue> connectionQueue_;
    std::unique_ptr<VPNMonitor> vpn_;
    std::unique_ptr<peer::ReceiverPeer> peer_;
    DisplaySenderSessionHost host_;
};

}  // namespace tarnwick::testing
