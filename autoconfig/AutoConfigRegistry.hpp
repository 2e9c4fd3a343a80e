#pragma once
// The knob registry: for each knob (and a few entries that are not knobs of the
// engine) who applies it, its default, the facts it depends on and the ways a
// person overrides it (a settings key, environment variables, a switch file in
// the home folder). The built-in baseline is carried in code; a rules document
// may bring its own.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "autoconfig/AutoConfigField.hpp"
#include "autoconfig/AutoConfigKnob.hpp"

namespace tarnwick::TarnAutoConfig {

enum class KnobOwner { sender, receiver };
enum class KnobClass { universal, perPair, perDisplay, choice };
std::string_view toString(KnobOwner owner);
std::optional<KnobOwner> knobOwnerFromString(std::string_view text);
std::string_view toString(KnobClass knobClass);
std::optional<KnobClass> knobClassFromString(std::string_view text);

struct KnobSpec {
    std::string id;
    KnobOwner owner = KnobOwner::sender;
    KnobClass knobClass = KnobClass::universal;
    Value defaultValue;
    std::vector<Field> facts;
    std::optional<std::string> defaultsKey;  // sender entries only
    std::vector<std::string> environment;
    std::optional<std::string> switchFile;   // relative to the home folder
    std::string evidence;
    bool operator==(const KnobSpec&) const = default;
};

using RegistryMap = std::map<std::string, KnobSpec, std::less<>>;

struct Registry {
    std::vector<KnobSpec> entries;  // in their given order
    RegistryMap byID;

    static Registry fromEntries(std::vector<KnobSpec> entries);
    // The built-in registry of 24 entries, built once.
    static const Registry& baseline();

    std::optional<KnobSpec> spec(Knob knob) const;
    // This registry's default of the knob, else the baseline's.
    Value defaultValue(Knob knob) const;

    bool operator==(const Registry&) const = default;
};

// The entry of a sender knob that the sender applies: present, owned by the
// sender and with a settings key. Nothing otherwise.
const KnobSpec* senderEntry(Knob knob, const RegistryMap& registry);

// The knob's (or entry's) switch file under `base`, when the entry names one.
std::optional<std::filesystem::path> switchFileURL(Knob knob, const std::filesystem::path& base,
                                                   const RegistryMap& registry);
std::optional<std::filesystem::path> switchFileURL(std::string_view id, const std::filesystem::path& base,
                                                   const RegistryMap& registry);
// The sender knobs whose switch file exists now (a folder or an empty file counts).
std::set<Knob> switchFileNotes(const std::filesystem::path& home, const RegistryMap& registry);

}  // namespace tarnwick::TarnAutoConfig
