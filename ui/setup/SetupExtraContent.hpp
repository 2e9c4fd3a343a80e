#pragma once
// What an extras page shows for one extra in one state: title, line, status,
// numbered steps, sign-in fields, fine print and the two buttons with the
// primary's action. Texts come through `text` (a key with its arguments);
// nothing here draws or acts.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "ui/setup/SetupExtras.hpp"

namespace tarnwick {

struct SetupFoldersShown {
    enum class Case { signIn, sharing, sharingOff, connecting, on, failed };
    Case kind = Case::sharing;
    bool refused = false;  // only with `signIn`
    bool operator==(const SetupFoldersShown&) const = default;
};

// One extra's state as its page shows it.
using SetupExtraShown = std::variant<SoundExtraFlow::State, CameraExtraState, SetupFoldersShown>;

SetupExtra setupExtraOf(const SetupExtraShown& shown);
// The extra's state as the controller holds it (a camera not read yet: not installed).
SetupExtraShown setupExtraShown(const SetupExtrasController& controller, SetupExtra extra);

struct SetupExtraContent {
    struct Step {
        int number = 0;
        std::string text;
        bool current = false;
        bool operator==(const Step&) const = default;
    };
    struct Fields {
        std::string nameLabel, passwordLabel, name;
        std::optional<std::string> refusedNote;
        bool operator==(const Fields&) const = default;
    };
    struct Status {
        enum class Kind { waiting, ok, bad };
        Kind kind = Kind::waiting;
        std::string text;
        bool operator==(const Status&) const = default;
    };
    enum class Primary { setUp, tryAgain, openSettings, moveToApplications, turnedItOn, showOnIMac, signIn, next };

    bool tall = false;
    std::string footer;
    bool standalone = false;
    std::string title;
    std::optional<std::string> line;
    std::optional<Status> status;
    std::vector<Step> steps;
    std::optional<Fields> fields;
    std::optional<std::string> fine;
    std::optional<std::string> ghost;
    std::optional<std::string> primaryTitle;
    std::optional<Primary> primaryAction;
    bool operator==(const SetupExtraContent&) const = default;

    using Text = std::function<std::string(const std::string& key, const LocalizationArguments& args)>;
    struct Inputs {
        std::string imacName;
        std::string account;
        bool standalone = false;
        std::optional<std::string> imacOS;
        bool canShowOnIMac = false;
        int macOSMajor = 15;
        // Apps of this desktop can choose the camera; else its lines say why not yet.
        bool cameraReachesApps = true;
    };
    static SetupExtraContent make(const SetupExtraShown& shown, const Inputs& inputs, const Text& text);
};

// The iMac's macOS major version from its dotted version; none when unreadable.
std::optional<int> setupIMacMajorVersion(const std::optional<std::string>& version);

}  // namespace tarnwick
