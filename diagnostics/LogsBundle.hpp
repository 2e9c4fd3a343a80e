#pragma once
// The logs bundle: this app's log tail, the receiver's log, the pair's
// automatic configuration text, a description of this computer and a README,
// written to a fresh folder and zipped into "Tarnwick-logs-<day>.zip" (then
// "-2.zip", "-3.zip", …) in a destination folder. The archive is made under a
// temporary name and takes the real name only when the archiver succeeded (a
// hard link, or a copy where the folder refuses hard links; never over a
// file), so a failed run leaves nothing under the real name. The archive is
// owner-only (0600). Blocking: run it off the main queue.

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

struct LogsArchiveResult {
    std::filesystem::path archive;  // set on success
    std::string error;  // set on failure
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
// and zips them with `zipProgram` into `destination`. The bundle folder is gone
// afterwards whatever happened.
LogsArchiveResult makeArchive(const LogsBundleContents& contents, const std::filesystem::path& destination,
                              double secondsSince1970, const std::filesystem::path& temporaryRoot,
                              const std::filesystem::path& zipProgram = "/usr/bin/zip");

}  // namespace LogsBundle

}  // namespace tarnwick
