#include "app/CommandLine.hpp"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "app/AboutModel.hpp"
#include "app/InstanceChannel.hpp"
#include "app/WindowRoute.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "platform/LogLine.hpp"
#include "service/DisplaySenderAutomation.hpp"

namespace tarnwick {

namespace {

using Value = CommandLineOption::Value;

// An argument as a refusal quotes it: one line, cut after 120 bytes.
std::string shown(const std::string& argument) { return oneLogLine(argument, 120); }

bool isPositiveNumber(const std::string& text) {
    long long number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return ec == std::errc() && end == text.data() + text.size() && number > 0;
}

// A display number as the HDR mode reads it: digits, "+" allowed, 0 too.
bool isDisplayNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    uint32_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool isFlagWord(const std::string& value) {
    std::string v;
    for (char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"", "on", "off", "true", "false", "yes", "no", "1", "0"})
        if (v == word) return true;
    return false;
}

// The connect options' values, read as the running app reads them: a word it
// would not understand is an error here rather than a guess there.
std::string connectValueError(const ParsedCommandLine& parsed) {
    if (auto v = parsed.value("--transport"); v && !DisplaySenderAutomation::namedTransportKind(*v))
        return "--transport wants network, usb or thunderbolt (got '" + shown(*v) + "')";
    if (auto v = parsed.value("--preset"); v && !DisplaySenderAutomation::capturePreset(*v))
        return "--preset wants a capture preset such as 1440p, 1440p60, 1800p, 4k, retina4k, 5k or 5k60 (got '" +
               shown(*v) + "')";
    for (const auto& given : parsed.given)
        if (given.name == "--retry" && !given.values.empty() && !isFlagWord(given.values.front()))
            return "--retry wants on or off, or nothing (got '" + shown(given.values.front()) + "')";
    return {};
}

// A mode's values, checked here so that a mistake says what to write instead.
std::string modeError(const ParsedCommandLine& parsed) {
    for (const auto& given : parsed.given) {
        if ((given.name == "--imac-only-watchdog" || given.name == "--display-watchdog") &&
            !isPositiveNumber(given.values.at(0)))
            return given.name + " wants the parent's process id, a positive number (got '" + shown(given.values.at(0)) +
                   "')";
        if (given.name == "--hdr-set") {
            if (!isDisplayNumber(given.values.at(0)))
                return "--hdr-set wants a display number first (got '" + shown(given.values.at(0)) + "')";
            if (given.values.at(1) != "on" && given.values.at(1) != "off")
                return "--hdr-set wants 'on' or 'off' after the display number (got '" + shown(given.values.at(1)) + "')";
        }
    }
    if (auto error = connectValueError(parsed); !error.empty()) return error;
    const bool connects = parsed.has("--connect");
    if (connects && parsed.has("--disconnect")) return "--connect and --disconnect cannot be given together";
    if (!connects) {
        for (const char* name : {"--receiver", "--localip", "--transport", "--path", "--preset", "--retry"})
            if (parsed.has(name)) return std::string(name) + " only applies with --connect";
    }
    return {};
}

// What a tarnwick:// URL may name: the actions, the windows and the pointer-home help.
std::string urlHosts() {
    std::string text;
    for (const auto action : DisplaySenderAutomation::kActions) text += std::string(action) + ", ";
    return text + "main, panel, about, settings, setup, pointer-home";
}

// An argument that is no option must be a tarnwick:// URL the running app
// carries out, as that app reads it: anything else would reach nobody.
std::string urlArgumentError(const std::string& argument) {
    std::string scheme = argument.substr(0, argument.find(':'));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string quoted = "'" + shown(argument) + "'";
    if (scheme != "tarnwick" || argument.find(':') == std::string::npos)
        return quoted + " is neither an option nor a tarnwick:// URL";
    const auto url = DisplaySenderAutomation::parseURL(argument);
    if (!url || !isForwardableURL(argument)) return quoted + " is not a well-formed URL";
    if (url->host.empty()) return quoted + " names no action (tarnwick://ACTION)";
    if (argument == kPointerHomeURL || windowRouteFor(argument)) return {};
    if (url->host == "pointer-home")
        return shown(argument) + ": the pointer-home help is " + std::string(kPointerHomeURL) + " alone";
    for (const auto action : DisplaySenderAutomation::kActions)
        if (url->host == action) return {};
    return shown(argument) + ": unknown action '" + shown(url->host) + "' (known: " + urlHosts() + ")";
}

}  // namespace

const std::vector<CommandLineOption>& appCommandLineOptions() {
    static const std::vector<CommandLineOption> options = {
        {"--help", {"-h"}, Value::none, "", 1, "show this text and exit"},
        {"--version", {}, Value::none, "", 1, "show the version and exit"},
        {"--connect", {}, Value::none, "", 1, "connect a session to a receiver once the app runs"},
        {"--receiver", {}, Value::required, "HOST", 1,
         "with --connect: the receiver's address or name ('auto': the first one found)"},
        {"--localip", {"--local-ip"}, Value::required, "ADDRESS", 1,
         "with --connect: the local address the session dials from"},
        {"--transport", {}, Value::required, "KIND", 1, "with --connect: network, usb or thunderbolt"},
        {"--path", {"--connection-path", "--connection"}, Value::required, "PATH", 1,
         "with --connect: the connection path to prefer"},
        {"--preset", {}, Value::required, "PRESET", 1, "with --connect: the capture preset (1440p, 4k, 5k, …)"},
        {"--retry", {"--autoreconnect", "--auto-reconnect"}, Value::optional, "on|off", 1,
         "with --connect: keep trying until the receiver answers"},
        {"--session", {}, Value::required, "N", 1, "with --connect or --disconnect: the session to use (1, 2, …)"},
        {"--disconnect", {}, Value::none, "", 1, "disconnect the sessions (or the one --session names)"},
        {"--beta-channel", {}, Value::optional, "on|off", 1, "switch the beta update channel on or off"},
        {"--permission-status", {}, Value::none, "", 1, "print the permission states as one line and exit"},
        {"--hdr-set", {}, Value::required, "DISPLAY on|off", 2, "switch a display's HDR mode and exit"},
        {"--imac-only-watchdog", {}, Value::required, "PID", 1,
         "watch the app with that process id for the iMac-only layout"},
        {"--display-watchdog", {}, Value::required, "PID", 1,
         "watch the app with that process id and put the X screen back if it ends without its clean-up"},
        {"--verbose", {}, Value::none, "", 1, "show the whole log here, not only the status lines and errors"},
    };
    return options;
}

std::string appUsage() {
    return commandLineUsage(
        "tarnwick [OPTION]… [tarnwick://URL]…",
        "Tarnwick makes a receiver (an iMac running its receiver app) an extra display of this computer.\n"
        "Started without options it runs in the tray; a tarnwick:// URL is handed to the running copy.\n"
        "Settings are kept in $XDG_CONFIG_HOME/tarnwick, logs in $XDG_STATE_HOME/tarnwick.",
        appCommandLineOptions());
}

std::string appVersionLine() {
    return std::string("tarnwick ") + AboutModel::kVersion + " (" + AboutModel::kBuild + ")";
}

std::optional<int> answerCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                                     const std::function<void(const std::string&)>& logRefusal) {
    const std::vector<std::string> options(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    const auto parsed = parseCommandLine(appCommandLineOptions(), options, true);
    std::string error = parsed.ok() ? modeError(parsed) : parsed.error;
    for (size_t i = 0; error.empty() && i < parsed.positional.size(); ++i) error = urlArgumentError(parsed.positional[i]);
    if (error.empty()) error = handOverSizeError(arguments).value_or("");
    if (!error.empty()) {
        // The parser's own errors quote what was typed whole: one line, bounded.
        const std::string line = oneLogLine(error, kLongestRefusal);
        err << "tarnwick: " << line << "\nTry 'tarnwick --help' for the options.\n";
        err.flush();
        if (logRefusal) logRefusal(line);  // after: a terminal that shows the log has the refusal first
        return 2;
    }
    if (parsed.has("--help")) {
        out << appUsage();
        out.flush();
        return 0;
    }
    if (parsed.has("--version")) {
        out << appVersionLine() << '\n';
        out.flush();
        return 0;
    }
    return std::nullopt;
}

void logCommandLineRefusal(const std::string& line) {
    appLog().notice("[command line] refused: {}", line);
    Log::flush();
}

}  // namespace tarnwick
