// The cable test: the person's request (the pair probe when the receiver
// offers it, else a plain burst over the live link, or a dial made for the
// test), the burst turned into a rate, and the dial made only for a test.
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "protocol/PairProbeBurst.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/PairProbeExchange.hpp"

namespace tarnwick {

namespace {
const Log& cableLog() {
    static const Log log("cable");
    return log;
}
}  // namespace

void DisplaySenderSession::startCableTest() {
    if (link.isCableTesting.get() || link.receiverIP.get().empty()) return;
    link.isCableTesting.set(true);
    link.cableTestResult.set(std::nullopt);
    auto& exchange = pairProbeExchange();
    if (!link.isConnected.get()) {
        exchange.markDemand();
        link.dialledForCableTest = true;
        connect();
        return;
    }
    const bool probeOffered = receiver.activeProfile && receiver.activeProfile->pairProbe.value_or(0) > 0;
    if (pairProbeEnabledByEnvironment() && probeOffered) {
        exchange.demand();
        return;
    }
    exchange.markDemand();
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    host_.mainQueue->async([weak] {
        if (auto self = weak.lock()) self->runCableTest();
    });
}

void DisplaySenderSession::performCableTest(
    std::function<void(std::optional<double> gbps, std::optional<std::string> error)> done) {
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    auto main = host_.mainQueue;
    auto onMain = [main, done = std::move(done)](std::optional<double> gbps, std::optional<std::string> error) {
        main->async([done, gbps, error] { done(gbps, error); });
    };
    if (!link.connection) return onMain(std::nullopt, std::string("No connection"));
    auto send = [connection = link.connection, secure = pairing.secureSession](Bytes framed,
                                                                                 PairProbeBurst::SendCompletion c) {
        sendSealedProbePacket(connection, secure, framed, std::move(c));
    };
    auto queue = host_.neighbours.pairProbe.burstQueue ? host_.neighbours.pairProbe.burstQueue
                                                       : DispatchQueue::make("tb.pair-probe.burst");
    runCableTestBurst(std::move(send), std::move(queue), uptimeSeconds, std::move(onMain));
}

void DisplaySenderSession::runCableTest() {
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    performCableTest([weak](std::optional<double> gbps, std::optional<std::string> error) {
        auto self = weak.lock();
        if (!self) return;
        if (gbps) {
            self->link.cableTestResult.set(*gbps);
        } else {
            cableLog().info("[cable] test failed: {}", error.value_or("unknown error"));
        }
        self->link.isCableTesting.set(false);
    });
}

// The start of a link dialled for a cable test: the pair probe takes the
// test's place when the receiver offers it; otherwise the plain test runs and
// the link ends with its outcome. True when the test took the link over.
bool DisplaySenderSession::runRequestedCableTest(const MonitorDisplayProfile& profile) {
    if (!link.dialledForCableTest) return false;
    if (pairProbeEnabledByEnvironment() && profile.pairProbe.value_or(0) >= 1) {
        link.dialledForCableTest = false;
        pairProbeExchange().markDemand();
        return false;
    }
    setStatus(DisplaySenderStatusState::of(DisplaySenderStatusState::Case::testingCable));
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    performCableTest([weak](std::optional<double> gbps, std::optional<std::string> error) {
        auto self = weak.lock();
        if (!self) return;
        if (!gbps) {
            const std::string why = error.value_or("unknown error");
            Log("app").info("Tarnwick: cable test failed: {}", why);
            self->teardown(DisplaySenderStatusState::connectionFailed(why), true, "sender_internal_stop", false, {});
            return;
        }
        self->link.cableTestResult.set(*gbps);
        self->link.dialledForCableTest = false;
        self->link.isCableTesting.set(false);
        self->teardown(DisplaySenderStatusState::of(DisplaySenderStatusState::Case::stopped), true,
                       "sender_internal_stop", false, {});
    });
    return true;
}

}  // namespace tarnwick
