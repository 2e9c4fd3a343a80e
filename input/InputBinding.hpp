#pragma once
// Key bindings: a shortcut pressed on the iMac (the trigger) that this
// computer receives as another shortcut (the action). Saved with a session
// as JSON {"id", "trigger", "action", "enabled"}.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick {

struct InputShortcut {
    uint16_t keyCode = 0;
    uint32_t modifiers = 0;  // 1 control, 2 option, 4 shift, 8 command

    // The modifier symbols (control, option, shift, command) and the key's name.
    std::string description() const;
    // The scripting text that types the shortcut ("... key code N using {...}").
    std::string keyScript() const;
    bool operator==(const InputShortcut&) const = default;
};

struct InputBinding {
    std::string id;  // a UUID text
    InputShortcut trigger;
    InputShortcut action;
    bool enabled = true;

    // A missing id gives a new one, a missing "enabled" gives true; throws
    // JsonError when "trigger" or "action" is missing or malformed.
    static InputBinding fromJson(ByteView bytes);
    Bytes toJson() const;
    bool operator==(const InputBinding&) const = default;
};

// The list form saved with a session; a list that fails to decode gives none.
std::optional<std::vector<InputBinding>> inputBindingsFromJson(ByteView bytes);
Bytes inputBindingsToJson(const std::vector<InputBinding>& bindings);

}  // namespace tarnwick
