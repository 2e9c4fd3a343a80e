#pragma once
// The setup walk's hooks over one sender session: its pairing policy, link,
// code and enrolment, the code's answers (confirm, cancel, a new code), the
// picture and the companion colour app. `current` names the session each
// call reads; without one every hook answers as for a gone service.

#include <functional>
#include <memory>

#include "ui/setup/SetupAssistant.hpp"

namespace tarnwick {

class DisplaySenderSession;

SetupAssistantHooks setupWalkSessionHooks(std::function<std::shared_ptr<DisplaySenderSession>()> current);

}  // namespace tarnwick
