#pragma once
// The lid as logind tells it: "LidClosed", and whether closing it sleeps (the
// "HandleLidSwitch" word, unless a "handle-lid-switch" block is held).

#include <string>

#include "builtin/LidState.hpp"

namespace tarnwick {

// A reader over its own connection to the system bus (or the bus at
// `busAddress`); it reads nothing when the bus or logind does not answer.
LidState::Reader logindLidReader(const std::string& busAddress = {});

// Whether a "HandleLidSwitch" word sleeps the machine; none for an unknown word.
std::optional<bool> lidSwitchSleeps(const std::string& word);

}  // namespace tarnwick
