#pragma once
// The libswscale set-up every BGRA to 4:2:0 conversion of the video routes
// shares: BT.709 in video range (luma 16–235, chroma 16–240), and area
// filtering with centred chroma, so that each Cb/Cr pair is the mean of the
// 2 x 2 block it covers. FFmpeg headers stay in the .cpp files.

#include <cstdint>

struct SwsContext;

namespace tarnwick {

// A scaler from BGRA at the source size to `destinationFormat` (an
// AVPixelFormat value) at the destination size, or null when libswscale
// refuses. The caller frees it with sws_freeContext.
SwsContext* makeBgraScaler(uint32_t sourceWidth, uint32_t sourceHeight, int destinationWidth, int destinationHeight,
                           int destinationFormat);

}  // namespace tarnwick
