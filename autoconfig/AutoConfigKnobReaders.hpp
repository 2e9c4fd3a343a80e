#pragma once
// The readers of the applied knobs for one running pair, shared with the lower
// areas through the hooks they expose: the protocol area's knob registry
// (settings keys and switch files) and the tile encoder's view (settings keys,
// registry defaults, decided texts). The session hands each new application
// to setApplication; readers see a person's settings at once, since they read
// the settings store on every call. Safe to call from any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "autoconfig/AutoConfigDecision.hpp"

namespace tarnwick {

class UserDefaults;

class AutoConfigKnobReaders {
public:
    AutoConfigKnobReaders(std::shared_ptr<UserDefaults> defaults, TarnAutoConfig::Registry registry);

    // Replaces the fallbacks and the registry with those of a new application.
    void setApplication(const TarnAutoConfig::Application& application);
    // Forgets the fallbacks (a session ended); the registry stays.
    void clearFallbacks();

    std::optional<TarnAutoConfig::Value> decidedValue(TarnAutoConfig::Knob knob) const;
    std::optional<std::string> effectiveString(TarnAutoConfig::Knob knob) const;
    std::optional<bool> effectiveBool(TarnAutoConfig::Knob knob) const;
    std::optional<double> effectiveNumber(TarnAutoConfig::Knob knob) const;
    // The effective text of a knob only while the configuration decides it.
    std::optional<std::string> decidedString(std::string_view knobId) const;
    TarnAutoConfig::Registry registry() const;

private:
    const std::shared_ptr<UserDefaults> defaults_;
    mutable std::mutex lock_;
    TarnAutoConfig::ValueMap fallbacks_;  // guarded by lock_
    TarnAutoConfig::Registry registry_;   // guarded by lock_
};

// Installs the readers behind the protocol area's knob registry hook and the
// tile encoder's automatic-configuration hook.
void installAutoConfigHooks(const std::shared_ptr<AutoConfigKnobReaders>& readers);

}  // namespace tarnwick
