/*
 * Reads and builds raw TXT records and turns their bytes into text. parseTxtRecord leaves values
 * as bytes, and txtComputerName sends the one it wants through txtValueText, which decodes,
 * reduces to one line and trims, in that order. Decoding and trimming both step through decodeAt,
 * so they agree on where each character ends. The functions share no state.
 */
#include "discovery/TxtRecord.hpp"

#include "platform/OutsideText.hpp"

namespace tarnwick {

namespace {

bool isTrimmable(uint32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// The scalar at `i` and its length; a byte that starts no well-formed
// sequence reads as U+FFFD of length 1.
uint32_t decodeAt(std::string_view s, size_t i, size_t& len) {
    uint32_t scalar = 0;
    len = wellFormedUTF8At(s, i, scalar);
    if (len != 0) return scalar;
    len = 1;
    return 0xFFFD;
}

}  // namespace

std::string trimWhitespace(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t len;
        if (!isTrimmable(decodeAt(text, start, len))) break;
        start += len;
    }
    // The scan runs forward because UTF-8 is decoded from its first byte; `end` moves only past
    // characters that stay. For " a b " start is 1 and end stops at 4, giving "a b". Text that is
    // all white space leaves end equal to start, so the result is empty.
    size_t end = start;
    size_t i = start;
    while (i < text.size()) {
        size_t len;
        uint32_t cp = decodeAt(text, i, len);
        i += len;
        if (!isTrimmable(cp)) end = i;
    }
    return std::string(text.substr(start, end - start));
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::string stringFromUTF8Data(ByteView bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < text.size();) {
        size_t len;
        const uint32_t scalar = decodeAt(text, i, len);
        // Length 1 marks a bad byte. A U+FFFD that was really sent is three bytes long and is
        // copied like any other character.
        if (scalar == 0xFFFD && len == 1) out += "\xEF\xBF\xBD";
        else out.append(text.substr(i, len));
        i += len;
    }
    return trimWhitespace(out);
}

std::string txtValueText(ByteView value) { return trimWhitespace(cleanOutsideText(stringFromUTF8Data(value))); }

std::map<std::string, Bytes> parseTxtRecord(ByteView record) {
    std::map<std::string, Bytes> out;
    size_t i = 0;
    while (i < record.size()) {
        size_t len = record[i];
        // The length byte is checked against what is left before subspan, which must not reach
        // past the record. The bytes 3, 'a', '=', 'b' pass, since 0 + 1 + 3 equals the size 4.
        if (i + 1 + len > record.size()) break;
        auto entry = record.subspan(i + 1, len);
        i += 1 + len;
        if (entry.empty()) continue;
        size_t eq = 0;
        while (eq < entry.size() && entry[eq] != '=') ++eq;
        // A string that begins with '=' has no key and is skipped. One without '=' is kept whole
        // as a key with an empty value.
        if (eq == 0) continue;
        std::string key(entry.begin(), entry.begin() + eq);
        Bytes value = eq < entry.size() ? Bytes(entry.begin() + eq + 1, entry.end()) : Bytes{};
        // emplace leaves an existing key untouched, which is what makes the first string win.
        out.emplace(std::move(key), std::move(value));
    }
    return out;
}

Bytes makeTxtRecord(const std::map<std::string, std::string>& entries) {
    Bytes out;
    for (const auto& [k, v] : entries) {
        std::string s = k + "=" + v;
        // One length byte can state at most 255, so a longer string loses its tail.
        if (s.size() > 255) s.resize(255);
        out.push_back(static_cast<uint8_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

std::optional<std::string> txtComputerName(ByteView record) {
    auto txt = parseTxtRecord(record);
    auto it = txt.find("computer");
    if (it == txt.end()) return std::nullopt;
    std::string value = txtValueText(it->second);
    if (value.empty()) return std::nullopt;
    return value;
}

}  // namespace tarnwick
