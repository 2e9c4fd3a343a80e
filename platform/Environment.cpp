/*
 * Wraps the C environment calls; the reading helpers go through get, which keeps an unset variable
 * apart from an empty one.
 */
#include "platform/Environment.hpp"

#include <cstdlib>
#include <string>

namespace tarnwick::Environment {

std::optional<std::string> get(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

bool isSet(std::string_view name) { return get(name).has_value(); }

std::string value(std::string_view name, std::string_view fallback) {
    auto v = get(name);
    return v ? *v : std::string(fallback);
}

bool isOne(std::string_view name) { return get(name) == std::optional<std::string>("1"); }

// An unset or empty variable differs from "0", so both count as on.
bool isOnUnlessZero(std::string_view name) { return get(name) != std::optional<std::string>("0"); }

void set(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unset(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

}  // namespace tarnwick::Environment

namespace tarnwick {

bool isRunningUnderTestHost() { return Environment::isSet("XCTestConfigurationFilePath"); }

}  // namespace tarnwick
