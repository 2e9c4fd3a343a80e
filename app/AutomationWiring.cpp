/*
 * Carries out a display mode choice for a session and ties the automation ports to the desktop. A
 * choice can be stopped by the lid override or by a refusal to end iMac only; past those, the
 * capture source, the running stream and the iMac only state follow in turn, and the mode is
 * remembered for the pairing at the end. Separately, registration writes the URL handler entry
 * and, when its text changed, runs the desktop tools on a queue of their own so that the caller
 * does not wait for them.
 */
#include "app/AutomationWiring.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "app/qt/TrustDialog.hpp"
#include "display/DisplayModeController.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/ChildSpawn.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderAutomation.hpp"
#include "service/ServicePorts.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {

// The program's path on $PATH, or nothing.
std::optional<std::string> programOnPath(const std::string& name) {
    const std::string path = Environment::value("PATH");
    size_t start = 0;
    // The bound includes the path's length, so a trailing colon gives one last empty folder and
    // the loop ends through the break. With "/usr/bin:/bin" the colon is at 8, the next search
    // starts at 9 and finds none, and "/bin" is the last folder tried.
    while (start <= path.size()) {
        const size_t colon = path.find(':', start);
        const std::string folder = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!folder.empty()) {
            const auto candidate = std::filesystem::path(folder) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return std::nullopt;
}

// Runs the program with its arguments, no shell, its output dropped; its exit status.
int runQuietly(const std::vector<std::string>& argv) {
    // The pointers refer into argv's own strings, so argv must outlive the spawn, and it must hold
    // at least the program, as args[0] is used.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = spawnChild(&pid, args[0], &actions, args.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, as a failed spawn does, so the caller can test for
    // nonzero alone.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string fileText(const std::filesystem::path& file) {
    std::string text;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        char chunk[4096];
        while (size_t n = std::fread(chunk, 1, sizeof chunk, f)) text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

// iMac only shares Extend's source, so moving between those two leaves the capture source as it
// is.
DisplayCaptureSource sourceFor(DisplayMode mode) {
    return mode == DisplayMode::mirror ? DisplayCaptureSource::desktopMirror : DisplayCaptureSource::extendedDesktop;
}

}  // namespace

void applyDisplayModeChoice(DisplaySenderSession& session, DisplayMode mode) {
    const auto& n = session.host().neighbours;
    // While the lid override is active the choice is dropped whole, before anything is saved.
    if (n.settings.lidOverrideActive()) return;
    const auto& defaults = session.host().defaults;
    if (defaults) defaults->set(DisplayModeManager::displayModeKey, std::string(toString(mode)));
    const std::string offReason = mode == DisplayMode::extend ? "chose Extend" : "chose Mirror";
    // A refusal to leave iMac only ends the choice here, with the capture source and the last mode
    // untouched.
    if (mode != DisplayMode::imacOnly && n.builtIn.iMacOnlyInForce() && !n.builtIn.turnIMacOnlyOff(offReason)) return;
    if (session.services)
        session.services->handOff().forgetModeAfterLid();  // the pages showing the remembered mode hear of it
    else
        session.wiring.modeToRestoreAfterLid.reset();
    // iMac only held for this session (the mirror route too) or waiting for
    // it ends with the choice of another mode.
    const auto& handOff = n.services.handOff;
    if (mode != DisplayMode::imacOnly &&
        (handOff.iMacOnlySessionID() == session.wiring.id || handOff.iMacOnlyPendingFor() == session.wiring.id))
        handOff.turnIMacOnlyOff(offReason);
    const auto source = sourceFor(mode);
    // From Extend to iMac only the source is kept and no reconnect is scheduled; from Mirror to
    // iMac only it changes, so a reconnect is scheduled and iMac only is left pending below.
    const bool sourceKept = session.capture.captureSource.get() == source;
    if (!sourceKept) {
        session.capture.captureSource.set(source);
        session.refreshStreamSummary(source, session.capture.capturePreset.get());
        // Extend and Mirror move the running stream's display; what cannot be
        // moved live (iMac only, no stream, a refusal) reconnects instead.
        if (mode == DisplayMode::imacOnly || !n.virtualDisplay.switchDisplayMode(mode)) session.scheduleApplySettings();
    }
    if (mode == DisplayMode::imacOnly) {
        // Already streaming in Extend: on now; otherwise once the stream is.
        const uint32_t display = n.streaming.virtualDisplayID();
        // Turning it on at once needs a display that already exists: a source just changed, no
        // stream or display 0 leaves it pending for this session.
        if (sourceKept && session.link.isStreaming.get() && display != 0) {
            handOff.turnIMacOnlyOn(display, session.wiring.id);
        } else {
            handOff.setIMacOnlyPendingFor(session.wiring.id);
            automationLog().info("[imac-only] chosen: on once the iMac streams in Extend");
        }
    }
    DisplayModeManager(defaults).setLastMode(mode, session.wiring.pairingRecordID);
    session.wiring.restoredIMacOnly = false;
}

void wireAutomationOperations(ServicePorts& ports) {
    ports.sendInputControlMode = [](DisplaySenderSession& s) { s.sendInputControlMode(); };
    ports.startCableTest = [](DisplaySenderSession& s) { s.startCableTest(); };
    ports.chooseDisplayMode = [](DisplaySenderSession& s, DisplayMode mode) { applyDisplayModeChoice(s, mode); };
}

AutomationPorts desktopAutomationPorts() {
    auto ports = AutomationPorts::onLinux();
    ports.prompt = [](const TrustQuestion& question) { return askTrustInDialog(question); };
    return ports;
}

// Each command is an argument list led by the program's full path, as runQuietly needs; a tool not
// found on the path adds none.
std::vector<std::vector<std::string>> schemeRegistrationCommands(const std::filesystem::path& entry) {
    std::vector<std::vector<std::string>> commands;
    if (auto mime = programOnPath("xdg-mime"))
        commands.push_back({*mime, "default", entry.filename().string(), "x-scheme-handler/tarnwick"});
    if (auto database = programOnPath("update-desktop-database"))
        commands.push_back({*database, entry.parent_path().string()});
    return commands;
}

// True means the registration was queued, not that it succeeded; a command that fails is only
// logged.
bool registerURLSchemeHandler() {
    const auto entry = schemeHandlerEntryPath();
    const auto executable = relaunchArguments({}).front();
    std::error_code ec;
    const bool existed = std::filesystem::exists(entry, ec);
    // Read before the write, which replaces the text it is compared with. A later launch that
    // writes the same text returns false and runs no tools.
    const std::string before = existed ? fileText(entry) : std::string();
    if (!writeSchemeHandlerEntry(entry, executable)) {
        automationLog().error("[automation] cannot write the URL handler entry {}", entry.string());
        return false;
    }
    const std::string after = fileText(entry);
    if (existed && before == after) return false;
    auto commands = schemeRegistrationCommands(entry);
    if (commands.empty()) return false;  // a desktop without the XDG tools finds the entry by its MimeType
    auto queue = DispatchQueue::make("app.tarnwick.url-scheme");
    // The block holds the queue too, since the local pointer goes when this function returns.
    queue->async([queue, commands] {
        for (const auto& c : commands)
            if (runQuietly(c) != 0) automationLog().info("[automation] {} did not register the URL handler", c.front());
    });
    return true;
}

}  // namespace tarnwick
