#include "platform/ProcessIdentity.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace tarnwick {

namespace {

// The fields after the command (the command's name may hold blanks and
// parentheses, so the text after the last ')' is read): the state first.
std::optional<std::string> statFields(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << file.rdbuf();
    const std::string stat = text.str();
    const auto close = stat.rfind(')');
    if (!file || close == std::string::npos) return std::nullopt;
    return stat.substr(close + 1);
}

}  // namespace

ProcessIdentity thisProcess() {
    const auto pid = static_cast<int32_t>(::getpid());
    return {pid, processStartTime(pid).value_or(0)};
}

std::optional<uint64_t> processStartTime(int32_t pid) {
    const auto fields = statFields(pid);
    if (!fields) return std::nullopt;
    // The start time is the 22nd field of the line, the 20th after the command.
    std::istringstream in(*fields);
    std::string field;
    for (int i = 0; i < 20 && in >> field; ++i) {
    }
    uint64_t started = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), started);
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return started;
}

bool isRunning(const ProcessIdentity& process) {
    const auto fields = statFields(process.pid);
    if (!fields) return false;
    std::istringstream in(*fields);
    std::string state;
    in >> state;
    if (state == "Z" || state == "X") return false;
    return processStartTime(process.pid) == process.started;
}

bool isParentAlive(int32_t pid) {
    if (::getppid() != pid) return false;
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace tarnwick
