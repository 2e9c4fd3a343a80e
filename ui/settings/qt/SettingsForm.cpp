/*
 * Provides the widgets that settings panes are put together from, and paints their backgrounds,
 * borders and dividers. Content is handed over through constructors and add calls, and the layouts
 * make each widget a child of its container, which then owns it. Colours are looked up at paint
 * time, so a repaint is enough to follow a change of appearance. The detail line is the one
 * animated part: it stores a start time, and opacity, offset and end of a swap are all worked out
 * from the time elapsed since.
 */
#include "ui/settings/qt/SettingsForm.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QPixmap>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

namespace {

bool darkIn(const QWidget* widget) { return isDarkAppearance(MotionWindow::contextOf(widget).appearance); }

// The primary text colour (black or white) at the hairline's opacity.
QColor hairline(const QWidget* widget) {
    const bool dark = darkIn(widget);
    QColor c = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    c.setAlphaF(settingsHairlineOpacity(dark));
    return c;
}

}  // namespace

double settingsHairlineOpacity(bool dark) { return dark ? 0.08 : 0.09; }

SettingsForm::SettingsForm(int width, QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(24, 20, 24, 24);
    column_->setSpacing(kSpacing);
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(kitFont(13));
}

void SettingsForm::add(QWidget* sectionOrGroup) { column_->addWidget(sectionOrGroup); }

void SettingsForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kitColor(this, TWColorToken::window));
    p.setRenderHint(QPainter::Antialiasing);
    // Half a point is one device pixel on a display with a ratio of 2. At a ratio of 1
    // antialiasing blends it into a fainter full pixel.
    p.fillRect(QRectF(0, 0, width(), 0.5), kitColor(this, TWColorToken::separator));
}

SettingsSection::SettingsSection(std::optional<QString> title, QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (title) {
        auto* heading = new KitText(*title, kitFont(13, KitFonts::Weight::semibold), TWColorToken::text1);
        heading->setObjectName("settings.section.title");
        auto* padded = new QHBoxLayout;
        // Sets the title 2 points in from the edge of the box below it.
        padded->setContentsMargins(2, 0, 2, 0);
        padded->addWidget(heading);
        column->addLayout(padded);
    }
    column->addWidget(content);
}

SettingsGroup::SettingsGroup(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
}

void SettingsGroup::addRow(QWidget* row) {
    // Three rows give two dividers: the count is 0 for the first row, then 1 and 2. Rows therefore
    // have to come in through addRow() and not through the layout.
    if (count_++ > 0) rows_->addWidget(new SettingsDivider);
    rows_->addWidget(row);
}

void SettingsGroup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    p.fillPath(roundedPath(box, kCornerRadius), kitColor(this, TWColorToken::group));
    // Stroked inside the edge: the path inset by half the line width.
    p.setPen(QPen(hairline(this), 0.5));
    // A pen stroke is centred on its path. Inset by 0.25, the half-point line covers 0 to 0.5 from
    // the edge and is not clipped; the radius shrinks by the same 0.25 to stay concentric with the
    // fill.
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedPath(box.adjusted(0.25, 0.25, -0.25, -0.25), kCornerRadius - 0.25));
}

SettingsDivider::SettingsDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At a width of 300 the line is 300 - 28 = 272 long. Below 28 the length stops at zero instead
    // of turning negative. The widget is a full point high, and the line takes its upper half.
    p.fillRect(QRectF(kInset, 0, std::max(0, width() - 2 * kInset), 0.5), hairline(this));
}

SettingsRow::SettingsRow(Parts parts, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    setMinimumHeight(kMinimumHeight);
    if (parts.leading) row->addWidget(parts.leading, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    title_ = new KitText(parts.title, kitFont(13), TWColorToken::text1);
    title_->setObjectName("settings.row.title");
    markRowTitle(this, title_);  // it labels the row's menu
    texts->addWidget(title_, 0, Qt::AlignLeft);
    // With a ready-made view detail_ stays null, so detail() returns nothing and setDetail() does
    // nothing for such a row.
    if (parts.detailText) {
        texts->addWidget(parts.detailText, 0, Qt::AlignLeft);
    } else if (parts.detail) {
        // A long detail wraps under the title.
        detailValue_ = *parts.detail;
        detail_ = new SettingsDetailText(*parts.detail);
        detail_->setObjectName("settings.row.detail");
        // Added without an alignment, unlike the title, so that it fills the column's width and
        // has a definite width to wrap at.
        texts->addWidget(detail_);
    }
    // The text column takes all spare width; the leading view and the action keep their own.
    row->addLayout(texts, 1);
    if (parts.action) row->addWidget(parts.action, 0, Qt::AlignVCenter);
}

void SettingsRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!detail_) return;
    const int needed = detail_->heightForWidth(detail_->width());
    // Raising the minimum makes the layout run again. The comparison ends that: the second pass at
    // the same width finds the same height and changes nothing. heightForWidth() may also give no
    // positive height, and then the minimum is left alone.
    if (needed > 0 && needed != detail_->minimumHeight()) detail_->setMinimumHeight(needed);
}

void SettingsRow::setTitle(const QString& title) { title_->setText(title); }

void SettingsRow::setDetail(const QString& detail) {
    // Comparing with the last text asked for keeps a repeated refresh from starting the swap
    // again.
    if (!detail_ || detail == detailValue_) return;
    detailValue_ = detail;
    detail_->swapTo(detail);
    // The new text may wrap to another number of lines while the width stays the same, so the
    // height is set here without waiting for a resize. The lower bound of 0 is for a negative
    // result.
    detail_->setMinimumHeight(std::max(0, detail_->heightForWidth(detail_->width())));
}

QString SettingsRow::title() const { return title_->text(); }

std::optional<QString> SettingsRow::detail() const {
    if (!detail_) return std::nullopt;
    // The new text is reported from the moment setDetail() is called, even while the old one is
    // still fading out.
    return detailValue_;
}

SettingsDetailText::SettingsDetailText(const QString& text, QWidget* parent)
    : KitText(text, kitFont(11), TWColorToken::text2, parent),
      leaving_(new KitText(text, kitFont(11), TWColorToken::text2, this)),
      arriving_(new KitText(text, kitFont(11), TWColorToken::text2, this)),
      frames_(std::make_unique<FrameDriver>(this, [this](double) {
          // The repaint is asked for before the check, so the tick that finds the swap over still
          // leads to one last paint with the settled text.
          update();
          return isSwapping();
      })) {
    setWrap(true);
    // The two texts of a swap are drawn from here, never shown themselves.
    for (KitText* part : {leaving_, arriving_}) {
        part->setWrap(true);
        part->hide();
    }
}

// The frame callback captures this, so the driver goes first, while the object is still whole.
SettingsDetailText::~SettingsDetailText() { frames_.reset(); }

void SettingsDetailText::swapTo(const QString& text) {
    if (text == this->text()) return;
    move_ = TWKitMove::standard(MotionWindow::contextOf(this).mode());
    // The old text has to be copied before setText() replaces it. A swap that starts during
    // another leaves from the previous target text and restarts the clock.
    leaving_->setText(this->text());
    arriving_->setText(text);
    setText(text);
    // A move without a leaving part means no animation: no start time is stored, isSwapping() is
    // false and the next paint shows the new text.
    swapMs_ = move_.leave ? std::optional<double>(frames_->now()) : std::nullopt;
    update();
    frames_->run();
}

double SettingsDetailText::elapsed() const { return swapMs_ ? frames_->now() - *swapMs_ : 0; }

bool SettingsDetailText::isSwapping() const {
    if (!swapMs_ || !move_.leave) return false;
    // The swap lasts until the later of the two parts ends. With a leave of 100 ms, a delay of 50
    // and an arrival of 200, that is max(100, 250) = 250 ms.
    const double end = std::max<double>(move_.leave->milliseconds, move_.delayMilliseconds + move_.arrive.milliseconds);
    return elapsed() < end;
}

double SettingsDetailText::leavingOpacity() const {
    if (!isSwapping()) return 0;
    // isSwapping() has made sure that move_.leave holds a value. The clamp keeps the opacity
    // within 0 to 1 should a curve run outside that range.
    return std::clamp(1 - KitAnimation::timing(*move_.leave).progress(elapsed()), 0.0, 1.0);
}

double SettingsDetailText::arrivingOpacity() const {
    if (!isSwapping()) return 1;
    return std::clamp(KitAnimation::timing(move_.arrive, move_.delayMilliseconds).progress(elapsed()), 0.0, 1.0);
}

void SettingsDetailText::paintEvent(QPaintEvent* event) {
    if (!isSwapping()) {
        // At rest the base class paints its own text, which swapTo() has already set to the new
        // one.
        KitText::paintEvent(event);
        return;
    }
    const double e = elapsed();
    const double leave = KitAnimation::timing(*move_.leave).progress(e);
    const double arrive = KitAnimation::timing(move_.arrive, move_.delayMilliseconds).progress(e);
    const qreal ratio = devicePixelRatioF();
    // Renders a hidden text into a transparent pixmap, so that opacity and offset apply to it as
    // one picture. It is first resized to this widget's size to wrap at the same width. At a ratio
    // of 2, a size of 200 by 30 gives 400 by 60 pixels, still drawn at 200 by 30.
    auto picture = [&](KitText* part) {
        part->resize(size());
        QPixmap pixmap(size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        part->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        return pixmap;
    };
    QPainter painter(this);
    painter.setOpacity(leavingOpacity());
    // The old text moves from 0 up to -leaveDistance. The new one starts arriveDistance below and
    // ends at 0: for a distance of 8 and a progress of 0.25 it sits 6 points low.
    painter.drawPixmap(QPointF(0, -move_.leaveDistance * leave), picture(leaving_));
    painter.setOpacity(arrivingOpacity());
    painter.drawPixmap(QPointF(0, move_.arriveDistance * (1 - arrive)), picture(arriving_));
}

// Makes the switch first and passes it on, so that the other constructor can use one pointer both
// as the row's action and as switch_.
SettingsToggleRow::SettingsToggleRow(const QString& title, std::optional<QString> detail, bool isOn,
                                     std::function<void(bool)> toggled, QWidget* parent)
    : SettingsToggleRow(title, detail, new SpringSwitch(isOn), std::move(toggled), parent) {}

SettingsToggleRow::SettingsToggleRow(const QString& title, std::optional<QString> detail, SpringSwitch* toggle,
                                     std::function<void(bool)> toggled, QWidget* parent)
    : SettingsRow({nullptr, title, detail, nullptr, toggle}, parent), switch_(toggle) {
    switch_->setObjectName("settings.row.switch");
    switch_->setAccessibleName(title);
    switch_->setAccessibleDescription(detail.value_or(QString()));
    // Set after construction, so the initial position given to the switch does not reach the
    // callback.
    switch_->onToggle = std::move(toggled);
}

void SettingsToggleRow::setOn(bool on) { switch_->setOn(on); }
bool SettingsToggleRow::isOn() const { return switch_->isOn(); }

}  // namespace tarnwick
