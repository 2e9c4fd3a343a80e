#pragma once
// The Thunderbolt hand-back probe's connection: opens one TCP connection from
// `local` to `host`:`port` and closes it at once (nothing is sent), with a 1 s
// time-out; the answer arrives on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

class DispatchQueue;

using BridgeProber = std::function<void(const std::string& host, const std::string& local, uint16_t port,
                                        std::function<void(bool answered)>)>;

// Connects on a worker queue of its own.
BridgeProber bridgeProberOnLinux(std::shared_ptr<DispatchQueue> mainQueue);

}  // namespace tarnwick
