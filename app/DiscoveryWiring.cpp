#include "app/DiscoveryWiring.hpp"

#include "discovery/AvahiDnsSd.hpp"
#include "discovery/DnsSdNudgeNetwork.hpp"
#include "discovery/ReceiverDiscovery.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "service/DisplaySenderService.hpp"

namespace tarnwick {

namespace {

const Log& discoveryLog() {
    static const Log log("discovery");
    return log;
}

// One line naming every listed receiver by its shown name and the address it
// is reached at (both came from the network and were cleaned as they came in).
std::string listLine(const std::vector<DiscoveredReceiver>& receivers) {
    std::string line = std::to_string(receivers.size()) + (receivers.size() == 1 ? " receiver" : " receivers");
    for (size_t i = 0; i < receivers.size(); ++i) {
        const auto& r = receivers[i];
        line += (i == 0 ? ": " : ", ") + r.receiverName + " at " + r.preferredIP;
    }
    return line;
}

}  // namespace

DiscoveryParts DiscoveryParts::onLinux(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<DispatchQueue> mainQueue) {
    DiscoveryParts parts;
    parts.dnsSd = systemDnsSd(mainQueue);
    // The keyring may keep a call waiting (for the person at its prompt): the
    // nudge keys are read and changed on threads of their own, never on the
    // main queue, and a read never queues behind a change that waits.
    NudgeKeychainQueues keychain{DispatchQueue::makeOnOwnThread("app.tarnwick.nudge-keys.reads"),
                                 DispatchQueue::makeOnOwnThread("app.tarnwick.nudge-keys.changes")};
    parts.nudgeKeys =
        std::make_shared<NudgeKeyStore>(std::move(defaults), NudgeSecretStore::systemKeychain(), std::move(keychain));
    std::shared_ptr<NudgeNetwork> network;
    if (parts.dnsSd) network = std::make_shared<DnsSdNudgeNetwork>(parts.dnsSd, mainQueue);
    parts.nudge = NudgeController::defaultConfiguration(parts.nudgeKeys, std::move(network));
    return parts;
}

DiscoveryWiring::DiscoveryWiring(DisplaySenderServiceSetup& setup, DiscoveryParts parts)
    : mainQueue_(setup.sessionHost.mainQueue), nudgeKeys_(std::move(parts.nudgeKeys)) {
    std::vector<std::string> searches;
    if (parts.dnsSd) searches.push_back(kReceiverServiceType);
    discovery_ = ReceiverDiscovery::make(parts.dnsSd, std::move(searches));
    parts.nudge.store = nudgeKeys_;
    // Whether the picture streams over the USB cable: the service's answer once it exists.
    auto service = service_;
    parts.nudge.usbStreamingProbe = [service] {
        auto s = service->lock();
        return s && s->isAnyUSBSessionStreaming();
    };
    nudges_ = NudgeController::make(std::move(parts.nudge));

    setup.nudgeKeys = nudgeKeys_.get();
    setup.sessionHost.neighbours.nudgeKeys = nudgeKeys_;
    std::weak_ptr<ReceiverDiscovery> weakDiscovery = discovery_;
    setup.ports.restartDiscovery = [weakDiscovery] {
        if (auto d = weakDiscovery.lock()) d->restart();
    };
    std::weak_ptr<NudgeController> weakNudges = nudges_;
    // A new or changed key may give the controller its first iMac to browse for.
    nudgeKeys_->onStored = [weakNudges, queue = mainQueue_] {
        queue->async([weakNudges] {
            if (auto n = weakNudges.lock()) n->setStreaming(n->streaming());
        });
    };
    setup.ports.nudgeStreaming = [weakNudges](bool nonUSBStreaming) {
        if (auto n = weakNudges.lock()) n->streamingChanged(nonUSBStreaming);
    };
    setup.ports.nudgeMacState = [weakNudges](bool asleep, bool locked, bool cableIn) {
        if (auto n = weakNudges.lock()) n->setMacState(asleep, locked, cableIn);
    };
}

DiscoveryWiring::~DiscoveryWiring() { receivers_.reset(); }

void DiscoveryWiring::attach(const std::shared_ptr<DisplaySenderService>& service) {
    *service_ = service;
    std::weak_ptr<DisplaySenderService> weak = service;
    auto queue = mainQueue_;
    auto lastLine = std::make_shared<std::string>();
    receivers_ = discovery_->receivers.subscribe([weak, queue, lastLine](const std::vector<DiscoveredReceiver>& list) {
        queue->async([weak, list, lastLine] {
            auto self = weak.lock();
            if (!self) return;
            if (auto line = listLine(list); line != *lastLine) {
                discoveryLog().info("[discovery] {}", line);
                *lastLine = std::move(line);
            }
            self->receiversDidChange(list);
        });
    });
    nudges_->setStreaming(service->isAnyNonUSBSessionStreaming());
}

}  // namespace tarnwick
