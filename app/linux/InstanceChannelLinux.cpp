// The instance channel over sd-bus, with a local socket where no session bus
// answers. Each transport runs its own small serving thread; requests are handed
// to the main queue.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/InstanceChannel.hpp"
#include "app/linux/OnMain.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"

namespace tarnwick {

namespace {

constexpr uint64_t kInstanceCallTimeoutMicroseconds = 1'000'000;
constexpr size_t kLongestRequest = 8192;

sd_bus* openSessionBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return nullptr;
    return bus;
}

class LinuxInstanceChannel final : public InstanceChannel {
public:
    explicit LinuxInstanceChannel(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {}
    ~LinuxInstanceChannel() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (bus_) sd_bus_flush_close_unref(bus_);
        if (listener_ >= 0) {
            ::close(listener_);
            std::error_code ec;
            std::filesystem::remove(socketPath_, ec);
        }
    }

    bool serve(Handlers handlers) override {
        handlers_ = std::move(handlers);
        if (serveBus()) {
            transport_ = Transport::sessionBus;
            thread_ = std::thread([this] { busLoop(); });
            return true;
        }
        if (serveSocket()) {
            transport_ = Transport::localSocket;
            thread_ = std::thread([this] { socketLoop(); });
            return true;
        }
        return false;
    }
    Transport serving() const override { return transport_; }

    bool activate() override { return callBus("Activate", nullptr) || sendLine("activate"); }
    bool openURL(const std::string& url) override {
        if (!isForwardableURL(url)) return false;
        return callBus("OpenURL", &url) || sendLine("open " + url);
    }
    bool runCommand(const std::vector<std::string>& arguments) override {
        if (!hasLaunchCommand(arguments)) return false;
        return callBusWithArguments(arguments) || sendLine("command " + encodeCommandArguments(arguments));
    }

private:
    // --- session bus ---
    static int onActivate(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<LinuxInstanceChannel*>(userdata);
        if (self->handlers_.activate) onMain(self->handlers_.activate);
        return sd_bus_reply_method_return(m, nullptr);
    }
    static int onOpenURL(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<LinuxInstanceChannel*>(userdata);
        const char* url = nullptr;
        if (sd_bus_message_read(m, "s", &url) < 0 || !url) {
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "a URL string is expected");
        }
        self->deliverURL(url);
        return sd_bus_reply_method_return(m, nullptr);
    }
    static int onRunCommand(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<LinuxInstanceChannel*>(userdata);
        char** strings = nullptr;
        if (sd_bus_message_read_strv(m, &strings) < 0 || !strings) {
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "a list of arguments is expected");
        }
        std::vector<std::string> arguments;
        for (char** it = strings; *it; ++it) {
            arguments.emplace_back(*it);
            free(*it);
        }
        free(strings);
        self->deliverCommand(encodeCommandArguments(arguments));
        return sd_bus_reply_method_return(m, nullptr);
    }
    static const sd_bus_vtable* vtable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Activate", "", "", &LinuxInstanceChannel::onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("OpenURL", "s", "", &LinuxInstanceChannel::onOpenURL, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("RunCommand", "as", "", &LinuxInstanceChannel::onRunCommand, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        return table;
    }

    bool serveBus() {
        bus_ = openSessionBus();
        if (!bus_) return false;
        if (sd_bus_add_object_vtable(bus_, nullptr, kInstanceObjectPath, kInstanceInterface, vtable(), this) < 0 ||
            sd_bus_request_name(bus_, kInstanceBusName, 0) < 0) {
            sd_bus_flush_close_unref(bus_);
            bus_ = nullptr;
            return false;
        }
        return true;
    }

    void busLoop() {
        while (!stop_) {
            const int r = sd_bus_process(bus_, nullptr);
            if (r < 0) {
                appLog().error("[instance] session bus connection lost: {}", std::strerror(-r));
                return;
            }
            if (r > 0) continue;
            sd_bus_wait(bus_, 200'000);
        }
    }

    static bool callBus(const char* method, const std::string* url) {
        sd_bus* bus = openSessionBus();
        if (!bus) return false;
        sd_bus_set_method_call_timeout(bus, kInstanceCallTimeoutMicroseconds);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = url ? sd_bus_call_method(bus, kInstanceBusName, kInstanceObjectPath, kInstanceInterface, method,
                                               &error, &reply, "s", url->c_str())
                          : sd_bus_call_method(bus, kInstanceBusName, kInstanceObjectPath, kInstanceInterface, method,
                                               &error, &reply, "");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return r >= 0;
    }

    static bool callBusWithArguments(const std::vector<std::string>& arguments) {
        sd_bus* bus = openSessionBus();
        if (!bus) return false;
        sd_bus_set_method_call_timeout(bus, kInstanceCallTimeoutMicroseconds);
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        std::vector<char*> strv;
        for (const auto& a : arguments) strv.push_back(const_cast<char*>(a.c_str()));
        strv.push_back(nullptr);
        int r = sd_bus_message_new_method_call(bus, &call, kInstanceBusName, kInstanceObjectPath, kInstanceInterface,
                                               "RunCommand");
        if (r >= 0) r = sd_bus_message_append_strv(call, strv.data());
        if (r >= 0) r = sd_bus_call(bus, call, 0, &error, &reply);
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        sd_bus_flush_close_unref(bus);
        return r >= 0;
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

    void socketLoop() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            handleClient(client);
            ::close(client);
        }
    }

    // One request line from a peer of the same user; anything else is dropped.
    void handleClient(int client) {
        ucred cred{};
        socklen_t length = sizeof cred;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::getuid()) {
            appLog().error("[instance] refused a hand-over from another user");
            return;
        }
        std::string line;
        char buffer[512];
        while (line.find('\n') == std::string::npos && line.size() < kLongestRequest) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<size_t>(n));
        }
        const auto end = line.find('\n');
        if (end == std::string::npos) return;
        line.resize(end);
        if (line == "activate") {
            if (handlers_.activate) onMain(handlers_.activate);
        } else if (line.rfind("open ", 0) == 0) {
            deliverURL(line.substr(5));
        } else if (line.rfind("command ", 0) == 0) {
            deliverCommand(line.substr(8));
        } else {
            appLog().error("[instance] dropped an unknown hand-over request");
            return;
        }
        (void)!::write(client, "ok\n", 3);
    }

    bool sendLine(const std::string& line) const {
        sockaddr_un address;
        if (!socketAddress(address)) return false;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const std::string text = line + "\n";
        ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        char answer[3];
        pollfd p{fd, POLLIN, 0};
        ok = ok && ::poll(&p, 1, 1000) > 0 && ::read(fd, answer, sizeof answer) == 3;
        ::close(fd);
        return ok;
    }

    void deliverURL(const std::string& url) {
        if (!isForwardableURL(url)) {
            appLog().error("[instance] dropped a handed-over argument that is not a URL");
            return;
        }
        if (handlers_.openURL) onMain([open = handlers_.openURL, url] { open(url); });
    }

    // A command as it crossed the channel; anything but a launch command is dropped.
    void deliverCommand(const std::string& encoded) {
        auto arguments = decodeCommandArguments(encoded);
        if (!arguments || !hasLaunchCommand(*arguments)) {
            appLog().error("[instance] dropped a handed-over command that is not a connect or disconnect");
            return;
        }
        if (handlers_.runCommand) onMain([run = handlers_.runCommand, arguments = *arguments] { run(arguments); });
    }

    std::filesystem::path socketPath_;
    Handlers handlers_;
    Transport transport_ = Transport::none;
    sd_bus* bus_ = nullptr;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<InstanceChannel> makeInstanceChannel(std::filesystem::path socketPath) {
    return std::make_unique<LinuxInstanceChannel>(std::move(socketPath));
}

}  // namespace tarnwick
