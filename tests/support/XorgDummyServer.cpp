#include "tests/support/XorgDummyServer.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "platform/x11/X11Server.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XScreenSize.hpp"

namespace tarnwick::testing {

namespace {

// The server proper: /usr/bin/Xorg may be a wrapper that insists on a console.
std::string xorgProgram() {
    if (::access("/usr/lib/xorg/Xorg", X_OK) == 0) return "/usr/lib/xorg/Xorg";
    return hasProgram("Xorg") ? "Xorg" : std::string();
}

// No input devices of the machine (XTest's own pointer and keyboard remain),
// no console: the dummy driver needs no hardware.
constexpr const char* kServerFlags = R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
)";

// One screen on the dummy driver; its frame buffer holds the largest screen.
std::string layout(int width, int height) {
    const long videoRamKilobytes = long(width) * height * 4 / 1024 + 16 * 1024;
    return "Section \"Device\"\n    Identifier \"dummy\"\n    Driver \"dummy\"\n    VideoRam " +
           std::to_string(videoRamKilobytes) +
           "\nEndSection\n"
           "Section \"Monitor\"\n    Identifier \"monitor\"\n    HorizSync 5.0 - 1000.0\n"
           "    VertRefresh 5.0 - 200.0\nEndSection\n"
           "Section \"Screen\"\n    Identifier \"screen\"\n    Device \"dummy\"\n    Monitor \"monitor\"\n"
           "    DefaultDepth 24\n    SubSection \"Display\"\n        Depth 24\n        Virtual " +
           std::to_string(width) + " " + std::to_string(height) +
           "\n    EndSubSection\nEndSection\n"
           "Section \"ServerLayout\"\n    Identifier \"layout\"\n    Screen \"screen\"\nEndSection\n";
}

struct Account {
    uid_t uid;
    gid_t gid;
};

// Whom the server runs as: root hands it to "nobody".
std::optional<Account> unprivileged() {
    if (::geteuid() != 0) return std::nullopt;
    if (const passwd* nobody = ::getpwnam("nobody")) return Account{nobody->pw_uid, nobody->pw_gid};
    return Account{65534, 65534};
}

// Reads the display number the server writes to `fd` once it takes clients.
std::string displayNumber(int fd) {
    std::string number;
    pollfd p{fd, POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&p, 1, 30000) > 0) {
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    return number;
}

using Resources = x11::Reply<xcb_randr_get_screen_resources_current_reply_t>;

struct SpareOutput {
    xcb_randr_output_t output;
    xcb_randr_crtc_t crtc;
};

// Outputs that show nothing and belong to no monitor, each with a CRTC of its own that shows nothing.
std::vector<SpareOutput> spareOutputs(xcb_connection_t* c, const Resources& resources,
                                      const std::vector<x11::Monitor>& monitors) {
    std::set<xcb_randr_output_t> claimed;
    for (const auto& m : monitors) claimed.insert(m.outputs.begin(), m.outputs.end());
    std::set<xcb_randr_crtc_t> busy;
    const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.value);
    for (int i = 0; i < resources->num_crtcs; ++i) {
        x11::Reply<xcb_randr_get_crtc_info_reply_t> info{xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr)};
        if (!info || info->mode != XCB_NONE || info->num_outputs > 0) busy.insert(crtcs[i]);
    }
    std::vector<SpareOutput> spare;
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.value);
    for (int i = 0; i < resources->num_outputs; ++i) {
        x11::Reply<xcb_randr_get_output_info_reply_t> info{xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr)};
        if (!info || info->crtc != XCB_NONE || claimed.count(outputs[i])) continue;
        const auto* candidates = xcb_randr_get_output_info_crtcs(info.value);
        for (int k = 0; k < xcb_randr_get_output_info_crtcs_length(info.value); ++k)
            if (busy.insert(candidates[k]).second) {
                spare.push_back({outputs[i], candidates[k]});
                break;
            }
    }
    return spare;
}

// A mode of that size the server has, else a new one (it lives as long as the connection).
uint32_t modeOfSize(xcb_connection_t* c, xcb_window_t root, const Resources& resources, uint32_t width,
                    uint32_t height) {
    const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.value);
    for (int i = 0; i < resources->num_modes; ++i)
        if (modes[i].width == width && modes[i].height == height) return modes[i].id;
    return makeRandrMode(c, root, uint16_t(width), uint16_t(height),
                         "tarnwick-spare-" + std::to_string(width) + "x" + std::to_string(height));
}

// Under the caller's grab, so that no other client sees a monitor half moved.
std::string showOnSpareOutputs(x11::Server& server) {
    xcb_connection_t* c = server.connection();
    Resources resources{xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, server.root()), nullptr)};
    if (!resources) return "the server lists no RandR resources";
    const auto monitors = server.monitors();
    auto spare = spareOutputs(c, resources, monitors);
    for (auto monitor : monitors) {
        if (!monitor.outputs.empty() || monitor.automatic) continue;
        if (spare.empty()) return "no spare output for the monitor " + monitor.nameText;
        const SpareOutput place = spare.front();
        spare.erase(spare.begin());
        const uint32_t mode = modeOfSize(c, server.root(), resources, monitor.width, monitor.height);
        if (mode == XCB_NONE) return "no mode of the monitor " + monitor.nameText + "'s size";
        if (auto* error = xcb_request_check(c, xcb_randr_add_output_mode_checked(c, place.output, mode))) {
            std::free(error);
            return "the spare output refused a mode of the monitor " + monitor.nameText + "'s size";
        }
        // Replaced, not set over: a monitor the same but for its outputs counts as unchanged.
        const x11::Monitor before = monitor;
        monitor.outputs = {place.output};
        if (!server.deleteMonitor(monitor.name) || !server.setMonitor(monitor)) {
            server.setMonitor(before);
            return "the server refused the monitor " + monitor.nameText + " on an output";
        }
        x11::Reply<xcb_randr_set_crtc_config_reply_t> set{xcb_randr_set_crtc_config_reply(
            c,
            xcb_randr_set_crtc_config(c, place.crtc, XCB_CURRENT_TIME, resources->config_timestamp,
                                      int16_t(monitor.x), int16_t(monitor.y), mode, XCB_RANDR_ROTATION_ROTATE_0, 1,
                                      &place.output),
            nullptr)};
        if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS)
            return "the spare output did not show the monitor " + monitor.nameText;
    }
    return {};
}

}  // namespace

XorgDummyServer::XorgDummyServer(int width, int height) : folder_(std::make_unique<TempDir>()) {
    const std::string program = xorgProgram();
    if (program.empty()) {
        failure_ = "Xorg is not installed";
        return;
    }
    const auto folder = folder_->path();
    std::filesystem::create_directories(folder / "conf.d");
    std::ofstream(folder / "xorg.conf") << layout(width, height);
    std::ofstream(folder / "conf.d" / "10-flags.conf") << kServerFlags;
    const auto account = unprivileged();
    // The server writes its log into the folder.
    if (account && ::chown(folder.c_str(), account->uid, account->gid) != 0) {
        failure_ = "the server's folder cannot be handed to nobody";
        return;
    }
    // Its socket's folder, as the first server of the machine would make it.
    if (account && ::mkdir("/tmp/.X11-unix", 01777) == 0) ::chmod("/tmp/.X11-unix", 01777);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failure_ = "no pipe";
        return;
    }
    const int childFd = ::dup(fds[1]);  // without close-on-exec
    std::vector<std::string> args{program,
                                  "-config",
                                  (folder / "xorg.conf").string(),
                                  "-configdir",
                                  (folder / "conf.d").string(),
                                  "-logfile",
                                  (folder / "xorg.log").string(),
                                  "-displayfd",
                                  std::to_string(childFd),
                                  "-nolisten",
                                  "tcp",
                                  "-noreset",
                                  "-novtswitch",
                                  "-sharevts"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    const int forkError = errno;
    if (pid_ == 0) {
        if (account && (::setgroups(0, nullptr) != 0 || ::setgid(account->gid) != 0 || ::setuid(account->uid) != 0))
            ::_exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(childFd);
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        failure_ = std::string("Xorg could not start: ") + std::strerror(forkError);
        return;
    }
    const std::string number = displayNumber(fds[0]);
    ::close(fds[0]);
    if (number.empty()) {
        failure_ = "Xorg with the dummy driver did not start: " + logTail();
        return;
    }
    display_ = ":" + number;
}

XorgDummyServer::~XorgDummyServer() {
    connection_.reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string XorgDummyServer::showOutputlessMonitorsOnSpareOutputs() {
    if (!started()) return failure_;
    if (!connection_) connection_ = x11::Server::connect(display_);
    if (!connection_) return "cannot reach the X server on " + display_;
    connection_->grab();
    std::string why = showOnSpareOutputs(*connection_);
    connection_->ungrab();
    return why;
}

std::string XorgDummyServer::logTail() const {
    // The errors say most; the last lines say where it stopped.
    std::ifstream in(folder_->path() / "xorg.log");
    std::vector<std::string> errors;
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (line.find("(EE)") != std::string::npos) errors.push_back(line);
        last = line;
    }
    if (errors.size() > 4) errors.erase(errors.begin(), errors.end() - 4);
    std::string text;
    for (const auto& e : errors) text += e + "\n";
    return text + last;
}

}  // namespace tarnwick::testing
