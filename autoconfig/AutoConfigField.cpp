/*
 * Maps each field to its document name, value type and side of the pair, and back from name to
 * field. One table indexed by the enum's number drives the lookups, and the side is mostly read
 * from the name's prefix. The receiver's share of the fields is a plain cut by number, so the
 * order of the enum carries meaning.
 */
#include "autoconfig/AutoConfigField.hpp"

#include <array>

namespace tarnwick::TarnAutoConfig {

namespace {

struct FieldInfo {
    std::string_view name;
    ValueKind kind;
};

constexpr ValueKind S = ValueKind::string;
constexpr ValueKind N = ValueKind::number;
constexpr ValueKind B = ValueKind::boolean;

// Rows must stand in the order of Field, because lookups index by the enum's number. A row too few
// still compiles and leaves an empty name at the end, so a new field needs its row here and a
// higher fieldCount.
constexpr std::array<FieldInfo, fieldCount> fieldTable = {{
    {"mac.model", S}, {"mac.os", S}, {"mac.cpu", S}, {"mac.gpu", S}, {"mac.cores", N}, {"mac.aes", N},
    {"imac.model", S}, {"imac.os", S}, {"imac.gpu", S}, {"imac.gpuVendor", S},
    {"panel.width", N}, {"panel.height", N}, {"panel.refresh", N}, {"panel.depth", N}, {"panel.p3", B},
    {"receiver.tileProtocol", N}, {"receiver.tileDeep", N}, {"receiver.tileCopy", N},
    {"receiver.cursorUDP", N}, {"receiver.drawableRetention", B},
    {"probe.linkGbps", N}, {"probe.imacFullFrameMs", N}, {"probe.macEncodeMs", N},
    {"settings.deepColour", S}, {"derived.nominalRefresh", N}, {"derived.captureFPS", N},
    {"mac.chip", S}, {"mac.chipGeneration", N}, {"mac.chipVariant", S},
    {"imac.cpu", S}, {"imac.chip", S}, {"imac.chipGeneration", N}, {"imac.chipVariant", S},
    {"imac.gpuUnified", B}, {"imac.hevcHW", N}, {"imac.h264HW", N}, {"probe.imacReadyMs", N},
}};

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string_view toString(Field field) { return fieldTable[static_cast<size_t>(field)].name; }

std::optional<Field> fieldFromString(std::string_view name) {
    for (int i = 0; i < fieldCount; ++i)
        if (fieldTable[i].name == name) return static_cast<Field>(i);
    return std::nullopt;
}

std::string_view toString(Side side) {
    switch (side) {
        case Side::mac: return "mac";
        case Side::imac: return "imac";
        case Side::link: return "link";
    }
    return "";
}

std::optional<Side> sideFromString(std::string_view name) {
    for (Side side : {Side::mac, Side::imac, Side::link})
        if (toString(side) == name) return side;
    return std::nullopt;
}

ValueKind fieldValueKind(Field field) { return fieldTable[static_cast<size_t>(field)].kind; }

// Probe fields need their own cases, since "probe.macEncodeMs" starts with "probe." and the prefix
// test below would give it no side. A new field under a new prefix also ends with none until it is
// added here.
std::optional<Side> fieldSide(Field field) {
    switch (field) {
        case Field::linkGbps: return Side::link;
        case Field::imacFullFrameMs:
        case Field::imacReadyMs: return Side::imac;
        case Field::macEncodeMs: return Side::mac;
        case Field::deepColour:
        case Field::nominalRefresh:
        case Field::captureFPS: return std::nullopt;
        default: break;
    }
    auto name = toString(field);
    if (startsWith(name, "mac.")) return Side::mac;
    if (startsWith(name, "imac.") || startsWith(name, "panel.") || startsWith(name, "receiver.")) return Side::imac;
    return std::nullopt;
}

const std::set<Field>& receiverFields() {
    static const std::set<Field> fields = [] {
        std::set<Field> out;
        for (int i = 0; i < receiverFieldCount; ++i) out.insert(static_cast<Field>(i));
        return out;
    }();
    return fields;
}

// captureFPS is number 25, the last one inside; macChip is 26 and outside. A field inserted before
// it would push captureFPS out.
bool isReceiverField(Field field) { return static_cast<int>(field) < receiverFieldCount; }

}  // namespace tarnwick::TarnAutoConfig
