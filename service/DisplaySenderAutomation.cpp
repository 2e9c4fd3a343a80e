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
    // A folder that is already there (EEXIST) is no failure: the checks below judge it. mkdir
    // makes the last folder of the path only, so the caller creates the parent first.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

std::filesystem::path DisplaySenderAutomation::defaultSnapshotFolder() {
    return HomePaths::applicationSupport() / "snapshots";
}

// The constructor is private, which rules out make_shared. The object has to be owned by a
// shared_ptr from the start, because after() takes a weak pointer to it.
std::shared_ptr<DisplaySenderAutomation> DisplaySenderAutomation::make(std::shared_ptr<DisplaySenderService> service,
                                                                       AutomationPorts ports) {
    return std::shared_ptr<DisplaySenderAutomation>(new DisplaySenderAutomation(std::move(service), std::move(ports)));
}

DisplaySenderAutomation::DisplaySenderAutomation(std::shared_ptr<DisplaySenderService> service, AutomationPorts ports)
    : service_(std::move(service)), ports_(std::move(ports)) {
    // An empty path means the ports named no folder. snapshotTarget starts from this value, so it
    // is filled in before any command can run.
    if (ports_.snapshotFolder.empty()) ports_.snapshotFolder = defaultSnapshotFolder();
}

// Queues work on the service's main queue. The block holds only a weak pointer, so a waiting timer
// does not keep the automation alive, and work whose automation is gone by then is dropped. A
// delay of zero or less is queued too rather than called from here.
void DisplaySenderAutomation::after(double seconds, std::function<void(DisplaySenderAutomation&)> work) {
    std::weak_ptr<DisplaySenderAutomation> weak = weak_from_this();
    auto block = [weak, work = std::move(work)] {
        // The locked pointer keeps the automation alive until work returns, even if its last other
        // owner lets go meanwhile.
        if (auto self = weak.lock()) work(*self);
    };
    auto queue = service_->mainQueue();
    if (seconds <= 0) queue->async(std::move(block));
    else queue->asyncAfter(seconds, std::move(block));
}

void DisplaySenderAutomation::handleLaunchArguments(const std::vector<std::string>& arguments) {
    if (launchHandled_) return;
    // Set before parsing, so a first call without an action also uses up the one launch.
    // Handed-over arguments do not look at this flag.
    launchHandled_ = true;
    auto [action, parameters] = parseLaunchArguments(arguments);
    if (!action) return;
    automationLog().info("[automation] launch argument action '{}'", *action);
    performAction(*action, parameters, AutomationOrigin::launchArgument);
}

void DisplaySenderAutomation::handleHandedOverArguments(const std::vector<std::string>& arguments,
                                                        AutomationReply reply) {
    // The parser gets the list in the shape of a real launch, program name first. The other copy
    // left its program path out, so without this entry its first argument would sit in that place.
    std::vector<std::string> withProgram{"tarnwick"};
    withProgram.insert(withProgram.end(), arguments.begin(), arguments.end());
    auto [action, parameters] = parseLaunchArguments(withProgram);
    if (!action) {
        // No AutomationAnswer exists yet, so the reply is called directly. It may be empty, and
        // calling an empty std::function throws.
        if (reply) reply({true, "no connect or disconnect among the arguments"});
        return;
    }
    automationLog().info("[automation] handed-over launch argument action '{}'", *action);
    performAction(*action, parameters, AutomationOrigin::launchArgument, std::move(reply));
}

void DisplaySenderAutomation::handleURL(const std::string& url, AutomationReply reply) {
    auto parsed = parseURL(url);
    if (!parsed || parsed->scheme != "tarnwick" || parsed->host.empty()) {
        if (reply) reply({true, "not a tarnwick:// URL with an action"});
        return;
    }
    performAction(parsed->host, parsed->parameters, AutomationOrigin::url, std::move(reply));
}

void DisplaySenderAutomation::performAction(const std::string& action, const CommandParameters& parameters,
                                            AutomationOrigin origin, AutomationReply reply) {
    // Shared because a connect goes on after this call returns and has to keep its answer alive.
    // The other commands finish within the call and borrow it by reference. When the last owner
    // lets go without having answered, the destructor answers done with an empty line.
    auto answer = std::make_shared<AutomationAnswer>(std::move(reply));
    if (action == "connect") return startConnect(parameters, origin, std::move(answer));
    if (action == "disconnect") return disconnectCommand(parameters, origin, *answer);
    if (action == "snapshot") return snapshotCommand(parameters, origin, *answer);
    if (action == "cabletest") return cableTestCommand(parameters, origin, *answer);
    if (action == "displaymode") return displayModeCommand(parameters, origin, *answer);
    // The names are written out by hand here, in the comparisons above and in kActions, so a new
    // action has to be added in all three places.
    const std::string line = fmt::format("unknown action '{}' (known: connect, disconnect, snapshot, cabletest, displaymode)", action);
    automationLog().info("[automation] {}", line);
    answer->refused(line);
}

bool DisplaySenderAutomation::passesTrust(const std::string& action, const std::string& address,
                                          AutomationOrigin origin, AutomationAnswer* answer) {
    // Only a URL is ever questioned. Launch arguments, handed-over ones included, and retries go
    // straight on.
    if (origin != AutomationOrigin::url) return true;
    if (trustedReceivers(*service_->standardDefaults()).contains(address)) return true;
    // This uses up the answer, since AutomationAnswer replies once. Whatever the caller says after
    // the question, a refusal included, reaches the log but no longer the asker.
    if (answer) {
        auto& store = *service_->localization();
        answer->done("the person decides: " + store.text("sender.automation." + action,
                                                         service_->preferences.language.get()));
    }
    return confirm(action, address);
}

// The text keys are built from the action: "disconnect" reads sender.automation.disconnect and
// sender.automation.disconnect_detail. A new action that asks for trust needs both texts.
bool DisplaySenderAutomation::confirm(const std::string& action, const std::string& address) {
    auto& store = *service_->localization();
    const auto language = service_->preferences.language.get();
    TrustQuestion question;
    question.message = store.text("sender.automation." + action, language);
    // The address is empty when a command concerns several sessions at once; the question then
    // uses a general wording in its place.
    const std::string receiver = address.empty() ? store.text("sender.automation.active_imac", language) : address;
    question.informative = store.text("sender.automation." + action + "_detail", language, {{"receiver", receiver}});
    question.allowTitle = store.text("sender.automation.allow", language);
    question.cancelTitle = store.text("sender.panel.cancel", language);
    // Remembering is offered for an IPv4 address only, so a host name or an empty address brings
    // the question up again next time.
    if (isIPv4Address(address)) question.rememberTitle = store.text("sender.automation.remember", language);
    const auto answer = ports_.prompt(question);
    // A ticked box counts only together with a yes, and only if the box was offered. The key holds
    // the address and not the action, so an address remembered at a disconnect also lets a later
    // cabletest or displaymode pass.
    if (answer.allowed && answer.remember && question.rememberTitle)
        service_->standardDefaults()->set(kTrustPrefix + address, true);
    return answer.allowed;
}

namespace {

// The line is logged and is the asker's answer.
void logAndRefuse(AutomationAnswer& answer, const std::string& line) {
    automationLog().info("[automation] {}", line);
    answer.refused(line);
}

}  // namespace

void DisplaySenderAutomation::disconnectCommand(const CommandParameters& parameters, AutomationOrigin origin,
                                                AutomationAnswer& answer) {
    // Comes first because a running retry loop could otherwise dial again after the disconnect.
    // The loop therefore ends even when the command is refused or cancelled further down.
    service_->automationSlot()->cancelAndClear();
    auto value = parameterIgnoringCase(parameters, "session");
    // A copy of the list. The index checked below still names the same session after the question,
    // even if the service's list changes while the person decides.
    const auto sessions = service_->sessions.get();
    auto selection = sessionSelection(value, sessions.size(), false);
    // The index counts from 0. With no sessions, a command naming one is refused here (0 >= 0), so
    // the "nothing to disconnect" below is for commands that name none.
    if (selection.kind == SessionSelection::Kind::invalid || (selection.kind == SessionSelection::Kind::one &&
                                                              selection.index >= sessions.size())) {
        return logAndRefuse(answer, fmt::format("invalid session '{}' — disconnect refused", value.value_or("")));
    }
    if (sessions.empty()) {
        automationLog().info("[automation] nothing to disconnect (no sessions)");
        return answer.done("nothing to disconnect (no sessions)");
    }
    const bool one = selection.kind == SessionSelection::Kind::one;
    const std::string address = one ? sessions[selection.index]->link.receiverIP.get() : std::string();
    if (!passesTrust("disconnect", address, origin, &answer)) return logAndRefuse(answer, "disconnect cancelled by the user");
    if (one) {
        sessions[selection.index]->stopByUser(true, {});
        // People count from 1: index 1 is reported as "session 2".
        answer.done(fmt::format("session {} disconnects", selection.index + 1));
    } else {
        service_->stopAllSessions({});
        answer.done(sessions.size() == 1 ? "the session disconnects" : "every session disconnects");
    }
}

// The pictures go to the app's own snapshot folder, or to the folder "out"
// names (relative to the working folder). Any program may open the URL: a
// folder of its choosing is written only once the person allowed it, and only
// when it is a plain folder of this user's.
std::optional<std::filesystem::path> DisplaySenderAutomation::snapshotTarget(const CommandParameters& parameters,
                                                                             AutomationOrigin origin,
                                                                             AutomationAnswer& answer) {
    std::filesystem::path folder = ports_.snapshotFolder;
    if (auto out = parameterIgnoringCase(parameters, "out"); out && !out->empty()) {
        std::error_code ec;
        // Made absolute and tidied by text alone, without looking at the disk: "pics/../shots" in
        // the working folder /work becomes /work/shots. This lets the comparison below recognise
        // the app's own folder under another spelling, which then needs no question.
        const auto asked = std::filesystem::absolute(*out, ec).lexically_normal();
        if (ec) {
            automationLog().error("[snapshot] no pictures written: {} is not a folder name", *out);
            answer.refused(fmt::format("no pictures written: {} is not a folder name", *out));
            return std::nullopt;
        }
        if (asked != folder.lexically_normal()) {
            // Said before the question so the asker need not wait for the person. The answer is
            // spent from here on, so later refusals for this command show in the log only.
            if (origin == AutomationOrigin::url) answer.done("the person decides: pictures in " + asked.string());
            if (origin == AutomationOrigin::url && !confirmSnapshotFolder(asked)) {
                automationLog().info("[snapshot] pictures in {} cancelled by the user", asked.string());
                answer.refused(fmt::format("pictures in {} cancelled by the user", asked.string()));
                return std::nullopt;
            }
            folder = asked;
        }
    }
    // The order matters: ownPrivateFolder creates one level and fails if the parent is missing.
    // The app's own folder goes through the same check as a named one.
    if (!HomePaths::ensureDirectory(folder.parent_path()) || !ownPrivateFolder(folder)) {
        automationLog().error("[snapshot] no pictures written: {} is not a folder of this user's (a symbolic link, a file or "
                              "someone else's)",
                              folder.string());
        answer.refused(fmt::format("no pictures written: {} is not a folder of this user's", folder.string()));
        return std::nullopt;
    }
    return folder;
}

// No rememberTitle is set and only the yes or no is read, so a folder is asked about each time a
// URL names it.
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

void DisplaySenderAutomation::snapshotCommand(const CommandParameters& parameters, AutomationOrigin origin,
                                              AutomationAnswer& answer) {
    auto folder = snapshotTarget(parameters, origin, answer);
    // snapshotTarget has already logged and answered the reason.
    if (!folder) return;
    service_->ports().writeWindowSnapshots(*folder);
    answer.done("the window pictures go to " + folder->string());
}

void DisplaySenderAutomation::cableTestCommand(const CommandParameters&, AutomationOrigin origin,
                                               AutomationAnswer& answer) {
    const auto sessions = service_->sessions.get();
    if (sessions.empty()) return logAndRefuse(answer, "cable test requested but there is no iMac (no sessions)");
    // The first connected session wins, and the first in the list serves when none is connected.
    // With three sessions of which only the last is connected, the last is tested.
    auto chosen = sessions.front();
    for (const auto& s : sessions)
        if (s->link.isConnected.get()) {
            chosen = s;
            break;
        }
    if (!passesTrust("cabletest", chosen->link.receiverIP.get(), origin, &answer))
        return logAndRefuse(answer, "cable test cancelled by the user");
    automationLog().info("[automation] starting the cable test");
    service_->ports().startCableTest(*chosen);
    answer.done("starting the cable test");
}

void DisplaySenderAutomation::displayModeCommand(const CommandParameters& parameters, AutomationOrigin origin,
                                                 AutomationAnswer& answer) {
    using Kind = IpcDisplayCommandOutcome::Kind;
    const auto sessions = service_->sessions.get();
    // Refusals and missing targets are reported before anyone is asked.
    auto parsed = IpcDisplayCommands::parse("displaymode", parameters);
    if (auto* error = std::get_if<IpcDisplayCommandError>(&parsed))
        return logAndRefuse(answer, "display mode refused: " + error->description());
    const auto mode = std::get<DisplayMode>(parsed);
    const auto targets = IpcDisplayCommands::targetSessions(parameters, sessions);
    if (targets.empty()) return logAndRefuse(answer, fmt::format("display mode {} asked for, but no iMac is up", toString(mode)));
    // One target is asked about by its address, and a trusted one passes without a question.
    // Several targets give an empty address and the general wording.
    const std::string address = targets.size() == 1 ? targets.front()->link.receiverIP.get() : std::string();
    if (!passesTrust("displaymode", address, origin, &answer))
        return logAndRefuse(answer, fmt::format("display mode {} cancelled by the user", toString(mode)));
    // run reads the parameters again and picks its own targets. It gets the same copy of the
    // sessions as the check above, so the person's yes applies to the list they were asked about.
    auto outcome = IpcDisplayCommands::run("displaymode", parameters, sessions, service_->ports().chooseDisplayMode);
    if (outcome.kind == Kind::applied) {
        automationLog().info("[automation] display mode: {}", toString(outcome.mode));
        answer.done(fmt::format("display mode: {}", toString(outcome.mode)));
    } else if (outcome.kind == Kind::noSession) {
        // The targets were not empty above, but run reports on its own choice, so this outcome is
        // still handled.
        logAndRefuse(answer, fmt::format("display mode {} asked for, but no iMac is up", toString(outcome.mode)));
    } else {
        logAndRefuse(answer, "display mode refused: " + outcome.error.description());
    }
}

}  // namespace tarnwick
