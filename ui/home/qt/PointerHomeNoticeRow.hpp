#pragma once
// The keyboard page's row for a session whose iMac pointer drives this
// computer: the device's tile, a title and a line saying it could be
// connected here (or, where trackpad follows can move it, that it can follow
// the picture), and a button that opens the help for that session.

#include <functional>
#include <string>
#include <string_view>

#include "input/trackpad/TrackpadFollowState.hpp"

class QWidget;

namespace tarnwick {

struct PointerHomeHelpPort;

struct PointerHomeNoticeRowKeys {
    std::string title;
    std::string body;
    std::string button;
    bool operator==(const PointerHomeNoticeRowKeys&) const = default;

    static PointerHomeNoticeRowKeys make(PointerHomeNudge::Device device, bool pairs);
};

QWidget* makePointerHomeNoticeRow(PointerHomeNudge::Device device, bool pairs, std::function<void()> showHelp,
                                  std::function<std::string(std::string_view key)> text, QWidget* parent = nullptr);

// The row for one session as the port reads it, or null when that session
// is not nudged. This is what the keyboard page's pointer-home slot takes.
QWidget* makePointerHomeNoticeRowFor(const PointerHomeHelpPort& port, const std::string& sessionID,
                                     QWidget* parent = nullptr);

}  // namespace tarnwick
