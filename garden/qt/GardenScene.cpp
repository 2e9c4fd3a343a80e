/*
 * Connects a scene model to a Qt widget: input, size, environment and window exposure go into the
 * model, and the frames it describes come out as a picture. The model's change callback requests a
 * repaint and starts or drops the motion clock subscription. While that subscription runs, its
 * ticks only schedule repaints; the drawing happens in the paint handler, into an image and cache
 * kept between frames. Work that must wait for the current event or callback to finish is queued
 * on the event loop.
 */
#include "garden/qt/GardenScene.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cmath>

#include "DisplayShared/LocalizationStore.hpp"
#include "garden/WickGarden.hpp"
#include "garden/qt/GardenRenderer.hpp"
#include "kit/qt/KitPaint.hpp"

namespace tarnwick {
namespace {

// Timers of the main queue on the uptime.
Clock mainQueueClock(QObject* owner) {
    // The guard covers a call made after the owner is gone, and as the timer's context it also
    // drops blocks still pending at that moment. Delays round up to whole milliseconds so a block
    // does not run early: 0.0012 s becomes 2 ms, and a negative delay becomes 0.
    QPointer<QObject> guard(owner);
    return Clock{uptimeSeconds, [guard](double delay, std::function<void()> block) {
                     if (!guard) return;
                     QTimer::singleShot(std::chrono::milliseconds(int64_t(std::ceil(std::max(delay, 0.0) * 1000))),
                                        guard.data(), std::move(block));
                 }};
}

}  // namespace

GardenScene::GardenScene(Sources sources, QWidget* parent) : QWidget(parent) {
    setObjectName("garden.scene");
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    clock_ = sources.clock ? *sources.clock : mainQueueClock(this);
    GardenSceneModel::Ports ports;
    ports.garden = sources.garden;
    ports.clock = clock_;
    ports.wallClock = sources.wallClock ? sources.wallClock : wallClockSeconds;
    ports.seeds = sources.seeds;
    if (sources.calendar) ports.calendar = *sources.calendar;
    ports.changed = [this] { changed(); };
    // The language has to be read here, before the options are moved into the model below.
    spoken_ = QString::fromStdString(LocalizationStore::shared().text("sender.wick.title", sources.options.language));
    model_ = std::make_unique<GardenSceneModel>(std::move(sources.options), std::move(ports), sources.simSeed,
                                                environment());
    model_->setAppActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { model_->setAppActive(state == Qt::ApplicationActive); });
    if (sources.garden) {
        // The queued call may run after the scene is destroyed, so it holds a QPointer and not a
        // bare this.
        QPointer<GardenScene> self(this);
        gardenWatch_ = sources.garden->progress.subscribe([self](const WickProgress&) {
            // The new totals are stored after the subscribers hear of them.
            QMetaObject::invokeMethod(
                qApp, [self] { if (self) self->model_->gardenChanged(); }, Qt::QueuedConnection);
        });
    }
}

GardenScene::~GardenScene() {
    frames_.reset();
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

void GardenScene::setStreaming(bool streaming) { model_->setStreaming(streaming); }

void GardenScene::setFrame(double cornerRadius, bool rim) {
    cornerRadius_ = cornerRadius;
    rim_ = rim;
    update();
}

// Keeps the 230 × 116 proportion of the size hint: a width of 300 gives 151.3, rounded to 151.
int GardenScene::heightForWidth(int width) const { return int(std::lround(width * 116.0 / 230.0)); }

GardenSceneModel::Environment GardenScene::environment() const {
    const MotionContext& context = MotionWindow::contextOf(this);
    return {context.appearance == KitAppearance::dark, context.reduceMotion, context.streamedWindow,
            devicePixelRatioF()};
}

void GardenScene::motionContextChanged() {
    model_->setEnvironment(environment());
    update();
}

void GardenScene::changed() {
    update();
    followFrames();
}

void GardenScene::followFrames() {
    if (!model_->isRunning()) {
        frames_.reset();
        return;
    }
    if (frames_.isActive()) return;
    MotionClock* clock = MotionWindow::clockOf(this);
    if (!clock) return;
    frames_ = clock->frames([this](double nowMs) {
        if (!model_->isRunning()) {
            // Queued so that frames_ is not reset from inside its own callback. followFrames then
            // looks at the model again, as it may have started moving in the meantime.
            QMetaObject::invokeMethod(this, [this] { followFrames(); }, Qt::QueuedConnection);
            return false;
        }
        // The half millisecond absorbs tick jitter. At 1/30 s the threshold is 32.8 ms, so on a 60
        // Hz clock a second tick arriving at 33.0 ms still draws instead of slipping to the third
        // at 50 ms.
        if (nowMs - lastFrameMs_ >= model_->frameInterval() * 1000 - 0.5) {
            lastFrameMs_ = nowMs;
            ++frameRequests_;
            update();
        }
        return true;
    });
}

void GardenScene::paintEvent(QPaintEvent*) {
    const GardenSceneModel::Frame frame = model_->frame(clock_.now());
    const QSize pixels(int(std::lround(width() * frame.scale)), int(std::lround(height() * frame.scale)));
    // The image is reallocated only when its pixel size changes: 230 × 116 at scale 1.5 needs 345
    // × 174. A widget without area yields a null image, and painting stops below.
    if (image_.size() != pixels) image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image_.isNull()) return;
    GardenRenderer::draw(image_, model_->sim(), model_->options().small, frame.weather, frame.moonPhase,
                         frame.plantOpacity, drawn_);
    image_.setDevicePixelRatio(frame.scale);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    if (cornerRadius_ > 0) p.setClipPath(roundedPath(r, cornerRadius_));
    p.drawImage(QPointF(0, 0), image_);
    if (rim_) {
        // The clip would cut into the rim's antialiased edge. Insetting by 0.25, half the pen's
        // width, puts the stroke's outer edge on the widget's border, and the radius shrinks
        // equally to stay concentric.
        p.setClipping(false);
        p.setPen(QPen(kitColor(this, TWColorToken::separator), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedPath(r.adjusted(0.25, 0.25, -0.25, -0.25), std::max(0.0, cornerRadius_ - 0.25)));
    }
}

void GardenScene::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    model_->setWidth(width());
}

void GardenScene::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->setWidth(width());
    model_->setEnvironment(environment());
    // The native window may not exist before the widget is shown, so it is looked up on each show.
    watchWindow();
    if (model_->visible()) model_->open();
    reportVisibility();
    followFrames();
}

void GardenScene::watchWindow() {
    QWindow* handle = window()->windowHandle();
    if (handle == watchedWindow_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = handle;
    if (handle) {
        handle->installEventFilter(this);
        connect(handle, &QObject::destroyed, this, [this, handle] {
            // The comparison keeps the late destruction of an earlier window from clearing the
            // pointer to its successor.
            if (watchedWindow_ == handle) watchedWindow_ = nullptr;
        });
    }
}

void GardenScene::reportVisibility() {
    QWindow* handle = window()->windowHandle();
    const bool visible = handle && handle->isExposed() && !(window()->windowState() & Qt::WindowMinimized);
    model_->setVisible(visible);
}

bool GardenScene::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && (event->type() == QEvent::Expose || event->type() == QEvent::WindowStateChange)) {
        // An event filter runs before the window handles the event, so the exposure is read
        // afterwards through the queue. The event itself is passed on.
        QMetaObject::invokeMethod(this, [this] { reportVisibility(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void GardenScene::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressX_ = event->position().x();
}

void GardenScene::mouseMoveEvent(QMouseEvent* event) {
    // The model gets the press position and the offset from it: a press at 40 with the pointer now
    // at 55 gives 40 and 15.
    if (pressX_ && (event->buttons() & Qt::LeftButton)) model_->dragChanged(*pressX_, event->position().x() - *pressX_);
}

void GardenScene::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressX_) return;
    const double start = *pressX_;
    // Cleared before the model is told, so that whatever the call sets off finds no drag in
    // progress.
    pressX_.reset();
    model_->dragEnded(start);
}

bool GardenScene::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove: model_->hoverMoved(static_cast<QHoverEvent*>(event)->position().x()); break;
        case QEvent::HoverLeave: model_->hoverEnded(); break;
        case QEvent::PaletteChange: model_->setEnvironment(environment()); break;
        default: break;
    }
    return QWidget::event(event);
}

}  // namespace tarnwick
