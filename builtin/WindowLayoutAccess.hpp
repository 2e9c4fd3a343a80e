#pragma once
// How the window layout keeper sees and moves other apps' windows, reads the
// displays and the person's input activity. Main queue only; every member is
// bounded in time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "builtin/TarnWindowLayout.hpp"

namespace tarnwick {

class WindowLayoutAccess {
public:
    virtual ~WindowLayoutAccess() = default;

    // A mouse button is down now.
    virtual bool mouseButtonHeld() = 0;
    // Key presses, clicks and drags so far.
    virtual uint64_t interactionCount() = 0;
    // The bounds of an online, active, unmirrored display with a usable frame.
    virtual std::optional<TarnWindowLayout::Frame> displayBounds(uint32_t display) = 0;
    // The reference display: active, not `excluded`, built-in ones first; with
    // `uuid`, that display only.
    virtual std::optional<TarnWindowLayout::Anchor> anchor(uint32_t excluded, const std::optional<std::string>& uuid) = 0;
    // The normal windows of ordinary apps; nothing when the listing fails or
    // outlasts its time.
    virtual std::optional<std::vector<TarnWindowLayout::Window>> windows() = 0;
    // True when the window now lies at the destination.
    virtual bool move(const TarnWindowLayout::Move& move) = 0;
};

}  // namespace tarnwick
