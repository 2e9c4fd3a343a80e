/*
 * Gathers the screen number, the set of streamed screens, the appearance and the motion
 * preferences into one context for the widgets below. Changes come in through a refresh, a watched
 * set, a queued screen report or a palette change, and end in publish, which stays silent when the
 * new context equals the stored one. Otherwise it stores the context first, then repaints the
 * widgets below and tells the listeners among them. Widgets read the context or the clock by
 * walking up their parents to the nearest root.
 */
#include "kit/qt/MotionWindow.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include "kit/AppearanceSettings.hpp"
#include "kit/qt/KitPaint.hpp"

namespace tarnwick {

namespace {

// Counts from 1, so the third screen in the list gives 3. The number is a place in the current
// list and can change when the list does. A null or unlisted screen gives no number.
std::optional<uint32_t> screenListPosition(const QScreen* screen) {
    if (!screen) return std::nullopt;
    const auto screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens[i] == screen) return static_cast<uint32_t>(i + 1);
    }
    return std::nullopt;
}

}  // namespace

MotionWindow::MotionWindow(QWidget* content, Sources sources, QWidget* parent)
    : QWidget(parent), sources_(std::move(sources)) {
    // Filled in before any report can be queued, because the report calls screenID without testing
    // it.
    if (!sources_.screenID) sources_.screenID = screenListPosition;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
    context_.palette = TarnPalette::paper;
    refresh();
    // Needed even after refresh: publish tints only when the appearance changes, so a first
    // appearance equal to the context's default would leave the chrome untinted.
    applyChrome();
}

MotionWindow::~MotionWindow() = default;

MotionWindow::Sources MotionWindow::desktopSources(std::shared_ptr<UserDefaults> defaults,
                                                   std::shared_ptr<MotionClock> clock,
                                                   std::function<std::set<uint32_t>()> streamedScreens) {
    AppearanceSettings desktop = desktopAppearanceSettings();
    // The screenID closure stays empty here and gets its default in the constructor.
    Sources sources;
    sources.streamedScreens = std::move(streamedScreens);
    sources.appearance = appearanceSource(desktop);
    sources.reduceMotion = reduceMotionSource(desktop, std::move(defaults));
    sources.clock = std::move(clock);
    return sources;
}

void MotionWindow::refresh() {
    Q_ASSERT(QThread::currentThread() == thread());  // the window root lives on the main queue
    // Without a closure the last stored set stays, such as one received from a watched property.
    if (sources_.streamedScreens) streamed_ = sources_.streamedScreens();
    publish();
}

void MotionWindow::watchStreamedScreens(Published<std::set<uint32_t>>& screens) {
    Q_ASSERT(QThread::currentThread() == thread());
    QPointer<MotionWindow> self(this);
    // The handler hears the new value before the property holds it. A change
    // made on another thread is carried over to the window's thread.
    streamedWatch_ = screens.sink([self](const std::set<uint32_t>& value) {
        auto apply = [self, value] {
            if (!self) return;
            self->streamed_ = value;
            self->publish();
        };
        if (self && QThread::currentThread() == self->thread()) apply();
        else if (self) QMetaObject::invokeMethod(self.data(), apply, Qt::QueuedConnection);
    });
}

void MotionWindow::publish() {
    // Starting from a copy carries over fields that are not worked out here, such as the palette.
    MotionContext next = context_;
    next.windowScreenID = screenID_;
    std::optional<KitAppearance> appearance = sources_.appearance ? sources_.appearance() : std::nullopt;
    // With no answer from the source, a window colour of lightness below 0.5 counts as dark: a
    // grey of 32 out of 255 is about 0.13, so dark.
    next.appearance = appearance.value_or(palette().color(QPalette::Window).lightnessF() < 0.5 ? KitAppearance::dark
                                                                                                : KitAppearance::light);
    next.reduceMotion = sources_.reduceMotion ? sources_.reduceMotion() : false;
    next.glassWindow = MotionDecisions::glassWindow(liquidGlassEnabled(), next.windowScreenID, streamed_);
    next.streamedWindow = MotionDecisions::streamedWindow(next.windowScreenID, streamed_);
    next.loopsAllowed = sources_.waitingMotion && MotionDecisions::loopsAllowed(next.reduceMotion, next.windowScreenID);
    next.arriveEnabled = sources_.arriveEnabled;
    if (next == context_) return;
    bool tint = next.appearance != context_.appearance;
    // Must come before applyChrome: setting the palette can re-enter publish through changeEvent,
    // and that inner call has to find an equal context and return. Listeners, too, read the new
    // context through contextOf.
    context_ = next;
    if (tint) applyChrome();
    update();
    for (QWidget* child : findChildren<QWidget*>()) {
        if (auto* listener = dynamic_cast<MotionContextListener*>(child)) listener->motionContextChanged();
        child->update();
    }
}

void MotionWindow::applyChrome() {
    // The window chrome: controls of the toolkit take the kit's accent as their tint.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, toQColor(resolve(TWAssetColor::twAccent, context_.appearance)));
    tinted.setColor(QPalette::HighlightedText, toQColor(resolve(TWAssetColor::twOnAccent, context_.appearance)));
    setPalette(tinted);
}

void MotionWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWindow* handle = window()->windowHandle();
    // The native window may not exist before the first show. The flag keeps later shows from
    // connecting again, which would queue several reports for one change.
    if (handle && !watchingScreen_) {
        watchingScreen_ = true;
        connect(handle, &QWindow::screenChanged, this, [this](QScreen*) { queueScreenReport(); });
    }
    queueScreenReport();
}

void MotionWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    queueScreenReport();  // off screen: the screen becomes absent
}

void MotionWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // With an appearance source the palette has no say, so its changes need no new context.
    if (event->type() == QEvent::PaletteChange && !sources_.appearance) publish();
}

void MotionWindow::queueScreenReport() {
    // The report arrives on a later turn of the main queue, never inside the
    // update that caused it.
    QPointer<MotionWindow> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            // Visibility and screen are read when the call runs, not when it was queued. After a
            // hide and a show in the same turn, both reports see the visible window, and
            // reportScreen drops the repeat.
            const QScreen* screen = self->window()->isVisible() ? self->screen() : nullptr;
            self->reportScreen(screen ? self->sources_.screenID(screen) : std::nullopt);
        },
        Qt::QueuedConnection);
}

void MotionWindow::reportScreen(std::optional<uint32_t> screenID) {
    if (screenID == screenID_) return;
    screenID_ = screenID;
    publish();
}

const MotionContext& MotionWindow::contextOf(const QWidget* widget) {
    // Static, so that the returned reference stays valid for a widget outside a root.
    static const MotionContext defaults{};
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* root = dynamic_cast<const MotionWindow*>(w)) return root->context_;
    }
    return defaults;
}

MotionClock* MotionWindow::clockOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // The root's sources share ownership of the clock; the caller gets a plain pointer that
        // does not keep it alive.
        if (auto* root = dynamic_cast<const MotionWindow*>(w)) return root->sources_.clock.get();
    }
    return nullptr;
}

}  // namespace tarnwick
