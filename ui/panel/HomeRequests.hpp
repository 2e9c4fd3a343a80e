#pragma once
// The app's request bus: the panel, the settings window, the home pages and
// the app shell post what the home window should show, and the home window
// observes `pending` and carries it out. The bus never clears a request
// itself. One instance for the app, made by its composition. Main queue only.

#include <optional>
#include <string>
#include <variant>

#include "platform/Published.hpp"

namespace tarnwick {

class HomeRequests {
public:
    struct SetupCheck {
        std::optional<std::string> session;  // the session's id
        bool operator==(const SetupCheck&) const = default;
    };
    struct PointerHome {
        std::optional<std::string> id;  // UUID text
        bool operator==(const PointerHome&) const = default;
    };
    struct FirstRun {
        bool operator==(const FirstRun&) const = default;
    };
    struct SetupGuideAtStoredStep {
        bool operator==(const SetupGuideAtStoredStep&) const = default;
    };
    struct Permissions {
        bool operator==(const Permissions&) const = default;
    };
    struct About {
        bool operator==(const About&) const = default;
    };
    struct CloseSetup {
        bool operator==(const CloseSetup&) const = default;
    };
    using Request = std::variant<SetupCheck, PointerHome, FirstRun, SetupGuideAtStoredStep, Permissions, About, CloseSetup>;

    Published<std::optional<Request>> pending;
    // The session whose connection page runs the setup check when it appears.
    std::optional<std::string> setupCheckFor;

    // Sets `pending`; an equal request sets an equal value.
    void post(Request request) { pending.set(std::move(request)); }
};

}  // namespace tarnwick
