#pragma once
// The automation's pictures of the app's windows: each screen drawn offscreen
// in the kit's light, then dark appearance, as the app makes it, and written
// as "<name>-light.png" / "<name>-dark.png" into the snapshot folder. The
// stored settings pane and setup step the pictures move through hold what
// they held before afterwards. Main queue only.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace tarnwick {

class UserDefaults;
struct ServicePorts;
struct ServiceSeams;

inline constexpr const char* kSnapshotPaneKey = "app.tarnwick.settings.selectedPane";
inline constexpr const char* kSnapshotSetupStepKey = "app.tarnwick.preferences.firstRunStep";

// One screen: a fresh top-level widget in a fixed appearance, not shown.
// `width`/`height` 0: the widget's own size.
struct SnapshotScreen {
    std::string name;
    std::function<QWidget*(bool dark)> make;
    int width = 0;
    int height = 0;
};

// What the app's windows make, each in a fixed appearance.
struct SnapshotMakers {
    std::function<QWidget*(const std::string& pane, bool dark)> settings;
    std::function<QWidget*(bool dark)> about;
    std::function<QWidget*(bool dark)> panel;
    // The setup walk on the step stored under kSnapshotSetupStepKey.
    std::function<QWidget*(bool dark)> guide;
    std::function<QWidget*(bool dark)> main;
};

// The screens in the order they are drawn: the settings panes "general" and
// "advanced" (each stored under kSnapshotPaneKey first), "about", "panel",
// "guide-0" to "guide-7" (each step stored first) and "main" at 980 × 660.
std::vector<SnapshotScreen> snapshotScreens(const SnapshotMakers& makers, std::shared_ptr<UserDefaults> defaults);

// Draws every screen light, then every screen dark, after `settleSeconds` of
// the event loop each, and writes the PNGs atomically into `folder` (a screen
// smaller than 2 × 2 gives no file; a failed write skips that file). Then
// puts the pane and step keys back as they were (absent stays absent) and logs
// "[snapshot] wrote the windows to <folder>".
void writeWindowSnapshots(const std::filesystem::path& folder, const std::vector<SnapshotScreen>& screens,
                          UserDefaults& defaults, double settleSeconds = 0.3);

// The service's snapshot port draws through the windows (seams.writeWindowSnapshots).
void wireWindowSnapshots(ServiceSeams& seams, ServicePorts& ports);

}  // namespace tarnwick
