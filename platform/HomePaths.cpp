/*
 * Maps names to the user's XDG folders and creates folders and files there with owner-only
 * permissions. Paths run from home through baseFolder, which picks variable or default, to
 * appFolder, which adds the app's own folder; mapped sends "Library/…" names the same way. Nothing
 * is cached, so a changed environment shows at the next call. Working out a path creates nothing;
 * that is left to ensureDirectory and writeFileAtomically.
 */
#include "platform/HomePaths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Environment.hpp"
#include "platform/Random.hpp"

namespace fs = std::filesystem;

namespace tarnwick::HomePaths {

fs::path home() {
    // An empty HOME is treated like an unset one; "/" is the last resort when the password
    // database has no entry either.
    if (auto h = Environment::get("HOME"); h && !h->empty()) return fs::path(*h);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/");
}

namespace {

enum class Base { config, state, data, cache };

// The base folder of one kind: its variable when absolute (for the user's own
// home only), else the default under the home.
fs::path baseFolder(Base base, const fs::path& homeFolder, bool ownHome) {
    // The values for Base::data are set up front, which is why its case below only breaks.
    const char* variable = "XDG_DATA_HOME";
    const char* fallback = ".local/share";
    switch (base) {
        case Base::config: variable = "XDG_CONFIG_HOME", fallback = ".config"; break;
        case Base::state: variable = "XDG_STATE_HOME", fallback = ".local/state"; break;
        case Base::data: break;
        case Base::cache: variable = "XDG_CACHE_HOME", fallback = ".cache"; break;
    }
    if (ownHome) {
        // A relative value is ignored like a missing one, and the default under the home applies.
        if (auto value = Environment::get(variable); value && fs::path(*value).is_absolute()) return fs::path(*value);
    }
    return homeFolder / fallback;
}

fs::path appFolder(Base base, const fs::path& homeFolder, bool ownHome) {
    return baseFolder(base, homeFolder, ownHome) / "tarnwick";
}

// What follows `prefix` (and a slash) in `path`, or nothing when it does not
// start with that folder.
std::optional<std::string_view> below(std::string_view path, std::string_view prefix) {
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size());
    if (path.empty()) return path;
    // The slash check keeps a prefix from matching half a name: "Library/Logs2" is not below
    // "Library/Logs". An exact match gives an empty view, which is not the same as nothing.
    if (path.front() != '/') return std::nullopt;
    return path.substr(1);
}

fs::path mapped(const fs::path& homeFolder, bool ownHome, std::string_view relative) {
    struct Folder {
        std::string_view prefix;
        Base base;
    };
    // Longest prefixes first: "Library/Logs/Tarnwick/x" is logs()/x, "Library/Logs/x" too.
    static constexpr Folder folders[] = {
        {"Library/Application Support/Tarnwick", Base::data},
        {"Library/Application Support", Base::data},
        {"Library/Logs/Tarnwick", Base::state},
        {"Library/Logs", Base::state},
        {"Library/Preferences", Base::config},
        {"Library/Caches/Tarnwick", Base::cache},
        {"Library/Caches", Base::cache},
        {"Library", Base::data},
    };
    // The first match wins, so "Library/Foo/x" falls through to the plain "Library" entry and
    // becomes Foo/x in the data folder.
    for (const auto& folder : folders) {
        if (auto rest = below(relative, folder.prefix)) {
            const fs::path base = appFolder(folder.base, homeFolder, ownHome);
            // Appending an empty path would leave a trailing slash, so an exact match returns the
            // folder itself.
            return rest->empty() ? base : base / fs::path(*rest);
        }
    }
    return homeFolder / fs::path(relative);
}

}  // namespace

fs::path inHome(std::string_view relative) { return mapped(home(), true, relative); }
fs::path inHome(const fs::path& homeFolder, std::string_view relative) {
    return mapped(homeFolder, homeFolder == home(), relative);
}
fs::path applicationSupport() { return appFolder(Base::data, home(), true); }
fs::path logs() { return appFolder(Base::state, home(), true); }

std::string folderMark(const fs::path& folder) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(folder, error);
    // If links cannot be resolved, the path is only tidied as text, so there is still a mark.
    if (error) real = folder.lexically_normal();
    // FNV-1a, 64 bits: stable from build to build, unlike std::hash.
    uint64_t hash = 0xcbf29ce484222325ull;
    // Reading the bytes as unsigned keeps those above 0x7f from being sign-extended into the hash.
    for (const unsigned char c : real.string()) hash = (hash ^ c) * 0x100000001b3ull;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string mark(16, '0');
    // Fills from the right, four bits at a time, so leading zeros stay: a hash of 0x1f would read
    // "000000000000001f".
    for (int i = 15; i >= 0; --i, hash >>= 4) mark[size_t(i)] = kDigits[hash & 0xf];
    return mark;
}

std::string dataFolderMark() { return folderMark(applicationSupport()); }
fs::path preferences() { return appFolder(Base::config, home(), true); }
fs::path cache() { return appFolder(Base::cache, home(), true); }

namespace {

// The user's folder of one kind from "user-dirs.dirs" in the settings base
// folder: a line KEY="$HOME/Name" or KEY="/absolute". A missing file, key or
// odd value, or one naming the home itself, gives home()/fallback.
fs::path userDirectory(std::string_view key, std::string_view fallback) {
    const fs::path homeFolder = home();
    std::ifstream in(baseFolder(Base::config, homeFolder, true) / "user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        const std::string prefix = std::string(key) + "=\"";
        // The length check matters for a line that ends right after the opening quote, which would
        // otherwise pass for the closing one.
        if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        fs::path folder;
        // Any other value leaves `folder` empty, and the search goes on to later lines with the
        // same key.
        if (value.starts_with("$HOME/")) folder = homeFolder / value.substr(6);
        else if (value.starts_with("/")) folder = value;
        // "$HOME/" yields the home with a trailing slash, which compares unequal to the home
        // without one, so both forms are checked.
        if (!folder.empty() && folder.lexically_normal() != homeFolder.lexically_normal() &&
            folder.lexically_normal() != (homeFolder / "").lexically_normal())
            return folder;
    }
    return homeFolder / fallback;
}

}  // namespace

fs::path downloads() { return userDirectory("XDG_DOWNLOAD_DIR", "Downloads"); }
fs::path desktop() { return userDirectory("XDG_DESKTOP_DIR", "Desktop"); }

bool ensureDirectory(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    // The recursion ends at a folder that exists, at a relative path's first part, or at the root,
    // whose parent is itself.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (!ensureDirectory(folder.parent_path())) return false;
    }
    if (::mkdir(folder.c_str(), 0700) == 0) return true;
    // Another process may have made the folder since the check above, which is fine; a plain file
    // of that name is a failure.
    return errno == EEXIST && fs::is_directory(folder, ec);
}

namespace {
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the data, so the loop goes on with the rest.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
}  // namespace

bool writeFileAtomically(const fs::path& file, std::string_view contents) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!ensureDirectory(folder)) return false;
    // The temporary file sits in the target's folder because rename replaces a file atomically
    // only within one file system.
    const fs::path temp = folder / ("." + file.filename().string() + "." + toHex(randomBytes(6)) + ".tmp");
    // O_EXCL makes an existing file of that name an error instead of writing into it.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Flushed before the rename, so the final name does not come to stand for contents that have
    // not reached the disk.
    bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when writing failed.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Flushing the folder makes the rename itself last through a crash. The new file is already in
    // place, so the outcome here does not change the result.
    int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        ::fsync(dirfd);
        ::close(dirfd);
    }
    return true;
}

}  // namespace tarnwick::HomePaths
