/*
 * Draws a badge for the current link and builds a labelled switch row. The badge settles its text
 * and accessible name once, in the constructor. Whether a transport was given then picks the font,
 * the size and the painting, so sizeHint() and paintEvent() must use the same font and paddings.
 * The switch row holds no state of its own beyond the switch and hands the caller's callback to
 * it.
 */
#include "ui/settings/qt/LinkBadgeViews.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/settings/LinkBadgeText.hpp"

namespace tarnwick {

namespace {

constexpr double kGlyph = 14, kGap = 4, kPadX = 8, kPadY = 4;

// Used for both measuring and painting; a different font in either place would clip the text or
// leave a gap.
QFont badgeFont(bool linked) { return linked ? kitFont(12, KitFonts::Weight::medium) : kitFont(13); }

}  // namespace

const char* linkBadgeAccessibilityKey(TransportKind kind) {
    // There is no default case, so a compiler can warn when a new kind is added without a key.
    // Until it has one, such a kind falls through to the local network key.
    switch (kind) {
        case TransportKind::thunderboltBridge: return "sender.connection.thunderbolt";
        case TransportKind::usbCable: return "sender.connection.usb_superspeed";
        case TransportKind::networkLink: break;
    }
    return "sender.connection.local_network";
}

// With a link, the visible text and the accessible name come from different lookups; without one,
// both are the same not-connected text.
ActiveLinkBadge::ActiveLinkBadge(std::optional<TransportKind> transport, DisplaySenderLanguage language, QWidget* parent)
    : QWidget(parent), transport_(transport) {
    setObjectName(kIdentifier);
    if (transport) {
        text_ = qs(badgeText(*transport, language));
        setAccessibleName(qs(LocalizationStore::shared().text(linkBadgeAccessibilityKey(*transport), language)));
    } else {
        text_ = qs(LocalizationStore::shared().text("sender.settings.link_not_connected", language));
        setAccessibleName(text_);
    }
    // Fixed both ways, so a layout gives the badge its size hint and the capsule does not stretch.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ActiveLinkBadge::sizeHint() const {
    const QFontMetricsF metrics(badgeFont(showsGlyph()));
    // No capsule is drawn in this case, so there is no padding. Sizes are rounded up, as rounding
    // down could cut off the last letter.
    if (!showsGlyph()) return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), static_cast<int>(std::ceil(metrics.height()))};
    // For a text 50 wide and 15 high: 8 + 14 + 4 + 50 + 8 = 84 wide, and 4 + 15 + 4 = 23 high. The
    // glyph sets the height only when the font is lower than 14.
    const double w = kPadX * 2 + kGlyph + kGap + metrics.horizontalAdvance(text_);
    const double h = kPadY * 2 + std::max(kGlyph, metrics.height());
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void ActiveLinkBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = badgeFont(showsGlyph());
    p.setFont(font);
    if (!showsGlyph()) {  // the text alone, in the secondary colour
        p.setPen(kitColor(this, TWColorToken::text2));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
        return;
    }
    // The quaternary fill: the primary colour at a tenth.
    QColor fill = kitColor(this, TWColorToken::text1);
    fill.setAlphaF(0.1);
    p.fillPath(capsulePath(QRectF(rect())), fill);
    const QColor ink = kitColor(this, TWColorToken::text1);
    const double y = (height() - kGlyph) / 2;
    paintIcon(p, IconSource{TWGlyph::cable}, QRectF(kPadX, y, kGlyph, kGlyph), ink);
    p.setPen(ink);
    // Takes back what sizeHint() added: at a width of 84 the text starts at 26 and gets 84 - 16 -
    // 14 - 4 = 50.
    p.drawText(QRectF(kPadX + kGlyph + kGap, 0, width() - kPadX * 2 - kGlyph - kGap, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// The switch is made without a parent; adding it to the row's layout below makes it a child of
// this view, which then owns it.
GPUBudgetToggleView::GPUBudgetToggleView(DisplaySenderLanguage language, bool isOn, std::function<void(bool)> set,
                                         QWidget* parent)
    : QWidget(parent), switch_(new SpringSwitch(isOn)) {
    setObjectName(kIdentifier);
    auto text = [language](const char* key) { return qs(LocalizationStore::shared().text(key, language)); };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The label takes the stretch, which pushes the switch to the right edge.
    row->addWidget(new PageLabel(text("sender.settings.gpu_staging_path"), text("sender.settings.gpu_staging_path_detail")), 1);
    switch_->setObjectName(QString(kIdentifier) + ".switch");
    // The switch shows no text itself, so it repeats the label's two texts for assistive tools.
    switch_->setAccessibleName(text("sender.settings.gpu_staging_path"));
    switch_->setAccessibleDescription(text("sender.settings.gpu_staging_path_detail"));
    switch_->onToggle = std::move(set);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
}

}  // namespace tarnwick
