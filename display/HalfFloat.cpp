/*
 * Expands each of the 65,536 half-float bit patterns into a float table on first use, after which
 * a conversion is one array read.
 */
#include "display/HalfFloat.hpp"

#include <cmath>
#include <cstring>
#include <vector>

namespace tarnwick {

namespace {
float convert(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1;
    const uint32_t exponent = (h >> 10) & 0x1f;
    const uint32_t mantissa = h & 0x3ff;
    float value;
    if (exponent == 0) value = std::ldexp(float(mantissa), -24);  // zero and subnormals
    else if (exponent == 31) value = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    else value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -value : value;
}
}  // namespace

const float* halfToFloatTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (uint32_t i = 0; i < 65536; ++i) t[i] = convert(static_cast<uint16_t>(i));
        return t;
    }();
    return table.data();
}

float halfToFloat(uint16_t half) { return halfToFloatTable()[half]; }

}  // namespace tarnwick
