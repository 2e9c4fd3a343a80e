/*
 * Runs the trackpad step: it holds the device state and the pairing choices, and shows one of two
 * child pages depending on whether the facts say the device can be moved. Button presses change a
 * copy of the state or the choices and pass it to the matching setter, which updates the pages and
 * asks for a new window height if it differs. Alongside, a watch reads the device, merges the
 * answer into the same state and schedules its next pass once the answer is in. Callbacks that can
 * outlive the page check a guarded pointer first.
 */
#include "ui/setup/qt/SetupTrackpadLivePage.hpp"

#include <QPointer>
#include <QVBoxLayout>

#include "platform/Log.hpp"
#include "ui/setup/qt/SetupTrackpadPage.hpp"
#include "ui/setup/qt/SetupTrackpadPairPage.hpp"

namespace tarnwick {
namespace {
const Log kTrackpadLivePageLog("setup");
using Method = PointerHomeNudge::ConnectionMethod;
}  // namespace

SetupTrackpadLivePage::SetupTrackpadLivePage(Ports ports, QWidget* parent) : QWidget(parent), ports_(std::move(ports)) {
    setObjectName("setup.trackpadLive");
    state_.device = ports_.device;
    state_.method = ports_.method;
    pairChoices_.device = ports_.device;
    pairChoices_.method = ports_.method;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    QPointer<SetupTrackpadLivePage> self(this);
    SetupTrackpadPageParts parts;
    parts.text = ports_.text;
    parts.swipeKey = ports_.sources.swipeKey ? ports_.sources.swipeKey() : "option";
    parts.swapMethod = [self] {
        if (!self) return;
        // The change is made on a copy because setState compares with state_: editing that in
        // place would look like no change and nothing would be redrawn.
        auto next = self->state_;
        next.method = next.method == Method::cable ? Method::bluetooth : Method::cable;
        self->setState(next);
    };
    // Keeping the device (and taking it back) holds the window still until
    // the old contents left, then it takes the new height.
    auto keepIt = [self](bool kept) {
        if (!self) return;
        // Comes before setState, which ends in a height request (540 to 420 on keeping). Asked for
        // the other way round, the window would resize while the old contents are still leaving.
        if (self->ports_.holdHeight) self->ports_.holdHeight();
        auto next = self->state_;
        next.kept = kept;
        self->setState(next);
    };
    parts.keep = [keepIt] { keepIt(true); };
    parts.back = [keepIt] { keepIt(false); };
    // Copies run: either may take this page off the window.
    parts.done = [self] {
        if (!self || !self->ports_.done) return;
        auto done = self->ports_.done;
        done();
    };
    parts.dismiss = [self] {
        if (!self || !self->ports_.dismiss) return;
        auto dismiss = self->ports_.dismiss;
        dismiss();
    };
    SetupTrackpadPageMotion::Ports motion;
    motion.now = ports_.now;
    motion.after = ports_.after;
    motion.mode = ports_.mode;
    motion.releaseHeight = ports_.releaseHeight;
    page_ = new SetupTrackpadPage(state_, std::move(parts), std::move(motion), ports_.entersFromDone, this);
    layout->addWidget(page_);
    // Needs page_ in place, since it sets that page's visibility.
    showPage();
    scheduleWatch(0);
}

SetupTrackpadLivePage::~SetupTrackpadLivePage() { *alive_ = false; }

TrackpadFollowFacts SetupTrackpadLivePage::facts() const {
    if (ports_.sources.facts) return ports_.sources.facts();
    // With no source of facts the device cannot be moved, so the trackpad page is the one shown.
    return {TrackpadFollowState::notPaired, false, PointerHomeNudge::Device::trackpad};
}

// Method, "not now" and the Bluetooth notice come from the choices; device and follow state are
// overwritten with the current facts, so what pairChoices_ holds for those two does not reach the
// page.
SetupTrackpadPairState SetupTrackpadLivePage::pairState() const {
    const auto f = facts();
    SetupTrackpadPairState s = pairChoices_;
    s.device = f.deviceKind;
    s.follow = f.state;
    s.productName = state_.productName;
    return s;
}

int SetupTrackpadLivePage::pageHeight() const {
    if (facts().canMove) {
        const auto s = pairState();
        // "Not now" shortens the page only while nothing is paired: once the follow state moves
        // on, the height is 540 again even though the choice is still set.
        return s.follow == TrackpadFollowState::notPaired && s.notNow ? 480 : 540;
    }
    return state_.kept ? 420 : 540;
}

void SetupTrackpadLivePage::setPairChoices(const SetupTrackpadPairState& choices) {
    pairChoices_ = choices;
    showPage();
}

void SetupTrackpadLivePage::showPage() {
    const bool pairs = facts().canMove;
    // The pair page is made the first time it is needed and then only shown or hidden, so its
    // language, swipe key and actions are those of that first time.
    if (pairs && !pairPage_) {
        QPointer<SetupTrackpadLivePage> self(this);
        // Wraps a small edit of the choices as a button action: copy, change, then hand the copy
        // to setPairChoices, which refreshes the page.
        auto choose = [self](auto change) {
            return [self, change] {
                if (!self) return;
                auto next = self->pairChoices_;
                change(next);
                self->setPairChoices(next);
            };
        };
        SetupTrackpadPairActions actions;
        actions.swapMethod = choose([](SetupTrackpadPairState& c) {
            c.method = c.method == Method::cable ? Method::bluetooth : Method::cable;
        });
        actions.notNow = choose([](SetupTrackpadPairState& c) { c.notNow = true; });
        actions.back = choose([](SetupTrackpadPairState& c) { c.notNow = false; });
        actions.done = [self] {
            if (!self || !self->ports_.done) return;
            auto done = self->ports_.done;  // a copy: the done may take this page away
            done();
        };
        actions.dismiss = [self] {
            if (!self || !self->ports_.dismiss) return;
            auto dismiss = self->ports_.dismiss;
            dismiss();
        };
        actions.requestBluetoothAccess = [self] {
            if (self && self->ports_.sources.requestBluetoothAccess) self->ports_.sources.requestBluetoothAccess();
        };
        actions.openBluetoothSettings = [self] {
            if (self && self->ports_.sources.openBluetoothSettings) self->ports_.sources.openBluetoothSettings();
        };
        actions.showOnIMac = [] {};
        const std::string swipeKey = ports_.sources.swipeKey ? ports_.sources.swipeKey() : "option";
        pairPage_ = new SetupTrackpadPairPage(pairState(), ports_.language, swipeKey, std::move(actions), this);
        layout()->addWidget(pairPage_);
    }
    if (pairPage_) {
        pairPage_->setState(pairState());
        pairPage_->setVisible(pairs);
    }
    page_->setVisible(!pairs);
    applyHeight();
}

void SetupTrackpadLivePage::applyHeight() {
    const int height = pageHeight();
    // showPage runs on each answer of the watch, so a height already asked for is not sent again.
    // The optional starts empty, which lets the first request through.
    if (askedHeight_ == height) return;
    askedHeight_ = height;
    if (ports_.requestHeight) ports_.requestHeight(height);
}

void SetupTrackpadLivePage::setState(const SetupTrackpadState& state) {
    // An equal state stops here, without showPage. The watch therefore calls showPage itself, as
    // facts and choices can change while this state does not.
    if (state == state_) return;
    state_ = state;
    page_->setState(state_);
    showPage();
}

void SetupTrackpadLivePage::scheduleWatch(double seconds) {
    if (!ports_.after) return;
    std::weak_ptr<bool> alive = alive_;
    QPointer<SetupTrackpadLivePage> self(this);
    // The block may run after the page is gone; both guards are checked before the page is
    // touched.
    ports_.after(seconds, [alive, self] {
        if (alive.lock() && self) self->watchOnce();
    });
}

void SetupTrackpadLivePage::watchOnce() {
    // A call made while a read is out is dropped; the answer to that read clears the flag and
    // schedules the next pass.
    if (reading_) return;
    reading_ = true;
    std::weak_ptr<bool> alive = alive_;
    QPointer<SetupTrackpadLivePage> self(this);
    auto apply = [alive, self](bool attached, std::optional<std::string> name) {
        if (!alive.lock() || !self) return;  // the page went while the read ran
        self->reading_ = false;
        // Taken from the state at the time of the answer, not of the request, so a method swap or
        // a "keep" pressed during the read is not lost.
        auto next = self->state_;
        next.localBluetooth = attached;
        next.productName = attached ? name : std::nullopt;
        next.remoteDriving = self->ports_.sources.remoteDriving && self->ports_.sources.remoteDriving();
        const bool follows = self->ports_.sources.trackpadFollowsOn && self->ports_.sources.trackpadFollowsOn();
        const bool refused = self->ports_.sources.bluetoothRefused && self->ports_.sources.bluetoothRefused();
        // Needs all three: the device can move, following is on and Bluetooth was refused. Written
        // directly, as the showPage below passes it on.
        self->pairChoices_.bluetoothOff = self->facts().canMove && follows && refused
                                              ? std::optional(SetupTrackpadPairState::BluetoothOff::mac)
                                              : std::nullopt;
        // Compared before setState overwrites the old state, so the log gets a line on a change of
        // stage and not on each pass.
        if (next.stage() != self->state_.stage())
            kTrackpadLivePageLog.info("[setup] the trackpad page sees the device {}",
                      next.stage() == SetupTrackpadState::Stage::connected ? "here" : "away");
        self->setState(next);
        self->showPage();  // the facts and the choices as they are now
        // Counted from the answer, so a slow read spaces the passes out: a read of 3 seconds gives
        // a pass about every 4.
        self->scheduleWatch(1.0);
    };
    // With no reader the device counts as not attached, and the answer is applied at once.
    if (ports_.sources.readPointer) ports_.sources.readPointer(apply);
    else apply(false, std::nullopt);
}

}  // namespace tarnwick
