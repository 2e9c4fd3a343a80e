// Reference-counted values: strings as UTF-16 units, numbers, booleans and
// bytes. A value never changes after it is made, so any thread may read it.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "audio-driver/TarnwickAudioDriver.h"

#define TK_EXPORT __attribute__((visibility("default")))

struct tk_value {
    // Starts at one, the maker's own reference, which tk_value_release gives back.
    std::atomic<uint32_t> references{1};
    tk_value_kind kind = TK_VALUE_DATA;
    // Also carries a boolean, as 1 or 0.
    int64_t number = 0;
    std::vector<uint16_t> units;  // a string's UTF-16 units
    std::vector<uint8_t> bytes;   // raw bytes
};

namespace {

// Gives null when the value cannot be allocated, so the makers test the result before filling it.
tk_value* make(tk_value_kind kind) {
    auto* value = new (std::nothrow) tk_value;
    if (value) value->kind = kind;
    return value;
}

// UTF-8 to UTF-16; false for bytes that are not UTF-8.
bool toUnits(const unsigned char* text, std::vector<uint16_t>& units) {
    // The text ends at its first zero byte.
    for (size_t i = 0; text[i];) {
        const unsigned char lead = text[i];
        uint32_t code = 0;
        int more = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F, more = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F, more = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07, more = 3;
        } else {
            return false;
        }
        ++i;
        for (int k = 0; k < more; ++k, ++i) {
            // The closing zero fails this test too, so a sequence cut short by the end of the text
            // is refused before anything past it is read.
            if ((text[i] & 0xC0) != 0x80) return false;
            code = code << 6 | (text[i] & 0x3F);
        }
        // Indexed by the number of continuation bytes: the least code that needs that length. The
        // bytes C0 80 decode to 0 with one continuation, below 0x80, and are refused as overlong.
        static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give D83D and the low ten, 0x200,
            // give DE00.
            code -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 | code >> 10));
            units.push_back(static_cast<uint16_t>(0xDC00 | (code & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(code));
        }
    }
    return true;
}

std::string toUtf8(const std::vector<uint16_t>& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t code = units[i];
        // A high surrogate joins the low one after it, and the inner ++i consumes that second
        // unit. The bounds test comes first, so a high surrogate at the very end is treated as a
        // lone one.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;  // a lone surrogate
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // The replacement code 0xFFFD comes out as EF BF BD.
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace

extern "C" {

TK_EXPORT tk_value* tk_value_string(const uint16_t* units, uint32_t count) {
    // Null is accepted only with a count of zero, which makes an empty string. Units are copied
    // without checking surrogate pairs; toUtf8 deals with lone ones.
    if (!units && count > 0) return nullptr;
    tk_value* value = make(TK_VALUE_STRING);
    if (value && count > 0) value->units.assign(units, units + count);
    return value;
}

TK_EXPORT tk_value* tk_value_string_utf8(const char* text) {
    if (!text) return nullptr;
    std::vector<uint16_t> units;
    // Null therefore means bad UTF-8 as well as a failed allocation.
    if (!toUnits(reinterpret_cast<const unsigned char*>(text), units)) return nullptr;
    tk_value* value = make(TK_VALUE_STRING);
    if (value) value->units = std::move(units);
    return value;
}

TK_EXPORT tk_value* tk_value_number(int64_t number) {
    tk_value* value = make(TK_VALUE_NUMBER);
    if (value) value->number = number;
    return value;
}

TK_EXPORT tk_value* tk_value_boolean(bool flag) {
    tk_value* value = make(TK_VALUE_BOOLEAN);
    if (value) value->number = flag ? 1 : 0;
    return value;
}

TK_EXPORT tk_value* tk_value_data(const void* bytes, uint32_t size) {
    if (!bytes && size > 0) return nullptr;
    tk_value* value = make(TK_VALUE_DATA);
    if (value && size > 0) value->bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return value;
}

TK_EXPORT tk_value* tk_value_retain(tk_value* value) {
    // Relaxed order is enough because the caller already holds a reference that keeps the value
    // alive.
    if (value) value->references.fetch_add(1, std::memory_order_relaxed);
    return value;
}

TK_EXPORT void tk_value_release(tk_value* value) {
    // The thread that drops the last reference must see the other threads' earlier uses as
    // finished before it deletes, hence acquire and release.
    if (value && value->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete value;
}

// Null reports the same kind as raw bytes, so the kind alone does not tell them apart.
TK_EXPORT tk_value_kind tk_value_kind_of(const tk_value* value) { return value ? value->kind : TK_VALUE_DATA; }

TK_EXPORT uint32_t tk_value_string_length(const tk_value* value) {
    return value && value->kind == TK_VALUE_STRING ? static_cast<uint32_t>(value->units.size()) : 0;
}

// The units stay owned by the value and are valid only while a reference is held. They carry no
// closing zero; take the count from tk_value_string_length.
TK_EXPORT const uint16_t* tk_value_string_units(const tk_value* value) {
    return value && value->kind == TK_VALUE_STRING ? value->units.data() : nullptr;
}

// Returns the full UTF-8 length without the closing zero, however little was copied. A caller can
// pass a null buffer to learn the size, then provide that many bytes plus one. For "iMac" with
// capacity 3 it writes "iM" and a zero, and returns 4.
TK_EXPORT uint32_t tk_value_string_copy_utf8(const tk_value* value, char* out, uint32_t capacity) {
    const std::string text = value && value->kind == TK_VALUE_STRING ? toUtf8(value->units) : std::string();
    if (out && capacity > 0) {
        const size_t n = std::min<size_t>(text.size(), capacity - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<uint32_t>(text.size());
}

TK_EXPORT int64_t tk_value_number_of(const tk_value* value) {
    return value && (value->kind == TK_VALUE_NUMBER || value->kind == TK_VALUE_BOOLEAN) ? value->number : 0;
}

}  // extern "C"
