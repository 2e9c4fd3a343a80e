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

}  // namespace

std::string jsonText(const nlohmann::json& value) {
    std::string out;
    try {
        appendValue(out, value);
    } catch (const nlohmann::json::type_error&) {
        throw JsonError("a key or text that is not UTF-8 cannot be written");
    }
    return out;
}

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

}  // namespace tarnwick
