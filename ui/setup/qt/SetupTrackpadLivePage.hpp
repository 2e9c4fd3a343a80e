#pragma once
// The trackpad step as the walk shows it: watches the pointing device once a
// second (attached here, its name, the iMac's pointer driving), keeps the
// trackpad state and the trackpad-follow choices, shows the pair page when
// trackpad follows can move the device and the trackpad page otherwise, sizes
// the walk window for the page shown and answers its buttons. Main queue
// only; the device read runs off it, one at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "DisplayShared/LocalizationStore.hpp"
#include "ui/setup/SetupTrackpadPage.hpp"
#include "ui/setup/SetupTrackpadPairState.hpp"

namespace tarnwick {

class SetupTrackpadPage;
class SetupTrackpadPairPage;

class SetupTrackpadLivePage : public QWidget {
public:
    struct Ports {
        std::function<std::string(const std::string& key, const LocalizationArguments& args)> text;
        DisplaySenderLanguage language = DisplaySenderLanguage::english;
        SetupTrackpadLiveSources sources;
        PointerHomeNudge::Device device = PointerHomeNudge::Device::trackpad;
        PointerHomeNudge::ConnectionMethod method = PointerHomeNudge::ConnectionMethod::cable;
        std::function<void()> done;
        std::function<void()> dismiss;
        // The walk window's height: hold it still, ask for a height (kept
        // pending while held), let the held height go.
        std::function<void()> holdHeight;
        std::function<void(double height)> requestHeight;
        std::function<void()> releaseHeight;
        // Runs the block on the main queue after `seconds`.
        std::function<void(double seconds, std::function<void()> block)> after;
        std::function<double()> now;
        std::function<TWKitMotionMode()> mode;
        // The page follows the walk's done page.
        bool entersFromDone = true;
    };

    explicit SetupTrackpadLivePage(Ports ports, QWidget* parent = nullptr);
    ~SetupTrackpadLivePage() override;

    const SetupTrackpadState& state() const { return state_; }
    // The trackpad-follow choices: method, pairing later, forwarding, Bluetooth off.
    const SetupTrackpadPairState& pairChoices() const { return pairChoices_; }
    // The pair page's state: the choices with the nudge controller's facts.
    SetupTrackpadPairState pairState() const;
    // The height the page asks of the walk window.
    int pageHeight() const;
    // One pass of the device watch (the page's own one-second timer runs it).
    void watchOnce();
    SetupTrackpadPage* page() const { return page_; }
    // The pair page, once trackpad follows could move the device.
    SetupTrackpadPairPage* pairPage() const { return pairPage_; }

private:
    void setState(const SetupTrackpadState& state);
    void setPairChoices(const SetupTrackpadPairState& choices);
    // Shows the page the facts ask for and sizes the window for it.
    void showPage();
    void applyHeight();
    void scheduleWatch(double seconds);
    TrackpadFollowFacts facts() const;

    Ports ports_;
    SetupTrackpadState state_;
    SetupTrackpadPairState pairChoices_;
    SetupTrackpadPage* page_ = nullptr;
    SetupTrackpadPairPage* pairPage_ = nullptr;
    std::optional<int> askedHeight_;
    bool reading_ = false;
    // Ends every scheduled pass and read answer once the page is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
