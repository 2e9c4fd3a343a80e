/*
 * Converts between the feature's structs and their JSON text, and brings Bluetooth addresses to
 * one comparable form. Status::decode parses the payload under a size limit, then takes each
 * member through integerOf, textOf or flagOf, which give a default or none where a member is
 * missing or mistyped. Listed devices go through decodeDevice, which relies on addressKey to tell
 * a usable address. Request::encode is the way out and checks nothing.
 */
#include "input/trackpad/TrackpadFollowsWire.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <limits>

#include "platform/LowerCase.hpp"
#include "protocol/Json.hpp"

namespace tarnwick::TrackpadFollowsWire {

namespace {
using nlohmann::json;

// A JSON number (not a Boolean) as an integer, a fraction dropped toward zero.
std::optional<int64_t> integerOf(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_integer()) {
        // Converting such a value straight to int64_t would turn it negative, so it is held at the
        // maximum.
        if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
            return std::numeric_limits<int64_t>::max();
        return it->get<int64_t>();
    }
    const double value = std::trunc(it->get<double>());
    // A cast of a double outside the int64_t range is undefined. The limit lies a little below
    // 2^63 (about 9.223e18), so 9.5e18 gives the maximum and the cast below stays in range.
    if (value >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

std::string textOf(const json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flagOf(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // 1 and 1.0 count as true; 2 and the text "true" do not.
    if (it->is_number()) return it->get<double>() == 1.0;
    return false;
}

std::optional<Device> decodeDevice(const json& element) {
    if (!element.is_object()) return std::nullopt;
    auto address = element.find("address");
    if (address == element.end() || !address->is_string()) return std::nullopt;
    Device device;
    device.address = address->get<std::string>();
    // Six bytes make 12 digits: "AA-BB-CC-DD-EE-FF" passes, while "AA:BB" leaves 4 and the device
    // is dropped. The address itself keeps the sender's spelling.
    if (addressKey(device.address).size() != 12) return std::nullopt;
    device.name = textOf(element, "name");
    device.kind = lowered(textOf(element, "kind"));
    // The model may come as text or as a number: 613 becomes "613". Any other type leaves it
    // empty.
    if (auto model = element.find("model"); model != element.end()) {
        if (model->is_string())
            device.model = model->get<std::string>();
        else if (auto number = integerOf(element, "model"))
            device.model = std::to_string(*number);
    }
    device.connected = flagOf(element, "connected");
    device.cable = flagOf(element, "cable");
    return device;
}
}  // namespace

const char* toString(Method method) { return method == Method::a ? "A" : "B"; }

std::optional<Method> methodFromString(std::string_view text) {
    if (text == "A") return Method::a;
    if (text == "B") return Method::b;
    return std::nullopt;
}

std::string Request::encode() const {
    json object = json::object();
    object["address"] = address;
    object["method"] = method;
    object["op"] = op;
    object["seq"] = seq;
    object["v"] = v;
    // nlohmann keeps members sorted, writes no white space and leaves "/" alone.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Status> Status::decode(ByteView payload) {
    const auto parsed = parseBoundedJson(payload, kMaxStatusBytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& root = *parsed;
    Status status;
    status.op = textOf(root, "op");
    if (status.op.empty()) return std::nullopt;
    // A missing or non-numeric version counts as 1. A fraction is cut first, so 0.5 becomes 0 and
    // the status is refused.
    status.v = integerOf(root, "v").value_or(1);
    if (status.v < 1) return std::nullopt;
    status.seq = integerOf(root, "seq").value_or(0);
    status.result = textOf(root, "result");
    status.reason = textOf(root, "reason");
    if (auto devices = root.find("devices"); devices != root.end() && devices->is_array()) {
        // Set before the elements are looked at, so a list whose devices are all unusable still
        // counts as a list.
        status.listsDevices = true;
        for (const auto& element : *devices)
            if (auto device = decodeDevice(element)) status.devices.push_back(std::move(*device));
    }
    return status;
}

std::string addressKey(std::string_view address) {
    std::string key;
    for (char c : address) {
        // The letters are compared by hand, so the locale has no say. Hex letters inside other
        // words are kept too: "Device AB" gives "deceab". Text without such digits gives an empty
        // key, which callers have to rule out before comparing.
        const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
        if ((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f')) key.push_back(lower);
    }
    return key;
}

std::string colonAddress(std::string_view address) {
    const std::string key = addressKey(address);
    std::string out;
    for (size_t i = 0; i < key.size(); i += 2) {
        if (!out.empty()) out.push_back(':');
        // substr stops at the end of the key, so "aabbc" gives "aa:bb:c".
        out += key.substr(i, 2);
    }
    return out;
}

}  // namespace tarnwick::TrackpadFollowsWire
