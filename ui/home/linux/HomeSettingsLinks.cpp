/*
 * Opens the desktop's settings panels by starting an installed program or by asking GNOME Settings
 * over the session bus. The public calls put their work on the object's queue, since a bus call
 * may wait for seconds and a started program is given time to settle. Displays and network go
 * through openPanel, which tries the desktop's own tools, the bus and standalone programs until
 * one succeeds; the other panels use the bus alone. The done callbacks run inside the queued job,
 * so a caller must not expect them on its own thread.
 */
#include "ui/home/HomeSettingsLinks.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/ProgramLaunch.hpp"

namespace tarnwick {
namespace {

const Log kLog("app");
constexpr const char* kService = "org.gnome.Settings";
constexpr const char* kPath = "/org/gnome/Settings";
constexpr const char* kInterface = "org.gtk.Actions";
constexpr uint64_t kCallTimeoutMicroseconds = 5'000'000;  // the settings app may have to start
// A settings program that gives up does so at once (no display to open, the
// wrong desktop): one still running after this counts as open.
constexpr std::chrono::milliseconds kSettleTime{1000};

// Gives a started bus that the caller must release, or null on failure. Without an address it is
// the user's default bus.
sd_bus* openBus(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    if (!address) return sd_bus_open_user(&bus) >= 0 ? bus : nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    // Marking the connection as a bus client makes sd-bus register with the bus daemon at start,
    // which is needed to reach a service by its name.
    if (sd_bus_set_address(bus, address->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// Activate("launch-panel", [<("panel", [])>], {}).
int launchPanel(sd_bus* bus, const char* panel, sd_bus_error* error) {
    sd_bus_message* m = nullptr;
    // Each step runs only while r is not negative, so the first error skips the rest and is the
    // one returned. Both messages are released in every case, since sd-bus accepts null there.
    int r = sd_bus_message_new_method_call(bus, &m, kService, kPath, kInterface, "Activate");
    if (r >= 0) r = sd_bus_message_append(m, "s", "launch-panel");
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(sav)");
    // The 0 is the element count of the inner array, so no more arguments follow it; the a{sv}
    // below is left empty in the same way.
    if (r >= 0) r = sd_bus_message_append(m, "(sav)", panel, 0);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 0);
    sd_bus_message* reply = nullptr;
    // Blocks until the reply or the timeout. A failed call fills in error, which launchOverBus
    // reads for its log line and then frees.
    if (r >= 0) r = sd_bus_call(bus, m, kCallTimeoutMicroseconds, error, &reply);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(m);
    return r;
}

// GNOME Settings at `panel` over the bus; the log line says how it went.
bool launchOverBus(const std::optional<std::string>& address, const std::string& name) {
    sd_bus* bus = openBus(address);
    if (!bus) {
        kLog.notice("[home] no session bus: the {} settings cannot be opened", name);
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = launchPanel(bus, name.c_str(), &error);
    // If building the message already failed, error was never filled in and its message is null,
    // hence the substitute text.
    if (r < 0)
        kLog.notice("[home] the desktop's settings did not open the {} panel: {}", name,
                    error.message ? error.message : "no answer");
    else
        kLog.info("[home] the desktop's settings show the {} panel", name);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

// The first of `tools` that is installed and stays open; `what` names the
// settings in the log ("display", "network").
bool launchFirst(const std::vector<std::vector<std::string>>& tools, std::string_view what) {
    for (const auto& tool : tools) {
        // Each tool is a program name followed by its arguments and must not be empty.
        const auto program = findOnPath(tool.front());
        if (!program) continue;
        std::vector<std::string> argv = tool;
        // Only the copy gets the resolved path; tool keeps the short name for the log.
        argv.front() = program->string();
        // A program that is installed but does not stay open is passed over for the next, so a
        // tool that refuses this desktop does not end the search.
        if (spawnAndSettle(argv, kSettleTime)) {
            kLog.info("[home] the {} settings open in {}", what, tool.front());
            return true;
        }
        kLog.notice("[home] {} did not open the {} settings", tool.front(), what);
    }
    return false;
}

// The desktop's own program for `panel` first, GNOME Settings' panel over the
// bus (first on GNOME itself), then the programs of any desktop.
bool openPanel(const std::optional<std::string>& address, const std::string& panel,
               const std::vector<std::vector<std::string>>& tools, const std::vector<std::vector<std::string>>& standalone) {
    // Tools keep the order of the desktop names, so the first one decides: "ubuntu:GNOME" counts
    // as GNOME here, while "KDE:GNOME" does not.
    const bool gnome = !tools.empty() && tools.front().front() == "gnome-control-center";
    // Evaluation stops at the first success. The two bus attempts exclude each other, so the bus
    // is asked at most once: before the tools on GNOME, after them elsewhere.
    return (gnome && launchOverBus(address, panel)) || launchFirst(tools, panel) ||
           (!gnome && launchOverBus(address, panel)) || launchFirst(standalone, panel);
}

using Tools = std::vector<std::vector<std::string>>;
using DesktopTools = std::vector<std::pair<std::vector<std::string_view>, Tools>>;

std::string lowered(std::string_view text) {
    std::string out(text);
    // The unsigned char matters, since tolower is undefined for negative values other than EOF,
    // which bytes above 127 can become as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The programs of the desktops XDG_CURRENT_DESKTOP names (a colon-separated
// list, any case), in its order, each once.
Tools toolsOf(std::string_view currentDesktop, const DesktopTools& byDesktop) {
    Tools out;
    // Must stay alive through the loop, because desktop is a view into it.
    const std::string names = lowered(currentDesktop);
    size_t from = 0;
    // For "ubuntu:gnome", 12 characters long, the first pass takes 0 to 6 and sets from to 7; the
    // second finds no colon, takes the rest and sets from to 13, which ends the loop. An empty
    // list makes one pass with an empty name, which matches no row.
    while (from <= names.size()) {
        const size_t colon = std::min(names.find(':', from), names.size());
        const std::string_view desktop = std::string_view(names).substr(from, colon - from);
        // Several names can select the same row: "ubuntu" and "gnome" both do, and the search in
        // out keeps the tool from being added twice.
        for (const auto& [desktops, tools] : byDesktop)
            if (std::find(desktops.begin(), desktops.end(), desktop) != desktops.end())
                for (const auto& tool : tools)
                    if (std::find(out.begin(), out.end(), tool) == out.end()) out.push_back(tool);
        from = colon + 1;
    }
    return out;
}

}  // namespace

std::vector<std::vector<std::string>> HomeSettingsLinks::displaySettingsTools(std::string_view currentDesktop) {
    // Built once, on the first call. Desktop names must be written in lower case here, because
    // toolsOf lowers the variable before comparing. Tools in a row are tried from first to last.
    static const DesktopTools byDesktop = {
        {{"gnome", "unity", "ubuntu", "pop"}, {{"gnome-control-center", "display"}}},
        {{"budgie"}, {{"budgie-control-center", "display"}}},
        {{"kde"},
         {{"kcmshell6", "kcm_kscreen"}, {"kcmshell5", "kcm_kscreen"}, {"systemsettings", "kcm_kscreen"},
          {"systemsettings5", "kcm_kscreen"}}},
        {{"xfce"}, {{"xfce4-display-settings"}}},
        {{"x-cinnamon", "cinnamon"}, {{"cinnamon-settings", "display"}}},
        {{"mate"}, {{"mate-display-properties"}}},
        {{"lxqt"}, {{"lxqt-config-monitor"}}},
        {{"lxde"}, {{"lxrandr"}}},
    };
    return toolsOf(currentDesktop, byDesktop);
}

// Xfce, MATE, LXQt and LXDE keep their network connections in NetworkManager's
// own editor, tried on every desktop.
std::vector<std::vector<std::string>> HomeSettingsLinks::networkSettingsTools(std::string_view currentDesktop) {
    static const DesktopTools byDesktop = {
        {{"gnome", "unity", "ubuntu", "pop"}, {{"gnome-control-center", "network"}}},
        {{"budgie"}, {{"budgie-control-center", "network"}}},
        {{"kde"},
         {{"kcmshell6", "kcm_networkmanagement"}, {"kcmshell5", "kcm_networkmanagement"},
          {"systemsettings", "kcm_networkmanagement"}, {"systemsettings5", "kcm_networkmanagement"}}},
        {{"x-cinnamon", "cinnamon"}, {{"cinnamon-settings", "network"}}},
    };
    return toolsOf(currentDesktop, byDesktop);
}

std::vector<std::vector<std::string>> HomeSettingsLinks::standaloneNetworkTools() { return {{"nm-connection-editor"}}; }

// On LXDE, lxrandr is the desktop's own tool as well, so it can be tried a second time here after
// failing.
std::vector<std::vector<std::string>> HomeSettingsLinks::standaloneDisplayTools() { return {{"arandr"}, {"lxrandr"}}; }

HomeSettingsLinks::HomeSettingsLinks(std::optional<std::string> busAddress)
    : address_(std::move(busAddress)), queue_(DispatchQueue::make("app.tarnwick.home.settings-links")) {}

HomeSettingsLinks::~HomeSettingsLinks() = default;

std::string_view HomeSettingsLinks::panelName(HomeSettingsPanel panel) {
    switch (panel) {
        case HomeSettingsPanel::displays: return "display";
        case HomeSettingsPanel::network: return "network";
        case HomeSettingsPanel::privacy: return "privacy";
        case HomeSettingsPanel::bluetooth: return "bluetooth";
    }
    return "display";
}

void HomeSettingsLinks::open(HomeSettingsPanel panel) {
    // These two have programs to fall back on, so they take the longer route, with an empty
    // callback since nobody waits for the result.
    if (panel == HomeSettingsPanel::displays) return openDisplays({});
    if (panel == HomeSettingsPanel::network) return openNetwork({});
    const std::string name(panelName(panel));
    // The job holds copies of the address and name and not this, so it does not depend on the
    // object still being there when it runs. The outcome goes only to the log.
    queue_->async([address = address_, name] { launchOverBus(address, name); });
}

void HomeSettingsLinks::openDisplays(std::function<void(bool opened)> done) {
    queue_->async([address = address_, done = std::move(done)] {
        // Read when the job runs, not when the call is made.
        const std::string desktop = Environment::value("XDG_CURRENT_DESKTOP");
        const bool opened = openPanel(address, "display", displaySettingsTools(desktop), standaloneDisplayTools());
        if (!opened)
            kLog.notice("[home] no display settings app on this desktop (\"{}\"): xrandr arranges the displays",
                        desktop);
        // Called once, after success or failure alike; it may be empty, as it is when open calls
        // this.
        if (done) done(opened);
    });
}

void HomeSettingsLinks::openNetwork(std::function<void(bool opened)> done) {
    queue_->async([address = address_, done = std::move(done)] {
        const std::string desktop = Environment::value("XDG_CURRENT_DESKTOP");
        // With "XFCE" the table has no row, so the tool list is empty and does not count as GNOME:
        // the bus is asked first, then nm-connection-editor is tried.
        const bool opened = openPanel(address, "network", networkSettingsTools(desktop), standaloneNetworkTools());
        if (!opened)
            kLog.notice("[home] no network settings app on this desktop (\"{}\"): nmcli sets up the connections",
                        desktop);
        if (done) done(opened);
    });
}

}  // namespace tarnwick
