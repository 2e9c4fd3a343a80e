/*
 * Gives the setup tests one QApplication on Qt's offscreen platform and the MotionWindow sources
 * they draw with. The manual sources answer with a light appearance, no streamed screens, a
 * constant reduce-motion value and the caller's clock. The switchable ones start from those and
 * put in lambdas that read the caller's flags at each call.
 */
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"

#include <QApplication>

#include <cstdlib>

namespace tarnwick::testing {

void ensureOffscreenSetupApp() {
    if (QApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv for its whole life, so these are static and
    // not locals.
    static int argc = 1;
    static char name[] = "tarnwick-setup-drawings-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives to the end of the process
}

MotionWindow::Sources manualSetupSources(std::shared_ptr<MotionClock> clock, bool reduceMotion) {
    MotionWindow::Sources s;
    s.streamedScreens = [] { return std::set<uint32_t>(); };
    s.appearance = [] { return std::optional<KitAppearance>(KitAppearance::light); };
    s.reduceMotion = [reduceMotion] { return reduceMotion; };
    s.clock = std::move(clock);
    return s;
}

MotionWindow::Sources switchableSetupSources(std::shared_ptr<MotionClock> clock, const bool* reduceMotion,
                                             const bool* streamed) {
    MotionWindow::Sources s = manualSetupSources(std::move(clock));
    // The lambdas hold the raw pointers, so the flags must outlive the sources. A null
    // `reduceMotion` keeps the constant false, and a null `streamed` reads as no streamed screen.
    if (reduceMotion) s.reduceMotion = [reduceMotion] { return *reduceMotion; };
    s.streamedScreens = [streamed] { return streamed && *streamed ? std::set<uint32_t>{1} : std::set<uint32_t>{}; };
    s.screenID = [](const QScreen*) { return std::optional<uint32_t>(1); };
    return s;
}

}  // namespace tarnwick::testing
