/*
 * Lists an X desktop's windows for the layout keeper and moves them back on request. A listing
 * records the ids it hands out, and a move is accepted only for an id from the latest listing
 * whose window still stands where the caller last saw it. Display questions go to the display
 * configuration, and input questions to the raw event reader.
 */
#include "builtin/x11/X11WindowLayoutAccess.hpp"

#include <chrono>
#include <cmath>

#include "builtin/WindowLayoutDisplays.hpp"
#include "builtin/x11/X11InputActivity.hpp"
#include "display/X11WindowList.hpp"

namespace tarnwick {

namespace {

constexpr double kListingSeconds = 0.5;
constexpr double kMoveWaitSeconds = 0.3;
constexpr double kSlack = 2;

TarnWindowLayout::Frame frameOf(const DisplayRect& r) { return {r.x, r.y, r.width, r.height}; }

// Each of the four values may differ by up to 2: an x of 100 matches 102 but not 103.
bool near(const TarnWindowLayout::Frame& a, const TarnWindowLayout::Frame& b) {
    return std::abs(a.x - b.x) <= kSlack && std::abs(a.y - b.y) <= kSlack && std::abs(a.width - b.width) <= kSlack &&
           std::abs(a.height - b.height) <= kSlack;
}

// A window the keeper may take: shown, of an app's own (a normal window, not
// a helper hidden from the task bar), not minimised or full screen, its owner
// known by process and class, big enough.
bool listable(const ClientWindow& c) {
    return c.viewable && c.normal && !c.skipTaskbar && !c.hidden && !c.fullScreen && c.pid && !c.appClass.empty() &&
           c.number != 0 && frameOf(c.frame).isUsable();
}

}  // namespace

// The input reader is built from the member, since the parameter has been moved from by then; this
// relies on displayName_ being declared first.
X11WindowLayoutAccess::X11WindowLayoutAccess(std::string displayName, std::shared_ptr<DisplayConfiguration> displays)
    : displayName_(std::move(displayName)),
      displays_(std::move(displays)),
      input_(std::make_unique<X11InputActivity>(displayName_)) {}

// Defined here because the header only declares X11InputActivity, and its unique_ptr needs the
// full type to delete it.
X11WindowLayoutAccess::~X11WindowLayoutAccess() = default;

bool X11WindowLayoutAccess::mouseButtonHeld() { return input_->buttonHeld(); }

uint64_t X11WindowLayoutAccess::interactionCount() { return input_->count(); }

std::optional<TarnWindowLayout::Frame> X11WindowLayoutAccess::displayBounds(uint32_t display) {
    if (!displays_) return std::nullopt;
    return windowLayoutDisplayBounds(*displays_, display);
}

std::optional<TarnWindowLayout::Anchor> X11WindowLayoutAccess::anchor(uint32_t excluded,
                                                                      const std::optional<std::string>& uuid) {
    if (!displays_) return std::nullopt;
    return windowLayoutAnchor(*displays_, excluded, uuid);
}

std::optional<std::vector<TarnWindowLayout::Window>> X11WindowLayoutAccess::windows() {
    // Cleared before anything can fail, so after a failed listing no window may be moved.
    listed_.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kListingSeconds);
    auto clients = x11ClientWindows(displayName_);
    // The deadline does not interrupt the query; an answer that took half a second or more is
    // thrown away as too old to act on.
    if (!clients || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::vector<TarnWindowLayout::Window> out;
    for (const auto& c : *clients) {
        if (!listable(c) || listed_.count(c.number)) continue;
        listed_.insert(c.number);
        out.push_back(TarnWindowLayout::Window{c.number, *c.pid, c.appClass, c.title, frameOf(c.frame)});
    }
    return out;
}

bool X11WindowLayoutAccess::move(const TarnWindowLayout::Move& m) {
    if (mouseButtonHeld() || !listed_.count(m.window.id)) return false;
    auto now = x11ClientWindow(displayName_, m.window.id);
    // A window that has moved or changed size since the caller's listing has been placed by
    // someone else, so it is left alone.
    if (!now || !frameOf(now->frame).isUsable() || !near(frameOf(now->frame), m.window.frame)) return false;
    if (now->hidden || now->fullScreen || !now->viewable) return false;
    // Asked again because the window lookup takes time, and a drag may have begun meanwhile.
    if (mouseButtonHeld()) return false;
    const auto& t = m.destination;
    return x11MoveResizeClient(displayName_, m.window.id, DisplayRect{t.x, t.y, t.width, t.height}, kSlack,
                               kMoveWaitSeconds);
}

}  // namespace tarnwick
