// The off-main inbound path of a session: the gate's hooks. Input inside an
// encrypted record is applied on the connection queue with the role copied
// into the injection state; everything else hops to the main queue and runs
// only while the connection that read it is still the session's.
#include <utility>

#include "input/TrackpadHome.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/Json.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/LogSafeText.hpp"
#include "session/OffMainPacketReader.hpp"
#include "session/SenderInboundCase.hpp"
#include "session/SenderInboundGate.hpp"

namespace tarnwick {

namespace {

// The lane sampler's move tap answers first, trackpad home's tap second.
std::optional<bool> pointerMoverNative(const SessionCursorPoll* sampler, const TrackpadHome* home) {
    if (sampler)
        if (auto native = sampler->lastMoveWasNative()) return native;
    return home ? home->lastMoverNative() : std::nullopt;
}
}  // namespace

void DisplaySenderSession::updateInputInjectionState() {
    std::shared_ptr<SessionCursorPoll> sampler;
    std::shared_ptr<TrackpadHome> home;
    {
        std::lock_guard lock(inbound.injection->lock);
        inbound.injection->role = pointer.inputControlRole.get();
        sampler = std::exchange(inbound.injection->cursorSampler, forward.cursorPoll);
        home = std::exchange(inbound.injection->trackpadHome, forward.trackpadHome);
    }
    // What was replaced ends here, on the main queue, outside the lock.
}

std::optional<bool> DisplaySenderSession::lastPointerMoveWasNative() const {
    if (host_.mainQueue->isCurrent()) return pointerMoverNative(forward.cursorPoll.get(), forward.trackpadHome.get());
    // Read in place under the lock: no reference taken here can be the last.
    std::lock_guard lock(inbound.injection->lock);
    return pointerMoverNative(inbound.injection->cursorSampler.get(), inbound.injection->trackpadHome.get());
}


// The off-main reader gives injection back: input it still reads is no longer applied.
void DisplaySenderSession::stopInputOffMain() {
    if (!link.inputOffMainActive) return;
    link.inputOffMainActive = false;
    std::lock_guard lock(inbound.injection->lock);
    inbound.injection->offMainReader = 0;
}

std::shared_ptr<SenderInboundGate> DisplaySenderSession::makeInboundGate() {
    updateInputInjectionState();
    link.inputOffMainActive = true;
    const uint64_t reader = ++link.offMainReaders;
    {
        std::lock_guard lock(inbound.injection->lock);
        inbound.injection->offMainReader = reader;
    }
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    std::weak_ptr<StreamConnection> weakConnection = link.connection;
    auto secure = pairing.secureSession;
    // Runs `work` on the main queue when the session and its connection are still the reader's.
    auto onCurrent = [weak, weakConnection](auto work) {
        auto self = weak.lock();
        auto from = weakConnection.lock();
        if (self && from && from == self->link.connection) work(*self);
    };
    SenderInboundGate::Hooks hooks;
    hooks.phase = [secure] { return secure->transport().phase(); };
    hooks.openRecord = [secure, weakConnection](MonitorPacketType kind, const Bytes& payload) {
        auto connection = weakConnection.lock();
        if (!connection) throw std::runtime_error("the connection is gone");
        auto result = secure->transport().handleHandshakePacket(monitorPacketCode(kind), payload, *connection);
        SenderInboundGate::OpenedRecord record;
        record.outcome = result.event == PairingLink::Event::established ? 2 : result.event == PairingLink::Event::code ? 1 : 0;
        record.packets = secure->receiveInner(result.data);
        return record;
    };
    hooks.applyInput = [weak, reader](const Bytes& payload) {
        if (auto self = weak.lock()) self->applyRemoteInputEventOffMain(reader, payload);
    };
    hooks.toMain = [main = host_.mainQueue](std::function<void()> work) { main->async(std::move(work)); };
    hooks.route = [onCurrent](MonitorPacketType kind, const Bytes& payload) {
        onCurrent([&](DisplaySenderSession& self) { self.routeInboundPacket(kind, payload); });
    };
    hooks.dispatch = [onCurrent](MonitorPacketType kind, const Bytes& payload) {
        onCurrent([&](DisplaySenderSession& self) { self.dispatchControlPacket(kind, payload); });
    };
    hooks.secureOutcome = [onCurrent](int outcome, std::vector<SecureSessionPacket> packets) {
        onCurrent([&](DisplaySenderSession& self) {
            self.handleSecureOutcome(outcome, std::move(packets), self.link.connection);
        });
    };
    hooks.failed = [onCurrent](std::exception_ptr error) {
        onCurrent([&](DisplaySenderSession& self) { self.inboundStreamFailed(error); });
    };
    return std::make_shared<SenderInboundGate>(std::move(hooks));
}

// The gate calls this only for input opened from an encrypted record.
void DisplaySenderSession::applyRemoteInputEventOffMain(uint64_t reader, const Bytes& payload) {
    auto injection = inbound.injection;
    std::lock_guard lock(injection->lock);
    if (reader == 0 || injection->offMainReader != reader) return;
    if (injection->role != InputControlRole::receiverMaster) return;
    auto event = decodeReceiverMessage<MonitorInputEvent>(MonitorPacketType::inputEvent, payload,
                                                          injection->undecodableLogged);
    if (!event) return;
    const int64_t count = ++injection->received;
    // Kinds and counts only: never key codes or characters.
    if (count < 21 || count % 100 == 0) inputRelayLog().debug("input: received #{} kind={} (off main)", count, logSafeText(event->kind));
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    const bool plainEvent = event->kind.rfind("switch", 0) != 0 && event->kind != "missionControl" &&
                            event->kind != "appExpose" && event->kind != "brightnessKey" &&
                            event->kind != "deactivateInputControl";
    if (plainEvent) host_.neighbours.inputRelay.inject(*event);
    host_.mainQueue->async([weak, event = *event, plainEvent] {
        auto self = weak.lock();
        if (!self) return;
        self->host_.neighbours.inputRelay.forwardedEvent(event);
        if (!plainEvent) self->runControlKind(event);
    });
}

}  // namespace tarnwick

namespace tarnwick {

void DisplaySenderSession::startOffMainReading(const std::shared_ptr<StreamConnection>& connection) {
    auto gate = makeInboundGate();
    // Runs `work` on the main queue while the reader's connection is the session's.
    auto onMain = [session = weak_from_this(), weakConnection = std::weak_ptr<StreamConnection>(connection),
                   main = host_.mainQueue](std::function<void(DisplaySenderSession&)> work) {
        main->async([session, weakConnection, work = std::move(work)] {
            auto self = session.lock();
            auto from = weakConnection.lock();
            if (self && from && from == self->link.connection) work(*self);
        });
    };
    OffMainPacketReader::Hooks hooks;
    hooks.packet = [gate, heard = link.silence->hearing()](MonitorPacketType kind, const Bytes& payload) {
        heard();
        gate->gate(kind, payload);
    };
    hooks.failed = [onMain](std::exception_ptr e) {
        onMain([e](DisplaySenderSession& self) { self.inboundStreamFailed(e); });
    };
    hooks.ended = [onMain](const std::optional<ConnectionError>& error) {
        onMain([error](DisplaySenderSession& self) { self.inboundStreamEnded(error); });
    };
    auto reader = std::make_shared<OffMainPacketReader>(connection, pairing.secureSession,
                                                        pairing.pairingSettings.pairing, std::move(hooks));
    host_.connectionQueue->async([reader] { reader->receiveNext(); });
}

}  // namespace tarnwick
