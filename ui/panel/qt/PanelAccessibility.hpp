#pragma once
// How assistive tools see the panel's controls: the level slider as one
// adjustable element valued in whole per cent of the locale, a round toggle
// as a checkable button valued "On" or "Off".

namespace tarnwick {

// Registers the panel controls' accessible faces with Qt (once per process).
void installPanelAccessibility();

}  // namespace tarnwick
