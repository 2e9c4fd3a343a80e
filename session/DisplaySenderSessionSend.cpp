// The one send path of the session's control packets, the hello that opens
// every link, and the heartbeat.
#include <fmt/core.h>

#include "links/ConnectionPaths.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/Pacers.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionWarmth.hpp"
#include "session/SealedRecordWriter.hpp"
#include "session/SessionHeartbeat.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {

// One complete message on the connection.
void writeRecord(ByteView record, SendCompletion completion, StreamConnection& connection) {
    SealedRecordWrite write;
    write.completion = std::move(completion);
    bool written = false;
    writeSealedRecord(record, std::move(write), connection, written);
}
}  // namespace

// For callers that don't need the outcome: the completion ignores its error, so a failed write
// goes unnoticed here.
void DisplaySenderSession::sendControl(const Bytes& packet) {
    sendControl(packet, SendCompletion::contentProcessed([](std::optional<ConnectionError>) {}));
}

// Without a connection the packet is dropped, not queued, and the completion is not called.
// Standard exceptions from the send are handled here, so callers get no error back.
void DisplaySenderSession::sendControl(const Bytes& packet, SendCompletion completion) {
    // This copy keeps the connection alive through the send and names the one to cancel on
    // failure, even if link.connection changes meanwhile.
    auto connection = link.connection;
    if (!connection) return;
    try {
        // The transport decides which bytes go out for the packet. The callback looks up
        // link.connection again at write time and passes on a copy of the completion.
        pairing.secureSession->transport().sendPacket(packet, [&](ByteView bytes) {
            if (link.connection) writeRecord(bytes, completion, *link.connection);
        });
    } catch (const std::exception& e) {
        ConnectionDiagnostics::connectionLog().error("connect: send refused by the secure session \u2014 {}", e.what());
        // A refused packet ends the connection instead of being skipped.
        connection->cancel();
    }
}

// The writer the secure transport hands each packet's bytes to: one complete
// message on the current connection.
void DisplaySenderSession::writeSealedRecord(ByteView record) {
    if (link.connection)
        writeRecord(record, SendCompletion::contentProcessed([](std::optional<ConnectionError>) {}), *link.connection);
}

MonitorHelloReceiver DisplaySenderSession::makeHello() {
    HelloInputs in;
    in.senderName = host_.senderName ? host_.senderName() : std::string();
    const auto language = capture.language.get();
    in.uiLanguageCode = std::string(languageCode(language));
    in.preset = capture.capturePreset.get();
    in.captureSourceLabel = captureSourceTitle(capture.captureSource.get(), language, *host_.localization);
    in.garden = applyWickStageOverride(host_.neighbours.garden.reading(), wickStageOverride());
    in.sunrise = tone.sunriseEnabled.get();
    in.reduceMotion = tone.reduceMotion;
    in.pairingWanted = pairing.pairingSettings.pairing;
    in.laneGeneration = pointer.cursorLaneGeneration;
    // The clock gives seconds and the hello carries milliseconds: 1.5 becomes 1500.0.
    in.wallClockMs = wallClockSeconds() * 1000.0;
    // Stays at its default until a receiver profile is active; the remembered hint below is passed
    // either way.
    if (receiver.activeProfile) in.profileSupportsHEVCDecode = receiver.activeProfile->supportsHEVCDecode;
    in.rememberedHEVCDecodeHint = receiver.receiverSupportsHEVCDecodeHint;
    // An unset probe counts as no hardware encoder.
    in.canEncodeHEVCInHardware = host_.hardwareHEVCEncoderAvailable && host_.hardwareHEVCEncoderAvailable();
    return tarnwick::makeHello(in);
}

void DisplaySenderSession::sendHello() {
    Bytes json;
    try {
        json = makeHello().toJson();
    } catch (const std::exception&) {
        return;
    }
    Bytes packet = makeMonitorPacket(MonitorPacketType::helloReceiver, json);
    // Only the link's first hello is kept, as bare JSON without the packet header, because the
    // pairing transcript hash is computed over it. It is stored before sending, since
    // handleHelloProfile rejects a profile while it is empty.
    if (link.firstHello.empty()) link.firstHello = json;
    sendControl(packet);
}

// A strength passed in wins. Without one, match mode uses the last matched strength shifted by the
// warmth offset; failing that, the message carries no strength.
void DisplaySenderSession::sendDisplayTone(std::optional<double> strength) {
    const auto& matched = tone.lastMatchedDisplayTone;
    if (!strength && tone.matchThisMacDisplayTone.get() && matched && matched->strength)
        strength = nudgeLevel(*matched->strength, tone.warmthOffset.get());
    MonitorDisplayTweaks message;
    message.nightShift = tone.nightShiftEnabled.get();
    message.trueTone = tone.trueToneEnabled.get();
    // Left out until a receiver report has carried its own pink edges value, which sets
    // pinkEdgesSettled.
    if (tone.pinkEdgesSettled && receiver.receiverSupportsPinkEdges.get()) message.pinkEdges = tone.pinkEdgesEnabled.get();
    message.nightShiftStrength = strength;
    message.halvaneWarmth = tone.halvaneWarmth.get();
    Bytes json;
    try {
        json = message.toJson();
    } catch (const std::exception&) {
        return;
    }
    // Logged before the send, so the line appears even when no connection is there to take the
    // packet.
    toneLog().info("{}", toneSentLine(message.nightShift, message.trueTone, strength, tone.matchThisMacDisplayTone.get(),
                                      tone.warmthOffset.get()));
    sendControl(makeMonitorPacket(MonitorPacketType::displayTweaks, json));
}

void DisplaySenderSession::sendHeartbeat() { services->heartbeat().sendNow(); }

}  // namespace tarnwick
