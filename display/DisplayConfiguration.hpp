#pragma once
// The port of the desktop's display configuration: which displays are online,
// where they stand, which mirror which, and transactions that change mirroring
// and origins all at once or not at all. The X11 backend reads and changes the
// RandR monitors of the X screen; tests use ScriptedDisplayConfiguration.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/DisplayGeometry.hpp"

namespace tarnwick {

// How long a completed configuration holds.
enum class DisplayConfigureOption { forAppOnly = 0, forSession = 1, permanently = 2 };

// A configuration result: 0 is success, anything else a refusal code.
using DisplayConfigurationResult = int32_t;
inline constexpr DisplayConfigurationResult displayConfigurationSuccess = 0;
inline constexpr DisplayConfigurationResult displayConfigurationFailure = 1000;
inline constexpr DisplayConfigurationResult displayConfigurationIllegalArgument = 1001;

class DisplayConfigurationTransaction {
public:
    virtual ~DisplayConfigurationTransaction() = default;
    // No master: the display mirrors nothing and is its own desktop.
    virtual DisplayConfigurationResult configureMirror(DisplayID display, std::optional<DisplayID> master) = 0;
    // Origins are in the desktop's coordinates as they stand when the
    // transaction begins. The main display's origin moves every display not
    // given an origin of its own in the transaction by as much: each keeps
    // its offset from the main display. The X11 backend's completion puts
    // no virtual display on a screen or another display unless it mirrors
    // it: one that would cover another is slid beside it, away from the main
    // display (the person's screens stay where they are), and it logs where.
    virtual DisplayConfigurationResult configureOrigin(DisplayID display, int32_t x, int32_t y) = 0;
    // Applies every step or none.
    virtual DisplayConfigurationResult complete(DisplayConfigureOption option) = 0;
    // Drops the steps; also what destroying an incomplete transaction does.
    virtual void cancel() = 0;
};

class DisplayConfiguration {
public:
    virtual ~DisplayConfiguration() = default;

    virtual std::vector<DisplayID> onlineDisplayIDs() = 0;
    // 0 when there is none.
    virtual DisplayID mainDisplayID() = 0;
    virtual DisplayRect bounds(DisplayID display) = 0;
    // The display it mirrors, 0 for none.
    virtual DisplayID mirrorsDisplay(DisplayID display) = 0;
    virtual bool isInMirrorSet(DisplayID display) = 0;
    virtual bool isOnline(DisplayID display) = 0;
    virtual bool isActive(DisplayID display) = 0;
    virtual bool isAsleep(DisplayID display) = 0;
    virtual bool isBuiltin(DisplayID display) = 0;
    // The display's stable identity text (UUID form); nothing when it has none.
    virtual std::optional<std::string> uuidString(DisplayID display) = 0;

    // Null when a configuration cannot begin.
    virtual std::unique_ptr<DisplayConfigurationTransaction> beginConfiguration() = 0;

    // Lays the app's displays out anew among the displays as they stand now
    // (a screen grew, shrank, came or went; a display was moved): one that
    // something covers steps aside, one beyond a gap closes up, and the
    // person's screens move only as far as a display put left of (above)
    // them needs. Where the configuration cannot change, nothing.
    virtual void arrangeDisplays() = 0;
    // Whether the display stands off the place it was asked for (slid aside
    // for another display or a screen, or closed up over a gap): a place
    // nobody chose.
    virtual bool standsAside(DisplayID display) = 0;
};

}  // namespace tarnwick
