#include "tests/support/XDisplayReservation.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tarnwick::testing {

namespace {

constexpr int kNumbers = 50000;  // an X server's numbers end below 59536
constexpr int kTries = 200;

std::string lockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

// Another process holds the number: its lock names a process that runs.
bool heldByLiveProcess(int number) {
    std::ifstream in(lockPath(number));
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Writes the lock exclusively, as an X server does: the pid in 10 columns.
bool writeLock(int number) {
    const int fd = ::open(lockPath(number).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) return false;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    const bool written = length > 0 && ::write(fd, text, size_t(length)) == length;
    ::close(fd);
    if (!written) ::unlink(lockPath(number).c_str());
    return written;
}

}  // namespace

XDisplayReservation::XDisplayReservation() {
    // Processes of one run start at numbers of their own, so they rarely meet.
    const int start = int(::getpid() % kNumbers);
    for (int i = 0; i < kTries; ++i) {
        const int number = firstNumber + (start + i) % kNumbers;
        // A stale lock (its process ended) is taken over.
        const bool taken = writeLock(number) || (errno == EEXIST && !heldByLiveProcess(number) &&
                                                  ::unlink(lockPath(number).c_str()) == 0 && writeLock(number));
        if (taken) {
            number_ = number;
            return;
        }
    }
}

XDisplayReservation::~XDisplayReservation() {
    if (number_ >= 0) ::unlink(lockPath(number_).c_str());
}

std::string readDisplayNumber(int fd, int timeoutMs) {
    std::string number;
    pollfd p{fd, POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&p, 1, timeoutMs) > 0) {
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    return number;
}

}  // namespace tarnwick::testing
