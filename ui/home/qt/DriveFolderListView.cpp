/*
 * Turns a list of drawn folder rows into widgets, once, in the constructor; a changed list needs a
 * new view. Rows are built by makeRow and, unless the mode is still, wrapped in a PresenceView
 * that opens arriving rows and closes leaving ones. When a leaving row's time is up, a timer hands
 * its id to onGone, so that the owner can update its bookkeeping. The callbacks are looked up at
 * the moment they are needed, so they can be set after construction.
 */
#include "ui/home/qt/DriveFolderListView.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "kit/MotionPatterns.hpp"
#include "kit/MotionTrack.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/home/qt/HomeTinted.hpp"

namespace tarnwick {
namespace {

constexpr BezierPoints kSoft{0.42, 0, 0.58, 1};

// A row's arrival and leaving: height and fade together in, fade then height out.
PresencePlan rowPlan(TWKitMotionMode mode) {
    PresencePlan plan;
    // Reduced mode animates the opacity alone and leaves the height out. Still mode does not come
    // here, since the constructor adds its rows without a presence.
    if (mode == TWKitMotionMode::reduced) {
        plan.openHeight = std::nullopt;
        plan.openFade = {TWKitCurve::inOut, 160};
        plan.closeFade = {TWKitCurve::inOut, 160};
        plan.closeHeight = std::nullopt;
        return plan;
    }
    plan.openHeight = KitAnimation::curve(kSoft, 240);
    plan.openFade = {TWKitCurve::out, 240};
    plan.closeFade = {TWKitCurve::in, 160};
    plan.closeHeight = KitAnimation::curve(kSoft, 240);
    // The height waits 160 ms, the length of the fade, so a row has faded out before its space
    // closes. leavingMs repeats these numbers: change both together.
    plan.closeHeightDelayMilliseconds = 160;
    return plan;
}

// The mounted parts: room opens first, then the parts fade in after the row's delay.
PresencePlan partsPlan(TWKitMotionMode mode, int64_t index) {
    PresencePlan plan;
    if (mode == TWKitMotionMode::reduced) {
        plan.openHeight = std::nullopt;
        plan.openFade = {TWKitCurve::inOut, 200};
        return plan;
    }
    plan.openHeight = KitAnimation::curve(kSoft, 140);
    plan.openFade = {TWKitCurve::out, 240};
    plan.openFadeDelayMilliseconds = static_cast<int>(DriveFolderList::revealDelayMs(index));
    return plan;
}

}  // namespace

// Must match the closing half of rowPlan: fade, then height in full mode, 160 + 240 = 400, and the
// fade alone in reduced mode. A shorter time would report a row as gone while it is still closing.
int DriveFolderListView::leavingMs(TWKitMotionMode mode) {
    switch (mode) {
        case TWKitMotionMode::still: return 0;
        case TWKitMotionMode::reduced: return 160;
        case TWKitMotionMode::full: return 160 + 240;
    }
    return 0;
}

DriveFolderListView::DriveFolderListView(const std::vector<DriveFolderList::Drawn>& rows,
                                         const std::set<std::string>& mountedBefore, Labels labels,
                                         TWKitMotionMode mode, QWidget* parent)
    : QWidget(parent) {
    setObjectName("drive.folders");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto& row : rows) {
        const auto& f = row.slot.folder;
        // The parts fade in on their own only in a row that is not itself arriving, because an
        // arriving row brings them in with its own motion. A mounted folder with id a that is
        // missing from mountedBefore fades its parts in; once a later list is built with a in the
        // set, they are drawn plainly.
        const bool partsAppear = f.mounted && f.connected && !row.arrives && !mountedBefore.count(row.slot.id);
        QWidget* widget = makeRow(row, partsAppear, labels, mode);
        if (mode == TWKitMotionMode::still) {
            // Still mode has no closing motion, so a leaving row is not shown at all.
            if (!row.leaving) column->addWidget(widget);
            else delete widget;
            continue;
        }
        // An arriving row starts closed, so that setShown(true) below has something to open; the
        // others start open.
        auto* presence = new PresenceView(widget, !row.arrives, rowPlan(mode));
        presence->setObjectName(QString("drive.folder.%1").arg(row.place));
        column->addWidget(presence);
        if (row.arrives) presence->setShown(true);
        if (row.leaving) {
            presence->setAttribute(Qt::WA_TransparentForMouseEvents);
            presence->setShown(false);
            // The view is the timer's context, so a view that is replaced early never reports. The
            // next view starts a timer of its own for a row that is still leaving.
            QTimer::singleShot(leavingMs(mode), this, [this, id = row.slot.id] {
                if (onGone) onGone(id);
            });
        }
    }
}

QWidget* DriveFolderListView::makeRow(const DriveFolderList::Drawn& row, bool partsAppear, const Labels& labels,
                                      TWKitMotionMode mode) {
    const auto& f = row.slot.folder;
    auto* r = new TarnPageRow(row.place == 0);
    auto* tile = makeFeatureTile(f.isDisk ? TarnGlyph::drive : TarnGlyph::folder);
    r->add(tile);
    auto* text = new QWidget;
    auto* stack = new QVBoxLayout(text);
    stack->setContentsMargins(0, 0, 0, 0);
    if (!f.connected) {
        // An unplugged disk: dimmed, its name and why, and a way to remove it.
        auto* dim = new QGraphicsOpacityEffect(tile);
        dim->setOpacity(0.5);
        tile->setGraphicsEffect(dim);
        stack->setSpacing(2);
        for (auto* words : {new KitText(qs(f.name), kitFont(13), TWColorToken::text3),
                            new KitText(qs(f.value), kitFont(11), TWColorToken::text2)}) {
            words->setWrap(true);  // a disk's own name, however long
            stack->addWidget(words);
        }
        r->add(text, 1);
        // Only a disk gets the dot and the remove button; any other unconnected folder shows just
        // its tile and words.
        if (f.isDisk) {
            r->add(new TarnStatusDot(DotTone::off));
            auto* remove = homeControl<QPushButton>(labels.remove);
            remove->setObjectName(QString("drive.remove.%1").arg(row.slot.index));
            remove->setEnabled(labels.buttonsEnabled);
            connect(remove, &QPushButton::clicked, this, [this, name = f.name] {
                if (removeAction) removeAction(name);
            });
            r->add(remove);
        }
        return r;
    }
    stack->setSpacing(0);
    stack->addWidget(new PageLabel(qs(f.name)));
    const bool parts = f.mounted;
    if (!f.value.empty()) {
        auto* line = new KitText(qs(driveSmallLineText(f.value)), kitFont(11), TWColorToken::text2);
        line->setWrap(true);
        line->setContentsMargins(0, 2, 0, 0);
        if (parts && partsAppear && mode != TWKitMotionMode::still) {
            // Uses the same plan and index as the button group below, so both halves of the row
            // fade in together.
            auto* presence = new PresenceView(line, false, partsPlan(mode, row.slot.index));
            stack->addWidget(presence);
            presence->setShown(true);
        } else {
            stack->addWidget(line);
        }
    }
    r->add(text, 1);
    if (parts) {
        auto* group = new QWidget;
        auto* h = new QHBoxLayout(group);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new TarnStatusDot(DotTone::ok), 0, Qt::AlignVCenter);
        auto* show = homeControl<QPushButton>(labels.showFolder);
        show->setObjectName(QString("drive.show.%1").arg(row.slot.index));
        show->setEnabled(labels.buttonsEnabled);
        connect(show, &QPushButton::clicked, this, [this, index = row.slot.index] {
            if (showFolderAction) showFolderAction(index);
        });
        h->addWidget(show);
        if (partsAppear && mode != TWKitMotionMode::still) {
            auto* presence = new PresenceView(group, false, partsPlan(mode, row.slot.index));
            r->add(presence);
            presence->setShown(true);
        } else {
            r->add(group);
        }
    }
    return r;
}

}  // namespace tarnwick
