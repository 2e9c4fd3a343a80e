#pragma once
// Stand-ins for what the session's inbound side reaches: the input relay,
// the features that own a packet kind, the streaming hooks and the
// clipboard. Each records the calls it gets by name, in order.

#include <memory>
#include <string>
#include <vector>

#include "protocol/InputMessages.hpp"
#include "session/ClipboardPort.hpp"
#include "session/SessionNeighbours.hpp"

namespace tarnwick::testing {

class RecordingClipboard final : public ClipboardPort {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

struct InboundRecorder {
    std::vector<std::string> calls;
    std::vector<MonitorInputEvent> injected;
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    bool cameraThrows = false;

    // Wires every closure of `n` to this recorder (which must outlive the session).
    void wire(SessionNeighbours& n) {
        auto note = [this](const char* name) { return [this, name](const Bytes&) { calls.emplace_back(name); }; };
        n.features.audioVolume = note("audioVolume");
        // The session handles the report itself and hands it on to the pipeline.
        n.streaming.pipelinePresentFeedback = [this](const MonitorPresentFeedback&, double) {
            calls.emplace_back("presentFeedback");
        };
        n.features.watchStatus = note("watchStatus");
        n.features.desktopVisitStatus = note("desktopVisitStatus");
        n.features.promptRelay = note("promptRelay");
        n.features.iMacDisks = [this](const std::string&, const Bytes&) { calls.emplace_back("iMacDisks"); };
        n.features.pointerHomeStatus = note("pointerHomeStatus");
        n.features.cameraFrame = [this](const Bytes&) {
            calls.emplace_back("cameraFrame");
            if (cameraThrows) throw std::runtime_error("bad camera frame");
        };
        n.features.resetCamera = [this] { calls.emplace_back("resetCamera"); };
        n.inputRelay.inject = [this](const MonitorInputEvent& e) {
            calls.emplace_back("inject");
            injected.push_back(e);
        };
        n.inputRelay.postControlArrow = [this](ControlArrow a) {
            calls.emplace_back("arrow" + std::to_string(static_cast<int>(a)));
        };
        n.inputRelay.releaseHeldModifiers = [this] { calls.emplace_back("release"); };
        // A brightness tap takes every step: nothing is pressed on this computer.
        n.inputRelay.stepBrightness = [this](int step) {
            calls.emplace_back("brightness" + std::to_string(step));
            return true;
        };
        n.inputRelay.postAuxKey = [this](int keyCode) { calls.emplace_back("aux" + std::to_string(keyCode)); };
        n.inputRelay.switchTarget = [this](int step) { calls.emplace_back("switch" + std::to_string(step)); };
        n.inputRelay.deactivateInputControl = [this] { calls.emplace_back("deactivate"); };
        n.linkUp.startStreamingAfterLinkUp = [this](const MonitorDisplayProfile&) { calls.emplace_back("startStreaming"); };
        n.linkUp.applyAutoConfiguration = [this](const MonitorDisplayProfile&) { calls.emplace_back("autoConfiguration"); };
        n.clipboard = clipboard;
    }

    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const auto& c : calls) n += c == name;
        return n;
    }
};

// A display profile that decodes, with the receiver's name and panel.
inline Bytes testProfile(const std::string& name = "Studio iMac", std::optional<int64_t> openPane = std::nullopt) {
    MonitorDisplayProfile p;
    p.receiverName = name;
    p.computerName = "Studio";
    p.panelWidth = 5120;
    p.panelHeight = 2880;
    p.openPane = openPane;
    p.capability = PairCapability{};
    p.capability->model = "iMac20,1";
    return p.toJson();
}

}  // namespace tarnwick::testing

namespace tarnwick::testing {

// The same profile offering the pairing at `level` (as a receiver's app puts it).
inline Bytes testProfileWithPairing(int level, const std::string& name = "Studio iMac") {
    Bytes json = testProfile(name);
    const std::string extra = "\"pairing\":" + std::to_string(level) + ",";
    json.insert(json.begin() + 1, extra.begin(), extra.end());
    return json;
}

}  // namespace tarnwick::testing
