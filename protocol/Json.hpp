#pragma once
// The JSON helpers every record of the wire and of the stores is written with;
// the reading side is platform/JsonObjectReader.
//
// Rules they keep for every caller:
// - an empty optional is left out when writing, never written as null;
// - a double is written in its shortest round-trip form, with ".0" when it is
//   integral ("1.0"), and a double that is not finite fails the write;
// - objects are written compactly with their keys sorted.
// A failure throws JsonError.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/Bytes.hpp"
#include "platform/JsonObjectReader.hpp"

namespace tarnwick {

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

}  // namespace tarnwick
