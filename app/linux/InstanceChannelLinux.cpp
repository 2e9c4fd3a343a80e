// The instance channel over sd-bus and a local socket, served together by one
// small thread that sleeps until a request comes; requests are handed to the
// main queue, and their answers come back to that thread, which sends each
// on the bus or the socket it came by.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "app/InstanceChannel.hpp"
#include "app/linux/OnMain.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"

namespace tarnwick {

namespace {

constexpr size_t kLongestRequest = kLongestHandOverLine;
// The longest answer line read back; longer ones are cut.
constexpr size_t kLongestAnswer = 4096;

using Answer = InstanceChannel::Answer;
using Outcome = InstanceChannel::Outcome;
using Reply = InstanceChannel::Reply;
using SteadyClock = std::chrono::steady_clock;

// Seconds left until `deadline`, 0 once it has passed.
double secondsLeft(SteadyClock::time_point deadline) {
    return std::max(std::chrono::duration<double>(deadline - SteadyClock::now()).count(), 0.0);
}

SteadyClock::time_point deadlineIn(double seconds) {
    return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                    std::chrono::duration<double>(std::max(seconds, 0.0)));
}

sd_bus* openSessionBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return nullptr;
    return bus;
}

class LinuxInstanceChannel final : public InstanceChannel {
public:
    explicit LinuxInstanceChannel(std::filesystem::path socketPath)
        : socketPath_(std::move(socketPath)), busName_(instanceBusName(socketPath_.parent_path())) {}
    ~LinuxInstanceChannel() override {
        if (thread_.joinable()) {
            stop_ = true;
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
            thread_.join();
        }
        // What was answered goes out now; an answer still to come only lets its
        // request go, and its copy sees the channel close.
        sendAnswers();
        {
            std::lock_guard lock(answers_->mutex);
            answers_->wake = -1;
        }
        if (wake_ >= 0) ::close(wake_);
        if (bus_) sd_bus_flush_close_unref(bus_);
        if (listener_ >= 0) {
            ::close(listener_);
            std::error_code ec;
            std::filesystem::remove(socketPath_, ec);
        }
    }

    // Both transports at once: a copy that gives way may have the bus or not.
    bool serve(Handlers handlers) override {
        handlers_ = std::move(handlers);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return false;
        {
            std::lock_guard lock(answers_->mutex);
            answers_->wake = wake_;
        }
        serving_.sessionBus = serveBus();
        serving_.localSocket = serveSocket();
        if (!serving_.sessionBus && !serving_.localSocket) return false;
        thread_ = std::thread([this] { serveLoop(); });
        return true;
    }
    Serving serving() const override { return serving_; }

    bool activate(double timeoutSeconds) override {
        const auto call = [this](sd_bus* bus, sd_bus_message** m) {
            return sd_bus_message_new_method_call(bus, m, busName_.c_str(), kInstanceObjectPath, kInstanceInterface,
                                                  "Activate");
        };
        return handOver(call, "activate", timeoutSeconds, false).answer == Answer::taken;
    }
    Outcome openURL(const std::string& id, const std::string& url, double timeoutSeconds) override {
        if (!isHandOverID(id) || !isForwardableURL(url)) return {};
        if (url.size() > kLongestHandOverURL)
            return {Answer::refused, fmt::format("a URL longer than {} bytes is not handed over", kLongestHandOverURL)};
        const auto call = [&](sd_bus* bus, sd_bus_message** m) {
            int r = sd_bus_message_new_method_call(bus, m, busName_.c_str(), kInstanceObjectPath, kInstanceInterface,
                                                   "OpenURL");
            if (r >= 0) r = sd_bus_message_append(*m, "ss", id.c_str(), url.c_str());
            return r;
        };
        return handOver(call, "open " + id + " " + url, timeoutSeconds, true);
    }
    Outcome runCommand(const std::string& id, const std::vector<std::string>& arguments,
                       double timeoutSeconds) override {
        if (!isHandOverID(id) || !hasLaunchCommand(arguments)) return {};
        const auto call = [&](sd_bus* bus, sd_bus_message** m) {
            std::vector<char*> strv;
            for (const auto& a : arguments) strv.push_back(const_cast<char*>(a.c_str()));
            strv.push_back(nullptr);
            int r = sd_bus_message_new_method_call(bus, m, busName_.c_str(), kInstanceObjectPath, kInstanceInterface,
                                                   "RunCommand");
            if (r >= 0) r = sd_bus_message_append(*m, "s", id.c_str());
            if (r >= 0) r = sd_bus_message_append_strv(*m, strv.data());
            return r;
        };
        const std::string line = "command " + id + " " + encodeCommandArguments(arguments);
        if (line.size() + 1 > kLongestRequest)
            return {Answer::refused, fmt::format("a command longer than {} bytes is not handed over", kLongestRequest)};
        return handOver(call, line, timeoutSeconds, true);
    }

private:
    // --- session bus ---
    static int onActivate(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<LinuxInstanceChannel*>(userdata);
        if (self->handlers_.activate) onMain(self->handlers_.activate);
        return sd_bus_reply_method_return(m, nullptr);
    }
    // The answer comes later, from the main queue: the call is kept until then.
    static int onOpenURL(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<LinuxInstanceChannel*>(userdata);
        const char* id = nullptr;
        const char* url = nullptr;
        if (sd_bus_message_read(m, "ss", &id, &url) < 0 || !id || !url) {
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "an id and a URL string are expected");
        }
        self->deliverURL(id, url, self->busAnswer(m));
        return 1;
    }
    static int onRunCommand(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<LinuxInstanceChannel*>(userdata);
        const char* id = nullptr;
        char** strings = nullptr;
        if (sd_bus_message_read(m, "s", &id) < 0 || !id || sd_bus_message_read_strv(m, &strings) < 0 || !strings) {
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "an id and a list of arguments are expected");
        }
        std::vector<std::string> arguments;
        for (char** it = strings; *it; ++it) {
            arguments.emplace_back(*it);
            free(*it);
        }
        free(strings);
        self->deliverCommand(id, encodeCommandArguments(arguments), self->busAnswer(m));
        return 1;
    }
    static const sd_bus_vtable* vtable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Activate", "", "", &LinuxInstanceChannel::onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("OpenURL", "ss", "bs", &LinuxInstanceChannel::onOpenURL, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("RunCommand", "sas", "bs", &LinuxInstanceChannel::onRunCommand, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        return table;
    }

    // ---- answers, from any thread to the serving one
    // One request's way back: the bus call or the socket it came by.
    struct Pending {
        sd_bus_message* call = nullptr;  // owned reference
        int client = -1;                 // owned descriptor
    };
    static void drop(const Pending& pending) {
        if (pending.call) sd_bus_message_unref(pending.call);
        if (pending.client >= 0) ::close(pending.client);
    }
    // Where answers wait for the serving thread. It outlives the channel: an
    // answer given after the channel ended only lets its request go.
    struct AnswerBox {
        std::mutex mutex;
        std::deque<std::pair<Pending, Reply>> ready;  // guarded by mutex
        int wake = -1;                                 // guarded by mutex; -1 once the channel ended
        void put(const Pending& pending, const Reply& reply) {
            std::lock_guard lock(mutex);
            if (wake < 0) return drop(pending);
            ready.emplace_back(pending, reply);
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
        }
    };
    // Gives its answer once; an answer never given (a handler that dropped
    // it) goes back as a plain "ok".
    class Answering {
    public:
        Answering(std::shared_ptr<AnswerBox> box, Pending pending) : box_(std::move(box)), pending_(pending) {}
        ~Answering() { give({}); }
        void give(const Reply& reply) {
            if (given_.exchange(true)) return;
            box_->put(pending_, reply);
        }

    private:
        std::shared_ptr<AnswerBox> box_;
        Pending pending_;
        std::atomic<bool> given_{false};
    };
    Respond respondVia(Pending pending) {
        auto answering = std::make_shared<Answering>(answers_, pending);
        return [answering](const Reply& reply) { answering->give(reply); };
    }
    Respond busAnswer(sd_bus_message* m) { return respondVia({sd_bus_message_ref(m), -1}); }

    // On the serving thread: every answer that came, sent where its request came from.
    void sendAnswers() {
        std::deque<std::pair<Pending, Reply>> ready;
        {
            std::lock_guard lock(answers_->mutex);
            ready.swap(answers_->ready);
        }
        for (auto& [pending, reply] : ready) {
            if (pending.call && bus_)
                (void)sd_bus_reply_method_return(pending.call, "bs", int(reply.refused), replyLine(reply.line).c_str());
            if (pending.client >= 0) {
                const std::string line = encodeReply(reply) + "\n";
                (void)!::send(pending.client, line.data(), line.size(), MSG_NOSIGNAL);  // its copy may have gone
            }
            drop(pending);
        }
    }

    bool serveBus() {
        bus_ = openSessionBus();
        if (!bus_) return false;
        if (sd_bus_add_object_vtable(bus_, nullptr, kInstanceObjectPath, kInstanceInterface, vtable(), this) < 0 ||
            sd_bus_request_name(bus_, busName_.c_str(), 0) < 0) {
            sd_bus_flush_close_unref(bus_);
            bus_ = nullptr;
            return false;
        }
        return true;
    }

    // One thread answers both transports; it sleeps until a request, the
    // bus's own time-out or the stop comes.
    void serveLoop() {
        bool busUp = bus_ != nullptr;
        while (!stop_) {
            if (busUp) busUp = processBus();
            pollfd fds[3] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}, {-1, 0, 0}};
            int timeoutMs = -1;
            if (busUp) {
                const int fd = sd_bus_get_fd(bus_);
                const int events = sd_bus_get_events(bus_);
                if (fd >= 0 && events >= 0) {
                    fds[2] = {fd, short(events), 0};
                    timeoutMs = busTimeoutMs();
                }
            }
            if (::poll(fds, 3, timeoutMs) < 0 && errno != EINTR) {
                appLog().error("[instance] the hand-over channel stopped: {}", std::strerror(errno));
                return;
            }
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
            }
            sendAnswers();
            if (busUp) busUp = processBus();  // the answers just queued leave now
            if (stop_) return;
            if (fds[1].revents & POLLIN) acceptClient();
        }
    }

    // Everything the bus has for us now; false once its connection is lost
    // (the socket goes on serving).
    bool processBus() {
        int r = 0;
        while ((r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (r == 0) return true;
        appLog().error("[instance] session bus connection lost: {}", std::strerror(-r));
        return false;
    }

    // The bus's next time-out from now, in milliseconds; -1 for none.
    int busTimeoutMs() const {
        uint64_t until = 0;
        if (sd_bus_get_timeout(bus_, &until) < 0 || until == UINT64_MAX) return -1;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t nowUs = uint64_t(now.tv_sec) * 1'000'000u + uint64_t(now.tv_nsec) / 1000u;
        if (until <= nowUs) return 0;
        return int(std::min<uint64_t>((until - nowUs + 999) / 1000, 60'000));
    }

    using MakeCall = std::function<int(sd_bus* bus, sd_bus_message** call)>;

    // Over the session bus when the running copy serves there, else over the
    // socket; both within the one time given. `answers`: the call has a
    // refused flag and a line for its answer.
    Outcome handOver(const MakeCall& makeCall, const std::string& line, double timeoutSeconds, bool answers) const {
        const auto deadline = deadlineIn(timeoutSeconds);
        Outcome overBus = callBus(makeCall, timeoutSeconds, answers);
        if (overBus.answer != Answer::notReached) return overBus;
        return sendLine(line, secondsLeft(deadline));
    }

    // One call, answered within `timeoutSeconds` or given up. The bus's own
    // "no reply" (the callee left the bus) comes back at once: not reached.
    static Outcome callBus(const MakeCall& makeCall, double timeoutSeconds, bool answers) {
        const auto microseconds = uint64_t(std::llround(timeoutSeconds * 1e6));
        if (microseconds == 0) return {};  // 0 would be the bus's default of 25 s
        sd_bus* bus = openSessionBus();
        if (!bus) return {};
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const auto started = SteadyClock::now();
        int r = makeCall(bus, &call);
        if (r >= 0) r = sd_bus_call(bus, call, microseconds, &error, &reply);
        const double waited = std::chrono::duration<double>(SteadyClock::now() - started).count();
        Outcome outcome;
        if (r >= 0) {
            outcome.answer = Answer::taken;
            int refused = 0;
            const char* text = nullptr;
            if (answers && sd_bus_message_read(reply, "bs", &refused, &text) > 0) {
                outcome.answer = refused ? Answer::refused : Answer::taken;
                outcome.line = replyLine(text ? text : "");
            }
        } else if (r == -ETIMEDOUT && waited >= timeoutSeconds * 0.9) {
            outcome.answer = Answer::unanswered;
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        sd_bus_flush_close_unref(bus);
        return outcome;
    }

    // --- local socket ---
    bool socketAddress(sockaddr_un& address) const {
        std::memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        const std::string path = socketPath_.string();
        if (path.empty() || path.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        return true;
    }

    bool serveSocket() {
        sockaddr_un address;
        if (!socketAddress(address)) return false;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        std::error_code ec;
        std::filesystem::remove(socketPath_, ec);  // we hold the lock: a socket left here is stale
        // Peers are checked by their credentials; the mode keeps other users out too.
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::chmod(address.sun_path, 0600) == 0;
        if (!bound || ::listen(fd, 8) != 0) {
            ::close(fd);
            return false;
        }
        listener_ = fd;
        return true;
    }

    void acceptClient() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        if (!handleClient(client)) ::close(client);
    }

    // One request line from a peer of the same user; anything else is
    // dropped. true when the client waits for an answer (its descriptor is
    // the answer's to close).
    bool handleClient(int client) {
        ucred cred{};
        socklen_t length = sizeof cred;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::getuid()) {
            appLog().error("[instance] refused a hand-over from another user");
            return false;
        }
        std::string line;
        char buffer[512];
        while (line.find('\n') == std::string::npos && line.size() <= kLongestRequest) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return false;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<size_t>(n));
        }
        const auto end = line.find('\n');
        if (end == std::string::npos || end >= kLongestRequest) {
            // Its copy learns at once why, instead of waiting for an answer.
            const std::string text = encodeReply({true, fmt::format("a request longer than {} bytes is not taken",
                                                                     kLongestRequest)}) + "\n";
            (void)!::send(client, text.data(), text.size(), MSG_NOSIGNAL);
            appLog().error("[instance] dropped a hand-over request longer than {} bytes", kLongestRequest);
            return false;
        }
        line.resize(end);
        if (line == "activate") {
            if (handlers_.activate) onMain(handlers_.activate);
            (void)!::send(client, "ok\n", 3, MSG_NOSIGNAL);
            return false;
        }
        if (auto request = splitRequest(line, "open ")) {
            deliverURL(request->first, request->second, respondVia({nullptr, client}));
            return true;
        }
        if (auto request = splitRequest(line, "command ")) {
            deliverCommand(request->first, request->second, respondVia({nullptr, client}));
            return true;
        }
        appLog().error("[instance] dropped an unknown hand-over request");
        return false;
    }

    // "<word><id> <rest>": the id and the rest.
    static std::optional<std::pair<std::string, std::string>> splitRequest(const std::string& line,
                                                                           std::string_view word) {
        if (line.rfind(word, 0) != 0) return std::nullopt;
        const auto space = line.find(' ', word.size());
        if (space == std::string::npos) return std::nullopt;
        return std::pair(line.substr(word.size(), space - word.size()), line.substr(space + 1));
    }

    // Never blocks past `timeoutSeconds`: the connect does not wait (a copy
    // whose queue is full is not reached), the answer is waited for until then.
    Outcome sendLine(const std::string& line, double timeoutSeconds) const {
        sockaddr_un address;
        if (!socketAddress(address)) return {};
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return {};
        const std::string text = line + "\n";
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
            ::close(fd);
            return {};
        }
        Outcome outcome = awaitAnswer(fd, deadlineIn(timeoutSeconds));
        ::close(fd);
        return outcome;
    }

    static Outcome awaitAnswer(int fd, SteadyClock::time_point deadline) {
        std::string answer;
        while (answer.find('\n') == std::string::npos) {
            const double left = secondsLeft(deadline);
            if (left <= 0) return {Answer::unanswered, {}};
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(std::ceil(left * 1000)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) continue;  // the deadline decides
            char buffer[512];
            const ssize_t n = ready > 0 ? ::read(fd, buffer, sizeof buffer) : -1;
            if (n > 0) {
                answer.append(buffer, size_t(n));
                if (answer.size() > kLongestAnswer) answer.resize(kLongestAnswer), answer.push_back('\n');
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            } else {
                return {};  // closed without an answer: that copy dropped it or ended
            }
        }
        auto reply = decodeReply(std::string_view(answer).substr(0, answer.find('\n')));
        if (!reply) return {};
        return {reply->refused ? Answer::refused : Answer::taken, reply->line};
    }

    // A repeat is answered as the first one was (or as taken while that one
    // is still being carried out) and not carried out again.
    bool firstDelivery(const std::string& id, const Respond& respond, const char* again) {
        if (handedOver_->firstTime(id)) return true;
        appLog().notice("[instance] {}", again);
        respond(handedOver_->answerOf(id).value_or(Reply{}));
        return false;
    }
    Respond remembering(const std::string& id, Respond respond) {
        return [ids = handedOver_, id, respond = std::move(respond)](const Reply& reply) {
            ids->answered(id, reply);
            respond(reply);
        };
    }

    void deliverURL(const std::string& id, const std::string& url, Respond respond) {
        if (!isHandOverID(id) || !isForwardableURL(url)) {
            appLog().error("[instance] dropped a handed-over argument that is not a URL");
            respond({true, "not a URL this copy opens"});
            return;
        }
        if (!firstDelivery(id, respond, "a URL handed over again was not opened twice")) return;
        auto answer = remembering(id, std::move(respond));
        if (!handlers_.openURL) return answer({});
        onMain([open = handlers_.openURL, url, answer] { open(url, answer); });
    }

    // A command as it crossed the channel; anything but a launch command is dropped.
    void deliverCommand(const std::string& id, const std::string& encoded, Respond respond) {
        auto arguments = decodeCommandArguments(encoded);
        if (!isHandOverID(id) || !arguments || !hasLaunchCommand(*arguments)) {
            appLog().error("[instance] dropped a handed-over command that is not a connect or disconnect");
            respond({true, "not a connect or disconnect command"});
            return;
        }
        if (!firstDelivery(id, respond, "a command handed over again was not run twice")) return;
        auto answer = remembering(id, std::move(respond));
        if (!handlers_.runCommand) return answer({});
        onMain([run = handlers_.runCommand, arguments = *arguments, answer] { run(arguments, answer); });
    }

    std::filesystem::path socketPath_;
    const std::string busName_;  // the socket's folder's
    Handlers handlers_;
    std::shared_ptr<HandOverIDs> handedOver_ = std::make_shared<HandOverIDs>();  // answers outlive the channel
    std::shared_ptr<AnswerBox> answers_ = std::make_shared<AnswerBox>();
    Serving serving_;
    sd_bus* bus_ = nullptr;
    int listener_ = -1;
    int wake_ = -1;  // written once to stop the serving thread
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<InstanceChannel> makeInstanceChannel(std::filesystem::path socketPath) {
    return std::make_unique<LinuxInstanceChannel>(std::move(socketPath));
}

}  // namespace tarnwick
