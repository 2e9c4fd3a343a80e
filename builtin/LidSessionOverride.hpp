#pragma once
// One streaming session's lid override: while the lid is closed the session's
// display mode reads iMac only, the iMac's keyboard and pointer drive this
// machine when input was off, and the lid watch keeps the machine awake; when
// the lid opens the mode and the input role from before are put back. Main
// queue only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "builtin/LidState.hpp"
#include "session/SessionServicesPort.hpp"

namespace tarnwick {

class LidAwakeHolding;

class LidSessionOverride : public SessionLidOverride, public std::enable_shared_from_this<LidSessionOverride> {
public:
    // `owner` names this override to the lid watch.
    static std::shared_ptr<LidSessionOverride> make(SessionLidActions actions, std::shared_ptr<LidStateSource> source,
                                                    std::shared_ptr<LidAwakeHolding> awake, std::string owner,
                                                    std::function<void(const std::string&)> log);
    LidSessionOverride(SessionLidActions actions, std::shared_ptr<LidStateSource> source,
                       std::shared_ptr<LidAwakeHolding> awake, std::string owner,
                       std::function<void(const std::string&)> log);

    bool isActive() const override { return isActive_; }
    bool lidClosed() const override { return source_ && source_->snapshot().isClosed; }
    void sessionStreamingChanged(bool streaming, bool captureRestarting) override;
    void rememberRole(InputControlRole role) override;
    void end() override;

    void handleLidSnapshot(const LidSnapshot& snapshot);
    void deactivate(bool lidOpened);
    std::optional<InputControlRole> previousRole() const override { return previousRole_; }
    void setPreviousRole(std::optional<InputControlRole> role) { previousRole_ = role; }

private:
    void subscribe();

    SessionLidActions actions_;
    std::shared_ptr<LidStateSource> source_;
    std::shared_ptr<LidAwakeHolding> awake_;
    std::string owner_;
    std::function<void(const std::string&)> log_;
    Subscription subscription_;
    bool streaming_ = false;
    std::optional<DisplayMode> previousMode_;
    std::optional<InputControlRole> previousRole_;
    bool isActive_ = false;
    bool recoveryPending_ = false;
};

}  // namespace tarnwick
