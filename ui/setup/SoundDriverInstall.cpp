/*
 * Copies the driver bundle into the data folder as a transaction: vet the source, copy to a
 * staging name, swap by rename, verify, then drop the old copy or bring it back. The digests taken
 * from the source serve twice, as the list of what to copy and as the reference the installed tree
 * is compared with. Helpers return a reason on failure and nothing on success, and `install`
 * passes the reason up after undoing its own steps. The order matters: the old bundle stays under
 * its `previous` name until the last check has passed.
 */
#include "ui/setup/SoundDriverInstall.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "pairing/NoiseCipher.hpp"
#include "platform/Log.hpp"
#include "relays/AudioDriverCheck.hpp"

namespace tarnwick {
namespace fs = std::filesystem;
namespace {

// Relative path → SHA-256 of each file; an empty digest marks a folder.
using Digests = std::map<std::string, Bytes>;

std::optional<Bytes> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string randomTag() {
    std::random_device device;
    std::uniform_int_distribution<uint32_t> pick;
    // Sixteen hex digits and the closing zero byte.
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", pick(device), pick(device));
    return text;
}

// Only regular files and folders, owned by this user or root, that nobody else may write.
std::optional<std::string> refusal(const fs::path& path) {
    struct stat facts {};
    // `lstat` looks at the entry itself, so a link is seen as a link and not as its target.
    if (::lstat(path.c_str(), &facts) != 0) return "cannot read " + path.filename().string();
    if (S_ISLNK(facts.st_mode)) return "the driver bundle holds a symbolic link";
    if (!S_ISREG(facts.st_mode) && !S_ISDIR(facts.st_mode)) return "the driver bundle holds a special file";
    if (facts.st_uid != ::getuid() && facts.st_uid != 0) return "the driver bundle belongs to another user";
    // Mode 0755 passes; 0775 fails on the group's write bit.
    if ((facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write the driver bundle";
    return std::nullopt;
}

// Reads a bundle tree: its digests, or the reason it cannot be used.
std::optional<std::string> digestsOf(const fs::path& bundle, Digests& digests, bool checkSource) {
    // The walk below visits only what lies inside the bundle, so the top folder needs its own
    // test.
    if (checkSource) {
        if (auto why = refusal(bundle)) return why;
    }
    std::error_code error;
    fs::recursive_directory_iterator walk(bundle, error);
    if (error) return "cannot read the driver bundle: " + error.message();
    for (const auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error) return "cannot read the driver bundle: " + error.message();
        const fs::path& path = walk->path();
        if (checkSource) {
            if (auto why = refusal(path)) return why;
        }
        const std::string relative = fs::relative(path, bundle).generic_string();
        // Needed even after `refusal`, which is skipped for the installed copy. It must come
        // before `is_directory`, which follows links and would take a link to a folder for a
        // folder.
        if (walk->is_symlink()) return "the driver bundle holds a symbolic link";
        if (walk->is_directory()) {
            // An empty digest cannot be mistaken for an empty file, whose SHA-256 still has 32
            // bytes.
            digests[relative] = {};
            continue;
        }
        const auto bytes = readAll(path);
        if (!bytes) return "cannot read " + relative;
        digests[relative] = sha256(*bytes);
    }
    return std::nullopt;
}

std::optional<std::string> versionRefusal(const fs::path& bundle, const std::string& expected) {
    const auto bytes = readAll(bundle / "Contents" / "Info.plist");
    const auto version = bytes ? installedAudioDriverVersion(*bytes) : std::nullopt;
    if (!version) return std::string("the driver bundle has no readable version");
    // Any result but `current` is refused.
    if (compareAudioDriverVersions(*version, expected) != AudioDriverInstallState::current)
        return "the driver bundle is version " + *version + ", expected " + expected;
    return std::nullopt;
}

std::optional<std::string> copyTree(const fs::path& from, const fs::path& to, const Digests& entries) {
    std::error_code error;
    fs::create_directory(to, error);
    if (error) return "cannot copy the driver: " + error.message();
    // Sets the top folder to 0755 whatever the process's umask is.
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec, error);
    // "Contents" sorts before "Contents/Info.plist" because a prefix compares as smaller, so each
    // parent exists when its files are copied.
    for (const auto& [relative, digest] : entries) {  // sorted: a folder comes before what it holds
        if (digest.empty()) {
            fs::create_directory(to / relative, error);
        } else {
            fs::copy_file(from / relative, to / relative, fs::copy_options::none, error);
        }
        if (error) return "cannot copy the driver: " + error.message();
    }
    return std::nullopt;
}

}  // namespace

fs::path SoundDriverInstall::besideExecutable(const fs::path& executable) {
    return executable.parent_path() / bundleName;
}

std::optional<std::string> SoundDriverInstall::install() const {
    // Without `now` each reading is 0, so neither time limit can trip.
    const auto clock = now ? now : [] { return 0.0; };
    const double start = clock();
    if (!expectedVersion || expectedVersion->empty()) return "this build expects no driver version";
    std::error_code error;
    if (!fs::exists(fs::symlink_status(source, error))) return "the driver bundle is missing beside the app";
    if (auto why = versionRefusal(source, *expectedVersion)) return why;
    Digests sourceDigests;
    if (auto why = digestsOf(source, sourceDigests, true)) return why;

    fs::create_directories(destinationFolder, error);
    if (error) return "cannot make the driver folder: " + error.message();
    if (fs::is_symlink(fs::symlink_status(destinationFolder, error)))
        return "the driver folder is a symbolic link";

    const std::string tag = randomTag();
    // Staging and previous copies sit in the destination folder itself, so the swaps are plain
    // renames between neighbours. The shared random tag keeps them apart from another attempt's
    // leftovers.
    const fs::path staging = destinationFolder / ("." + std::string(bundleName) + ".staging-" + tag);
    const fs::path previous = destinationFolder / ("." + std::string(bundleName) + ".previous-" + tag);
    const fs::path installed = destinationFolder / bundleName;
    if (auto why = copyTree(source, staging, sourceDigests)) {
        fs::remove_all(staging, error);
        return why;
    }

    const bool hadOne = fs::exists(fs::symlink_status(installed, error));
    // Looking up a missing path can leave an error set even though "missing" is a valid answer
    // here. Uncleared, it would skip the rename below and fail a first install.
    error.clear();
    // The old bundle has to move away first, since a rename cannot replace a folder that still
    // holds files.
    if (hadOne) fs::rename(installed, previous, error);
    if (!error) fs::rename(staging, installed, error);
    if (error) {
        // The message is built before the clean-up, which reuses `error`.
        const std::string why = "cannot put the driver in place: " + error.message();
        fs::remove_all(staging, error);
        // Only when the old bundle was moved away and the new one did not arrive is the place
        // empty; if the first rename failed, the old bundle is still there.
        if (hadOne && !fs::exists(installed)) fs::rename(previous, installed, error);
        return why;
    }

    auto check = [&]() -> std::optional<std::string> {
        if (auto why = versionRefusal(installed, *expectedVersion)) return "the installed driver: " + *why;
        Digests copied;
        if (auto why = digestsOf(installed, copied, false)) return why;
        // The maps compare paths as well as digests, so a missing or extra entry fails just like a
        // changed file.
        if (copied != sourceDigests) return std::string("the installed driver does not match its source");
        const double asked = clock();
        if (clock() - start > totalSeconds) return std::string("the set-up took too long");
        const bool answered = soundServerAnswers && soundServerAnswers();
        // A late yes counts as no. The total is measured again afterwards: asked at second 27 and
        // answered at 31, the server kept its 5 seconds but the set-up passed its 30.
        if (!answered || clock() - asked > serverSeconds) return std::string("the sound server did not answer");
        if (clock() - start > totalSeconds) return std::string("the set-up took too long");
        return std::nullopt;
    };
    if (auto why = check()) {
        // The rejected copy goes first, to free the name for the old bundle.
        fs::remove_all(installed, error);
        if (hadOne) fs::rename(previous, installed, error);
        return why;
    }
    // The install has succeeded by now, so a failure to delete the old copy is not reported.
    if (hadOne) fs::remove_all(previous, error);
    return std::nullopt;
}

bool SoundDriverInstall::run() const {
    const auto why = install();
    if (why) Log("setup").error("[setup] sound driver install failed: {}", *why);
    return !why;
}

}  // namespace tarnwick
