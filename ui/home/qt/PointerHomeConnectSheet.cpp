/*
 * Builds a fixed-width dialog once and afterwards changes only its texts, its drawing and its
 * height. The constructor lays out the drawing, title, steps, note and buttons as five blocks,
 * then hands over to showTexts, which fills in what depends on the way. Pressing the link runs
 * switchMethod, which flips the way, tells the drawing to swap and calls showTexts again. Wrapped
 * labels carry fixed sizes, so each change of text must be followed by a new fit, and the layouts
 * are then settled from the inside out before the sheet takes its height.
 */
#include "ui/home/qt/PointerHomeConnectSheet.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "DisplayShared/LocalizationStore.hpp"
#include "input/trackpad/PointerHomeNudgeController.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "ui/home/qt/PointerHomeConnectionArt.hpp"

namespace tarnwick {

namespace {
using Method = PointerHomeNudge::ConnectionMethod;

Method other(Method method) { return method == Method::cable ? Method::bluetooth : Method::cable; }

// The spacing that gives a font's lines the wanted height, half of it above
// and half below each line.
double lineSpacingFor(const QFont& font, double lineHeight) {
    const QFontMetricsF metrics(font);
    // Rounding the font's own height up keeps the spacing from overshooting: metrics of 15.2 count
    // as 16, so a wanted height of 20 gives 4. A font taller than the wanted height gets 0, never
    // a negative spacing.
    return std::max(0.0, lineHeight - std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()));
}

// The label still has no fixed size when it is returned; the caller fits it once its text is
// known.
KitText* wrappingText(const QString& text, const QFont& font, TWColorToken colour, double lineHeight) {
    auto* label = new KitText(text, font, colour);
    label->setWrap(true);
    label->setLineSpacing(lineSpacingFor(font, lineHeight));
    return label;
}

// The step number on its selection-coloured disc.
class StepBadge : public QWidget, public SpokenText {
public:
    explicit StepBadge(int number, QWidget* parent = nullptr) : QWidget(parent), number_(number) {
        setFixedSize(18, 18);
    }
    QString spokenText() const override { return QString::number(number_); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kitColor(this, TWColorToken::selection));
        p.drawEllipse(QRectF(0, 0, 18, 18));
        // The disc was filled without a pen, so one has to be set again before the number can be
        // drawn.
        p.setPen(kitColor(this, TWColorToken::text1));
        p.setFont(kitFont(11, KitFonts::Weight::semibold));
        p.drawText(QRectF(0, 0, 18, 18), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// The way-switching link: its label swaps with the way, underlined by a
// 1-point text3 rule 2 points under the baseline; pressing it runs the action.
// A screen reader reads it as a button named by its label.
class MethodLink : public QWidget, public SpokenText {
public:
    MethodLink(const QString& label, std::function<void()> action, QWidget* parent = nullptr)
        : QWidget(parent), action_(std::move(action)) {
        setObjectName("pointerHome.methodLink");
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);  // Tab reaches it; Space or Return press it
        auto* layout = new QHBoxLayout(this);
        // The 4 points at the bottom leave room for the underline, which this widget paints itself
        // below the label.
        layout->setContentsMargins(0, 0, 0, 4);
        label_ = new TextSwapView(label, kitFont(12), TWColorToken::text1);
        label_->setObjectName("pointerHome.methodLink.label");
        layout->addWidget(label_);
        width_ = QFontMetricsF(kitFont(12)).horizontalAdvance(label);
    }
    void setLabel(const QString& label) {
        label_->setText(label);
        // The underline is as long as the new text, not the label widget, so the width is measured
        // again with each label.
        width_ = QFontMetricsF(kitFont(12)).horizontalAdvance(label);
        spokenTextChanged(this);
        update();
    }
    QString spokenText() const override { return label_->text(); }
    Kind spokenKind() const override { return Kind::button; }
    bool spokenAsOne() const override { return true; }
    void spokenPress() override {
        if (action_) action_();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetricsF metrics(kitFont(12));
        const QRect area = label_->geometry();
        // Finds the baseline of text centred vertically in the label. With top 0, height 16,
        // ascent 12 and descent 4 it is (16 + 12 - 4) / 2 = 12, and the rule is filled from 14 to
        // 15.
        const double baseline = area.top() + (area.height() + metrics.ascent() - metrics.descent()) / 2.0;
        p.fillRect(QRectF(area.left(), baseline + 2, width_, 1), kitColor(this, TWColorToken::text3));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the link does nothing, so the pointer can be dragged off to cancel the
        // press.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_) action_();
    }

private:
    std::function<void()> action_;
    TextSwapView* label_ = nullptr;
    double width_ = 0;
};

// Wrapped text has no height of its own: it is given the sheet's widths and
// the height its lines take there.
constexpr int kContentWidth = 356;
// What is left beside the badge (18) and the row's spacing (10): 356 - 18 - 10 = 328. A change to
// either has to be made here too, or the steps wrap at the wrong width.
constexpr int kStepTextWidth = kContentWidth - 18 - 10;

// Call it again after every change of text: the height is fixed for the lines the text had at that
// moment.
void fit(KitText* text, int width) { text->setFixedSize(width, text->heightForWidth(width)); }

QWidget* padded(QWidget* content, int top) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, top, 0, 0);
    layout->addWidget(content);
    return box;
}

// Without arrival the block goes into the column bare. The index is the block's place in the
// sequence, 0 for the drawing to 4 for the buttons.
QWidget* arriving(QWidget* block, bool arrives, int index, ArriveRole role) {
    return arrives ? new ArriveView(block, index, role) : block;
}
}  // namespace

// Step keys are asked for by number from 1 and stored from 0. The pairing form replaces the third
// step for the cable only; over Bluetooth it keeps the ordinary one.
PointerHomeSheetKeys PointerHomeSheetKeys::make(bool pairs, Method method) {
    PointerHomeSheetKeys keys;
    keys.title = pairs ? "sender.trackpad_follow.sheet_title" : "sender.pointer_home.connect_title";
    for (int step = 1; step <= 3; ++step) keys.steps[step - 1] = PointerHomeNudgeController::stepKey(step, method);
    if (pairs && method == Method::cable) keys.steps[2] = "sender.trackpad_follow.step_3";
    if (pairs)
        keys.note = {"sender.trackpad_follow.sheet_last"};
    else
        keys.note = {"sender.pointer_home.keyboard",
                     std::string("sender.pointer_home.") + PointerHomeNudge::toString(method) + "_return"};
    // This key and the return note's are built from the method's name, so each name toString gives
    // needs matching "_alternate" and "_return" texts.
    keys.alternate = std::string("sender.pointer_home.") + PointerHomeNudge::toString(method) + "_alternate";
    return keys;
}

QString PointerHomeConnectSheet::text(const std::string& key) const {
    return QString::fromStdString(LocalizationStore::shared().text(key, sources_.language));
}

// The starting way is read from sources_ after the move, which works because sources_ is declared
// before method_ and so is initialised first.
PointerHomeConnectSheet::PointerHomeConnectSheet(Sources sources, QWidget* parent)
    : QDialog(parent), sources_(std::move(sources)), method_(sources_.method) {
    setObjectName("pointerHome.sheet");
    setWindowModality(Qt::WindowModal);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kitColor(this, TWColorToken::window));
    setPalette(palette);
    // The content's 356 plus the column's side margins of 22 each: 400.
    setFixedWidth(kContentWidth + 44);
    const auto keys = PointerHomeSheetKeys::make(sources_.pairs, method_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 18);
    column->setSpacing(10);

    art_ = new PointerHomeConnectionArt(method_);
    auto* artBox = new QWidget;
    auto* artLayout = new QHBoxLayout(artBox);
    artLayout->setContentsMargins(0, 4, 0, 4);
    artLayout->addStretch();
    artLayout->addWidget(art_);
    artLayout->addStretch();
    column->addWidget(arriving(artBox, sources_.arrives, 0, ArriveRole::drawing));

    const QFont titleFont = kitFont(15, KitFonts::Weight::bold);
    auto* title = wrappingText(text(keys.title), titleFont, TWColorToken::text1, 20);
    title->setObjectName("pointerHome.title");
    // The title depends on the form but not on the way, so it is fitted once here and showTexts
    // leaves it alone.
    fit(title, kContentWidth);
    column->addWidget(arriving(padded(title, 2), sources_.arrives, 1, ArriveRole::part));

    auto* steps = new QWidget;
    auto* stepColumn = new QVBoxLayout(steps);
    stepColumn->setContentsMargins(0, 0, 0, 0);
    stepColumn->setSpacing(8);
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new StepBadge(i + 1), 0, Qt::AlignTop);
        steps_[i] = wrappingText(text(keys.steps[i]), kitFont(13), TWColorToken::text1, 17);
        steps_[i]->setObjectName(QString("pointerHome.step%1").arg(i + 1));
        row->addWidget(steps_[i], 1);
        stepColumn->addLayout(row);
    }
    column->addWidget(arriving(steps, sources_.arrives, 2, ArriveRole::part));

    // Created empty; showTexts gives it its text and size before the constructor ends.
    note_ = wrappingText(QString(), kitFont(12), TWColorToken::text2, 17);
    note_->setObjectName("pointerHome.note");
    column->addWidget(arriving(padded(note_, 3), sources_.arrives, 3, ArriveRole::part));

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 6, 0, 0);
    buttonRow->setSpacing(8);
    auto* link = new MethodLink(text(keys.alternate), [this] { switchMethod(); });
    // Only the label inside the link is kept. The link's layout has made the link its parent,
    // which is how showTexts finds its way back to the link.
    alternate_ = link->findChild<TextSwapView*>();
    buttonRow->addWidget(new PressableView(link), 0, Qt::AlignVCenter);
    buttonRow->addStretch();
    auto* done = new QPushButton(text("sender.pointer_home.done"));
    done->setObjectName("pointerHome.done");
    done->setDefault(true);
    done->setAutoDefault(true);
    done->setFont(kitFont(13));
    done->setFixedHeight(28);
    done->setStyleSheet(QString("QPushButton { color: %1; background: %2; border: none; border-radius: 7px;"
                                " padding: 0 14px; }")
                            .arg(kitColor(this, TWColorToken::onAccent).name(QColor::HexArgb),
                                 kitColor(this, TWColorToken::accent).name(QColor::HexArgb)));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttonRow->addWidget(done, 0, Qt::AlignVCenter);
    column->addWidget(arriving(buttons, sources_.arrives, 4, ArriveRole::part));
    // Done and every other way of closing end in the same place.
    connect(this, &QDialog::finished, this, [this](int) {
        if (sources_.done) sources_.done();
    });
    // Has to come last: it writes to the steps, the note and the link, and measures the finished
    // column.
    showTexts();
}

// Brings everything that depends on the way up to date, then resizes the sheet. It runs at the end
// of construction and after each switch.
void PointerHomeConnectSheet::showTexts() {
    const auto keys = PointerHomeSheetKeys::make(sources_.pairs, method_);
    for (int i = 0; i < 3; ++i) {
        steps_[i]->setText(text(keys.steps[i]));
        fit(steps_[i], kStepTextWidth);
    }
    QStringList note;
    for (const auto& key : keys.note) note << text(key);
    note_->setText(note.join(' '));
    fit(note_, kContentWidth);
    if (alternate_) {
        // Goes through the link rather than setting the label directly, so that the underline's
        // width and the spoken name change with the text.
        if (auto* link = dynamic_cast<MethodLink*>(alternate_->parentWidget())) link->setLabel(text(keys.alternate));
    }
    // The wrapped lines decide the sheet's height.
    // Inner layouts first, so that each holds its new size before the next one up reads it.
    const auto inner = findChildren<QWidget*>();
    // findChildren lists a parent before its own children, so walking the list backwards reaches
    // the innermost widgets first.
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
        (*it)->updateGeometry();
        if (auto* l = (*it)->layout()) {
            // Invalidating drops the cached size hints and activating lays out at once, instead of
            // waiting for the event loop; otherwise the height below could come from the old
            // texts.
            l->invalidate();
            l->activate();
        }
    }
    if (auto* column = layout()) {
        column->invalidate();
        column->activate();
        // The total hint includes the column's margins. As the height is fixed, it has to be set
        // again here to let the sheet grow or shrink.
        setFixedHeight(column->totalSizeHint().height());
    }
}

void PointerHomeConnectSheet::switchMethod() {
    method_ = other(method_);
    // The drawing is told the new way and keeps the old one itself for the fade. An empty
    // motionMode counts as full motion.
    art_->setMethod(method_, sources_.motionMode ? sources_.motionMode() : TWKitMotionMode::full);
    showTexts();
}

}  // namespace tarnwick
