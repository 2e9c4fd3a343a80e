/*
 * Turns the peer's argument list into a settled configuration, or into an exit status with the
 * text to show. One option table feeds both the parser and the usage text; apply() then checks
 * each value and writes it into the receiver's configuration or the display's description. Errors
 * travel as strings, an empty one meaning success. The display profile is built last, because it
 * draws on values that any of the options may have changed.
 */
#include "tests/peer/PeerCommandLine.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/CommandLineOptions.hpp"

namespace tarnwick::peer {

namespace {

using Value = CommandLineOption::Value;

// A new option needs a row here and a branch in apply(), which passes over a name it does not know
// without an error. --help and --version have no branch there, since parsePeerCommandLine answers
// them itself. The table is built on the first call and shared afterwards.
const std::vector<CommandLineOption>& peerOptions() {
    static const std::vector<CommandLineOption> options = {
        {"--help", {"-h"}, Value::none, "", 1, "show this text and exit"},
        {"--version", {}, Value::none, "", 1, "show the version and exit"},
        {"--port", {}, Value::required, "N", 1, "the loopback TCP port to listen on (0: any free one; default 0)"},
        {"--address", {}, Value::required, "IPV4", 1,
         "the address to listen on (default 127.0.0.1; another one, such as 127.0.0.2, for a second peer)"},
        {"--name", {}, Value::required, "TEXT", 1, "the receiver's name"},
        {"--computer", {}, Value::required, "TEXT", 1, "the name its owner gave the iMac (its profile's computer name)"},
        {"--size", {}, Value::required, "WxH", 1, "the display's size, each 640 to 8192 (default 1920x1080)"},
        {"--os", {}, Value::required, "VERSION", 1, "the system version the receiver names in its capability record"},
        {"--closed", {}, Value::none, "", 1, "keep the pairing window closed"},
        {"--refuse", {}, Value::required, "1-5", 1,
         "refuse every pairing with this reject reason (1 unknown computer, 2 another key, 3 window closed, 4 busy, "
         "5 version)"},
        {"--manual-confirm", {}, Value::none, "", 1, "do not confirm the pairing code by itself"},
        {"--no-pairing", {}, Value::none, "", 1, "play an older receiver that speaks no pairing"},
        {"--picture-png", {}, Value::required, "PATH", 1, "write the picture received so far to PATH every second"},
        {"--cursor-overlay", {}, Value::none, "", 1, "offer to draw the pointer itself"},
        {"--cursor-lane", {}, Value::required, "2|3", 1,
         "offer the cursor lane's datagrams (2; 3 with version-3 cursors); nothing listens for them"},
        {"--tile-copy", {}, Value::required, "1|2", 1, "offer scroll copies (1 on, 2 verify)"},
        {"--deep-tiles", {}, Value::none, "", 1, "offer deep-colour tiles"},
        {"--tile-bands", {}, Value::none, "", 1, "offer band packets"},
        {"--diagnostics-log", {}, Value::required, "PATH", 1,
         "answer the Mac's log requests with the text of PATH (default: leave them unanswered)"},
    };
    return options;
}

std::optional<uint16_t> portNumber(const std::string& text) {
    unsigned number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // All of the text has to be digits: "80x" stops early, while "" and "-1" do not parse at all.
    // The range is checked before the cast, which would otherwise turn 65536 into 0, the value
    // that asks for any free port.
    if (ec != std::errc() || end != text.data() + text.size() || number > 65535) return std::nullopt;
    return static_cast<uint16_t>(number);
}

// The values of the options given, or the error that names the bad one.
std::string apply(const ParsedCommandLine& parsed, PeerCommandLine& line) {
    // Values are written as they are checked, so after an error `line` holds the options before
    // the bad one and has to be thrown away, as the caller does.
    for (const auto& given : parsed.given) {
        const std::string& name = given.name;
        // An option that takes no value has an empty list, on which front() would be undefined.
        const std::string value = given.values.empty() ? std::string() : given.values.front();
        if (name == "--port") {
            auto port = portNumber(value);
            if (!port) return "--port wants a number from 0 to 65535 (got '" + value + "')";
            line.config.port = *port;
        } else if (name == "--address") {
            in_addr parsedAddress{};
            // Used only as a check: inet_pton takes four decimal parts and no host name, so
            // "localhost" is refused without a lookup. The parsed form is dropped and the text is
            // what the configuration keeps.
            if (::inet_pton(AF_INET, value.c_str(), &parsedAddress) != 1)
                return "--address wants an IPv4 address such as 127.0.0.2 (got '" + value + "')";
            line.config.bindAddress = value;
        } else if (name == "--name") {
            line.config.name = value;
        } else if (name == "--computer") {
            line.display.computerName = value;
        } else if (name == "--size") {
            if (!parseDisplaySize(value, line.display))
                return "--size wants WIDTHxHEIGHT, each 640 to 8192 (got '" + value + "')";
        } else if (name == "--os") {
            if (value.empty()) return "--os wants a version, such as 14.5";
            line.display.os = value;
        } else if (name == "--closed") {
            line.config.pairingWindowOpen = false;
        } else if (name == "--refuse") {
            // The length is checked as well, so "10" is refused rather than read as 1. A single
            // digit then becomes its number: '3' - '0' is 3.
            if (value.size() != 1 || value[0] < '1' || value[0] > '5')
                return "--refuse wants a reason from 1 to 5 (got '" + value + "')";
            line.config.refuseWith = static_cast<uint8_t>(value[0] - '0');
        } else if (name == "--no-pairing") {
            line.config.speaksPairing = false;
        } else if (name == "--manual-confirm") {
            line.config.autoConfirm = false;
        } else if (name == "--cursor-overlay") {
            line.display.cursorOverlay = true;
        } else if (name == "--cursor-lane") {
            if (value != "2" && value != "3") return "--cursor-lane wants 2 or 3 (got '" + value + "')";
            // Both values offer lane level 2; "3" differs only in also switching on the version-3
            // cursors.
            line.display.cursorLane = 2;
            line.display.cursorV3 = value == "3";
        } else if (name == "--tile-copy") {
            if (value != "1" && value != "2") return "--tile-copy wants 1 or 2 (got '" + value + "')";
            line.display.tileCopy = value == "1" ? 1 : 2;
        } else if (name == "--deep-tiles") {
            line.display.deepTiles = true;
        } else if (name == "--tile-bands") {
            line.display.bands = true;
        } else if (name == "--diagnostics-log") {
            // The file is read once, while the command line is parsed, so later changes to it are
            // not seen. Binary mode keeps its bytes as they are.
            std::ifstream in(value, std::ios::binary);
            if (!in) return "--diagnostics-log wants a readable file (got '" + value + "')";
            std::ostringstream text;
            text << in.rdbuf();
            line.config.diagnosticsLog = text.str();
        } else if (name == "--picture-png") {
            // An empty path is also what picturePath holds when the option is not given, so it
            // could not be told apart from that.
            if (value.empty()) return "--picture-png wants a file path";
            line.picturePath = value;
        }
    }
    return {};
}

}  // namespace

std::string peerUsage() {
    return commandLineUsage("tarnwick-peer [OPTION]…",
                            "A stand-in receiver for try-outs and tests: listens on 127.0.0.1 (or --address), plays the\n"
                            "receiver's side of the pairing and the stream, and prints \"listening on ADDRESS:PORT\".",
                            peerOptions());
}

PeerCommandLineResult parsePeerCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                           std::ostream& err) {
    // Leaves out the program path. With an empty list nothing is skipped, as stepping past its end
    // would be undefined.
    const std::vector<std::string> options(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    const auto parsed = parseCommandLine(peerOptions(), options, false);
    PeerCommandLine line;
    const std::string error = parsed.ok() ? apply(parsed, line) : parsed.error;
    // Errors come before help and version, so "--port x --help" prints the error and ends with 2
    // instead of showing the usage.
    if (!error.empty()) {
        err << "tarnwick-peer: " << error << "\nTry 'tarnwick-peer --help' for the options.\n";
        return {std::nullopt, 2};
    }
    if (parsed.has("--help")) {
        out << peerUsage();
        return {std::nullopt, 0};
    }
    if (parsed.has("--version")) {
        out << "tarnwick-peer 1\n";
        return {std::nullopt, 0};
    }
    // Only now are the name and the pairing setting final, whatever the order of the options. Both
    // are copied into the display so that the profile agrees with how the peer behaves: with
    // --no-pairing it announces level 0, otherwise 2.
    line.display.name = line.config.name;
    line.display.pairingLevel = line.config.speaksPairing ? 2 : 0;
    line.config.displayProfile = standInDisplayProfile(line.display);
    return {std::move(line), 0};
}

}  // namespace tarnwick::peer
