#pragma once
// Environment variables, read afresh at every call.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::Environment {

// The variable's value, or empty when it is not set. An empty value is a value.
std::optional<std::string> get(std::string_view name);
// True when the variable is set, whatever its value.
bool isSet(std::string_view name);
// The value, or `fallback` when it is unset.
std::string value(std::string_view name, std::string_view fallback = {});
// True only when the variable is exactly "1".
bool isOne(std::string_view name);
// Guards that are on unless set to "0".
bool isOnUnlessZero(std::string_view name);

void set(std::string_view name, std::string_view value);
void unset(std::string_view name);

}  // namespace tarnwick::Environment

namespace tarnwick {

// True when the process runs under a test harness: the environment holds
// "XCTestConfigurationFilePath", whatever its value. Asked anew at every call.
bool isRunningUnderTestHost();

}  // namespace tarnwick
