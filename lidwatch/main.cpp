// `tarnwick-lidwatch`: keeps clamshell sleep off while the app that started
// it lives, keeps its heartbeat file fresh and the machine runs on AC power;
// lets it back on in every other case. "--allow-sleep" lets it on and exits.
// One thread: each pass decides, sends and logs, then waits up to 2 s on an
// epoll set of the parent's pidfd and a signalfd of SIGTERM, SIGINT, SIGHUP.

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "lidwatch/LidWatchRules.hpp"
#include "lidwatch/linux/ClamshellHold.hpp"

using namespace tarnwick::lidwatch;

namespace {

int logFd = STDERR_FILENO;
bool dryRun = false;

int64_t epochMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void lidLog(const std::string& text) {
    const std::string line = lidLogLine(text, dryRun, epochMs());
    [[maybe_unused]] auto written = ::write(logFd, line.data(), line.size());
}

// The last line of the log file, line end included; empty when the log is no file.
std::string lastLogLine() {
    struct stat st {};
    if (logFd == STDERR_FILENO || ::fstat(logFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return {};
    char tail[kLogLineLimit + 1];
    const off_t from = st.st_size > static_cast<off_t>(sizeof tail) ? st.st_size - static_cast<off_t>(sizeof tail) : 0;
    const ssize_t n = ::pread(logFd, tail, sizeof tail, from);
    if (n <= 0) return {};
    std::string text(tail, static_cast<size_t>(n));
    const size_t start = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    return start == std::string::npos ? (from == 0 ? text : std::string()) : text.substr(start + 1);
}

// A failure that lasts (every start of the tool meets it again) is logged once
// until something else is logged.
void lidLogLasting(const std::string& text) {
    if (lidLineRepeats(lastLogLine(), lidLogLine(text, dryRun, epochMs()))) return;
    lidLog(text);
}

// The log holds the app's paths and process ids: only its owner reads it.
void openLog(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);  // read: its last line
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    logFd = fd;
}

void examineHeartbeat(const std::string& path, LidPoll& poll) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    poll.heartbeatExists = true;
    poll.heartbeatIsRegular = S_ISREG(st.st_mode);
    poll.heartbeatIsMine = st.st_uid == ::getuid();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    poll.heartbeatAgeMs = heartbeatAgeMs(now.tv_sec, now.tv_nsec, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

struct Sender {
    ClamshellHold hold;
    bool open() {
        if (dryRun) return true;
        if (hold.open()) return true;
        lidLogLasting("the root domain did not open; nothing was changed");
        return false;
    }
    int send(int disabled) { return dryRun ? 0 : hold.setClamshellSleepDisabled(disabled); }
};

int releaseMode() {
    // Closing the lock is all it takes: a lock this process does not hold is already gone.
    char line[128];
    std::snprintf(line, sizeof line, "clamshell sleep on: the app asked (0x%x)", 0);
    lidLog(line);
    return 0;
}

int watchMode(const Options& o) {
    Sender sender;
    if (!sender.open()) return 1;
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    const int signals = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    const int parent = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(o.parent), 0));
    bool parentArmed = epoll >= 0 && parent >= 0;
    epoll_event event{};
    event.events = EPOLLIN;
    if (epoll >= 0 && signals >= 0) {
        event.data.fd = signals;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, signals, &event);
    }
    if (parentArmed) {
        event.data.fd = parent;
        parentArmed = ::epoll_ctl(epoll, EPOLL_CTL_ADD, parent, &event) == 0;
    }
    char start[160];
    std::snprintf(start, sizeof start, "start: pid %d, the app %ld, heartbeat every %d ms, stale after %d ms", ::getpid(),
                  o.parent, kBeatMs, kStaleMs);
    lidLog(start);
    bool stopRequested = false;
    std::optional<LidDecision> previous;
    int answer = 0;
    for (;;) {
        LidPoll poll;
        poll.stopRequested = stopRequested;
        poll.parentAlive = parentArmed && ::getppid() == o.parent;
        examineHeartbeat(*o.heartbeat, poll);
        poll.power = sender.hold.open() ? sender.hold.power() : Power::unreadable;
        const LidDecision decision = lidDecide(poll);
        const auto action = lidNextAction(decision, previous);
        const int before = answer;
        if (action) answer = sender.send(*action);
        if (lidDecisionChanged(decision, previous) || (action && answer != before)) {
            std::string line = lidStateLine(decision, poll.heartbeatAgeMs);
            if (answer != 0) {
                char refused[300];
                std::snprintf(refused, sizeof refused, "%s; the root domain refused (0x%x)", line.c_str(), answer);
                line = refused;
            }
            lidLog(line);
        }
        if (decision.exit) return 0;
        previous = decision;
        epoll_event events[4];
        const int n = epoll >= 0 ? ::epoll_wait(epoll, events, 4, kPassSeconds * 1000) : 0;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == parent) {
                parentArmed = false;
                ::epoll_ctl(epoll, EPOLL_CTL_DEL, parent, nullptr);
            } else if (events[i].data.fd == signals) {
                signalfd_siginfo info{};
                while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) stopRequested = true;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto options = parseOptions(arguments);
    if (!options) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    dryRun = options->dryRun;
    if (options->log) openLog(*options->log);
    if (options->allowSleep) return releaseMode();
    return watchMode(*options);
}
