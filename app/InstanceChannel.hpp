#pragma once
// How a copy that gives way talks to the copy that runs: it asks that copy to
// come forward and hands it its URL arguments, or its connect or disconnect
// command (the launch arguments that name one).
//
// The running copy serves the channel (serve) from the time it holds the lock;
// its handlers run on the main queue, in the order the requests arrived. Each
// URL or command crosses with an id of the copy that hands it over; the
// running copy carries out an id once and answers a repeat without running it
// again. A copy that gives way calls activate(), openURL() and runCommand(),
// which wait for the running copy's answer for at most the time given:
// - taken: the running copy answered;
// - notReached: the request never got to it (nothing serves yet, that copy
//   ended, or its queue of waiting requests is full), so trying again is safe;
// - unanswered: the request got to it but no answer came in time; it may
//   still be carried out when that copy goes on.
// Nothing here blocks longer than the time given. The channel never starts or
// stops either copy.
//
// Linux: a well-known name on the session bus and a local socket beside the
// lock file that only the same user may connect to, both served by the running
// copy: a copy that gives way tries the bus first and the socket where the bus
// does not reach the running copy, so a copy started without a session bus
// (or on another one) still reaches it.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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
    // Where the running copy answers.
    struct Serving {
        bool sessionBus = false;
        bool localSocket = false;
    };
    enum class Answer { taken, notReached, unanswered };

    virtual ~InstanceChannel() = default;
    // Starts answering on every transport it can set up; false when none.
    virtual bool serve(Handlers handlers) = 0;
    virtual Serving serving() const = 0;
    virtual bool activate(double timeoutSeconds) = 0;
    virtual Answer openURL(const std::string& id, const std::string& url, double timeoutSeconds) = 0;
    virtual Answer runCommand(const std::string& id, const std::vector<std::string>& arguments,
                              double timeoutSeconds) = 0;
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

// A fresh id for the hand-overs of one copy: 32 random hexadecimal digits.
std::string newHandOverID();
// What the running copy accepts as an id: 1 to 64 letters, digits and "-".
bool isHandOverID(std::string_view text);

// The ids the running copy has carried out (the last 256): a hand-over seen
// again is a repeat. Safe from any thread.
class HandOverIDs {
public:
    // true the first time `id` is seen.
    bool firstTime(const std::string& id);

private:
    static constexpr size_t kRemembered = 256;
    std::mutex mutex_;
    std::deque<std::string> order_;  // guarded by mutex_
    std::set<std::string> seen_;     // guarded by mutex_
};

}  // namespace tarnwick
