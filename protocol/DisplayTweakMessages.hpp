#pragma once
// The display-tone, brightness, volume and clipboard records. Five of them and
// the two pointer requests share the displayTweaks kind; the receiver tells
// them apart by their keys, and the Mac reads a displayTweaks payload only as
// MonitorDisplayTweaks.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/Bytes.hpp"

namespace tarnwick {

struct MonitorDisplayTweaks {
    bool nightShift = false;
    bool trueTone = false;
    std::optional<bool> pinkEdges;
    std::optional<std::string> pinkProfile;
    std::optional<double> nightShiftStrength;
    std::optional<bool> halvaneWarmth;
    std::optional<int64_t> lightControlVersion;
    std::optional<bool> autoBrightness;
    std::optional<double> brightnessLevel;
    std::optional<double> hdrHeadroom;
    std::optional<bool> supportsPQMode;

    Bytes toJson() const;
    static MonitorDisplayTweaks fromJson(ByteView bytes);
    bool operator==(const MonitorDisplayTweaks&) const = default;
};

// What the Mac writes: its current choices, never the receiver-only keys.
struct DisplayTweakChoices {
    bool nightShift = false;
    bool trueTone = false;
    bool halvaneWarmth = false;
    // Only once the pink-edge state is settled on this link and while the
    // receiver supports the correction.
    std::optional<bool> pinkEdges;
    std::optional<double> nightShiftStrength;
};
MonitorDisplayTweaks makeDisplayTweaks(const DisplayTweakChoices& choices);

// What the session takes from a receiver's report: values outside their
// ranges are left out, not clamped.
struct DisplayTweaksReport {
    bool nightShift = false;
    bool trueTone = false;
    std::optional<bool> pinkEdges;
    std::optional<std::string> pinkProfile;
    std::optional<double> nightShiftStrength;  // only within 0...1
    std::optional<bool> autoBrightness;
    std::optional<double> brightnessLevel;  // only with lightControlVersion 2 and within 0...1
    std::optional<double> hdrHeadroom;
    std::optional<bool> supportsPQMode;
    bool operator==(const DisplayTweaksReport&) const = default;
};
DisplayTweaksReport acceptedReport(const MonitorDisplayTweaks& report);

struct MonitorWarmthPreview {
    double nightShiftStrength = 0;
    bool nightShiftPreview = true;

    Bytes toJson() const;
    static MonitorWarmthPreview fromJson(ByteView bytes);
    bool operator==(const MonitorWarmthPreview&) const = default;
};

struct MonitorBrightness {
    double level = 0;
    std::optional<bool> hud;
    std::optional<bool> hudDark;

    Bytes toJson() const;
    static MonitorBrightness fromJson(ByteView bytes);
    bool operator==(const MonitorBrightness&) const = default;
};
// `hud` and `hudDark` only when the change came from a brightness key.
MonitorBrightness makeBrightness(double level, bool fromBrightnessKey, bool darkAppearance);

struct MonitorAutoBrightnessRequest {
    int64_t lightControlVersion = 2;
    bool autoBrightness = false;

    Bytes toJson() const;
    static MonitorAutoBrightnessRequest fromJson(ByteView bytes);
    bool operator==(const MonitorAutoBrightnessRequest&) const = default;
};
// Only for a receiver with lightControlVersion exactly 2 that supports automatic brightness.
std::optional<MonitorAutoBrightnessRequest> makeAutoBrightnessRequest(bool on, std::optional<int64_t> lightControlVersion,
                                                                     bool receiverSupportsAutoBrightness);

struct MonitorHalvaneRequest {
    int64_t lightControlVersion = 2;
    bool openHalvane = true;

    Bytes toJson() const;
    bool operator==(const MonitorHalvaneRequest&) const = default;
};

struct MonitorHalvaneCalibrationRequest {
    int64_t halvaneCommandVersion = 1;
    std::string halvaneCommand = "calibrate";

    Bytes toJson() const;
    static MonitorHalvaneCalibrationRequest fromJson(ByteView bytes);
    bool operator==(const MonitorHalvaneCalibrationRequest&) const = default;
};

// The request the Halvane button sends: the calibration command for a receiver
// whose halvaneCalibrationVersion is exactly 1, else the open request; nothing
// unless lightControlVersion is exactly 2 and the receiver has Halvane.
using HalvaneRequest = std::variant<MonitorHalvaneRequest, MonitorHalvaneCalibrationRequest>;
std::optional<HalvaneRequest> makeHalvaneRequest(std::optional<int64_t> lightControlVersion, bool receiverHasHalvane,
                                                 std::optional<int64_t> halvaneCalibrationVersion);
Bytes halvaneRequestJson(const HalvaneRequest& request);

struct MonitorVolume {
    double level = 0;

    Bytes toJson() const;
    static MonitorVolume fromJson(ByteView bytes);
    bool operator==(const MonitorVolume&) const = default;
};
// 1 while the Mac's sound plays through the app's own audio device, else the
// volume clamped to 0...1 (not a number gives 0).
MonitorVolume makeVolume(double sessionVolume, bool playsThroughOwnAudioDevice);

struct MonitorClipboard {
    std::string text;

    Bytes toJson() const;
    static MonitorClipboard fromJson(ByteView bytes);
    bool operator==(const MonitorClipboard&) const = default;
};

}  // namespace tarnwick
