#pragma once
// The trackpad page: how to bring the pointing device the iMac holds over to
// this computer (three steps, a waiting pill, the other way's link), the
// device arrived (its pill, two hints), or the device kept with the iMac.
// Its parts move through the poses of its motion; the page never writes the
// state it shows. Main queue only.

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "DisplayShared/LocalizationStore.hpp"
#include "ui/setup/SetupTrackpadPage.hpp"

class QTimer;

namespace tarnwick {

struct SetupTrackpadPageParts {
    std::function<std::string(const std::string& key, const LocalizationArguments& args)> text;
    std::string swipeKey = "option";
    std::function<void()> swapMethod, keep, back, done;
    std::function<void()> dismiss;  // none: no close control of the page's own
};

// The connected pill's name: the product name trimmed, else the device word's own.
std::string setupTrackpadName(const SetupTrackpadState& state,
                              const std::function<std::string(const std::string&, const LocalizationArguments&)>& text);

// Object names: the page "setup.trackpad"; the drawing slot "setup.trackpad.art"
// (its "kind" property the drawing's), the done drawing "setup.trackpad.doneArt";
// the waiting rows "setup.trackpad.step", the pills "setup.pill" (property
// "key"), the link "setup.trackpad.link", the connected rows
// "setup.trackpad.hint"; buttons "setup.ghost" and "setup.next" (property "key").
class SetupTrackpadPage : public QWidget {
public:
    // `motion`'s `changed` is the page's own.
    SetupTrackpadPage(SetupTrackpadState state, SetupTrackpadPageParts parts, SetupTrackpadPageMotion::Ports motion,
                      bool entersFromDone, QWidget* parent = nullptr);
    ~SetupTrackpadPage() override;

    void setState(const SetupTrackpadState& state);
    const SetupTrackpadPageMotion& motion() const { return *motion_; }
    // Draws the poses of this instant (each frame of a motion runs it).
    void applyPoses();

private:
    struct Slots;
    void rebuild(const SetupTrackpadPoses& poses);
    std::string say(const std::string& key, const LocalizationArguments& args = {}) const;

    SetupTrackpadPageParts parts_;
    std::shared_ptr<SetupTrackpadPageMotion> motion_;
    std::unique_ptr<Slots> slots_;
    QTimer* frames_ = nullptr;
};

}  // namespace tarnwick
