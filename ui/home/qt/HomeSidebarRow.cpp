/*
 * Draws one sidebar row from a Look and animates the step from one Look to the next. setLook()
 * compares the new look with the old, starts the icon's pop or the detail's swap where one is due,
 * then stores the look and brings the dot, tooltip and spoken state into line. Each animation has
 * its own FrameDriver, whose steps ask for a repaint; paintEvent() and paintDetail() work out the
 * scale, opacity and offset from the driver's time. Geometry shared by drawing and tooltip comes
 * from wordsWidth().
 */
#include "ui/home/qt/HomeSidebarRow.hpp"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "kit/MotionTrack.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PlainText.hpp"

namespace tarnwick {
namespace {

// A missing tone and the tone none share the quiet text colour; the last return covers a value
// outside the enum.
TWColorToken dotToken(std::optional<HomeStatusTone> tone) {
    if (!tone) return TWColorToken::text3;
    switch (*tone) {
        case HomeStatusTone::live: return TWColorToken::dotOK;
        case HomeStatusTone::wait: return TWColorToken::dotAmber;
        case HomeStatusTone::bad: return TWColorToken::dotRed;
        case HomeStatusTone::none: return TWColorToken::text3;
    }
    return TWColorToken::text3;
}

}  // namespace

// The status dot, 7 across, in its tone's colour.
class HomeSidebarRow::Dot : public QWidget {
public:
    Dot() { setFixedSize(7, 7); }
    QSize sizeHint() const override { return {7, 7}; }
    void setTone(std::optional<HomeStatusTone> tone) {
        tone_ = tone;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kitColor(this, dotToken(tone_)));
        p.drawEllipse(QRectF(0, 0, 7, 7));
    }

private:
    std::optional<HomeStatusTone> tone_;
};

HomeSidebarRow::HomeSidebarRow(Look look, QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    popFrames_ = std::make_unique<FrameDriver>(this, [this](double nowMs) {
        update();
        return std::isfinite(nowMs) && pop_.moving(nowMs);
    });
    swapFrames_ = std::make_unique<FrameDriver>(this, [this](double nowMs) {
        update();
        if (!swapMs_ || !swapMove_.leave) return false;
        // The swap ends when the later of its two halves does: a leave of 120 with an arrival of
        // 160 delayed by 60 would run for max(120, 220) = 220 ms.
        const double end = std::max<double>(swapMove_.leave->milliseconds,
                                            swapMove_.delayMilliseconds + swapMove_.arrive.milliseconds);
        return std::isfinite(nowMs) && nowMs - *swapMs_ < end;
    });
    // The row is not visible yet, so its first look starts neither a pop nor a swap.
    setLook(look);
    setAccessibleName(look_.title);
}

void HomeSidebarRow::setLook(const Look& look) {
    // Owners may pass the same look again and again, as HomeSidebarGroup::update() does; an equal
    // one stops here and leaves running animations alone.
    if (look == look_ && (dot_ || !look.showsDot)) return;
    const bool height = look.detail.isEmpty() != look_.detail.isEmpty();
    // A row already on screen that becomes selected pops its icon; a row
    // that is selected when it first shows does not.
    if (look.selected != look_.selected && isVisible()) {
        pop_.selectionChanged(look.selected, MotionWindow::contextOf(this).mode(), popFrames_->now());
        popFrames_->run();
    }
    // A detail that changes on a row already shown swaps in; the first one is simply there.
    if (look.detail != look_.detail && !look_.detail.isEmpty() && !look.detail.isEmpty() && isVisible()) {
        swapMove_ = TWKitMove::standard(MotionWindow::contextOf(this).mode());
        // A change in the middle of a swap starts over, with the text that was arriving now the
        // one that leaves. A move without a leave part gives no start time, and the new text is
        // simply drawn.
        oldDetail_ = look_.detail;
        swapMs_ = swapMove_.leave ? std::optional<double>(swapFrames_->now()) : std::nullopt;
        if (swapMs_ && !std::isfinite(*swapMs_)) swapMs_.reset();  // outside a window root: at once
        swapFrames_->run();
    }
    const bool selection = look.selected != look_.selected;
    // The comparisons above need the old look, while the announcements below make readers ask for
    // the new one, so the assignment stands between them.
    look_ = look;
    setAccessibleName(look_.title);
    spokenTextChanged(this);
    if (selection) selectedChanged(this);
    // The dot is built the first time a look shows one and afterwards only hidden. It ignores the
    // mouse, so a click on it reaches the row.
    if (look_.showsDot && !dot_) {
        dot_ = new Dot;
        dotMotion_ = new StatusMotionView(dot_, 10, std::nullopt, 560, this);
        dotMotion_->setAttribute(Qt::WA_TransparentForMouseEvents);
        placeDot();
    }
    if (dot_) {
        dot_->setTone(look_.dot);
        const bool live = look_.showsDot && look_.dot == HomeStatusTone::live;
        dotMotion_->setLive(live);
        dotMotion_->setArrived(live);
        dotMotion_->setPending(look_.showsDot && look_.dot == HomeStatusTone::wait);
        dotMotion_->setVisible(look_.showsDot);
    }
    if (height) updateGeometry();
    fitTip();
    update();
}

void HomeSidebarRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeDot();
    fitTip();
}

double HomeSidebarRow::wordsWidth() const {
    const double left = 8 + 20 + 8;  // the tile, and the room after it
    const double dotRoom = look_.showsDot ? 4 + 7 + 8 : 8;
    // At a width of 180 the words get 180 - 36 - 19 = 125 with a dot and 180 - 36 - 8 = 136
    // without.
    return width() - left - dotRoom;
}

// A title or detail that ends in "…" is whole in the row's tooltip.
void HomeSidebarRow::fitTip() {
    const double room = wordsWidth();
    // These font sizes must match those in paintEvent(), or the tooltip and the drawn "…" would
    // disagree.
    const bool cut = QFontMetricsF(kitFont(13)).horizontalAdvance(look_.title) > room ||
                     QFontMetricsF(kitFont(11)).horizontalAdvance(look_.detail) > room;
    setPlainToolTip(this, !cut ? QString() : look_.detail.isEmpty() ? look_.title : look_.title + '\n' + look_.detail);
}

void HomeSidebarRow::placeDot() {
    if (!dotMotion_) return;
    const QSize size = dotMotion_->sizeHint();
    // Centres the view on the dot's place, 8 in from the trailing edge. The halves are whole
    // numbers (7 / 2 is 3), so at a width of 180 the centre is at about 169.
    dotMotion_->setGeometry(width() - 8 - 7 / 2 - size.width() / 2, (height() - size.height()) / 2, size.width(),
                            size.height());
}

// Defined here because the header only declares FrameDriver, and unique_ptr needs the whole type
// to delete it.
HomeSidebarRow::~HomeSidebarRow() = default;

double HomeSidebarRow::iconScale() const {
    const double now = popFrames_->now();
    return std::isfinite(now) ? pop_.scaleAt(MotionWindow::contextOf(this).mode(), now) : 1.0;
}

// The same 28 and 40 as kPageRowHeight and kLabelHeight in HomeSidebarGroup, which sets the rows'
// geometry from those.
QSize HomeSidebarRow::sizeHint() const { return {180, look_.detail.isEmpty() ? 28 : 40}; }

void HomeSidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // A selected row lies on the sidebar's selection pill, drawn behind the rows.
    // The icon tile.
    const QRectF tile(8, (r.height() - 20) / 2, 20, 20);
    QColor tileColor = kitColor(this, TWColorToken::tile);
    if (look_.selected) {
        const bool dark = isDarkAppearance(MotionWindow::contextOf(this).appearance);
        tileColor = dark ? QColor(0, 0, 0, int(0.14 * 255)) : QColor(255, 255, 255, int(0.18 * 255));
    }
    p.save();
    // Moving the origin to the tile's centre makes the icon grow in place; the save and restore
    // around it keep the words unscaled.
    if (const double scale = iconScale(); scale != 1.0) {
        p.translate(tile.center());
        p.scale(scale, scale);
        p.translate(-tile.center());
    }
    p.setPen(Qt::NoPen);
    p.setBrush(tileColor);
    p.drawPath(roundedPath(tile, 5));
    paintIcon(p, look_.icon, QRectF(tile.center().x() - 7, tile.center().y() - 7, 14, 14),
              kitColor(this, look_.selected ? TWColorToken::onAccent : TWColorToken::text1));
    p.restore();

    // The words.
    const double left = tile.right() + 8;
    // The words start at 28 + 8 = 36, the same left margin that wordsWidth() subtracts; the two
    // must change together.
    const double width = wordsWidth();
    QColor titleColor = kitColor(this, look_.selected ? TWColorToken::onAccent
                                       : look_.muted  ? TWColorToken::text2
                                                      : TWColorToken::text1);
    const QFont titleFont = kitFont(13);
    p.setFont(titleFont);
    p.setPen(titleColor);
    const QFontMetricsF titleMetrics(titleFont);
    if (look_.detail.isEmpty()) {
        p.drawText(QRectF(left, 0, width, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   titleMetrics.elidedText(look_.title, Qt::ElideRight, width));
    } else {
        // Title and detail are centred as one block: with a title 16 high in a row of 40, top is
        // (40 - 16 - 13) / 2 = 5.5 and the detail starts at 21.5.
        const double top = (r.height() - titleMetrics.height() - 13) / 2;
        p.drawText(QRectF(left, top, width, titleMetrics.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   titleMetrics.elidedText(look_.title, Qt::ElideRight, width));
        QColor detailColor = kitColor(this, look_.selected ? TWColorToken::onAccent : TWColorToken::text2);
        if (look_.selected) detailColor.setAlphaF(0.75);
        const QFont detailFont = kitFont(11);
        p.setFont(detailFont);
        p.setPen(detailColor);
        paintDetail(p, QRectF(left, top + titleMetrics.height(), width, 13), detailFont);
    }
}

void HomeSidebarRow::paintDetail(QPainter& p, const QRectF& box, const QFont& font) {
    const QFontMetricsF metrics(font);
    auto draw = [&](const QString& text, double opacity, double dy) {
        p.setOpacity(std::clamp(opacity, 0.0, 1.0));
        p.drawText(box.translated(0, dy), Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(text, Qt::ElideRight, box.width()));
    };
    const double now = swapFrames_->now();
    // With no swap begun, or no finite time to measure it by, the current detail is drawn at rest.
    if (!swapMs_ || !swapMove_.leave || !std::isfinite(now)) return draw(look_.detail, 1, 0);
    const double e = now - *swapMs_;
    const double leave = KitAnimation::timing(*swapMove_.leave).progress(e);
    const double arrive = KitAnimation::timing(swapMove_.arrive, swapMove_.delayMilliseconds).progress(e);
    p.save();
    p.setClipRect(box.adjusted(0, -2, 0, 2));
    // With leave at 0.25 the old text has opacity 0.75 and has gone a quarter of its distance up,
    // while the new one closes in on its resting place from the other side. The clip keeps both
    // within 2 of the detail's line, off the title.
    draw(oldDetail_, 1 - leave, -swapMove_.leaveDistance * leave);
    draw(look_.detail, arrive, swapMove_.arriveDistance * (1 - arrive));
    p.restore();
}

void HomeSidebarRow::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the row cancels the click. onClick must leave the row alive, since the
    // base handler still runs on it afterwards.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    QWidget::mouseReleaseEvent(event);
}

void HomeSidebarRow::contextMenuEvent(QContextMenuEvent* event) {
    if (!fillMenu) return QWidget::contextMenuEvent(event);
    QMenu menu(this);
    // The menu is filled afresh each time it opens, so its items carry the owner's current titles.
    fillMenu(menu);
    menu.exec(event->globalPos());
}

}  // namespace tarnwick
