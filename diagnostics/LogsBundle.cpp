#include "diagnostics/LogsBundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include <fmt/core.h>

#include "diagnostics/ChildProcess.hpp"
#include "platform/Bytes.hpp"
#include "platform/Random.hpp"

namespace fs = std::filesystem;

namespace tarnwick::LogsBundle {

namespace {

constexpr const char* kArchiveFailed = "Could not create the logs archive.";

std::string randomName() { return toHex(randomBytes(8)); }

// Writes a new owner-only file; false with `error` set when it cannot.
bool writeFile(const fs::path& file, const std::string& bytes, std::string& error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    if (!ok) error = fmt::format("{}: {}", file.string(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return ok;
}

// Copies `from` to a new owner-only file `to`, never over an existing one:
// 0, or the errno of what failed (EEXIST when the name is taken). A partial
// copy is removed.
int copyExclusive(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int failure = errno;
        ::close(in);
        return failure;
    }
    int failure = 0;
    std::vector<char> buffer(1 << 16);
    while (failure == 0) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < n && failure == 0;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) failure = w < 0 ? errno : EIO;
            else done += w;
        }
    }
    if (::close(out) != 0 && failure == 0) failure = errno;
    ::close(in);
    if (failure != 0) ::unlink(to.c_str());
    return failure;
}

}  // namespace

std::string dayStamp(double secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

fs::path archivePath(const fs::path& folder, double secondsSince1970) {
    const std::string base = "Tarnwick-logs-" + dayStamp(secondsSince1970);
    fs::path candidate = folder / (base + ".zip");
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
        candidate = folder / fmt::format("{}-{}.zip", base, n);
    return candidate;
}

std::string readme(const LogsBundleContents& c, double secondsSince1970) {
    const std::string ownNote =
        c.senderLog ? "the log of Tarnwick on this computer (the last 20 MB)"
                    : "not in this bundle — " + (c.senderLogNote.empty() ? "Tarnwick has no log file yet" : c.senderLogNote);
    const std::string imacNote =
        c.receiverLog ? "the iMac app's log (the last 20 MB), fetched over the session"
                      : "not in this bundle — " +
                            (c.receiverLogNote.empty() ? "the iMac app's log was not fetched" : c.receiverLogNote);
    const std::vector<std::string> lines = {
        "Tarnwick logs — " + dayStamp(secondsSince1970),
        "",
        "This bundle holds the logs of Tarnwick on this Linux computer and of the iMac app,",
        "the automatic configuration decisions of this pair and the pair measurement (the",
        "link speed and the timings). It was made by Tarnwick's Help menu › Export Logs….",
        "",
        "Nothing was sent: the bundle sits in the Downloads folder. A mail message opened",
        "with it attached, if any, is empty until somebody fills in a recipient.",
        "",
        "What is in here",
        "  Tarnwick.sender.stderr.log — " + ownNote,
        "  auto-config.txt — the automatic configuration decisions and the pair measurement",
        "  system.txt — this computer's Linux distribution, its kernel version and the app build",
        "  TarnwickDisplay.stats.log — " + imacNote,
        "",
        "What is not in here",
        "  No screen contents, no personal files, no document names and no file paths",
        "  beyond the apps' own. The logs are redacted before they go in: secrets,",
        "  addresses, serials and the names of people, of this computer and of its",
        "  iMacs are taken out, and a path that is not one of the apps' own is replaced.",
        "",
    };
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

std::optional<std::string> tail(const fs::path& file, uint64_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(in.tellg());
    if (!in) return std::nullopt;
    const uint64_t start = size > maxBytes ? size - maxBytes : 0;
    in.seekg(static_cast<std::streamoff>(start));
    std::string bytes(size - start, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in) return std::nullopt;
    return bytes;
}

LogsArchiveResult makeArchive(const LogsBundleContents& contents, const fs::path& destination,
                              double secondsSince1970, const fs::path& temporaryRoot, const fs::path& zipProgram) {
    LogsArchiveResult result;
    const fs::path folder = temporaryRoot / ("Tarnwick-logs-" + randomName());
    std::error_code ec;
    if (!fs::create_directories(folder, ec) || ec) {
        result.error = fmt::format("{}: {}", folder.string(), ec ? ec.message() : "the folder already exists");
        return result;
    }
    fs::permissions(folder, fs::perms::owner_all, ec);
    struct Entry {
        const char* name;
        const std::optional<std::string> bytes;
    };
    const Entry entries[] = {
        {"Tarnwick.sender.stderr.log", contents.senderLog},
        {"system.txt", contents.system},
        {"auto-config.txt", contents.autoConfig},
        {"TarnwickDisplay.stats.log", contents.receiverLog},
        {"README.txt", readme(contents, secondsSince1970)},
    };
    std::vector<std::string> arguments = {"-q", "-X", "-j", ""};
    for (const auto& entry : entries) {
        if (!entry.bytes) continue;
        if (!writeFile(folder / entry.name, *entry.bytes, result.error)) {
            fs::remove_all(folder, ec);
            return result;
        }
        arguments.push_back((folder / entry.name).string());
    }
    fs::create_directories(destination, ec);
    if (ec) {
        result.error = fmt::format("{}: {}", destination.string(), ec.message());
        fs::remove_all(folder, ec);
        return result;
    }
    // The archiver writes a hidden name beside the real one; only a finished
    // archive takes the real name, and never over a file that appeared meanwhile.
    const fs::path partial = destination / (".Tarnwick-logs-" + randomName() + ".part");
    arguments[3] = partial.string();
    // The archiver runs under an owner-only umask: the archive is nobody
    // else's from its first byte, not only once it is finished.
    const int status = runProgram(zipProgram, arguments, mode_t{077});
    fs::remove_all(folder, ec);
    if (status != 0) {
        fs::remove(partial, ec);
        result.error = status < 0 ? fmt::format("{} could not be started", zipProgram.string()) : kArchiveFailed;
        return result;
    }
    // Owner-only, as every file the app makes, whatever the archiver did.
    if (::chmod(partial.c_str(), 0600) != 0) {
        result.error = fmt::format("{}: {}", partial.string(), std::strerror(errno));
        fs::remove(partial, ec);
        return result;
    }
    bool linking = true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path archive = archivePath(destination, secondsSince1970);
        int failure = linking ? (::link(partial.c_str(), archive.c_str()) == 0 ? 0 : errno) : EPERM;
        if (failure != 0 && failure != EEXIST) {
            // A folder that refuses hard links (a FAT stick, a network share) gets a copy under the name.
            linking = false;
            failure = copyExclusive(partial, archive);
        }
        if (failure == 0) {
            fs::remove(partial, ec);
            result.archive = archive;
            return result;
        }
        if (failure != EEXIST) break;
    }
    result.error = kArchiveFailed;
    fs::remove(partial, ec);
    return result;
}

}  // namespace tarnwick::LogsBundle
