#pragma once
// The walk's page for a Bluetooth trackpad or mouse that follows the picture
// to this computer: the trackpad drawing, title and line, and by situation the
// numbered steps with a waiting pill and the method link (waiting), a red pill
// and where to switch Bluetooth on (Bluetooth off), a pill and how to pair
// later (pairing later), or a green pill and the desktop and keyboard tips
// (paired); a ghost and a primary button. It keeps no state: the live page
// gives it the state and every action, and it asks for Bluetooth access each
// time it is shown. The drawing stays across state changes, so a new kind
// plays its change. Main thread.

#include <QWidget>

#include <functional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "ui/setup/SetupTrackpadPairContent.hpp"

namespace tarnwick {

class SetupTrackpadArt;

struct SetupTrackpadPairActions {
    std::function<void()> swapMethod;
    std::function<void()> notNow;
    std::function<void()> back;
    std::function<void()> done;
    // The window's dismiss; the page only hands it on.
    std::function<void()> dismiss;
    std::function<void()> requestBluetoothAccess;
    std::function<void()> openBluetoothSettings;
    std::function<void()> showOnIMac;
};

// Object names: the page "setup.trackpadPairPage", its frame "setup.frame",
// the drawing "setup.trackpadArt", the pill "setup.pill", the steps
// "setup.trackpad.steps", the tips "setup.trackpad.tips", the note
// "setup.trackpad.note", the link "setup.trackpad.link", the buttons
// "setup.ghost" and "setup.next".
class SetupTrackpadPairPage : public QWidget {
public:
    SetupTrackpadPairPage(SetupTrackpadPairState state, DisplaySenderLanguage language, std::string swipeKey,
                          SetupTrackpadPairActions actions, QWidget* parent = nullptr);
    ~SetupTrackpadPairPage() override;

    void setState(const SetupTrackpadPairState& state);
    void setLanguage(DisplaySenderLanguage language);
    void setSwipeKey(const std::string& swipeKey);

    const SetupTrackpadPairState& state() const { return state_; }
    const SetupTrackpadPairContent& content() const { return content_; }
    const SetupTrackpadPairActions& actions() const { return actions_; }
    SetupTrackpadArt* art() const { return art_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void run(SetupTrackpadPairContent::Action action) const;

    SetupTrackpadPairState state_;
    DisplaySenderLanguage language_;
    std::string swipeKey_;
    SetupTrackpadPairActions actions_;
    SetupTrackpadPairContent content_;
    SetupTrackpadArt* art_ = nullptr;
    QWidget* frame_ = nullptr;
};

}  // namespace tarnwick
