#include "pipeline/linux/BgraScaler.hpp"

#include <climits>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace tarnwick {

SwsContext* makeBgraScaler(uint32_t sourceWidth, uint32_t sourceHeight, int destinationWidth, int destinationHeight,
                           int destinationFormat) {
    if (sourceWidth > INT_MAX || sourceHeight > INT_MAX) return nullptr;
    SwsContext* scaler = sws_alloc_context();
    if (!scaler) return nullptr;
    av_opt_set_int(scaler, "srcw", int(sourceWidth), 0);
    av_opt_set_int(scaler, "srch", int(sourceHeight), 0);
    av_opt_set_int(scaler, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(scaler, "dstw", destinationWidth, 0);
    av_opt_set_int(scaler, "dsth", destinationHeight, 0);
    av_opt_set_int(scaler, "dst_format", destinationFormat, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_AREA | SWS_ACCURATE_RND, 0);
    // Chroma sited at the centre of each 2 x 2 block (positions in 1/256 of a
    // luma sample): each Cb/Cr pair is the mean of the block it covers.
    av_opt_set_int(scaler, "dst_h_chr_pos", 128, 0);
    av_opt_set_int(scaler, "dst_v_chr_pos", 128, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    // RGB in is full range, YUV out video range; brightness, contrast and
    // saturation neutral (16.16 fixed point).
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    if (sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

}  // namespace tarnwick
