/*
 * Offers to move the running bundle into a folder, then carries the move out in two stages.
 * offer() asks the person and calls place(), which puts a copy at the destination and hands back
 * where the earlier copy was kept. finishMove() runs once the new instance has answered and either
 * clears away the old bundles and quits, or undoes the placement. The running bundle stays
 * untouched until the new copy is known to have started.
 */
#include "app/MoveToApplications.hpp"

#include <QUuid>

#include "app/AppAlert.hpp"
#include "app/AppBundle.hpp"
#include "app/TarnUpdater.hpp"
#include "platform/HomePaths.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick::MoveToApplications {

namespace fs = std::filesystem;

namespace {

std::string freshUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

// Looks at the entry itself without following links, so a dangling link at the destination still
// counts as present. A failed lookup counts as absent.
bool existsAt(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

enum class Decision { replace };

// The order of the checks when the destination already holds a bundle.
Decision decide(const BundleFacts& source, const BundleFacts& destination) {
    // Refusals leave as exceptions, so a returned Decision means go ahead. The short version
    // decides first and the build counts only when neither short version is older: 1.3 build 1
    // replaces 1.2 build 50, but 1.3 build 1 over 1.3 build 2 is refused. Equal versions are
    // replaced.
    if (!source.identifier || source.identifier->empty()) throw RefusalError(Refusal::unreadableBundle);
    if (!destination.identifier || *destination.identifier != *source.identifier) {
        throw RefusalError(Refusal::anotherApp);
    }
    if (isVersionOlder(source.shortVersion, destination.shortVersion)) throw RefusalError(Refusal::newerCopy);
    if (isVersionOlder(destination.shortVersion, source.shortVersion)) return Decision::replace;
    if (isVersionOlder(source.build, destination.build)) throw RefusalError(Refusal::newerCopy);
    return Decision::replace;
}

// Copies to a hidden staging name in the folder; on any error the staging copy
// is removed and the error thrown on.
fs::path copyToStaging(const fs::path& source, const fs::path& folder, const BundleCopier& copy) {
    // Staging sits in the destination's own folder, so the later rename moves a directory entry
    // and does not have to cross file systems.
    const fs::path staging = folder / ("." + source.filename().string() + "." + freshUUID());
    try {
        copy(source, staging);
    } catch (...) {
        std::error_code ec;
        // The error_code form does not throw on a failed clean-up, so the copier's own error is
        // the one passed on.
        fs::remove_all(staging, ec);
        throw;
    }
    return staging;
}

}  // namespace

const char* toString(Refusal refusal) {
    switch (refusal) {
        case Refusal::anotherApp:
            return "anotherApp";
        case Refusal::newerCopy:
            return "newerCopy";
        case Refusal::unreadableBundle:
            return "unreadableBundle";
    }
    return "";
}

RefusalError::RefusalError(Refusal r) : std::runtime_error(std::string("move refused: ") + toString(r)), refusal(r) {}

BundleFacts readBundleFacts(const fs::path& bundle) {
    const auto info = AppBundle::readInfo(bundle);
    BundleFacts facts;
    // A missing key leaves the identifier unset or the version text empty; decide() and place()
    // refuse a source without an identifier.
    if (auto it = info.find("CFBundleIdentifier"); it != info.end()) facts.identifier = it->second;
    if (auto it = info.find("CFBundleShortVersionString"); it != info.end()) facts.shortVersion = it->second;
    if (auto it = info.find("CFBundleVersion"); it != info.end()) facts.build = it->second;
    return facts;
}

BundleCopier standardCopier() {
    return [](const fs::path& from, const fs::path& to) {
        // Links inside the bundle are copied as links rather than as the files they point to.
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    };
}

fs::path applicationsFolder() { return HomePaths::inHome("Applications"); }

bool isInside(const fs::path& bundle, const fs::path& folder) {
    const std::string path = AppBundle::standardized(bundle).string();
    // The closing slash keeps a sibling such as "Applications2" from matching "Applications"; the
    // folder itself does not count as inside either.
    const std::string prefix = AppBundle::standardized(folder).string() + "/";
    return path.starts_with(prefix);
}

Placement place(const fs::path& source, const fs::path& folder, const BundleCopier& copy) {
    const fs::path destination = folder / source.filename();
    const BundleFacts facts = readBundleFacts(source);
    if (!existsAt(destination)) {
        // With no earlier copy there is nothing to compare, so a readable identifier is the one
        // condition.
        if (!facts.identifier || facts.identifier->empty()) throw RefusalError(Refusal::unreadableBundle);
        const fs::path staging = copyToStaging(source, folder, copy);
        std::error_code ec;
        fs::rename(staging, destination, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            throw fs::filesystem_error("move the copy into place", staging, destination, ec);
        }
        return {destination, std::nullopt};
    }
    // Called for its exceptions; the result has a single value. Running it before the copy means a
    // refusal leaves nothing to clean up.
    decide(facts, readBundleFacts(destination));
    const fs::path staging = copyToStaging(source, folder, copy);
    const fs::path backup = folder / ("." + source.stem().string() + "-previous-" + freshUUID() + ".app");
    std::error_code ec;
    // A directory cannot be renamed over one that has content, so the earlier copy must step aside
    // first. For "Name.app" it becomes ".Name-previous-<UUID>.app".
    fs::rename(destination, backup, ec);
    if (!ec) {
        fs::rename(staging, destination, ec);
        if (ec) {
            std::error_code ignored;
            // A separate error_code keeps ec holding the failure of the second rename, which is
            // the one reported below.
            fs::rename(backup, destination, ignored);  // the earlier copy goes back
        }
    }
    if (ec) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw fs::filesystem_error("replace the copy in the Applications folder", staging, destination, ec);
    }
    return {destination, backup};
}

void finishMove(const std::optional<std::string>& openError, const Placement& placement, const fs::path& runningBundle,
                const Ports& ports) {
    std::error_code ec;
    if (openError) {
        if (placement.backup && existsAt(*placement.backup)) {
            // The new copy has to go first, as the backup is renamed to the very same path.
            fs::remove_all(placement.destination, ec);
            fs::rename(*placement.backup, placement.destination, ec);
        } else {
            fs::remove_all(placement.destination, ec);
        }
        ports.alerts->showError(*openError);
        return;
    }
    if (placement.backup) ports.moveToTrash(*placement.backup);
    ports.moveToTrash(runningBundle);
    // Quitting comes last because the trash calls run in this process.
    ports.terminate();
}

void offer(DisplaySenderLanguage language, bool askAgain, bool applies, UserDefaults& defaults,
           const fs::path& runningBundle, const fs::path& folder, const Ports& ports) {
    if (!applies) return;
    if (isInside(runningBundle, folder)) return;
    if (!askAgain && defaults.boolForKey(kAskedKey)) return;
    // Stored before the question is shown, so declining counts as asked too; only askAgain brings
    // the question back.
    defaults.set(kAskedKey, DefaultsValue(true));
    // Button 0 is the one that accepts; any other result leaves everything as it is.
    if (ports.alerts->runModal(makeMoveAlert(language)) != 0) return;
    Placement placement;
    try {
        HomePaths::ensureDirectory(folder);
        placement = place(runningBundle, folder, ports.copy);
    } catch (const std::exception& e) {
        ports.alerts->showError(e.what());
        return;
    }
    // The completion may run after offer() has returned, so it holds copies of its values. The
    // copied ports still carry a plain pointer to the alerts, which must outlive the completion.
    ports.openNewInstance(placement.destination, [placement, runningBundle, ports](std::optional<std::string> error) {
        finishMove(error, placement, runningBundle, ports);
    });
}

}  // namespace tarnwick::MoveToApplications
