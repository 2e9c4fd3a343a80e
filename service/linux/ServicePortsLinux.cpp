// The service's Linux backends: the XDG autostart entry as the login item,
// the scheme handler's desktop entry, relaunching the app's own executable
// without a shell, and the language broadcast over plain TCP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/ChildSpawn.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "service/ServicePorts.hpp"

namespace tarnwick {

namespace {

constexpr uint16_t kControlPort = 54321;
constexpr int kConnectTimeoutMs = 2000;

// A relative path in the variable counts as unset. With XDG_CONFIG_HOME=/cfg the result is /cfg,
// with "cfg" it is the fallback under the home folder.
std::filesystem::path xdgFolder(const char* variable, const char* fallback) {
    auto value = Environment::get(variable);
    if (value && !value->empty() && std::filesystem::path(*value).is_absolute()) return *value;
    return HomePaths::home() / fallback;
}

// Empty when the link cannot be read; the functions that write a desktop entry refuse an empty
// executable.
std::string ownExecutable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

// One framed packet to one address, then the connection ends.
void sendOnce(const std::string& address, const Bytes& packet) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kControlPort);
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return;
    // Non-blocking, so that poll below, and not the system's own connect timeout, limits the wait
    // for a receiver that does not answer.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // EINPROGRESS is the normal answer of a non-blocking connect; another error ends the attempt.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // A socket also turns writable when its connect failed, so SO_ERROR has to confirm the
    // connection before anything is sent.
    if (::poll(&p, 1, kConnectTimeoutMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
        error == 0) {
        size_t sent = 0;
        while (sent < packet.size()) {
            // send may take only part of the packet; the loop goes on from the offset reached.
            // MSG_NOSIGNAL turns a connection closed by the receiver into an error instead of a
            // SIGPIPE that could end the process.
            ssize_t n = ::send(fd, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            // A full send buffer gets a fresh wait of up to 2000 ms each time, so the limit holds
            // per wait and not for the whole packet.
            if (n < 0 && errno == EAGAIN && ::poll(&p, 1, kConnectTimeoutMs) == 1) continue;
            break;
        }
    }
    ::close(fd);
}

// A desktop entry's value is a string first: its backslashes and control
// characters are escaped after the Exec line's own quoting, so a quoted
// backslash is written as four.
std::string desktopEntryString(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

bool writeEntry(const std::filesystem::path& file, const std::string& text) {
    return HomePaths::writeFileAtomically(file, text);
}

}  // namespace

// An argument is quoted only when it holds a character the Desktop Entry
// rules reserve (or is empty): openers that split the line on blanks, as
// xdg-open does without a known desktop, then take a plain path as it is.
std::string desktopExecArgument(const std::string& argument) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    std::string out = quote ? "\"" : "";
    for (char c : argument) {
        // Inside the quotes these four still need a backslash: a$b becomes "a\$b" here, and
        // desktopEntryString then doubles that backslash.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        // A percent sign starts a field code in an Exec line, quoted or not, so a literal one is
        // always doubled: 50% becomes 50%%.
        if (c == '%') out += '%';
        out += c;
    }
    return quote ? out + "\"" : out;
}

std::string desktopExecLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty()) line += ' ';
        // The order matters: Exec quoting first, string escaping second, because a reader undoes
        // them in reverse. An empty argument arrives as a pair of quotes and so keeps its place in
        // the line.
        line += desktopEntryString(desktopExecArgument(argument));
    }
    return line;
}

std::filesystem::path autostartFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config") / "autostart"; }

std::filesystem::path autostartEntryPath() { return autostartFolder() / "app.tarnwick.Tarnwick.desktop"; }

std::filesystem::path schemeHandlerEntryPath() {
    return xdgFolder("XDG_DATA_HOME", ".local/share") / "applications" / "app.tarnwick.Tarnwick-url.desktop";
}

// Both closures hold their own copy of the path and keep no enabled flag: the file is the only
// state, so a change made outside the app shows at the next isEnabled call.
LoginItemPort xdgAutostartLoginItem(std::filesystem::path entry, std::string executable) {
    LoginItemPort port;
    port.isEnabled = [entry] {
        std::ifstream in(entry);
        if (!in) return false;
        std::string line;
        // Whole lines are compared, so a variant with blanks around the equals sign does not count
        // as switched off.
        while (std::getline(in, line))
            if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
        return true;
    };
    // Returns no value on success and a text that describes the failure otherwise.
    port.setEnabled = [entry, executable](bool enable) -> std::optional<std::string> {
        if (!enable) {
            std::error_code ec;
            // Removing a file that is not there sets no error, so switching off twice succeeds.
            std::filesystem::remove(entry, ec);
            if (ec) return ec.message();
            return std::nullopt;
        }
        if (executable.empty()) return std::string("the app's executable is unknown");
        const std::string text = "[Desktop Entry]\nType=Application\nName=Tarnwick\nExec=" + desktopExecLine({executable}) +
                                 "\nX-GNOME-Autostart-enabled=true\n";
        if (!writeEntry(entry, text)) return "cannot write " + entry.string();
        return std::nullopt;
    };
    return port;
}

bool writeSchemeHandlerEntry(const std::filesystem::path& entry, const std::string& executable) {
    if (executable.empty()) return false;
    // The %u is added after desktopExecLine, which would double its percent sign; the opener puts
    // the URL in its place.
    const std::string text = "[Desktop Entry]\nType=Application\nName=Tarnwick\nNoDisplay=true\nExec=" +
                             desktopExecLine({executable}) + " %u\nMimeType=x-scheme-handler/tarnwick;\n";
    return writeEntry(entry, text);
}

// Replaces the first launch argument, the program name, with the executable's path and keeps the
// rest in order. The result has at least one element, though its text is empty when the path could
// not be read.
std::vector<std::string> relaunchArguments(const std::vector<std::string>& launchArguments) {
    std::vector<std::string> out{ownExecutable()};
    if (launchArguments.size() > 1) out.insert(out.end(), launchArguments.begin() + 1, launchArguments.end());
    return out;
}

// True means that the child process was forked. It replaces itself with the new program only after
// the delay, which leaves this process time to quit.
bool relaunchSelf(const std::vector<std::string>& arguments, double delaySeconds) {
    if (arguments.empty()) return false;
    std::vector<char*> argv;
    // The pointers borrow from `arguments`. The array is built before the fork because allocating
    // in the child would not be async-signal-safe.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Splits the delay into whole seconds and nanoseconds: 1.5 becomes 1 s and 500000000 ns.
    timespec wait{static_cast<time_t>(delaySeconds), static_cast<long>((delaySeconds - static_cast<time_t>(delaySeconds)) * 1e9)};
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        resetSignalsForExec();
        // An interrupted sleep writes the time left back into `wait`, so the next round sleeps
        // only the remainder.
        while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    return true;
}

ServicePorts ServicePorts::onLinux() {
    ServicePorts ports;
    // The executable's path is read once, here, and stays in the port for later writes of the
    // entry.
    ports.loginItem = xdgAutostartLoginItem(autostartEntryPath(), ownExecutable());
    // X11 asks no permission for capture, input taps or synthetic input.
    ports.permissions.screenRecordingGranted = [] { return true; };
    ports.permissions.inputMonitoringGranted = [] { return true; };
    ports.permissions.accessibilityTrusted = [] { return true; };
    auto queue = DispatchQueue::make("app.tarnwick.service.language");
    ports.sendToReceivers = [queue](std::vector<std::string> addresses, Bytes packet) {
        // Addresses are served one after another away from the caller, so one that does not answer
        // holds up those behind it for up to 2000 ms while connecting. Nothing reports a failed
        // delivery.
        queue->async([addresses = std::move(addresses), packet = std::move(packet)] {
            for (const auto& a : addresses) sendOnce(a, packet);
        });
    };
    ports.relaunch = [](const std::vector<std::string>& arguments) { return relaunchSelf(arguments, 1.5); };
    return ports;
}

DisplaySenderServiceSetup DisplaySenderServiceSetup::onLinux() {
    DisplaySenderServiceSetup setup;
    setup.defaults = UserDefaults::standard();
    setup.standardDefaults = setup.defaults;
    setup.sessionHost = DisplaySenderSessionHost::onLinux();
    setup.links = LinkInterfaceSystem::onLinux();
    setup.ports = ServicePorts::onLinux();
    return setup;
}

}  // namespace tarnwick
