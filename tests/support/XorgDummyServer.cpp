/*
 * Runs a private Xorg on the dummy driver and lights its outputs on request. The constructor
 * writes the configuration, forks the server on a reserved display number and waits on a pipe
 * until it reports that number; a step that fails leaves its reason in failure_. The two output
 * methods share one X connection, opened by whichever is called first and kept until the
 * destructor, since modes made over it last only as long as it does. They return an empty string
 * on success and a reason otherwise.
 */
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/x11/X11Server.hpp"
#include "platform/x11/X11ServerOutputs.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XDisplayReservation.hpp"

namespace tarnwick::testing {

namespace {

// The server proper: /usr/bin/Xorg may be a wrapper that insists on a console.
std::string xorgProgram() {
    if (::access("/usr/lib/xorg/Xorg", X_OK) == 0) return "/usr/lib/xorg/Xorg";
    // A bare name is enough, as execvp searches PATH itself; the empty string tells the
    // constructor that there is no server to run.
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
    // Four bytes a pixel plus 16 MB to spare: 1920 x 1080 gives 8100 + 16384 = 24484 kilobytes.
    // Widening to long first keeps the product of large sizes from overflowing an int.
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
    // No account means no change of user: the server runs as the caller, who already owns the
    // folder.
    if (::geteuid() != 0) return std::nullopt;
    if (const passwd* nobody = ::getpwnam("nobody")) return Account{nobody->pw_uid, nobody->pw_gid};
    // Used when the account database has no such entry, so a caller running as root still gets an
    // account to switch to.
    return Account{65534, 65534};
}

// Reads the display number the server writes to `fd` once it takes clients.
// Under the caller's grab, so that no other client sees a monitor half moved.
std::string showOnSpareOutputs(x11::Server& server) {
    // Monitors that already have outputs, and automatic ones, are passed over. The first failure
    // ends the loop, and monitors handled before it stay as they are.
    for (auto monitor : server.monitors()) {
        if (!monitor.outputs.empty() || monitor.automatic) continue;
        std::string why;
        if (!x11::showMonitorOnSpareOutput(server, monitor, why)) return why + " (monitor " + monitor.nameText + ")";
    }
    return {};
}

}  // namespace

XorgDummyServer::XorgDummyServer(int width, int height)
    : folder_(std::make_unique<TempDir>()), reservation_(std::make_unique<XDisplayReservation>()) {
    const std::string program = xorgProgram();
    if (program.empty()) {
        failure_ = "Xorg is not installed";
        return;
    }
    if (!reservation_->held()) {
        failure_ = "no free display number for Xorg";
        return;
    }
    const auto folder = folder_->path();
    std::filesystem::create_directories(folder / "conf.d");
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // the server starts reading.
    std::ofstream(folder / "xorg.conf") << layout(width, height);
    std::ofstream(folder / "conf.d" / "10-flags.conf") << kServerFlags;
    // mkdtemp opens the folder to its owner alone, so a server under another account could neither
    // read its configuration nor write its log unless the folder changes hands.
    const auto account = unprivileged();
    // The server writes its log into the folder.
    if (account && ::chown(folder.c_str(), account->uid, account->gid) != 0) {
        failure_ = "the server's folder cannot be handed to nobody";
        return;
    }
    // Its socket's folder, as the first server of the machine would make it.
    if (account && ::mkdir("/tmp/.X11-unix", 01777) == 0) ::chmod("/tmp/.X11-unix", 01777);
    int fds[2];
    // Both ends close on exec, so the server inherits only the duplicate made next.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failure_ = "no pipe";
        return;
    }
    // The server is told this descriptor's number on its command line. The parent closes both of
    // its write ends after the fork; otherwise the read end would never report end of file when
    // the server dies early, and the wait would run to its timeout.
    const int childFd = ::dup(fds[1]);  // without close-on-exec
    // The number is reserved by a lock file this process already holds, hence -nolock. With
    // -noreset the server keeps its state when its last client disconnects.
    std::vector<std::string> args{program,
                                  reservation_->display(),
                                  "-nolock",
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
    // Built before the fork, so the child has no memory to allocate for it. The pointers lead into
    // args, which must not change from here on.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    // Saved at once, since the close calls below may overwrite errno before the message is made.
    const int forkError = errno;
    if (pid_ == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (account && (::setgroups(0, nullptr) != 0 || ::setgid(account->gid) != 0 || ::setuid(account->uid) != 0))
            ::_exit(126);
        // What the server prints is dropped; logTail takes its text from the log file instead.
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
    // Returns early when the server exits, because that closes the last write end. The 30 seconds
    // bound each wait for more bytes, not the whole read.
    const std::string number = readDisplayNumber(fds[0], 30000);
    ::close(fds[0]);
    // pid_ stays set here, so the destructor still stops and reaps a server that hangs without
    // reporting.
    if (number.empty()) {
        failure_ = "Xorg with the dummy driver did not start: " + logTail();
        return;
    }
    display_ = ":" + number;
}

// The members are destroyed after this body, so the folder and the reserved number are given up
// only once waitpid has seen the server end. The test on pid_ also matters after a failed fork:
// kill with -1 would signal every process the caller may signal.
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
    // The grab spans all the monitors and is released before the result is looked at, so a failure
    // does not leave other clients locked out.
    connection_->grab();
    std::string why = showOnSpareOutputs(*connection_);
    connection_->ungrab();
    return why;
}

// Finds the output by name, picks an idle CRTC it can use, makes a mode and attaches it, grows the
// screen, and only then switches the CRTC on. A failure part way does not undo the earlier steps:
// a new mode or a grown screen remains.
std::string XorgDummyServer::lightOutput(const std::string& output, int x, int y, int width, int height, bool primary) {
    if (!started()) return failure_;
    if (!connection_) connection_ = x11::Server::connect(display_);
    if (!connection_) return "cannot reach the X server on " + display_;
    xcb_connection_t* c = connection_->connection();
    const uint32_t root = connection_->root();
    x11::Reply<xcb_randr_get_screen_resources_current_reply_t> resources{
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr)};
    if (!resources) return "the server lists no RandR resources";
    std::optional<xcb_randr_output_t> found;
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.value);
    for (int i = 0; i < resources->num_outputs && !found; ++i)
        if (connection_->outputName(outputs[i]) == output) found = outputs[i];
    if (!found) return "the server has no output " + output;
    x11::Reply<xcb_randr_get_output_info_reply_t> info{
        xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, *found, XCB_CURRENT_TIME), nullptr)};
    if (!info || xcb_randr_get_output_info_crtcs_length(info.value) == 0) return output + " has no CRTC";
    // A CRTC of its own that shows nothing.
    std::optional<xcb_randr_crtc_t> crtc;
    // These are the CRTCs this output can be driven by, not all those of the server.
    const auto* crtcs = xcb_randr_get_output_info_crtcs(info.value);
    for (int i = 0; i < xcb_randr_get_output_info_crtcs_length(info.value) && !crtc; ++i) {
        x11::Reply<xcb_randr_get_crtc_info_reply_t> shown{
            xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, crtcs[i], XCB_CURRENT_TIME), nullptr)};
        if (shown && shown->mode == XCB_NONE && shown->num_outputs == 0) crtc = crtcs[i];
    }
    if (!crtc) return output + " has no free CRTC";
    // A mode of its own: two outputs lit at one size do not share one.
    const std::string name = "screen-" + output + "-" + std::to_string(width) + "x" + std::to_string(height);
    // An output DUMMY1 at 1280 x 720 gets the mode name "screen-DUMMY1-1280x720".
    const uint32_t mode = x11::makeRandrMode(c, root, uint16_t(width), uint16_t(height), name);
    if (mode == XCB_NONE) return "the server refused a mode of " + name;
    // An error is freed without being reported here; if the output did not get the mode, the CRTC
    // request below is refused and reports it. Freeing null, the result on success, does nothing.
    free(xcb_request_check(c, xcb_randr_add_output_mode_checked(c, *found, mode)));
    // Has to come before the CRTC is set, as RandR refuses a CRTC that reaches beyond the screen.
    if (!connection_->fitScreen(x, y, width, height)) return "the screen cannot grow to hold " + output;
    x11::Reply<xcb_randr_set_crtc_config_reply_t> set{xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, *crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, int16_t(x), int16_t(y), mode,
                                  XCB_RANDR_ROTATION_ROTATE_0, 1, &*found),
        nullptr)};
    if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) return "the server refused to light " + output;
    // An error from this request is dropped, so the output counts as lit even if it did not become
    // primary.
    if (primary) free(xcb_request_check(c, xcb_randr_set_output_primary_checked(c, root, *found)));
    connection_->flush();
    return {};
}

// Joins up to four of the latest error lines and the log's final line; when that final line is
// itself an error it appears twice. A log that was never written gives an empty string.
std::string XorgDummyServer::logTail() const {
    // The errors say most; the last lines say where it stopped.
    std::ifstream in(folder_->path() / "xorg.log");
    std::vector<std::string> errors;
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (line.find("(EE)") != std::string::npos) errors.push_back(line);
        last = line;
    }
    // With six errors the first two go and the last four stay, in their order.
    if (errors.size() > 4) errors.erase(errors.begin(), errors.end() - 4);
    std::string text;
    for (const auto& e : errors) text += e + "\n";
    return text + last;
}

}  // namespace tarnwick::testing
