/*
 * Two tagged values of like shape, each either a plain case or a case carrying a code, so equality
 * compares the code too.
 */
#pragma once
// The problem a setup page shows, and the action its button offers.

#include <string>
#include <variant>

namespace tarnwick {

struct SetupProblemState {
    struct ReceiverDidNotConfirm {
        std::string code;
        bool operator==(const ReceiverDidNotConfirm&) const = default;
    };
    enum class Simple { screenRecordingOff, restartRequired, receiverNotFound, cableCannotCarryPicture };
    // Default construction picks the first alternative, with an empty code, and not a `Simple`
    // case.
    std::variant<ReceiverDidNotConfirm, Simple> value;
    bool operator==(const SetupProblemState&) const = default;

    // The alternative is checked first because `std::get` throws when the variant holds the other
    // one.
    bool is(Simple s) const { return std::holds_alternative<Simple>(value) && std::get<Simple>(value) == s; }
    bool isReceiverDidNotConfirm() const { return std::holds_alternative<ReceiverDidNotConfirm>(value); }
};

struct SetupProblemAction {
    struct TryAgain {
        std::string code;
        bool operator==(const TryAgain&) const = default;
    };
    enum class Simple { openSystemSettings, restartTarnwick, showSetupLink, chooseCable };
    std::variant<TryAgain, Simple> value;
    bool operator==(const SetupProblemAction&) const = default;
};

}  // namespace tarnwick
