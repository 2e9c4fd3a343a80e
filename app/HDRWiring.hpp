#pragma once
// The HDR mode setting on each captured virtual display. X11 has no HDR
// display mode, so the controller applies the person's setting and reports the
// mode unavailable: the display stays SDR and no HDR probes run. One
// controller per display, started with its capture stream and stopped with it.

namespace tarnwick {

struct DisplaySenderSessionHost;

void wireHDRModeSetting(DisplaySenderSessionHost& host);

}  // namespace tarnwick
