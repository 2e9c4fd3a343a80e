#pragma once
// The receiver's codes for the auxiliary keys it relays as control input.

namespace tarnwick {

inline constexpr int kAuxKeyBrightnessUp = 2;
inline constexpr int kAuxKeyBrightnessDown = 3;

}  // namespace tarnwick
