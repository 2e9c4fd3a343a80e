/*
 * Lists X11 windows and moves them, working from window state, placement and properties read
 * afresh on each call. x11WindowListSource gives a closure that snapshots the viewable windows
 * front to back through one shared ServerHandle. The client functions instead take the shared
 * server for a display name and build their records with readClient. A window can vanish between
 * listing and reading, so a failed state or placement read leaves that window out. A move goes
 * through the window manager when it announces support, else straight to the window, and is then
 * confirmed by polling.
 */
#include "display/X11WindowList.hpp"

#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/x11/X11Server.hpp"

namespace tarnwick {

namespace {

// Override-redirect windows bypass the window manager, as menus and tooltips do, so they get a
// layer above the 0 of ordinary windows.
constexpr int kOverrideRedirectLayer = 101;

std::vector<WindowInfo> readWindows(x11::Server& server) {
    std::vector<WindowInfo> out;
    // Bottom to top.
    std::vector<x11::Window> stack = server.windowList(server.root(), server.atom("_NET_CLIENT_LIST_STACKING", true));
    // Without a stacking list from a window manager, the root's direct children stand in for it.
    if (stack.empty()) stack = server.children(server.root());
    const x11::Atom pidAtom = server.atom("_NET_WM_PID", true);
    const x11::Atom opacityAtom = server.atom("_NET_WM_WINDOW_OPACITY", true);

    // Walked in reverse, so the result runs from the topmost window to the bottom one.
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
        // The property is a 32-bit fraction of full opacity: 0xFFFFFFFF gives 1.0 and 0x7FFFFFFF
        // about 0.5. A window without it keeps the default alpha of WindowInfo.
        if (auto opacity = server.cardinal(w, opacityAtom)) info.alpha = double(*opacity) / double(0xFFFFFFFFu);
        out.push_back(info);
    }
    return out;
}

}  // namespace

WindowListSource x11WindowListSource(std::string displayName) {
    auto handle = std::make_shared<x11::ServerHandle>(std::move(displayName));
    // The closure owns the handle, so copies of the source share it. The server is fetched on each
    // call, and when there is none the list is empty, which a caller cannot tell from a screen
    // without windows.
    return [handle] {
        auto server = handle->get();
        return server ? readWindows(*server) : std::vector<WindowInfo>{};
    };
}


namespace {

constexpr x11::Atom kAtomType = 4;     // the predefined ATOM type
constexpr x11::Atom kStringType = 31;  // the predefined STRING type
// The X protocol's StaticGravity: the position given is that of the client window itself, not of
// the frame a window manager draws around it.
constexpr uint32_t kStaticGravity = 10;

std::vector<x11::Atom> atomList(x11::Server& server, x11::Window w, const char* name) {
    std::vector<x11::Atom> atoms;
    auto bytes = server.property(w, server.atom(name, true), kAtomType, 4096);
    if (!bytes || bytes->size() < 4) return atoms;
    // Whole 4-byte atoms only: 10 bytes give 2 atoms and the last 2 bytes are dropped. The copy
    // relies on x11::Atom being 4 bytes wide.
    atoms.resize(bytes->size() / 4);
    std::memcpy(atoms.data(), bytes->data(), atoms.size() * 4);
    return atoms;
}

bool holds(const std::vector<x11::Atom>& atoms, x11::Atom atom) {
    // noAtom matches nothing, even if the list holds it, so a name that did not resolve to an atom
    // cannot set a flag.
    if (atom == x11::noAtom) return false;
    for (x11::Atom a : atoms)
        if (a == atom) return true;
    return false;
}

// WM_CLASS holds "instance\0class\0": the class part, else the instance.
std::string appClass(x11::Server& server, x11::Window w) {
    auto bytes = server.property(w, server.atom("WM_CLASS", true), kStringType, 1024);
    if (!bytes) return {};
    const std::string all = stringOf(*bytes);
    // For "xterm\0XTerm\0" the first NUL is at 5, so the instance is "xterm"; the rest is cut at
    // its own NUL and gives "XTerm".
    const size_t end = all.find('\0');
    const std::string instance = all.substr(0, end);
    if (end == std::string::npos) return instance;
    std::string cls = all.substr(end + 1);
    if (auto nul = cls.find('\0'); nul != std::string::npos) cls.resize(nul);
    return cls.empty() ? instance : cls;
}

std::string title(x11::Server& server, x11::Window w) {
    // The UTF-8 name of the desktop convention wins; the older WM_NAME is read only when that
    // property yields nothing.
    if (auto name = server.property(w, server.atom("_NET_WM_NAME", true), server.atom("UTF8_STRING", true), 4096))
        return stringOf(*name);
    if (auto name = server.property(w, server.atom("WM_NAME", true), kStringType, 4096)) return stringOf(*name);
    return {};
}

// Unlike readWindows, this keeps windows that are not viewable and records the fact, so minimised
// clients stay in the list. Nothing comes back for input-only windows or ones whose state or
// placement cannot be read.
std::optional<ClientWindow> readClient(x11::Server& server, x11::Window w) {
    auto state = server.windowState(w);
    if (!state || state->inputOnly) return std::nullopt;
    auto placement = server.windowPlacement(w);
    if (!placement) return std::nullopt;
    ClientWindow c;
    c.number = w;
    c.viewable = state->viewable;
    c.normal = !state->overrideRedirect;
    c.frame = DisplayRect{double(placement->x), double(placement->y), double(placement->width),
                          double(placement->height)};
    if (auto pid = server.cardinal(w, server.atom("_NET_WM_PID", true))) c.pid = static_cast<int32_t>(*pid);
    c.appClass = appClass(server, w);
    c.title = title(server, w);
    const auto states = atomList(server, w, "_NET_WM_STATE");
    c.hidden = holds(states, server.atom("_NET_WM_STATE_HIDDEN", true));
    c.fullScreen = holds(states, server.atom("_NET_WM_STATE_FULLSCREEN", true));
    c.skipTaskbar = holds(states, server.atom("_NET_WM_STATE_SKIP_TASKBAR", true));
    const auto types = atomList(server, w, "_NET_WM_WINDOW_TYPE");
    // A declared type can only take normal away: an override-redirect window stays not normal
    // whatever its type, and a window that declares no type keeps the value set above.
    if (!types.empty())
        c.normal = c.normal && (holds(types, server.atom("_NET_WM_WINDOW_TYPE_NORMAL", true)) ||
                                holds(types, server.atom("_NET_WM_WINDOW_TYPE_DIALOG", true)));
    return c;
}

// A window manager that says it speaks _NET_MOVERESIZE_WINDOW.
bool managerMoves(x11::Server& server) {
    const x11::Atom check = server.atom("_NET_SUPPORTING_WM_CHECK", true);
    // _NET_SUPPORTED is consulted only when the check window is present as well, the sign that a
    // manager has announced itself.
    if (server.windowList(server.root(), check).empty()) return false;
    return holds(atomList(server, server.root(), "_NET_SUPPORTED"), server.atom("_NET_MOVERESIZE_WINDOW", true));
}

bool within(const DisplayRect& a, const DisplayRect& b, double slack) {
    return std::abs(a.x - b.x) <= slack && std::abs(a.y - b.y) <= slack && std::abs(a.width - b.width) <= slack &&
           std::abs(a.height - b.height) <= slack;
}

}  // namespace

// Nothing means the server could not be reached or broke on the way; an empty vector means it
// answered and there are no clients.
std::optional<std::vector<ClientWindow>> x11ClientWindows(const std::string& displayName) {
    auto server = x11::sharedServer(displayName);
    if (!server) return std::nullopt;
    std::vector<x11::Window> list = server->windowList(server->root(), server->atom("_NET_CLIENT_LIST", true));
    // An empty client list is believed when a window manager is present. Only without one are the
    // root's children used instead.
    if (list.empty() && server->windowList(server->root(), server->atom("_NET_SUPPORTING_WM_CHECK", true)).empty())
        list = server->children(server->root());
    std::vector<ClientWindow> out;
    for (x11::Window w : list)
        if (auto c = readClient(*server, w)) out.push_back(std::move(*c));
    // Tested after the reads, because a connection lost halfway would otherwise pass off a partial
    // list as complete.
    if (server->isBroken()) return std::nullopt;
    return out;
}

std::optional<ClientWindow> x11ClientWindow(const std::string& displayName, uint32_t window) {
    auto server = x11::sharedServer(displayName);
    if (!server) return std::nullopt;
    return readClient(*server, window);
}

// Returns true only once the window is seen within slack of the target on all four values. The
// target is compared unrounded while whole pixels are requested: for x = 100.4 the request is 100,
// so slack has to be at least 0.4 to match.
bool x11MoveResizeClient(const std::string& displayName, uint32_t window, const DisplayRect& target, double slack,
                         double waitSeconds) {
    auto server = x11::sharedServer(displayName);
    if (!server) return false;
    xcb_connection_t* c = server->connection();
    const auto x = int32_t(std::lround(target.x)), y = int32_t(std::lround(target.y));
    const auto width = uint32_t(std::lround(target.width)), height = uint32_t(std::lround(target.height));
    if (managerMoves(*server)) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        // Asked for without the flag the lookups pass, since the message needs a real atom as its
        // type.
        message.type = server->atom("_NET_MOVERESIZE_WINDOW");
        // x, y, width and height given; the request comes from a pager-like tool.
        message.data.data32[0] = kStaticGravity | (0xFu << 8) | (2u << 12);
        // Negative positions travel as two's complement: -5 is sent as 0xFFFFFFFB.
        message.data.data32[1] = uint32_t(x);
        message.data.data32[2] = uint32_t(y);
        message.data.data32[3] = width;
        message.data.data32[4] = height;
        // Sent to the root with the substructure masks, which is how a client message reaches the
        // window manager; the window itself is not the destination.
        xcb_send_event(c, 0, server->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // The values must stand in the order of the mask bits: x, y, width, height.
        const uint32_t values[] = {uint32_t(x), uint32_t(y), width, height};
        xcb_configure_window(c, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    }
    // xcb buffers requests, so without the flush the move could still be unsent when the wait
    // begins.
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    for (;;) {
        auto placement = server->windowPlacement(window);
        if (placement && within(DisplayRect{double(placement->x), double(placement->y), double(placement->width),
                                            double(placement->height)},
                                target, slack))
            return true;
        // Checked after the comparison, so a wait of 0 still gets one look. A window that has gone
        // ends the wait at once.
        if (!placement || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tarnwick
