/*
 * Converts the pair probe's messages to and from JSON, words their log lines and turns a finished
 * result into a profile. Decoding is all or nothing: field throws on a value of the wrong type,
 * the decoders catch that, and the caller sees only an empty optional. Absent optional fields stay
 * empty instead of failing. pairProbeProfileFromResult then applies the rules that depend on the
 * message version, which decode does not check.
 */
#include "protocol/PairProbeMessage.hpp"

#include <fmt/format.h>

#include <cmath>

#include "protocol/Json.hpp"

namespace tarnwick {

namespace {

using nlohmann::json;

// Tells an absent key (nothing) from a bad value (throws std::invalid_argument). A JSON null
// counts as a bad value, not as absent. Call it only inside a try block, as both decoders here do.
template <class T>
std::optional<T> field(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) throw std::invalid_argument(key);
    } else if constexpr (std::is_floating_point_v<T>) {
        // Whole numbers are accepted too, so 5 reads as 5.0.
        if (!it->is_number()) throw std::invalid_argument(key);
    } else {
        // A number written with a fraction is refused even when it is whole: 2.0 does not pass for
        // an integer field.
        if (!it->is_number_integer()) throw std::invalid_argument(key);
        if constexpr (std::is_unsigned_v<T>) {
            // The sign is checked before the unsigned read below, where -1 would otherwise turn
            // into a huge value.
            if (it->is_number_unsigned() == false && it->get<int64_t>() < 0) throw std::invalid_argument(key);
            // Compared at full width before narrowing, so 256 for a uint8_t field is refused
            // instead of becoming 0.
            if (it->get<uint64_t>() > std::numeric_limits<T>::max()) throw std::invalid_argument(key);
        } else {
            auto v = it->get<int64_t>();
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) throw std::invalid_argument(key);
        }
    }
    return it->get<T>();
}

// Leaves the key out when there is no value. Writing null instead would make field refuse the
// message on the other side.
template <class T>
void put(json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

std::string orUnknown(const std::optional<uint64_t>& value) { return value ? std::to_string(*value) : "unknown"; }

}  // namespace

// Missing readings appear as "unknown", so a real zero stays distinguishable in the log.
std::string PairProbeGPUState::logDescription() const {
    return fmt::format(
        "GPU before probe: {}, utilization {}, VRAM used {} / free {} bytes, eviction wait counter {} (sample {:.0f} unix ms)",
        device.value_or("unknown"), utilizationPercent ? fmt::format("{:.1f}%", *utilizationPercent) : "unknown",
        orUnknown(vramUsedBytes), orUnknown(vramFreeBytes), orUnknown(vramEvictionWaitTime), sampledAtUnixMs);
}

// The sample time is written unconditionally because fromJson rejects a state without it.
json PairProbeGPUState::toJson() const {
    json object{{"sampledAtUnixMs", sampledAtUnixMs}};
    put(object, "device", device);
    put(object, "utilizationPercent", utilizationPercent);
    put(object, "vramUsedBytes", vramUsedBytes);
    put(object, "vramFreeBytes", vramFreeBytes);
    put(object, "vramEvictionWaitTime", vramEvictionWaitTime);
    return object;
}

// Only the sample time is required. Any other reading may be absent, but one of the wrong type
// discards the whole state.
std::optional<PairProbeGPUState> PairProbeGPUState::fromJson(const json& object) {
    if (!object.is_object()) return std::nullopt;
    try {
        auto sampled = field<double>(object, "sampledAtUnixMs");
        if (!sampled) return std::nullopt;
        return PairProbeGPUState{*sampled,
                                 field<std::string>(object, "device"),
                                 field<double>(object, "utilizationPercent"),
                                 field<uint64_t>(object, "vramUsedBytes"),
                                 field<uint64_t>(object, "vramFreeBytes"),
                                 field<uint64_t>(object, "vramEvictionWaitTime")};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// version, kind and id are written every time, even an empty id; the rest appear only when set.
Bytes PairProbeMessage::encode() const {
    json object{{"version", version}, {"kind", kind}, {"id", id}};
    if (identity) object["identity"] = identity->toJson();
    put(object, "deepFormat", deepFormat);
    put(object, "copyMode", copyMode);
    put(object, "linkGbps", linkGbps);
    put(object, "imacFullFrameMs", imacFullFrameMs);
    put(object, "imacFullFrameP90Ms", imacFullFrameP90Ms);
    put(object, "imacReadyMs", imacReadyMs);
    put(object, "imacReadyP90Ms", imacReadyP90Ms);
    put(object, "imacDecodeSubmitMs", imacDecodeSubmitMs);
    put(object, "imacWarmupPasses", imacWarmupPasses);
    if (imacTiming) object["imacTiming"] = imacTiming->toJson();
    if (imacGPUState) object["imacGPUState"] = imacGPUState->toJson();
    // The profile serializes itself to bytes, so its text is parsed again to nest it as an object
    // and not as a quoted string. decode does the reverse with dump.
    if (profile) object["profile"] = json::parse(stringOf(profile->toJson()));
    if (autoConfigCurrent) object["autoConfigCurrent"] = *autoConfigCurrent;
    return bytesOf(jsonText(object));
}

std::optional<PairProbeMessage> PairProbeMessage::decode(ByteView bytes) {
    // Input that does not parse is expected to come back as a non-object value, so the next check
    // covers it together with arrays and plain scalars.
    json object = parseBoundedJsonOrDiscarded(bytes);
    if (!object.is_object()) return std::nullopt;
    try {
        PairProbeMessage m;
        auto version = field<int>(object, "version");
        auto kind = field<std::string>(object, "kind");
        // The version number itself is not limited here: a message of version 7 decodes, and
        // pairProbeProfileFromResult later turns it down.
        if (!version || !kind) return std::nullopt;
        m.version = *version;
        m.kind = *kind;
        auto id = field<std::string>(object, "id");
        // Only a "ready" message may omit its id, which then becomes the empty string. An id of
        // the wrong type is refused for every kind.
        if (!id && m.kind != "ready") return std::nullopt;
        m.id = id.value_or("");
        // The nested records share one rule: absent is fine, but present and malformed rejects the
        // whole message, so a caller never mistakes a damaged record for one that was not sent.
        // The contains test also matters because operator[] on a mutable object would insert a
        // null for a missing key.
        if (object.contains("identity")) {
            m.identity = PairProbeIdentity::fromJson(object["identity"]);
            if (!m.identity) return std::nullopt;
        }
        m.deepFormat = field<uint8_t>(object, "deepFormat");
        m.copyMode = field<int>(object, "copyMode");
        m.linkGbps = field<double>(object, "linkGbps");
        m.imacFullFrameMs = field<double>(object, "imacFullFrameMs");
        m.imacFullFrameP90Ms = field<double>(object, "imacFullFrameP90Ms");
        m.imacReadyMs = field<double>(object, "imacReadyMs");
        m.imacReadyP90Ms = field<double>(object, "imacReadyP90Ms");
        m.imacDecodeSubmitMs = field<double>(object, "imacDecodeSubmitMs");
        m.imacWarmupPasses = field<int>(object, "imacWarmupPasses");
        if (object.contains("imacTiming")) {
            m.imacTiming = PairProbeTiming::fromJson(object["imacTiming"]);
            if (!m.imacTiming) return std::nullopt;
        }
        if (object.contains("imacGPUState")) {
            m.imacGPUState = PairProbeGPUState::fromJson(object["imacGPUState"]);
            if (!m.imacGPUState) return std::nullopt;
        }
        if (object.contains("profile")) {
            m.profile = PairProbeProfile::fromJson(bytesOf(object["profile"].dump()));
            if (!m.profile) return std::nullopt;
        }
        if (object.contains("autoConfigCurrent")) {
            const auto& current = object["autoConfigCurrent"];
            if (!current.is_object()) return std::nullopt;
            std::map<std::string, json> values;
            for (auto it = current.begin(); it != current.end(); ++it) {
                // Only strings, numbers and booleans are allowed as values; a null, array or
                // nested object rejects the message. An empty object is accepted and gives an
                // empty map, which differs from an absent one.
                if (!it->is_string() && !it->is_number() && !it->is_boolean()) return std::nullopt;
                values[it.key()] = *it;
            }
            m.autoConfigCurrent = std::move(values);
        }
        return m;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string PairProbeMessage::resultLogDescription() const {
    // An absent figure prints as -1.00, keeping the line's layout fixed. The link rate below uses
    // the same helper despite its name.
    auto ms = [](const std::optional<double>& v) { return v.value_or(-1.0); };
    std::string timing;
    // Version 2 reports ready times. Any other version reports the full-frame figures, labelled
    // decode/submit when a timing split came along and legacy when it did not.
    if (version == 2)
        timing = fmt::format("iMac ready median {:.2f} ms, p90 {:.2f} ms (decode/submit {:.2f} ms)", ms(imacReadyMs),
                             ms(imacReadyP90Ms), ms(imacDecodeSubmitMs));
    else
        timing = fmt::format("{} median {:.2f} ms, p90 {:.2f} ms", imacTiming ? "iMac decode/submit" : "iMac full frame (legacy)",
                             ms(imacFullFrameMs), ms(imacFullFrameP90Ms));
    return fmt::format("[pair] probe: result received v{}, {}, warm-up {}, link {:.2f} Gb/s; {}", version, timing,
                       imacWarmupPasses ? std::to_string(*imacWarmupPasses) : "?", ms(linkGbps),
                       imacGPUState ? imacGPUState->logDescription() : "GPU state unavailable (receiver did not report it)");
}

// Queue wait and completion are printed apart from the four stages because they are not part of
// those figures.
std::string splitLogDescription(const PairProbeTiming& t) {
    return fmt::format(
        "[pair] probe: split (median pass) decode {:.2f} / upload {:.2f} / GPU {:.2f} / present {:.2f} ms (GPU queue "
        "{:.2f} ms, completion {:.2f} ms excluded; offscreen)",
        t.decodeMs, t.uploadMs, t.gpuMs, t.presentMs, t.gpuWaitMs, t.completionMs);
}

// Builds a profile from the local measurements and the receiver's result, or gives nothing if a
// figure its version needs is missing. Identity, encode time and probe time come from the caller;
// an identity inside the result is not consulted.
std::optional<PairProbeProfile> pairProbeProfileFromResult(const PairProbeIdentity& identity, double macEncodeMs,
                                                           double probeSeconds, const PairProbeMessage& result) {
    if (result.kind != "result" || !result.linkGbps) return std::nullopt;
    PairProbeProfile profile;
    if (result.version == 1) {
        if (!result.imacFullFrameMs) return std::nullopt;
        profile.imacFullFrameMs = *result.imacFullFrameMs;
        profile.imacTiming = result.imacTiming;
    } else if (result.version == 2) {
        // Version 2 must carry all four of these, whereas version 1 may come without the timing
        // split.
        if (!result.imacDecodeSubmitMs || !result.imacReadyMs || !result.imacReadyP90Ms || !result.imacTiming)
            return std::nullopt;
        // A 90th percentile cannot lie below the median: ready 8.0 with p90 7.5 is refused. The
        // negated comparison also refuses a NaN median, and a finite p90 rules out an infinite
        // one. The p90 serves only this check and is not stored.
        if (!std::isfinite(*result.imacReadyP90Ms) || !(*result.imacReadyP90Ms >= *result.imacReadyMs)) return std::nullopt;
        // For version 2 this field holds the decode/submit time, with the ready time kept
        // separately in imacReadyMs. Version 1 leaves imacReadyMs unset.
        profile.imacFullFrameMs = *result.imacDecodeSubmitMs;
        profile.imacTiming = result.imacTiming;
        profile.imacReadyMs = result.imacReadyMs;
    } else {
        return std::nullopt;
    }
    profile.identity = identity;
    profile.macEncodeMs = macEncodeMs;
    profile.probeSeconds = probeSeconds;
    profile.linkGbps = *result.linkGbps;
    // Checked last, since it judges the profile with its fields filled in.
    if (!profile.isUsable()) return std::nullopt;
    return profile;
}

}  // namespace tarnwick
