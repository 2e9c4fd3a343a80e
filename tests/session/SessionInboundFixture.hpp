#pragma once
// A session on a recording connection for the inbound tests: the unit host,
// the inbound recorder wired into its neighbours, and helpers to feed bytes
// and read back what the session sent.

#include <gtest/gtest.h>

#include "platform/MainQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/InboundRecorder.hpp"
#include "tests/session/RecordingConnection.hpp"
#include "tests/session/SessionUnitHost.hpp"

namespace tarnwick::testing {


class SessionInbound : public ::testing::Test {
protected:
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
        recorder_.wire(host_.neighbours);
    }
    void TearDown() override {
        MainQueue::pumped()->advance(10.0);
        // A send's completion may hold its connection.
        for (auto& connection : connections_) connection->completions.clear();
    }

    // A session on a live recording connection; `secure` makes the transport
    // wait for the receiver's hello (pairing asked for) instead of staying off.
    std::shared_ptr<DisplaySenderSession> makeSession(bool secure = false,
                                                      PairingPolicy policy = PairingPolicy::optional) {
        auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        session->pairing.pairingPolicy = policy;
        session->link.receiverIP.set("169.254.1.2");
        session->link.localInterfaceIP.set("169.254.1.1");
        attach(*session, secure);
        return session;
    }
    void attach(DisplaySenderSession& session, bool secure) {
        connection_ = std::make_shared<RecordingConnection>();
        connections_.push_back(connection_);
        session.link.connection = connection_;
        session.link.isConnected.set(true);
        session.pairing.pairingSettings.pairing = secure;
        session.pairing.secureSession = SecureSession::make(secure);
        session.link.inboundPackets = MonitorPacketReader(secure);
        session.link.firstHello = bytesOf("{\"senderName\":\"Test Mac\"}");
    }
    void feed(DisplaySenderSession& session, const Bytes& bytes) { session.receiveInboundBytes(connection_, bytes); }
    std::vector<MonitorPacketType> sentKinds() const {
        std::vector<MonitorPacketType> out;
        Bytes buffer;
        for (const auto& s : connection_->sent) buffer.insert(buffer.end(), s.begin(), s.end());
        while (auto packet = nextMonitorPacket(buffer, false)) out.push_back(packet->type);
        return out;
    }

    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    InboundRecorder recorder_;
    std::shared_ptr<RecordingConnection> connection_;
    std::vector<std::shared_ptr<RecordingConnection>> connections_;
};

inline Bytes packet(MonitorPacketType kind, const Bytes& payload) { return makeMonitorPacket(kind, payload); }

}  // namespace tarnwick::testing
