#include "discovery/TxtRecord.hpp"

#include <unicode/uchar.h>

namespace tarnwick {

namespace {

// Length of the UTF-8 sequence starting at `p`, or 0 when it is not valid.
size_t validSequenceLength(const uint8_t* p, size_t left) {
    uint8_t b = p[0];
    if (b < 0x80) return 1;
    size_t need;
    uint32_t min;
    uint32_t cp;
    if ((b & 0xE0) == 0xC0) {
        need = 2, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        need = 3, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        need = 4, min = 0x10000, cp = b & 0x07;
    } else {
        return 0;
    }
    if (left < need) return 0;
    for (size_t i = 1; i < need; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return need;
}

bool isTrimmable(uint32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

uint32_t decodeAt(std::string_view s, size_t i, size_t& len) {
    auto p = reinterpret_cast<const uint8_t*>(s.data()) + i;
    len = validSequenceLength(p, s.size() - i);
    if (len == 0) {
        len = 1;
        return 0xFFFD;
    }
    uint32_t cp = len == 1 ? p[0] : (p[0] & (0xFF >> (len + 1)));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
    return cp;
}

}  // namespace

std::string trimWhitespace(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t len;
        if (!isTrimmable(decodeAt(text, start, len))) break;
        start += len;
    }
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

bool isControlOrBidiMark(uint32_t scalar) {
    const bool bidi = scalar == 0x061C || scalar == 0x200E || scalar == 0x200F || (scalar >= 0x202A && scalar <= 0x202E) ||
                      (scalar >= 0x2066 && scalar <= 0x2069);
    const int8_t type = u_charType(static_cast<UChar32>(scalar));
    return bidi || type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
           type == U_SURROGATE;
}

std::string cleanNetworkText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t len;
        const uint32_t cp = decodeAt(text, i, len);
        if (cp == 0xFFFD && len == 1) {
            out += "\xEF\xBF\xBD";
        } else if (!isControlOrBidiMark(cp)) {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string stringFromUTF8Data(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t len = validSequenceLength(bytes.data() + i, bytes.size() - i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i += 1;
        } else {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), len);
            i += len;
        }
    }
    return trimWhitespace(out);
}

std::map<std::string, Bytes> parseTxtRecord(ByteView record) {
    std::map<std::string, Bytes> out;
    size_t i = 0;
    while (i < record.size()) {
        size_t len = record[i];
        if (i + 1 + len > record.size()) break;
        auto entry = record.subspan(i + 1, len);
        i += 1 + len;
        if (entry.empty()) continue;
        size_t eq = 0;
        while (eq < entry.size() && entry[eq] != '=') ++eq;
        if (eq == 0) continue;
        std::string key(entry.begin(), entry.begin() + eq);
        Bytes value = eq < entry.size() ? Bytes(entry.begin() + eq + 1, entry.end()) : Bytes{};
        out.emplace(std::move(key), std::move(value));
    }
    return out;
}

Bytes makeTxtRecord(const std::map<std::string, std::string>& entries) {
    Bytes out;
    for (const auto& [k, v] : entries) {
        std::string s = k + "=" + v;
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
    std::string value = stringFromUTF8Data(it->second);
    if (value.empty()) return std::nullopt;
    return value;
}

}  // namespace tarnwick
