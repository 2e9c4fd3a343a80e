#pragma once
// The notice operations over the desktop's notification service
// (org.freedesktop.Notifications on the session bus). The service has no
// authorisation of its own: it is "authorised" while it answers and "denied"
// when there is none. A notice's actions are those of its category, registered
// at activation; a tap on the notice itself is the action "default".

#include <optional>
#include <string>

#include "app/NoticeDelivery.hpp"

namespace tarnwick {

// `busAddress`: a bus to use instead of the session bus of the environment.
NoticeDelivery::Operations freedesktopNoticeOperations(std::optional<std::string> busAddress);

}  // namespace tarnwick
