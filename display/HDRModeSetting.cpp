/*
 * Reads and migrates the stored HDR mode, and switches a display's HDR mode either here or through
 * a child process. setDisplayHDRMode starts the child through the launcher it is given; the
 * child's arguments are the ones hdrSetHelperMain parses, and its exit status comes back to a log
 * line. The stored strings are those of toString, which the parser and the toggle share, so a
 * changed spelling must be changed in all of them.
 */
#include "display/HDRModeSetting.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/ChildSpawn.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

const char* toString(HDRModeSetting setting) {
    switch (setting) {
        case HDRModeSetting::auto_: return "auto";
        case HDRModeSetting::toneMapped: return "tonemapped";
        case HDRModeSetting::hdr: return "hdr";
        case HDRModeSetting::ours: return "ours";
    }
    return "auto";
}

std::optional<HDRModeSetting> hdrModeSettingFromString(const std::string& text) {
    if (text == "auto") return HDRModeSetting::auto_;
    if (text == "tonemapped") return HDRModeSetting::toneMapped;
    if (text == "hdr") return HDRModeSetting::hdr;
    if (text == "ours") return HDRModeSetting::ours;
    return std::nullopt;
}

namespace HDRModeSettings {

namespace {
// Compares addresses, not contents: a separate UserDefaults object made by a test still migrates,
// while the standard one stays untouched under a test host.
bool isStandardUnderTestHost(const UserDefaults& defaults) {
    return isRunningUnderTestHost() && &defaults == UserDefaults::standard().get();
}
}  // namespace

bool migrate(UserDefaults& defaults) {
    if (isStandardUnderTestHost(defaults)) return false;
    if (defaults.storedBool(kMigratedKey) == true) return false;
    // The marker is written before the mode is looked at, so a user who picks "hdr" after this
    // first run keeps it.
    defaults.set(kMigratedKey, true);
    if (defaults.stringForKey(kModeKey) == std::optional<std::string>("hdr")) {
        defaults.set(kModeKey, "auto");
        return true;
    }
    return false;
}

HDRModeSetting current(UserDefaults& defaults) {
    migrate(defaults);
    auto stored = defaults.stringForKey(kModeKey);
    if (!stored) return HDRModeSetting::auto_;
    // Text that is stored but not recognised differs from no text: "foo" gives toneMapped, an
    // absent key gives auto_.
    return hdrModeSettingFromString(*stored).value_or(HDRModeSetting::toneMapped);
}

}  // namespace HDRModeSettings

ChildLauncher posixChildLauncher() {
    return [](const std::string& executable, const std::vector<std::string>& arguments,
              std::function<void(int)> onExit) -> std::optional<std::string> {
        std::vector<std::string> argv{executable};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> cargs;
        // These pointers refer to the strings inside argv, so argv must be complete before this
        // loop and must outlive the spawn call.
        for (auto& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        pid_t pid = 0;
        // Arguments go straight to the program: no shell sees them.
        const int rc = spawnChild(&pid, executable.c_str(), nullptr, cargs.data());
        if (rc != 0) return std::string(std::strerror(rc));
        // The detached thread reaps the child, which would otherwise stay a zombie, and runs
        // onExit there, so the callback must not rely on the caller's thread or stack.
        std::thread([pid, onExit = std::move(onExit)] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            // Folds both ways of ending into one number: exit(1) gives 1, and death by signal 9
            // gives 128 + 9 = 137.
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            if (onExit) onExit(code);
        }).detach();
        return std::nullopt;
    };
}

ChildLauncher childLauncherForThisProcess() {
    if (isRunningUnderTestHost()) return {};
    return posixChildLauncher();
}

std::optional<std::string> currentExecutablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path.string();
}

void setDisplayHDRMode(DisplayID display, bool on, const DisplayHDRSwitch& hdrSwitch,
                       const std::optional<std::string>& executablePath, const ChildLauncher& launch) {
    // Only switching on goes through the child; switching off happens in this process. The
    // callback captures the display by value because it runs after this function has returned.
    if (on && executablePath && launch) {
        auto error = launch(*executablePath, {"--hdr-set", std::to_string(display), "on"}, [display](int status) {
            const std::string outcome = status == 0 ? std::string("done") : fmt::format("FAILED (status {})", status);
            hdrLog().info("[hdr] helper: HDR on for display {} {}", display, outcome);
        });
        // Once the child has started there is no fallback: a failing exit status is just logged.
        // The direct switch below serves a launch that failed.
        if (!error) return;
        hdrLog().error("[hdr] helper could not start ({}); trying in this process", *error);
    }
    if (hdrSwitch.setHDRModeEnabled) hdrSwitch.setHDRModeEnabled(display, on);
}

namespace {
// An unsigned 32-bit decimal with an optional leading plus sign.
std::optional<uint32_t> parseDisplayID(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    // from_chars takes no plus sign, hence the strip above. "+7" gives 7; "12x" stops early, "-1"
    // doesn't parse and "4294967296" overflows, so these give nothing.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}
}  // namespace

std::optional<int> hdrSetHelperMain(const std::vector<std::string>& arguments, const DisplayHDRSwitch& hdrSwitch,
                                    const std::function<double()>& now,
                                    const std::function<void(double)>& sleepSeconds) {
    size_t at = 0;
    while (at < arguments.size() && arguments[at] != "--hdr-set") ++at;
    // The flag may stand anywhere, but two more arguments must follow it.
    if (at == arguments.size() || arguments.size() - at - 1 < 2) return std::nullopt;
    const auto display = parseDisplayID(arguments[at + 1]);
    const std::string& word = arguments[at + 2];
    if (!display || (word != "on" && word != "off")) return std::nullopt;
    const bool want = word == "on";
    const bool canQuery = static_cast<bool>(hdrSwitch.isHDRModeEnabled);
    if (!(canQuery && hdrSwitch.isHDRModeEnabled(*display) == want)) {
        // With no way to query, "off" counts as already done and the setter isn't called.
        if (!canQuery && !want) return 0;
        if (hdrSwitch.setHDRModeEnabled) hdrSwitch.setHDRModeEnabled(*display, want);
        const double start = now();
        // Polls about every 10 ms for up to 2 s, since the switch may take effect late. Without a
        // query this stays false, so an "on" request waits the full time and then returns 1.
        auto state = [&] { return canQuery && hdrSwitch.isHDRModeEnabled(*display); };
        while (state() != want && now() - start < 2.0) sleepSeconds(0.01);
    }
    if (canQuery) return hdrSwitch.isHDRModeEnabled(*display) == want ? 0 : 1;
    return want ? 1 : 0;
}

bool HDRModeToggle::isOn(const std::string& storedMode) {
    return hdrModeSettingFromString(storedMode) == HDRModeSetting::ours;
}

// Switching off stores "auto" whatever was set before, so an earlier "tonemapped" or "hdr" choice
// is not restored.
std::string HDRModeToggle::valueFor(bool on) { return on ? "ours" : "auto"; }

std::string HDRModeToggle::title() const { return LocalizationStore::shared().text(kTitleKey, language); }
std::string HDRModeToggle::detail() const { return LocalizationStore::shared().text(kDetailKey, language); }

}  // namespace tarnwick
