#pragma once
// A connected session on a recording connection for the input forwarding,
// pointer request and step-aside tests: the input relay's port records what
// the session asks of it, and the packets the session sent are read back.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/Environment.hpp"
#include "tests/session/SessionInboundFixture.hpp"

namespace tarnwick::testing {

// What the session asked of the input relay, and the facts it answers.
struct RecordingRelay {
    std::vector<int> mouseUps;
    int modifierReleases = 0;
    int comeBacks = 0;
    std::vector<std::string> modesNoted;
    bool visiting = false, relaying = false;
    std::optional<SessionWatchLease> controllerLease;
    std::optional<TrackpadChoices> trackpad;

    void wire(SessionInputRelayPort& port) {
        port.postMouseUp = [this](int button) { mouseUps.push_back(button); };
        port.releaseHeldModifiers = [this] { ++modifierReleases; };
        port.comeBackFromWatch = [this] { ++comeBacks; };
        port.noteInputControlMode = [this](const std::string& mode) { modesNoted.push_back(mode); };
        port.desktopVisiting = [this] { return visiting; };
        port.promptRelaying = [this] { return relaying; };
        port.watchControllerLease = [this] { return controllerLease; };
        port.trackpadChoices = [this] { return trackpad; };
    }
};

// Sets an environment variable for one test.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
        Environment::set(name_, value);
    }
    ~ScopedVariable() { Environment::unset(name_); }

private:
    std::string name_;
};

class SessionForward : public SessionInbound {
protected:
    void SetUp() override {
        SessionInbound::SetUp();
        relay_.wire(host_.neighbours.inputRelay);
    }
    std::vector<MonitorPacket> sentPackets() const {
        std::vector<MonitorPacket> out;
        Bytes buffer;
        for (const auto& s : connection_->sent) buffer.insert(buffer.end(), s.begin(), s.end());
        while (auto packet = nextMonitorPacket(buffer, false)) out.push_back(*packet);
        return out;
    }
    std::vector<MonitorPacket> sentOf(MonitorPacketType kind) const {
        std::vector<MonitorPacket> out;
        for (auto& p : sentPackets())
            if (p.type == kind) out.push_back(p);
        return out;
    }
    void clearSent() { connection_->sent.clear(); }

    RecordingRelay relay_;
};

}  // namespace tarnwick::testing
