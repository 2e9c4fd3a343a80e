/*
 * Turns an action and its parameters into a display mode and hands that mode to the sessions the
 * parameters choose. run() calls parse() first, then targetSessions(), then the callback, so a
 * command that does not parse is refused before a session is looked at. The sessions are changed
 * only through the callback.
 */
#include "service/IpcDisplayCommands.hpp"

#include <cctype>

#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

std::string IpcDisplayCommandError::description() const {
    switch (kind) {
        case Kind::unsupportedAction: return "unsupportedAction(" + text + ")";
        case Kind::unsupportedMode: return "unsupportedMode(" + text + ")";
        case Kind::missingMode: return "missingMode";
    }
    return "missingMode";
}

namespace IpcDisplayCommands {

std::string normalizedToken(std::string_view text) {
    std::string out;
    for (char c : lowerCased(trimmedText(text))) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '-' || c == '_') continue;
        out.push_back(c);
    }
    return out;
}

std::optional<DisplayMode> parseDisplayMode(std::string_view text) {
    const auto token = normalizedToken(text);
    if (token.empty()) return std::nullopt;
    // The modes' own names go through the same normalizing as the input, so case, blanks, "-" and
    // "_" cannot prevent a match on either side.
    for (auto mode : allDisplayModes())
        if (normalizedToken(toString(mode)) == token) return mode;
    return std::nullopt;
}

std::variant<DisplayMode, IpcDisplayCommandError> parse(const std::string& action, const CommandParameters& parameters) {
    using Kind = IpcDisplayCommandError::Kind;
    // "Display-Mode" and "display mode" both become "displaymode" and pass. The error keeps the
    // action as it was sent.
    if (normalizedToken(action) != "displaymode") return IpcDisplayCommandError{Kind::unsupportedAction, action};
    if (auto value = parameterIgnoringCase(parameters, "mode")) {
        auto trimmed = trimmedText(*value);
        // A blank mode counts as missing, like an absent one. A mode of "--" is not blank but has
        // an empty token, so it ends as unsupportedMode(--).
        if (!trimmed.empty()) {
            if (auto mode = parseDisplayMode(trimmed)) return *mode;
            return IpcDisplayCommandError{Kind::unsupportedMode, trimmed};
        }
    }
    return IpcDisplayCommandError{Kind::missingMode, {}};
}

Sessions targetSessions(const CommandParameters& parameters, const Sessions& sessions) {
    auto selection = sessionSelection(parameterIgnoringCase(parameters, "session"), sessions.size(), false);
    switch (selection.kind) {
        case SessionSelection::Kind::invalid: return {};
        case SessionSelection::Kind::one:
            if (selection.index >= sessions.size()) return {};
            // A session chosen by index is returned even when it is neither connected nor
            // streaming; only the "every" case goes on to that filter.
            return {sessions[selection.index]};
        case SessionSelection::Kind::every: break;
    }
    Sessions up;
    for (const auto& s : sessions)
        if (s->link.isConnected.get() || s->link.isStreaming.get()) up.push_back(s);
    return up;
}

IpcDisplayCommandOutcome run(const std::string& action, const CommandParameters& parameters, const Sessions& sessions,
                             const ApplyMode& apply) {
    using Kind = IpcDisplayCommandOutcome::Kind;
    auto parsed = parse(action, parameters);
    if (auto* error = std::get_if<IpcDisplayCommandError>(&parsed)) return {Kind::refused, DisplayMode::extend, *error};
    const auto mode = std::get<DisplayMode>(parsed);
    auto targets = targetSessions(parameters, sessions);
    if (targets.empty()) return {Kind::noSession, mode, {}};
    // The targets are shared pointers held here, so each session outlives its call even if the
    // callback changes the caller's list.
    for (const auto& s : targets)
        if (apply) apply(*s, mode);
    return {Kind::applied, mode, {}};
}

}  // namespace IpcDisplayCommands
}  // namespace tarnwick
