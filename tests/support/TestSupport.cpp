/*
 * Gives test suites scratch folders, the pumped main queue, files and command output as strings,
 * and a lookup along PATH. A missing file, a command that cannot be started and an absent program
 * come back as empty or false, whereas a scratch folder that cannot be made throws.
 */
#include "tests/support/TestSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"

namespace tarnwick::testing {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
    char* dir = ::mkdtemp(pattern.data());
    if (!dir) throw std::runtime_error("no temporary folder could be made in " + std::filesystem::temp_directory_path().string());
    path_ = dir;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::shared_ptr<PumpedQueue> mainQueue() { return MainQueue::pumped(); }

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

bool hasProgram(const std::string& program) {
    std::string path = Environment::value("PATH");
    size_t start = 0;
    // "/bin:/usr/bin" is cut at 0 to 4 and 5 to 13; start = 14 then ends the loop. An empty entry
    // leaves the bare program name, looked up in the current folder.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::filesystem::path candidate = std::filesystem::path(path.substr(start, end - start)) / program;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace tarnwick::testing
