/*
 * Runs the setup windows: each identifier has one window, which is hidden rather than destroyed
 * when it closes and gets fresh content when it opens again. For the walk, showMacSetup builds the
 * state and starts a timed pass, watchStep, which reads the world, moves the walk and asks for a
 * redraw when the page would differ. Redraws pass through the page changes to drawWalk, which
 * builds the page and requests its height. Delayed callbacks hold the controller weakly, and those
 * of the walk also compare walkGeneration_, so a callback left from an earlier walk does nothing
 * to the present one.
 */
#include "ui/setup/qt/SetupWindowController.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/QtWindowHeight.hpp"
#include "kit/qt/ToQString.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/setup/SetupHoldCoordinator.hpp"
#include "ui/setup/SetupPageHeights.hpp"
#include "ui/setup/qt/SetupDoneChecklist.hpp"
#include "ui/setup/qt/SetupExtraPage.hpp"
#include "ui/setup/SetupPageActions.hpp"
#include "ui/setup/SetupPageChanges.hpp"
#include "ui/setup/SetupPageFeedback.hpp"
#include "ui/setup/qt/SetupTrackpadLivePage.hpp"
#include "ui/setup/qt/SetupWalkPage.hpp"

namespace tarnwick {
namespace {

const Log kSetupWindowLog("setup");
constexpr const char* kContentName = "setup.content";

// Turns the close button into the controller's put-away: the window is hidden,
// never destroyed, after the identifier's dismiss handler ran.
class CloseWatch : public QObject {
public:
    // The window is the parent, so the filter lives exactly as long as the window it watches.
    CloseWatch(QWidget* window, std::function<void()> close) : QObject(window), close_(std::move(close)) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
        // Ignoring the event keeps Qt from closing the window, and returning true keeps the event
        // from the widget itself. Whether the window hides is then up to close_.
        event->ignore();
        close_();
        return true;
    }

private:
    std::function<void()> close_;
};

// The account stored for the hooks' iMac drive, if any.
std::function<std::optional<std::string>()> storedAccountOf(const SetupExtrasHooks& hooks) {
    // The hooks are taken apart into copies, so the returned function does not depend on the hooks
    // object. It holds owner next to the raw drive pointer, and it reads the settings afresh at
    // each call.
    IMacDrive* drive = hooks.drive;
    const auto key = hooks.driveKey;
    auto owner = hooks.owner;
    return [drive, key, owner]() -> std::optional<std::string> {
        if (!drive || !key) return std::nullopt;
        return drive->store().loadSettings(*key).account;
    };
}

}  // namespace

std::shared_ptr<SetupWindowController> SetupWindowController::make(Ports ports) {
    // The weak pointers handed out below need a shared owner, which does not exist yet while the
    // constructor runs. That is why this wiring sits here and not in the constructor.
    auto controller = std::shared_ptr<SetupWindowController>(new SetupWindowController(std::move(ports)));
    std::weak_ptr<SetupWindowController> weak = controller;
    // Back from the settings: the app turns active again.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The watch belongs to the application, not to the controller, so it can outlive the
        // controller. The first state change after the controller is gone makes it delete itself,
        // which also ends the connection.
        auto* watch = new QObject(app);
        QObject::connect(app, &QGuiApplication::applicationStateChanged, watch, [weak = std::weak_ptr(controller), watch](Qt::ApplicationState state) {
            auto self = weak.lock();
            if (!self) {
                watch->deleteLater();
                return;
            }
            if (state == Qt::ApplicationActive) self->applicationBecameActive();
        });
    }
    // The controller owns heights_, so the callback holds the controller weakly: a strong pointer
    // would make the two keep each other alive.
    controller->heights_ = SetupPageHeights::make(
        {controller->ports_.after, [weak](const std::string& identifier, double height) {
             if (auto self = weak.lock()) self->setContentHeight(identifier, height);
         }});
    return controller;
}

SetupWindowController::SetupWindowController(Ports ports) : ports_(std::move(ports)) {
    // finishMacSetup writes to the defaults without a check, so a missing store is replaced here.
    if (!ports_.defaults) ports_.defaults = UserDefaults::ephemeral();
    if (!ports_.heightTimer.now) ports_.heightTimer = qtHeightMotionTimer();
}

void SetupWindowController::refreshWalk() {
    if (!walk_ || !isVisible(macSetup)) return;
    walk_->refresh();
    redrawWalk();
}

// Matters only after the person was sent to ask for screen recording. Setting returnedFromSettings
// moves that page from inSettings to stillOff, unless the grant has arrived or a restart is
// required.
void SetupWindowController::applicationBecameActive() {
    if (!walk_ || !walk_->askedForScreenRecording || !isVisible(macSetup)) return;
    walk_->returnedFromSettings = true;
    walk_->refresh();
    redrawWalk();
}

SetupWindowController::~SetupWindowController() {
    // The windows are made without a parent, so no QObject deletes them and the controller must.
    for (auto& [identifier, window] : windows_) delete window;
}

QString SetupWindowController::windowTitle() const {
    return ports_.text ? qs(ports_.text("sender.setup.title", {})) : QString();
}

void SetupWindowController::retitle() {
    for (auto& [identifier, window] : windows_) window->setWindowTitle(windowTitle());
}

QWidget* SetupWindowController::window(const std::string& identifier) const {
    auto it = windows_.find(identifier);
    return it == windows_.end() ? nullptr : it->second;
}

bool SetupWindowController::isVisible(const std::string& identifier) const {
    QWidget* w = window(identifier);
    return w && w->isVisible();
}

void SetupWindowController::bringForward(const std::string& identifier) {
    if (QWidget* w = window(identifier)) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

QWidget* SetupWindowController::makeWindow(const std::string& identifier, int contentHeight) {
    // CustomizeWindowHint switches off the default decorations, so the window asks for a title and
    // a close button but for no minimize or maximize button.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint);
    window->setObjectName(qs(identifier));
    // The desktop's window manager shows the title in the window's bar.
    window->setWindowTitle(windowTitle());
    window->setWindowRole(qs(identifier));  // how the desktop tells the windows apart
    window->setFixedWidth(width);
    window->resize(width, contentHeight);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    // A window with a dismiss handler leaves its closing to that handler; without one it is just
    // hidden. The window is looked up by identifier at that moment instead of being captured.
    auto putAway = [weak, identifier] {
        auto self = weak.lock();
        if (!self) return;
        if (self->dismissHandlers_.count(identifier)) self->runDismissHandler(identifier);
        else if (QWidget* w = self->window(identifier)) w->hide();
    };
    new CloseWatch(window, putAway);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setObjectName("setup.escape");
    // Goes through close(), so Escape meets CloseWatch and ends in the same put-away as the close
    // button.
    QObject::connect(escape, &QShortcut::activated, window, [window] { window->close(); });
    // Return presses the page's default button wherever the focus is.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* press = new QShortcut(QKeySequence(key), window);
        QObject::connect(press, &QShortcut::activated, window, [window] {
            for (auto* button : window->findChildren<QAbstractButton*>("setup.next")) {
                // A page just put in place shows its buttons on the next turn.
                const bool hidden = button->isHidden() && button->testAttribute(Qt::WA_WState_ExplicitShowHide);
                // isHidden() alone is also true of a button that was never shown yet. Only
                // together with the explicit show or hide mark does it mean a button that was
                // hidden on purpose, and that one is passed over. The first button that is enabled
                // and not hidden takes the key.
                if (!hidden && button->isEnabled()) {
                    button->click();
                    return;
                }
            }
        });
    }
    // The position is set only when the window is made, so a window that is opened again stays
    // where the person moved it. Without a screen the placement is left to the desktop.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(width / 2, contentHeight / 2));
    }
    return window;
}

void SetupWindowController::setContent(QWidget* window, QWidget* content) {
    auto* layout = window->layout();
    // A layout item does not own its widget, so both are deleted. The old page is gone after this
    // loop, and nothing may use its widgets from here on.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    MotionWindow::Sources sources = ports_.motionSources ? ports_.motionSources() : MotionWindow::Sources{};
    auto* root = new MotionWindow(content, sources);
    // closeWindow and walkWindowStreamed find the page's root by this name among the window's
    // direct children.
    root->setObjectName(kContentName);
    fillSetupWindowBackground(root, sources.appearance ? sources.appearance().value_or(KitAppearance::light)
                                                       : KitAppearance::light);
    layout->addWidget(root);
}

// Opens or reuses the identifier's window. A given onDismiss replaces the stored one, and an empty
// one leaves the stored one in force. The window is in windows_ before content runs, so a page
// builder can already look it up.
QWidget* SetupWindowController::openWindow(const std::string& identifier, bool tall, std::function<void()> onDismiss,
                                           const ContentBuilder& content) {
    if (onDismiss) dismissHandlers_[identifier] = std::move(onDismiss);
    const int contentHeight = tall ? tallHeight : height;
    QWidget* window = this->window(identifier);
    if (!window) {
        window = makeWindow(identifier, contentHeight);
        windows_[identifier] = window;
    } else {
        // Forgets the target of the earlier height motion. If that target was 700 and the window
        // is resized to 600 here, setContentHeight would otherwise take a new request for 700 as
        // already met and leave the window at 600.
        heightMotions_.erase(identifier);
        window->resize(width, contentHeight);
    }
    setContent(window, content ? content() : new QWidget);
    bringForward(identifier);
    return window;
}

// Starts a new walk, also over one still open. The order matters: the walk is read first, the
// state of the earlier walk is cleared, the page changes are made, and only then is the page
// built, because makeWalkPage reads all of these.
QWidget* SetupWindowController::showMacSetup(std::optional<SetupResume::Plan> plan, std::optional<std::string> imacKey) {
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    auto hooks = ports_.walkHooks ? ports_.walkHooks(imacKey) : SetupAssistant::Hooks{};
    if (!hooks.defaults) hooks.defaults = ports_.defaults;
    walk_ = std::make_unique<SetupAssistant>(std::move(hooks), std::move(plan));
    dropWalkExtras();
    walkKey_ = std::move(imacKey);
    if (!walk_->hasReadTheWorld) walk_->refresh();
    // Taken after the refresh above, so it records the step the walk really opens on.
    if (!walk_->openingStep) walk_->openingStep = walk_->step;
    // Raised before the callbacks below capture it. Timers and answers of the earlier walk carry
    // the old number and drop out.
    ++walkGeneration_;
    // A hold that ends draws the page it held back.
    const uint64_t generation = walkGeneration_;
    holds_ = SetupHoldCoordinator::make({[weak] {
                                             auto self = weak.lock();
                                             if (!self || !self->walk_) return SetupHoldCoordinator::Reading{};
                                             const bool on = self->screenRecordingPage() == SetupScreenRecordingPage::on;
                                             return SetupHoldCoordinator::readingOf(*self->walk_, on);
                                         },
                                         ports_.after, [weak, generation] {
                                             auto self = weak.lock();
                                             if (!self || self->walkGeneration_ != generation || !self->walk_ ||
                                                 !self->isVisible(macSetup))
                                                 return;
                                             self->redrawWalk();
                                         }});
    drawnShown_.reset();
    loggedTitle_.clear();
    // A cable that changes is read at once on the cable page.
    cableWatch_ = ports_.watchCable ? ports_.watchCable([weak, generation] {
        auto self = weak.lock();
        if (self && self->walkGeneration_ == generation) self->cableChanged();
    })
                                    : Subscription();
    // Clears the offered mark as well, so the new walk may make the pointer-home offer again.
    pointerHomeOffer_ = {};
    // The actions were built on the earlier walk's object, so they cannot serve this one.
    // makeWalkPage makes new ones when it first needs them.
    actions_.reset();
    discoveryElapsed_ = 0;
    // Every walk starts on Extend: a mode chosen in an earlier walk (perhaps
    // for another iMac) and never continued is not this walk's choice.
    arrangement_ = "Extend";
    allowedStep_.reset();
    // No step has this number, so the first pass counts as entering its step. A walk that opens on
    // pairing needs this for beginPairing to run.
    enteredStep_ = -1;
    probeTick_ = 0;
    // Set to the opening step so that the first drawWalk does not take it for a change of step and
    // hold the height.
    watchedStep_ = walk_->step;
    // Must come before openWindow: the page built there takes its step, intro and part motion from
    // changes_.
    makePageChanges();
    loggedStep_ = walk_->step;
    if (walkKey_) kSetupWindowLog.info("[setup] the walk opens on step {} for the iMac {}", walk_->step, *walkKey_);
    else kSetupWindowLog.info("[setup] the walk opens on step {}", walk_->step);
    scheduleWatch(1.0);
    QWidget* window = openWindow(
        macSetup, false,
        [weak] {
            if (auto self = weak.lock()) self->macSetupDismissed();
        },
        [this] { return makeWalkPage(); });
    // Recorded after the page was built, since building the ready step can start the extras and so
    // change what the page record says.
    drawnShown_ = shownPage();
    logDrawnTitle();
    if (const auto height = walkScreenHeight()) requestContentHeight(macSetup, *height);
    return window;
}

// A walk opened without an iMac key matches no key and goes on.
void SetupWindowController::walkIMacForgotten(const std::string& imacKey) {
    if (!walk_ || walkKey_ != imacKey || !isVisible(macSetup)) return;
    kSetupWindowLog.info("[setup] the walk for the iMac {} ends: the iMac was forgotten", imacKey);
    closeWindow(macSetup);
}

void SetupWindowController::runDismissHandler(const std::string& identifier) {
    auto it = dismissHandlers_.find(identifier);
    if (it == dismissHandlers_.end()) return;
    auto handler = it->second;  // the handler may replace itself
    handler();
}

void SetupWindowController::macSetupDismissed() {
    // The companion app's offer: its close control answers "later" and completes the walk.
    if (walk_ && walk_->showingHalvaneOffer && actions_) {
        actions_->answerHalvaneOffer(false);
        return;
    }
    // Putting the walk away does not store firstRunDone; finishMacSetup does that.
    if (ports_.walkDismissed) ports_.walkDismissed();
    closeWindow(macSetup);
}

void SetupWindowController::finishMacSetup() {
    // A second press that was already on its way when the walk finished.
    if (!isVisible(macSetup)) return;
    // A walk held at pairing has not finished: it goes back to pairing.
    if (walk_ && walk_->heldAtPairing()) {
        walk_->goTo(static_cast<int>(OnboardingStep::pairing));
        redrawWalk();
        return;
    }
    // Stored before walkFinished runs, so whatever that port does already finds the walk marked as
    // done.
    ports_.defaults->set(SetupKeys::firstRunDone, true);
    if (ports_.walkFinished) ports_.walkFinished();
    kSetupWindowLog.notice("[setup] the walk finished");
    closeWindow(macSetup);
}

// Hides the window at once and leaves its content for the next turn. The page thus survives the
// click that led here, whose handler may still be returning through its widgets. Without the after
// port the content stays until the window is next opened.
void SetupWindowController::closeWindow(const std::string& identifier) {
    QWidget* w = window(identifier);
    if (!w) return;
    w->hide();
    if (identifier == macSetup) {
        if (ports_.walkClosed) ports_.walkClosed();
    }
    // On the next turn the content goes, unless a new open gave the window new content.
    QPointer<QWidget> shown = w->findChild<QWidget*>(kContentName, Qt::FindDirectChildrenOnly);
    QPointer<QWidget> target(w);
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    const uint64_t generation = walkGeneration_;
    auto drop = [weak, target, shown, identifier, generation] {
        auto self = weak.lock();
        // Visible again means that something opened the window between the close and this turn,
        // and its page must stay.
        if (!self || !target || !shown || target->isVisible()) return;
        // The window can also have received other content while it stayed hidden. Only the page
        // that was on it at the close may be deleted.
        if (target->findChild<QWidget*>(kContentName, Qt::FindDirectChildrenOnly) != shown.data()) return;
        delete shown.data();
        // If showMacSetup ran in between, walk_ is already the new walk, and resetting it here
        // would end that one. The equal generation proves that it is still the walk that was
        // closed.
        if (identifier == macSetup && self->walkGeneration_ == generation) {
            self->walk_.reset();
            self->dropWalkExtras();
        }
    };
    if (ports_.after) ports_.after(0, drop);
}

// Connects the walk to the object that times its page changes. That object asks for the current
// page through the page port and answers through the draw, leave and slotClosed ports, which all
// end in drawWalk.
void SetupWindowController::makePageChanges() {
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    SetupPageChanges::Ports ports;
    ports.page = [weak] {
        auto self = weak.lock();
        if (!self || !self->walk_) return SetupPageChanges::Page{};
        const auto intro = self->walk_->intro();
        // Built from the walk's own step rather than from shownStep(): the page changes need to
        // know where the walk is now, and shownStep() is what they themselves report.
        const SetupPageState now = SetupPageState::of(*self->walk_, self->walk_->step);
        const bool terms = !intro && now.step == static_cast<int>(OnboardingStep::welcome);
        return SetupPageChanges::Page{
            self->walk_->step, intro,
            SetupPartIndices::of(setupPageHasLine(now, intro), setupPageHasExtra(now, intro), terms).count};
    };
    ports.after = ports_.after;
    ports.reduceMotion = ports_.reduceMotion;
    ports.immediate = [weak] {
        auto self = weak.lock();
        return self && self->walkWindowStreamed();
    };
    ports.holdHeight = [weak] {
        if (auto self = weak.lock()) self->holdPageHeight(macSetup);
    };
    ports.endHeightHold = [weak] {
        if (auto self = weak.lock()) self->heights_->endHold(macSetup);
    };
    ports.draw = [weak](bool) {
        // The still drawings have no scene to carry across: both land alike.
        if (auto self = weak.lock()) self->drawWalk();
    };
    ports.slotClosed = [weak] {
        if (auto self = weak.lock()) self->drawWalk();
    };
    // The shown page's parts start leaving.
    ports.leave = ports.slotClosed;
    motionMemory_->forget();  // a walk that opens arrives afresh
    changes_ = std::make_unique<SetupPageChanges>(std::move(ports));
    changes_->appear();
}

// The port's answer wins where there is one. Otherwise the page's root is asked, and a window that
// has no content yet counts as not streamed.
bool SetupWindowController::walkWindowStreamed() const {
    if (ports_.streamedWindow) return ports_.streamedWindow();
    // The walk window's own motion context says whether it sits on a streamed display.
    QWidget* w = window(macSetup);
    QWidget* root = w ? w->findChild<QWidget*>(kContentName, Qt::FindDirectChildrenOnly) : nullptr;
    return root && MotionWindow::contextOf(root).streamedWindow;
}

// The step of the page on screen, which can differ from walk_->step while one page gives way to
// the next. Code about what the person sees uses this, and code about where the walk stands uses
// walk_->step.
int SetupWindowController::shownStep() const {
    if (changes_) return changes_->shownStep();
    return walk_ ? walk_->step : 0;
}

std::optional<SetupPageState> SetupWindowController::walkPageState() const {
    if (!walk_) return std::nullopt;
    return walkPageStateFor(shownStep());
}

// Reads the walk's state for a step and lays over it what only the controller knows: the holds,
// the texts, the pointer-home offer and the recording page. The walk must exist. watchStep
// compares the result with the page last drawn, so a value that changes at every pass would cause
// a redraw at every pass.
SetupPageState SetupWindowController::walkPageStateFor(int step) const {
    SetupPageState state = SetupPageState::of(*walk_, step);
    // The page reads the seconds spent looking only as still looking or not:
    // a second that changes nothing it shows makes no new page (drawn again,
    // the page would take the focus off the control the person is on).
    state.imacDiscoveryElapsed = discoveryElapsed_ >= kSetupStillLookingSeconds ? kSetupStillLookingSeconds : 0;
    if (holds_) {
        // The coordinator's motion mode: 2 on a streamed display, 1 under reduce motion, else 0.
        const int mode = walkWindowStreamed() ? 2 : ports_.reduceMotion && ports_.reduceMotion() ? 1 : 0;
        // Called before the held values are read, since they are the coordinator's answer to it.
        // Although this method is const, asking for the page state therefore also informs the
        // coordinator.
        holds_->observe(step, false, mode);
        // A held pairing page covers the walk's live one until the coordinator lets it go.
        if (holds_->heldPairPage) state.pairPage = *holds_->heldPairPage;
        state.cableAnswerHeld = holds_->cableAnswerHeld;
        state.recordingButtonHeld = holds_->recordingButtonHeld;
        state.keyboardButtonHeld = holds_->keyboardButtonHeld;
    }
    if (ports_.text) state.brand = ports_.text("common.app_name", {});
    if (state.cableStep == SetupAssistant::CableStep::vpnBlocked && ports_.vpnTexts) {
        auto vpn = ports_.vpnTexts();
        state.vpnName = std::move(vpn.name);
        state.vpnText = std::move(vpn.text);
        state.vpnSentence = std::move(vpn.sentence);
    }
    state.pointerHomeCanContinue = pointerHomeOffer_.canContinue;
    state.screenRecording = screenRecordingPage();
    return state;
}

// Needs a walk. The order decides: a required restart comes before a grant, and a grant before the
// question. A person who was asked, came back from the settings and still has no grant gets
// stillOff; one who was never asked gets ask.
SetupScreenRecordingPage SetupWindowController::screenRecordingPage() const {
    using SR = SetupScreenRecordingPage;
    if (walk_->problem && walk_->problem->is(SetupProblemState::Simple::restartRequired)) return SR::restart;
    if (screenRecordingGranted()) return SR::on;
    if (walk_->askedForScreenRecording) return walk_->returnedFromSettings ? SR::stillOff : SR::inSettings;
    return SR::ask;
}

// Collects the facts about the page on screen from which setupDrawnPage works out its record. Both
// the page's frame and its height come from this record, so the window and the page agree on the
// size.
SetupDrawnPage SetupWindowController::drawnPageOf(const SetupPageState& state) const {
    SetupDrawnPageFacts facts;
    facts.state = state;
    facts.intro = changes_ ? changes_->shownIntro() : walk_->intro();
    if (facts.intro) {
        const auto texts = shownIntroTexts();
        facts.introRows = texts ? texts->rows.size() : 0;
    }
    // False until makeWalkPage has started the extras on the ready step, so a record taken before
    // that can differ from one taken after it.
    facts.extrasStarted = walkExtras_ && walkExtras_->started.get();
    if (changes_) {
        facts.lineGone = changes_->lineGone(setupPageHasLine(state, facts.intro));
        facts.extraGone = changes_->extraGone(setupPageHasExtra(state, facts.intro));
    }
    facts.visibleSteps = setupVisibleSteps(*walk_);
    return setupDrawnPage(facts);
}

std::optional<SetupDrawnPage> SetupWindowController::drawnPage() const {
    const auto state = walkPageState();
    if (!state) return std::nullopt;
    return drawnPageOf(*state);
}

// The state and its record together, compared as one value with drawnShown_ to tell whether the
// screen is out of date.
std::optional<std::pair<SetupPageState, SetupDrawnPage>> SetupWindowController::shownPage() const {
    const auto state = walkPageState();
    if (!state) return std::nullopt;
    return std::make_pair(*state, drawnPageOf(*state));
}

// The way to ask for a redraw after the walk changed: the page changes then decide how the new
// page comes in. drawWalk itself puts the page in place without asking them.
void SetupWindowController::redrawWalk() {
    if (!walk_ || !window(macSetup)) return;
    if (changes_) changes_->walkChanged();
    else drawWalk();
}

// Puts the page for the present state on the window, then records it, requests its height and
// reports which parts it has. An extra or an offer already on screen keeps its widget, but the
// bookkeeping after it runs all the same.
void SetupWindowController::drawWalk() {
    QWidget* w = window(macSetup);
    if (!w || !walk_) return;
    // The walk's own step, not the one on screen: the counters below belong to the step the walk
    // is now on, even if the old page is still leaving.
    const int shown = walk_->step;
    if (shown != watchedStep_) {
        // A new step: its height is held while it settles, its watch starts afresh.
        holdPageHeight(macSetup);
        watchedStep_ = shown;
        allowedStep_.reset();
        discoveryElapsed_ = 0;
        if (actions_) actions_->pairingElapsed = 0;
    }
    if (shownStep() != loggedStep_) {
        loggedStep_ = shownStep();
        kSetupWindowLog.notice("[setup] the walk shows step {}", loggedStep_);
    }
    // The extra on screen stays: its page keeps what was typed and its attempt.
    const auto extra = pendingWalkExtra();
    // The extra's page is recognized by the number in its object name. When another extra is next,
    // the name does not match and the page is built anew.
    auto* shownExtra = extra ? dynamic_cast<SetupExtraLivePage*>(w->findChild<QWidget*>(
                                   QString("setup.extra.%1").arg(static_cast<int>(*extra))))
                             : nullptr;
    // So does the pointer-home offer's page: it keeps its device watch and its motion.
    const bool shownOffer = pointerHomeOffer_.showing && pointerHomeOffer_.device &&
                            w->findChild<QWidget*>("setup.trackpadLive") != nullptr;
    if (!shownExtra && !shownOffer) setContent(w, makeWalkPage());
    drawnShown_ = shownPage();
    logDrawnTitle();
    // The offer and the extras request their own height, so walkScreenHeight gives none for them.
    if (const auto height = walkScreenHeight()) requestContentHeight(macSetup, *height);
    // Reported after the page is in place, with the line and the extra judged by the intro now
    // shown and not by the walk's latest one.
    if (const auto state = walkPageState()) {
        if (changes_) {
            const auto intro = changes_->shownIntro();
            changes_->linePresence(changes_->partKey(), setupPageHasLine(*state, intro));
            changes_->extraPresence(changes_->partKey(), setupPageHasExtra(*state, intro));
        }
    }
}

// Each title the step pages draw, once: what a person reads on the page.
void SetupWindowController::logDrawnTitle() {
    // These pages show something other than the step's own title, so no title is logged for them.
    if (!drawnShown_ || pendingWalkExtra() || (pointerHomeOffer_.showing && pointerHomeOffer_.device) ||
        walk_->showingHalvaneOffer || shownIntroTexts())
        return;
    const std::string key = setupStepTitle(drawnShown_->first).key;
    if (key == loggedTitle_) return;
    loggedTitle_ = key;
    kSetupWindowLog.info("[setup] the page reads {}", key);
}

// Arranges one pass, and each pass arranges the next. The chain ends by itself when the window is
// hidden or another walk begins, and showMacSetup starts a new one. Without the after port nothing
// is polled.
void SetupWindowController::scheduleWatch(double seconds) {
    if (!ports_.after) return;
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    const uint64_t generation = walkGeneration_;
    ports_.after(seconds, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->walkGeneration_ != generation || !self->walk_ || !self->isVisible(macSetup)) return;
        self->watchStep();
    });
}

// One pass over the current step: read the world, move the walk if its condition is met, redraw if
// the page would differ, and arrange the next pass.
void SetupWindowController::watchStep() {
    if (!walk_) return;
    SetupAssistant& walk = *walk_;
    if (walk.showingHalvaneOffer || walk.intro()) {
        // An intro and the companion app's offer poll nothing.
        scheduleWatch(1.0);
        return;
    }
    const int step = walk.step;
    double next = 1.0;
    // Compared before it is overwritten on the next line. It is true on the first pass over a
    // step, and again when the walk returns after a pass on another step.
    const bool entered = enteredStep_ != step;
    enteredStep_ = step;
    switch (static_cast<OnboardingStep>(step)) {
    case OnboardingStep::screenRecording:
    case OnboardingStep::keyboardAndMouse: {
        // A grant seen twice, half a second apart, moves on.
        walk.refresh();
        const bool granted = step == static_cast<int>(OnboardingStep::screenRecording) ? screenRecordingGranted()
                                                                                       : walk.keyboardAndMouseAllowed();
        if (!granted) {
            // A pass without the grant forgets the first sighting, so the two sightings have to
            // follow each other directly.
            allowedStep_.reset();
            if (step == static_cast<int>(OnboardingStep::screenRecording)) askFreshCopy();
        } else if (allowedStep_ == step) {
            walk.goTo(step + 1);
        } else {
            // The first sighting only notes the step and shortens the wait. Seen at pass 1, the
            // grant moves the walk at pass 2, half a second later.
            allowedStep_ = step;
            next = 0.5;
        }
        break;
    }
    case OnboardingStep::imacApp: {
        if (walk.imacName) {
            walk.refresh();
            break;
        }
        const auto [stop, elapsed] = walk.discoveryTick(static_cast<int>(discoveryElapsed_));
        discoveryElapsed_ = elapsed;
        // The tick may already have moved the walk. Without the comparison the walk would then be
        // moved a second time.
        if (stop && walk.step == step) walk.goTo(walk.stepAfter(step));
        break;
    }
    case OnboardingStep::cable:
        readCableStep();
        break;
    case OnboardingStep::pairing: {
        // Pairing begins from the first pass on the step and not from drawing the page, so redraws
        // do not begin it again.
        if (entered) {
            if (actions_) actions_->pairingElapsed = 0;
            walk.beginPairing();
        }
        const double elapsed = actions_ ? actions_->pairingElapsed : 0;
        const auto [stop, sum] = walk.pairingTick(static_cast<int>(elapsed));
        if (actions_) actions_->pairingElapsed = sum;
        (void)stop;
        break;
    }
    case OnboardingStep::displayMode:
        // The pass stands in for the world's change signals: a link that
        // dropped takes the walk back to pairing.
        walk.refresh();
        if (walk.step == step) {
            // Kept from before the tick, so the failure is logged on the pass in which it appears
            // and not on the later ones.
            const auto picture = walk.pictureState;
            if (walk.pictureTick()) walk.goTo(walk.stepAfter(step));
            if (picture != walk.pictureState && walk.pictureState == SetupAssistant::PictureState::failed)
                kSetupWindowLog.notice("[setup] no picture came in {} s: the walk shows the failure", SetupAssistant::pictureWaitSeconds);
        }
        break;
    default:
        walk.refresh();
        if (step == static_cast<int>(OnboardingStep::ready)) refreshPointerHomeOffer();
        break;
    }
    // Only a moved walk, or a page that is not the one on screen, is drawn again.
    if (walk.step != step || walk.step != watchedStep_ || shownPage() != drawnShown_) redrawWalk();
    // One second, or half a second after the first sighting of a grant.
    scheduleWatch(next);
}

// The refresh comes first because both conditions below judge the cable as it is after it.
void SetupWindowController::readCableStep() {
    // A cable that came right takes its problem away; a cable issue asks for one.
    walk_->refresh();
    if (!walk_->cableIssue && walk_->problem && walk_->problem->is(SetupProblemState::Simple::cableCannotCarryPicture))
        walk_->clearProblem();
    if (walk_->cableIssue) walk_->updateProblem(std::nullopt, std::nullopt, 0, 0);
}

void SetupWindowController::cableChanged() {
    constexpr int cable = static_cast<int>(OnboardingStep::cable);
    // The cable step must be both current and on screen. While another page is still giving way
    // nothing happens here, and the next timed pass reads the cable instead.
    if (!walk_ || !isVisible(macSetup) || walk_->step != cable || shownStep() != cable || walk_->intro() ||
        walk_->showingHalvaneOffer)
        return;
    readCableStep();
    if (walk_->step != cable || shownPage() != drawnShown_) redrawWalk();
}

// Without a port to ask, the permission counts as granted, and the walk passes the step by itself.
bool SetupWindowController::screenRecordingGranted() const {
    return !ports_.screenRecordingGranted || ports_.screenRecordingGranted();
}

// After the person was sent to ask: every second pass a fresh copy of the app
// says whether the grant came, which this process sees only after a restart.
void SetupWindowController::askFreshCopy() {
    if (!walk_ || !walk_->askedForScreenRecording || !ports_.freshScreenRecording) return;
    // The first pass makes the counter 1 and leaves; the second makes it 2 and asks. With passes a
    // second apart that is one question every two seconds.
    if (++probeTick_ % 2 != 0) return;
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    const uint64_t generation = walkGeneration_;
    // The answer may come much later, so the walk, its generation and its step are checked again
    // before it is used.
    ports_.freshScreenRecording([weak, generation](std::optional<bool> fresh) {
        auto self = weak.lock();
        if (!self || self->walkGeneration_ != generation || !self->walk_) return;
        if (self->walk_->step != static_cast<int>(OnboardingStep::screenRecording)) return;
        // Taken before the check so that only an answer that changes the page draws it again.
        const auto before = self->shownPage();
        self->walk_->checkRestartNeeded(fresh, self->screenRecordingGranted());
        if (self->shownPage() != before) self->redrawWalk();
    });
}

// None when no intro is on screen. A walk without a resume plan passes an empty list of steps.
std::optional<SetupIntroTexts> SetupWindowController::shownIntroTexts() const {
    if (!walk_) return std::nullopt;
    const auto intro = changes_ ? changes_->shownIntro() : walk_->intro();
    if (!intro) return std::nullopt;
    const auto& plan = walk_->resumePlan();
    const std::vector<OnboardingStep> steps = plan ? plan->steps : std::vector<OnboardingStep>{};
    // X11 asks no one for the input permissions: both read granted.
    return setupIntroTexts(*intro, steps, SetupPageState::of(*walk_, walk_->step).imacDisplayName,
                           SetupInputPermissions{true, true});
}

// The height the controller should request for the page now due. No value means that the page asks
// for itself or that there is no walk, and the caller then requests nothing.
std::optional<int> SetupWindowController::walkScreenHeight() const {
    if (!walk_) return std::nullopt;
    if (pointerHomeOffer_.showing && pointerHomeOffer_.device) return std::nullopt;  // the offer's page asks its own
    if (walk_->showingHalvaneOffer) return height;
    if (pendingWalkExtra()) return std::nullopt;  // the extras page asks its own
    const auto drawn = drawnPage();
    return drawn ? std::optional<int>(setupDrawnPageHeight(*drawn)) : std::nullopt;
}

// Chooses the page by precedence: the pointer-home offer, then the companion app's offer, then an
// extra on the ready step, and otherwise the step's own page or its intro. The returned widget has
// no parent yet, and setContent takes it over.
QWidget* SetupWindowController::makeWalkPage() {
    if (!walk_) return new QWidget;
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    // Made once and kept across redraws, because it also carries the pairing time that watchStep
    // counts.
    if (!actions_) {
        SetupPageActions::Ports ports;
        ports.openWeb = ports_.openWeb;
        ports.openVPNSettings = ports_.openVPNSettings;
        ports.relaunch = ports_.relaunch;
        ports.today = ports_.today;
        ports.applyDisplayMode = [weak] {
            auto self = weak.lock();
            if (self && self->ports_.chooseDisplayMode) self->ports_.chooseDisplayMode(self->walkKey_, self->arrangement_);
        };
        ports.complete = [weak] {
            if (auto self = weak.lock()) self->finishMacSetup();
        };
        ports.dismiss = [weak] {
            if (auto self = weak.lock()) self->runDismissHandler(macSetup);
        };
        ports.changed = [weak] {
            auto self = weak.lock();
            if (!self || !self->walk_) return;
            self->redrawWalk();
        };
        actions_ = std::make_unique<SetupPageActions>(*walk_, std::move(ports));
    }
    const SetupPageState state = *walkPageState();
    SetupWalkPageParts parts;
    parts.text = ports_.text;
    parts.cableActionTitle = ports_.cableActionTitle;
    const int shown = state.step;
    // The step is captured by value, so a press is carried out for the page that was pressed even
    // if the walk has moved on since.
    parts.press = [weak, step = shown](const SetupPageButton& button) {
        auto self = weak.lock();
        if (!self || !self->walk_ || !self->actions_) return;
        // An enabled finish button goes through the pointer-home offer first. A disabled one falls
        // through to perform like the other buttons.
        if (button.action == SetupPageAction::finish && button.enabled) return self->finishOrOfferPointerHome();
        self->actions_->perform(button, step);
    };
    if (pointerHomeOffer_.showing && pointerHomeOffer_.device) return makePointerHomePage();
    if (walk_->showingHalvaneOffer) return makeSetupHalvaneOfferPage(parts);
    parts.intro = shownIntroTexts();
    if (parts.intro) {
        const auto intro = changes_ ? changes_->shownIntro() : walk_->intro();
        parts.finishIntro = intro && std::holds_alternative<SetupResume::FinishIntro>(*intro);
    }
    parts.title = setupFinishingTitle(walk_->resumePlan(), shown, parts.intro.has_value());
    // No back control on the ready step, on the walk's first step or while an intro is due.
    if (shown != static_cast<int>(OnboardingStep::ready) && walk_->hasStepBefore(shown) &&
        !walk_->intro()) {
        parts.back = [weak] {
            auto self = weak.lock();
            if (!self || !self->walk_) return;
            self->walk_->goTo(self->walk_->stepBefore(self->shownStep()));
            self->redrawWalk();
        };
    }
    if (shown == static_cast<int>(OnboardingStep::welcome) && ports_.welcomeExtra) parts.terms = ports_.welcomeExtra();
    parts.arrangement = arrangement_;
    // Only remembers the choice. It reaches the display through the applyDisplayMode port above,
    // and keeping it here lets a redrawn page show the same choice.
    parts.arrange = [weak](const std::string& arrangement) {
        if (auto self = weak.lock()) self->arrangement_ = arrangement;
    };
    parts.pairingCode = state.pairPage.code;
    const bool showsCode = shown == static_cast<int>(OnboardingStep::pairing) &&
                           state.pairPage.kind == SetupAssistant::PairPage::Case::code;
    // Logged once for each new code and not at every redraw. The code itself stays out of the log.
    if (showsCode && shownCode_ != state.pairPage.code) kSetupWindowLog.notice("[setup] the walk shows the code to compare");
    shownCode_ = showsCode ? state.pairPage.code : std::string();
    parts.cableLink = actions_->cablesHelpLink();
    parts.codeCache = codeCache_;
    parts.artMemory = artMemory_;
    // On a streamed display nothing of the page moves: its parts stand still.
    if (changes_ && !(ports_.streamedWindow && ports_.streamedWindow())) {
        parts.motion = setupWalkPageMotion(*changes_, state);
        parts.motionMemory = motionMemory_;
    }
    if (shown == static_cast<int>(OnboardingStep::ready)) {
        if (const auto caption = setupFinishCaption(state); caption && ports_.text) {
            parts.finishCaption = ports_.text(caption->key, caption->args);
            if (shownFinishCaption_ != caption->key) kSetupWindowLog.notice("[setup] the finish reads {}", caption->key);
            shownFinishCaption_ = caption->key;
        }
        // Must run before the offer is refreshed: the offer counts the extras as done only when
        // walkExtras_ exists, has started and has none left.
        startWalkExtras();
        // At the end the pointer-home offer may take the window.
        refreshPointerHomeOffer();
        // Asked a second time because the refresh just above may have switched the offer on.
        if (pointerHomeOffer_.showing && pointerHomeOffer_.device) return makePointerHomePage();
        if (walkExtras_) {
            if (const auto extra = pendingWalkExtra()) {
                // The walk offers its extras one by one before the done page.
                if (offeredExtra_ != extra) {
                    offeredExtra_ = extra;
                    kSetupWindowLog.notice("[setup] the walk offers the {} extra", toString(*extra));
                }
                SetupExtraLivePage::Ports live;
                live.text = ports_.text;
                live.windowID = macSetup;
                live.requestHeight = [weak](const std::string& identifier, double contentHeight) {
                    if (auto self = weak.lock()) self->requestContentHeight(identifier, contentHeight);
                };
                live.storedAccount = storedAccountOf(walkExtras_->hooks());
                return new SetupExtraLivePage(walkExtras_, *extra, std::move(live));
            }
            const bool arrives = !(ports_.reduceMotion && ports_.reduceMotion());
            // A row of the checklist opens its extra in a window of its own, for the same iMac as
            // the walk.
            parts.readyExtras = new SetupDoneChecklist(walkExtras_->doneRows(), ports_.text, [weak](SetupExtra extra) {
                if (auto self = weak.lock()) self->showExtra(extra, self->walkKey_);
            }, arrives);
        }
    }
    // Made last: the ready step's extras may have started above.
    return makeSetupWalkPage(state, drawnPageOf(state), parts);
}

// The identifier names the extra but not the iMac, so the same extra for another iMac takes over
// the window already open and fills it with new content.
QWidget* SetupWindowController::showExtra(SetupExtra extra, const std::optional<std::string>& imacKey) {
    const std::string identifier = std::string(extraPrefix) + toString(extra);
    kSetupWindowLog.info("[setup] the {} extra opens on its own", toString(extra));
    return openExtraWindow(identifier, ports_.extrasHooks ? ports_.extrasHooks(imacKey) : SetupExtrasHooks{}, extra);
}

QWidget* SetupWindowController::openExtraWindow(
    const std::string& identifier, SetupExtrasHooks hooks, SetupExtra extra,
    std::function<std::string(const std::string&, const LocalizationArguments&)> text) {
    // This controller serves one extra outside the walk. It is marked as started by hand, without
    // start(), and its remaining list holds just that extra.
    auto controller = SetupExtrasController::make(std::move(hooks));
    controller->standalone = true;
    controller->started.set(true);
    controller->remaining.set({extra});
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    // Serves both as the page's finished callback and as the window's dismiss handler, so
    // finishing and closing have the same effect.
    auto close = [weak, identifier] {
        auto self = weak.lock();
        if (!self) return;
        self->closeWindow(identifier);
        // The walk's done page shows the extras as they are now.
        if (self->walk_ && self->isVisible(macSetup) && self->walk_->step == static_cast<int>(OnboardingStep::ready) &&
            self->walkExtras_) {
            // Begins with the facts already known, which stand if the hooks have no way to read
            // them again.
            auto done = self->walkExtras_->doneFacts.get();
            if (self->walkExtras_->hooks().facts) done = self->walkExtras_->hooks().facts();
            self->walkExtras_->doneFacts.set(done);
            self->setContent(self->window(macSetup), self->makeWalkPage());
        }
    };
    SetupExtraLivePage::Ports live;
    live.text = text ? std::move(text) : ports_.text;
    live.finished = close;
    live.windowID = identifier;
    live.requestHeight = [weak](const std::string& id, double contentHeight) {
        if (auto self = weak.lock()) self->requestContentHeight(id, contentHeight);
    };
    live.storedAccount = storedAccountOf(controller->hooks());
    // The page builder holds the controller, so it stays alive from here until the page is made.
    return openWindow(identifier, false, close, [controller, extra, live] {
        return new SetupExtraLivePage(controller, extra, live);
    });
}

// Runs whenever the ready page is built, but the first condition lets only one start through until
// dropWalkExtras clears the extras.
void SetupWindowController::startWalkExtras() {
    if (walkExtras_ || !walk_ || !ports_.extrasHooks) return;
    walkExtras_ = SetupExtrasController::make(ports_.extrasHooks(walkKey_));
    walkExtras_->start();
    // The walk leaves the extras by itself once none remains.
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    const uint64_t generation = walkGeneration_;
    walkExtrasWatch_.add(walkExtras_->remaining.subscribe([weak, generation](const std::vector<SetupExtra>&) {
        auto self = weak.lock();
        if (!self || !self->ports_.after) return;
        // The redraw waits a turn because the list can change from inside the extra's own page,
        // which drawWalk may delete.
        self->ports_.after(0, [weak, generation] {
            auto self = weak.lock();
            if (!self || self->walkGeneration_ != generation || !self->walk_ || !self->isVisible(macSetup)) return;
            self->drawWalk();
        });
    }));
}

// The subscription goes before the controller it listens to, so letting that controller go cannot
// call back here.
void SetupWindowController::dropWalkExtras() {
    walkExtrasWatch_.clear();
    walkExtras_.reset();
    offeredExtra_.reset();
}

// The extra due now, on the ready step only. With two remaining the first is offered, and once it
// leaves the list the second becomes the front.
std::optional<SetupExtra> SetupWindowController::pendingWalkExtra() const {
    if (!walk_ || !walkExtras_ || walk_->showingHalvaneOffer || walk_->step != static_cast<int>(OnboardingStep::ready))
        return std::nullopt;
    const auto remaining = walkExtras_->remaining.get();
    if (remaining.empty()) return std::nullopt;
    return remaining.front();
}

// Once the offer was made, the early return leaves it as it stands, so a later change of the facts
// neither withdraws nor repeats it.
void SetupWindowController::refreshPointerHomeOffer() {
    if (!walk_ || pointerHomeOffer_.offered) return;
    SetupPointerHomeFacts facts;
    facts.finishStep = shownStep() == static_cast<int>(OnboardingStep::ready);
    facts.extrasDone = walkExtras_ && walkExtras_->started.get() && walkExtras_->remaining.get().empty() &&
                       !walkExtras_->standalone;
    facts.companionOfferShowing = walk_->showingHalvaneOffer;
    facts.streaming = walk_->streaming();
    facts.device = ports_.pointerHomeDevice ? ports_.pointerHomeDevice(walkKey_) : std::nullopt;
    // Kept from before the update, so the log line appears only when the offer turns on.
    const bool was = pointerHomeOffer_.showing;
    pointerHomeOffer_.update(facts, ports_.pointerHomeMethod ? ports_.pointerHomeMethod(walkKey_)
                                                             : PointerHomeNudge::ConnectionMethod::cable);
    if (pointerHomeOffer_.showing != was && pointerHomeOffer_.showing)
        kSetupWindowLog.notice("[setup] the walk offers to bring the {} home", PointerHomeNudge::toString(*pointerHomeOffer_.device));
}

// A finish press either finishes the walk or first turns into the pointer-home offer. The facts
// are refreshed at the press because the last timed pass may be up to a second old.
void SetupWindowController::finishOrOfferPointerHome() {
    if (!walk_ || !actions_) return;
    // A link that cannot pass pairing finishes nothing: the finish takes the walk back there.
    if (walk_->heldAtPairing()) return actions_->finish();
    refreshPointerHomeOffer();
    // With no offer to make, the same method still ends the offer and finishes, so there is one
    // way out of the walk.
    if (!pointerHomeOffer_.canContinue) return finishPointerHomeOffer();
    pointerHomeOffer_.make();
    drawWalk();
}

void SetupWindowController::finishPointerHomeOffer() {
    if (!walk_ || !actions_) return;
    // Read before end(), which is expected to clear it; the last line needs to know whether the
    // offer's page was on screen.
    const bool wasShowing = pointerHomeOffer_.showing;
    pointerHomeOffer_.end();
    // Finishes, or shows the companion app's offer, or (the link dropped
    // meanwhile) goes back to pairing with nothing stored.
    const bool finishes = !walk_->heldAtPairing();
    actions_->finish();
    if (finishes && ports_.walkDidComplete) ports_.walkDidComplete();
    // The conditions are read again because finish() may have closed the window. If it is still
    // open, the offer's page has to give way to the walk's.
    if (wasShowing && walk_ && isVisible(macSetup) && !walk_->showingHalvaneOffer) redrawWalk();
}

// The device must be set, since it is read below without a check; both callers in makeWalkPage
// test it first.
QWidget* SetupWindowController::makePointerHomePage() {
    pointerHomeOffer_.make();
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    SetupTrackpadLivePage::Ports live;
    live.text = ports_.text;
    if (ports_.language) live.language = ports_.language();
    if (ports_.trackpadSources) live.sources = ports_.trackpadSources(walkKey_);
    live.device = *pointerHomeOffer_.device;
    live.method = pointerHomeOffer_.method;
    live.done = [weak] {
        if (auto self = weak.lock()) self->finishPointerHomeOffer();
    };
    live.dismiss = [weak] {
        if (auto self = weak.lock()) self->runDismissHandler(macSetup);
    };
    live.holdHeight = [weak] {
        if (auto self = weak.lock()) self->holdPageHeight(macSetup);
    };
    live.requestHeight = [weak](double height) {
        if (auto self = weak.lock()) self->requestContentHeight(macSetup, height);
    };
    live.releaseHeight = [weak] {
        if (auto self = weak.lock()) self->heights_->endHold(macSetup);
    };
    live.after = ports_.after;
    live.now = ports_.heightTimer.now;
    // A function and not a value, so the page gets the motion mode as it is when it asks, for
    // example after the window moved to a streamed display.
    live.mode = [weak] {
        auto self = weak.lock();
        if (!self) return TWKitMotionMode::still;
        bool streamed = false;
        if (self->ports_.streamedWindow) {
            streamed = self->ports_.streamedWindow();
        } else if (QWidget* w = self->window(macSetup)) {
            QWidget* root = w->findChild<QWidget*>(kContentName, Qt::FindDirectChildrenOnly);
            streamed = root && MotionWindow::contextOf(root).streamedWindow;
        }
        return motionMode(streamed, self->ports_.reduceMotion && self->ports_.reduceMotion());
    };
    return new SetupTrackpadLivePage(std::move(live));
}

// Holds and requests go to heights_, which decides when a height takes effect and then calls
// setContentHeight.
void SetupWindowController::holdPageHeight(const std::string& identifier) { heights_->hold(identifier); }

void SetupWindowController::requestContentHeight(const std::string& identifier, double contentHeight) {
    heights_->request(identifier, contentHeight);
}

// Moves the window towards a height, redirecting a motion already known for it instead of starting
// a second one on the same window.
void SetupWindowController::setContentHeight(const std::string& identifier, double contentHeight) {
    QWidget* w = window(identifier);
    if (!w) return;
    // The window's smallest size follows the page now on it, not the one before.
    if (w->layout()) w->layout()->activate();
    const double target = contentHeight;  // the Qt geometry is the content rectangle
    auto entry = heightMotions_.find(identifier);
    const bool ours = entry != heightMotions_.end() && entry->second.window == w;
    // With a known motion the request is compared with its target and not with the height passed
    // on the way. Moving from 600 to 700 and now at 650, a request for 700.3 changes nothing,
    // while one for 650 still redirects the motion. Without one, the window's real height is
    // compared.
    if (ours ? std::abs(entry->second.target - target) <= 0.5 : std::abs(w->height() - target) <= 0.5) return;
    auto motion = ours ? entry->second.motion : WindowHeightMotion::make(qtHeightMotionWindow(w), ports_.heightTimer);
    heightMotions_[identifier] = HeightMotion{w, motion, target};
    const bool reduce = ports_.reduceMotion && ports_.reduceMotion();
    motion->animate(target, reduce);
}

}  // namespace tarnwick
