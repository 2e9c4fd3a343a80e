#pragma once
// The home window's empty state: its cable help, opened in the desktop's
// browser (https only) for the first readable iMac model among the receivers
// found and the iMacs sighted, and the looking for iMacs around while the
// page is shown. Main queue only; it must not outlive the seams.

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

class DisplaySenderService;
struct ServiceSeams;

// Opens an https address; false when refused.
using HomeOpenAddress = std::function<bool(const std::string& address)>;
HomeOpenAddress desktopHomeOpenAddress();

void wireHomeEmptyState(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                        HomeOpenAddress open, std::function<std::string()> thisMacModel);

}  // namespace tarnwick
