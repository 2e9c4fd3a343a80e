// The virtual display's clock guard on the session: started with every
// extended-desktop capture, it relocks by reconnecting.

#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/VirtualClockGuard.hpp"

namespace tarnwick {

namespace {
constexpr double kRelockReconnectDelay = 0.7;
}  // namespace

void DisplaySenderSession::restartVirtualClockGuard() {
    if (capture.virtualClockGuard) capture.virtualClockGuard->cancel();
    capture.virtualClockGuard.reset();
    if (!VirtualDisplayClock::guardEnabledByEnvironment() ||
        capture.captureSource.get() != DisplayCaptureSource::extendedDesktop) {
        return;
    }
    if (!capture.virtualClock) capture.virtualClock = std::make_shared<VirtualClockRecord>();
    auto& port = host_.neighbours.streaming;
    const uint32_t guarded = port.virtualDisplayID();
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    VirtualClockGuardServices services;
    services.clock = Clock::on(host_.mainQueue);
    services.stillValid = [weak, guarded] {
        auto self = weak.lock();
        return self && self->link.isStreaming.get() &&
               self->host_.neighbours.streaming.virtualDisplayID() == guarded;
    };
    services.measure = [&port](std::function<void(VirtualClockSample)> done) {
        port.sampleVirtualClock([done = std::move(done)](VirtualDisplayClock::Verdict verdict, int deviations) {
            if (VirtualDisplayClock::forceFreeRunningByEnvironment()) {
                return done(VirtualClockSample{VirtualDisplayClock::forcedFreeRunningVerdict(), 0});
            }
            done(VirtualClockSample{std::move(verdict), deviations});
        });
    };
    services.builtInRefreshRate = [&port] { return port.builtInRefreshRate(); };
    services.secondsSinceLastInput = [&port] { return port.secondsSinceLastInput(); };
    services.relockSwitch = [defaults = host_.standardDefaults] {
        return defaults && VDClockToggleView::isGuardEnabled(*defaults);
    };
    services.relock = [weak](const std::string& reason) {
        if (auto self = weak.lock()) self->relockVirtualDisplayClock(reason);
    };
    services.log = [](const std::string& line) { Log("app").info("{}", line); };
    capture.virtualClockGuard = VirtualClockGuard::make(std::move(services), *capture.virtualClock);
    capture.virtualClockGuard->start();
}

// The guard has logged the relock and updated the policy; the session ends
// this link and reconnects, which makes a new virtual display.
void DisplaySenderSession::relockVirtualDisplayClock(const std::string& reason) {
    (void)reason;
    teardown(DisplaySenderStatusState::stopped(), false, "sender_apply_settings", false, {});
    link.applySettingsWork = scheduleOnMain(kRelockReconnectDelay, [](DisplaySenderSession& self) {
        self.link.applySettingsWork.reset();
        self.connect();
    });
}

}  // namespace tarnwick
