#pragma once
// The settings window's panes, in tab order: named by the window itself and
// by a tarnwick://settings?tab=… route.

namespace tarnwick {

enum class SettingsTab { general, advanced };

}  // namespace tarnwick
