/*
 * Draws the drive page and keeps it in step with the drive's state. makeDrivePage reads the feed
 * into a DrivePageContent and builds a DrivePageView; later notices and session changes read the
 * feed again and pass the result to setContent. The view has a header that stays and five optional
 * parts, which open, close or rebuild as the content asks, while the status is updated in place so
 * that its motion carries on. The functions that fill the parts read content_, so it must be
 * replaced before a part is set.
 */
#include "ui/home/qt/DrivePage.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QVBoxLayout>

#include "kit/MotionPatterns.hpp"
#include "kit/MotionTrack.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/home/qt/DriveFolderListView.hpp"
#include "ui/home/qt/HomeFollowsSession.hpp"
#include "ui/home/qt/HomeTinted.hpp"

namespace tarnwick {
namespace {

using Content = DrivePageContent;

// Every optional part opens on a soft curve and closes by fading first.
PresencePlan partPlan() {
    // Closing takes 400 ms in all: the fade ends at 160 and the height starts there, so the words
    // are gone before their space shrinks.
    PresencePlan plan;
    const BezierPoints height{0.42, 0, 0.58, 1};
    plan.openHeight = KitAnimation::curve(height, 240);
    plan.openFade = {TWKitCurve::out, 240};
    plan.openFadeDelayMilliseconds = 0;
    plan.closeFade = {TWKitCurve::in, 160};
    plan.closeHeight = KitAnimation::curve(height, 240);
    plan.closeHeightDelayMilliseconds = 160;
    return plan;
}

QPushButton* button(const std::string& title, bool enabled, std::function<void()> action) {
    auto* b = homeControl<QPushButton>(qs(title));
    b->setEnabled(enabled);
    // The button is both sender and context, so the connection and the action it holds end with
    // the button. With an empty action a click does nothing.
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] {
        if (action) action();
    });
    return b;
}

HintTone toneOf(Content::Tint tint) {
    switch (tint) {
        case Content::Tint::amber: return HintTone::amber;
        case Content::Tint::red: return HintTone::bad;
        case Content::Tint::none: return HintTone::plain;
    }
    return HintTone::plain;
}

// The arrival of a page part, staggered by its place.
QWidget* arriving(QWidget* child, int index) { return new ArriveView(child, index, ArriveRole::part); }

DotTone dotOf(Content::Mark mark) {
    switch (mark) {
        case Content::Mark::ok: return DotTone::ok;
        case Content::Mark::amber: return DotTone::amber;
        case Content::Mark::bad: return DotTone::bad;
        case Content::Mark::ring:
        case Content::Mark::spinner: return DotTone::off;
    }
    return DotTone::off;
}

}  // namespace

// The status value: a spinner or a dot beside a text that swaps in with the
// kit's text motion; it shakes once per fall into a bad state and breathes
// amber while the drive waits on files in use.
class DrivePageView::StatusValue : public QWidget {
public:
    explicit StatusValue(const Content::Status& status) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        spinner_ = new TarnSpinner(12, 1.6, true);
        spinner_->setObjectName("drive.spinner");
        dot_ = new TarnStatusDot(dotOf(status.mark));
        text_ = new TextSwapView(qs(status.text), kitFont(13), TWColorToken::text2);
        text_->setAlignment(Qt::AlignRight);
        text_->setObjectName("drive.status.text");
        line->addWidget(spinner_, 0, Qt::AlignVCenter);
        line->addWidget(dot_, 0, Qt::AlignVCenter);
        line->addWidget(text_, 0, Qt::AlignVCenter);
        setMark(status.mark);
    }
    void set(const Content::Status& status) {
        setMark(status.mark);
        text_->setText(qs(status.text));
    }

private:
    // Spinner and dot share the place before the text, and exactly one of them is visible. The
    // spinner is also stopped while it is hidden.
    void setMark(Content::Mark mark) {
        spinner_->setVisible(mark == Content::Mark::spinner);
        spinner_->setAnimating(mark == Content::Mark::spinner);
        dot_->setVisible(mark != Content::Mark::spinner);
        dot_->setTone(dotOf(mark));
    }

    TarnSpinner* spinner_;
    TarnStatusDot* dot_;
    TextSwapView* text_;
};

// One part that opens and closes; while closing it keeps its last content.
struct DrivePageView::Part {
    // The nesting runs from arrival through presence and holder to the filled content. The widgets
    // belong to Qt once they are in the column; this struct only points to them.
    QWidget* holder = nullptr;
    QVBoxLayout* layout = nullptr;
    PresenceView* presence = nullptr;
    ArriveView* arrival = nullptr;
    std::function<void(QWidget*)> fill;
    // Where set, a change updates the built content in place instead of building it again.
    std::function<void()> refresh;
    bool built = false;

    // `index`: the part's place in the page's staggered arrival.
    Part(QVBoxLayout* column, double gap, int index, std::function<void(QWidget*)> f) : fill(std::move(f)) {
        holder = new QWidget;
        layout = new QVBoxLayout(holder);
        // The gap above the part is a margin inside the holder and not spacing in the column, so
        // it closes together with the part and leaves no hole behind.
        layout->setContentsMargins(1, static_cast<int>(gap), 1, 1);
        layout->setSpacing(0);
        presence = new PresenceView(holder, false, partPlan());
        arrival = new ArriveView(presence, index, ArriveRole::part);
        column->addWidget(arrival);
    }
    // A part that is present and changed is refreshed or rebuilt; refresh has to wait for the
    // first build, because it works on widgets that fill made. A part that is present but
    // unchanged is only kept open. An absent part is closed without touching its content, whatever
    // `changed` says, so the old words stay readable during the fade.
    void set(bool present, bool changed) {
        if (present && changed && built && refresh) {
            refresh();
        } else if (present && changed) {
            built = true;
            while (auto* item = layout->takeAt(0)) {
                if (auto* w = item->widget()) {
                    w->hide();
                    // A click inside this content can lead to its own replacement, so the widget
                    // is hidden now and deleted only when control is back in the event loop.
                    // takeAt gives up ownership of the layout item, so that is deleted by hand.
                    w->deleteLater();
                }
                delete item;
            }
            auto* inner = new QWidget;
            fill(inner);
            layout->addWidget(inner);
            holder->adjustSize();
            presence->updateGeometry();
        }
        presence->setShown(present);
    }
};

DrivePageView::DrivePageView(DrivePageContent content, Actions actions, QWidget* parent)
    : QWidget(parent), content_(std::move(content)), actions_(std::move(actions)) {
    setObjectName("drive.page");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(arriving(makeHeader(), 0));
    offNote_ = std::make_unique<Part>(column, kSectionGap, 1, [this](QWidget* w) {
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(makePageFootnote(qs(content_.offNote.value_or(""))));
    });
    status_ = std::make_unique<Part>(column, kSectionGap, 1, [this](QWidget* w) { fillStatus(w); });
    status_->refresh = [this] { refreshStatus(); };
    // Decides only the sign-in part's place in the arrival: 4 behind a disks part, 3 when there is
    // none. It is read once, so disks that turn up later do not move it.
    const bool disks = content_.details && !content_.details->disks.empty();
    folders_ = std::make_unique<Part>(column, kSectionGap, 2, [this](QWidget* w) { fillFolders(w); });
    disks_ = std::make_unique<Part>(column, kSectionGap, 3, [this](QWidget* w) { fillDisks(w); });
    signIn_ = std::make_unique<Part>(column, kSectionGap, disks ? 4 : 3, [this](QWidget* w) { fillSignIn(w); });
    column->addStretch(1);
    // Comes last because it sets every part and the error line, which must all exist by then.
    showFirst();
}

// Defined here because Part is complete only in this file, and the unique_ptr members need the
// complete type to delete it.
DrivePageView::~DrivePageView() = default;

QWidget* DrivePageView::makeHeader() {
    auto* group = new PageGroup;
    group->setObjectName("drive.header");
    auto* row = new TarnPageRow(true);
    row->add(makeFeatureTile(TarnGlyph::drive));
    row->add(new PageLabel(qs(content_.title), qs(content_.detail)), 1);
    switch_ = new SpringSwitch(content_.switchOn);
    switch_->setObjectName("drive.switch");
    // The page keeps its position: the next content shows the drive's answer.
    switch_->onToggle = [this](bool on) {
        if (actions_.switchAction) actions_.switchAction(on);
    };
    row->add(switch_);
    group->addRow(row);
    errorLine_ = new PageHintPresence(std::nullopt, [this](const QString& hint) { return makeErrorLine(hint); });
    group->addRow(errorLine_);
    return group;
}

// The hint is ignored: it only serves as a key for a changed error, while the words, tint and
// button come from content_. So content_ must hold the new error before setHint is called.
QWidget* DrivePageView::makeErrorLine(const QString&) {
    const auto line = content_.error.value_or(Content::ErrorLine{});
    std::optional<QString> label;
    if (!line.button.empty()) label = qs(line.button);
    auto* hint = new HintLine(toneOf(line.tint), qs(line.lead), qs(line.text), label, [this] {
        if (actions_.errorAction) actions_.errorAction();
    });
    hint->setObjectName("drive.error");
    hint->setEnabled(content_.buttonsEnabled);
    return hint;
}

// Runs once in the view's life: after the first build the part's refresh takes over, which is why
// refreshStatus can keep using the widgets stored here.
void DrivePageView::fillStatus(QWidget* w) {
    const auto status = content_.status.value_or(Content::Status{});
    auto* group = new PageGroup;
    auto* row = new TarnPageRow(true);
    statusLeft_ = new QWidget;
    auto* stack = new QVBoxLayout(statusLeft_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    fillStatusLabel();
    row->add(statusLeft_, 1);
    statusValue_ = new StatusValue(status);
    statusValue_->setObjectName("drive.status");
    statusMotion_ = new StatusMotionView(statusValue_, 0, std::nullopt, 500, nullptr, false);
    statusMotion_->setObjectName("drive.status.motion");
    statusMotion_->setPending(status.mark == Content::Mark::amber);
    row->add(statusMotion_);
    group->addRow(row);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new PageSection(std::nullopt, std::nullopt, group));
}

// The status label, and the connect note under it opening and closing as a
// part of its own (keeping its last words while it closes).
void DrivePageView::fillStatusLabel() {
    const auto status = content_.status.value_or(Content::Status{});
    auto* stack = static_cast<QVBoxLayout*>(statusLeft_->layout());
    // The note is made once and stays in the stack under the label. That relies on fillStatus
    // running only once; a second status column would be left without a note.
    if (!connectNote_) {
        auto* holder = new QWidget;
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(1, 2, 1, 1);
        connectNote_ = new KitText(QString(), kitFont(11), TWColorToken::text2);
        connectNote_->setObjectName("drive.connectNote");
        connectNote_->setWrap(true);
        l->addWidget(connectNote_);
        connectNotePresence_ = new PresenceView(holder, false, partPlan());
        stack->addWidget(connectNotePresence_);
    }
    // On the first call the stack holds the note alone, count 1, so nothing is removed and the
    // label goes in above it. Later the count is 2 and item 0 is the old label, which is replaced.
    // Without the count check the first call would delete the note.
    if (QLayoutItem* old = stack->count() > 1 ? stack->takeAt(0) : nullptr) {
        delete old->widget();
        delete old;
    }
    stack->insertWidget(0, new PageLabel(qs(status.label)));
    if (status.connectNote) connectNote_->setText(qs(driveSmallLineText(*status.connectNote)));
    connectNotePresence_->setShown(status.connectNote.has_value());
}

// A new status keeps the value in place: its text swaps, it shakes on a new
// fall into a bad state and breathes while amber.
void DrivePageView::refreshStatus() {
    const auto status = content_.status.value_or(Content::Status{});
    fillStatusLabel();
    statusValue_->set(status);
    statusMotion_->setPending(status.mark == Content::Mark::amber);
    // The count goes up in setContent, and only when the status turns bad after not being bad, so
    // a change of text within a bad state passes on the same number.
    statusMotion_->setFailureCount(static_cast<int>(failures_));
}

void DrivePageView::fillFolders(QWidget* w) {
    const auto details = content_.details.value_or(Content::Details{});
    auto* group = new PageGroup;
    const TWKitMotionMode mode = MotionWindow::contextOf(this).mode();
    // The bookkeeping outlives the widgets: the list view is built anew with each change, while
    // folderList_ carries over which rows are arriving or leaving.
    if (!folderList_) {
        folderList_ = std::make_unique<DriveFolderList>(details.folders);
    } else {
        folderList_->change(details.folders, mode);
    }
    auto* list = new DriveFolderListView(folderList_->rows(), mountedIds_,
                                         {qs(content_.showFolder), qs(details.remove), content_.buttonsEnabled}, mode);
    // The set is refilled only after the list has been built from it. When folder a gets mounted,
    // the list still sees a set without a and fades the parts in; then a is added, and the next
    // build draws them plainly. Filled any earlier, the set would suppress that fade.
    mountedIds_.clear();
    // Leaving and unplugged rows stay out of the set, so a disk that is plugged in again can fade
    // its parts in once more.
    for (const auto& row : folderList_->rows())
        if (!row.leaving && row.slot.folder.mounted && row.slot.folder.connected) mountedIds_.insert(row.slot.id);
    // Only the bookkeeping is told here. The closed row's widget stays in this view until the
    // folders part is built again.
    list->onGone = [this](const std::string& id) {
        if (folderList_) folderList_->gone(id);
    };
    group->addRow(list);
    auto* row = new TarnPageRow(details.folders.empty());
    auto* note = new KitText(qs(details.foldersNote), kitFont(11), TWColorToken::text2);
    note->setWrap(true);
    row->add(note, 1);
    auto* choose = button(details.chooseFolders, content_.buttonsEnabled, [this] {
        if (actions_.chooseFoldersAction) actions_.chooseFoldersAction();
    });
    choose->setObjectName("drive.chooseFolders");
    row->add(choose);
    group->addRow(row);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new PageSection(qs(details.foldersHeader), std::nullopt, group));
}

void DrivePageView::fillDisks(QWidget* w) {
    const auto details = content_.details.value_or(Content::Details{});
    auto* group = new PageGroup;
    for (size_t i = 0; i < details.disks.size(); ++i) {
        const auto& disk = details.disks[i];
        auto* row = new TarnPageRow(i == 0);
        row->add(makeFeatureTile(TarnGlyph::drive));
        row->add(new PageLabel(qs(disk.name), qs(details.diskConnected)), 1);
        // While a disk is being added, a spinner takes the button's place, so this row cannot send
        // a second request.
        if (disk.adding) {
            auto* adding = new QWidget;
            auto* h = new QHBoxLayout(adding);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            h->addWidget(new TarnSpinner(12, 1.6, true), 0, Qt::AlignVCenter);
            h->addWidget(new KitText(qs(details.adding), kitFont(13), TWColorToken::text2), 0, Qt::AlignVCenter);
            row->add(adding);
        } else {
            // The name is copied because details is a local copy that is gone before a click can
            // come.
            auto* add = button(details.add, content_.buttonsEnabled, [this, name = disk.name] {
                if (actions_.addDiskAction) actions_.addDiskAction(name);
            });
            add->setObjectName(QString("drive.add.%1").arg(i));
            row->add(add);
        }
        group->addRow(row);
    }
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new PageSection(qs(details.disksHeader), std::nullopt, group));
}

void DrivePageView::fillSignIn(QWidget* w) {
    const auto details = content_.details.value_or(Content::Details{});
    auto* group = new PageGroup;
    auto* row = new TarnPageRow(true);
    row->add(new PageLabel(qs(details.accountLabel), qs(details.accountNote)), 1);
    if (details.accountValue) {
        auto* value = makePageValue(qs(*details.accountValue));
        value->setObjectName("drive.account");
        row->add(value);
    }
    auto* change = button(details.change, content_.buttonsEnabled, [this] {
        if (actions_.changeAccountAction) actions_.changeAccountAction();
    });
    change->setObjectName("drive.change");
    row->add(change);
    group->addRow(row);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new PageSection(qs(details.signInHeader), qs(details.footer), group));
}

void DrivePageView::setContent(DrivePageContent content) {
    // Has to be read before content_ is replaced. failures_ counts falls, not bad contents: the
    // marks ok, bad, bad, ok, bad raise it by two.
    const bool wasBad = content_.status && content_.status->mark == Content::Mark::bad;
    const bool isBad = content.status && content.status->mark == Content::Mark::bad;
    if (isBad && !wasBad) ++failures_;
    // From here on content_ is the new content, as the fill functions, refreshStatus and
    // makeErrorLine expect; old is used only for comparing.
    const DrivePageContent old = std::exchange(content_, std::move(content));
    switch_->setOn(content_.switchOn);
    const bool statusChanged = old.status != content_.status || (isBad && !wasBad);
    offNote_->set(content_.offNote.has_value(), old.offNote != content_.offNote);
    status_->set(content_.status.has_value(), statusChanged);
    // buttonsEnabled and showFolder count as changes too, because a button's title and enabled
    // state are fixed when its part is built. Without them an open part would keep outdated
    // buttons.
    const bool detailsChanged = old.details != content_.details || old.buttonsEnabled != content_.buttonsEnabled ||
                                old.showFolder != content_.showFolder;
    folders_->set(content_.details.has_value(), detailsChanged);
    disks_->set(content_.details && !content_.details->disks.empty(), detailsChanged);
    signIn_->set(content_.details.has_value(), detailsChanged);
    if (old.error != content_.error || old.buttonsEnabled != content_.buttonsEnabled) {
        std::optional<QString> hint;
        // Joins the words and the button state into one key. Lead A, text B and button C give
        // three lines, and disabled buttons add a fourth with a dash, so the two states differ
        // here even when the words are the same. With no error the hint stays empty.
        if (content_.error)
            hint = qs(content_.error->lead + "\n" + content_.error->text + "\n" + content_.error->button +
                      (content_.buttonsEnabled ? "" : "\n-"));
        errorLine_->setHint(hint);
    }
}

// The first content: every part at once; a page that opens on a bad status does not shake.
void DrivePageView::showFirst() {
    // There is no earlier content to compare with, so `changed` is passed as true to force the
    // first build of each part that is present.
    offNote_->set(content_.offNote.has_value(), true);
    status_->set(content_.status.has_value(), true);
    folders_->set(content_.details.has_value(), true);
    disks_->set(content_.details && !content_.details->disks.empty(), true);
    signIn_->set(content_.details.has_value(), true);
    if (content_.error)
        errorLine_->setHint(qs(content_.error->lead + "\n" + content_.error->text + "\n" + content_.error->button));
}

namespace {

// The page as the window holds it: on a change of the sessions it reads its
// content again in place, so its parts do not arrive anew.
class DriveSessionPage : public TarnPage, public HomeFollowsSession {
public:
    DriveSessionPage(std::function<void()> reread, QWidget* parent) : TarnPage(parent), reread_(std::move(reread)) {}
    void sessionChanged() override { reread_(); }

private:
    std::function<void()> reread_;
};

}  // namespace

QWidget* makeDrivePage(DrivePageFeed feed, QWidget* parent) {
    auto shared = std::make_shared<DrivePageFeed>(std::move(feed));
    auto latest = std::make_shared<DrivePageActions>(shared->actions ? shared->actions() : DrivePageActions{});
    // The actions are read first, because the content is made from facts about them and has to
    // match what the page can do. They are written into the shared object in place, so the view's
    // callbacks, which hold that same pointer, reach the new actions without being set again.
    auto contentNow = [shared, latest] {
        *latest = shared->actions ? shared->actions() : DrivePageActions{};
        // The feed may leave its functions out: without a language the page is in English, and
        // without a state it shows the off case.
        const auto language = shared->language ? shared->language() : DisplaySenderLanguage::english;
        return DrivePageContent::make(shared->state ? shared->state() : DrivePageState::of(DrivePageState::Case::off),
                                      language, DrivePageContent::factsOf(*latest));
    };
    DrivePageView::Actions actions;
    // These wrappers look the action up in latest when they run, not when they are made, and do
    // nothing if it is missing.
    actions.switchAction = [latest](bool on) { if (latest->setOn) latest->setOn(on); };
    actions.errorAction = [latest] { if (latest->errorButton) latest->errorButton(); };
    actions.chooseFoldersAction = [latest] { if (latest->chooseFolders) latest->chooseFolders(); };
    actions.changeAccountAction = actions.chooseFoldersAction;
    actions.showFolderAction = [latest](int64_t i) { if (latest->showFolder) latest->showFolder(i); };
    actions.addDiskAction = [latest](const std::string& d) { if (latest->addDisk) latest->addDisk(d); };
    actions.removeDiskAction = [latest](const std::string& d) { if (latest->removeDisk) latest->removeDisk(d); };

    auto* view = new DrivePageView(contentNow(), std::move(actions));
    QPointer<DrivePageView> shown(view);
    auto* page = new DriveSessionPage(
        [shown, contentNow] {
            if (shown) shown->setContent(contentNow());
        },
        parent);
    page->setObjectName("home.page.drive");
    page->addSection(view);
    // The watch must be stored to outlast this function. The empty slot connected below holds a
    // copy of it, which is released with the connection when the page is destroyed.
    if (shared->watch) {
        QPointer<DrivePageView> guard(view);
        // Changes are read on the next turn of the main loop.
        auto watch = shared->watch([guard, contentNow] {
            // Each notice queues a read of its own, and the state is asked for only when the timer
            // fires, so two notices in one turn both show the newest state.
            QTimer::singleShot(0, guard.data(), [guard, contentNow] {
                if (guard) guard->setContent(contentNow());
            });
        });
        // The watch ends with the page.
        QObject::connect(page, &QObject::destroyed, [watch] {});
    }
    return page;
}

}  // namespace tarnwick
