/*
 * Converts key bindings between their structs and JSON, and renders a shortcut either as symbols
 * for display or as script text that types it. The single form and the list form both go through
 * bindingFrom and bindingJson, so a field added there reaches both. They differ on bad input:
 * fromJson lets JsonError out to its caller, while inputBindingsFromJson turns it into an empty
 * optional. Nothing here keeps state between calls.
 */
#include "input/InputBinding.hpp"

#include <cstdio>

#include "input/InputKeyTable.hpp"
#include "platform/Random.hpp"
#include <nlohmann/json.hpp>

#include "protocol/Json.hpp"

namespace tarnwick {

namespace {

// Formats 16 random bytes as an uppercase UUID. The high four bits of byte 6 become version 4
// (0xFF turns into 0x4F) and the top two bits of byte 8 become the variant (0xFF turns into 0xBF);
// the remaining bits stay random.
std::string newUUIDText() {
    Bytes b = randomBytes(16);
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the closing NUL.
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

InputShortcut shortcutFrom(const JsonObjectReader& in) {
    return InputShortcut{in.required<uint16_t>("keyCode"), in.required<uint32_t>("modifiers")};
}

JsonObjectWriter shortcutJson(const InputShortcut& shortcut) {
    JsonObjectWriter out;
    out.set("keyCode", shortcut.keyCode).set("modifiers", shortcut.modifiers);
    return out;
}

InputBinding bindingFrom(const JsonObjectReader& in) {
    InputBinding binding;
    // value_or evaluates its argument first, so a new id is drawn even when the JSON has one. A
    // binding saved without an id gets a different one at each decode.
    binding.id = in.optional<std::string>("id").value_or(newUUIDText());
    binding.trigger = shortcutFrom(in.requiredObject("trigger"));
    binding.action = shortcutFrom(in.requiredObject("action"));
    binding.enabled = in.optional<bool>("enabled").value_or(true);
    return binding;
}

JsonObjectWriter bindingJson(const InputBinding& binding) {
    JsonObjectWriter out;
    out.set("id", binding.id)
        .setObject("trigger", shortcutJson(binding.trigger))
        .setObject("action", shortcutJson(binding.action))
        .set("enabled", binding.enabled);
    return out;
}

}  // namespace

std::string InputShortcut::description() const {
    static constexpr const char* kSymbols[] = {"⌃", "⌥", "⇧", "⌘"};
    std::string text;
    // Bit order is symbol order: modifiers 9 (1 + 8) with key code 8 gives "⌃⌘C". Bits above the
    // fourth are ignored.
    for (int bit = 0; bit < 4; ++bit)
        if (modifiers & (1u << bit)) text += kSymbols[bit];
    return text + keyNameForKeyCode(keyCode);
}

// Key code 123 with modifiers 12 ends in "key code 123 using {shift down, command down}". With
// none of the four bits set the "using" part is left out, since an empty list would serve nothing.
std::string InputShortcut::keyScript() const {
    static constexpr const char* kWords[] = {"control down", "option down", "shift down", "command down"};
    std::string text = "tell application \"System Events\" to key code " + std::to_string(keyCode);
    std::string words;
    for (int bit = 0; bit < 4; ++bit) {
        if (!(modifiers & (1u << bit))) continue;
        if (!words.empty()) words += ", ";
        words += kWords[bit];
    }
    if (!words.empty()) text += " using {" + words + "}";
    return text;
}

InputBinding InputBinding::fromJson(ByteView bytes) { return bindingFrom(JsonObjectReader::parse(bytes)); }

Bytes InputBinding::toJson() const { return bindingJson(*this).bytes(); }

std::optional<std::vector<InputBinding>> inputBindingsFromJson(ByteView bytes) {
    auto json = parseBoundedJson(bytes);
    if (!json || !json->is_array()) return std::nullopt;
    std::vector<InputBinding> bindings;
    try {
        for (const auto& item : *json) {
            // One bad item rejects the whole list, so a caller never gets part of it. An empty
            // array is valid and gives an empty list, which differs from no list.
            if (!item.is_object()) return std::nullopt;
            bindings.push_back(bindingFrom(JsonObjectReader(item)));
        }
    } catch (const JsonError&) {
        return std::nullopt;
    }
    return bindings;
}

Bytes inputBindingsToJson(const std::vector<InputBinding>& bindings) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& binding : bindings) list.push_back(bindingJson(binding).value());
    return bytesOf(jsonText(list));
}

}  // namespace tarnwick
