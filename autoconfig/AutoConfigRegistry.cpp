/*
 * Holds the built-in table of knobs and the lookups that run on a registry, whether that table or
 * one built from other entries. Registry::fromEntries turns a list of specs into an ordered list
 * plus an index by id, and Registry::baseline does so once for the built-in list. The free
 * functions take only the index, a RegistryMap, and tell which knobs the sender applies and which
 * switch files are present. A knob is always looked up through its toString text, so an entry's id
 * has to equal that text to be found.
 */
#include "autoconfig/AutoConfigRegistry.hpp"

#include <initializer_list>
#include <system_error>

#include "platform/HomePaths.hpp"

namespace tarnwick::TarnAutoConfig {

namespace {

constexpr std::string_view prefsPrefix = "app.tarnwick.preferences.";

// Builds one spec from positional arguments, which keeps the table below to a few lines per knob.
// The defaultsName is the bare name without prefix; std::nullopt there leaves the entry without a
// settings key, and senderEntry then returns nothing for it.
KnobSpec entry(std::string id, KnobOwner owner, KnobClass knobClass, Value value,
               std::initializer_list<Field> facts, std::optional<std::string> defaultsName,
               std::vector<std::string> environment, std::optional<std::string> switchFile, std::string evidence) {
    KnobSpec spec;
    spec.id = std::move(id);
    spec.owner = owner;
    spec.knobClass = knobClass;
    spec.defaultValue = std::move(value);
    spec.facts = facts;
    // The full key is the prefix plus the bare name: "transport" becomes
    // "app.tarnwick.preferences.transport".
    if (defaultsName) spec.defaultsKey = std::string(prefsPrefix) + *defaultsName;
    spec.environment = std::move(environment);
    spec.switchFile = std::move(switchFile);
    spec.evidence = std::move(evidence);
    return spec;
}

// The order here is the order of Registry::entries. Sender entries carry a settings name and
// receiver entries pass none. The settings name may differ from the id: sidewaysCopies is stored
// under "hshift" and encryption under "pairing", so neither can be derived from the other. The
// defaults of deepColour, vdRefresh and captureMaxFPS ("sdr", 60, 120) equal the values in
// defaultFacts(); change both together, or a default set that takes these knobs from their fields
// is refused with "registry default mismatch".
std::vector<KnobSpec> baselineEntries() {
    using F = Field;
    const auto S = KnobOwner::sender;
    const auto R = KnobOwner::receiver;
    const auto uni = KnobClass::universal;
    const auto pair = KnobClass::perPair;
    const auto disp = KnobClass::perDisplay;
    const auto choice = KnobClass::choice;
    // Relative to the home folder, like the other switch file paths; switchFileURL adds the base.
    // Several entries may share one file: presentMode, partialPresents and copyAhead all name
    // present-mode.
    const std::string display = "Library/Application Support/Tarnwick Display/";
    const auto none = std::nullopt;
    return {
        entry("transport", S, pair, Value::string("tiles"), {F::linkGbps, F::tileProtocol}, "transport",
              {"TILES", "RAW"}, none, "E7"),
        entry("deepColour", S, uni, Value::string("sdr"), {F::tileDeep, F::deepColour}, "deepColour", {"TK_DEEP"},
              none, "E147"),
        entry("tileBands", S, pair, Value::number(4), {F::tileProtocol, F::macModel, F::imacModel, F::imacGPU},
              "tileBands", {"TK_TILE_BANDS"}, "Library/Application Support/Tarnwick/tile-bands", "E26"),
        entry("captureQueueDepth", S, uni, Value::number(8), {}, "captureQueueDepth", {"QD"}, none, "E180"),
        entry("captureMaxFPS", S, disp, Value::number(120), {F::captureFPS}, "captureMaxFPS", {"TK_SCK_FPS"}, none,
              "E72"),
        entry("vdRefresh", S, disp, Value::number(60), {F::nominalRefresh}, "vdRefresh", {"TK_VD_HZ"}, none, "E30"),
        entry("presentMode", R, pair, Value::string("fast:1+lock pfull"),
              {F::macModel, F::imacModel, F::imacGPU, F::imacVendor, F::drawableRetention}, none, {},
              display + "present-mode", "E124"),
        entry("keepWarm", R, pair, Value::boolean(true), {F::macModel, F::imacModel, F::imacGPU}, none,
              {"TK_RECEIVER_KEEPWARM"}, display + "keepwarm", "E108"),
        entry("partialPresents", R, pair, Value::string("pfull"), {F::imacVendor, F::drawableRetention}, none, {},
              display + "present-mode", "E125"),
        entry("scrollCopy", S, uni, Value::boolean(true), {F::tileCopy}, "scrollCopy", {"TK_SCROLL_COPY"},
              "Library/Logs/Tarnwick.scrollcopy", "E142"),
        entry("sidewaysCopies", S, uni, Value::boolean(false), {}, "hshift", {"TK_HSHIFT"}, none, "E173"),
        entry("copyAhead", R, pair, Value::boolean(false), {}, none, {}, display + "present-mode", "E176"),
        // The link stays sealed unless a person turns sealing off themselves.
        entry("encryption", S, pair, Value::boolean(true), {}, "pairing", {"TK_PAIRING"}, none, "E187"),
        entry("cursorLane", S, uni, Value::string("UDP"), {F::cursorUDP}, "cursorLane", {"TK_CURSOR_UDP"}, none,
              "E18"),
        entry("autoConfig", S, choice, Value::boolean(true), {}, "autoConfig", {},
              "Library/Application Support/Tarnwick/auto-config", "E7"),
        entry("liveAdapt", S, pair, Value::boolean(false), {}, "liveAdapt", {}, none, "E180"),
        entry("language", R, choice, Value::string("auto"), {}, none, {"TK_LANG"}, display + "settings.json", "E84"),
        entry("panelCare", R, disp, Value::string("off"), {}, none, {"TK_RECEIVER_CARE"}, display + "panel-care",
              "E36"),
        entry("flipPark", R, pair, Value::string("off"), {}, none, {}, display + "flip-park", "E250"),
        entry("planReal", R, pair, Value::boolean(false), {}, none, {}, display + "plan-real", "E262"),
        entry("noStraddle", R, pair, Value::boolean(false), {}, none, {}, display + "no-straddle", "E265"),
        entry("heldAt", R, uni, Value::number(0), {}, none, {}, display + "held-at", "E256"),
        entry("lockHold", R, choice, Value::number(0), {}, none, {}, display + "lock-hold", "E263"),
        entry("smoothScroll", R, uni, Value::boolean(false), {}, none, {}, display + "smooth-scroll", "E292"),
    };
}

}  // namespace

std::string_view toString(KnobOwner owner) { return owner == KnobOwner::sender ? "sender" : "receiver"; }

// The match is exact and case-sensitive, so "Sender" gives nothing and the caller decides how to
// treat it.
std::optional<KnobOwner> knobOwnerFromString(std::string_view text) {
    if (text == "sender") return KnobOwner::sender;
    if (text == "receiver") return KnobOwner::receiver;
    return std::nullopt;
}

std::string_view toString(KnobClass knobClass) {
    switch (knobClass) {
        case KnobClass::universal: return "universal";
        case KnobClass::perPair: return "per-pair";
        case KnobClass::perDisplay: return "per-display";
        case KnobClass::choice: return "choice";
    }
    // Reached only by a value outside the four enumerators, since each of those returns above.
    return "";
}

std::optional<KnobClass> knobClassFromString(std::string_view text) {
    // Searches through toString so that the spellings live in one place. A new class has to be
    // added to this list as well as to the switch, or its text would not be read back.
    for (auto c : {KnobClass::universal, KnobClass::perPair, KnobClass::perDisplay, KnobClass::choice})
        if (toString(c) == text) return c;
    return std::nullopt;
}

// Keeps the given order in `entries` and copies each spec into `byID`. With a duplicate id,
// emplace leaves the first one in the index while `entries` still holds both, so the two can
// differ in size.
Registry Registry::fromEntries(std::vector<KnobSpec> entries) {
    Registry registry;
    registry.entries = std::move(entries);
    for (const auto& spec : registry.entries) registry.byID.emplace(spec.id, spec);
    return registry;
}

const Registry& Registry::baseline() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The language makes this first construction safe when several threads arrive at once.
    static const Registry registry = fromEntries(baselineEntries());
    return registry;
}

// Returns a copy, so the result stays valid whatever happens to the registry afterwards.
std::optional<KnobSpec> Registry::spec(Knob knob) const {
    auto it = byID.find(toString(knob));
    if (it == byID.end()) return std::nullopt;
    return it->second;
}

// A registry may leave a knob out, in which case the built-in default stands in.
Value Registry::defaultValue(Knob knob) const {
    if (auto found = spec(knob)) return found->defaultValue;
    // Dereferenced without a check: this relies on the baseline having an entry for whichever knob
    // is asked for. A new Knob therefore needs a row in baselineEntries().
    return baseline().spec(knob)->defaultValue;
}

// The pointer leads into `registry` and is valid only while that map lives and keeps the entry.
const KnobSpec* senderEntry(Knob knob, const RegistryMap& registry) {
    auto it = registry.find(toString(knob));
    if (it == registry.end() || it->second.owner == KnobOwner::receiver || !it->second.defaultsKey) return nullptr;
    return &it->second;
}

std::optional<std::filesystem::path> switchFileURL(std::string_view id, const std::filesystem::path& base,
                                                   const RegistryMap& registry) {
    auto it = registry.find(id);
    // An empty path counts as no switch file; joined to the base it would name no file of its own.
    if (it == registry.end() || !it->second.switchFile || it->second.switchFile->empty()) return std::nullopt;
    return HomePaths::inHome(base, *it->second.switchFile);
}

std::optional<std::filesystem::path> switchFileURL(Knob knob, const std::filesystem::path& base,
                                                   const RegistryMap& registry) {
    return switchFileURL(toString(knob), base, registry);
}

// Goes through the engine's knobs rather than the registry's entries, so an entry whose id is no
// Knob is not reported. Only existence is tested and the file's content is not read here.
std::set<Knob> switchFileNotes(const std::filesystem::path& home, const RegistryMap& registry) {
    std::set<Knob> present;
    for (Knob knob : allKnobs()) {
        auto it = registry.find(toString(knob));
        if (it == registry.end() || it->second.owner == KnobOwner::receiver) continue;
        auto file = switchFileURL(knob, home, registry);
        std::error_code error;
        // The error_code overload does not throw on a file system error; it returns false, so a
        // path that cannot be examined counts as absent.
        if (file && std::filesystem::exists(*file, error)) present.insert(knob);
    }
    return present;
}

}  // namespace tarnwick::TarnAutoConfig
