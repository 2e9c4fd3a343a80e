/*
 * Gives each session an extended-desktop join, the object that places the session's virtual
 * display among the others. wireExtendedDesktop wraps the host's bindStreaming factory, so that a
 * new binding first installs its hooks in the host and later, in attach, creates the join for the
 * session. Calls run both ways: the host's hooks reach the join through the binding, and the join
 * reads its session through a context of functions. Both directions use weak pointers, so a late
 * call gets a fallback instead of keeping an object alive.
 */
#include "app/ExtendedDesktopWiring.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "display/DisplayModeController.hpp"
#include "display/SenderExtendedDesktop.hpp"
#include "display/x11/X11DisplayConfiguration.hpp"
#include "display/x11/X11DisplayRegistry.hpp"
#include "platform/Clock.hpp"
#include "platform/Published.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "session/PairProbeExchange.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {

// What the join reads of its session and asks of it, each answer taken afresh.
// The session is held weakly: a join outliving it reads an idle session.
DisplaySessionContext contextOf(const std::weak_ptr<DisplaySenderSession>& weak,
                                std::shared_ptr<UserDefaults> receiverDefaults) {
    // Builds one context function from a reader and a fallback. The result locks the session at
    // each call, holds it while `read` runs, and returns a copy of `otherwise` once the session is
    // gone. isStreaming, for example, then answers false. Both branches must agree on a type,
    // which is why some fallbacks are spelled out, such as DisplayID{0}.
    const auto with = [weak](auto read, auto otherwise) {
        return [weak, read, otherwise](auto&&... args) {
            auto s = weak.lock();
            return s ? read(*s, args...) : otherwise;
        };
    };
    DisplaySessionContext c;
    c.captureSource = with([](DisplaySenderSession& s) { return s.capture.captureSource.get(); },
                           DisplayCaptureSource::desktopMirror);
    c.isStreaming = with([](DisplaySenderSession& s) { return s.link.isStreaming.get(); }, false);
    // A soft restart counts only while the link is connected; a restart flag left standing on a
    // lost connection reads as false.
    c.isRestartingCapture = with(
        [](DisplaySenderSession& s) { return s.capture.softRestartUnderway && s.link.isConnected.get(); }, false);
    c.lidOverrideActive = with(
        [](DisplaySenderSession& s) { return s.services && s.services->handOff().lidOverrideActive(); }, false);
    c.activeProfile = with([](DisplaySenderSession& s) { return s.receiver.activeProfile; },
                           std::optional<MonitorDisplayProfile>());
    c.pairProbeGate = with([](DisplaySenderSession& s) { return s.pairProbe().gate().picturePresented; }, false);
    c.virtualDisplayID =
        with([](DisplaySenderSession& s) { return s.host().neighbours.streaming.virtualDisplayID(); }, DisplayID{0});
    c.identityDescription = with(
        [](DisplaySenderSession& s) { return s.host().neighbours.virtualDisplay.identityDescription(); }, std::string());
    c.currentDisplayMode = with(
        [](DisplaySenderSession& s) {
            // The services know the mode when they exist. Before that it is derived from the
            // capture source: extendedDesktop means extend, and the other sources mean mirror.
            if (s.services) return s.services->handOff().currentDisplayMode();
            return s.capture.captureSource.get() == DisplayCaptureSource::extendedDesktop ? DisplayMode::extend
                                                                                         : DisplayMode::mirror;
        },
        DisplayMode::extend);
    c.pinReceiverDisplayIdentity = with(
        [](DisplaySenderSession& s, const MonitorDisplayProfile& p) { return s.pinReceiverDisplayIdentity(p); },
        std::string());
    c.receiverPlaceIdentity = with(
        [](DisplaySenderSession& s, const MonitorDisplayProfile& p) { return s.receiverPlaceIdentity(p); },
        std::string());
    c.receiverDefaults = std::move(receiverDefaults);
    c.teardown = [weak](const std::string& reason) {
        if (auto s = weak.lock()) s->teardown(std::nullopt, false, reason, false, {});
    };
    c.watchPictureArrived = [weak] {
        if (auto s = weak.lock()) s->host().neighbours.watchCapture.pictureArrived();
    };
    c.hasWindowLayoutKeeper =
        with([](DisplaySenderSession& s) { return s.services && s.services->handOff().hasWindowLayout(); }, false);
    c.arrangementApplied = [weak] {
        if (auto s = weak.lock(); s && s->services) s->services->handOff().windowLayoutArrangementApplied();
    };
    c.localizedText = [weak](const std::string& key, const std::map<std::string, std::string>& arguments) {
        auto s = weak.lock();
        // A missing session or text store gives an empty string. The language is read at each
        // call, so a change of language shows in the next text.
        if (!s || !s->host().localization) return std::string();
        const LocalizationArguments args(arguments.begin(), arguments.end());
        return s->host().localization->text(key, s->capture.language.get(), args);
    };
    c.restartVirtualClockGuard = [weak] {
        if (auto s = weak.lock()) s->restartVirtualClockGuard();
    };
    c.softRestartCapture = [weak](const MonitorDisplayProfile&, const std::string& reason, std::function<void()> done) {
        auto s = weak.lock();
        // `done` is called even without a session, because the caller's next step waits for it.
        // The profile argument is not used.
        if (!s) return done();
        s->softRestartCapture(reason, std::move(done));
    };
    return c;
}

// One session's join: made once the session exists, on the main queue.
class ExtendedDesktopBinding : public SessionStreamingBinding,
                               public std::enable_shared_from_this<ExtendedDesktopBinding> {
public:
    ExtendedDesktopBinding(std::shared_ptr<SessionStreamingBinding> inner, ExtendedDesktopParts parts,
                           std::shared_ptr<DispatchQueue> mainQueue, std::shared_ptr<UserDefaults> receiverDefaults)
        : inner_(std::move(inner)),
          parts_(std::move(parts)),
          mainQueue_(std::move(mainQueue)),
          receiverDefaults_(std::move(receiverDefaults)) {}

    void attach(const std::shared_ptr<DisplaySenderSession>& session) override {
        // The wrapped binding is attached first, and also when no display configuration can be
        // had.
        if (inner_) inner_->attach(session);
        auto displays = parts_.displays ? parts_.displays() : nullptr;
        // desktop_ stays null from here on, so the hooks made in install give their fallback
        // answers and the session runs without a join.
        if (!displays) return;
        std::weak_ptr<DisplaySenderSession> weak = session;
        displays_ = displays;
        desktop_ = std::make_shared<SenderExtendedDesktop>(contextOf(weak, receiverDefaults_), displays,
                                                           Clock::on(mainQueue_));
        // The join's state line is the session's published display state.
        stateText_ = desktop_->displayStateText.subscribe([weak](const std::string& text) {
            // The text is passed on through a weak pointer, since the session may end before this
            // subscription does.
            if (auto s = weak.lock()) s->link.displayStateText.set(text);
        });
    }

    void install(DisplaySenderSessionHost& host) {
        // weak_from_this gives an empty pointer until a shared_ptr owns the object, so install
        // can't be called from the constructor. It comes before attach, when there is no join yet,
        // so each hook looks for desktop_ when it is called and not when it is made.
        std::weak_ptr<ExtendedDesktopBinding> weak = weak_from_this();
        // Runs `step` on the join (nothing without one), or answers what it
        // asks (`otherwise` without one).
        const auto join = [weak](auto step) {
            // The arguments are handed on as named values and so are not moved. A hook that has to
            // move a callback or call it without a join is written out below instead.
            return [weak, step](auto&&... args) {
                if (auto self = weak.lock(); self && self->desktop_) step(*self->desktop_, args...);
            };
        };
        const auto ask = [weak](auto step, auto otherwise) {
            return [weak, step, otherwise](auto&&... args) {
                auto self = weak.lock();
                // Before attach, arrangementRecordingArmed therefore answers false.
                return self && self->desktop_ ? step(*self->desktop_, args...) : otherwise;
            };
        };
        auto& display = host.neighbours.virtualDisplay;
        display.unmirrorIfNeeded = join([](SenderExtendedDesktop& d) { d.unmirrorIfNeeded(); });
        display.saveArrangement = join([](SenderExtendedDesktop& d) { d.saveArrangement(); });
        display.arrangeDisplays = join([](SenderExtendedDesktop& d) { d.arrangeDisplays(); });
        display.arrangementRecordingArmed =
            ask([](SenderExtendedDesktop& d) { return d.extendedArrangementRecordingArmed; }, false);
        display.firstPictureJoined =
            ask([](SenderExtendedDesktop& d) { return d.displayJoinPolicy.pictureAt.has_value(); }, false);
        display.enableMirrorModeIfNeeded = [weak](uint32_t id, std::function<void()> done) {
            auto self = weak.lock();
            // Without a join there is nothing to mirror, but `done` still has to run or the caller
            // would wait for it in vain.
            if (!self || !self->desktop_) return done();
            self->desktop_->enableMirrorModeIfNeeded(id, std::move(done));
        };
        display.waitForFirstPicture = join(
            [](SenderExtendedDesktop& d, uint32_t id, const MonitorDisplayProfile& profile, bool presented) {
                d.waitForFirstPicture(id, profile, presented);
            });
        display.resetJoin = join([](SenderExtendedDesktop& d) { d.resetJoin(); });
        display.switchDisplayMode = [weak](DisplayMode mode) {
            auto self = weak.lock();
            // Without a binding the answer is false, the same as for a switch that could not be
            // tried.
            return self && self->switchMode(mode);
        };
        display.fixedPlace = [weak]() -> std::optional<DisplaySide> {
            auto self = weak.lock();
            return self ? self->fixedPlace() : std::nullopt;
        };
        host.neighbours.systemEvents.displayStateSummary = [weak](uint32_t id) -> std::optional<std::string> {
            auto self = weak.lock();
            if (!self || !self->desktop_) return std::nullopt;
            return self->desktop_->displayStateSummary(id);
        };
        host.neighbours.services.handOff.scheduleMirrorRecovery =
            join([](SenderExtendedDesktop& d, uint32_t id) { d.scheduleMirrorRecovery(id); });
        // The receiver's "ready" (its first picture is up) lets the display join.
        auto& presented = host.neighbours.pairProbe.picturePresented;
        // `previous` copies the handler before the assignment replaces it. The earlier handler
        // runs first, then the join, so what was already listening keeps working.
        presented = [previous = presented, weak] {
            if (previous) previous();
            if (auto self = weak.lock(); self && self->desktop_) self->desktop_->joinAfterFirstPicture();
        };
    }

private:
    // The display's side to the main display while no output carries it.
    std::optional<DisplaySide> fixedPlace() const {
        // Each test below rules out a case in which no fixed side can be given, and sideOf
        // compares the two displays' bounds only after them.
        if (!desktop_ || !displays_ || !parts_.displayHasOutput) return std::nullopt;
        const DisplayID display = desktop_->session().virtualDisplayID();
        // An ID of 0 stands for no virtual display.
        if (display == 0) return std::nullopt;
        const std::optional<bool> onOutput = parts_.displayHasOutput(display);
        if (!onOutput || *onOutput) return std::nullopt;  // unknown, or a display tool can move it
        const DisplayID main = displays_->mainDisplayID();
        // A display that is itself the main one has no side to the main display.
        if (main == 0 || main == display) return std::nullopt;
        return sideOf(displays_->bounds(display), displays_->bounds(main));
    }

    bool switchMode(DisplayMode mode) {
        // A switch needs both the join and the repoint object. With either missing it is refused
        // before anything is changed.
        if (!desktop_ || !parts_.repoint) return false;
        auto recovery = std::make_shared<DisplayModeSystemRecoveryDisplay>(displays_);
        // The controller lives for this one switch, while the repoint object comes from the parts
        // and is used again by the next. The main display is asked for through a function, so the
        // controller can get the current one during the switch and not just the one at its start.
        DisplayModeController controller(displays_, DisplayModeController::appLog(), recovery,
                                         [displays = displays_] { return displays->mainDisplayID(); });
        return switchDisplayMode(*desktop_, mode, controller, *parts_.repoint);
    }

    std::shared_ptr<SessionStreamingBinding> inner_;
    ExtendedDesktopParts parts_;
    std::shared_ptr<DispatchQueue> mainQueue_;
    std::shared_ptr<UserDefaults> receiverDefaults_;
    // Null until attach has found a display configuration. It is the same object the join works
    // on, so fixedPlace and switchMode see the same displays as the join does.
    std::shared_ptr<DisplayConfiguration> displays_;
    // Null means no join, and the hooks test for exactly this.
    std::shared_ptr<SenderExtendedDesktop> desktop_;
    Subscription stateText_;
};

}  // namespace

ExtendedDesktopParts ExtendedDesktopParts::onLinux() {
    ExtendedDesktopParts parts;
    // A function and not a connection, so X is contacted when a session is attached and not when
    // the app is wired. A null result leaves that session without a join.
    parts.displays = []() -> std::shared_ptr<DisplayConfiguration> { return X11DisplayConfiguration::connect(); };
    parts.repoint = DisplayModeRepoint::shared();
    parts.displayHasOutput = [](uint32_t display) { return x11::virtualDisplayHasOutput(display); };
    return parts;
}

void wireExtendedDesktop(DisplaySenderSessionHost& host, ExtendedDesktopParts parts) {
    // Copied before the member is replaced. A lambda that read host.bindStreaming when called
    // would find itself there and call itself without end.
    auto inner = host.bindStreaming;
    host.bindStreaming = [inner, parts](DisplaySenderSessionHost& sessionHost) -> std::shared_ptr<SessionStreamingBinding> {
        // Runs before install, so a picturePresented handler set by the inner factory is the one
        // that install wraps. The virtual display hooks it may set are replaced by the join's.
        auto streaming = inner ? inner(sessionHost) : nullptr;
        auto binding = std::make_shared<ExtendedDesktopBinding>(std::move(streaming), parts, sessionHost.mainQueue,
                                                                sessionHost.defaults);
        binding->install(sessionHost);
        // The installed hooks hold the binding weakly, so the receiver of this pointer has to keep
        // it. Once it is released, the hooks fall back to their answers without a join.
        return binding;
    };
}

}  // namespace tarnwick
