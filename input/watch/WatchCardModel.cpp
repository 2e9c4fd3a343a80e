#include "input/watch/WatchCardModel.hpp"

namespace tarnwick {

WatchCommand watchCommand(WatchViewPhase phase, bool featureEnabled) {
    using P = WatchViewPhase;
    WatchCommand c;
    auto set = [&](const char* title, const char* help, const char* status, std::optional<WatchAction> action) {
        c.titleKey = title;
        c.helpKey = help;
        if (featureEnabled && status) c.statusKey = status;
        c.action = action;
        c.isEnabled = action.has_value() && phase != P::openLid;
    };
    switch (phase) {
        case P::ready: set("watch_on_imac", "watch_on_imac", nullptr, WatchAction::watch); break;
        case P::preparing: set("watch_on_imac", "watch_on_imac", "watch_on_imac", std::nullopt); break;
        case P::watching: set("come_back", "input_target", "watching_title", WatchAction::comeBack); break;
        case P::returning: set("watch_on_imac", "watch_on_imac", "watch_on_imac", std::nullopt); break;
        case P::updateReceiver:
            set("update_receiver", "update_receiver", "update_receiver", WatchAction::updateReceiver);
            break;
        case P::permissionRequired:
            set("permission_required", "permission_required", "permission_required", WatchAction::allowPermission);
            break;
        case P::shortcutUnavailable:
            set("watch_on_imac", "watch_on_imac", "shortcut_unavailable", WatchAction::retry);
            break;
        case P::failed: set("watch_on_imac", "watch_on_imac", "failed", WatchAction::retry); break;
        case P::openLid: set("open_lid", "open_lid", "open_lid", WatchAction::openLid); break;
        case P::localPlayback: set("take_display", "take_display", "take_display", WatchAction::takeDisplay); break;
    }
    return c;
}

std::string watchCardTitleKey(WatchViewPhase phase) {
    using P = WatchViewPhase;
    switch (phase) {
        case P::watching: return "watching_title";
        case P::updateReceiver: return "update_receiver";
        case P::permissionRequired: return "permission_required";
        case P::shortcutUnavailable: return "shortcut_unavailable";
        case P::failed: return "failed";
        case P::openLid: return "open_lid";
        case P::localPlayback: return "take_display";
        default: return "watch_on_imac";
    }
}

std::string withWatchName(const std::string& text, const std::string& name) {
    static const std::string placeholder = "%{name}";
    std::string out;
    size_t at = 0;
    for (size_t found; (found = text.find(placeholder, at)) != std::string::npos; at = found + placeholder.size())
        out += text.substr(at, found - at) + name;
    return out + text.substr(at);
}

std::optional<WatchRect> watchCardPlacement(const std::vector<WatchScreen>& screens, double width, double height) {
    for (const auto& screen : screens) {
        if (screen.isVirtual) continue;
        const auto& v = screen.visibleFrame;
        if (v.width < width || v.height < height) continue;
        return WatchRect{v.x + v.width / 2 - width / 2, v.y + v.height / 2 - height / 2, width, height};
    }
    return std::nullopt;
}

}  // namespace tarnwick
