/*
 * Keeps the fallbacks and registry of the current application behind one mutex and answers what
 * value a knob has now. Each query takes the lock and passes the shared state, with the settings
 * store, to the free function of the same name. The installed hooks capture the readers object,
 * not its data, so they follow every later application without being installed again.
 */
#include "autoconfig/AutoConfigKnobReaders.hpp"

#include "platform/UserDefaults.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "tiles/TileEncoderSettings.hpp"

namespace tarnwick {

using namespace TarnAutoConfig;

AutoConfigKnobReaders::AutoConfigKnobReaders(std::shared_ptr<UserDefaults> defaults, Registry registry)
    : defaults_(std::move(defaults)), registry_(std::move(registry)) {}

// Both parts change under one lock, so no single query can pair new fallbacks with an old
// registry.
void AutoConfigKnobReaders::setApplication(const Application& application) {
    std::lock_guard lock(lock_);
    fallbacks_ = application.fallbacks;
    registry_ = application.registry;
}

void AutoConfigKnobReaders::clearFallbacks() {
    std::lock_guard lock(lock_);
    fallbacks_.clear();
}

std::optional<Value> AutoConfigKnobReaders::decidedValue(Knob knob) const {
    std::lock_guard lock(lock_);
    // The qualified name is needed: inside the class, plain decidedValue would find this member
    // instead. The lock stays held because the call gets references to guarded state.
    return TarnAutoConfig::decidedValue(knob, *defaults_, fallbacks_, registry_.byID);
}

std::optional<std::string> AutoConfigKnobReaders::effectiveString(Knob knob) const {
    std::lock_guard lock(lock_);
    return TarnAutoConfig::effectiveString(knob, *defaults_, fallbacks_, registry_.byID);
}

std::optional<bool> AutoConfigKnobReaders::effectiveBool(Knob knob) const {
    std::lock_guard lock(lock_);
    return TarnAutoConfig::effectiveBool(knob, *defaults_, fallbacks_, registry_.byID);
}

std::optional<double> AutoConfigKnobReaders::effectiveNumber(Knob knob) const {
    std::lock_guard lock(lock_);
    return TarnAutoConfig::effectiveNumber(knob, *defaults_, fallbacks_, registry_.byID);
}

// Must not take the lock itself: the two calls below each take it, and std::mutex cannot be locked
// twice by one thread.
std::optional<std::string> AutoConfigKnobReaders::decidedString(std::string_view knobId) const {
    auto knob = knobFromString(knobId);
    if (!knob || !decidedValue(*knob)) return std::nullopt;
    return effectiveString(*knob);
}

Registry AutoConfigKnobReaders::registry() const {
    std::lock_guard lock(lock_);
    return registry_;
}

void installAutoConfigHooks(const std::shared_ptr<AutoConfigKnobReaders>& readers) {
    AutoConfigKnobRegistry knobRegistry;
    knobRegistry.defaultsKey = [readers](std::string_view id) -> std::optional<std::string> {
        // registry() returns a copy, and the local keeps it alive while the iterator points into
        // it.
        auto registry = readers->registry();
        auto it = registry.byID.find(id);
        if (it == registry.byID.end()) return std::nullopt;
        return it->second.defaultsKey;
    };
    knobRegistry.switchFilePath = [readers](std::string_view id) -> std::optional<std::string> {
        auto registry = readers->registry();
        auto it = registry.byID.find(id);
        if (it == registry.byID.end()) return std::nullopt;
        return it->second.switchFile;
    };
    setAutoConfigKnobRegistry(std::move(knobRegistry));

    TileAutoConfig tiles;
    tiles.senderDefaultsKey = [readers](std::string_view id) -> std::optional<std::string> {
        auto knob = knobFromString(id);
        auto registry = readers->registry();
        const KnobSpec* entry = knob ? senderEntry(*knob, registry.byID) : nullptr;
        if (!entry) return std::nullopt;
        return entry->defaultsKey;
    };
    tiles.knobDefaultValue = [readers](std::string_view id) -> std::optional<double> {
        auto knob = knobFromString(id);
        if (!knob) return std::nullopt;
        auto value = readers->registry().defaultValue(*knob);
        // Only number knobs have an answer here: tileBands gives its default, encryption is
        // Boolean and gives nothing.
        if (auto* number = value.asNumber()) return *number;
        return std::nullopt;
    };
    tiles.decidedString = [readers](std::string_view id) { return readers->decidedString(id); };
    setTileAutoConfig(std::move(tiles));
}

}  // namespace tarnwick
