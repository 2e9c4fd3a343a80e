/*
 * Remembers a variable's value on construction, changes it, and restores it in the destructor, so
 * nested scopes unwind in order.
 */
#pragma once
// Sets an environment variable (or removes it) for one scope.

#include <optional>
#include <string>

#include "platform/Environment.hpp"

namespace tarnwick::testing {

class EnvironmentValue {
public:
    EnvironmentValue(std::string name, std::optional<std::string> value)
        : name_(std::move(name)), before_(Environment::get(name_)) {
        if (value) Environment::set(name_, *value);
        else Environment::unset(name_);
    }
    ~EnvironmentValue() {
        // A variable that was not set before is removed again, not left empty.
        if (before_) Environment::set(name_, *before_);
        else Environment::unset(name_);
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    // Must stay declared before before_, whose initialiser reads it.
    std::string name_;
    std::optional<std::string> before_;
};

}  // namespace tarnwick::testing
