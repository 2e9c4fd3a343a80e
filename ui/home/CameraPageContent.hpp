#pragma once
// The camera page of the home window as a plain model: the situations it can
// show, the state of an iMac's session worked out from the camera extension's
// activation and the iMac's report, and the ready-made texts and flags of one
// situation in one language. Pure.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "protocol/IMacCameraState.hpp"
#include "relays/CameraExtensionController.hpp"
#include "ui/home/CameraPageState.hpp"

namespace tarnwick {

// The live page's state: by the activation, and while it is on by the
// session's iMac (none: no session; an unknown camera state reads ready).
CameraPageState cameraPageState(const CameraActivationState& activation, bool hasSession,
                                const std::optional<IMacCameraState>& iMacCamera);

// What is said of a camera that another copy of the app serves: the copy's
// executable when known. The setup walk's camera step says the same.
std::string otherCopyText(const std::string& servedBy, DisplaySenderLanguage language);

struct CameraPageContent {
    enum class Dot { ok, amber, ring };
    struct ErrorLine {
        std::string lead, text, button;  // an empty button: the line has none
        bool operator==(const ErrorLine&) const = default;
    };
    struct Details {
        std::string header, statusLabel, statusText;
        Dot dot = Dot::ring;
        std::optional<std::string> connectNote;
        std::string nameLabel, nameNote, nameValue, pictureLabel, pictureValue, footer;
        bool operator==(const Details&) const = default;
    };

    std::string title, detail;
    bool showsSwitch = false;
    bool switchOn = false;
    std::optional<std::string> offNote;
    std::optional<ErrorLine> error;
    std::optional<Details> details;
    bool operator==(const CameraPageContent&) const = default;

    static CameraPageContent build(const CameraPageState& state, DisplaySenderLanguage language,
                                   bool extensionInstalled, bool showOnIMac);
};

// What the camera page reads and does through the app.
struct HomeCameraPageFeed {
    std::function<CameraPageState()> state;
    std::function<DisplaySenderLanguage()> language;
    std::function<bool()> extensionInstalled;
    std::function<bool()> showOnIMac;
    std::function<void(bool on)> switchAction;
    std::function<void()> errorAction;
    // Asks the extension manager for the extension's state again.
    std::function<void()> refresh;
    // The returned object ends the watch when dropped.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watch;
};

// The camera page as a fixed picture of a presentation's state: the extension
// reads installed and the iMac able to show its settings, no action does
// anything and nothing is asked on appearance.
HomeCameraPageFeed homeCameraPictureFeed(CameraPageState state, std::function<DisplaySenderLanguage()> language);

}  // namespace tarnwick
