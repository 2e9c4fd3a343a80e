#include "display/x11/X11DisplayConfiguration.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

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

DisplayRect rectOf(const Monitor& m) { return x11::monitorRect(m); }

std::string placeText(const Monitor& m) { return fmt::format("{}x{}+{}+{}", m.width, m.height, m.x, m.y); }

}  // namespace

class X11DisplayConfiguration::Transaction : public DisplayConfigurationTransaction {
public:
    explicit Transaction(std::shared_ptr<x11::Server> server) : server_(std::move(server)) {
        model_ = server_->monitors();
        for (const auto& m : model_) kinds_[m.name] = kindOf(server_->displayName(), m);
    }

    DisplayConfigurationResult configureMirror(DisplayID display, std::optional<DisplayID> master) override {
        auto* d = find(display);
        if (!d) return displayConfigurationIllegalArgument;
        if (master) {
            auto* m = find(*master);
            if (!m || *master == display || kind(display) == MonitorKind::other) return displayConfigurationIllegalArgument;
            d->x = m->x;
            d->y = m->y;
            d->width = m->width;
            d->height = m->height;
            mirrored_.insert(display);
            placed_.erase(display);
            ownDesktop_.erase(display);
            return displayConfigurationSuccess;
        }
        bool inSet = false;
        mirrorRoot(server_->displayName(), model_, display, &inSet);
        // A display of the server's own outputs keeps its place; a virtual one
        // gets its own size back and stands beside the main display (and, once
        // complete, beside whatever stands there).
        if (!inSet || kind(display) != MonitorKind::ours) return displayConfigurationSuccess;
        if (auto record = x11::virtualDisplayRecord(server_->displayName(), display)) {
            d->width = static_cast<uint32_t>(record->current.pixelWidth);
            d->height = static_cast<uint32_t>(record->current.pixelHeight);
        }
        if (auto* main = find(mainOf(server_->displayName(), model_)); main && main->name != display) {
            d->x = main->x + static_cast<int32_t>(main->width);
            d->y = main->y;
        }
        mirrored_.erase(display);
        ownDesktop_.insert(display);
        return displayConfigurationSuccess;
    }

    // The main display's origin moves every display not placed in this
    // transaction by as much: each keeps its offset from the main display.
    DisplayConfigurationResult configureOrigin(DisplayID display, int32_t x, int32_t y) override {
        auto* d = find(display);
        if (!d || kind(display) == MonitorKind::other) return displayConfigurationIllegalArgument;
        if (display == mainOf(server_->displayName(), model_)) {
            const int64_t dx = int64_t(x) - d->x, dy = int64_t(y) - d->y;
            for (auto& m : model_)
                if (m.name != display && kind(m.name) != MonitorKind::other && !placed_.count(m.name)) {
                    m.x = static_cast<int32_t>(m.x + dx);
                    m.y = static_cast<int32_t>(m.y + dy);
                }
        } else {
            placed_.insert(display);
            mirrored_.erase(display);
            if (kind(display) == MonitorKind::ours) ownDesktop_.insert(display);
        }
        d->x = x;
        d->y = y;
        return displayConfigurationSuccess;
    }

    DisplayConfigurationResult complete(DisplayConfigureOption) override {
        if (done_) return displayConfigurationIllegalArgument;
        done_ = true;
        const auto movedAside = standApart();
        shiftIntoScreen();
        DisplayConfigurationResult result;
        {
            std::lock_guard guard(server_->requestMutex());
            server_->grab();
            result = apply();
            server_->ungrab();
        }
        if (result == displayConfigurationSuccess)
            for (const auto& [display, covered] : movedAside) logMovedAside(display, covered);
        return result;
    }

    void cancel() override { done_ = true; }

private:
    X11MonitorKind kind(DisplayID id) const {
        auto it = kinds_.find(id);
        return it == kinds_.end() ? X11MonitorKind::other : it->second;
    }

    Monitor* find(DisplayID id) {
        auto it = std::find_if(model_.begin(), model_.end(), [&](const Monitor& m) { return m.name == id; });
        return it == model_.end() ? nullptr : &*it;
    }

    // No display of ours that this transaction makes its own desktop stands
    // on one of the person's screens or on another display of ours: one that
    // would is slid along its row to the nearest free place. The displays
    // moved aside, with what they would have covered.
    std::vector<std::pair<DisplayID, DisplayID>> standApart() {
        std::vector<DisplayRect> taken;
        std::vector<DisplayID> takenBy;
        for (const auto& m : model_) {
            const bool untouchedDesktop = kind(m.name) == MonitorKind::ours && !ownDesktop_.count(m.name) &&
                                          !mirrored_.count(m.name) && !inMirrorSet(m.name);
            if (kind(m.name) == MonitorKind::screen || untouchedDesktop) {
                taken.push_back(rectOf(m));
                takenBy.push_back(m.name);
            }
        }
        std::vector<std::pair<DisplayID, DisplayID>> movedAside;
        for (DisplayID id : ownDesktop_) {
            auto* d = find(id);
            if (!d) continue;
            const DisplayRect wanted = rectOf(*d);
            const DisplayPoint free = nearestFreePlace(wanted, taken);
            if (free.x != wanted.x) {
                for (size_t i = 0; i < taken.size(); ++i)
                    if (overlaps(wanted, taken[i])) {
                        movedAside.push_back({id, takenBy[i]});
                        break;
                    }
                d->x = static_cast<int32_t>(free.x);
            }
            taken.push_back(rectOf(*d));
            takenBy.push_back(id);
        }
        return movedAside;
    }

    bool inMirrorSet(DisplayID id) {
        bool inSet = false;
        mirrorRoot(server_->displayName(), model_, id, &inSet);
        return inSet;
    }

    void logMovedAside(DisplayID display, DisplayID covered) {
        const Monitor *d = find(display), *c = find(covered);
        if (!d || !c) return;
        const std::string what = kind(covered) == MonitorKind::screen ? "the screen " + c->nameText
                                                                      : "the display \"" + c->nameText + "\"";
        displayLog().notice("Tarnwick: display {} would stand on {} ({}); it stands beside it at +{}+{}", display, what,
                            placeText(*c), d->x, d->y);
    }

    // An X screen begins at its top left: a display placed to the left of
    // (or above) the others moves them right (or down) by as much instead,
    // so every display keeps its place relative to the others. Another
    // program's monitor stays where it is.
    void shiftIntoScreen() {
        int32_t left = 0, top = 0;
        for (const auto& m : model_)
            if (kind(m.name) != MonitorKind::other) {
                left = std::min(left, m.x);
                top = std::min(top, m.y);
            }
        if (left == 0 && top == 0) return;
        for (auto& m : model_)
            if (kind(m.name) != MonitorKind::other) {
                m.x -= left;
                m.y -= top;
            }
    }

    // Under the grab: every step or none.
    DisplayConfigurationResult apply() {
        x11::ScreenChangeRecord record(*server_);
        const auto current = server_->monitors();
        const auto screen = server_->screenSize();
        record.noteOutputPlaces();
        std::vector<Monitor> changedVirtual;
        std::vector<std::pair<Monitor, Monitor>> movedOutputs;  // (before, after)
        DisplayConfigurationResult result = displayConfigurationSuccess;
        for (const auto& wanted : model_) {
            if (kind(wanted.name) == MonitorKind::other) continue;
            auto was = std::find_if(current.begin(), current.end(), [&](const Monitor& m) { return m.name == wanted.name; });
            if (was == current.end()) {
                result = displayConfigurationIllegalArgument;  // it went away meanwhile
                break;
            }
            if (sameRect(*was, wanted)) continue;
            if (kind(wanted.name) == MonitorKind::ours) {
                if (!record.fitScreen(wanted.x, wanted.y, wanted.width, wanted.height) ||
                    !x11::placeVirtualDisplay(*server_, wanted)) {
                    result = displayConfigurationFailure;
                    break;
                }
                changedVirtual.push_back(*was);
            } else {
                if (was->width != wanted.width || was->height != wanted.height ||
                    !record.moveOutput(wanted.outputs.front(), wanted.x, wanted.y)) {
                    result = displayConfigurationFailure;
                    break;
                }
                movedOutputs.push_back({*was, wanted});
            }
        }
        if (result != displayConfigurationSuccess) {
            for (const auto& before : changedVirtual) x11::placeVirtualDisplay(*server_, before);
            for (const auto& [before, after] : movedOutputs) record.moveOutput(before.outputs.front(), before.x, before.y);
            record.setScreenSize(screen.width, screen.height);
            displayLog().notice("Tarnwick: the X server refused a display configuration step; nothing was changed");
        } else {
            // A display that left the side of the screen (to mirror it, say)
            // gives back the room it took there.
            record.shrinkScreen();
        }
        return result;
    }

    std::shared_ptr<x11::Server> server_;
    std::vector<Monitor> model_;
    std::map<DisplayID, X11MonitorKind> kinds_;
    std::set<DisplayID> placed_;      // given an origin of their own here
    std::set<DisplayID> mirrored_;    // made to mirror another display here
    std::set<DisplayID> ownDesktop_;  // displays of ours made their own desktop here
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

}  // namespace tarnwick
