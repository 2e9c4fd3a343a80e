/*
 * Builds a fixed-width card with one row per extra and fades the rows in one after another. The
 * constructor gives each row a share of 1, so the list stands complete if no arrival runs. The
 * first show decides whether to animate: it puts an opacity effect on each row, places the rows at
 * the start and subscribes to the clock. From then on place() turns the time into a share per row,
 * which drives the row's opacity and margins and the separator that paintEvent draws above it.
 */
#include "ui/setup/qt/SetupDoneChecklist.hpp"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "kit/KitTokens.hpp"
#include "kit/MotionClock.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/setup/qt/SetupChecklist.hpp"

namespace tarnwick {
namespace {

// The mark of an extra that is not on: an empty ring.
class EmptyMark : public QWidget {
public:
    EmptyMark() { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kitColor(this, TWColorToken::setupText3), 1.5));
        // The 1.5 pen is centred on the path, so the 0.75 inset puts the stroke's outer edge on
        // the widget's edge: 0.75 + 20.5 + 0.75 = 22.
        p.drawEllipse(QRectF(0.75, 0.75, 20.5, 20.5));
    }
};

// The row's set-up button: a small rounded plate with its title.
class SetUpButton : public QAbstractButton {
public:
    explicit SetUpButton(const QString& title) {
        setText(title);
        setFont(kitFont(14, KitFonts::Weight::medium));
        setCursor(Qt::PointingHandCursor);
        // Padding of 17.7 on each side, rounded up so that the title is not squeezed: a title 50.2
        // wide gives 85.6, so the button is 86 wide.
        const double width = QFontMetricsF(font()).horizontalAdvance(title) + 2 * 17.7;
        setFixedSize(static_cast<int>(std::ceil(width)), 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath plate = roundedPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 7.3);
        p.fillPath(plate, kitColor(this, TWColorToken::setupControl));
        p.strokePath(plate, QPen(kitColor(this, TWColorToken::controlEdge), 0.5));
        p.setPen(kitColor(this, TWColorToken::setupText1));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

std::string titleKey(SetupExtra extra) {
    switch (extra) {
    case SetupExtra::sound: return "sender.setup.done.sound";
    case SetupExtra::camera: return "sender.camera.title";
    case SetupExtra::folders: return "sender.setup.done.folders";
    }
    return {};
}

}  // namespace

SetupDoneChecklist::SetupDoneChecklist(std::vector<SetupDoneRow> rows, Text text, std::function<void(SetupExtra)> setUp,
                                       bool arrives, QWidget* parent)
    : QWidget(parent), arrives_(arrives) {
    setObjectName("setup.doneChecklist");
    setFixedWidth(374);
    // Without a text function the key itself is shown.
    auto say = [&](const std::string& key) { return qs(text ? text(key, {}) : key); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const SetupDoneRow& entry = rows[i];
        // The extra's enum value, not the row index, so the button's name stays tied to its extra
        // whatever the order of the rows.
        const int position = static_cast<int>(entry.extra);
        auto* row = new QWidget(this);
        row->setObjectName(QString("setup.done.row%1").arg(i));
        row->setMinimumHeight(40);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 8, 14, 8);
        line->setSpacing(12);
        if (entry.on) line->addWidget(new SetupStepMark(position, SetupMark::done, nullptr, row), 0, Qt::AlignVCenter);
        else line->addWidget(new EmptyMark, 0, Qt::AlignVCenter);
        const QString title = say(titleKey(entry.extra));
        line->addWidget(new KitText(title, kitFont(13), TWColorToken::setupText1, row), 1, Qt::AlignVCenter);
        if (entry.on) {
            auto* pill = makeStatusPill(say("sender.setup.extra.status_on"), TWStatus::ok, row);
            pill->setObjectName("setup.done.on");
            line->addWidget(pill, 0, Qt::AlignVCenter);
        } else {
            auto* button = new SetUpButton(say("sender.setup.done.set_up"));
            button->setObjectName(QString("setup.done.set-up.%1").arg(position));
            // Queued, so setUp runs after the click has been handled and may replace this list.
            // The row is the context: a call still waiting is dropped if the row is destroyed
            // first.
            QObject::connect(button, &QAbstractButton::clicked, row, [setUp, extra = entry.extra] {
                if (setUp) setUp(extra);
            }, Qt::QueuedConnection);
            line->addWidget(button, 0, Qt::AlignVCenter);
        }
        row->setAccessibleName(title);
        column->addWidget(row);
        rows_.push_back({row, 1});
    }
}

void SetupDoneChecklist::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show can start the arrival; hiding and showing again does not replay it.
    if (started_) return;
    started_ = true;
    MotionClock* clock = MotionWindow::clockOf(this);
    if (!arrives_ || !clock || MotionWindow::contextOf(this).mode() == TWKitMotionMode::still) return;
    start_ = clock->now();
    for (auto& row : rows_) {
        auto* fade = new QGraphicsOpacityEffect(row.widget);
        row.widget->setGraphicsEffect(fade);
    }
    // Sets the starting pose before the first frame, so the rows do not flash up fully arrived.
    place(start_);
    frames_ = clock->frames([this](double now) {
        place(now);
        return std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.share < 1; });
    });
}

void SetupDoneChecklist::place(double nowMs) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        // Row 2 starts at 240 + 2 * 80 = 400 ms and has arrived at 720 ms.
        const double delay = kFirstDelayMs + kStepDelayMs * static_cast<double>(i);
        row.share = easedProgress(TWKitCurve::out, nowMs - start_ - delay, kArrivalMs);
        if (auto* fade = dynamic_cast<QGraphicsOpacityEffect*>(row.widget->graphicsEffect())) fade->setOpacity(row.share);
        const int shift = static_cast<int>(std::lround((1 - row.share) * kShift));
        // Opposite changes keep the content's width while it slides. At share 0 the margins are 8
        // and 20, at 0.5 they are 11 and 17, at 1 both are 14.
        row.widget->layout()->setContentsMargins(14 + shift, 8, 14 - shift, 8);
    }
    // The separators are painted by the card, not by the rows, so the card needs its own repaint.
    update();
}

void SetupDoneChecklist::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = roundedPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10);
    painter.fillPath(card, kitColor(this, TWColorToken::group));
    painter.strokePath(card, QPen(kitColor(this, TWColorToken::setupSeparator), 0.5));
    for (size_t i = 1; i < rows_.size(); ++i) {
        // The separator arrives with its row.
        painter.setOpacity(rows_[i].share);
        painter.fillRect(QRectF(14, rows_[i].widget->y(), width() - 28, 0.5), kitColor(this, TWColorToken::setupSeparator));
    }
}

}  // namespace tarnwick
