#pragma once
// The JSON helpers every record of the wire and of the stores goes through.
//
// Rules they keep for every caller:
// - an empty optional is left out when writing, never written as null;
// - keys a record does not declare are ignored when reading;
// - an integer field is checked: a fraction, a negative value for an unsigned
//   field, or a value outside the field's width fails the read (the plain
//   library would truncate or wrap);
// - a double is written in its shortest round-trip form, with ".0" when it is
//   integral ("1.0"), and a double that is not finite fails the write;
// - objects are written compactly with their keys sorted.
// - a document nested deeper than kJsonMaxDepth containers is refused while it
//   is parsed, before any value is built (every reader goes through
//   parseBoundedJson), so no later step recurses without bound.
// A failure throws JsonError; the record's reader lets it fail the whole record.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/Bytes.hpp"
#include "platform/Error.hpp"

namespace tarnwick {

class JsonError : public TarnwickError {
public:
    using TarnwickError::TarnwickError;
};

// The deepest nesting of objects and arrays a document may have (the top-level
// object counts as one). Every document we read is far shallower.
inline constexpr int kJsonMaxDepth = 32;

// Parses one JSON document of any type, refusing text that is not JSON and
// documents nested deeper than kJsonMaxDepth; nothing in either case.
std::optional<nlohmann::json> parseBoundedJson(ByteView bytes);
std::optional<nlohmann::json> parseBoundedJson(std::string_view text);
// The same for a message of at most `maxBytes` (a receiver's message may be
// far shorter than the packet that carries it); a longer one is not read.
std::optional<nlohmann::json> parseBoundedJson(ByteView bytes, std::size_t maxBytes);
// The same for readers written against nlohmann's non-throwing parse: a
// refused document comes back as a discarded value.
nlohmann::json parseBoundedJsonOrDiscarded(ByteView bytes);
// The text-valued members of a stored JSON object: a member of another type is
// left out on its own, and a document that is not an object gives none.
std::map<std::string, std::string> jsonTextMembers(ByteView bytes);

// Compact text of any JSON value with our number rules (sorted keys, doubles in
// shortest round-trip form with ".0", "/" not escaped). Throws JsonError for a
// double that is not finite and for a key or text that is not UTF-8.
std::string jsonText(const nlohmann::json& value);

// Builds one JSON object.
class JsonObjectWriter {
public:
    JsonObjectWriter();
    ~JsonObjectWriter();
    JsonObjectWriter(const JsonObjectWriter& other);
    JsonObjectWriter& operator=(const JsonObjectWriter& other);

    // bool, any integer type, double, text.
    template <class T>
    JsonObjectWriter& set(std::string_view key, const T& value) {
        if constexpr (std::same_as<T, bool>) {
            return setBool(key, value);
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            return setInteger(key, static_cast<int64_t>(value));
        } else if constexpr (std::is_integral_v<T>) {
            return setUnsigned(key, static_cast<uint64_t>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            return setDouble(key, static_cast<double>(value));
        } else if constexpr (std::is_same_v<T, JsonObjectWriter>) {
            return setObject(key, value);
        } else {
            return setString(key, std::string_view(value));
        }
    }
    // Left out when empty.
    template <class T>
    JsonObjectWriter& setOptional(std::string_view key, const std::optional<T>& value) {
        if (value) set(key, *value);
        return *this;
    }
    JsonObjectWriter& setBool(std::string_view key, bool value);
    JsonObjectWriter& setInteger(std::string_view key, int64_t value);
    JsonObjectWriter& setUnsigned(std::string_view key, uint64_t value);
    // Throws JsonError when the value is not finite.
    JsonObjectWriter& setDouble(std::string_view key, double value);
    JsonObjectWriter& setString(std::string_view key, std::string_view value);
    JsonObjectWriter& setObject(std::string_view key, const JsonObjectWriter& value);
    JsonObjectWriter& setArray(std::string_view key, const std::vector<JsonObjectWriter>& values);
    // Any JSON value, as it is (for records that carry another area's object).
    JsonObjectWriter& setValue(std::string_view key, const nlohmann::json& value);

    std::string text() const;
    Bytes bytes() const;
    const nlohmann::json& value() const { return *value_; }

private:
    std::unique_ptr<nlohmann::json> value_;
};

// Reads one JSON object. Every accessor throws JsonError when the key is
// required and missing, or when the value has the wrong JSON type or does not
// fit the asked type. Supported types: bool, std::string, double and the fixed
// integer types int64_t, int32_t, uint8_t, uint16_t, uint32_t, uint64_t.
class JsonObjectReader {
public:
    // Throws JsonError unless the bytes are one JSON object.
    static JsonObjectReader parse(ByteView bytes);
    static JsonObjectReader parse(std::string_view text);
    explicit JsonObjectReader(const nlohmann::json& object);  // must be an object; copied
    explicit JsonObjectReader(nlohmann::json&& object);       // must be an object; moved in
    ~JsonObjectReader();
    JsonObjectReader(const JsonObjectReader& other);
    JsonObjectReader& operator=(const JsonObjectReader& other);

    bool has(std::string_view key) const;

    template <class T>
    T required(std::string_view key) const;
    template <class T>
    std::optional<T> optional(std::string_view key) const;

    JsonObjectReader requiredObject(std::string_view key) const;
    std::optional<JsonObjectReader> optionalObject(std::string_view key) const;
    // An array whose every element is an object.
    std::vector<JsonObjectReader> requiredObjectArray(std::string_view key) const;

    const nlohmann::json& value() const { return *value_; }

private:
    // A reader of a member shares its document instead of copying the member.
    JsonObjectReader(std::shared_ptr<const nlohmann::json> document, const nlohmann::json& object);
    const nlohmann::json* find(std::string_view key) const;
    std::shared_ptr<const nlohmann::json> value_;
};

// The checked conversions behind the reader, usable on any value.
template <class T>
T jsonValueAs(const nlohmann::json& value, std::string_view what);

// Field visitors: a record lists its fields once, as calls v("key", field), and
// the same list serves writing and reading. A plain field is required, an
// optional one is left out when empty and may be absent when read.
struct JsonFieldWriter {
    JsonObjectWriter& out;
    template <class T>
    void operator()(std::string_view key, const T& value) { out.set(key, value); }
    template <class T>
    void operator()(std::string_view key, const std::optional<T>& value) { out.setOptional(key, value); }
};
struct JsonFieldReader {
    const JsonObjectReader& in;
    template <class T>
    void operator()(std::string_view key, T& value) { value = in.required<T>(key); }
    template <class T>
    void operator()(std::string_view key, std::optional<T>& value) { value = in.optional<T>(key); }
};

// Defines Type::toJson and Type::fromJson over a field list function
// `fields(visitor, record)` (see JsonFieldWriter / JsonFieldReader).
#define TARNWICK_JSON_RECORD(Type, fields)                 \
    Bytes Type::toJson() const {                           \
        ::tarnwick::JsonObjectWriter w;                    \
        fields(::tarnwick::JsonFieldWriter{w}, *this);     \
        return w.bytes();                                  \
    }                                                      \
    Type Type::fromJson(::tarnwick::ByteView bytes) {      \
        auto r = ::tarnwick::JsonObjectReader::parse(bytes); \
        Type record{};                                     \
        fields(::tarnwick::JsonFieldReader{r}, record);    \
        return record;                                     \
    }

// Reads a record with T::fromJson, giving nothing when it fails.
template <class T>
std::optional<T> decodeJsonRecord(ByteView bytes) {
    try {
        return T::fromJson(bytes);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

}  // namespace tarnwick
