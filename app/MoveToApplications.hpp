#pragma once
// Moving the running app bundle into the Applications folder (~/Applications
// here): the copy already there is replaced and kept as a hidden backup, the
// new copy is opened as a new instance, and once it has started the backup and
// the old copy go to the trash and this instance quits; when it fails to start,
// the earlier state is put back.
//
// A fresh copy is made under a hidden staging name and renamed into place, so a
// copy that fails half-way never leaves a partial bundle at the destination.
// Everything runs on the main queue.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"

namespace tarnwick {

class AppAlerts;
class UserDefaults;

namespace MoveToApplications {

inline constexpr const char* kAskedKey = "MoveToApplicationsAsked";

struct Placement {
    std::filesystem::path destination;
    std::optional<std::filesystem::path> backup;
    bool operator==(const Placement&) const = default;
};

enum class Refusal { anotherApp, newerCopy, unreadableBundle };
const char* toString(Refusal refusal);

class RefusalError : public std::runtime_error {
public:
    explicit RefusalError(Refusal refusal);
    Refusal refusal;
};

struct BundleFacts {
    std::optional<std::string> identifier;  // "CFBundleIdentifier"
    std::string shortVersion;               // "CFBundleShortVersionString"
    std::string build;                      // "CFBundleVersion"
    bool operator==(const BundleFacts&) const = default;
};
BundleFacts readBundleFacts(const std::filesystem::path& bundle);

// Copies a bundle tree; throws std::filesystem::filesystem_error on failure.
using BundleCopier = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;
BundleCopier standardCopier();

// ~/Applications.
std::filesystem::path applicationsFolder();
bool isInside(const std::filesystem::path& bundle, const std::filesystem::path& folder);

// Throws RefusalError or std::filesystem::filesystem_error; leaves the folder as
// it was on any error.
Placement place(const std::filesystem::path& source, const std::filesystem::path& folder,
                const BundleCopier& copy = standardCopier());

struct Ports {
    AppAlerts* alerts = nullptr;
    // Starts the bundle as a new instance; the completion gets an error text when
    // it could not start. It may be called before openNewInstance returns.
    std::function<void(const std::filesystem::path& bundle,
                       std::function<void(std::optional<std::string> error)> completion)>
        openNewInstance;
    std::function<bool(const std::filesystem::path&)> moveToTrash;
    std::function<void()> terminate;
    BundleCopier copy = standardCopier();

    // The bundle's executable started detached, the freedesktop trash, and a quit
    // of the Qt application.
    static Ports linux(AppAlerts& alerts);
};

void finishMove(const std::optional<std::string>& openError, const Placement& placement,
                const std::filesystem::path& runningBundle, const Ports& ports);

// The offer of the setup assistant's extras.
void offer(DisplaySenderLanguage language, bool askAgain, bool applies, UserDefaults& defaults,
           const std::filesystem::path& runningBundle, const std::filesystem::path& folder, const Ports& ports);

}  // namespace MoveToApplications
}  // namespace tarnwick
