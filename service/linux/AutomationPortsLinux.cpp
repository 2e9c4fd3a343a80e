// The automation's Linux backends: path measurements on a queue of their own
// (one at a time), answered on the main queue. The trust prompt's Qt dialog
// is installed by the app shell; until then every question is refused.
#include <filesystem>

#include "platform/DispatchQueue.hpp"
#include "platform/MainQueue.hpp"
#include "service/DisplaySenderAutomation.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

AutomationPorts AutomationPorts::onLinux() {
    AutomationPorts ports;
    auto queue = DispatchQueue::make("app.tarnwick.automation.probe");
    ports.measure = [queue](ConnectionCandidate candidate, std::function<void(MeasureResult)> answer) {
        queue->async([candidate, answer = std::move(answer)] {
            MeasureResult result;
            try {
                result = ConnectionDiagnostics::measure(candidate, DisplaySenderSession::kControlPort, 16 * 1024 * 1024, 3.0);
            } catch (const std::exception& e) {
                result = std::string(e.what());
            }
            MainQueue::get()->async([answer, result] { answer(result); });
        });
    };
    ports.snapshotFolder = DisplaySenderAutomation::defaultSnapshotFolder();
    return ports;
}

}  // namespace tarnwick
