// The automation's command surface: launch arguments and URLs, dispatch, the
// trust rule, and the four small actions.
#include "service/DisplaySenderAutomation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "service/AutomationTaskSlot.hpp"
#include "service/DisplaySenderService.hpp"
#include "service/IpcDisplayCommands.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

// A folder of ours: made owner-only when missing; refused when it is a
// symbolic link, not a folder or someone else's.
bool ownPrivateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

std::filesystem::path DisplaySenderAutomation::defaultSnapshotFolder() {
    return HomePaths::applicationSupport() / "snapshots";
}

std::shared_ptr<DisplaySenderAutomation> DisplaySenderAutomation::make(std::shared_ptr<DisplaySenderService> service,
                                                                       AutomationPorts ports) {
    return std::shared_ptr<DisplaySenderAutomation>(new DisplaySenderAutomation(std::move(service), std::move(ports)));
}

DisplaySenderAutomation::DisplaySenderAutomation(std::shared_ptr<DisplaySenderService> service, AutomationPorts ports)
    : service_(std::move(service)), ports_(std::move(ports)) {
    if (ports_.snapshotFolder.empty()) ports_.snapshotFolder = defaultSnapshotFolder();
}

void DisplaySenderAutomation::after(double seconds, std::function<void(DisplaySenderAutomation&)> work) {
    std::weak_ptr<DisplaySenderAutomation> weak = weak_from_this();
    auto block = [weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    };
    auto queue = service_->mainQueue();
    if (seconds <= 0) queue->async(std::move(block));
    else queue->asyncAfter(seconds, std::move(block));
}

void DisplaySenderAutomation::handleLaunchArguments(const std::vector<std::string>& arguments) {
    if (launchHandled_) return;
    launchHandled_ = true;
    auto [action, parameters] = parseLaunchArguments(arguments);
    if (!action) return;
    automationLog().info("[automation] launch argument action '{}'", *action);
    performAction(*action, parameters, AutomationOrigin::launchArgument);
}

void DisplaySenderAutomation::handleHandedOverArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> withProgram{"tarnwick"};
    withProgram.insert(withProgram.end(), arguments.begin(), arguments.end());
    auto [action, parameters] = parseLaunchArguments(withProgram);
    if (!action) return;
    automationLog().info("[automation] handed-over launch argument action '{}'", *action);
    performAction(*action, parameters, AutomationOrigin::launchArgument);
}

void DisplaySenderAutomation::handleURL(const std::string& url) {
    auto parsed = parseURL(url);
    if (!parsed || parsed->scheme != "tarnwick" || parsed->host.empty()) return;
    performAction(parsed->host, parsed->parameters, AutomationOrigin::url);
}

void DisplaySenderAutomation::performAction(const std::string& action, const CommandParameters& parameters,
                                            AutomationOrigin origin) {
    if (action == "connect") return startConnect(parameters, origin);
    if (action == "disconnect") return disconnectCommand(parameters, origin);
    if (action == "snapshot") return snapshotCommand(parameters, origin);
    if (action == "cabletest") return cableTestCommand(parameters, origin);
    if (action == "displaymode") return displayModeCommand(parameters, origin);
    automationLog().info("[automation] unknown action '{}' (known: connect, disconnect, snapshot, cabletest, displaymode)", action);
}

bool DisplaySenderAutomation::passesTrust(const std::string& action, const std::string& address,
                                          AutomationOrigin origin) {
    if (origin != AutomationOrigin::url) return true;
    if (trustedReceivers(*service_->standardDefaults()).contains(address)) return true;
    return confirm(action, address);
}

bool DisplaySenderAutomation::confirm(const std::string& action, const std::string& address) {
    auto& store = *service_->localization();
    const auto language = service_->preferences.language.get();
    TrustQuestion question;
    question.message = store.text("sender.automation." + action, language);
    const std::string receiver = address.empty() ? store.text("sender.automation.active_imac", language) : address;
    question.informative = store.text("sender.automation." + action + "_detail", language, {{"receiver", receiver}});
    question.allowTitle = store.text("sender.automation.allow", language);
    question.cancelTitle = store.text("sender.panel.cancel", language);
    if (isIPv4Address(address)) question.rememberTitle = store.text("sender.automation.remember", language);
    const auto answer = ports_.prompt(question);
    if (answer.allowed && answer.remember && question.rememberTitle)
        service_->standardDefaults()->set(kTrustPrefix + address, true);
    return answer.allowed;
}

void DisplaySenderAutomation::disconnectCommand(const CommandParameters& parameters, AutomationOrigin origin) {
    service_->automationSlot()->cancelAndClear();
    auto value = parameterIgnoringCase(parameters, "session");
    const auto sessions = service_->sessions.get();
    auto selection = sessionSelection(value, sessions.size(), false);
    if (selection.kind == SessionSelection::Kind::invalid || (selection.kind == SessionSelection::Kind::one &&
                                                              selection.index >= sessions.size())) {
        automationLog().info("[automation] invalid session '{}' — disconnect refused", value.value_or(""));
        return;
    }
    if (sessions.empty()) {
        automationLog().info("[automation] nothing to disconnect (no sessions)");
        return;
    }
    const bool one = selection.kind == SessionSelection::Kind::one;
    const std::string address = one ? sessions[selection.index]->link.receiverIP.get() : std::string();
    if (!passesTrust("disconnect", address, origin)) {
        automationLog().info("[automation] disconnect cancelled by the user");
        return;
    }
    if (one) sessions[selection.index]->stopByUser(true, {});
    else service_->stopAllSessions({});
}

// The pictures go to the app's own snapshot folder, or to the folder "out"
// names (relative to the working folder). Any program may open the URL: a
// folder of its choosing is written only once the person allowed it, and only
// when it is a plain folder of this user's.
std::optional<std::filesystem::path> DisplaySenderAutomation::snapshotTarget(const CommandParameters& parameters,
                                                                             AutomationOrigin origin) {
    std::filesystem::path folder = ports_.snapshotFolder;
    if (auto out = parameterIgnoringCase(parameters, "out"); out && !out->empty()) {
        std::error_code ec;
        const auto asked = std::filesystem::absolute(*out, ec).lexically_normal();
        if (ec) {
            automationLog().error("[snapshot] no pictures written: {} is not a folder name", *out);
            return std::nullopt;
        }
        if (asked != folder.lexically_normal()) {
            if (origin == AutomationOrigin::url && !confirmSnapshotFolder(asked)) {
                automationLog().info("[snapshot] pictures in {} cancelled by the user", asked.string());
                return std::nullopt;
            }
            folder = asked;
        }
    }
    if (!HomePaths::ensureDirectory(folder.parent_path()) || !ownPrivateFolder(folder)) {
        automationLog().error("[snapshot] no pictures written: {} is not a folder of this user's (a symbolic link, a file or "
                              "someone else's)",
                              folder.string());
        return std::nullopt;
    }
    return folder;
}

bool DisplaySenderAutomation::confirmSnapshotFolder(const std::filesystem::path& folder) {
    auto& store = *service_->localization();
    const auto language = service_->preferences.language.get();
    TrustQuestion question;
    question.message = store.text("sender.automation.snapshot", language);
    question.informative = store.text("sender.automation.snapshot_detail", language, {{"folder", folder.string()}});
    question.allowTitle = store.text("sender.automation.allow", language);
    question.cancelTitle = store.text("sender.panel.cancel", language);
    return ports_.prompt(question).allowed;
}

void DisplaySenderAutomation::snapshotCommand(const CommandParameters& parameters, AutomationOrigin origin) {
    if (auto folder = snapshotTarget(parameters, origin)) service_->ports().writeWindowSnapshots(*folder);
}

void DisplaySenderAutomation::cableTestCommand(const CommandParameters&, AutomationOrigin origin) {
    const auto sessions = service_->sessions.get();
    if (sessions.empty()) {
        automationLog().info("[automation] cable test requested but there is no iMac (no sessions)");
        return;
    }
    auto chosen = sessions.front();
    for (const auto& s : sessions)
        if (s->link.isConnected.get()) {
            chosen = s;
            break;
        }
    if (!passesTrust("cabletest", chosen->link.receiverIP.get(), origin)) {
        automationLog().info("[automation] cable test cancelled by the user");
        return;
    }
    automationLog().info("[automation] starting the cable test");
    service_->ports().startCableTest(*chosen);
}

void DisplaySenderAutomation::displayModeCommand(const CommandParameters& parameters, AutomationOrigin origin) {
    using Kind = IpcDisplayCommandOutcome::Kind;
    const auto sessions = service_->sessions.get();
    // Refusals and missing targets are reported before anyone is asked.
    auto parsed = IpcDisplayCommands::parse("displaymode", parameters);
    if (auto* error = std::get_if<IpcDisplayCommandError>(&parsed)) {
        automationLog().info("[automation] display mode refused: {}", error->description());
        return;
    }
    const auto mode = std::get<DisplayMode>(parsed);
    const auto targets = IpcDisplayCommands::targetSessions(parameters, sessions);
    if (targets.empty()) {
        automationLog().info("[automation] display mode {} asked for, but no iMac is up", toString(mode));
        return;
    }
    const std::string address = targets.size() == 1 ? targets.front()->link.receiverIP.get() : std::string();
    if (!passesTrust("displaymode", address, origin)) {
        automationLog().info("[automation] display mode {} cancelled by the user", toString(mode));
        return;
    }
    auto outcome = IpcDisplayCommands::run("displaymode", parameters, sessions, service_->ports().chooseDisplayMode);
    if (outcome.kind == Kind::applied) automationLog().info("[automation] display mode: {}", toString(outcome.mode));
    else if (outcome.kind == Kind::noSession)
        automationLog().info("[automation] display mode {} asked for, but no iMac is up", toString(outcome.mode));
    else automationLog().info("[automation] display mode refused: {}", outcome.error.description());
}

}  // namespace tarnwick
