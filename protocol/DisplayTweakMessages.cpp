/*
 * Ties the display, volume and clipboard records to their JSON keys and holds the rules for
 * filling and accepting them. A field template per record lists its keys and is handed to
 * TARNWICK_JSON_RECORD; MonitorHalvaneRequest, which is only written, builds its object by hand.
 * The make functions prepare outgoing records or answer that none may be sent, and acceptedReport
 * filters an incoming one. No state is shared between calls.
 */
#include "protocol/DisplayTweakMessages.hpp"

#include <algorithm>
#include <cmath>

#include "protocol/Json.hpp"

namespace tarnwick {

namespace {

// The strings are the keys on the wire and independent of the member names: a member can be
// renamed freely, a key only together with the other side. R is open so that one list can serve
// const and mutable records alike.
template <class V, class R>
void tweaksFields(V&& v, R& r) {
    v("nightShift", r.nightShift);
    v("trueTone", r.trueTone);
    v("pinkEdges", r.pinkEdges);
    v("pinkProfile", r.pinkProfile);
    v("nightShiftStrength", r.nightShiftStrength);
    v("halvaneWarmth", r.halvaneWarmth);
    v("lightControlVersion", r.lightControlVersion);
    v("autoBrightness", r.autoBrightness);
    v("brightnessLevel", r.brightnessLevel);
    v("hdrHeadroom", r.hdrHeadroom);
    v("supportsPQMode", r.supportsPQMode);
}
template <class V, class R>
void warmthFields(V&& v, R& r) {
    v("nightShiftStrength", r.nightShiftStrength);
    v("nightShiftPreview", r.nightShiftPreview);
}
template <class V, class R>
void brightnessFields(V&& v, R& r) {
    v("level", r.level);
    v("hud", r.hud);
    v("hudDark", r.hudDark);
}
template <class V, class R>
void autoBrightnessFields(V&& v, R& r) {
    v("lightControlVersion", r.lightControlVersion);
    v("autoBrightness", r.autoBrightness);
}
template <class V, class R>
void calibrationFields(V&& v, R& r) {
    v("halvaneCommandVersion", r.halvaneCommandVersion);
    v("halvaneCommand", r.halvaneCommand);
}
template <class V, class R>
void volumeFields(V&& v, R& r) {
    v("level", r.level);
}
template <class V, class R>
void clipboardFields(V&& v, R& r) {
    v("text", r.text);
}

// Both ends count as inside. An absent value fails, and so does NaN, because its comparisons are
// false.
bool inUnitRange(const std::optional<double>& v) { return v && *v >= 0.0 && *v <= 1.0; }

}  // namespace

TARNWICK_JSON_RECORD(MonitorDisplayTweaks, tweaksFields)
TARNWICK_JSON_RECORD(MonitorWarmthPreview, warmthFields)
TARNWICK_JSON_RECORD(MonitorBrightness, brightnessFields)
TARNWICK_JSON_RECORD(MonitorAutoBrightnessRequest, autoBrightnessFields)
TARNWICK_JSON_RECORD(MonitorHalvaneCalibrationRequest, calibrationFields)
TARNWICK_JSON_RECORD(MonitorVolume, volumeFields)
TARNWICK_JSON_RECORD(MonitorClipboard, clipboardFields)

Bytes MonitorHalvaneRequest::toJson() const {
    return JsonObjectWriter().set("lightControlVersion", lightControlVersion).set("openHalvane", openHalvane).bytes();
}

// Keys that only a receiver reports stay unset. halvaneWarmth is a plain bool in the choices, so
// it is set here even when false, while pinkEdges and nightShiftStrength carry their absence over.
MonitorDisplayTweaks makeDisplayTweaks(const DisplayTweakChoices& c) {
    MonitorDisplayTweaks t;
    t.nightShift = c.nightShift;
    t.trueTone = c.trueTone;
    t.halvaneWarmth = c.halvaneWarmth;
    t.pinkEdges = c.pinkEdges;
    t.nightShiftStrength = c.nightShiftStrength;
    return t;
}

DisplayTweaksReport acceptedReport(const MonitorDisplayTweaks& r) {
    DisplayTweaksReport out;
    out.nightShift = r.nightShift;
    out.trueTone = r.trueTone;
    out.pinkEdges = r.pinkEdges;
    out.pinkProfile = r.pinkProfile;
    // A strength of 1.2 is dropped rather than turned into 1, so the session sees "not reported"
    // instead of an invented value.
    if (inUnitRange(r.nightShiftStrength)) out.nightShiftStrength = r.nightShiftStrength;
    out.autoBrightness = r.autoBrightness;
    // An empty version compares unequal to 2, so a level of 0.4 without a version, or with version
    // 1, is left out.
    if (r.lightControlVersion == 2 && inUnitRange(r.brightnessLevel)) out.brightnessLevel = r.brightnessLevel;
    out.hdrHeadroom = r.hdrHeadroom;
    out.supportsPQMode = r.supportsPQMode;
    return out;
}

MonitorBrightness makeBrightness(double level, bool fromBrightnessKey, bool darkAppearance) {
    // Unset differs from false here: a change that didn't come from a key sends neither HUD key.
    MonitorBrightness b{level, std::nullopt, std::nullopt};
    if (fromBrightnessKey) {
        b.hud = true;
        b.hudDark = darkAppearance;
    }
    return b;
}

std::optional<MonitorAutoBrightnessRequest> makeAutoBrightnessRequest(bool on, std::optional<int64_t> version,
                                                                     bool receiverSupportsAutoBrightness) {
    // This also refuses an unknown version, as an empty optional is unequal to 2.
    if (version != 2 || !receiverSupportsAutoBrightness) return std::nullopt;
    // Switching off gives a request too, holding false; callers must test whether there is a
    // request, not what it holds.
    return MonitorAutoBrightnessRequest{2, on};
}

std::optional<HalvaneRequest> makeHalvaneRequest(std::optional<int64_t> version, bool receiverHasHalvane,
                                                 std::optional<int64_t> calibrationVersion) {
    if (version != 2 || !receiverHasHalvane) return std::nullopt;
    // An absent calibration version, or any other than 1, falls through to the open request.
    if (calibrationVersion == 1) return HalvaneRequest{MonitorHalvaneCalibrationRequest{}};
    return HalvaneRequest{MonitorHalvaneRequest{}};
}

Bytes halvaneRequestJson(const HalvaneRequest& request) {
    // Every alternative of the variant needs a toJson that returns the same type, including one
    // added later.
    return std::visit([](const auto& r) { return r.toJson(); }, request);
}

MonitorVolume makeVolume(double sessionVolume, bool playsThroughOwnAudioDevice) {
    // Tested first, so the session volume doesn't matter in this case, not even when it is NaN.
    if (playsThroughOwnAudioDevice) return {1.0};
    // NaN has to be caught before the clamp, whose comparisons would all be false and let it
    // through. Otherwise 1.7 becomes 1 and -0.2 becomes 0.
    if (std::isnan(sessionVolume)) return {0.0};
    return {std::clamp(sessionVolume, 0.0, 1.0)};
}

}  // namespace tarnwick
