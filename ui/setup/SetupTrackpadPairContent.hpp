#pragma once
// What the trackpad pair page shows for one state: its situation (waiting for
// the device to pair here, Bluetooth off on one side, pairing later, paired),
// the drawing's kind and size, title, line, status pill, the numbered steps or
// the tips, a note, a link and the two buttons with the action each calls.
// Texts come through `text` (a key with its arguments); nothing here draws or
// acts.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "ui/setup/SetupTrackpadPairState.hpp"

namespace tarnwick {

struct SetupTrackpadPairContent {
    enum class Situation { waiting, bluetoothOff, stays, paired };
    enum class Action { swapMethod, notNow, back, done, openBluetoothSettings, showOnIMac };
    enum class Tone { standard, ok, bad };
    struct Button {
        std::string title;
        Action action = Action::done;
        bool operator==(const Button&) const = default;
    };
    struct Tip {
        enum class Glyph { display, keyboard };
        Glyph glyph = Glyph::display;
        std::string title, detail;
        bool operator==(const Tip&) const = default;
    };

    Situation situation = Situation::waiting;
    // A tall page (pairing later) is not extra large; every other one is.
    bool tall = false;
    std::string artKind;
    double artHeight = 78;
    std::string footer;
    std::string title, line;
    std::string status;
    Tone tone = Tone::standard;
    bool spinner = false;
    double spacing = 8.8;
    // Waiting: the three steps, the first one current.
    std::vector<std::string> steps;
    // Paired: the desktop and keyboard tips.
    std::vector<Tip> tips;
    // Bluetooth off: where to switch it on; pairing later: how to pair then.
    std::optional<std::string> note;
    std::optional<Button> link;
    std::optional<Button> ghost;
    Button primary;
    bool operator==(const SetupTrackpadPairContent&) const = default;

    using Text = std::function<std::string(const std::string& key, const LocalizationArguments& args)>;
    // `swipeKey`: the modifier of the desktop swipe ("command", "control", else option).
    static SetupTrackpadPairContent make(const SetupTrackpadPairState& state, const std::string& swipeKey,
                                         const Text& text);
    static Situation situationOf(const SetupTrackpadPairState& state);
    static std::string artKindOf(const SetupTrackpadPairState& state);
    // The cap of the swipe modifier's key here: Super, Ctrl, else Alt.
    static std::string keySign(const std::string& swipeKey);
};

}  // namespace tarnwick
