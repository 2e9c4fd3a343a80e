#pragma once
// The home window's camera page for each iMac: the page's state from the
// camera extension's activation and the session's iMac, its switch and
// warning button on the controller and the session. Main queue only; it
// must not outlive the seams.

#include <memory>

namespace tarnwick {

class CameraWiring;
struct ServiceSeams;

void wireHomeCameraPage(ServiceSeams& seams, const std::shared_ptr<CameraWiring>& camera);

}  // namespace tarnwick
