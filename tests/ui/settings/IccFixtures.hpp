#pragma once
// Small ICC profiles made with lcms2 for the tests: any device class, any
// description.

#include <filesystem>
#include <string>

namespace tarnwick::testing {

// An sRGB-based profile of the device class `deviceClass` ("mntr", "prtr",
// "scnr") described as `description`, written to `file` (folders made).
void writeIccProfile(const std::filesystem::path& file, const std::string& deviceClass,
                     const std::string& description);

}  // namespace tarnwick::testing
