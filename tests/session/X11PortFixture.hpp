#pragma once
// A session on the unit host whose streaming is the X11 port over a scripted
// capture backend and display configuration with one main display. Each test
// file sets the port's own parts (waits, the frame queue) in configureParts.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "display/fake/SyntheticCaptureBackend.hpp"
#include "links/VPNMonitor.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/linux/X11StreamingPort.hpp"
#include "tests/session/RecordingConnection.hpp"
#include "tests/session/SessionUnitHost.hpp"

namespace tarnwick::testing {

template <class Backend>
class X11PortFixture : public ::testing::Test {
protected:
    static constexpr DisplayID kMain = 5;

    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
        backend_ = std::make_shared<Backend>();
        backend_->displays = {kMain};
        displays_ = std::make_shared<ScriptedDisplayConfiguration>();
        displays_->displays[kMain] = {};
        displays_->mainDisplay = kMain;
        host_.bindStreaming = [this](DisplaySenderSessionHost& host) -> std::shared_ptr<SessionStreamingBinding> {
            X11StreamingParts parts;
            parts.captureBackend = backend_;
            parts.displays = displays_;
            configureParts(parts);
            return installX11Streaming(host, parts);
        };
    }
    void TearDown() override {
        MainQueue::pumped()->advance(0.0);
        if (connection_)
            for (const auto& completion : std::exchange(connection_->completions, {}))
                completion.complete(std::nullopt);
        if (session_) session_->host().neighbours.capture.stopCapture();
        MainQueue::pumped()->advance(5.0);
        session_.reset();
        MainQueue::pumped()->advance(5.0);
    }
    virtual void configureParts(X11StreamingParts& parts) = 0;

    // A session connected through a recording connection, its receiver
    // offering tiles and its picture tiled.
    void makeConnectedSession() {
        session_ = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        connection_ = std::make_shared<RecordingConnection>();
        session_->link.connection = connection_;
        session_->link.isConnected.set(true);
        profile_.tileProtocol = 1;
        session_->receiver.activeProfile = profile_;
        picture_.tiles = true;
    }
    const SessionStreamingPort& port() { return session_->host().neighbours.streaming; }

    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
    std::shared_ptr<Backend> backend_;
    std::shared_ptr<ScriptedDisplayConfiguration> displays_;
    std::shared_ptr<DisplaySenderSession> session_;
    std::shared_ptr<RecordingConnection> connection_;
    MonitorDisplayProfile profile_;
    CapturePicture picture_;
};

}  // namespace tarnwick::testing
