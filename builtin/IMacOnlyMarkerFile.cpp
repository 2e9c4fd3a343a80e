/*
 * Keeps the recovery record in one small file, where write and remove throw on failure while read
 * answers with nothing.
 */
#include "builtin/IMacOnlyMarkerFile.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/HomePaths.hpp"

namespace tarnwick {

IMacOnlyMarkerFile IMacOnlyMarkerFile::standard() {
    return IMacOnlyMarkerFile(HomePaths::applicationSupport() / "imac-only.json");
}

bool IMacOnlyMarkerFile::exists() const {
    std::error_code ec;
    // Does not follow links, so a dangling link counts as present, as does a file that read()
    // cannot decode.
    return std::filesystem::exists(std::filesystem::symlink_status(url_, ec));
}

std::optional<IMacOnlyCore::Saved> IMacOnlyMarkerFile::read() const {
    const auto text = readSmallFile(url_);
    if (!text) return std::nullopt;
    return IMacOnlyCore::decode(*text);
}

void IMacOnlyMarkerFile::write(const IMacOnlyCore::Saved& saved) const {
    if (!HomePaths::writeFileAtomically(url_, IMacOnlyCore::encode(saved)))
        throw MarkerFileError("the file " + url_.string() + " could not be written");
}

void IMacOnlyMarkerFile::remove() const { removeFileIfPresent(url_); }

std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
    constexpr std::streamsize kLimit = 1 << 16;
    std::error_code ec;
    // Links, folders and pipes are turned away before opening; opening a pipe could block.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<size_t>(kLimit), '\0');
    in.read(text.data(), kLimit);
    // A file shorter than 65536 bytes ends the read with eof and fail set but not bad, so that is
    // no error; gcount gives its length. A longer file is cut there.
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

void removeFileIfPresent(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) throw MarkerFileError("the file " + file.string() + " could not be removed: " + ec.message());
}

}  // namespace tarnwick
