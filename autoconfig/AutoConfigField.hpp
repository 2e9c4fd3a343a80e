#pragma once
// The facts that rules and tiers test: each field has its name in the rules
// document, a side of the pair and a value type. The first 26 fields are the
// ones the receiver app on the iMac knows too.

#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "autoconfig/AutoConfigKnob.hpp"

namespace tarnwick::TarnAutoConfig {

enum class Field {
    macModel, macOS, macCPU, macGPU, macCores, macAES,
    imacModel, imacOS, imacGPU, imacVendor,
    panelWidth, panelHeight, panelRefresh, panelDepth, panelP3,
    tileProtocol, tileDeep, tileCopy, cursorUDP, drawableRetention,
    linkGbps, imacFullFrameMs, macEncodeMs,
    deepColour, nominalRefresh, captureFPS,
    macChip, macChipGeneration, macChipVariant,
    imacCPU, imacChip, imacChipGeneration, imacChipVariant,
    imacGPUUnified, imacHEVC, imacH264, imacReadyMs,
};
inline constexpr int fieldCount = 37;
inline constexpr int receiverFieldCount = 26;

enum class Side { mac, imac, link };

std::string_view toString(Field field);
std::optional<Field> fieldFromString(std::string_view name);
std::string_view toString(Side side);
std::optional<Side> sideFromString(std::string_view name);

ValueKind fieldValueKind(Field field);
// The side of the pair a field describes; none for the settings and derived ones.
std::optional<Side> fieldSide(Field field);
// The fields the receiver app knows: rules and knob fact lists may use only these.
const std::set<Field>& receiverFields();
bool isReceiverField(Field field);

// The facts of one pair: built fresh for each decision.
using Facts = std::map<Field, Value>;

}  // namespace tarnwick::TarnAutoConfig
