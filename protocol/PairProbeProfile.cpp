/*
 * Decides whether a measured Mac–iMac pair profile can be trusted for use, turns it to and from
 * JSON, and keeps it in the settings store. The same usability check guards both ends of the
 * cache: store drops an unusable profile before writing, and cached checks again after reading.
 * The fromJson functions test only presence and type, so a decoded value still needs isUsable
 * before its figures are relied on. The timing and identity codecs are the building blocks of the
 * profile's own.
 */
#include "protocol/PairProbeProfile.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/UserDefaults.hpp"
#include "protocol/Json.hpp"

namespace tarnwick {

namespace {

using nlohmann::json;

bool positiveFinite(double x) { return std::isfinite(x) && x > 0; }

// A missing key and a value of another type both give nothing, so callers cannot tell them apart;
// integers are accepted and converted to double.
std::optional<double> number(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> text(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Zero is allowed for a single stage, but decode and upload may not both be zero. The last test
// catches finite figures whose sum overflows to infinity, which the per-value loop cannot see.
// completionMs is checked by itself and stays out of that sum.
bool PairProbeTiming::isUsable() const {
    for (double x : {decodeMs, uploadMs, gpuMs, gpuWaitMs, completionMs, presentMs})
        if (!std::isfinite(x) || x < 0) return false;
    return presentMs == 0 && decodeMs + uploadMs > 0 && !std::isinf(decodeMs + uploadMs + gpuWaitMs + gpuMs);
}

json PairProbeTiming::toJson() const {
    return json{{"decodeMs", decodeMs}, {"uploadMs", uploadMs},         {"gpuMs", gpuMs},
                {"gpuWaitMs", gpuWaitMs}, {"completionMs", completionMs}, {"presentMs", presentMs}};
}

std::optional<PairProbeTiming> PairProbeTiming::fromJson(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto d = number(object, "decodeMs"), u = number(object, "uploadMs"), g = number(object, "gpuMs"),
         w = number(object, "gpuWaitMs"), c = number(object, "completionMs"), p = number(object, "presentMs");
    if (!d || !u || !g || !w || !c || !p) return std::nullopt;
    // Filled by position, so the order here must follow the field order of the struct; swapping
    // two fields there would mix up the stages without a compile error.
    return PairProbeTiming{*d, *u, *g, *w, *c, *p};
}

json PairProbeIdentity::toJson() const {
    return json{{"macModel", macModel}, {"imacModel", imacModel}, {"macVersion", macVersion},
                {"imacVersion", imacVersion}};
}

std::optional<PairProbeIdentity> PairProbeIdentity::fromJson(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto m = text(object, "macModel"), i = text(object, "imacModel"), mv = text(object, "macVersion"),
         iv = text(object, "imacVersion");
    if (!m || !i || !mv || !iv) return std::nullopt;
    return PairProbeIdentity{*m, *i, *mv, *iv};
}

std::string PairProbeIdentity::versionText(const std::optional<std::string>& shortVersion,
                                           const std::optional<std::string>& build) {
    return shortVersion.value_or("?") + "+" + build.value_or("?");
}

std::string PairProbeIdentity::cacheKey() const {
    // jsonText writes the keys sorted and leaves "/" unescaped, so equal
    // identities give the same key on every run.
    return "pairProbe.v1." + base64Encode(bytesOf(jsonText(toJson())));
}

// Checks the figures against each other as well as by themselves. With decode 3, upload 1, GPU 2
// and GPU wait 0.5 ms, imacFullFrameMs must be 4 and imacReadyMs, if present, 6.5, each to within
// 0.001 ms. A probe of exactly 2.0 seconds still passes.
bool PairProbeProfile::isUsable() const {
    if (!positiveFinite(linkGbps) || !positiveFinite(imacFullFrameMs) || !positiveFinite(macEncodeMs)) return false;
    if (!positiveFinite(probeSeconds) || probeSeconds > 2.0) return false;
    // Without the split there is nothing to check a ready time against, so a profile with
    // imacReadyMs but no imacTiming is refused.
    if (!imacTiming) return !imacReadyMs;
    const auto& t = *imacTiming;
    if (!t.isUsable() || !(std::fabs(t.decodeMs + t.uploadMs - imacFullFrameMs) < 0.001)) return false;
    if (imacReadyMs) {
        if (!positiveFinite(*imacReadyMs)) return false;
        if (!(std::fabs(t.decodeMs + t.uploadMs + t.gpuMs + t.gpuWaitMs - *imacReadyMs) < 0.001)) return false;
    }
    return true;
}

// The wording follows what was measured: with a ready time, imacFullFrameMs is shown as its
// decode/submit part; with only the split it is named decode/submit, and with neither it is called
// the full frame.
std::string PairProbeProfile::logDescription() const {
    std::string frame;
    if (imacReadyMs)
        frame = fmt::format("iMac ready {:.2f} ms (decode/submit {:.2f} ms)", *imacReadyMs, imacFullFrameMs);
    else
        frame = fmt::format("{} {:.2f} ms", imacTiming ? "iMac decode/submit" : "iMac full frame", imacFullFrameMs);
    return fmt::format("[pair] profile {} → {}: link {:.2f} Gb/s, {}, Mac encode {:.2f} ms (probe {:.1f} s)",
                       identity.macModel, identity.imacModel, linkGbps, frame, macEncodeMs, probeSeconds);
}

Bytes PairProbeProfile::toJson() const {
    json object{{"identity", identity.toJson()},
                {"linkGbps", linkGbps},
                {"imacFullFrameMs", imacFullFrameMs},
                {"macEncodeMs", macEncodeMs},
                {"probeSeconds", probeSeconds}};
    // Absent optionals are left out and not written as null, because fromJson treats a key that is
    // present with a null value as malformed.
    if (imacTiming) object["imacTiming"] = imacTiming->toJson();
    if (imacReadyMs) object["imacReadyMs"] = *imacReadyMs;
    return bytesOf(jsonText(object));
}

std::optional<PairProbeProfile> PairProbeProfile::fromJson(ByteView bytes) {
    json object = parseBoundedJsonOrDiscarded(bytes);
    if (!object.is_object()) return std::nullopt;
    // The contains test comes first because operator[] on a non-const object would insert a null
    // under a missing key.
    auto identity = object.contains("identity") ? PairProbeIdentity::fromJson(object["identity"]) : std::nullopt;
    auto link = number(object, "linkGbps"), full = number(object, "imacFullFrameMs"),
         encode = number(object, "macEncodeMs"), seconds = number(object, "probeSeconds");
    if (!identity || !link || !full || !encode || !seconds) return std::nullopt;
    PairProbeProfile profile{*identity, *link, *full, *encode, *seconds, std::nullopt, std::nullopt};
    // A missing optional key is fine, but one that is present and malformed discards the whole
    // profile, so a damaged entry is not mistaken for one without the split.
    if (object.contains("imacTiming")) {
        profile.imacTiming = PairProbeTiming::fromJson(object["imacTiming"]);
        if (!profile.imacTiming) return std::nullopt;
    }
    if (object.contains("imacReadyMs")) {
        profile.imacReadyMs = number(object, "imacReadyMs");
        if (!profile.imacReadyMs) return std::nullopt;
    }
    return profile;
}

std::optional<PairProbeProfile> PairProbeProfile::cached(const PairProbeIdentity& identity,
                                                         const UserDefaults& store) {
    auto data = store.dataForKey(identity.cacheKey());
    if (!data) return std::nullopt;
    auto profile = fromJson(*data);
    // The identity inside the entry must match too, not just the key it was found under. An entry
    // that fails any test counts as a miss and is left in the store.
    if (!profile || !(profile->identity == identity) || !profile->isUsable()) return std::nullopt;
    return profile;
}

void PairProbeProfile::store(const PairProbeProfile& profile, UserDefaults& store) {
    if (!profile.isUsable()) return;
    Bytes bytes;
    try {
        // Encoding finishes before the store is touched, so a JsonError leaves any earlier entry
        // for this pair as it was.
        bytes = profile.toJson();
    } catch (const JsonError&) {
        return;
    }
    store.set(profile.identity.cacheKey(), DefaultsValue(std::move(bytes)));
}

}  // namespace tarnwick
