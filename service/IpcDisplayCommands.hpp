#pragma once
// Display-mode commands from other processes (the automation's "displaymode"
// action, the panel's arrangement buttons): parsing an action and its
// parameters into a display mode, and applying it to the chosen sessions.
// Plain functions without state; run() is called on the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/SharedChoices.hpp"
#include "service/SessionSelection.hpp"

namespace tarnwick {

class DisplaySenderSession;

struct IpcDisplayCommandError {
    enum class Kind { unsupportedAction, unsupportedMode, missingMode };
    Kind kind = Kind::missingMode;
    std::string text;  // the action (unsupportedAction) or the trimmed mode (unsupportedMode)
    bool operator==(const IpcDisplayCommandError&) const = default;
    // The case name, followed by the text in parentheses for the two cases that carry one.
    std::string description() const;
};

struct IpcDisplayCommandOutcome {
    enum class Kind { applied, noSession, refused };
    Kind kind = Kind::refused;
    DisplayMode mode = DisplayMode::extend;  // applied, noSession
    IpcDisplayCommandError error;            // refused
    bool operator==(const IpcDisplayCommandOutcome&) const = default;
};

namespace IpcDisplayCommands {

using Sessions = std::vector<std::shared_ptr<DisplaySenderSession>>;
using ApplyMode = std::function<void(DisplaySenderSession&, DisplayMode)>;

// Trimmed, lower-cased, without white space, "-" and "_" anywhere.
std::string normalizedToken(std::string_view text);
std::optional<DisplayMode> parseDisplayMode(std::string_view text);
std::variant<DisplayMode, IpcDisplayCommandError> parse(const std::string& action, const CommandParameters& parameters);
// "session" read with an absent value meaning every session that is up.
Sessions targetSessions(const CommandParameters& parameters, const Sessions& sessions);
IpcDisplayCommandOutcome run(const std::string& action, const CommandParameters& parameters, const Sessions& sessions,
                             const ApplyMode& apply);

}  // namespace IpcDisplayCommands
}  // namespace tarnwick
