#pragma once
// The pointer-home nudge in the app's windows: the help port the home
// window presents its sheet and the keyboard page its row from, and the
// pointer-home notice's action (the home window's pointer-home request for
// the session the notice was posted for, with the window brought forward).
// Main queue only; the port holds the nudge weakly.

#include <memory>

namespace tarnwick {

class HomeRequests;
class NoticeDelivery;
class PointerHomeNudgeController;
struct PointerHomeHelpPort;
struct ServiceSeams;

std::shared_ptr<PointerHomeHelpPort> makePointerHomeHelpPort(const std::shared_ptr<PointerHomeNudgeController>& nudge,
                                                             ServiceSeams& seams);

// The notice's action: posts the pointer-home request and brings the main window.
void openPointerHomeFromNotice(const PointerHomeNudgeController& nudge, ServiceSeams& seams);

// Fills `seams.pointerHome` and the delivery's help hook; dropping the
// result empties both.
std::shared_ptr<void> wirePointerHome(ServiceSeams& seams, const std::shared_ptr<PointerHomeNudgeController>& nudge,
                     NoticeDelivery& delivery);

}  // namespace tarnwick
