#pragma once
// The menu-bar mascot: a small plant whose two leaves grow out when a session
// starts streaming and fold away when none streams any more. This is the pose
// over time (a pure function of the elapsed milliseconds); the tray backend
// draws it.

namespace tarnwick {

enum class WickMotionMode { full, reduced, still };

struct MenuBarWickPose {
    double opacity = 0.45;
    double firstLeaf = 0;
    double firstLeafTurn = 0;  // degrees
    double secondLeaf = 0;
    double secondLeafTurn = 0;  // degrees
    double leavesOpacity = 1;
    bool operator==(const MenuBarWickPose&) const = default;

    static MenuBarWickPose rest(bool grown);
    // The pose `elapsedMs` into the grow (grown) or shrink animation.
    static MenuBarWickPose make(bool grown, WickMotionMode mode, double elapsedMs);
    // As make(), with reduce motion choosing between full and reduced motion.
    static MenuBarWickPose animated(bool grown, bool reduceMotion, double elapsedMs);
    // 240 ms with reduce motion, else 1060 ms growing and 340 ms shrinking.
    static double duration(bool grown, bool reduceMotion);
};

}  // namespace tarnwick
