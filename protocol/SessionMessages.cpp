/*
 * Turns the session messages into bytes and back, and fills in the hello and the heartbeat from
 * inputs the caller has gathered. For the larger JSON records one templated field list is run with
 * a writer to encode and with a reader to decode, so both directions share the same keys. Values
 * that are objects on the wire are handled beside those lists. The binary messages have fixed
 * layouts, and their decoders return nothing on bad bytes, where the JSON readers throw. The only
 * state kept between calls is the wick stage override, held for the life of the process.
 */
#include "protocol/SessionMessages.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/Environment.hpp"
#include "platform/OutsideText.hpp"
#include "protocol/Json.hpp"

namespace tarnwick {

namespace {

// R is deduced as a const record when writing and a mutable one when reading, which is why it is a
// bare R&. The strings are the wire keys: renaming a member is harmless, but changing a string
// breaks the exchange with a peer that uses the old one.
template <class V, class R>
void capabilityFields(V&& v, R& r) {
    v("model", r.model);
    v("os", r.os);
    v("cpu", r.cpu);
    v("coresPhysical", r.coresPhysical);
    v("coresLogical", r.coresLogical);
    v("aes", r.aes);
    v("avx2", r.avx2);
    v("memBytes", r.memBytes);
    v("gpu", r.gpu);
    v("gpuMemBytes", r.gpuMemBytes);
    v("gpuUnified", r.gpuUnified);
    v("hevcHW", r.hevcHW);
    v("h264HW", r.h264HW);
    v("colourSpace", r.colourSpace);
}

// Returns the writer and not its bytes, so that the same object can stand alone in
// PairCapability::toJson or be nested in a profile.
JsonObjectWriter capabilityObject(const PairCapability& c) {
    JsonObjectWriter w;
    capabilityFields(JsonFieldWriter{w}, c);
    return w;
}

// Takes a reader rather than bytes for the same reason: it serves both a whole message and the
// object found inside a profile.
PairCapability capabilityFrom(const JsonObjectReader& r) {
    PairCapability c;
    capabilityFields(JsonFieldReader{r}, c);
    return c;
}

template <class V, class R>
void helloFields(V&& v, R& r) {
    v("senderName", r.senderName);
    v("audioVolume", r.audioVolume);
    v("uiLanguage", r.uiLanguage);
    v("capturePreset", r.capturePreset);
    v("captureSource", r.captureSource);
    v("captureWidth", r.captureWidth);
    v("captureHeight", r.captureHeight);
    v("codec", r.codec);
    v("night", r.night);
    v("wickStage", r.wickStage);
    v("treeGrowth", r.treeGrowth);
    v("sunrise", r.sunrise);
    v("tileRefresh", r.tileRefresh);
    v("tileRefreshReason", r.tileRefreshReason);
    v("pairing", r.pairing);
    v("pairingAES", r.pairingAES);
    v("laneGen", r.laneGen);
    v("laneMs", r.laneMs);
    v("watchOnIMac", r.watchOnIMac);
    v("desktopVisit", r.desktopVisit);
    v("receiverCondition", r.receiverCondition);
    v("promptRelay", r.promptRelay);
    v("imacDisks", r.imacDisks);
    v("cameraState", r.cameraState);
}

// Every field of the profile but `capability`, which is an object.
template <class V, class R>
void profileFields(V&& v, R& r) {
    v("receiverName", r.receiverName);
    v("computerName", r.computerName);
    v("panelWidth", r.panelWidth);
    v("panelHeight", r.panelHeight);
    v("modeWidth", r.modeWidth);
    v("modeHeight", r.modeHeight);
    v("refreshRate", r.refreshRate);
    v("hiDPI", r.hiDPI);
    v("captureWidth", r.captureWidth);
    v("captureHeight", r.captureHeight);
    v("supportsHEVCDecode", r.supportsHEVCDecode);
    v("supportsRawNV12", r.supportsRawNV12);
    v("tileProtocol", r.tileProtocol);
    v("cursorImage", r.cursorImage);
    v("cursorUDP", r.cursorUDP);
    v("cursorV3", r.cursorV3);
    v("clockEcho", r.clockEcho);
    v("pointerSmoothing", r.pointerSmoothing);
    v("inputGain", r.inputGain);
    v("inputGainNow", r.inputGainNow);
    v("localPointer", r.localPointer);
    v("localPointerNow", r.localPointerNow);
    v("openPane", r.openPane);
    v("stepAside", r.stepAside);
    v("wakeOnConnect", r.wakeOnConnect);
    v("inputMonitoringTrusted", r.inputMonitoringTrusted);
    v("accessibilityTrusted", r.accessibilityTrusted);
    v("supportsNightShift", r.supportsNightShift);
    v("supportsTrueTone", r.supportsTrueTone);
    v("supportsPinkEdges", r.supportsPinkEdges);
    v("lightControlVersion", r.lightControlVersion);
    v("supportsAutoBrightness", r.supportsAutoBrightness);
    v("supportsNightShiftStrength", r.supportsNightShiftStrength);
    v("halvaneInstalled", r.halvaneInstalled);
    v("halvaneCalibrationVersion", r.halvaneCalibrationVersion);
    v("halvaneVersion", r.halvaneVersion);
    v("tileDeep", r.tileDeep);
    v("tileCopy", r.tileCopy);
    v("tileResidual", r.tileResidual);
    v("tilePatch", r.tilePatch);
    v("motionVideo", r.motionVideo);
    v("motionScreens", r.motionScreens);
    v("audioF32", r.audioF32);
    v("audioVolume", r.audioVolume);
    v("nudgeKey", r.nudgeKey);
    v("nudgePort", r.nudgePort);
    v("panelDepth", r.panelDepth);
    v("panelP3", r.panelP3);
    v("pairProbe", r.pairProbe);
    v("appVersion", r.appVersion);
    v("hdrHeadroom", r.hdrHeadroom);
    v("supportsPQMode", r.supportsPQMode);
    v("edrHeadroom", r.edrHeadroom);
    v("supportsHDR", r.supportsHDR);
    v("displayUUID", r.displayUUID);
    v("watchOnIMac", r.watchOnIMac);
    v("watchLocalHold", r.watchLocalHold);
    v("desktopVisit", r.desktopVisit);
    v("pointerHome", r.pointerHome);
    v("showOnIMac", r.showOnIMac);
    v("promptRelay", r.promptRelay);
    v("imacDisks", r.imacDisks);
    v("cameraState", r.cameraState);
}

// clockOffset is missing from this list because the record holds it as text while the message
// carries an object; toJson and fromJson convert it themselves.
template <class V, class R>
void heartbeatFields(V&& v, R& r) {
    v("sequence", r.sequence);
    v("userIdleSeconds", r.userIdleSeconds);
    v("displaysAsleep", r.displaysAsleep);
    v("night", r.night);
    v("wickStage", r.wickStage);
    v("treeGrowth", r.treeGrowth);
    v("sunrise", r.sunrise);
}

}  // namespace

Bytes PairCapability::toJson() const { return capabilityObject(*this).bytes(); }
PairCapability PairCapability::fromJson(ByteView bytes) { return capabilityFrom(JsonObjectReader::parse(bytes)); }

// The hello has no nested object, so its field list is all the macro needs. The profile and the
// heartbeat write their functions out because each has one member that the list can't carry.
TARNWICK_JSON_RECORD(MonitorHelloReceiver, helloFields)

Bytes MonitorDisplayProfile::toJson() const {
    JsonObjectWriter w;
    profileFields(JsonFieldWriter{w}, *this);
    // An absent capability adds no key at all, so the reading side can tell "not told" from a
    // capability whose own fields are all empty.
    if (capability) w.setObject("capability", capabilityObject(*capability));
    return w.bytes();
}
MonitorDisplayProfile MonitorDisplayProfile::fromJson(ByteView bytes) {
    auto r = JsonObjectReader::parse(bytes);
    MonitorDisplayProfile p;
    profileFields(JsonFieldReader{r}, p);
    if (auto c = r.optionalObject("capability")) p.capability = capabilityFrom(*c);
    return p;
}

MonitorDisplayProfile withPlainTexts(MonitorDisplayProfile p) {
    p.receiverName = cleanOutsideText(p.receiverName);
    // The loop takes pointers so that it rewrites the members of p in place. receiverName is
    // handled apart because it is a plain string and the others are optional ones, and one braced
    // list can't mix the two pointer types.
    for (auto* text : {&p.computerName, &p.appVersion, &p.halvaneVersion}) *text = cleanOutsideText(*text);
    // c must be a reference: with a copy, the cleaned texts would be lost when the block ends.
    if (auto& c = p.capability)
        for (auto* text : {&c->model, &c->os, &c->cpu, &c->gpu, &c->colourSpace}) *text = cleanOutsideText(*text);
    return p;
}

Bytes MonitorCreateSessionAck::toJson() const {
    return JsonObjectWriter().set("accepted", accepted).set("displayName", displayName).set("displayID", displayID).bytes();
}
MonitorCreateSessionAck MonitorCreateSessionAck::fromJson(ByteView bytes) {
    auto r = JsonObjectReader::parse(bytes);
    // The values fill the struct by position, so this order must follow the member order in the
    // declaration. All three keys are required.
    return {r.required<bool>("accepted"), r.required<std::string>("displayName"), r.required<uint32_t>("displayID")};
}

Bytes MonitorUILanguageUpdate::toJson() const { return JsonObjectWriter().set("uiLanguage", uiLanguage).bytes(); }
MonitorUILanguageUpdate MonitorUILanguageUpdate::fromJson(ByteView bytes) {
    return {JsonObjectReader::parse(bytes).required<std::string>("uiLanguage")};
}

Bytes MonitorHeartbeat::toJson() const {
    JsonObjectWriter w;
    heartbeatFields(JsonFieldWriter{w}, *this);
    if (clockOffset) {
        // The stored text is parsed again so that it goes out as a nested object and not as a
        // quoted string. Text that doesn't parse, or parses to something else such as an array,
        // throws and no heartbeat is produced.
        auto object = parseBoundedJson(*clockOffset);
        if (!object || !object->is_object()) throw JsonError("clockOffset: not a JSON object");
        w.setValue("clockOffset", *object);
    }
    return w.bytes();
}
MonitorHeartbeat MonitorHeartbeat::fromJson(ByteView bytes) {
    auto r = JsonObjectReader::parse(bytes);
    MonitorHeartbeat h;
    heartbeatFields(JsonFieldReader{r}, h);
    // The text is produced from the parsed value, so compare it by content and not by its spacing
    // against what the sender wrote.
    if (auto c = r.optionalObject("clockOffset")) h.clockOffset = jsonText(c->value());
    return h;
}

Bytes MonitorTeardown::toJson() const { return JsonObjectWriter().set("reason", reason).bytes(); }
MonitorTeardown MonitorTeardown::fromJson(ByteView bytes) {
    return {JsonObjectReader::parse(bytes).required<std::string>("reason")};
}

// ---- hello

std::optional<int64_t> parseWickStage(const std::optional<std::string>& text) {
    // A decimal integer with an optional sign, digits only; stages 0 to 4.
    if (!text) return std::nullopt;
    // A view into the caller's text, which lets the sign be dropped without a copy.
    std::string_view digits = *text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Catches empty text and a lone sign, which would otherwise pass the loop untouched and come
    // out as stage 0.
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // The cap keeps a long run of digits from overflowing. Once at 1000 the value stays there,
        // so it can't fall back into range: "42" gives 4, then 42, and is refused below, while
        // "003" gives 3.
        value = std::min<int64_t>(value * 10 + (c - '0'), 1000);  // anything past 4 is refused anyway
    }
    // The sign is applied before the range check, so "-1" is refused but "-0" is accepted as 0.
    if (negative) value = -value;
    if (value < 0 || value > 4) return std::nullopt;
    return value;
}

std::optional<int64_t> wickStageOverride() {
    // Initialised on the first call only, so a later change to the environment variable has no
    // effect in this process.
    static const auto stage = parseWickStage(Environment::get("TK_WICK_STAGE"));
    return stage;
}

GardenReading applyWickStageOverride(GardenReading reading, std::optional<int64_t> stage) {
    static constexpr double kFixedGrowth[] = {0.5, 1.6, 2.6, 3.6, 4.5};
    // The range is checked again here because the stage is a plain argument and indexes the array
    // below. A stage of 2 sets growth 2.6; with no stage or one out of range the reading comes
    // back unchanged. The night flag is never altered.
    if (stage && *stage >= 0 && *stage <= 4) {
        reading.wickStage = *stage;
        reading.treeGrowth = kFixedGrowth[*stage];
    }
    return reading;
}

bool isNightHour(int hour) { return hour < 6 || hour >= 20; }

// Chooses the codec named in the hello. The three smaller presets use HEVC only if the receiver is
// known to decode it and this machine encodes it in hardware; the larger presets get HEVC whatever
// the other arguments say.
std::string helloCodec(DisplayCapturePreset preset, std::optional<bool> profileSupportsHEVCDecode,
                       std::optional<bool> rememberedHint, bool canEncodeHEVCInHardware) {
    switch (preset) {
    case DisplayCapturePreset::standard1440p:
    case DisplayCapturePreset::smooth1440p60:
    case DisplayCapturePreset::smooth1800p60: {
        // The current profile's answer wins even when it is false; the hint counts only when the
        // profile says nothing. So false with a hint of true gives H.264, and so does no answer
        // from either.
        const auto decode = profileSupportsHEVCDecode ? profileSupportsHEVCDecode : rememberedHint;
        if (!decode.value_or(false) || !canEncodeHEVCInHardware) return "H.264";
        return "HEVC";
    }
    default:
        return "HEVC";
    }
}

MonitorHelloReceiver makeHello(const HelloInputs& in) {
    const auto size = parameters(in.preset);
    MonitorHelloReceiver h;
    h.senderName = in.senderName;
    h.audioVolume = 1;
    h.uiLanguage = in.uiLanguageCode;
    // The hello carries the display title, such as "Smooth+", and not the name that toString gives
    // for the preset.
    h.capturePreset = titleAndDetail(in.preset).title;
    h.captureSource = in.captureSourceLabel;
    h.captureWidth = size.width;
    h.captureHeight = size.height;
    h.codec = helloCodec(in.preset, in.profileSupportsHEVCDecode, in.rememberedHEVCDecodeHint,
                         in.canEncodeHEVCInHardware);
    h.night = in.garden.night;
    h.wickStage = in.garden.wickStage;
    h.treeGrowth = in.garden.treeGrowth;
    // Reduced motion turns the flag off, but it is still sent as false rather than left out.
    h.sunrise = in.sunrise && !in.reduceMotion;
    h.tileRefresh = 1;
    h.tileRefreshReason = 1;
    // Without pairing both members stay empty, so neither key appears in the JSON.
    if (in.pairingWanted) {
        h.pairing = 2;
        h.pairingAES = 1;
    }
    h.laneGen = in.laneGeneration;
    h.laneMs = in.wallClockMs;
    h.desktopVisit = 1;
    h.receiverCondition = 1;
    h.promptRelay = 1;
    h.imacDisks = 1;
    h.cameraState = 1;
    return h;
}

MonitorHeartbeat makeHeartbeat(const HeartbeatInputs& in) {
    MonitorHeartbeat h;
    h.sequence = in.sequence;
    h.userIdleSeconds = in.userIdleSeconds;
    // True only when the screens are asleep and the preference is on. With the preference off,
    // sleeping screens are reported as awake.
    h.displaysAsleep = in.sleepWithMac && in.screensAsleep;
    h.night = in.garden.night;
    h.wickStage = in.garden.wickStage;
    h.treeGrowth = in.garden.treeGrowth;
    h.sunrise = in.sunrise && !in.reduceMotion;
    h.clockOffset = in.clockOffset;
    return h;
}

// ---- step aside

std::optional<StepAsideControl::Action> StepAsideControl::actionFromRaw(uint8_t raw) {
    // Checked before the cast, since a cast of 5 would give an Action with no enumerator. A new
    // action needs this upper bound raised.
    if (raw < 1 || raw > 4) return std::nullopt;
    return static_cast<Action>(raw);
}

// Three bytes: version, action, then the reason or 0. Beginning for file sharing gives 1, 1, 2.
// The pairing of action and reason isn't checked here, so the caller must respect the rule that
// decodePayload applies.
Bytes StepAsideControl::encodePayload() const {
    return {1, static_cast<uint8_t>(action), reason ? static_cast<uint8_t>(*reason) : uint8_t(0)};
}

std::optional<StepAsideControl> StepAsideControl::decodePayload(ByteView p) {
    if (p.size() != 3 || p[0] != 1) return std::nullopt;
    auto action = actionFromRaw(p[1]);
    if (!action || p[2] > 2) return std::nullopt;
    const bool needsReason = *action == Action::begin || *action == Action::end;
    // begin and end must carry a reason, started and ended must not. So 1, 1, 1 and 1, 3, 0 are
    // accepted, while 1, 1, 0 and 1, 3, 1 are refused.
    if (needsReason != (p[2] != 0)) return std::nullopt;
    StepAsideControl out{*action, std::nullopt};
    if (p[2] != 0) out.reason = static_cast<Reason>(p[2]);
    return out;
}

// ---- audio volume

namespace {
// Lays out version, mute flag and a 16-bit level with the high byte first, so 32768 travels as
// 0x80, 0x00.
Bytes volumePayload(uint8_t version, bool muted, int64_t level16) {
    // The clamp has to come before the narrowing: 70000 becomes 65535, where a bare cast would
    // wrap round to 4464.
    const auto v = static_cast<uint16_t>(std::clamp<int64_t>(level16, 0, 65535));
    return {version, static_cast<uint8_t>(muted ? 1 : 0), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
}
}  // namespace

Bytes AudioVolume::encodePayload(bool muted, double level) {
    // Callers clamp; the clamp inside volumePayload only guards the byte layout.
    return volumePayload(1, muted, std::llround(level * 65535.0));
}

std::optional<AudioVolume> AudioVolume::decodePayload(ByteView p) {
    // The length must match exactly and the mute byte must be 0 or 1; other values are refused
    // rather than read as muted.
    if (p.size() != 4 || p[1] > 1) return std::nullopt;
    if (p[0] != 1 && p[0] != 2) return std::nullopt;
    double level = static_cast<double>((p[2] << 8) | p[3]) / 65535.0;
    if (!(level < 1.0)) level = 1.0;
    // Both versions share the layout, so the version byte survives only as isMerge.
    return AudioVolume{level, p[1] == 1, p[0] == 2};
}

// The messages must be sent in the order returned. Set gives an ordinary version 1 state followed
// by the version 2 adopt message; the other two give one version 2 message each. Lower's level is
// already on the 16-bit scale and isn't multiplied again.
std::vector<Bytes> AudioVolumeMerge::payloads() const {
    const Bytes adopt{2, 0, 0, 0};
    if (auto s = std::get_if<Set>(&value)) return {AudioVolume::encodePayload(s->muted, s->level), adopt};
    if (auto l = std::get_if<Lower>(&value)) return {volumePayload(2, l->muted, l->level)};
    return {adopt};
}

}  // namespace tarnwick
