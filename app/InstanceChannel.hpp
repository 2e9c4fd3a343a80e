#pragma once
// How a copy that gives way talks to the copy that runs: it asks that copy to
// come forward and hands it its URL arguments, or its connect or disconnect
// command (the launch arguments that name one).
//
// The running copy serves the channel (serve) from the time it holds the lock;
// its handlers run on the main queue, in the order the requests arrived. A copy
// that gives way calls activate() and openURL(), which wait for the running
// copy's answer for at most a second each and report whether it was reached;
// runCommand() likewise.
// The channel never starts or stops either copy.
//
// Linux: a well-known name on the session bus; where no session bus answers, a
// local socket beside the lock file that only the same user may connect to.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class InstanceChannel {
public:
    struct Handlers {
        std::function<void()> activate;
        std::function<void(const std::string& url)> openURL;
        // The launch arguments of a copy that gave way (its program path left out).
        std::function<void(const std::vector<std::string>& arguments)> runCommand;
    };
    enum class Transport { none, sessionBus, localSocket };

    virtual ~InstanceChannel() = default;
    // Starts answering; false when neither transport could be set up.
    virtual bool serve(Handlers handlers) = 0;
    virtual Transport serving() const = 0;
    virtual bool activate() = 0;
    virtual bool openURL(const std::string& url) = 0;
    virtual bool runCommand(const std::vector<std::string>& arguments) = 0;
};

inline constexpr const char* kInstanceBusName = "app.tarnwick.Tarnwick";
inline constexpr const char* kInstanceObjectPath = "/app/tarnwick/Tarnwick";
inline constexpr const char* kInstanceInterface = "app.tarnwick.Instance";

// The session bus (from the environment) first, the socket at `socketPath` else.
std::unique_ptr<InstanceChannel> makeInstanceChannel(std::filesystem::path socketPath);

// What a giving-way copy forwards: a URL string that parses, has a scheme and is
// not a file URL.
bool isForwardableURL(const std::string& text);

// Launch arguments that name a command for the running copy ("--connect" or
// "--disconnect" among them).
bool hasLaunchCommand(const std::vector<std::string>& arguments);
// A command's arguments as they cross the channel (one line of JSON), and
// back; nothing for a line that is not a short list of short texts.
std::string encodeCommandArguments(const std::vector<std::string>& arguments);
std::optional<std::vector<std::string>> decodeCommandArguments(const std::string& line);

}  // namespace tarnwick
