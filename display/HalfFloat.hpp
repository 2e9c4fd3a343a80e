#pragma once
// IEEE 754 half floats, as HDR screenshots and half-float captures carry them.

#include <cstdint>

namespace tarnwick {

// Exact conversion of every half value (subnormals, infinities and NaN included),
// through a table built once.
float halfToFloat(uint16_t half);
// The whole 65,536-entry table, for loops that convert many values.
const float* halfToFloatTable();

}  // namespace tarnwick
