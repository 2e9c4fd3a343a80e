#include "display/x11/X11DisplayConfiguration.hpp"

#include <algorithm>
#include <map>

#include "display/x11/X11DisplayLayout.hpp"
#include "display/x11/X11DisplayRegistry.hpp"
#include "display/x11/X11MonitorGeometry.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"

namespace tarnwick {

// What a monitor of the X screen is to a configuration: a virtual display of
// this process (which may have taken a spare output, yet stays virtual), one
// of the person's screens (the server's own outputs), or another program's
// monitor, which no configuration moves.
enum class X11MonitorKind { ours, screen, other };

namespace {

using x11::Monitor;
using MonitorKind = X11MonitorKind;

bool sameRect(const Monitor& a, const Monitor& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

MonitorKind kindOf(const std::string& server, const Monitor& m) {
    if (x11::virtualDisplayRecord(server, m.name)) return MonitorKind::ours;
    return m.outputs.empty() ? MonitorKind::other : MonitorKind::screen;
}

DisplayID mainOf(const std::string& server, const std::vector<Monitor>& monitors) {
    for (const auto& m : monitors)
        if (m.primary) return m.name;
    for (const auto& m : monitors)
        if (kindOf(server, m) == MonitorKind::screen) return m.name;
    return monitors.empty() ? 0 : monitors.front().name;
}

// The display `id` mirrors (0 for none) under the shared-rectangle rule.
DisplayID mirrorRoot(const std::string& server, const std::vector<Monitor>& monitors, DisplayID id,
                     bool* inSet = nullptr) {
    auto self = std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.name == id; });
    if (inSet) *inSet = false;
    if (self == monitors.end()) return 0;
    std::vector<DisplayID> group;
    for (const auto& m : monitors)
        if (sameRect(m, *self)) group.push_back(m.name);
    if (group.size() < 2) return 0;
    if (inSet) *inSet = true;
    DisplayID main = mainOf(server, monitors);
    DisplayID root = std::find(group.begin(), group.end(), main) != group.end()
                         ? main
                         : *std::min_element(group.begin(), group.end());
    return root == id ? 0 : root;
}

}  // namespace

// A transaction gathers what it is asked (which display mirrors which, the
// places asked for) and, once complete, lays every display of this process
// out again with those asks under one grab (X11DisplayLayout): a display
// never covers a screen or another display, and a screen moves only as far
// as a display asked for a place left of (above) it needs.
class X11DisplayConfiguration::Transaction : public DisplayConfigurationTransaction {
public:
    explicit Transaction(std::shared_ptr<x11::Server> server) : server_(std::move(server)) {
        model_ = x11::monitorsFollowingOutputs(*server_);
        for (const auto& m : model_) kinds_[m.name] = kindOf(server_->displayName(), m);
        main_ = mainOf(server_->displayName(), model_);
    }

    DisplayConfigurationResult configureMirror(DisplayID display, std::optional<DisplayID> master) override {
        if (!find(display)) return displayConfigurationIllegalArgument;
        if (master) {
            // Only a display of this process follows another here; a screen keeps its own picture.
            if (!find(*master) || *master == display || kind(display) != MonitorKind::ours)
                return displayConfigurationIllegalArgument;
            asked_[display] = AskedPlace::mirrorOf(*master == main_ ? 0 : *master);
            origins_.erase(display);
            return displayConfigurationSuccess;
        }
        // A screen keeps its place; a display of this process that mirrors
        // gets its own size back beside the main display.
        if (kind(display) != MonitorKind::ours) return displayConfigurationSuccess;
        bool inSet = false;
        mirrorRoot(server_->displayName(), model_, display, &inSet);
        const auto record = x11::virtualDisplayRecord(server_->displayName(), display);
        const bool mirrors = inSet || (record && record->asked.kind == AskedPlace::Kind::mirror) ||
                             (asked_.count(display) && asked_[display].kind == AskedPlace::Kind::mirror);
        if (mirrors) asked_[display] = AskedPlace::beside();
        return displayConfigurationSuccess;
    }

    DisplayConfigurationResult configureOrigin(DisplayID display, int32_t x, int32_t y) override {
        if (!find(display) || kind(display) == MonitorKind::other) return displayConfigurationIllegalArgument;
        if (display == main_) mainAt_ = x11::ScreenPoint{x, y};
        else origins_[display] = x11::ScreenPoint{x, y};
        return displayConfigurationSuccess;
    }

    DisplayConfigurationResult complete(DisplayConfigureOption) override {
        if (done_) return displayConfigurationIllegalArgument;
        done_ = true;
        const x11::LayoutAsk ask = layoutAsk();
        bool laidOut = false;
        std::vector<Monitor> before, after;
        {
            std::lock_guard guard(server_->requestMutex());
            server_->grab();
            before = x11::deskPlaces(*server_);
            laidOut = x11::layOutVirtualDisplays(*server_, ask);
            after = x11::deskPlaces(*server_);
            server_->ungrab();
        }
        x11::carryWindowsAlong(server_->displayName(), before, after);
        return laidOut ? displayConfigurationSuccess : displayConfigurationFailure;
    }

    void cancel() override { done_ = true; }

private:
    X11MonitorKind kind(DisplayID id) const {
        auto it = kinds_.find(id);
        return it == kinds_.end() ? X11MonitorKind::other : it->second;
    }

    const Monitor* find(DisplayID id) const {
        auto it = std::find_if(model_.begin(), model_.end(), [&](const Monitor& m) { return m.name == id; });
        return it == model_.end() ? nullptr : &*it;
    }

    // The asks as offsets from the main display: an origin in this
    // transaction's coordinates, where the main display stands at its own
    // origin (the one given it here, else where it stands).
    x11::LayoutAsk layoutAsk() const {
        x11::LayoutAsk ask;
        ask.asked = asked_;
        const Monitor* main = find(main_);
        const x11::ScreenPoint mainAt = mainAt_.value_or(main ? x11::ScreenPoint{main->x, main->y} : x11::ScreenPoint{});
        const DisplayRect mainRect{double(mainAt.x), double(mainAt.y), main ? double(main->width) : 0.0,
                                   main ? double(main->height) : 0.0};
        for (const auto& [id, at] : origins_) {
            if (kind(id) == MonitorKind::ours) {
                const auto record = x11::virtualDisplayRecord(server_->displayName(), id);
                const Monitor* d = find(id);
                const double width = record && record->current.pixelWidth > 0 ? double(record->current.pixelWidth)
                                                                               : double(d->width);
                const double height = record && record->current.pixelHeight > 0 ? double(record->current.pixelHeight)
                                                                                 : double(d->height);
                ask.asked[id] = AskedPlace::chosenAt({double(at.x), double(at.y), width, height}, mainRect);
            } else {
                ask.screenOffsets[id] = {at.x - mainAt.x, at.y - mainAt.y};
            }
        }
        for (const auto& [id, place] : ask.asked) ask.placing.insert(id);
        return ask;
    }

    std::shared_ptr<x11::Server> server_;
    std::vector<Monitor> model_;  // the monitors as the transaction began
    std::map<DisplayID, X11MonitorKind> kinds_;
    DisplayID main_ = 0;
    std::optional<x11::ScreenPoint> mainAt_;           // the main display's origin given here
    std::map<DisplayID, AskedPlace> asked_;            // mirrors and own desktops asked for here
    std::map<DisplayID, x11::ScreenPoint> origins_;    // origins given here, the main display's aside
    bool done_ = false;
};

std::shared_ptr<X11DisplayConfiguration> X11DisplayConfiguration::connect(const std::string& displayName) {
    // A test copy never changes the real desktop.
    return connect(displayName, isRunningUnderTestHost() ? Changes::refused : Changes::allowed);
}

std::shared_ptr<X11DisplayConfiguration> X11DisplayConfiguration::connect(const std::string& displayName, Changes changes) {
    auto server = x11::sharedServer(displayName);
    if (!server) return nullptr;
    return std::make_shared<X11DisplayConfiguration>(server, changes);
}

X11DisplayConfiguration::X11DisplayConfiguration(std::shared_ptr<x11::Server> server, Changes changes)
    : server_(std::move(server)), changes_(changes) {}

std::vector<DisplayID> X11DisplayConfiguration::onlineDisplayIDs() {
    std::vector<DisplayID> ids;
    for (const auto& m : monitors()) ids.push_back(m.name);
    return ids;
}

DisplayID X11DisplayConfiguration::mainDisplayID() { return mainOf(server_->displayName(), monitors()); }

DisplayRect X11DisplayConfiguration::bounds(DisplayID display) {
    for (const auto& m : monitors())
        if (m.name == display) return x11::monitorRect(m);
    return DisplayRect{};
}

DisplayID X11DisplayConfiguration::mirrorsDisplay(DisplayID display) {
    return mirrorRoot(server_->displayName(), monitors(), display);
}

bool X11DisplayConfiguration::isInMirrorSet(DisplayID display) {
    bool inSet = false;
    mirrorRoot(server_->displayName(), monitors(), display, &inSet);
    return inSet;
}

std::vector<x11::Monitor> X11DisplayConfiguration::monitors() {
    // A read-only configuration changes nothing, a monitor left behind included.
    return changes_ == Changes::refused ? server_->monitors() : x11::monitorsFollowingOutputs(*server_);
}

bool X11DisplayConfiguration::isOnline(DisplayID display) { return server_->monitor(display).has_value(); }

bool X11DisplayConfiguration::isActive(DisplayID display) {
    auto m = server_->monitor(display);
    return m && m->width > 0 && m->height > 0;
}

bool X11DisplayConfiguration::isAsleep(DisplayID) { return false; }

bool X11DisplayConfiguration::isBuiltin(DisplayID display) {
    auto m = server_->monitor(display);
    if (!m) return false;
    for (auto output : m->outputs) {
        auto name = server_->outputName(output).value_or("");
        for (const char* prefix : {"eDP", "LVDS", "DSI"})
            if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::optional<std::string> X11DisplayConfiguration::uuidString(DisplayID display) {
    auto m = server_->monitor(display);
    if (!m) return std::nullopt;
    return x11::displayIdentity(*server_, *m);
}

std::unique_ptr<DisplayConfigurationTransaction> X11DisplayConfiguration::beginConfiguration() {
    if (changes_ == Changes::refused || server_->isBroken()) return nullptr;
    return std::make_unique<Transaction>(server_);
}

void X11DisplayConfiguration::arrangeDisplays() {
    if (changes_ == Changes::refused || server_->isBroken()) return;
    if (x11::virtualDisplaysOn(server_->displayName()).empty()) return;
    std::vector<Monitor> before, after;
    {
        std::lock_guard guard(server_->requestMutex());
        server_->grab();
        before = x11::deskPlaces(*server_);
        x11::layOutVirtualDisplays(*server_);
        after = x11::deskPlaces(*server_);
        server_->ungrab();
    }
    x11::carryWindowsAlong(server_->displayName(), before, after);
}

bool X11DisplayConfiguration::standsAside(DisplayID display) {
    const auto record = x11::virtualDisplayRecord(server_->displayName(), display);
    return record && record->aside;
}

}  // namespace tarnwick
