#pragma once
// The desktop's sound server without a microphone, its output "Speakers" the
// default: a private PulseAudio (remembering its default devices, as a
// desktop's does, when asked) or a private PipeWire with its PulseAudio
// server and session manager. pactl reaches it; failure() says why it could
// not start (the test skips with it).

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "relays/SoundOutputs.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"
#include "tests/support/PrivatePipeWire.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

enum class SoundServer { pulseAudio, pipeWire };

inline const char* soundServerName(SoundServer server) {
    return server == SoundServer::pulseAudio ? "PulseAudio" : "PipeWire";
}

class DesktopSoundServer {
public:
    explicit DesktopSoundServer(SoundServer kind, bool remembersDefaults = false) {
        using namespace std::chrono_literals;
        if (kind == SoundServer::pulseAudio) {
            pulse_ = std::make_unique<PrivatePulseAudio>(false, remembersDefaults);
            failure_ = pulse_->failure();
            if (!failure_.empty()) return;
            server_ = pulse_->server();
        } else {
            pipewire_ = std::make_unique<PrivatePipeWire>(true);
            failure_ = pipewire_->failure();
            if (!failure_.empty()) return;
            server_ = pipewire_->pulseServer();
            if (!addSpeakers()) return;
            pactl("set-default-sink Speakers");
        }
        if (!until("get-default-source", [](const std::string& out) { return out == "Speakers.monitor"; }))
            failure_ = "the default input is not the speakers' monitor but " + pactl("get-default-source");
    }

    // The sound server ends and comes back, as after a crash or a restart of
    // the user's services (PulseAudio killed, PipeWire and its servers
    // ended), the speakers with it; empty once it answers again, else why not.
    std::string restart() {
        if (pulse_) return pulse_->restart() ? std::string() : pulse_->failure();
        if (!pipewire_->restart()) return pipewire_->failure();
        return addSpeakers() ? std::string() : failure_;
    }

    const std::string& failure() const { return failure_; }
    // The server's address, for PULSE_SERVER.
    const std::string& server() const { return server_; }

    // pactl's answer, without its final line feed.
    std::string pactl(const std::string& arguments) const {
        std::string out = commandOutput("PULSE_SERVER=" + server_ + " pactl " + arguments + " 2>/dev/null");
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
    // Asks until the answer is the one wanted (the server or its session
    // manager acts on its own time); false after `limit`.
    bool until(const std::string& arguments, const std::function<bool(const std::string&)>& wanted,
               std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (wanted(pactl(arguments))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool hasSink(const std::string& name) const { return pactl("list short sinks").find(name) != std::string::npos; }
    // The sinks named as the driver's iMac output, each by whose it is (its
    // "tarnwick.owner" property: the mark of the data folder of the copy
    // that made it; empty for none).
    std::vector<std::string> iMacOutputOwners() const {
        std::istringstream sinks(pactl("list sinks"));
        std::vector<std::string> owners;
        bool named = false;
        for (std::string line; std::getline(sinks, line);) {
            const auto text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
            if (text.starts_with("Name: ")) {
                named = text.substr(6) == kIMacOutputUID;
                if (named) owners.emplace_back();
            }
            static const std::string owner = "tarnwick.owner = \"";
            if (named && text.starts_with(owner) && text.size() > owner.size())
                owners.back() = text.substr(owner.size(), text.size() - owner.size() - 1);
        }
        return owners;
    }

private:
    // PipeWire's speakers: a null sink the test makes, as its hardware would be.
    bool addSpeakers() {
        if (until("load-module module-null-sink sink_name=Speakers", [](const std::string& out) { return !out.empty(); }))
            return true;
        failure_ = "PipeWire's PulseAudio server did not take a sink";
        return false;
    }

    std::unique_ptr<PrivatePulseAudio> pulse_;
    std::unique_ptr<PrivatePipeWire> pipewire_;
    std::string server_;
    std::string failure_;
};

}  // namespace tarnwick::testing
