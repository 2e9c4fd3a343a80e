#include "app/qt/TrayStatusItem.hpp"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include <numbers>

#include "app/qt/MenuBarIconImage.hpp"
#include "kit/qt/PlainText.hpp"
#include "platform/ResourceFolder.hpp"

namespace tarnwick {
namespace {

// The mascot in its 24-point design space (top-left origin).
void drawWick(QPainter& p, const MenuBarWickPose& pose, const QColor& color) {
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(12, 21), QPointF(12, 12));
    p.drawLine(QPointF(5, 21), QPointF(19, 21));
    auto leaf = [&](double scale, double turn, QPointF base, const QPainterPath& path) {
        if (scale <= 0 || pose.leavesOpacity <= 0) return;
        p.save();
        p.setOpacity(pose.leavesOpacity);
        p.translate(base);
        p.rotate(turn);
        p.scale(scale, scale);
        p.translate(-base);
        p.drawPath(path);
        p.restore();
    };
    QPainterPath left(QPointF(12, 14));
    left.cubicTo(QPointF(7.5, 14), QPointF(5.5, 11.5), QPointF(5.5, 8));
    left.cubicTo(QPointF(9.3, 8), QPointF(12, 10), QPointF(12, 14));
    left.closeSubpath();
    QPainterPath right(QPointF(12, 12));
    right.cubicTo(QPointF(12, 8), QPointF(14.4, 5.5), QPointF(18.5, 5.5));
    right.cubicTo(QPointF(18.5, 9.3), QPointF(16.1, 12), QPointF(12, 12));
    right.closeSubpath();
    leaf(pose.firstLeaf, pose.firstLeafTurn, QPointF(12, 14), left);
    leaf(pose.secondLeaf, pose.secondLeafTurn, QPointF(12, 12), right);
}

// A panel that is hidden in any way (a click elsewhere, the toolkit putting a
// popup away) is gone: it is deleted, which tells the controller.
class DeleteWhenHidden : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) watched->deleteLater();
        return false;
    }
};

// Qt's window for the icon in an XEmbed tray; Qt makes it afresh whenever it
// docks the icon again (a tray that comes back, say).
bool isDockedIcon(const QObject* object) { return object->isWidgetType() && object->inherits("QSystemTrayIconSys"); }

// Tells of each docked icon's window as it shows.
class DockedIconShown : public QObject {
public:
    explicit DockedIconShown(std::function<void(QWidget*)> shown) : shown_(std::move(shown)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && isDockedIcon(watched)) shown_(static_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> shown_;
};

// When the keyboard focus leaves this app's windows, Qt waits a moment for it
// to come back before it takes the app to be left, and then puts every open
// popup away. A keyboard grab moves the focus as well: the watch relay's, a
// hot key's, another program's. A popup opened during that wait is put away
// as the wait ends, a moment after it appeared. This says when no such wait
// runs: at once when the focus has not just left, else once it came back, Qt
// moved it (to none when the app was left), or a second went by, in case Qt
// never says. Without a QGuiApplication it never waits.
class FocusReturnWait final : public QObject, public QAbstractNativeEventFilter {
public:
    FocusReturnWait() {
        longest_.setSingleShot(true);
        longest_.setInterval(kLongestWaitMs);
        QObject::connect(&longest_, &QTimer::timeout, this, [this] { settle(); });
        if (!qGuiApp) return;
        QCoreApplication::instance()->installNativeEventFilter(this);
        // Qt moved the focus: back to a window of ours, or to none once it took the app to be left.
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { settle(); });
    }
    ~FocusReturnWait() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // Runs `then` now when no wait runs, else on the event loop's turn after
    // the wait ended. A newer call replaces one still waiting.
    void whenSettled(std::function<void()> then) {
        then_ = nullptr;
        if (!waiting_) {
            then();
            return;
        }
        then_ = std::move(then);
    }
    // Drops a call still waiting.
    void cancel() { then_ = nullptr; }

    // Sees the X server's focus events before Qt handles them.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_FOCUS_IN && kind != XCB_FOCUS_OUT) return false;
        // As for Qt, a focus that only follows the pointer did not move.
        if (reinterpret_cast<const xcb_focus_in_event_t*>(event)->detail == XCB_NOTIFY_DETAIL_POINTER) return false;
        if (kind == XCB_FOCUS_IN) {
            settle();
        } else if (QGuiApplication::focusWindow()) {
            // Without a focus window of its own Qt has nothing to take away.
            waiting_ = true;
            longest_.start();
        }
        return false;
    }

private:
    // Qt waits a tenth of a second; a busy main thread sees its end later still.
    static constexpr int kLongestWaitMs = 1000;

    // The call runs on the next turn: after Qt handled the focus event seen
    // here, and any deactivation its wait had already queued.
    void settle() {
        if (!waiting_) return;
        waiting_ = false;
        longest_.stop();
        QTimer::singleShot(0, this, [this] {
            if (waiting_ || !then_) return;
            auto then = std::move(then_);
            then_ = nullptr;
            then();
        });
    }

    bool waiting_ = false;
    std::function<void()> then_;
    QTimer longest_;
};

class TrayStatusItem : public StatusItemPort {
public:
    explicit TrayStatusItem(std::function<QWidget*()> makePanel) : makePanel_(std::move(makePanel)) {}
    ~TrayStatusItem() override {
        dockedShown_.reset();
        delete panel_.data();
        delete tray_;
    }

    void install(std::function<void()> clicked) override {
        if (tray_) return;
        tray_ = new QSystemTrayIcon();
        tray_->setIcon(icon_.isNull() ? QIcon(QPixmap::fromImage(drawStatusIcon({}, 44, textColor()))) : icon_);
        QObject::connect(tray_, &QSystemTrayIcon::activated, tray_, [clicked](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) clicked();
        });
        dockedShown_ = std::make_unique<DockedIconShown>([this](QWidget* docked) { describe(docked); });
        tray_->show();
        describe();
    }
    void remove() override {
        dockedShown_.reset();
        delete tray_;
        tray_ = nullptr;
    }
    bool installed() const override { return tray_ != nullptr; }

    void setIcon(const Icon& icon) override {
        icon_ = QIcon(QPixmap::fromImage(drawStatusIcon(icon, 44, textColor())));
        description_ = QString::fromStdString(icon.accessibleDescription);
        if (tray_) tray_->setIcon(icon_);
        describe();
    }
    void setToolTip(const std::string& text) override {
        toolTip_ = QString::fromStdString(text);
        if (tray_) tray_->setToolTip(toolTip_);
        describe();
    }

    // A panel shown while Qt still waits to learn whether the keyboard focus
    // comes back (the watch relay's grab has just taken it, say) would be put
    // away when that wait ends: it opens once the wait is over.
    void showPanel(std::function<void()> closed) override {
        if (panelShown()) return;
        focusReturn_->whenSettled([this, closed = std::move(closed)] { openPanel(closed); });
    }
    void closePanel() override {
        focusReturn_->cancel();
        if (panel_) panel_->close();
    }
    // A hidden panel is on its way out.
    bool panelShown() const override { return panel_ && panel_->isVisible(); }

private:
    static unsigned textColor() { return QApplication::palette().color(QPalette::WindowText).rgba(); }

    void openPanel(const std::function<void()>& closed) {
        if (panelShown()) return;
        if (panel_) {
            // Hidden without closing (a popup the toolkit put away): a new one replaces it quietly.
            QObject::disconnect(panelGone_);
            delete panel_.data();
        }
        QWidget* panel = makePanel_();
        panel->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);  // closes on a click elsewhere
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->installEventFilter(new DeleteWhenHidden(panel));
        panel->setObjectName("tarnwick-panel");
        panelGone_ = QObject::connect(panel, &QObject::destroyed, [closed] { closed(); });
        panel_ = panel;
        panel->resize(panel->size().expandedTo(panel->minimumSizeHint()));
        panel->move(anchorFor(panel->size()));
        panel->show();
        panel->activateWindow();
    }

    // Under the item, kept on its screen; under the pointer when the tray
    // does not tell where the item is.
    QPoint anchorFor(const QSize& size) const {
        QRect item = tray_ ? tray_->geometry() : QRect();
        if (item.isEmpty()) item = QRect(QCursor::pos(), QSize(1, 1));
        QScreen* screen = QGuiApplication::screenAt(item.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        QPoint at(item.center().x() - size.width() / 2, item.bottom() + 4);
        if (screen) {
            const QRect area = screen->availableGeometry();
            if (at.y() + size.height() > area.bottom()) at.setY(item.top() - 4 - size.height());
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
        }
        return at;
    }

    // The docked icon (an XEmbed tray's; a StatusNotifierItem host reads the
    // tooltip itself) is a window of ours: a screen reader names it by the
    // icon's description and reads the tooltip as what it says, and the
    // tooltip, which names receivers, shows as plain text. Qt makes that
    // window as the icon docks, and sets its tooltip as it stands.
    void describe() {
        if (!tray_) return;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (isDockedIcon(window)) describe(window);
    }
    void describe(QWidget* docked) {
        docked->setAccessibleName(description_);
        setPlainToolTip(docked, toolTip_);
    }

    std::function<QWidget*()> makePanel_;
    QSystemTrayIcon* tray_ = nullptr;
    QString description_;
    QString toolTip_;
    std::unique_ptr<DockedIconShown> dockedShown_;
    QPointer<QWidget> panel_;
    QMetaObject::Connection panelGone_;
    QIcon icon_;
    std::unique_ptr<FocusReturnWait> focusReturn_ = std::make_unique<FocusReturnWait>();
};

}  // namespace

QImage drawStatusIcon(const StatusItemPort::Icon& icon, int pixels, unsigned color) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (drawsWick(icon.state)) {
        // One layer at full strength, laid down at the pose's opacity, so
        // that strokes crossing each other do not darken.
        QImage layer(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.scale(pixels / 24.0, pixels / 24.0);
        drawWick(lp, icon.pose, QColor::fromRgba(color));
        lp.end();
        p.setOpacity(icon.pose.opacity);
        p.drawImage(0, 0, layer);
    } else {
        p.drawImage(0, 0, menuBarIconImage(icon.state, 0, pixels, QColor::fromRgba(color), ResourceFolder::path() / "icons"));
    }
    p.end();
    image.setText("Description", QString::fromStdString(icon.accessibleDescription));
    return image;
}

std::unique_ptr<StatusItemPort> makeTrayStatusItem(std::function<QWidget*()> makePanel) {
    return std::make_unique<TrayStatusItem>(std::move(makePanel));
}

}  // namespace tarnwick
