/*
 * Draws and runs a toolbar key whose label, tooltip, spinner and shortcuts follow one
 * ConnectKeyFace. setFace is the one place where the face changes: it places and shows or hides
 * the inner button, switches the shortcuts and starts the spinner. A click and a shortcut both end
 * in the button's clicked signal, which passes the current face to onPress. The inner button reads
 * the face from its owner when it paints, while the frame driver writes the spinner's position.
 */
#include "ui/home/qt/HomeConnectKey.hpp"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <algorithm>
#include <cmath>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

namespace {

// Measuring and painting share this font. With different ones the label would no longer fit the
// width that labelWidth reserves.
QFont labelFont() { return kitFont(13); }

// The still ring: a faint circle and its top quarter in the secondary text colour.
void paintRing(QPainter& painter, const QWidget* widget, const QRectF& box, double turn) {
    painter.save();
    painter.translate(box.center());
    // A turn of 0.25 rotates the arc clockwise by 90 degrees.
    painter.rotate(turn * 360.0);
    // The inset of 0.8 on each side is half the pen's width, so the stroke stays inside the box: a
    // box 12 wide gives a circle 10.4 across.
    const QRectF circle(-box.width() / 2 + 0.8, -box.height() / 2 + 0.8, box.width() - 1.6, box.height() - 1.6);
    QPen faint(kitColor(widget, TWColorToken::separator), 1.6);
    painter.setPen(faint);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    QPen arc(kitColor(widget, TWColorToken::text2), 1.6);
    arc.setCapStyle(Qt::FlatCap);
    painter.setPen(arc);
    // Qt counts angles anticlockwise from three o'clock: the top quarter runs 45° to 135°.
    painter.drawArc(circle, 45 * 16, 90 * 16);
    painter.restore();
}

}  // namespace

class HomeConnectKeyView::Key : public QAbstractButton {
public:
    explicit Key(HomeConnectKeyView* owner) : QAbstractButton(owner), owner_(owner) {
        setObjectName("home.connect_key.button");
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the key, but a click on it leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
    }
    // The spinner's position as a part of a full turn, from 0 up to but not including 1.
    double turn = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = kitColor(this, TWColorToken::selection);
        if (isDown()) fill = fill.darker(112);
        painter.fillPath(roundedPath(QRectF(rect()), 7), fill);
        int x = kPadding;
        if (owner_->face_ == ConnectKeyFace::connecting) {
            const QRectF box(x, (height() - kSpinner) / 2.0, kSpinner, kSpinner);
            // Where the spinner may not move the ring is drawn upright, even if turn still holds
            // an older value.
            paintRing(painter, this, box, owner_->spinnerTurns() ? turn : 0);
            // The text now starts at 12 + 12 + 6 = 30, using up the extra 18 that labelWidth adds
            // for this face.
            x += kSpinner + kSpacing;
        }
        painter.setFont(labelFont());
        painter.setPen(kitColor(this, TWColorToken::text1));
        painter.drawText(QRect(x, 0, width() - x - kPadding, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    HomeConnectKeyView* owner_;
};

HomeConnectKeyView::HomeConnectKeyView(std::function<QString(const char*)> text, QWidget* parent)
    : QWidget(parent), text_(std::move(text)) {
    setObjectName("home.connect_key");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    key_ = new Key(this);
    key_->hide();
    connect(key_, &QAbstractButton::clicked, this, [this] {
        if (onPress) onPress(face_);
    });
    // Return presses the key only while it offers to connect.
    auto makeShortcut = [this](Qt::Key key) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // The shortcut answers wherever the focus is in the window, so it starts disabled and
        // setFace enables it for the connect face alone. Left on, it would take Return from other
        // widgets.
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, key_, [this] {
            if (face_ == ConnectKeyFace::connect && key_->isVisible()) key_->click();
        });
        return shortcut;
    };
    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs a
    // shortcut.
    returnKey_ = makeShortcut(Qt::Key_Return);
    enterKey_ = makeShortcut(Qt::Key_Enter);
    turning_ = std::make_unique<FrameDriver>(this, [this](double nowMs) {
        if (face_ != ConnectKeyFace::connecting || !spinnerTurns() || !std::isfinite(nowMs)) {
            key_->turn = 0;
            key_->update();
            return false;
        }
        // The angle comes from the clock and not from a count of frames, so dropped frames do not
        // slow the spinner. At 2000 ms the remainder is 400 and the turn is 0.5.
        key_->turn = std::fmod(nowMs, kTurnMs) / kTurnMs;
        key_->update();
        return true;
    });
}

// Defined here because the unique_ptr needs the full FrameDriver, which the header only declares.
HomeConnectKeyView::~HomeConnectKeyView() = default;

QAbstractButton* HomeConnectKeyView::button() const { return key_; }

bool HomeConnectKeyView::spinnerTurns() const {
    const MotionContext& context = MotionWindow::contextOf(this);
    return context.loopsAllowed && !context.streamedWindow && !context.reduceMotion;
}

// A label 50 wide needs 74, and 92 with the spinner. The none face returns before any label is
// looked up.
int HomeConnectKeyView::labelWidth(ConnectKeyFace face) const {
    if (face == ConnectKeyFace::none) return 0;
    const QFontMetrics metrics(labelFont());
    int width = kPadding * 2 + metrics.horizontalAdvance(text_(connectKeyLabelKey(face).c_str()));
    if (face == ConnectKeyFace::connecting) width += kSpinner + kSpacing;
    return width;
}

QSize HomeConnectKeyView::sizeHint() const {
    int width = 0;
    for (ConnectKeyFace face : kConnectKeyFaces) width = std::max(width, labelWidth(face));
    return {width, kHeight};
}

void HomeConnectKeyView::setFace(ConnectKeyFace face) {
    // Compared before face_ is overwritten, so setting the connecting face again does not start
    // the driver a second time.
    const bool changed = face != face_;
    face_ = face;
    key_->setText(face == ConnectKeyFace::none ? QString() : text_(connectKeyLabelKey(face).c_str()));
    key_->setToolTip(face == ConnectKeyFace::none ? QString() : text_(connectKeyToolTipKey(face).c_str()));
    key_->setAccessibleName(key_->text());
    // The key sits at the trailing edge of the room its widest face holds.
    const int width = labelWidth(face);
    // With a widest face of 110 and this one at 74, the key starts at 36 and ends at 110.
    key_->setGeometry(sizeHint().width() - width, 0, width, kHeight);
    key_->setVisible(face != ConnectKeyFace::none);
    returnKey_->setEnabled(face == ConnectKeyFace::connect);
    enterKey_->setEnabled(face == ConnectKeyFace::connect);
    updateGeometry();
    if (changed && face == ConnectKeyFace::connecting) turning_->run();
    key_->update();
}

}  // namespace tarnwick
