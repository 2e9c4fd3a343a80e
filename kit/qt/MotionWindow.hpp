#pragma once
// The root of every window's content: it watches which screen its window is
// on and passes the motion context (screen, streamed window, glass, palette,
// appearance, reduce motion, loops allowed, arrive enabled) and the motion
// clock down to every kit widget under it. Main thread only.
//
// The set of streamed screens (the sessions' virtual displays) comes in as a
// closure, or from a Published value the window watches; the kit never asks
// the sessions itself.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "kit/MotionClock.hpp"
#include "kit/MotionPolicy.hpp"
#include "platform/Published.hpp"

class QScreen;

namespace tarnwick {
class UserDefaults;
}

namespace tarnwick {

// A kit widget that wants to hear when its context changes (beyond a repaint).
class MotionContextListener {
public:
    virtual ~MotionContextListener() = default;
    virtual void motionContextChanged() = 0;
};

class MotionWindow : public QWidget {
public:
    struct Sources {
        // The display numbers of the sessions' virtual displays.
        std::function<std::set<uint32_t>()> streamedScreens;
        // The display number of a screen; by default its place in the screen list, from 1.
        std::function<std::optional<uint32_t>(const QScreen*)> screenID;
        // Dark or light; absent: from the palette's window colour.
        std::function<std::optional<KitAppearance>()> appearance;
        std::function<bool()> reduceMotion;
        std::shared_ptr<MotionClock> clock;
        // Publishes loopsAllowed (every window but the diagnostics window).
        bool waitingMotion = true;
        bool arriveEnabled = true;
    };

    MotionWindow(QWidget* content, Sources sources, QWidget* parent = nullptr);

    // The app's sources: appearance and reduce motion from the desktop (the
    // preference in `defaults` where the desktop says nothing), the streamed
    // screens from `streamedScreens`, frames from `clock`.
    static Sources desktopSources(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<MotionClock> clock,
                                  std::function<std::set<uint32_t>()> streamedScreens);
    ~MotionWindow() override;

    const MotionContext& context() const { return context_; }
    const std::shared_ptr<MotionClock>& clock() const { return sources_.clock; }
    // Reads the sources again (sessions, appearance or reduce motion changed).
    void refresh();
    // Follows a published set of streamed screens.
    void watchStreamedScreens(Published<std::set<uint32_t>>& screens);

    // The context of the nearest window root above `widget`, or the defaults.
    static const MotionContext& contextOf(const QWidget* widget);
    // The clock of the nearest window root above `widget`; null outside one
    // (widgets then jump to their targets).
    static MotionClock* clockOf(const QWidget* widget);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void queueScreenReport();
    void reportScreen(std::optional<uint32_t> screenID);
    void publish();
    void applyChrome();

    Sources sources_;
    MotionContext context_;
    std::optional<uint32_t> screenID_;
    std::set<uint32_t> streamed_;
    Subscription streamedWatch_;
    bool watchingScreen_ = false;
};

}  // namespace tarnwick
