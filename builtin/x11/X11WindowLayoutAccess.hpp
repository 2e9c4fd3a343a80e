#pragma once
// The window layout keeper's access on an X desktop: the window manager's
// client windows (WM_CLASS's class as the app, _NET_WM_PID, _NET_WM_STATE),
// moved through _NET_MOVERESIZE_WINDOW; displays from the display
// configuration; the mouse buttons from the pointer and the count of key
// presses, clicks and drags from XInput2 raw events.

#include <memory>
#include <set>
#include <string>

#include "builtin/WindowLayoutAccess.hpp"

namespace tarnwick {

class DisplayConfiguration;
class X11InputActivity;

class X11WindowLayoutAccess : public WindowLayoutAccess {
public:
    // `displayName` "" is $DISPLAY.
    X11WindowLayoutAccess(std::string displayName, std::shared_ptr<DisplayConfiguration> displays);
    ~X11WindowLayoutAccess() override;

    bool mouseButtonHeld() override;
    uint64_t interactionCount() override;
    std::optional<TarnWindowLayout::Frame> displayBounds(uint32_t display) override;
    std::optional<TarnWindowLayout::Anchor> anchor(uint32_t excluded, const std::optional<std::string>& uuid) override;
    std::optional<std::vector<TarnWindowLayout::Window>> windows() override;
    bool move(const TarnWindowLayout::Move& move) override;

private:
    const std::string displayName_;
    std::shared_ptr<DisplayConfiguration> displays_;
    std::unique_ptr<X11InputActivity> input_;
    // The windows the last listing gave: only those may be moved.
    std::set<uint32_t> listed_;
};

}  // namespace tarnwick
