/*
 * Collects the texts of a bundle in a private folder, has the zip program write an archive of them
 * into a hidden part file, and gives that file its real name last. makeArchive drives the steps in
 * that order, and they share one ArchiveRun: a step that fails stores its failure there and
 * returns false, and the destructor takes away what the run still holds. The small file helpers
 * report errno values, which failWith turns into a LogsExportFailure and a text.
 */
#include "diagnostics/LogsBundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include <sys/statvfs.h>

#include "diagnostics/ChildProcess.hpp"
#include "diagnostics/LogsExportLeftovers.hpp"
#include "platform/Bytes.hpp"
#include "platform/Random.hpp"

namespace fs = std::filesystem;

namespace tarnwick::LogsBundle {

namespace {

constexpr const char* kArchiveFailed = "Could not create the logs archive.";

// At two hex digits a byte this makes 16 characters, the one length LogsExportLeftovers accepts as
// an id; with another length its note() writes no record.
std::string randomName() { return toHex(randomBytes(8)); }

// Writes a new owner-only file: 0, or the errno of what failed.
int writeFile(const fs::path& file, const std::string& bytes) {
    // O_EXCL makes the open fail on an existing name, a symbolic link included, so nothing is
    // followed or overwritten.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int failure = 0;
    for (size_t done = 0; failure == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // write may take only part of the bytes, so the loop goes on from `done`. A return of 0
        // would make no progress and is reported as EIO.
        if (n <= 0) failure = n < 0 ? errno : EIO;
        else done += static_cast<size_t>(n);
    }
    // close can report a write error that came late, but it must not hide an earlier one.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    return failure;
}

// Copies `from` to a new owner-only file `to`, never over an existing one:
// 0, or the errno of what failed (EEXIST when the name is taken). A partial
// copy is removed.
int copyExclusive(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        // Saved first, because close may change errno.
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
        // A short write goes on inside the block: with n = 65536 and a first write of 4096, the
        // next one starts at 4096 and asks for 61440.
        for (ssize_t done = 0; done < n && failure == 0;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) failure = w < 0 ? errno : EIO;
            else done += w;
        }
    }
    if (::close(out) != 0 && failure == 0) failure = errno;
    ::close(in);
    // The exclusive open proved that this call made `to`, so the removal cannot take a file that
    // was there before. The early returns above leave the name alone.
    if (failure != 0) ::unlink(to.c_str());
    return failure;
}

}  // namespace

std::string dayStamp(double secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so 125, 0 and 5 read "2025-01-05".
    return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

fs::path archivePath(const fs::path& folder, double secondsSince1970) {
    const std::string base = "Tarnwick-logs-" + dayStamp(secondsSince1970);
    fs::path candidate = folder / (base + ".zip");
    std::error_code ec;
    // symlink_status looks at the name itself, so a dangling link counts as taken. With the plain
    // name and "-2" present the result ends in "-3". The name is free only at the time of the
    // look; giveName has to cope with one taken since.
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
        candidate = folder / fmt::format("{}-{}.zip", base, n);
    return candidate;
}

std::string readme(const LogsBundleContents& c, double secondsSince1970) {
    // A missing log is explained by its note, and an empty note by a fixed text, so the README
    // accounts for the log either way.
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
    // Newlines go between the entries only; the empty last entry is what ends the text with one.
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

std::optional<std::string> tail(const fs::path& file, uint64_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(in.tellg());
    if (!in) return std::nullopt;
    // With maxBytes 100, a file of 250 bytes is read from offset 150 and one of 80 bytes from 0.
    // The cut counts bytes, so the first line may be a partial one.
    const uint64_t start = size > maxBytes ? size - maxBytes : 0;
    in.seekg(static_cast<std::streamoff>(start));
    std::string bytes(size - start, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank after its size was taken gives a short read, which sets the fail bit; the
    // answer is then none instead of a text padded with zero bytes.
    if (!in) return std::nullopt;
    return bytes;
}

namespace {

bool noRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// What a run of the export made and still has to take away.
struct ArchiveRun {
    LogsArchiveResult result;
    // An empty path means nothing to remove. A step clears its path when the exclusive creation
    // fails, or the destructor would delete something this run did not make.
    fs::path folder, part;
    // -1 while nothing is open, so that the destructor does not close a descriptor twice.
    int partFile = -1;
    std::optional<fs::path> record;

    bool fail(LogsExportFailure failure, std::string error) {
        result.failure = failure;
        result.error = std::move(error);
        return false;
    }
    // A lack of room or quota outranks the caller's kind: ENOSPC gives diskFull even where
    // `otherwise` is archiveFailed, while EACCES gives `otherwise`.
    bool failWith(int error, LogsExportFailure otherwise, const fs::path& where) {
        return fail(noRoom(error) ? LogsExportFailure::diskFull : otherwise,
                    fmt::format("{}: {}", where.string(), std::strerror(error)));
    }
    // Runs on every return of makeArchive, after the result was copied out. The record goes last,
    // so a run killed in the middle of this still has its paths written down. After a success the
    // part name goes too; the archive keeps the data through its own link or copy.
    ~ArchiveRun() {
        std::error_code ec;
        if (partFile >= 0) ::close(partFile);
        if (!folder.empty()) fs::remove_all(folder, ec);
        if (!part.empty()) fs::remove(part, ec);
        LogsExportLeftovers::forget(record);
    }
};

// The bundle's files in their folder; the zip program's arguments for them.
bool writeBundle(ArchiveRun& run, const LogsBundleContents& contents, double secondsSince1970,
                 std::vector<std::string>& arguments) {
    std::error_code ec;
    fs::create_directories(run.folder.parent_path(), ec);
    // mkdir fails when the folder already exists, where create_directories would accept it, so
    // success proves the folder new. Mode 0700 keeps other users out of the unzipped texts.
    if (::mkdir(run.folder.c_str(), 0700) != 0) {
        const int failure = errno;
        const fs::path folder = std::exchange(run.folder, fs::path());  // not made here
        return run.failWith(failure, LogsExportFailure::archiveFailed, folder);
    }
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
    for (const auto& entry : entries) {
        // A missing log gets neither a file nor an argument; a log that is present but empty still
        // becomes an empty file.
        if (!entry.bytes) continue;
        if (const int failure = writeFile(run.folder / entry.name, *entry.bytes))
            return run.failWith(failure, LogsExportFailure::archiveFailed, run.folder / entry.name);
        arguments.push_back((run.folder / entry.name).string());
    }
    return true;
}

// The destination folder, made where it is missing, and the hidden part file in it.
bool openPart(ArchiveRun& run, const fs::path& destination) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return run.failWith(ec.value(), LogsExportFailure::downloadsUnusable, destination);
    if (!fs::is_directory(destination, ec))
        return run.fail(LogsExportFailure::downloadsUnusable, destination.string() + ": not a folder");
    // The part file lies in the destination itself because a hard link cannot cross file systems.
    run.partFile = ::open(run.part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (run.partFile < 0) {
        const int failure = errno;
        run.part.clear();  // not ours to remove
        return run.failWith(failure, LogsExportFailure::downloadsUnusable, destination);
    }
    return true;
}

// The archive from the zip program's output, written into the part file.
bool zipInto(ArchiveRun& run, const fs::path& zipProgram, const std::vector<std::string>& arguments) {
    const int status = runProgramInto(zipProgram, arguments, run.partFile);
    struct statvfs room {};
    // The exit status alone does not tell a full disk from other failures, so the free blocks left
    // to ordinary users decide. This has to come before the close, as it asks through the
    // descriptor.
    const bool full = ::fstatvfs(run.partFile, &room) == 0 && room.f_bavail == 0;
    if (status < 0) return run.fail(LogsExportFailure::noArchiver, zipProgram.string() + " could not be started");
    if (status != 0) return run.fail(full ? LogsExportFailure::diskFull : LogsExportFailure::archiveFailed, kArchiveFailed);
    // exchange gives the descriptor up even when close fails: Linux has released the number by
    // then, and a second close could hit another file.
    const int closed = ::close(std::exchange(run.partFile, -1)) == 0 ? 0 : errno;
    if (closed != 0) return run.failWith(closed, LogsExportFailure::archiveFailed, run.part);
    return true;
}

// The finished archive under the first free real name: a hard link, or a
// copy where the folder refuses hard links; never over a file.
bool giveName(ArchiveRun& run, const fs::path& destination, double secondsSince1970) {
    bool linking = true;
    // EEXIST means the name was taken between the look and the link or copy, so the next round
    // looks for a new one; 100 rounds bound the loop.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path archive = archivePath(destination, secondsSince1970);
        // Once a link has failed for another reason, EPERM takes the place of a new try and sends
        // the later rounds straight to the copy.
        int failure = linking ? (::link(run.part.c_str(), archive.c_str()) == 0 ? 0 : errno) : EPERM;
        if (failure != 0 && failure != EEXIST) {
            // A folder that refuses hard links (a FAT stick, a network share) gets a copy under the name.
            linking = false;
            failure = copyExclusive(run.part, archive);
        }
        if (failure == 0) {
            run.result.archive = archive;
            return true;
        }
        if (failure != EEXIST) return run.failWith(failure, LogsExportFailure::archiveFailed, archive);
    }
    return run.fail(LogsExportFailure::archiveFailed, kArchiveFailed);
}

}  // namespace

LogsArchiveResult makeArchive(const LogsBundleContents& contents, const fs::path& destination,
                              double secondsSince1970, const fs::path& temporaryRoot, const fs::path& zipProgram,
                              const fs::path& recordFolder) {
    ArchiveRun run;
    // Checked before anything is written, so a missing program leaves no folder and no record to
    // clean up.
    if (::access(zipProgram.c_str(), X_OK) != 0) {
        run.fail(LogsExportFailure::noArchiver, zipProgram.string() + " is not installed");
        return run.result;
    }
    const std::string id = randomName();
    const fs::path folder = temporaryRoot / LogsExportLeftovers::folderName(id);
    const fs::path part = destination / LogsExportLeftovers::partName(id);
    // Written down first: a run that ends before its clean-up leaves nothing the next start does not take away.
    run.record = LogsExportLeftovers::note(recordFolder, id, folder, part);
    // Set before writeBundle makes the folder, so that a failure halfway through the files is
    // cleaned up as well.
    run.folder = folder;
    // "-j" stores the files without their folders, "-X" leaves out extra file attributes and "-"
    // sends the archive to standard output. writeBundle appends the file paths, so these have to
    // come first.
    std::vector<std::string> arguments = {"-q", "-X", "-j", "-"};
    if (!writeBundle(run, contents, secondsSince1970, arguments)) return run.result;
    run.part = part;
    if (!openPart(run, destination) || !zipInto(run, zipProgram, arguments)) return run.result;
    std::error_code ec;
    // The unzipped texts go before the naming, which frees their room if giveName has to copy on
    // the same file system.
    fs::remove_all(std::exchange(run.folder, fs::path()), ec);
    // The return value is not needed, since either outcome is already in run.result.
    giveName(run, destination, secondsSince1970);
    return run.result;
}

}  // namespace tarnwick::LogsBundle
