#include "display/X11WindowList.hpp"

#include <memory>

#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

constexpr int kOverrideRedirectLayer = 101;

std::vector<WindowInfo> readWindows(x11::Server& server) {
    std::vector<WindowInfo> out;
    // Bottom to top.
    std::vector<x11::Window> stack = server.windowList(server.root(), server.atom("_NET_CLIENT_LIST_STACKING", true));
    if (stack.empty()) stack = server.children(server.root());
    const x11::Atom pidAtom = server.atom("_NET_WM_PID", true);
    const x11::Atom opacityAtom = server.atom("_NET_WM_WINDOW_OPACITY", true);

    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const x11::Window w = *it;
        auto state = server.windowState(w);
        if (!state || !state->viewable || state->inputOnly) continue;
        auto placement = server.windowPlacement(w);
        if (!placement) continue;
        WindowInfo info;
        info.number = w;
        info.bounds = DisplayRect{double(placement->x), double(placement->y), double(placement->width),
                                  double(placement->height)};
        info.layer = state->overrideRedirect ? kOverrideRedirectLayer : 0;
        if (auto pid = server.cardinal(w, pidAtom)) info.pid = static_cast<int32_t>(*pid);
        if (auto opacity = server.cardinal(w, opacityAtom)) info.alpha = double(*opacity) / double(0xFFFFFFFFu);
        out.push_back(info);
    }
    return out;
}

}  // namespace

WindowListSource x11WindowListSource(std::string displayName) {
    auto handle = std::make_shared<x11::ServerHandle>(std::move(displayName));
    return [handle] {
        auto server = handle->get();
        return server ? readWindows(*server) : std::vector<WindowInfo>{};
    };
}

}  // namespace tarnwick
