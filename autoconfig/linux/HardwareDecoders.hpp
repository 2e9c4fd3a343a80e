#pragma once
// Whether libavcodec can open a hardware decoder for a codec ("hevc", "h264"):
// a decoder of that codec offers a hardware device type whose device can be
// created on this machine (VA-API, VDPAU, CUDA, …). False on machines without
// one, and for unknown codec names.

#include <string_view>

namespace tarnwick {

bool libavcodecHardwareDecoder(std::string_view codec);

// Whether a VDPAU device opens here (the X server of $DISPLAY). The process's
// standard error is left as it is throughout.
bool vdpauDeviceOpens();

}  // namespace tarnwick
