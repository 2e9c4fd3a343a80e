// The two texts the logs bundle and the problem report ask each session for:
// the receiver app's own log, fetched over the control channel, and a summary
// of what the session measured about the pair and what the automatic
// configuration decided from it.
#include <algorithm>
#include <cmath>

#include "platform/DispatchQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/PairProbeExchange.hpp"
#include "session/ReceiverLogRedaction.hpp"

namespace tarnwick {

namespace {

// The whole seconds of a time-out, truncated (2.7 s reads "2 s").
std::string wholeSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return "0";
    return std::to_string(static_cast<int64_t>(std::trunc(std::min(seconds, 1e15))));
}

}  // namespace

void DisplaySenderSession::fetchIMacLog(double timeoutSeconds, IMacLogResult done) {
    if (!link.isConnected.get() || !link.connection) {
        done(std::nullopt, "no session was up, so the iMac app's log was not fetched");
        return;
    }
    // A newer fetch takes the waiter over; this one then ends by its time-out,
    // and only the newest fetch clears the waiter when it ends.
    const uint64_t fetch = ++settings.logFetches;
    auto finished = std::make_shared<bool>(false);
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    auto answer = [weak, fetch, finished, timeoutSeconds, done = std::move(done)](const BetaLogsAnswer& reply) {
        if (*finished) return;
        *finished = true;
        auto self = weak.lock();
        if (self && self->settings.logFetches == fetch) self->inbound.betaLogsWaiter.reset();
        switch (reply.kind) {
            case BetaLogsAnswer::Case::log:
                done(self ? self->host_.neighbours.diagnostics.redactReceiverLog(reply.text) : redactedReceiverLog(reply.text),
                     "");
                return;
            case BetaLogsAnswer::Case::noLog: done(std::nullopt, "the iMac app has no log of its own to send"); return;
            case BetaLogsAnswer::Case::noAnswer:
                done(std::nullopt, "the iMac app did not answer in " + wholeSeconds(timeoutSeconds) + " s");
                return;
        }
    };
    inbound.betaLogsWaiter = answer;
    // The request: an empty diagnosticsLog packet. A failed write ends the wait at once.
    auto queue = host_.mainQueue;
    sendControl(makeMonitorPacket(MonitorPacketType::diagnosticsLog, {}),
                SendCompletion::contentProcessed([queue, answer](std::optional<ConnectionError> error) {
                    if (error) queue->async([answer] { answer({BetaLogsAnswer::Case::noAnswer, {}}); });
                }));
    queue->asyncAfter(std::max(0.0, timeoutSeconds), [answer] { answer({BetaLogsAnswer::Case::noAnswer, {}}); });
}

// The pair profile of the probe (waiting for the receiver to store it, else
// the one its results gave), the receiver's last result, and what the
// automatic configuration decides from them.
std::string DisplaySenderSession::pairSummaryText() const {
    std::vector<std::string> lines;
    const std::optional<PairProbeProfile> pairProfile =
        probe.pairProbe ? probe.pairProbe->summaryProfile() : std::nullopt;
    if (pairProfile) lines.push_back(pairProfile->logDescription());
    if (probe.pairProbe)
        if (const auto& result = probe.pairProbe->lastResult()) lines.push_back(result->resultLogDescription());
    if (receiver.activeProfile) {
        if (auto summary = host_.neighbours.settings.autoConfigSummaryLines(*receiver.activeProfile, pairProfile))
            lines.insert(lines.end(), summary->begin(), summary->end());
    }
    if (lines.empty())
        return "No pair measurement and no automatic configuration decisions yet: this pair has not been measured.\n";
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

}  // namespace tarnwick
