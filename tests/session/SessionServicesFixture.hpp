#pragma once
// A session on the unit host whose link is a recording connection, for the
// services toward the iMac: what the session writes is read back packet by
// packet (the link is not encrypted, so the bytes are the framed packets).
// The main queue is the pumped one with its manual clock.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionServices.hpp"
#include "tests/session/RecordingConnection.hpp"
#include "tests/session/SessionUnitHost.hpp"

namespace tarnwick::testing {

class SessionServicesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
    }
    void TearDown() override {
        if (connection_)
            for (const auto& completion : std::exchange(connection_->completions, {})) completion.complete(std::nullopt);
        session_.reset();
        MainQueue::pumped()->advance(10.0);
    }

    // The session, made from host_ as the test left it, on a link that is up.
    DisplaySenderSession& connect() {
        session_ = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        connection_ = std::make_shared<RecordingConnection>();
        session_->link.connection = connection_;
        session_->link.isConnected.set(true);
        return *session_;
    }
    SessionServices& services() { return *session_->services; }
    void advance(double seconds) { MainQueue::pumped()->advance(seconds); }

    // Every packet written so far, in order.
    std::vector<MonitorPacket> written() const {
        std::vector<MonitorPacket> out;
        if (!connection_) return out;
        for (const Bytes& bytes : connection_->sent) {
            Bytes buffer = bytes;
            while (auto packet = nextMonitorPacket(buffer, true)) out.push_back(*packet);
            EXPECT_TRUE(buffer.empty()) << "a write that is not whole packets";
        }
        return out;
    }
    // The payloads of one kind.
    std::vector<Bytes> payloads(MonitorPacketType kind) const {
        std::vector<Bytes> out;
        for (const auto& packet : written())
            if (packet.type == kind) out.push_back(packet.payload);
        return out;
    }
    void clearWritten() {
        if (connection_) connection_->sent.clear();
    }

    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    std::shared_ptr<DisplaySenderSession> session_;
    std::shared_ptr<RecordingConnection> connection_;
};

}  // namespace tarnwick::testing
