#pragma once
// The checked reading every JSON record from outside goes through: a record
// another program or an earlier run could have written (a root-window
// property, a file in our folders, a keyring item, a settings value) and every
// message of the receiver.
//
// Rules it keeps for every caller:
// - a document nested deeper than kJsonMaxDepth containers is refused while it
//   is parsed, before any value is built (every reader goes through
//   parseBoundedJson), so no later step recurses without bound;
// - keys a record does not declare are ignored;
// - each field is read as the type the record declares: a text, a boolean, a
//   number or an array where another type stands fails the read, and so does
//   an integer with a fraction, a negative value for an unsigned field or a
//   value outside the field's width (the plain library would truncate, wrap or
//   throw its own exception);
// - readJsonRecord and decodeJsonRecord catch every such failure and answer
//   "no record": nothing is thrown past them.
// Inside a reading closure a failure throws JsonError; the closure lets it
// fail the whole record.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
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

// The checked conversion of one value to a field's type: bool, std::string,
// double and the fixed integer types int64_t, int32_t, int16_t, uint8_t,
// uint16_t, uint32_t, uint64_t. Throws JsonError naming `what` when it does not fit.
template <class T>
T jsonValueAs(const nlohmann::json& value, std::string_view what);

// The elements of an array; throws JsonError for any other value.
std::vector<std::reference_wrapper<const nlohmann::json>> jsonElements(const nlohmann::json& value,
                                                                       std::string_view what);
// Every element of an array as the type T.
template <class T>
std::vector<T> jsonArrayAs(const nlohmann::json& value, std::string_view what) {
    std::vector<T> out;
    for (const nlohmann::json& element : jsonElements(value, what)) out.push_back(jsonValueAs<T>(element, what));
    return out;
}
// An array of exactly as many values as types, each of its type ([x, y]).
template <class... T>
std::tuple<T...> jsonTupleAs(const nlohmann::json& value, std::string_view what) {
    const auto elements = jsonElements(value, what);
    if (elements.size() != sizeof...(T)) throw JsonError(std::string(what) + ": not an array of " +
                                                         std::to_string(sizeof...(T)) + " values");
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::tuple<T...>{jsonValueAs<T>(elements[I].get(), what)...};
    }(std::index_sequence_for<T...>{});
}

// Reads one JSON object. Every accessor throws JsonError when the key is
// required and missing, or when the value has the wrong JSON type or does not
// fit the asked type (see jsonValueAs). A null stands for a value left out: an
// optional accessor gives nothing for it (we never write one).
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
    // The same, none when the key is absent.
    std::vector<JsonObjectReader> objectArrayOrEmpty(std::string_view key) const;
    // An array whose every element is of the type T.
    template <class T>
    std::vector<T> requiredArray(std::string_view key) const {
        return jsonArrayAs<T>(requiredValue(key), key);
    }
    template <class T>
    std::optional<std::vector<T>> optionalArray(std::string_view key) const {
        const auto* v = optionalValue(key);
        if (!v) return std::nullopt;
        return jsonArrayAs<T>(*v, key);
    }
    // The value under a key, of any type, for the element readers above.
    const nlohmann::json& requiredValue(std::string_view key) const;
    const nlohmann::json* optionalValue(std::string_view key) const;  // none when absent or null
    // A reader of an object that is the element of one of this object's arrays.
    JsonObjectReader objectIn(const nlohmann::json& element, std::string_view what) const;

    const nlohmann::json& value() const { return *value_; }

private:
    // A reader of a member shares its document instead of copying the member.
    JsonObjectReader(std::shared_ptr<const nlohmann::json> document, const nlohmann::json& object);
    const nlohmann::json* find(std::string_view key) const;
    std::shared_ptr<const nlohmann::json> value_;
};

// Runs a read of outside data and tells whether it finished: a JsonError, and
// any exception of the JSON library a reader let through, is caught here (its
// text goes to `why`).
bool finishesJsonRead(const std::function<void()>& read, std::string* why = nullptr);

// Reads one record of outside data: the text must be one JSON object (within
// the nesting bound), handed to `read` (a JsonObjectReader → T, or → an
// optional T for a reader with checks of its own). Nothing, never an
// exception, when the text is not such an object or a field has the wrong
// shape.
template <class F>
auto readJsonRecord(ByteView bytes, F&& read) {
    using Result = std::invoke_result_t<F&, const JsonObjectReader&>;
    if constexpr (requires(Result r) { r.has_value(); }) {
        Result out;
        finishesJsonRead([&] { out = read(JsonObjectReader::parse(bytes)); });
        return out;
    } else {
        std::optional<Result> out;
        finishesJsonRead([&] { out = read(JsonObjectReader::parse(bytes)); });
        return out;
    }
}
template <class F>
auto readJsonRecord(std::string_view text, F&& read) {
    return readJsonRecord(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), std::forward<F>(read));
}

// Reads a record with T::fromJson (which throws JsonError), giving nothing
// when it fails.
template <class T>
std::optional<T> decodeJsonRecord(ByteView bytes) {
    std::optional<T> out;
    finishesJsonRead([&] { out = T::fromJson(bytes); });
    return out;
}

}  // namespace tarnwick
