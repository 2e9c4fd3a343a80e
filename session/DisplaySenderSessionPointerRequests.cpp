// The person's pointer choices sent to the iMac (smoothing, the iMac mouse's
// speed, the instant pointer drawn by the iMac itself), only as far as the
// receiver announced them; and the receiver's light and pointer features
// remembered per iMac address.
#include <exception>

#include "platform/UserDefaults.hpp"
#include "protocol/Json.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/KnownCapabilities.hpp"

namespace tarnwick {

namespace {

// The receiver's mode equals the size the captured display looks like.
bool looksLikeMode(const std::optional<MonitorDisplayProfile>& profile, const SessionDisplaySnapshot& snapshot) {
    if (!profile || !snapshot.size) return false;
    return profile->modeWidth > 0 && profile->modeHeight > 0 && profile->modeWidth == snapshot.size->looksLikeWidth &&
           profile->modeHeight == snapshot.size->looksLikeHeight;
}

// The smoothing choice, to a receiver that announced a smoothing version.
void sendPointerSmoothing(DisplaySenderSession& session) {
    const auto& profile = session.receiver.activeProfile;
    auto request = makePointerSmoothingRequest(session.pointer.pointerSmoothing.get(),
                                               profile ? profile->pointerSmoothing : std::nullopt);
    if (!request) return;
    try {
        session.sendControl(makeMonitorPacket(MonitorPacketType::displayTweaks, request->toJson()));
    } catch (const std::exception&) {
    }
}

}  // namespace

void DisplaySenderSession::pointerProfileArrived() {
    rememberKnownCapabilities();
    sendPointerSmoothing(*this);
    sendIMacMouseSettings();
}

// The did-set of the property sends the choice.
void DisplaySenderSession::setPointerSmoothing(PointerSmoothing choice) { pointer.pointerSmoothing.set(choice); }

void DisplaySenderSession::pointerSmoothingDidChange(PointerSmoothing old) {
    const PointerSmoothing choice = pointer.pointerSmoothing.get();
    if (choice == old) return;
    sendPointerSmoothing(*this);
}

bool DisplaySenderSession::displayLooksLikeReceiverMode() const {
    return looksLikeMode(receiver.activeProfile, forward.displaySettingsSnapshot.get());
}

bool DisplaySenderSession::instantPointerBlocked() const {
    const bool wanted = pointer.instantPointerChoice.get().value_or(receiver.reportedInstantPointer.get());
    return wanted && !displayLooksLikeReceiverMode();
}

void DisplaySenderSession::sendIMacMouseSettings() {
    if (!link.connection || !receiver.activeProfile) return;
    const MonitorDisplayProfile& profile = *receiver.activeProfile;
    MonitorIMacMouseRequest request;
    if (profile.inputGain.value_or(0) > 0 && pointer.iMacMouseGain.get()) request.inputGain = pointer.iMacMouseGain.get();
    std::optional<bool> localPointer;
    if (profile.localPointer.value_or(0) > 0) {
        const bool iMacNow = profile.localPointerNow == 1;
        const auto choice = pointer.instantPointerChoice.get();
        const bool value = choice.value_or(iMacNow) && displayLooksLikeReceiverMode();
        if (choice || value != pointer.lastSentLocalPointer.value_or(iMacNow)) localPointer = value;
    }
    request.localPointer = localPointer;
    const auto packet = makeIMacMouseRequestPacket(request);
    if (!packet) return;
    sendControl(*packet);
    if (localPointer) pointer.lastSentLocalPointer = *localPointer;
}

// The did-set of the property resends the mouse settings on a new size.
void DisplaySenderSession::setDisplaySettingsSnapshot(const SessionDisplaySnapshot& snapshot) {
    forward.displaySettingsSnapshot.set(snapshot);
}

void DisplaySenderSession::displaySettingsSnapshotDidChange(const SessionDisplaySnapshot& old) {
    if (forward.displaySettingsSnapshot.get().size != old.size) sendIMacMouseSettings();
}

std::string DisplaySenderSession::knownCapabilitiesKey() const {
    return tarnwick::knownCapabilitiesKey(link.receiverIP.get());
}

void DisplaySenderSession::rememberKnownCapabilities() {
    if (!host_.defaults) return;
    const auto& r = receiver;
    storeKnownCapabilities(*host_.defaults, knownCapabilitiesKey(),
                           {{"autoBrightness", r.receiverSupportsAutoBrightness.get()},
                            {"halvane", r.receiverHasHalvane.get()},
                            {"instantPointer", r.receiverSupportsInstantPointer.get()},
                            {"mouseSpeed", r.receiverSupportsMouseSpeed.get()},
                            {"nightShift", r.receiverSupportsNightShift.get()},
                            {"nightShiftStrength", r.receiverSupportsNightShiftStrength.get()},
                            {"pinkEdges", r.receiverSupportsPinkEdges.get()},
                            {"pointerSmoothing", r.receiverSupportsPointerSmoothing.get()},
                            {"trueTone", r.receiverSupportsTrueTone.get()}});
}

}  // namespace tarnwick
