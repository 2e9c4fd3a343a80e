#pragma once
// What a command of the automation came to, for the copy of the app that
// handed it over and waits to say so: done (a line of what it does) or
// refused (a line naming why).

#include <functional>
#include <string>
#include <utility>

namespace tarnwick {

struct AutomationOutcome {
    bool refused = false;
    std::string line;  // without the "[automation] " of the log
    bool operator==(const AutomationOutcome&) const = default;
};
// For test failures.
inline std::string toString(const AutomationOutcome& outcome) {
    return (outcome.refused ? "refused: " : "done: ") + outcome.line;
}
// Called once per command, on the main queue; empty for a command nobody waits on.
using AutomationReply = std::function<void(const AutomationOutcome&)>;

// Answers a command's asker once, whatever path the command takes. A command
// that ends without saying more (its work goes on) answers done with no line.
class AutomationAnswer {
public:
    explicit AutomationAnswer(AutomationReply reply) : reply_(std::move(reply)) {}
    ~AutomationAnswer() { give({}); }
    AutomationAnswer(const AutomationAnswer&) = delete;
    AutomationAnswer& operator=(const AutomationAnswer&) = delete;
    void done(std::string line) { give({false, std::move(line)}); }
    void refused(std::string line) { give({true, std::move(line)}); }

private:
    void give(AutomationOutcome outcome) {
        if (auto reply = std::exchange(reply_, nullptr)) reply(outcome);
    }
    AutomationReply reply_;
};

}  // namespace tarnwick
