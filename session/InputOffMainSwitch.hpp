#pragma once
// The switch file that moves the receiver's input off the main queue: absent
// or unreadable is off; otherwise its text, trimmed and lower-cased, is off
// for "0", "false", "no" and "off" and on for anything else (an empty file too).

#include <filesystem>

namespace tarnwick {

bool isInputOffMainEnabled(const std::filesystem::path& file);
// The switch file "input-off-main" in the application-support folder.
bool isInputOffMainEnabled();

}  // namespace tarnwick
