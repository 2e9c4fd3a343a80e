// The receiver's side of the pair probe: "ready" on request, the link rate
// from the burst's filler, a version 2 "result" after "end" and "stored" after
// "complete". The iMac's timings are fixed figures that add up the way a
// usable result must (decode + upload = decode/submit; with the GPU parts =
// ready).
#include <nlohmann/json.hpp>

#include "tests/peer/ReceiverPeer.hpp"

namespace tarnwick::peer {

namespace {

Bytes probePacket(const nlohmann::json& message) {
    return makeMonitorPacket(MonitorPacketType::pairProbe, bytesOf(message.dump()));
}

}  // namespace

bool ReceiverPeer::sendPairProbeReady(const std::string& autoConfigCurrentJson) {
    nlohmann::json ready{{"version", 1}, {"kind", "ready"}};
    auto current = nlohmann::json::parse(autoConfigCurrentJson, nullptr, false);
    if (current.is_object() && !current.empty()) ready["autoConfigCurrent"] = current;
    return sendPacket(probePacket(ready));
}

int64_t ReceiverPeer::pairProbeBurstBytes() const {
    std::lock_guard lock(mutex_);
    return probeBurstBytes_;
}

bool ReceiverPeer::notePairProbePacket(const MonitorPacket& packet) {
    if (!config_.answersPairProbe) return false;
    if (packet.type == MonitorPacketType::testData && probeRunning_) {
        const auto now = std::chrono::steady_clock::now();
        if (!probeBurstFirst_) probeBurstFirst_ = now;
        probeBurstLast_ = now;
        probeBurstBytes_ += static_cast<int64_t>(packet.payload.size());
        return true;
    }
    if (packet.type != MonitorPacketType::pairProbe) return false;
    auto message = nlohmann::json::parse(packet.payload.begin(), packet.payload.end(), nullptr, false);
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string() || !message.contains("id") ||
        !message["id"].is_string()) {
        log_.push_back("pair probe: unreadable message");
        return false;
    }
    const std::string kind = message["kind"];
    const std::string id = message["id"];
    if (kind == "begin") {
        probeRunning_ = true;
        probeBurstBytes_ = 0;
        probeBurstFirst_.reset();
    } else if (kind == "cancel") {
        probeRunning_ = false;
    } else if (kind == "end") {
        probeRunning_ = false;
        // The rate over the span from the first to the last chunk's arrival
        // (one chunk's worth of time at least, so it stays finite).
        double seconds = probeBurstFirst_ ? std::chrono::duration<double>(probeBurstLast_ - *probeBurstFirst_).count() : 0;
        seconds = std::max(seconds, 0.001);
        nlohmann::json result{{"version", 2},
                              {"kind", "result"},
                              {"id", id},
                              {"linkGbps", static_cast<double>(probeBurstBytes_) * 8 / 1e9 / seconds},
                              {"imacDecodeSubmitMs", 6.0},
                              {"imacReadyMs", 9.0},
                              {"imacReadyP90Ms", 11.0},
                              {"imacWarmupPasses", 3},
                              {"imacTiming",
                               {{"decodeMs", 4.0}, {"uploadMs", 2.0}, {"gpuMs", 2.0}, {"gpuWaitMs", 1.0},
                                {"completionMs", 0.5}, {"presentMs", 0.0}}}};
        probeReplies_.push_back(probePacket(result));
    } else if (kind == "complete" && message.contains("profile")) {
        probeReplies_.push_back(probePacket({{"version", 1}, {"kind", "stored"}, {"id", id}}));
    }
    return false;
}

void ReceiverPeer::flushPairProbeReplies() {
    std::vector<Bytes> replies;
    {
        std::lock_guard lock(mutex_);
        replies.swap(probeReplies_);
    }
    for (const auto& reply : replies) sendPacket(reply);
}

}  // namespace tarnwick::peer
