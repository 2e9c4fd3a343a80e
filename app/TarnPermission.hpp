#pragma once
// The privacy permissions the app may need, read without asking the person,
// which of them the features in use need and in which order they are listed,
// and the first one that blocks. X11 has no privacy permissions: the Linux
// probes report every state readable here as granted.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/TarnPermission.hpp"

namespace tarnwick {


namespace TarnPermissions {

enum class State { granted, denied, notGranted, unknown };

struct Features {
    bool sound = false;
    bool iMacInput = false;
    bool smoothScrolling = false;
};

struct Probes {
    std::function<State()> screenRecording;
    std::function<State()> accessibility;
    std::function<State()> inputMonitoring;
    std::function<State()> microphone;
    std::function<State()> automation;

    // This system's probes: nothing here needs the person's permission.
    static Probes linux();
};

using States = std::map<TarnPermission, State>;

// Declaration order.
const std::vector<TarnPermission>& all();
// The names are the shared list's (toString(TarnPermission) there).
std::optional<TarnPermission> fromString(std::string_view name);

States currentStates(const std::set<TarnPermission>& needed, const Probes& probes);

}  // namespace TarnPermissions

struct PermissionStatus {
    TarnPermission permission;
    TarnPermissions::State state;
    bool needed;
    bool operator==(const PermissionStatus&) const = default;
};

namespace TarnPermissions {

// Six rows, the needed ones first, each group in the listing order.
std::vector<PermissionStatus> statusList(const States& states, const Features& features, int osMajorVersion);
// The first needed row in `denied` or `notGranted`, local network excepted.
std::optional<std::pair<TarnPermission, State>> firstBlocking(const States& states, const Features& features,
                                                              int osMajorVersion);
std::string titleKey(TarnPermission permission);   // "sender.permission.<name>.title"
std::string detailKey(TarnPermission permission);  // "sender.permission.<name>.detail"

// The settings page of a permission. X11 has no privacy settings pages: none,
// and opening one does nothing.
std::optional<std::string> settingsURL(TarnPermission permission);
void openSettings(TarnPermission permission);
// The automation permission toward the system's event service, asking the
// person where the system would: nothing here needs it, so granted.
State automationStateForSystemEvents();

// The reader of the "--permission-status" line.
std::map<std::string, bool> parseStatusOutput(std::string_view text);

// Screen recording as a fresh copy of the app sees it: runs `executable`
// "--permission-status" and reads its line. Nothing under a test harness,
// without an executable, when it cannot start, outlives `timeoutSeconds` (it is
// then ended) or prints no "screen_recording" key.
std::optional<bool> screenRecordingStateFromChild(const std::optional<std::string>& executable, double timeoutSeconds);

}  // namespace TarnPermissions

// Whether browsing for receivers on the local network was refused. The system's
// browse prompt has no counterpart here: browsing is never refused, so `denied`
// stays false and start() has nothing to trigger.
class LocalNetworkProbe {
public:
    static LocalNetworkProbe& shared();
    void start() {}
    bool denied() const { return false; }
};

}  // namespace tarnwick
