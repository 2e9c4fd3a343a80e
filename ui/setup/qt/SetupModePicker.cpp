/*
 * Offers the display-mode choice in two forms: a live picker made of checkable buttons, and a
 * single widget that only draws the same look. Both take their boxes from segmentBoxes and paint
 * through the same well and segment functions, so a change of measure or colour reaches both. In
 * the live form an exclusive button group holds the choice and reports it through the callback.
 * The drawn form keeps the choice it was built with and also gives its labels, the chosen index
 * and each segment's rectangle as plain values.
 */
#include "ui/setup/qt/SetupModePicker.hpp"

#include <QButtonGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/ToQString.hpp"

namespace tarnwick {
namespace {

constexpr double kPickerWidth = 260;
constexpr double kWellPadding = 2.6;
constexpr double kWellRadius = 7;
constexpr double kPlateRadius = 5;
constexpr double kSegmentPadding = 5;  // above and below the label
constexpr double kLabelSize = 14;

QFont segmentFont(bool chosen) { return kitFont(kLabelSize, chosen ? KitFonts::Weight::semibold : KitFonts::Weight::regular); }

double segmentHeight() {
    // Measured in the semibold font for every segment, so the height doesn't depend on which one
    // is chosen.
    return std::ceil(QFontMetricsF(segmentFont(true)).height() + 2 * kSegmentPadding);
}

// Rounded up to whole pixels: a font height of 17 gives segments of 27, then 27 + 5.2 = 32.2, and
// so 33.
int pickerHeight() { return static_cast<int>(std::ceil(segmentHeight() + 2 * kWellPadding)); }

// The well behind the segments.
void paintWell(QPainter& p, const QWidget* on, const QRectF& box) {
    p.fillPath(roundedPath(box, kWellRadius), kitColor(on, TWColorToken::setupWell));
}

// One segment: the chosen one on its plate.
void paintSegment(QPainter& p, const QWidget* on, const QRectF& box, const QString& label, bool chosen) {
    if (chosen) p.fillPath(roundedPath(box, kPlateRadius), kitColor(on, TWColorToken::setupControl));
    p.setFont(segmentFont(chosen));
    p.setPen(kitColor(on, chosen ? TWColorToken::setupText1 : TWColorToken::setupText2));
    p.drawText(box, Qt::AlignCenter, label);
}

// The well of a picker `width` wide and its segments' boxes, side by side in equal shares.
std::vector<QRectF> segmentBoxes(double width, size_t count) {
    std::vector<QRectF> boxes;
    const double inner = width - 2 * kWellPadding;
    // Each left edge is worked out from i, so rounding doesn't add up along the row. With a width
    // of 260 and three choices the inner width is 254.8, each share 84.93, and the boxes start at
    // 2.6, 87.53 and 172.47. A count of zero skips the loop and with it the division.
    for (size_t i = 0; i < count; ++i)
        boxes.emplace_back(kWellPadding + inner * i / count, kWellPadding, inner / count, segmentHeight());
    return boxes;
}

// The live picker's well.
class ModeWell : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintWell(p, this, QRectF(rect()));
    }
    void resizeEvent(QResizeEvent*) override {
        // The segments take the exact boxes of the drawn picker, on whole pixels.
        const auto segments = findChildren<SetupModeSegment*>(Qt::FindDirectChildrenOnly);
        // Pairs segments with boxes by position, relying on the children being listed in the order
        // they were created.
        const auto boxes = segmentBoxes(width(), segments.size());
        // toAlignedRect grows a box to the whole pixels around it: 2.6 to 87.53 becomes 2 to 88,
        // and the next starts at 87, so neighbours share a pixel column.
        for (qsizetype i = 0; i < segments.size(); ++i) segments[i]->setGeometry(boxes[i].toAlignedRect());
    }
};

}  // namespace

SetupModeSegment::SetupModeSegment(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    // One of the picker's choices: read as a radio button of the three, whose
    // reader's press picks it as a click does; each is a stop of the Tab key.
    setAutoExclusive(true);
    markChoice(this);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
}

QSize SetupModeSegment::sizeHint() const {
    // Semibold again, whatever the state, so the hint stays the same when the choice moves. The 12
    // leaves 6 points on either side of the label.
    return {static_cast<int>(std::ceil(QFontMetricsF(segmentFont(true)).horizontalAdvance(text()) + 12)),
            static_cast<int>(segmentHeight())};
}

void SetupModeSegment::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSegment(p, this, QRectF(rect()), text(), isChecked());
}

QWidget* makeSetupModePicker(const std::vector<SetupModeChoice>& choices, const std::string& chosen,
                             std::function<void(const std::string& arrangement)> choose) {
    auto* picker = new ModeWell;
    picker->setObjectName("setup.modePicker");
    // Set before any segment exists, which is fine: a hidden widget gets its resize event before
    // it is shown, and the segments are placed then.
    picker->setFixedSize(static_cast<int>(kPickerWidth), pickerHeight());
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    for (const auto& choice : choices) {
        auto* segment = new SetupModeSegment(choice.label, picker);
        segment->setObjectName(qs("setup.mode." + choice.arrangement));
        // Set before the signal is connected, so building the picker doesn't call `choose`. If no
        // arrangement matches `chosen`, no segment starts checked.
        segment->setChecked(choice.arrangement == chosen);
        group->addButton(segment);
        QObject::connect(segment, &QAbstractButton::toggled, picker, [choose, arrangement = choice.arrangement](bool on) {
            // The segment that loses the choice toggles too, with `on` false; ignoring it leaves
            // one call for each pick.
            if (on && choose) choose(arrangement);
        });
    }
    return picker;
}

SetupDrawnModePicker::SetupDrawnModePicker(std::vector<SetupModeChoice> choices, std::string chosen, QWidget* parent)
    : QWidget(parent), choices_(std::move(choices)), chosen_(std::move(chosen)) {
    setObjectName("setup.modePicker.drawn");
    setFixedSize(sizeHint());
}

QSize SetupDrawnModePicker::sizeHint() const { return {static_cast<int>(kPickerWidth), pickerHeight()}; }

QRectF SetupDrawnModePicker::wellBox() const {
    const double height = segmentHeight() + 2 * kWellPadding;
    // The widget's height is rounded up, so the exact well is centred in it: 32.2 in 33 leaves 0.4
    // above and below.
    return QRectF(0, (this->height() - height) / 2, width(), height);
}

void SetupDrawnModePicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF well = wellBox();
    paintWell(p, this, well);
    const auto boxes = segmentBoxes(width(), choices_.size());
    // The boxes assume a well that starts at y = 0, so they are moved down by the well's real top.
    for (size_t i = 0; i < choices_.size(); ++i)
        paintSegment(p, this, boxes[i].translated(0, well.top()), choices_[i].label, choices_[i].arrangement == chosen_);
}

QStringList SetupDrawnModePicker::spokenChoices() const {
    QStringList labels;
    for (const auto& choice : choices_) labels << choice.label;
    return labels;
}

int SetupDrawnModePicker::spokenChosen() const {
    // The first match wins if an arrangement occurs twice; −1 means that nothing shown is chosen.
    for (size_t i = 0; i < choices_.size(); ++i)
        if (choices_[i].arrangement == chosen_) return static_cast<int>(i);
    return -1;
}

QRect SetupDrawnModePicker::spokenChoiceRect(int index) const {
    const auto boxes = segmentBoxes(width(), choices_.size());
    // The sign is tested before the cast, which would turn a negative index into a huge one. An
    // index outside the row gives a null rectangle.
    if (index < 0 || static_cast<size_t>(index) >= boxes.size()) return {};
    return boxes[static_cast<size_t>(index)].translated(0, wellBox().top()).toAlignedRect();
}

}  // namespace tarnwick
