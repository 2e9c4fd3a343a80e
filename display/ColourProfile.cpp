/*
 * Picks a colour profile file for a virtual display and gets it applied. ColourProfileFolder maps
 * a choice to a path, chooseAssignment() checks that the file exists or falls back to Display P3,
 * and assign() applies it. When that fails, retry() tries again through the scheduler while the
 * session still has the same display. The outcome is kept in the session's assignedDisplayP3_, and
 * readDisplayColourProfile() asks the platform instead.
 */
#include "display/ColourProfile.hpp"

#include <fmt/format.h>

#include <cctype>
#include <system_error>

#include "display/ReceiverBackedVirtualDisplaySession.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/ResourceFolder.hpp"

namespace tarnwick {

std::filesystem::path ColourProfileFolder::defaultFolder() { return ResourceFolder::path(); }
namespace {

constexpr double retryIntervalSeconds = 0.5;
constexpr int retryAttempts = 6;

bool fileExists(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload makes a missing or unreachable path answer false instead of
    // throwing.
    return std::filesystem::is_regular_file(path, ec);
}

bool keepsProfile() { return Environment::value("TK_VD_PROFILE") == "keep"; }

}  // namespace

ColourProfileFolder ColourProfileFolder::fromDefaults(const UserDefaults& defaults) {
    ColourProfileFolder folder;
    // An empty stored string counts as unset and leaves the folder as constructed.
    if (auto stored = defaults.stringForKey(defaultsKey); stored && !stored->empty()) folder.folder = *stored;
    return folder;
}

std::optional<std::filesystem::path> ColourProfileFolder::path(const ColourProfileChoice& choice,
                                                              const std::optional<std::string>& colourSpace) const {
    switch (choice.kind) {
        case ColourProfileChoice::Kind::custom: return choice.customFile;
        case ColourProfileChoice::Kind::displayP3: return displayP3Path();
        case ColourProfileChoice::Kind::sRGB: return sRGBPath();
        case ColourProfileChoice::Kind::imac: {
            std::string lower = colourSpace.value_or("");
            // The cast to unsigned char is needed because tolower is undefined for negative char
            // values.
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // "sRGB" in any letter case selects sRGB; any other colour space, or none, selects
            // Display P3.
            return lower == "srgb" ? sRGBPath() : displayP3Path();
        }
        case ColourProfileChoice::Kind::customise: return std::nullopt;
    }
    return std::nullopt;
}

ColourProfileAssigner::ColourProfileAssigner(std::shared_ptr<ColourProfilePlatform> platform, ColourProfileFolder folder,
                                             std::function<void(double, std::function<void()>)> schedule)
    : platform_(std::move(platform)), folder_(std::move(folder)), schedule_(std::move(schedule)) {}

std::optional<ColourProfileAssignment> ColourProfileAssigner::chooseAssignment(
    const ColourProfileChoice& choice, const std::optional<std::string>& colourSpace,
    const std::function<void(const std::string&)>& logLine) const {
    auto path = folder_.path(choice, colourSpace);
    if (!path) return std::nullopt;
    // An empty second field says that the chosen file itself is used. On the fallback below it
    // holds the path that was wanted.
    if (fileExists(*path)) return ColourProfileAssignment{*path, std::nullopt};
    if (fileExists(folder_.displayP3Path())) {
        std::string line = "Tarnwick: colour profile " + path->string() + " is not installed; using Display P3";
        // The line goes both to the caller's log function, if there is one, and to the display
        // log.
        if (logLine) logLine(line);
        displayLog().info("{}", line);
        return ColourProfileAssignment{folder_.displayP3Path(), path->string()};
    }
    return std::nullopt;
}

bool ColourProfileAssigner::setCustomDisplayProfile(const std::filesystem::path& file, DisplayID display) const {
    // False covers several cases: the environment asks to keep the profile, the file is missing,
    // the display is 0, there is no platform, or the platform refused. Callers that care must tell
    // them apart themselves, as assign() does.
    if (keepsProfile()) return false;
    if (!fileExists(file) || display == 0 || !platform_) return false;
    return platform_->setCustomDisplayProfile(file, display);
}

void ColourProfileAssigner::assign(DisplayID display, const ColourProfileChoice& choice,
                                   const std::optional<std::string>& colourSpace,
                                   const std::shared_ptr<ReceiverBackedVirtualDisplaySession>& session) {
    auto assignment = chooseAssignment(choice, colourSpace, session ? session->colourProfileLog : nullptr);
    if (!assignment) {
        displayLog().info("Tarnwick: virtual display {} colour profile: left to the desktop", display);
        return;
    }
    bool choseDisplayP3 = choice.kind == ColourProfileChoice::Kind::displayP3;
    bool ok = false;
    // A session's own target takes the place of the platform for this first attempt; later
    // attempts go through setCustomDisplayProfile.
    if (session && session->colourProfileAssignmentTarget && session->colourProfileAssignmentTarget->assign)
        ok = session->colourProfileAssignmentTarget->assign(assignment->url, display);
    else
        ok = setCustomDisplayProfile(assignment->url, display);
    if (ok) {
        // Needs both the choice and the file to be Display P3. When sRGB was chosen but is not
        // installed, the Display P3 file is applied and the flag is still false.
        if (session) session->assignedDisplayP3_ = choseDisplayP3 && assignment->url == folder_.displayP3Path();
        displayLog().info("Tarnwick: virtual display {} colour profile: {} assigned", display,
                          assignment->url.filename().string());
        return;
    }
    // Asked again to separate a deliberate refusal from a failure; without this, each kept profile
    // would go through all the retries.
    if (keepsProfile()) {
        displayLog().info("Tarnwick: virtual display {} colour profile: left to the desktop", display);
        return;
    }
    // Without a session the weak pointer is empty, so the first scheduled attempt returns at once.
    retry(session, display, assignment->url, choseDisplayP3, 1);
}

void ColourProfileAssigner::retry(std::weak_ptr<ReceiverBackedVirtualDisplaySession> weak, DisplayID display,
                                  std::filesystem::path file, bool choseDisplayP3, int attempt) {
    // No scheduler means no retries: the first failure is final, and nothing more is logged.
    if (!schedule_) return;
    // Holds the session weakly, so a waiting retry does not prolong its life. Attempts run one
    // after another, each scheduled by the last: number 1 after 0.5 s and number 6 after 3.0 s.
    schedule_(retryIntervalSeconds, [this, weak, display, file, choseDisplayP3, attempt] {
        auto session = weak.lock();
        // The session may have ended or moved to another display during the wait, and this profile
        // was meant for the old one.
        if (!session || session->displayID() != display) return;
        if (setCustomDisplayProfile(file, display)) {
            // Set before the callback, so that a listener reading the flag sees the new value.
            session->assignedDisplayP3_ = choseDisplayP3 && file == folder_.displayP3Path();
            if (session->onDisplaySettingsChanged) session->onDisplaySettingsChanged();
            displayLog().info("Tarnwick: virtual display {} colour profile: {} assigned (after {:.1f} s)", display,
                              file.filename().string(), attempt * retryIntervalSeconds);
            return;
        }
        // Listeners are told after a failed attempt as well, so they can run up to six times for
        // one assignment.
        if (session->onDisplaySettingsChanged) session->onDisplaySettingsChanged();
        if (attempt < retryAttempts) {
            // The callback above may have changed the session's display. The next attempt checks
            // that at its start, and the last one checks before logging.
            retry(weak, display, file, choseDisplayP3, attempt + 1);
        } else if (session->displayID() == display) {
            displayLog().info("Tarnwick: virtual display {} colour profile: not accepted by the X server, left to the desktop", display);
        }
    });
}

std::optional<std::pair<std::string, bool>> ColourProfileAssigner::readDisplayColourProfile(DisplayID display,
                                                                                            bool checkDisplayP3) const {
    if (display == 0 || !platform_) return std::nullopt;
    auto profile = platform_->displayProfile(display);
    if (!profile || profile->description.empty()) return std::nullopt;
    // Compares paths, not contents: a copy of the Display P3 profile stored elsewhere gives false,
    // as does a profile with no known file or a caller that did not ask.
    bool isP3 = checkDisplayP3 && profile->file && *profile->file == folder_.displayP3Path();
    return std::make_pair(profile->description, isP3);
}

}  // namespace tarnwick
