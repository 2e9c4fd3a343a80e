#include "ui/setup/qt/SetupWindowController.hpp"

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

#include <cmath>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/QtWindowHeight.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/setup/SetupHoldCoordinator.hpp"
#include "ui/setup/SetupPageHeights.hpp"
#include "ui/setup/qt/SetupExtraStandInPage.hpp"
#include "ui/setup/qt/SetupStepStandInPage.hpp"

namespace tarnwick {
namespace {

const Log kLog("setup");
constexpr const char* kContentName = "setup.content";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Turns the close button into the controller's put-away: the window is hidden,
// never destroyed, after the identifier's dismiss handler ran.
class CloseWatch : public QObject {
public:
    CloseWatch(QWidget* window, std::function<void()> close) : QObject(window), close_(std::move(close)) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
        event->ignore();
        close_();
        return true;
    }

private:
    std::function<void()> close_;
};

}  // namespace

std::shared_ptr<SetupWindowController> SetupWindowController::make(Ports ports) {
    auto controller = std::shared_ptr<SetupWindowController>(new SetupWindowController(std::move(ports)));
    std::weak_ptr<SetupWindowController> weak = controller;
    controller->heights_ = SetupPageHeights::make(
        {controller->ports_.after, [weak](const std::string& identifier, double height) {
             if (auto self = weak.lock()) self->setContentHeight(identifier, height);
         }});
    return controller;
}

SetupWindowController::SetupWindowController(Ports ports) : ports_(std::move(ports)) {
    if (!ports_.defaults) ports_.defaults = UserDefaults::ephemeral();
    if (!ports_.heightTimer.now) ports_.heightTimer = qtHeightMotionTimer();
}

SetupWindowController::~SetupWindowController() {
    for (auto& [identifier, window] : windows_) delete window;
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
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint);
    window->setObjectName(qs(identifier));
    window->setWindowTitle(QString());
    window->setFixedWidth(width);
    window->resize(width, contentHeight);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    auto putAway = [weak, identifier] {
        auto self = weak.lock();
        if (!self) return;
        if (self->dismissHandlers_.count(identifier)) self->runDismissHandler(identifier);
        else if (QWidget* w = self->window(identifier)) w->hide();
    };
    new CloseWatch(window, putAway);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setObjectName("setup.escape");
    QObject::connect(escape, &QShortcut::activated, window, [window] { window->close(); });
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(width / 2, contentHeight / 2));
    }
    return window;
}

void SetupWindowController::setContent(QWidget* window, QWidget* content) {
    auto* layout = window->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    MotionWindow::Sources sources = ports_.motionSources ? ports_.motionSources() : MotionWindow::Sources{};
    auto* root = new MotionWindow(content, sources);
    root->setObjectName(kContentName);
    root->setAutoFillBackground(true);
    const bool dark = sources.appearance && isDarkAppearance(sources.appearance().value_or(KitAppearance::light));
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window,
                     toQColor(TWColor::resolve(TWColorToken::setupWindow,
                                               dark ? KitAppearance::dark : KitAppearance::light)));
    root->setPalette(palette);
    layout->addWidget(root);
}

QWidget* SetupWindowController::openWindow(const std::string& identifier, bool tall, std::function<void()> onDismiss,
                                           const ContentBuilder& content) {
    if (onDismiss) dismissHandlers_[identifier] = std::move(onDismiss);
    const int contentHeight = tall ? tallHeight : height;
    QWidget* window = this->window(identifier);
    if (!window) {
        window = makeWindow(identifier, contentHeight);
        windows_[identifier] = window;
    } else {
        heightMotions_.erase(identifier);
        window->resize(width, contentHeight);
    }
    setContent(window, content ? content() : new QWidget);
    bringForward(identifier);
    return window;
}

QWidget* SetupWindowController::showMacSetup(std::optional<SetupResume::Plan> plan, std::optional<std::string> imacKey) {
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    auto hooks = ports_.walkHooks ? ports_.walkHooks() : SetupAssistant::Hooks{};
    if (!hooks.defaults) hooks.defaults = ports_.defaults;
    walk_ = std::make_unique<SetupAssistant>(std::move(hooks), std::move(plan));
    walkExtras_.reset();
    walkKey_ = std::move(imacKey);
    if (!walk_->hasReadTheWorld) walk_->refresh();
    if (!walk_->openingStep) walk_->openingStep = walk_->step;
    holds_ = SetupHoldCoordinator::make({[weak] {
                                             auto self = weak.lock();
                                             return self && self->walk_ ? SetupHoldCoordinator::readingOf(*self->walk_)
                                                                        : SetupHoldCoordinator::Reading{};
                                         },
                                         ports_.after, nullptr});
    ++walkGeneration_;
    kLog.info("[setup] the walk opens on step {}", walk_->step);
    return openWindow(
        macSetup, false,
        [weak] {
            if (auto self = weak.lock()) self->macSetupDismissed();
        },
        [this] { return makeWalkPage(); });
}

void SetupWindowController::runDismissHandler(const std::string& identifier) {
    auto it = dismissHandlers_.find(identifier);
    if (it == dismissHandlers_.end()) return;
    auto handler = it->second;  // the handler may replace itself
    handler();
}

void SetupWindowController::macSetupDismissed() {
    if (ports_.walkDismissed) ports_.walkDismissed();
    closeWindow(macSetup);
}

void SetupWindowController::finishMacSetup() {
    // A walk held at pairing has not finished: it goes back to pairing.
    if (walk_ && walk_->heldAtPairing()) {
        walk_->goTo(static_cast<int>(OnboardingStep::pairing));
        if (window(macSetup)) setContent(window(macSetup), makeWalkPage());
        return;
    }
    ports_.defaults->set(SetupKeys::firstRunDone, true);
    if (ports_.walkFinished) ports_.walkFinished();
    kLog.notice("[setup] the walk finished");
    closeWindow(macSetup);
}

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
        if (!self || !target || !shown || target->isVisible()) return;
        if (target->findChild<QWidget*>(kContentName, Qt::FindDirectChildrenOnly) != shown.data()) return;
        delete shown.data();
        if (identifier == macSetup && self->walkGeneration_ == generation) {
            self->walk_.reset();
            self->walkExtras_.reset();
        }
    };
    if (ports_.after) ports_.after(0, drop);
}

QWidget* SetupWindowController::makeWalkPage() {
    if (!walk_) return new QWidget;
    if (holds_) holds_->observe(walk_->step, false, ports_.reduceMotion && ports_.reduceMotion() ? 1 : 0);
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    // A move: the page changes at once, its height is held while it settles.
    auto move = [weak](bool forward) {
        auto self = weak.lock();
        if (!self || !self->walk_) return;
        SetupAssistant& walk = *self->walk_;
        if (forward && walk.step == static_cast<int>(OnboardingStep::ready)) {
            walk.finish();
            self->finishMacSetup();
            return;
        }
        walk.goTo(forward ? walk.stepAfter(walk.step) : walk.stepBefore(walk.step));
        self->holdPageHeight(macSetup);
        if (QWidget* w = self->window(macSetup)) self->setContent(w, self->makeWalkPage());
        self->requestContentHeight(macSetup, height);
    };
    SetupStepStandInActions actions;
    actions.text = ports_.text;
    actions.back = [move] { move(false); };
    actions.next = [move] { move(true); };
    actions.welcomeExtra = ports_.welcomeExtra;
    if (walk_->step == static_cast<int>(OnboardingStep::ready) && ports_.extrasHooks) {
        if (!walkExtras_) walkExtras_ = SetupExtrasController::make(ports_.extrasHooks(walkKey_));
        walkExtras_->start();
        actions.extras = [weak] {
            std::vector<std::pair<std::string, bool>> rows;
            auto self = weak.lock();
            if (!self || !self->walkExtras_) return rows;
            for (const auto& row : self->walkExtras_->doneRows()) rows.emplace_back(toString(row.extra), row.on);
            return rows;
        };
        actions.setUpExtra = [weak](const std::string& name) {
            auto self = weak.lock();
            if (!self) return;
            if (auto extra = setupExtraNamed(name)) self->showExtra(*extra, self->walkKey_);
        };
    }
    return makeSetupStepStandInPage(*walk_, actions);
}

QWidget* SetupWindowController::showExtra(SetupExtra extra, const std::optional<std::string>& imacKey) {
    const std::string identifier = std::string(extraPrefix) + toString(extra);
    auto controller = SetupExtrasController::make(ports_.extrasHooks ? ports_.extrasHooks(imacKey) : SetupExtrasHooks{});
    controller->standalone = true;
    controller->started.set(true);
    controller->remaining.set({extra});
    std::weak_ptr<SetupExtrasController> weakExtras = controller;
    std::weak_ptr<SetupWindowController> weak = weak_from_this();
    auto close = [weak, identifier] {
        auto self = weak.lock();
        if (!self) return;
        self->closeWindow(identifier);
        // The walk's ready step shows the extras as they are now.
        if (self->walk_ && self->isVisible(macSetup) && self->walk_->step == static_cast<int>(OnboardingStep::ready)) {
            if (self->walkExtras_) {
                auto done = self->walkExtras_->doneFacts.get();
                if (self->walkExtras_->hooks().facts) done = self->walkExtras_->hooks().facts();
                self->walkExtras_->doneFacts.set(done);
            }
            self->setContent(self->window(macSetup), self->makeWalkPage());
        }
    };
    kLog.info("[setup] the {} extra opens on its own", toString(extra));
    SetupExtraStandInActions actions{ports_.text, close};
    return openWindow(identifier, true, close, [controller, extra, actions] {
        return makeSetupExtraStandInPage(controller, extra, actions);
    });
}

void SetupWindowController::holdPageHeight(const std::string& identifier) { heights_->hold(identifier); }

void SetupWindowController::requestContentHeight(const std::string& identifier, double contentHeight) {
    heights_->request(identifier, contentHeight);
}

void SetupWindowController::setContentHeight(const std::string& identifier, double contentHeight) {
    QWidget* w = window(identifier);
    if (!w) return;
    const double target = contentHeight;  // the Qt geometry is the content rectangle
    auto entry = heightMotions_.find(identifier);
    const bool ours = entry != heightMotions_.end() && entry->second.window == w;
    if (ours ? std::abs(entry->second.target - target) <= 0.5 : std::abs(w->height() - target) <= 0.5) return;
    auto motion = ours ? entry->second.motion : WindowHeightMotion::make(qtHeightMotionWindow(w), ports_.heightTimer);
    heightMotions_[identifier] = HeightMotion{w, motion, target};
    const bool reduce = ports_.reduceMotion && ports_.reduceMotion();
    motion->animate(target, reduce);
}

}  // namespace tarnwick
