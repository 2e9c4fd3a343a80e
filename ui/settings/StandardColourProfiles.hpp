#pragma once
// The two profiles the app ships, made from their published primaries, D65
// white point and the sRGB transfer function: Display P3 and sRGB. The bytes
// are the same on every run (the header date is fixed), so the shipped files
// can be checked against a fresh build of them.

#include <string_view>

#include "platform/Bytes.hpp"

namespace tarnwick {

enum class StandardColourProfile { displayP3, sRGB };
inline constexpr StandardColourProfile kAllStandardColourProfiles[] = {StandardColourProfile::displayP3,
                                                                       StandardColourProfile::sRGB};

// "Display P3.icc", "sRGB Profile.icc": the names the display area looks for.
std::string_view fileName(StandardColourProfile profile);
// The profile's description: "Display P3", "sRGB IEC61966-2.1".
std::string_view description(StandardColourProfile profile);
// The ICC file's bytes; empty when the colour library fails.
Bytes makeStandardColourProfile(StandardColourProfile profile);

}  // namespace tarnwick
