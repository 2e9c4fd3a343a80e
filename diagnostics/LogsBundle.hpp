#pragma once
// The logs bundle: this app's log tail, the receiver's log, the pair's
// automatic configuration text, a description of this computer and a README,
// written to a fresh folder and zipped into "Tarnwick-logs-<day>.zip" (then
// "-2.zip", "-3.zip", …) in a destination folder. The archive is made under a
// temporary name and takes the real name only when the archiver succeeded (a
// hard link, or a copy where the folder refuses hard links; never over a
// file), so a failed run leaves nothing under the real name. The archive is
// owner-only (0600). With a record folder, the bundle folder and the part
// file are written down before they are made (LogsExportLeftovers), so that
// the next start removes them when this run ends before its clean-up.
// Blocking: run it off the main queue.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick {

struct LogsBundleContents {
    std::optional<std::string> senderLog;  // redacted
    std::string senderLogNote;  // why it is missing
    std::string system;
    std::string autoConfig;
    std::optional<std::string> receiverLog;  // redacted
    std::string receiverLogNote;
    bool operator==(const LogsBundleContents&) const = default;
};

// Why an archive was not made, as the person is told.
enum class LogsExportFailure {
    none,
    downloadsUnusable,  // the destination is not a folder the app can write in
    noArchiver,         // the zip program is not installed (or does not start)
    diskFull,           // a folder the bundle is written to has no room left
    archiveFailed,      // anything else
};

struct LogsArchiveResult {
    std::filesystem::path archive;  // set on success
    std::string error;  // set on failure: what the log says
    LogsExportFailure failure = LogsExportFailure::none;
    bool mailOpened = false;  // a mail program took the archive
};

namespace LogsBundle {

inline constexpr uint64_t senderLogLimit = 20'971'520;

// "yyyy-MM-dd" of the local date.
std::string dayStamp(double secondsSince1970);
// The first free "Tarnwick-logs-<day>.zip", "…-2.zip", … in `folder`.
std::filesystem::path archivePath(const std::filesystem::path& folder, double secondsSince1970);
std::string readme(const LogsBundleContents& contents, double secondsSince1970);
// The last `maxBytes` of a file; none when it cannot be read.
std::optional<std::string> tail(const std::filesystem::path& file, uint64_t maxBytes);

// Writes the bundle's files into "Tarnwick-logs-<random>" under `temporaryRoot`
// and zips them with `zipProgram` (its archive on its standard output) into
// `destination`. The bundle folder is gone afterwards whatever happened.
LogsArchiveResult makeArchive(const LogsBundleContents& contents, const std::filesystem::path& destination,
                              double secondsSince1970, const std::filesystem::path& temporaryRoot,
                              const std::filesystem::path& zipProgram = "/usr/bin/zip",
                              const std::filesystem::path& recordFolder = {});

}  // namespace LogsBundle

}  // namespace tarnwick
