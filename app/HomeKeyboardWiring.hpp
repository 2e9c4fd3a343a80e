#pragma once
// The home window's keyboard page for each iMac, read from its session, the
// service's larger pointer and language, the set-up check list and the
// pointer-home controller's device and follow facts; its choices go to the
// service and the session. Main queue only; it must not outlive the seams.

#include <memory>

namespace tarnwick {

class DisplaySenderService;
class TrackpadWiring;
struct ServiceSeams;

void wireHomeKeyboardPage(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                          const std::shared_ptr<TrackpadWiring>& trackpad);

}  // namespace tarnwick
