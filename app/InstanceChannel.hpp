#pragma once
// How a copy that gives way talks to the copy that runs: it asks that copy to
// come forward and hands it its URL arguments, or its connect or disconnect
// command (the launch arguments that name one).
//
// The running copy serves the channel (serve) from the time it holds the lock;
// its handlers run on the main queue, in the order the requests arrived, and
// each answers once, when it knows what the request came to: done, with a
// line of what it does, or refused, with a line naming why. Each URL or
// command crosses with an id of the copy that hands it over; the running copy
// carries out an id once and answers a repeat without running it again. A
// copy that gives way calls activate(), openURL() and runCommand(), which
// wait for the running copy's answer for at most the time given:
// - taken: the running copy carried it out (or is doing so); the line says what;
// - refused: the running copy answered that it would not; the line says why;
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
// (or on another one) still reaches it. Both belong to the socket's folder
// (the data folder): the bus name carries that folder's mark, so a copy under
// another home on the same bus answers under a name of its own, and each
// copy's hand-overs reach only the copy of its own data folder. A request crosses the socket as one
// line of at most kLongestHandOverLine bytes, and its answer as one line.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the running copy did with a URL or a command.
struct InstanceChannelReply {
    bool refused = false;
    std::string line;  // one line of plain text; empty: nothing more to say
    bool operator==(const InstanceChannelReply&) const = default;
};

class InstanceChannel {
public:
    using Reply = InstanceChannelReply;
    // Called once, on any thread.
    using Respond = std::function<void(const Reply&)>;
    struct Handlers {
        std::function<void()> activate;
        std::function<void(const std::string& url, Respond respond)> openURL;
        // The launch arguments of a copy that gave way (its program path left out).
        std::function<void(const std::vector<std::string>& arguments, Respond respond)> runCommand;
    };
    // Where the running copy answers.
    struct Serving {
        bool sessionBus = false;
        bool localSocket = false;
    };
    enum class Answer { taken, refused, notReached, unanswered };
    struct Outcome {
        Answer answer = Answer::notReached;
        std::string line;  // taken, refused: the running copy's line
    };

    virtual ~InstanceChannel() = default;
    // Starts answering on every transport it can set up; false when none.
    virtual bool serve(Handlers handlers) = 0;
    virtual Serving serving() const = 0;
    virtual bool activate(double timeoutSeconds) = 0;
    virtual Outcome openURL(const std::string& id, const std::string& url, double timeoutSeconds) = 0;
    virtual Outcome runCommand(const std::string& id, const std::vector<std::string>& arguments,
                               double timeoutSeconds) = 0;
};

// The running copy's name on the session bus for the data folder `folder`:
// "app.tarnwick.Tarnwick.d" followed by the folder's mark.
std::string instanceBusName(const std::filesystem::path& folder);
inline constexpr const char* kInstanceObjectPath = "/app/tarnwick/Tarnwick";
inline constexpr const char* kInstanceInterface = "app.tarnwick.Instance";

// The session bus (from the environment) first, under the name of the socket's
// folder, the socket at `socketPath` else.
std::unique_ptr<InstanceChannel> makeInstanceChannel(std::filesystem::path socketPath);

// What a giving-way copy forwards: a URL string that parses, has a scheme and is
// not a file URL.
bool isForwardableURL(const std::string& text);

// The longest request line the socket takes, and so the longest URL and
// command a copy hands over (the bus carries no more, so that both agree).
inline constexpr size_t kLongestHandOverLine = 8192;
inline constexpr size_t kLongestHandOverURL = 8000;
// Why these launch arguments (program path included) cannot be handed over
// as they stand, or nothing: a URL or a command longer than the channel takes.
std::optional<std::string> handOverSizeError(const std::vector<std::string>& arguments);

// An answer line as it crosses the socket ("ok LINE", "refused LINE"), and back.
std::string encodeReply(const InstanceChannel::Reply& reply);
std::optional<InstanceChannel::Reply> decodeReply(std::string_view line);
// The running copy's line as the other copy shows it: one escaped line, cut
// after kLongestReplyLine bytes.
inline constexpr size_t kLongestReplyLine = 400;
std::string replyLine(std::string_view text);

// Launch arguments that name a command for the running copy ("--connect" or
// "--disconnect" among them).
bool hasLaunchCommand(const std::vector<std::string>& arguments);
// Launch arguments (program path included) a copy that gives way hands over:
// a command or a URL.
bool handsWorkOver(const std::vector<std::string>& arguments);
// A command's arguments as they cross the channel (one line of JSON), and
// back; nothing for a line that is not a short list of short texts.
std::string encodeCommandArguments(const std::vector<std::string>& arguments);
std::optional<std::vector<std::string>> decodeCommandArguments(const std::string& line);

// A fresh id for the hand-overs of one copy: 32 random hexadecimal digits.
std::string newHandOverID();
// What the running copy accepts as an id: 1 to 64 letters, digits and "-".
bool isHandOverID(std::string_view text);

// The ids the running copy has carried out (the last 256): a hand-over seen
// again is a repeat, answered as it was the first time. Safe from any thread.
class HandOverIDs {
public:
    // true the first time `id` is seen.
    bool firstTime(const std::string& id);
    // The answer a carried-out id got; nothing while it is being carried out
    // (or for an id not seen).
    void answered(const std::string& id, const InstanceChannel::Reply& reply);
    std::optional<InstanceChannel::Reply> answerOf(const std::string& id);

private:
    static constexpr size_t kRemembered = 256;
    std::mutex mutex_;
    std::deque<std::string> order_;                           // guarded by mutex_
    std::map<std::string, std::optional<InstanceChannel::Reply>> seen_;  // guarded by mutex_
};

}  // namespace tarnwick
