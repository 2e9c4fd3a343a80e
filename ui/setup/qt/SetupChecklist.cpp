/*
 * Shows the setup steps as rows and keeps their animations going when the page around them is
 * rebuilt. New marks enter through setMarks, which updates the row's mark, spoken label and pill
 * and stores the mark in the shared Memory. A mark plays in two stages: setMark shows the old face
 * and queues a timer, then playChange takes the start from the window's clock and runFrom counts
 * the time through. A list built on an earlier Memory with as many rows starts from the stored
 * marks and holds its own back until it is shown.
 */
#include "ui/setup/qt/SetupChecklist.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "kit/KitTokens.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"

namespace tarnwick {
namespace {

using W = KitFonts::Weight;
constexpr int kMarkSize = 22;

}  // namespace

// ---- the mark

SetupStepMark::SetupStepMark(int number, SetupMark mark, std::shared_ptr<Play> play, QWidget* parent)
    : QWidget(parent), number_(number), shown_(mark), play_(std::move(play)) {
    setFixedSize(kMarkSize, kMarkSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!play_) return;
    // A stored change is resumed only if it leads to this very mark and has both an old face and a
    // start time. Anything else resets the record, and the mark rests in its final state.
    if (play_->mark != mark || !play_->previous || !play_->startMs) {
        *play_ = Play{mark, std::nullopt, std::nullopt};
        return;
    }
    // The row's change was playing on the page this one replaces: it goes on.
    previous_ = play_->previous;
    // Until the timer fires the mark paints the beginning of the change. The clock is looked up
    // one event-loop turn later because it is found through the window, which a widget under
    // construction may not be in yet.
    milliseconds_ = 0;
    const double start = *play_->startMs;
    const uint64_t generation = generation_;
    QPointer<SetupStepMark> self(this);
    QTimer::singleShot(0, this, [self, generation, start] {
        // A setMark call made before the timer fires raises the generation, so this resume is
        // dropped and cannot disturb the newer change.
        if (self && self->generation_ == generation) self->runFrom(start);
    });
}

TWKitMotionMode SetupStepMark::mode() const { return MotionWindow::contextOf(this).mode(); }

void SetupStepMark::setMark(SetupMark mark) {
    if (mark == shown_) return;
    const SetupMark old = shown_;
    const uint64_t generation = ++generation_;
    shown_ = mark;
    // Ends the frames of a change still running; they would otherwise go on writing milliseconds_
    // with the old start time.
    frames_.reset();
    // The record has no start until playChange runs. A page rebuilt in between finds it incomplete
    // and shows the new mark at rest.
    if (play_) *play_ = Play{mark, std::nullopt, std::nullopt};
    // When the step marks' rules or the motion mode rule out a play, the old face is dropped and
    // the time set to its end, which is also the resting state.
    if (!StepMarks::plays(old, mark, mode())) {
        previous_.reset();
        milliseconds_ = StepMarks::changeMilliseconds;
        update();
        return;
    }
    previous_ = old;
    milliseconds_ = 0;
    update();
    QPointer<SetupStepMark> self(this);
    QTimer::singleShot(0, this, [self, generation] {
        if (self) self->playChange(generation);
    });
}

// Second stage of setMark. Several marks set within one turn queue several timers, but only the
// one carrying the latest generation gets past the check.
void SetupStepMark::playChange(uint64_t generation) {
    if (generation != generation_) return;  // a newer change took over
    MotionClock* clock = MotionWindow::clockOf(this);
    if (!clock) {
        milliseconds_ = StepMarks::changeMilliseconds;
        update();
        return;
    }
    const double start = clock->now();
    // From here on the record is complete, so a mark that replaces this one can resume from the
    // same start.
    if (play_) *play_ = Play{shown_, previous_, start};
    runFrom(start);
}

// Shared by fresh and resumed changes, so the start may lie in the past: a change begun at 1000 ms
// and resumed at 1120 ms continues 120 ms in. Without a clock the mark jumps to its end, since no
// frame would ever move it on.
void SetupStepMark::runFrom(double startMs) {
    MotionClock* clock = MotionWindow::clockOf(this);
    if (!clock) {
        milliseconds_ = StepMarks::changeMilliseconds;
        update();
        return;
    }
    // The lower bound covers a start that lies ahead of this clock, and the upper one a change
    // that ran out while the page was being rebuilt; in that case no frames are requested.
    milliseconds_ = std::clamp(clock->now() - startMs, 0.0, StepMarks::changeMilliseconds);
    update();
    if (milliseconds_ >= StepMarks::changeMilliseconds) return;
    frames_ = clock->frames([this, startMs](double now) {
        milliseconds_ = std::min(StepMarks::changeMilliseconds, now - startMs);
        update();
        return milliseconds_ < StepMarks::changeMilliseconds;
    });
}

StepMarkPose SetupStepMark::pose() const { return StepMarks::pose(shown_, previous_, mode(), milliseconds_); }

// Draws one complete face at the given opacity. With onGroup, a disc in the group colour goes
// under it, so that a translucent fill does not let the older face below show through once the
// fade is complete.
void SetupStepMark::paintFace(QPainter& painter, SetupMark mark, double tick, bool onGroup, double opacity) {
    if (opacity <= 0) return;
    painter.save();
    painter.setOpacity(opacity);
    const QRectF circle(0, 0, kMarkSize, kMarkSize);
    painter.setPen(Qt::NoPen);
    if (onGroup) {
        painter.setBrush(kitColor(this, TWColorToken::group));
        painter.drawEllipse(circle);
    }
    const TWColorToken fill = mark == SetupMark::done      ? TWColorToken::okFill
                              : mark == SetupMark::current ? TWColorToken::accent
                                                           : TWColorToken::selection;
    painter.setBrush(kitColor(this, fill));
    painter.drawEllipse(circle);
    painter.setFont(kitFont(11.5, W::semibold));
    if (mark == SetupMark::done) {
        const QString glyph(QChar(0x2713));
        const QFontMetricsF metrics(painter.font());
        const double glyphWidth = metrics.horizontalAdvance(glyph);
        const double left = (kMarkSize - glyphWidth) / 2;
        // The tick is revealed from left to right by widening the clip. A glyph 8 wide starts at
        // (22 − 8) / 2 = 7, so a tick of 0.5 shows it from 7 to 11.
        painter.setClipRect(QRectF(left, 0, std::clamp(tick, 0.0, 1.0) * glyphWidth, kMarkSize));
        painter.setPen(kitColor(this, TWColorToken::ok));
        painter.drawText(circle, Qt::AlignCenter, glyph);
    } else {
        painter.setPen(kitColor(this, mark == SetupMark::current ? TWColorToken::setupOnAccent : TWColorToken::setupText2));
        painter.drawText(circle, Qt::AlignCenter, QString::number(number_));
    }
    painter.restore();
}

void SetupStepMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StepMarkPose p = pose();
    // Moving the origin to the centre and back makes the mark grow and shrink around its middle
    // instead of its top left corner.
    painter.translate(kMarkSize / 2.0, kMarkSize / 2.0);
    painter.scale(p.scale, p.scale);
    painter.translate(-kMarkSize / 2.0, -kMarkSize / 2.0);
    // The old face stays fully opaque until the fade reaches 1, and the new one fades in over it.
    // If both were faded, at 0.5 each, a quarter of the background would shine through.
    const double oldOpacity = p.fade < 1 ? 1 : 0;
    if (previous_ && oldOpacity > 0) {
        paintFace(painter, *previous_, 1, false, oldOpacity);
        paintFace(painter, shown_, p.tick, true, std::clamp(p.fade, 0.0, 1.0));
    } else {
        paintFace(painter, shown_, p.tick, false, 1);
    }
}

// ---- the list

SetupChecklist::SetupChecklist(std::vector<SetupChecklistItem> items, std::string allowed, bool plays,
                               std::shared_ptr<Memory> memory, QWidget* parent)
    : QWidget(parent), allowed_(std::move(allowed)), plays_(plays), memory_(std::move(memory)) {
    setObjectName("setup.checklist");
    setFixedWidth(374);
    if (memory_) {
        const size_t n = items.size();
        // The row count is the only test of whether the memory fits; titles are not compared. With
        // another count the whole memory starts afresh, including the settled flag and the pills.
        if (memory_->marks.size() == n) {
            // The page was rebuilt: start from the marks it showed and play the change once shown.
            std::vector<SetupMark> marks;
            for (size_t i = 0; i < n; ++i) {
                marks.push_back(items[i].mark);
                // The row is built with its old mark, because setMark ignores a mark equal to the
                // one shown and would then play nothing.
                items[i].mark = memory_->marks[i];
            }
            pendingMarks_ = std::move(marks);
            settled_ = memory_->settled;
        } else {
            *memory_ = Memory{};
            for (const auto& item : items) memory_->marks.push_back(item.mark);
        }
        // These three run parallel to the rows and are indexed by row number below. On a memory
        // that was kept the resizes change nothing, and running plays survive.
        memory_->plays.resize(n);
        memory_->pills.resize(n);
        memory_->pillsArrive.resize(n, false);
        for (auto& play : memory_->plays)
            if (!play) play = std::make_shared<SetupStepMark::Play>();
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (size_t i = 0; i < items.size(); ++i) {
        Row row;
        row.item = items[i];
        row.widget = new SpokenGroup(this);
        row.widget->setObjectName(QString("setup.checklist.row%1").arg(i));
        row.widget->setMinimumHeight(40);
        row.widget->setAccessibleName(qs(setupChecklistRowLabel(static_cast<int>(i) + 1, row.item.title,
                                                                row.item.detail, row.item.mark, allowed_)));
        auto* line = new QHBoxLayout(row.widget);
        line->setContentsMargins(14, 8, 14, 8);
        line->setSpacing(12);
        row.mark = new SetupStepMark(static_cast<int>(i) + 1, row.item.mark, memory_ ? memory_->plays[i] : nullptr,
                                     row.widget);
        line->addWidget(row.mark);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The texts wrap within the row rather than run past the card.
        auto* title = new KitText(qs(row.item.title), kitFont(13), TWColorToken::setupText1, row.widget);
        title->setObjectName("setup.checklist.title");
        title->setWrap(true);
        texts->addWidget(title);
        if (!row.item.detail.empty()) {
            auto* detail = new KitText(qs(row.item.detail), kitFont(11), TWColorToken::setupText2, row.widget);
            detail->setObjectName("setup.checklist.detail");
            detail->setWrap(true);
            texts->addWidget(detail);
        }
        line->addLayout(texts, 1);
        column->addWidget(row.widget);
        rows_.push_back(row);
    }
    // Runs after the rows are built because updatePill works on rows_. A rebuilt list still
    // carries its old marks here, so pills already showing come back before the change plays.
    for (size_t i = 0; i < rows_.size(); ++i) updatePill(i);
}

void SetupChecklist::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The held marks are taken out before they are applied, so showing the list again does not
    // play them a second time.
    if (pendingMarks_) {
        const auto marks = std::move(*pendingMarks_);
        pendingMarks_.reset();
        setMarks(marks);
    }
    // The list settles one turn after its first show. Rows already done by then have their pill in
    // place, and rows done later bring theirs in.
    if (!plays_ || settled_) return;
    QPointer<SetupChecklist> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->settled_ = true;
        if (self->memory_) self->memory_->settled = true;
    });
}

// Lengths may differ: surplus marks are ignored and rows without a mark stay as they are, so two
// marks on a list of three rows leave the third alone.
void SetupChecklist::setMarks(const std::vector<SetupMark>& marks) {
    for (size_t i = 0; i < rows_.size() && i < marks.size(); ++i) {
        Row& row = rows_[i];
        row.item.mark = marks[i];
        row.mark->setMark(marks[i]);
        if (memory_) memory_->marks[i] = marks[i];
        row.widget->setAccessibleName(qs(setupChecklistRowLabel(static_cast<int>(i) + 1, row.item.title,
                                                                row.item.detail, row.item.mark, allowed_)));
        spokenTextChanged(row.widget);
        updatePill(i);
    }
}

void SetupChecklist::updatePill(size_t index) {
    Row& row = rows_[index];
    const bool wanted = row.item.mark == SetupMark::done && !allowed_.empty();
    if (!wanted) {
        // Deleting the widget also removes it from the row's layout. Dropping its arrival record
        // lets a row that becomes done again decide anew whether its pill arrives.
        delete row.pill;
        row.pill = nullptr;
        if (memory_) memory_->pills[index].reset();
        return;
    }
    // Keeps an arrival under way from restarting when the same marks are set again.
    if (row.pill) return;
    // A row done after the list settled brings its pill in; one done before shows it at once.
    std::shared_ptr<SetupArrival::Memory> arrival;
    bool arrives = plays_ && settled_;
    if (memory_) {
        // Whether the pill arrives is decided once and remembered. Otherwise a rebuild after
        // settling would take a pill that had been there from the start for a new one and fade it
        // in.
        if (!memory_->pills[index]) {
            memory_->pills[index] = std::make_shared<SetupArrival::Memory>();
            memory_->pillsArrive[index] = arrives;
        }
        arrival = memory_->pills[index];
        arrives = memory_->pillsArrive[index];
    }
    QWidget* pill = makeStatusPill(qs(allowed_), TWStatus::ok);
    pill->setObjectName("setup.checklist.pill");
    // An arriving pill starts at share 0, waits 260 ms and then rises 6 over 300 ms, so in full
    // motion it is in place after 560 ms. The others start at share 1 and do not play.
    row.pill = new SetupArrival(pill, TWKitTiming{TWKitCurve::out, 300}, 260, QPointF(0, 6), arrives ? 0 : 1, arrives,
                                arrival, row.widget);
    // The cast holds because the constructor gives each row a QHBoxLayout.
    static_cast<QHBoxLayout*>(row.widget->layout())->addWidget(row.pill, 0, Qt::AlignVCenter);
}

void SetupChecklist::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the 0.5 pen width, so the whole border falls inside the widget and is not clipped.
    const QPainterPath card = roundedPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10);
    painter.fillPath(card, kitColor(this, TWColorToken::group));
    painter.strokePath(card, QPen(kitColor(this, TWColorToken::setupSeparator), 0.5));
    for (size_t i = 1; i < rows_.size(); ++i)
        painter.fillRect(QRectF(14, rows_[i].widget->y(), width() - 28, 0.5), kitColor(this, TWColorToken::setupSeparator));
}

}  // namespace tarnwick
