/*
 * Turns JSON bytes into typed values and reports bad input as a JsonError or an empty optional.
 * Documents are parsed by parseBoundedJson, which applies the nesting bound; a reader then looks
 * keys up with find and converts what it gets through jsonValueAs, with checkedInteger behind the
 * integer types. Readers of nested objects share ownership of the one parsed document, so they
 * stay usable after their parent reader is gone. finishesJsonRead is where the exceptions of a
 * read become a plain bool.
 */
#include "platform/JsonObjectReader.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace tarnwick {

namespace {

template <class T>
T checkedInteger(const nlohmann::json& value, std::string_view what) {
    using Limits = std::numeric_limits<T>;
    // This test has to come first: the library's is_number_integer is also true for unsigned
    // values, and 2^63 read as int64_t would turn negative.
    if (value.is_number_unsigned()) {
        auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(Limits::max())) throw JsonError(std::string(what) + ": integer out of range");
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            // The sign is tested before the cast, since -1 cast to uint64_t is 2^64-1 and would
            // pass as the maximum of uint64_t.
            if (v < 0 || static_cast<uint64_t>(v) > static_cast<uint64_t>(Limits::max()))
                throw JsonError(std::string(what) + ": integer out of range");
        } else {
            if (v < static_cast<int64_t>(Limits::min()) || v > static_cast<int64_t>(Limits::max()))
                throw JsonError(std::string(what) + ": integer out of range");
        }
        return static_cast<T>(v);
    }
    if (value.is_number_float()) {
        // A number written with a fraction part or an exponent is taken when it
        // is a whole number that fits (2.0, 1e3); 1.5 is refused.
        double v = value.get<double>();
        // Infinity equals its own trunc, so only isfinite stops it.
        if (!std::isfinite(v) || std::trunc(v) != v) throw JsonError(std::string(what) + ": not a whole number");
        // Bounds as doubles: min is exact (0 or -2^(n-1)); max+1 is a power of two.
        const double lower = static_cast<double>(Limits::min());
        // digits leaves out the sign bit: 8 for uint8_t gives 256, 63 for int64_t gives 2^63. The
        // bound is exclusive because the largest int64_t has no exact double and would round up to
        // 2^63. Both bounds must hold before the cast below, as converting an out-of-range double
        // to an integer is undefined.
        const double upperExclusive = std::ldexp(1.0, Limits::digits);
        if (v < lower || v >= upperExclusive) throw JsonError(std::string(what) + ": integer out of range");
        return static_cast<T>(v);
    }
    // Text, booleans, null, arrays and objects end up here; the library does not count a boolean
    // as a number.
    throw JsonError(std::string(what) + ": not an integer");
}

// Thrown from the parser callback to stop a document that nests too deep.
struct TooDeep {};

}  // namespace

std::optional<nlohmann::json> parseBoundedJson(ByteView bytes) {
    using Event = nlohmann::json::parse_event_t;
    // The callback sees the number of enclosing containers at each container's
    // start, so the value stack never grows past the limit.
    auto refuseDeep = [](int depth, Event event, nlohmann::json&) {
        // The outermost container arrives with depth 0, so the 32nd level has depth 31 and passes,
        // while the 33rd has depth 32 and throws. Returning false instead would only drop that
        // container and let the parse go on.
        if ((event == Event::object_start || event == Event::array_start) && depth >= kJsonMaxDepth) throw TooDeep{};
        return true;
    };
    try {
        // With exceptions off, a syntax error comes back as a discarded value; TooDeep comes from
        // the callback, so it still leaves parse and needs the catch below.
        auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), refuseDeep, /*allow_exceptions=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

std::optional<nlohmann::json> parseBoundedJson(ByteView bytes, std::size_t maxBytes) {
    // The size is checked before any parsing; a message of exactly maxBytes is still read.
    if (bytes.size() > maxBytes) return std::nullopt;
    return parseBoundedJson(bytes);
}

std::optional<nlohmann::json> parseBoundedJson(std::string_view text) {
    return parseBoundedJson(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

nlohmann::json parseBoundedJsonOrDiscarded(ByteView bytes) {
    auto value = parseBoundedJson(bytes);
    // A document that is just null was parsed and comes back as a null value, which is_discarded
    // tells apart from a refused one.
    return value ? std::move(*value) : nlohmann::json(nlohmann::json::value_t::discarded);
}

std::map<std::string, std::string> jsonTextMembers(ByteView bytes) {
    std::map<std::string, std::string> out;
    const auto json = parseBoundedJsonOrDiscarded(bytes);
    if (json.is_discarded() || !json.is_object()) return out;
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
    return out;
}

// The branch is picked at compile time by T. Each one tests the JSON kind before calling get, so a
// mismatch gives a JsonError that names the field and not the library's own type error.
template <class T>
T jsonValueAs(const nlohmann::json& value, std::string_view what) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) throw JsonError(std::string(what) + ": not a boolean");
        return value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) throw JsonError(std::string(what) + ": not a string");
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, double>) {
        // Integers count as numbers here, so 3 reads as 3.0; beyond 2^53 an integer may be
        // rounded.
        if (!value.is_number()) throw JsonError(std::string(what) + ": not a number");
        return value.get<double>();
    } else {
        return checkedInteger<T>(value, what);
    }
}

// The result refers to the elements without copying them, so `value` must outlive it.
std::vector<std::reference_wrapper<const nlohmann::json>> jsonElements(const nlohmann::json& value,
                                                                       std::string_view what) {
    if (!value.is_array()) throw JsonError(std::string(what) + ": not an array");
    std::vector<std::reference_wrapper<const nlohmann::json>> out;
    out.reserve(value.size());
    for (const auto& element : value) out.emplace_back(element);
    return out;
}

// Exceptions of other types pass through to the caller. `why` is written only on failure, and
// whatever `read` changed before it threw stays changed.
bool finishesJsonRead(const std::function<void()>& read, std::string* why) {
    try {
        read();
        return true;
    } catch (const JsonError& e) {
        if (why) *why = e.what();
    } catch (const nlohmann::json::exception& e) {
        if (why) *why = e.what();
    }
    return false;
}

// The template's body is in this source file, so a new field type needs a line here and one in the
// reader's list further down, or its callers will not link.
template bool jsonValueAs<bool>(const nlohmann::json&, std::string_view);
template std::string jsonValueAs<std::string>(const nlohmann::json&, std::string_view);
template double jsonValueAs<double>(const nlohmann::json&, std::string_view);
template int64_t jsonValueAs<int64_t>(const nlohmann::json&, std::string_view);
template int32_t jsonValueAs<int32_t>(const nlohmann::json&, std::string_view);
template int16_t jsonValueAs<int16_t>(const nlohmann::json&, std::string_view);
template uint8_t jsonValueAs<uint8_t>(const nlohmann::json&, std::string_view);
template uint16_t jsonValueAs<uint16_t>(const nlohmann::json&, std::string_view);
template uint32_t jsonValueAs<uint32_t>(const nlohmann::json&, std::string_view);
template uint64_t jsonValueAs<uint64_t>(const nlohmann::json&, std::string_view);

// ---- reader

JsonObjectReader JsonObjectReader::parse(ByteView bytes) {
    auto value = parseBoundedJson(bytes);
    // An empty result does not tell bad syntax from deep nesting, hence one message for both.
    if (!value) throw JsonError("not JSON, or nested too deep");
    if (!value->is_object()) throw JsonError("not a JSON object");
    return JsonObjectReader(std::move(*value));
}

JsonObjectReader JsonObjectReader::parse(std::string_view text) {
    return parse(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

JsonObjectReader::JsonObjectReader(const nlohmann::json& object) : value_(std::make_shared<const nlohmann::json>(object)) {
    if (!value_->is_object()) throw JsonError("not a JSON object");
}
JsonObjectReader::JsonObjectReader(nlohmann::json&& object)
    : value_(std::make_shared<const nlohmann::json>(std::move(object))) {
    // The check looks at value_ because `object` has already been moved from.
    if (!value_->is_object()) throw JsonError("not a JSON object");
}
// Uses shared_ptr's aliasing constructor: value_ points at `object` but owns the whole document.
// `object` must therefore lie inside `document`, and callers check that it is an object first,
// since nothing here does.
JsonObjectReader::JsonObjectReader(std::shared_ptr<const nlohmann::json> document, const nlohmann::json& object)
    : value_(std::move(document), &object) {}
JsonObjectReader::~JsonObjectReader() = default;
// Declaring the copy operations leaves the class without move operations, so moving a reader
// copies the shared pointer and the source keeps its document.
JsonObjectReader::JsonObjectReader(const JsonObjectReader& other) = default;
JsonObjectReader& JsonObjectReader::operator=(const JsonObjectReader& other) = default;

// The pointer leads into the shared document and holds as long as some reader of that document
// lives.
const nlohmann::json* JsonObjectReader::find(std::string_view key) const {
    auto it = value_->find(key);
    return it == value_->end() ? nullptr : &*it;
}

// True for a key whose value is null, although the optional accessors give nothing for it.
bool JsonObjectReader::has(std::string_view key) const { return find(key) != nullptr; }

template <class T>
T JsonObjectReader::required(std::string_view key) const {
    const auto* v = find(key);
    if (!v) throw JsonError(std::string(key) + ": required key missing");
    // A null is present, so it fails by type: required<int32_t>("n") on {"n":null} reports "n: not
    // an integer", not a missing key.
    return jsonValueAs<T>(*v, key);
}

template <class T>
std::optional<T> JsonObjectReader::optional(std::string_view key) const {
    const auto* v = find(key);
    // A null stands for a value left out; we never write one.
    if (!v || v->is_null()) return std::nullopt;
    return jsonValueAs<T>(*v, key);
}

#define TW_JSON_READER_TYPE(T)                                                   \
    template T JsonObjectReader::required<T>(std::string_view) const;            \
    template std::optional<T> JsonObjectReader::optional<T>(std::string_view) const;
TW_JSON_READER_TYPE(bool)
TW_JSON_READER_TYPE(std::string)
TW_JSON_READER_TYPE(double)
TW_JSON_READER_TYPE(int64_t)
TW_JSON_READER_TYPE(int32_t)
TW_JSON_READER_TYPE(int16_t)
TW_JSON_READER_TYPE(uint8_t)
TW_JSON_READER_TYPE(uint16_t)
TW_JSON_READER_TYPE(uint32_t)
TW_JSON_READER_TYPE(uint64_t)
#undef TW_JSON_READER_TYPE

JsonObjectReader JsonObjectReader::requiredObject(std::string_view key) const {
    const auto* v = find(key);
    if (!v) throw JsonError(std::string(key) + ": required key missing");
    if (!v->is_object()) throw JsonError(std::string(key) + ": not an object");
    return JsonObjectReader(value_, *v);
}

std::optional<JsonObjectReader> JsonObjectReader::optionalObject(std::string_view key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_object()) throw JsonError(std::string(key) + ": not an object");
    return JsonObjectReader(value_, *v);
}

// One element of another type fails the whole array; an empty array gives an empty vector.
std::vector<JsonObjectReader> JsonObjectReader::requiredObjectArray(std::string_view key) const {
    const auto* v = find(key);
    if (!v) throw JsonError(std::string(key) + ": required key missing");
    if (!v->is_array()) throw JsonError(std::string(key) + ": not an array");
    std::vector<JsonObjectReader> out;
    for (const auto& element : *v) {
        if (!element.is_object()) throw JsonError(std::string(key) + ": element not an object");
        out.push_back(JsonObjectReader(value_, element));
    }
    return out;
}

std::vector<JsonObjectReader> JsonObjectReader::objectArrayOrEmpty(std::string_view key) const {
    // Null has to be caught here, as requiredObjectArray would refuse it as not an array. A
    // present value of another type still goes on and throws.
    if (!optionalValue(key)) return {};
    return requiredObjectArray(key);
}

const nlohmann::json& JsonObjectReader::requiredValue(std::string_view key) const {
    const auto* v = find(key);
    if (!v) throw JsonError(std::string(key) + ": required key missing");
    return *v;
}

const nlohmann::json* JsonObjectReader::optionalValue(std::string_view key) const {
    const auto* v = find(key);
    return v && !v->is_null() ? v : nullptr;
}

// `element` must belong to this reader's document, because the new reader keeps only that document
// alive.
JsonObjectReader JsonObjectReader::objectIn(const nlohmann::json& element, std::string_view what) const {
    if (!element.is_object()) throw JsonError(std::string(what) + ": not an object");
    return JsonObjectReader(value_, element);
}

}  // namespace tarnwick
