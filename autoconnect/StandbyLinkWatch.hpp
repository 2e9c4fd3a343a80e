#pragma once
// The standby link's watch: any change of the links or IPv4 addresses of the
// interfaces ("Tarnwick standby link") calls back on the main queue, so that
// auto-connect re-reads the USB cable addresses and its warm standby.

#include <functional>
#include <memory>

namespace tarnwick {

class DispatchQueue;

using StandbyLinkWatch = std::function<std::shared_ptr<void>(std::function<void()> changed)>;

// Over rtnetlink in the calling thread's network namespace; the handle keeps
// the subscription, and once it is gone nothing more is called.
StandbyLinkWatch standbyLinkWatchOnLinux(std::shared_ptr<DispatchQueue> mainQueue);

}  // namespace tarnwick
