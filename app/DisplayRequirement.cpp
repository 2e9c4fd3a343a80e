/*
 * Decides, before the app starts, whether it would need an X display it can't reach, and words the
 * one-line error for that case. The full version takes the environment and the connection test as
 * functions, and the short one passes the real ones. The cheap questions come first, so no
 * connection is tried when Qt uses another platform or the arguments name a windowless mode.
 */
#include "app/DisplayRequirement.hpp"

#include "app/CommandLine.hpp"
#include "platform/Environment.hpp"
#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

bool opensNoWindow(const std::vector<std::string>& arguments) {
    // Drops the program path. An empty list starts at offset 0, because begin() + 1 would lie past
    // its end.
    const std::vector<std::string> options(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    const auto parsed = parseCommandLine(appCommandLineOptions(), options, true);
    return parsed.has("--permission-status") || parsed.has("--hdr-set") || parsed.has("--imac-only-watchdog") ||
           parsed.has("--display-watchdog");
}

// Qt picks its X platform when none is named, or when "xcb" is.
bool qtUsesX(const std::optional<std::string>& platform) {
    // rfind with position 0 matches at the start only, so "xcb" and "xcb:x" count and "offscreen"
    // does not.
    return !platform || platform->empty() || platform->rfind("xcb", 0) == 0;
}

}  // namespace

std::optional<std::string> missingDisplayError(const std::vector<std::string>& arguments,
                                               const std::function<std::optional<std::string>(const char*)>& variable,
                                               const std::function<bool(const std::string&)>& answers) {
    if (!qtUsesX(variable("QT_QPA_PLATFORM")) || opensNoWindow(arguments)) return std::nullopt;
    const auto display = variable("DISPLAY");
    // An empty DISPLAY is treated like an unset one, so `answers` is only asked about a real name.
    if (!display || display->empty())
        return "tarnwick: needs an X display and DISPLAY is not set: start it in a desktop session, or try it with "
               "scripts/run, which starts a display of its own";
    if (!answers(*display))
        return "tarnwick: needs an X display and " + *display +
               " does not answer: start it in a desktop session, or try it with scripts/run, which starts a display "
               "of its own";
    return std::nullopt;
}

std::optional<std::string> missingDisplayError(const std::vector<std::string>& arguments) {
    return missingDisplayError(
        arguments, [](const char* name) { return Environment::get(name); },
        [](const std::string& name) { return x11::Server::connect(name) != nullptr; });
}

}  // namespace tarnwick
