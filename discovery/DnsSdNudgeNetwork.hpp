#pragma once
// The nudge controller's network over DNS-SD and UDP: the browse reports every
// "_tarnwick-nudge._udp" service with its TXT record, and a connection resolves
// the service when it starts and sends over a UDP socket.

#include <memory>

#include "discovery/DnsSd.hpp"
#include "discovery/NudgeNetwork.hpp"

namespace tarnwick {

class DispatchQueue;

class DnsSdNudgeNetwork final : public NudgeNetwork {
public:
    DnsSdNudgeNetwork(std::shared_ptr<DnsSd> dnsSd, std::shared_ptr<DispatchQueue> queue);

    std::unique_ptr<Browse> browse(std::function<void(std::vector<NudgeBrowseResult>)> onResults) override;
    std::shared_ptr<DatagramConnection> connect(const NudgeEndpoint& endpoint) override;

private:
    std::shared_ptr<DnsSd> dnsSd_;
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace tarnwick
