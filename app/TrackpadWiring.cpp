/*
 * Gives each streaming session a trackpad controller and ties it to the host's hooks, the
 * machine's power events and the shared nudge. `install` wraps the host's `bindStreaming`; the
 * binding made there builds its controller and fills the host's hooks before it has a session, and
 * `attach` supplies the session later through a shared weak reference. From then on, changes in
 * the controller's state are turned into facts on the main queue and stored in the wiring under
 * the session's id. The hooks hold controller, session and wiring weakly, so a late callback finds
 * nothing and does nothing.
 */
#include "app/TrackpadWiring.hpp"

#include <QCoreApplication>
#include <QObject>

#include <unistd.h>

#include <filesystem>

#include "app/AutoConnectWiring.hpp"
#include "app/NoticeDelivery.hpp"
#include "autoconnect/AutoConnect.hpp"
#include "kit/AppearanceSettings.hpp"
#include "platform/Environment.hpp"
#include "input/trackpad/CableLinkWatch.hpp"
#include "input/trackpad/TrackpadChoicesSync.hpp"
#include "input/trackpad/TrackpadFollows.hpp"
#include "input/trackpad/TrackpadFollowsModels.hpp"
#include "input/trackpad/linux/BluezTrackpadBluetooth.hpp"
#include "input/trackpad/linux/ProcInputDevices.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/SessionMessages.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "session/PowerOffWatch.hpp"
#include "session/SystemEventWatch.hpp"
#include "session/linux/LogindInhibit.hpp"

namespace tarnwick {

namespace {
const Log& trackpadLog() {
    static const Log log("trackpad");
    return log;
}

using SessionRef = std::shared_ptr<std::weak_ptr<DisplaySenderSession>>;

// Wraps the binding that was there before and owns the session's controller. The wiring keeps just
// a weak reference to that controller, so it normally ends with this object.
class TrackpadFollowsBinding final : public SessionStreamingBinding {
public:
    TrackpadFollowsBinding(std::shared_ptr<SessionStreamingBinding> inner, std::shared_ptr<TrackpadWiring> wiring,
                           DisplaySenderSessionHost& host)
        : inner_(std::move(inner)), wiring_(std::move(wiring)), mainQueue_(host.mainQueue),
          defaults_(host.standardDefaults ? host.standardDefaults : host.defaults) {
        // `makeHooks` reads the queue, the defaults, the wiring and `session_`, so it runs once
        // those members are set; `fill` in turn needs the controller.
        controller_ = TrackpadFollows::make(makeHooks());
        fill(host);
    }

    // The inner binding is attached first. Storing the session in `*session_` then brings the
    // hooks made in the constructor to life: they share that reference, and until now they found
    // no session.
    void attach(const std::shared_ptr<DisplaySenderSession>& session) override {
        if (inner_) inner_->attach(session);
        *session_ = session;
        sessionID_ = session->wiring.id;
        wiring_->remember(sessionID_, controller_);
        std::weak_ptr<TrackpadFollows> weak = controller_;
        // Just the change to true is passed on here; the end of the picture reaches the controller
        // through `trackpadPictureStopped` in `fill`.
        streaming_ = session->link.isStreaming.subscribe([weak, main = mainQueue_](const bool& on) {
            if (!on) return;
            main->async([weak] {
                if (auto c = weak.lock()) c->pictureWentLive();
            });
        });
        // Subscribers hear a change before the property holds it: the facts
        // are read on the main queue once all three hold their values.
        std::weak_ptr<PointerHomeNudgeController> nudge = wiring_->nudge;
        // The role is copied into the queued block, so the nudge gets the value that was announced
        // even if the property has moved on by then.
        role_ = session->pointer.inputControlRole.subscribe([nudge, main = mainQueue_, id = sessionID_](
                                                                const InputControlRole& role) {
            main->async([nudge, role, id] {
                if (auto n = nudge.lock()) n->roleChanged(role, id);
            });
        });
        // The generic parameter lets one closure serve three properties of different types. The
        // value is ignored, because `forwardFacts` reads the controller afresh.
        auto forward = [weak, main = mainQueue_, wiring = std::weak_ptr<TrackpadWiring>(wiring_), id = sessionID_,
                        defaults = defaults_](const auto&) {
            main->async([weak, wiring, id, defaults] { forwardFacts(weak.lock(), wiring.lock(), id, defaults); });
        };
        state_ = controller_->state.subscribe(forward);
        canMove_ = controller_->canMove.subscribe(forward);
        kind_ = controller_->deviceKind.subscribe(forward);
        // Called directly rather than queued, so the starting facts are in place when `attach`
        // returns.
        forwardFacts(controller_, wiring_, sessionID_, defaults_);
    }

    // An empty id means `attach` never ran and there is no entry to erase. The wiring's weak
    // controller entry is left to `remember`, which clears out expired ones.
    ~TrackpadFollowsBinding() override {
        if (!sessionID_.empty()) wiring_->setFacts(sessionID_, std::nullopt);
    }

private:
    // No closure here captures `this`, so the hooks stay valid even if something keeps the
    // controller longer than the binding. The session is reached through the shared `session_`
    // reference, which is still empty at this point.
    TrackpadFollowsHooks makeHooks() {
        TrackpadFollowsHooks hooks;
        hooks.defaults = defaults_;
        hooks.bluetooth = wiring_->parts().bluetooth ? wiring_->parts().bluetooth() : nullptr;
        hooks.now = [main = mainQueue_] { return main->now(); };
        hooks.schedule = [main = mainQueue_](double seconds, std::function<void()> block) {
            main->asyncAfter(seconds, std::move(block));
        };
        SessionRef ref = session_;
        hooks.pictureIsLive = [ref] {
            auto s = ref->lock();
            return s && s->link.isStreaming.get();
        };
        std::weak_ptr<TrackpadWiring> weakWiring = wiring_;
        // The cable's addresses are asked for at each call, so an address that appears after the
        // session began still counts. Without a session or wiring the answer is false.
        hooks.ridesCable = [ref, weakWiring] {
            auto s = ref->lock();
            auto w = weakWiring.lock();
            return s && w && sessionRidesCable(*s, w->parts().cableAddresses());
        };
        hooks.pointerFromIMac = [ref, weakWiring] {
            auto s = ref->lock();
            auto w = weakWiring.lock();
            if (!s || !w) return std::optional<PointerHomeNudge::Device>();
            return w->pointerFromIMac(s->wiring.id);
        };
        // Returns the tokens that keep the watches going; an entry may be null where a part
        // watches nothing. `weak_from_this` gives a usable reference only if a shared_ptr already
        // owns the controller, so this must not be called from its constructor.
        hooks.watchSystem = [weakWiring, main = mainQueue_](TrackpadFollows& controller) {
            std::vector<std::shared_ptr<void>> out;
            auto w = weakWiring.lock();
            if (!w) return out;
            std::weak_ptr<TrackpadFollows> weak = controller.weak_from_this();
            // Turns a member function into a callback that hops to the main queue and looks the
            // controller up there, so an event arriving after its end is dropped.
            auto onMain = [weak, main](void (TrackpadFollows::*step)()) {
                return [weak, main, step] {
                    main->async([weak, step] {
                        if (auto c = weak.lock()) ((*c).*step)();
                    });
                };
            };
            out.push_back(w->parts().watchPower(onMain(&TrackpadFollows::willSleep), onMain(&TrackpadFollows::didWake)));
            CableLinkWatch::Ports cable{w->parts().cableLinkUp, [main](double seconds, std::function<void()> block) {
                                            main->asyncAfter(seconds, std::move(block));
                                        }};
            out.push_back(std::make_shared<CableLinkWatch>(std::move(cable), [weak](bool up) {
                if (auto c = weak.lock()) c->linkChanged(up);
            }));
            // Runs at once, unlike the power steps: a block queued while the application is
            // quitting might not get its turn.
            out.push_back(w->parts().watchQuit([weak] {
                if (auto c = weak.lock()) c->giveBack("Tarnwick quits", true, true);
            }));
            return out;
        };
        // Assigned only when the part is set, which leaves the hook's own default in place
        // otherwise.
        if (wiring_->parts().holdSleep) hooks.holdSleep = wiring_->parts().holdSleep;
        if (wiring_->parts().nightTest) hooks.lab = TrackpadFollowsLab::defaultFiles();
        hooks.log = [](const std::string& line) { trackpadLog().info("[trackpad] {}", line); };
        return hooks;
    }

    // Puts the controller into the host's hooks. Where a previous hook is kept, it is copied into
    // the new closure before the assignment replaces it, so the chain does not call itself.
    void fill(DisplaySenderSessionHost& host) {
        std::weak_ptr<TrackpadFollows> weak = controller_;
        auto& n = host.neighbours;
        SessionRef ref = session_;
        n.linkUp.startStreamingAfterLinkUp = [weak, ref, inner = n.linkUp.startStreamingAfterLinkUp](
                                                 const MonitorDisplayProfile& profile) {
            // The controller gets the receiver's `pointerHome` and a way to send packets before
            // the inner hook starts the stream. The sender drops packets once the session has
            // gone.
            if (auto c = weak.lock())
                c->attach(profile.pointerHome, [ref](const Bytes& packet) {
                    if (auto s = ref->lock()) s->sendControl(packet);
                });
            if (inner) inner(profile);
        };
        // Replaces whatever hook was there, unlike its neighbours, which call the earlier one too.
        n.features.pointerHomeStatus = [weak](const Bytes& payload) {
            if (auto c = weak.lock()) c->handleStatus(payload);
        };
        // Every event the role lets through is evidence for the pointer-home nudge.
        n.inputRelay.forwardedEvent = [ref, main = mainQueue_, nudge = std::weak_ptr(wiring_->nudge),
                                       inner = n.inputRelay.forwardedEvent](const MonitorInputEvent& event) {
            if (inner) inner(event);
            // The event is copied and judged later on the main queue, so relaying it does not wait
            // for the nudge. The role passed along is the one in force when the block runs, not
            // when the event came.
            main->async([ref, nudge, event] {
                auto s = ref->lock();
                auto n = nudge.lock();
                if (s && n) n->observe(event, s->wiring.id, s->pointer.inputControlRole.get());
            });
        };
        // The earlier hook finishes before the controller hears that the picture stopped.
        n.input.trackpadPictureStopped = [weak, inner = n.input.trackpadPictureStopped] {
            if (inner) inner();
            if (auto c = weak.lock()) c->pictureStopped();
        };
    }

    // Static, so a queued block needs no binding. Once the controller has gone the block returns
    // early and cannot put back the entry that the destructor erased.
    static void forwardFacts(const std::shared_ptr<TrackpadFollows>& controller,
                             const std::shared_ptr<TrackpadWiring>& wiring, const std::string& sessionID,
                             const std::shared_ptr<UserDefaults>& defaults) {
        if (!controller || !wiring || sessionID.empty()) return;
        // The switch is read at each call. Missing defaults count as off, and off sends an empty
        // value, which removes the session's entry instead of leaving old facts on show.
        const bool on = defaults && TrackpadFollowsModels::switchOn(*defaults);
        const auto facts = on ? std::optional(controller->facts()) : std::nullopt;
        wiring->setFacts(sessionID, facts);
        if (wiring->nudge) wiring->nudge->setFollowFacts(facts, sessionID);
    }

    std::shared_ptr<SessionStreamingBinding> inner_;
    std::shared_ptr<TrackpadWiring> wiring_;
    std::shared_ptr<DispatchQueue> mainQueue_;
    std::shared_ptr<UserDefaults> defaults_;
    SessionRef session_ = std::make_shared<std::weak_ptr<DisplaySenderSession>>();
    std::string sessionID_;
    std::shared_ptr<TrackpadFollows> controller_;
    // Declared last and so destroyed first, before the controller whose properties they listen to.
    Subscription streaming_, state_, canMove_, kind_, role_;
};

// Owns one descriptor; -1 means none. Keep it behind a shared_ptr: a copy would close the same
// descriptor a second time.
struct DescriptorLock {
    int fd = -1;
    ~DescriptorLock() {
        if (fd >= 0) ::close(fd);
    }
};

// logind's delay lock on sleep and power-off, so that the device is given
// back before the machine goes down.
std::shared_ptr<void> takeSleepDelayLock() {
    std::string refusal;
    const int fd = takeLogindInhibitor(
        {}, LogindInhibitRequest{"sleep:shutdown", "Tarnwick gives the iMac's trackpad back first", "delay"}, refusal);
    // A refusal is not fatal: the reason is logged and the null result means that no lock is held.
    if (fd < 0) {
        trackpadLog().info("[trackpad] no logind delay lock ({}): sleep may come before the give-back", refusal);
        return nullptr;
    }
    // logind ends an inhibitor when its descriptor is closed, so dropping the last reference lets
    // the sleep go on. The shared_ptr<void> still runs this type's destructor, as the deleter is
    // fixed when the object is made.
    auto lock = std::make_shared<DescriptorLock>();
    lock->fd = fd;
    return lock;
}

// The connection in `watchQuit` has no receiver object to end it, so without this disconnect the
// callback would stay until the application object dies.
struct QuitWatch {
    QMetaObject::Connection connection;
    ~QuitWatch() { QObject::disconnect(connection); }
};
}  // namespace

// The kernel's list of input devices, or the file a test names in its place
// ("TK_INPUT_DEVICES", an absolute path).
std::filesystem::path inputDevicesFile() {
    const std::string file = Environment::value("TK_INPUT_DEVICES");
    // A relative path is ignored: `devices.txt` gives the kernel's list, `/tmp/devices.txt` is
    // taken as it stands.
    return !file.empty() && file.front() == '/' ? std::filesystem::path(file) : "/proc/bus/input/devices";
}

// With an empty address list, as when auto-connect has no controller, the transport kind alone
// decides.
bool sessionRidesCable(const DisplaySenderSession& session, const std::vector<std::string>& cableAddresses) {
    const auto kind = session.link.transportKind.get();
    if (kind == TransportKind::thunderboltBridge || kind == TransportKind::usbCable) return true;
    const auto local = session.link.localInterfaceIP.get();
    for (const auto& address : cableAddresses)
        if (address == local) return true;
    return false;
}

TrackpadWiring::Parts TrackpadWiring::Parts::onLinux(std::shared_ptr<DispatchQueue> mainQueue,
                                                     std::shared_ptr<AutoConnectWiring> autoConnect) {
    Parts parts;
    parts.bluetooth = [mainQueue] {
        BluezTrackpadOptions options;
        options.log = [](const std::string& line) { trackpadLog().notice("{}", line); };
        return makeBluezTrackpadBluetooth(mainQueue, std::move(options));
    };
    // The auto-connect controller is looked up at each call, so one that is made later is picked
    // up and one that is missing gives an empty list.
    parts.cableAddresses = [autoConnect] {
        std::vector<std::string> out;
        auto controller = autoConnect ? autoConnect->autoConnect() : nullptr;
        if (!controller) return out;
        const auto& state = controller->cableState();
        out = state.bridgeIPs;
        out.insert(out.end(), state.usbIPs.begin(), state.usbIPs.end());
        return out;
    };
    // Keeps "no controller to ask" (no value) apart from "the link is down" (false).
    parts.cableLinkUp = [autoConnect]() -> std::optional<bool> {
        auto controller = autoConnect ? autoConnect->autoConnect() : nullptr;
        if (!controller) return std::nullopt;
        return controller->cableState().linkAvailable();
    };
    parts.holdSleep = takeSleepDelayLock;
    parts.watchPower = [](std::function<void()> willSleep, std::function<void()> didWake) -> std::shared_ptr<void> {
        SystemEventHandlers handlers;  // only the machine's sleep and wake; the rest stay unset
        // `willSleep` is copied here and moved two lines further on. In the other order the
        // power-off watch would get an emptied function.
        auto powerOff = watchPowerOffOnLinux(willSleep);  // a power-off gives the device back as sleep does
        handlers.systemWillSleep = std::move(willSleep);
        handlers.systemDidWake = std::move(didWake);
        auto events = std::shared_ptr<SystemEventWatch>(watchSystemEventsOnLinux(std::move(handlers)));
        std::shared_ptr<PowerOffWatch> shutdown(std::move(powerOff));
        // One token holds both watches, so dropping it releases the two together.
        return std::make_shared<std::pair<std::shared_ptr<SystemEventWatch>, std::shared_ptr<PowerOffWatch>>>(
            std::move(events), std::move(shutdown));
    };
    // The device list is read on a queue of its own to keep file access off the main queue; the
    // answer goes back to the main queue before `done` is called. The closure's reference keeps
    // the queue alive.
    auto scanQueue = DispatchQueue::make("app.tarnwick.pointer-home.scan");
    parts.nudge.readBluetoothPointer = [scanQueue, mainQueue](std::function<void(bool)> done) {
        scanQueue->async([mainQueue, done = std::move(done)] {
            const bool found = findLocalBluetoothPointer(inputDevicesFile()).found;
            mainQueue->async([done, found] { done(found); });
        });
    };
    parts.nudge.notify = [](PointerHomeNudge::Device device, bool pairs) {
        // Any device other than a trackpad is announced as a mouse.
        const auto kind = device == PointerHomeNudge::Device::trackpad ? PointerHomeDevice::trackpad
                                                                       : PointerHomeDevice::mouse;
        if (pairs)
            NoticeDelivery::shared()->deliver(Notices::PointerHomePair{kind});
        else
            NoticeDelivery::shared()->deliver(Notices::PointerHome{kind});
    };
    // The desktop's touchpad settings through the settings portal: tap to
    // click and natural scrolling; the other choices read as absent.
    parts.preferences = [](std::string_view domain, std::string_view key) -> std::optional<int64_t> {
        const char* setting = nullptr;
        if (domain == "com.apple.AppleMultitouchTrackpad" && key == "Clicking") setting = "tap-to-click";
        if (domain.empty() && key == "com.apple.swipescrolldirection") setting = "natural-scroll";
        if (!setting) return std::nullopt;
        auto flag = readPortalFlag("org.gnome.desktop.peripherals.touchpad", setting);
        // A setting that is off reads as 0, while one that could not be read stays absent, so the
        // two are not confused.
        return flag ? std::optional<int64_t>(*flag ? 1 : 0) : std::nullopt;
    };
    parts.nudge.clearNotification = [] { NoticeDelivery::shared()->withdraw(NoticeCategory::pointerHome); };
    parts.watchQuit = [](std::function<void()> quitting) -> std::shared_ptr<void> {
        auto* app = QCoreApplication::instance();
        // Without an application object there is no quit signal to watch, so that object has to
        // exist before a controller asks for its watches.
        if (!app) return nullptr;
        auto watch = std::make_shared<QuitWatch>();
        watch->connection = QObject::connect(app, &QCoreApplication::aboutToQuit, std::move(quitting));
        return watch;
    };
    return parts;
}

// The parts not set here keep the defaults in `Parts`: no power, cable or quit watch, no sleep
// lock and no cable addresses.
TrackpadWiring::Parts TrackpadWiring::Parts::inert() {
    Parts parts;
    parts.bluetooth = [] { return std::make_shared<TrackpadBluetoothNone>(); };
    parts.nightTest = false;
    return parts;
}

// Call it once the host has its main queue and defaults, since both are copied out here. The
// constructor is private, hence `new` instead of `make_shared`.
std::shared_ptr<TrackpadWiring> TrackpadWiring::install(DisplaySenderSessionHost& host, Parts parts) {
    auto wiring = std::shared_ptr<TrackpadWiring>(new TrackpadWiring(std::move(parts)));
    auto ports = wiring->parts_.nudge;
    ports.now = [main = host.mainQueue] { return main->now(); };
    ports.schedule = [main = host.mainQueue](double seconds, std::function<void()> block) {
        main->asyncAfter(seconds, std::move(block));
    };
    wiring->nudge = PointerHomeNudgeController::make(std::move(ports));
    // The wiring owns the nudge, so a strong reference in the nudge's callback would form a cycle
    // and neither would be freed.
    std::weak_ptr<TrackpadWiring> weak = wiring;
    wiring->nudge->retryTrackpadMove = [weak](const std::string& sessionID) {
        if (auto w = weak.lock()) w->retryMove(sessionID);
    };
    auto defaults = host.standardDefaults ? host.standardDefaults : host.defaults;
    // Evaluated at each use, so a changed setting counts without a new `install`. Missing defaults
    // mean off.
    auto syncOn = [defaults] {
        return defaults && trackpadChoicesSyncEnabled(*defaults, Environment::get(kSyncTrackpadChoicesVariable));
    };
    host.neighbours.systemEvents.trackpadChoicesSynchronised = syncOn;
    host.neighbours.inputRelay.trackpadChoices = [syncOn, read = wiring->parts_.preferences] {
        // No value means that the choices are not synchronised. With synchronising on but no
        // reader, a value is still returned, built from choices that all read as absent.
        if (!syncOn()) return std::optional<TrackpadChoices>();
        auto none = [](std::string_view, std::string_view) { return std::optional<int64_t>(); };
        return std::optional(read ? readTrackpadChoices(read) : readTrackpadChoices(none));
    };
    auto inner = host.bindStreaming;
    // The closure holds the wiring strongly, so it lives at least as long as the host keeps this
    // hook.
    host.bindStreaming = [inner, wiring](DisplaySenderSessionHost& sessionHost) -> std::shared_ptr<SessionStreamingBinding> {
        // The inner binding is made first, so hooks it sets on the host are already there for
        // `fill` to wrap.
        auto streaming = inner ? inner(sessionHost) : nullptr;
        return std::make_shared<TrackpadFollowsBinding>(std::move(streaming), wiring, sessionHost);
    };
    return wiring;
}

std::shared_ptr<TrackpadFollows> TrackpadWiring::controllerFor(const std::string& sessionID) const {
    auto it = controllers_.find(sessionID);
    // An expired controller gives null, just as an unknown id does.
    return it == controllers_.end() ? nullptr : it->second.lock();
}

std::optional<PointerHomeNudge::Device> TrackpadWiring::pointerFromIMac(const std::string& sessionID) const {
    if (!nudge) return std::nullopt;
    const auto all = nudge->devices.get();
    auto it = all.find(sessionID);
    return it == all.end() ? std::nullopt : std::optional(it->second);
}

void TrackpadWiring::retryMove(const std::string& sessionID) {
    if (auto controller = controllerFor(sessionID)) controller->retryMove();
}

void TrackpadWiring::setFacts(const std::string& sessionID, std::optional<TrackpadFollowFacts> facts) {
    // Changes a copy and publishes it in one go. Erasing an id that is not there leaves the map
    // equal, so `setIfChanged` has nothing to announce.
    auto all = follows.get();
    if (facts)
        all[sessionID] = *facts;
    else
        all.erase(sessionID);
    follows.setIfChanged(std::move(all));
}

void TrackpadWiring::remember(const std::string& sessionID, const std::shared_ptr<TrackpadFollows>& controller) {
    // Clearing out expired entries at each new session keeps the map from growing with every
    // session that has ended.
    std::erase_if(controllers_, [](const auto& entry) { return entry.second.expired(); });
    controllers_[sessionID] = controller;
}

}  // namespace tarnwick
