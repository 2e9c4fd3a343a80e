/*
 * Carries a session's settings to a saved record and back. On the way out PersistedSession::of()
 * reads a live session and encodePersistedSessions() writes the records as JSON; on the way in
 * decodePersistedSessions() reads the records and applyTo() sets them on a session. Choices such
 * as the transport kind or the gesture mode travel as text, so an unknown name does not stop a
 * record from decoding and is dealt with only in applyTo(). Required keys decide whether a record
 * is kept, while an unusable optional key is treated as absent.
 */
#include "service/PersistedSession.hpp"

#include <nlohmann/json.hpp>

#include "links/TransportKind.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/Json.hpp"
#include "protocol/SharedChoices.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {

// The saved numbers for the smoothing choices. smoothingFromMs() must know the same ones, or a
// saved choice comes back as off.
int64_t smoothingMs(PointerSmoothing smoothing) {
    switch (smoothing) {
        case PointerSmoothing::off: return 0;
        case PointerSmoothing::on: return 4;
        case PointerSmoothing::more: return 8;
    }
    return 0;
}

// An absent value equals neither number and gives off, and so does a number that is not in use: 8
// gives more, 4 gives on, 5 gives off.
PointerSmoothing smoothingFromMs(std::optional<int64_t> ms) {
    if (ms == 8) return PointerSmoothing::more;
    if (ms == 4) return PointerSmoothing::on;
    return PointerSmoothing::off;
}

// Reads one required key of a record; false when it is missing or mistyped.
bool readString(const nlohmann::json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Leaves the field as it was when the key is missing, null or of the wrong type, so a fresh record
// keeps it empty and the rest of the record is still read.
template <class T>
void readOptional(const nlohmann::json& object, const char* key, std::optional<T>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) out = it->get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) out = it->get<bool>();
    } else if constexpr (std::is_same_v<T, double>) {
        // Integers count as numbers here, so a saved 1 reads as 1.0. The integer branch below is
        // stricter: 8.0 is a floating-point value in JSON terms and is ignored.
        if (it->is_number()) out = it->get<double>();
    } else {
        if (it->is_number_integer()) out = it->get<T>();
    }
}

// The bindings in their own coding; a list that does not decode is left out
// like any other mistyped optional key.
void readBindings(const nlohmann::json& object, std::optional<std::vector<InputBinding>>& out) {
    auto it = object.find("inputBindings");
    if (it == object.end() || !it->is_array()) return;
    // The array is turned back into text because the decoder for bindings takes bytes. On failure
    // the field is empty, and applyTo() then leaves the session's bindings alone.
    out = inputBindingsFromJson(bytesOf(it->dump()));
    if (!out) serviceLog().info("sessions: a saved key binding list could not be read; the session keeps its own");
}

// Why a record cannot be read, or nothing when it decodes.
std::optional<std::string> decodeRecord(const nlohmann::json& object, PersistedSession& record) {
    if (!object.is_object()) return "not an object";
    // Pairs each required text key with the field it fills, and the first bad key ends the
    // reading. The record may then be partly filled, so the caller must not use it when a reason
    // is returned.
    for (auto [key, field] : {std::pair{"transportKind", &record.transportKind},
                              {"localInterfaceIP", &record.localInterfaceIP},
                              {"receiverIP", &record.receiverIP},
                              {"selectedReceiverID", &record.selectedReceiverID},
                              {"capturePreset", &record.capturePreset},
                              {"captureSource", &record.captureSource},
                              {"inputGestureMode", &record.inputGestureMode}}) {
        if (!readString(object, key, *field)) return std::string("missing or mistyped \"") + key + "\"";
    }
    auto audio = object.find("audioEnabled");
    if (audio == object.end() || !audio->is_boolean()) return "missing or mistyped \"audioEnabled\"";
    record.audioEnabled = audio->get<bool>();
    auto brightness = object.find("brightness");
    // An integer is accepted too, so a brightness saved as 1 does not cost the record.
    if (brightness == object.end() || !brightness->is_number()) return "missing or mistyped \"brightness\"";
    record.brightness = brightness->get<double>();
    readOptional(object, "volume", record.volume);
    readOptional(object, "inputControlRole", record.inputControlRole);
    readOptional(object, "desktopSwipeKey", record.desktopSwipeKey);
    readBindings(object, record.inputBindings);
    readOptional(object, "matchRenderToStream", record.matchRenderToStream);
    readOptional(object, "pointerSmoothingMs", record.pointerSmoothingMs);
    readOptional(object, "iMacMouseGain", record.iMacMouseGain);
    readOptional(object, "instantPointer", record.instantPointer);
    readOptional(object, "pairingRecordID", record.pairingRecordID);
    return std::nullopt;
}

nlohmann::json encodeRecord(const PersistedSession& r) {
    nlohmann::json o = nlohmann::json::object();
    o["transportKind"] = r.transportKind;
    o["localInterfaceIP"] = r.localInterfaceIP;
    o["receiverIP"] = r.receiverIP;
    o["selectedReceiverID"] = r.selectedReceiverID;
    o["capturePreset"] = r.capturePreset;
    o["captureSource"] = r.captureSource;
    o["audioEnabled"] = r.audioEnabled;
    o["brightness"] = r.brightness;
    o["inputGestureMode"] = r.inputGestureMode;
    // From here on an empty optional leaves its key out instead of writing null. Reading treats
    // both the same way.
    if (r.volume) o["volume"] = *r.volume;
    if (r.inputControlRole) o["inputControlRole"] = *r.inputControlRole;
    if (r.desktopSwipeKey) o["desktopSwipeKey"] = *r.desktopSwipeKey;
    if (r.inputBindings && !r.inputBindings->empty()) {
        const Bytes list = inputBindingsToJson(*r.inputBindings);
        // The encoded list is parsed again so that it is nested in the record as a JSON array.
        // Stored as a string it would fail the is_array() test in readBindings().
        o["inputBindings"] = nlohmann::json::parse(list.begin(), list.end());
    }
    if (r.matchRenderToStream) o["matchRenderToStream"] = *r.matchRenderToStream;
    if (r.pointerSmoothingMs) o["pointerSmoothingMs"] = *r.pointerSmoothingMs;
    if (r.iMacMouseGain) o["iMacMouseGain"] = *r.iMacMouseGain;
    if (r.instantPointer) o["instantPointer"] = *r.instantPointer;
    if (r.pairingRecordID) o["pairingRecordID"] = *r.pairingRecordID;
    return o;
}

}  // namespace

PersistedSession PersistedSession::of(const DisplaySenderSession& s) {
    PersistedSession r;
    r.transportKind = toString(s.link.transportKind.get());
    r.localInterfaceIP = s.link.localInterfaceIP.get();
    r.receiverIP = s.link.receiverIP.get();
    r.selectedReceiverID = s.link.selectedReceiverID.get();
    r.capturePreset = std::string(toString(s.capture.capturePreset.get()));
    r.captureSource = std::string(toString(s.capture.captureSource.get()));
    r.audioEnabled = s.sound.audioEnabled.get();
    r.brightness = s.tone.brightness.get();
    r.inputGestureMode = std::string(toString(s.pointer.inputGestureMode.get()));
    r.volume = s.sound.volume.get();
    // A role a closed lid forced is never saved: the one its opening puts back is.
    const auto lidRole = s.services ? s.services->handOff().roleRememberedForLid() : std::nullopt;
    // Without services, or when no role is remembered for the lid, the session's current role is
    // saved.
    r.inputControlRole = std::string(toString(lidRole.value_or(s.pointer.inputControlRole.get())));
    r.desktopSwipeKey = s.pointer.desktopSwipeKey.get();
    if (!s.pointer.inputBindings.get().empty()) r.inputBindings = s.pointer.inputBindings.get();
    r.matchRenderToStream = s.capture.matchRenderToStream.get();
    r.pointerSmoothingMs = smoothingMs(s.pointer.pointerSmoothing.get());
    r.iMacMouseGain = s.pointer.iMacMouseGain.get();
    r.instantPointer = s.pointer.instantPointerChoice.get();
    // An empty ID is left out of the record, and applyTo() in turn ignores an empty one, so a
    // session's pairing ID is not overwritten with nothing.
    if (!s.wiring.pairingRecordID.empty()) r.pairingRecordID = s.wiring.pairingRecordID;
    return r;
}

// Values that are absent or unknown are handled in two ways. The transport kind, capture source,
// gesture mode, bindings, swipe key and pairing ID then keep what the session already has, whereas
// the preset, role, volume, render matching and smoothing are set to a fixed fallback.
void PersistedSession::applyTo(DisplaySenderSession& s, bool roleDefaultPending, bool forceSoundOn) const {
    if (pairingRecordID && !pairingRecordID->empty()) s.wiring.pairingRecordID = *pairingRecordID;
    if (auto kind = transportKindFromString(transportKind)) s.link.transportKind.set(*kind);
    s.capture.capturePreset.set(
        displayCapturePresetFromString(capturePreset).value_or(DisplayCapturePreset::native5k60Experimental));
    if (auto source = displayCaptureSourceFromString(captureSource)) s.capture.captureSource.set(*source);
    if (auto gesture = inputGestureModeFromString(inputGestureMode)) s.pointer.inputGestureMode.set(*gesture);
    auto storedRole = inputControlRole ? inputControlRoleFromString(*inputControlRole) : std::nullopt;
    InputControlRole role = InputControlRole::off;
    // A pending role default wins over the saved role. Otherwise the saved role is used in its
    // normalized form, and a missing or unknown one leaves off.
    if (roleDefaultPending) role = InputControlRole::receiverMaster;
    else if (storedRole) role = normalized(*storedRole);
    s.pointer.inputControlRole.set(role);
    if (inputBindings && !inputBindings->empty()) s.pointer.inputBindings.set(*inputBindings);
    if (desktopSwipeKey) s.pointer.desktopSwipeKey.set(*desktopSwipeKey);
    s.link.receiverIP.set(receiverIP);
    s.link.selectedReceiverID.set(selectedReceiverID);
    s.link.localInterfaceIP.set(localInterfaceIP);
    // forceSoundOn overrides a saved false; without it the saved value is used as it is.
    s.sound.audioEnabled.set(forceSoundOn ? true : audioEnabled);
    s.tone.brightness.set(brightness);
    s.sound.volume.set(volume.value_or(0.5));
    s.capture.matchRenderToStream.set(matchRenderToStream.value_or(false));
    s.pointer.pointerSmoothing.set(smoothingFromMs(pointerSmoothingMs));
    // This and the next value are passed on as optionals, so a record without them sets the
    // session's choice to none.
    s.pointer.iMacMouseGain.set(iMacMouseGain);
    s.pointer.instantPointerChoice.set(instantPointer);
}

PersistedSessionList decodePersistedSessions(ByteView data) {
    PersistedSessionList list;
    auto json = parseBoundedJson(data);
    // Data that is not an array returns with readable still false. A caller can so tell it from a
    // valid empty list, which has no records either but is readable.
    if (!json || !json->is_array()) return list;
    list.readable = true;
    size_t index = 0;
    for (const auto& item : *json) {
        // A new record for each item keeps the fields of a half-read one from reaching the next.
        PersistedSession record;
        if (auto why = decodeRecord(item, record)) {
            ++list.skippedRecords;
            // The number in the log counts from 1 and includes skipped items. With three items of
            // which the second lacks "brightness", the log names session 2, and the list ends with
            // two records and one skipped.
            serviceLog().error("sessions: saved session {} skipped: {}", index + 1, *why);
        } else {
            list.records.push_back(std::move(record));
        }
        ++index;
    }
    return list;
}

std::optional<Bytes> encodePersistedSessions(const std::vector<PersistedSession>& records) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& r : records) array.push_back(encodeRecord(r));
    try {
        return bytesOf(jsonText(array));
    } catch (const std::exception&) {
        // One value that cannot be written makes the whole result empty; the list is not shortened
        // to the records that would work.
        return std::nullopt;
    }
}

bool sessionListsEqual(ByteView a, ByteView b) {
    auto left = parseBoundedJson(a);
    auto right = parseBoundedJson(b);
    // Data that does not parse is equal to nothing, not even to the same bytes, so it counts as
    // changed. Arrays compare in order, so the same sessions in another order differ as well.
    return left && right && *left == *right;
}

}  // namespace tarnwick
