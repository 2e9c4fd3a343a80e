#include "autoconnect/AutoConnectSystemEvents.hpp"

#include "autoconnect/AutoConnect.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

SystemEventHandlers autoConnectSystemEventHandlers(std::shared_ptr<DispatchQueue> mainQueue,
                                                   std::weak_ptr<AutoConnect> autoConnect) {
    auto onMain = [mainQueue, autoConnect](std::function<void(AutoConnect&)> step) {
        mainQueue->async([autoConnect, step = std::move(step)] {
            if (auto a = autoConnect.lock()) step(*a);
        });
    };
    SystemEventHandlers handlers;
    // logind's PrepareForSleep is the only word that the screens go dark with
    // the machine (its wake already comes as the screens waking): the screens
    // count as asleep too, so the iMacs hear of the sleep.
    handlers.systemWillSleep = [onMain] {
        onMain([](AutoConnect& a) {
            a.macWillSleep();
            a.screensSleepChanged(true);
        });
    };
    handlers.systemDidWake = [onMain] { onMain([](AutoConnect& a) { a.macDidWake(); }); };
    handlers.screensDidSleep = [onMain] { onMain([](AutoConnect& a) { a.screensSleepChanged(true); }); };
    handlers.screensDidWake = [onMain] { onMain([](AutoConnect& a) { a.screensSleepChanged(false); }); };
    handlers.screenLockChanged = [onMain](bool locked) {
        onMain([locked](AutoConnect& a) { a.screenLockChanged(locked); });
    };
    return handlers;
}

}  // namespace tarnwick
