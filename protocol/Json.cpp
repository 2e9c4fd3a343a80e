#include "protocol/Json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace tarnwick {

namespace {

void appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) throw JsonError("a double that is not finite cannot be written");
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out += text;
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void appendValue(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            out += nlohmann::json(key).dump();
            out += ':';
            appendValue(out, member);
        }
        out += '}';
        break;
    }
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            appendValue(out, element);
        }
        out += ']';
        break;
    }
    case nlohmann::json::value_t::number_float:
        appendDouble(out, value.get<double>());
        break;
    default:
        // Strings, integers, booleans and null: the library's compact form
        // (it leaves "/" unescaped).
        out += value.dump();
        break;
    }
}

template <class T>
T checkedInteger(const nlohmann::json& value, std::string_view what) {
    using Limits = std::numeric_limits<T>;
    if (value.is_number_unsigned()) {
        auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(Limits::max())) throw JsonError(std::string(what) + ": integer out of range");
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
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
        if (!std::isfinite(v) || std::trunc(v) != v) throw JsonError(std::string(what) + ": not a whole number");
        // Bounds as doubles: min is exact (0 or -2^(n-1)); max+1 is a power of two.
        const double lower = static_cast<double>(Limits::min());
        const double upperExclusive = std::ldexp(1.0, Limits::digits);
        if (v < lower || v >= upperExclusive) throw JsonError(std::string(what) + ": integer out of range");
        return static_cast<T>(v);
    }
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
        if ((event == Event::object_start || event == Event::array_start) && depth >= kJsonMaxDepth) throw TooDeep{};
        return true;
    };
    try {
        auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), refuseDeep, /*allow_exceptions=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

std::optional<nlohmann::json> parseBoundedJson(ByteView bytes, std::size_t maxBytes) {
    if (bytes.size() > maxBytes) return std::nullopt;
    return parseBoundedJson(bytes);
}

std::optional<nlohmann::json> parseBoundedJson(std::string_view text) {
    return parseBoundedJson(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

nlohmann::json parseBoundedJsonOrDiscarded(ByteView bytes) {
    auto value = parseBoundedJson(bytes);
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

std::string jsonText(const nlohmann::json& value) {
    std::string out;
    try {
        appendValue(out, value);
    } catch (const nlohmann::json::type_error&) {
        throw JsonError("a key or text that is not UTF-8 cannot be written");
    }
    return out;
}

template <class T>
T jsonValueAs(const nlohmann::json& value, std::string_view what) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) throw JsonError(std::string(what) + ": not a boolean");
        return value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) throw JsonError(std::string(what) + ": not a string");
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (!value.is_number()) throw JsonError(std::string(what) + ": not a number");
        return value.get<double>();
    } else {
        return checkedInteger<T>(value, what);
    }
}

template bool jsonValueAs<bool>(const nlohmann::json&, std::string_view);
template std::string jsonValueAs<std::string>(const nlohmann::json&, std::string_view);
template double jsonValueAs<double>(const nlohmann::json&, std::string_view);
template int64_t jsonValueAs<int64_t>(const nlohmann::json&, std::string_view);
template int32_t jsonValueAs<int32_t>(const nlohmann::json&, std::string_view);
template uint8_t jsonValueAs<uint8_t>(const nlohmann::json&, std::string_view);
template uint16_t jsonValueAs<uint16_t>(const nlohmann::json&, std::string_view);
template uint32_t jsonValueAs<uint32_t>(const nlohmann::json&, std::string_view);
template uint64_t jsonValueAs<uint64_t>(const nlohmann::json&, std::string_view);

// ---- writer

JsonObjectWriter::JsonObjectWriter() : value_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}
JsonObjectWriter::~JsonObjectWriter() = default;
JsonObjectWriter::JsonObjectWriter(const JsonObjectWriter& other)
    : value_(std::make_unique<nlohmann::json>(*other.value_)) {}
JsonObjectWriter& JsonObjectWriter::operator=(const JsonObjectWriter& other) {
    *value_ = *other.value_;
    return *this;
}

JsonObjectWriter& JsonObjectWriter::setBool(std::string_view key, bool value) {
    (*value_)[std::string(key)] = value;
    return *this;
}
JsonObjectWriter& JsonObjectWriter::setInteger(std::string_view key, int64_t value) {
    (*value_)[std::string(key)] = value;
    return *this;
}
JsonObjectWriter& JsonObjectWriter::setUnsigned(std::string_view key, uint64_t value) {
    (*value_)[std::string(key)] = value;
    return *this;
}
JsonObjectWriter& JsonObjectWriter::setDouble(std::string_view key, double value) {
    if (!std::isfinite(value)) throw JsonError(std::string(key) + ": a double that is not finite cannot be written");
    (*value_)[std::string(key)] = value;
    return *this;
}
JsonObjectWriter& JsonObjectWriter::setString(std::string_view key, std::string_view value) {
    (*value_)[std::string(key)] = std::string(value);
    return *this;
}
JsonObjectWriter& JsonObjectWriter::setObject(std::string_view key, const JsonObjectWriter& value) {
    (*value_)[std::string(key)] = *value.value_;
    return *this;
}
JsonObjectWriter& JsonObjectWriter::setArray(std::string_view key, const std::vector<JsonObjectWriter>& values) {
    auto array = nlohmann::json::array();
    for (const auto& v : values) array.push_back(*v.value_);
    (*value_)[std::string(key)] = std::move(array);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::setValue(std::string_view key, const nlohmann::json& value) {
    (*value_)[std::string(key)] = value;
    return *this;
}

std::string JsonObjectWriter::text() const { return jsonText(*value_); }
Bytes JsonObjectWriter::bytes() const { return bytesOf(text()); }

// ---- reader

JsonObjectReader JsonObjectReader::parse(ByteView bytes) {
    auto value = parseBoundedJson(bytes);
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
    if (!value_->is_object()) throw JsonError("not a JSON object");
}
JsonObjectReader::JsonObjectReader(std::shared_ptr<const nlohmann::json> document, const nlohmann::json& object)
    : value_(std::move(document), &object) {}
JsonObjectReader::~JsonObjectReader() = default;
JsonObjectReader::JsonObjectReader(const JsonObjectReader& other) = default;
JsonObjectReader& JsonObjectReader::operator=(const JsonObjectReader& other) = default;

const nlohmann::json* JsonObjectReader::find(std::string_view key) const {
    auto it = value_->find(key);
    return it == value_->end() ? nullptr : &*it;
}

bool JsonObjectReader::has(std::string_view key) const { return find(key) != nullptr; }

template <class T>
T JsonObjectReader::required(std::string_view key) const {
    const auto* v = find(key);
    if (!v) throw JsonError(std::string(key) + ": required key missing");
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

}  // namespace tarnwick
