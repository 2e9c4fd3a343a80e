#pragma once
// BGRA captures to NV12 pictures for the raw route, through libswscale: the
// BT.709 matrix in video range (luma 16–235, chroma 16–240), each chroma pair
// the mean of its 2 x 2 block. Rows of both planes are padded to 64 bytes. The
// converter keeps its scaler and one output picture between calls; the planes
// it answers stay valid until the next call. One caller at a time.

#include <cstdint>
#include <memory>
#include <optional>

#include "pipeline/BgraPicture.hpp"
#include "pipeline/NV12Planes.hpp"

namespace tarnwick {

class NV12Converter {
public:
    NV12Converter();
    ~NV12Converter();
    NV12Converter(const NV12Converter&) = delete;
    NV12Converter& operator=(const NV12Converter&) = delete;

    // The picture as NV12 at its own size, or nothing for an invalid picture
    // or a conversion the scaler refuses.
    std::optional<NV12Planes> convert(const BgraPicture& picture);

    static constexpr uint32_t kRowAlignment = 64;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnwick
