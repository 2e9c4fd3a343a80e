#pragma once
// The recovery marker on disk: "imac-only.json" in the app's data folder. It
// is written before iMac-only mode touches the built-in panel and removed only
// once the panel has been seen back. Writes are atomic and owner-only.

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "builtin/IMacOnlyCore.hpp"

namespace tarnwick {

class MarkerFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IMacOnlyMarkerFile {
public:
    explicit IMacOnlyMarkerFile(std::filesystem::path url) : url_(std::move(url)) {}
    // "<data folder>/imac-only.json".
    static IMacOnlyMarkerFile standard();

    const std::filesystem::path& url() const { return url_; }
    bool exists() const;
    // Nothing when the file is missing or unreadable.
    std::optional<IMacOnlyCore::Saved> read() const;
    // Throws MarkerFileError when the folder or the file cannot be written.
    void write(const IMacOnlyCore::Saved& saved) const;
    // Succeeds when there is no file; throws MarkerFileError when one cannot be deleted.
    void remove() const;

private:
    std::filesystem::path url_;
};

// Reads and writes a whole small file; shared by the app's marker files.
std::optional<std::string> readSmallFile(const std::filesystem::path& file);
void removeFileIfPresent(const std::filesystem::path& file);  // throws MarkerFileError

}  // namespace tarnwick
