/*
 * Builds a page of the setup walk as a widget tree from a state snapshot. makeSetupWalkPage
 * gathers texts, status, drawing and buttons in a SetupPage, then makeSetupPageFrame turns that
 * into the widget. Two memories in SetupWalkPageParts carry movement from one build to the next:
 * artMemory holds the drawings' models, motionMemory the records of the other parts' effects, both
 * looked up by name. The status is built before the drawing, because the drawing connects itself
 * to the display-mode buttons inside it. Presses go back to the owner through parts.press, and a
 * board drawing takes the same path with playing turned off.
 */
#include "ui/setup/qt/SetupWalkPage.hpp"

#include <QHBoxLayout>
#include <QAbstractButton>
#include <QVBoxLayout>
#include <QWidget>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/RedShake.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/setup/SetupPageActions.hpp"
#include "ui/setup/SetupPageFeedback.hpp"
#include "ui/setup/qt/SetupArrival.hpp"
#include "ui/setup/qt/SetupChecklist.hpp"
#include "ui/setup/qt/SetupControls.hpp"
#include "ui/setup/qt/SetupEffects.hpp"
#include "ui/setup/qt/SetupIllustration.hpp"
#include "ui/setup/qt/SetupModePicker.hpp"
#include "ui/setup/qt/SetupPageFrame.hpp"
#include "ui/setup/qt/SetupPartView.hpp"
#include "ui/setup/qt/SetupStepArt.hpp"
#include "ui/setup/qt/SetupWalkArt.hpp"

namespace tarnwick {
namespace {

// The iMac app's web page as its sentence shows it: the address without its scheme.
QString imacAppAddressShown() {
    QString address = QString::fromLatin1(SetupPageActions::imacAppPage);
    if (const auto scheme = address.indexOf("://"); scheme >= 0) address.remove(0, scheme + 3);
    return address;
}

// The page's drawing: the walk drawing on the iMac, cable, pairing and
// display-mode steps (kept in the window's memory so it moves from scene to
// scene), the permission, keyboard and finish drawings on theirs, the welcome
// and restart emblems. A board drawing plays nothing.
QWidget* drawingOf(const SetupPageState& state, const SetupWalkPageParts& parts, bool tall, QWidget* extra) {
    const bool playing = !state.boardDrawing;
    // Without a shared memory a fresh one serves this call alone, so the code below needs no null
    // test, but the next page's drawing then has nothing to go on from.
    const auto memory = parts.artMemory ? parts.artMemory : std::make_shared<SetupArtMemory>();
    // A step that has a walk scene is settled here; the switch below handles only states for which
    // setupWalkSceneOf gives none.
    if (const auto scene = setupWalkSceneOf(state, parts.cableLink, parts.arrangement)) {
        // The current scene is only the seed for a new model. The view gets the scene separately,
        // so a model kept from an earlier page can still stand at the old scene and play the
        // change to this one.
        auto model = memory->keep<SetupWalkArtModel>(
            "walk-drawing", [&] { return std::make_shared<SetupWalkArtModel>(*scene); });
        // The scale applies to the 220 × 120 drawing space: 1.3 gives 286 × 156 points, and 0.737
        // on a tall page gives about 162 × 88.
        auto* art = new SetupWalkArtView(model, *scene, playing, tall ? 0.737 : 1.3, parts.codeCache);
        // The display-mode picker's choice moves the windows at once.
        if (extra)
            for (auto* view : extra->findChildren<QWidget*>()) {
                // findChildren searches the whole subtree, which is needed because the picker sits
                // inside a column and perhaps an arrival wrapper. Other widgets in the status fail
                // the cast or the name test and are skipped.
                auto* button = dynamic_cast<QAbstractButton*>(view);
                if (!button || !view->objectName().startsWith("setup.mode.")) continue;
                // The prefix "setup.mode." has 11 characters, so "setup.mode.Mirror" yields
                // "Mirror". The rest of the object name must therefore be the arrangement's own
                // name, not its translated label.
                const std::string arrangement = view->objectName().mid(11).toStdString();
                // The drawing is the connection's context object, so Qt drops the connection when
                // the drawing is destroyed and the captured pointer is not used after that.
                QObject::connect(button, &QAbstractButton::toggled, art, [art, arrangement](bool on) {
                    // The signal also comes from the button being switched off; only the one
                    // switched on names the new choice.
                    if (on) art->setArrangement(arrangement);
                });
            }
        return art;
    }
    using Kind = SetupStepArtView::Kind;
    // Steps above 7 count as 7, and a step without a case of its own gets the finish drawing from
    // the default branch.
    switch (static_cast<OnboardingStep>(std::min(state.step, 7))) {
        case OnboardingStep::welcome:
            // The emblem has no model to keep, so the memory is cleared and a later drawing starts
            // afresh instead of going on from a scene shown before the emblem.
            memory->forget();
            return new SetupIllustrationView(SetupIllustrationKind::of(SetupIllustrationKind::Case::welcome));
        case OnboardingStep::screenRecording: {
            if (state.screenRecording == SetupScreenRecordingPage::restart) {
                memory->forget();
                return new SetupIllustrationView(SetupIllustrationKind::of(SetupIllustrationKind::Case::restart));
            }
            const bool granted = state.screenRecording == SetupScreenRecordingPage::on;
            // The flag is used twice: as the seed of a new model and as the state the view is to
            // show. A model first kept while access was missing can thus meet a view that says
            // granted, and the view has both ends of the change.
            auto model = memory->keep<SetupFlagArtModel>(
                "permission", [&] { return std::make_shared<SetupFlagArtModel>(granted, 520); });
            return new SetupStepArtView(Kind::permission, model, granted, playing);
        }
        case OnboardingStep::keyboardAndMouse: {
            const bool done = state.keyboard == SetupKeyboardPage::bothAllowed;
            auto model = memory->keep<SetupFlagArtModel>(
                "keyboard", [&] { return std::make_shared<SetupFlagArtModel>(done, 740); });
            return new SetupStepArtView(Kind::keyboard, model, done, playing);
        }
        default: {
            auto model = memory->keep<SetupDoneArtModel>(
                "done", [&] { return std::make_shared<SetupDoneArtModel>(state.boardDrawing ? 900 : 0); });
            return new SetupStepArtView(model, playing);
        }
    }
}

// Turns a pill record into its widget. A tone other than ok or bad becomes standard, and a mark
// other than spinner, lock or none becomes a dot. The text comes in separately because the finish
// pill has a ready caption and no key; the untranslated key stays readable as a property.
SetupStatusPill* pillOf(const SetupPagePill& pill, const QString& text) {
    using T = SetupPagePill::Tone;
    using M = SetupPagePill::Mark;
    const auto tone = pill.tone == T::ok ? SetupStatusPill::Tone::ok
                      : pill.tone == T::bad ? SetupStatusPill::Tone::bad
                                            : SetupStatusPill::Tone::standard;
    const auto mark = pill.mark == M::spinner ? SetupStatusPill::LeadMark::spinner
                      : pill.mark == M::lock  ? SetupStatusPill::LeadMark::lock
                      : pill.mark == M::none  ? SetupStatusPill::LeadMark::none
                                              : SetupStatusPill::LeadMark::dot;
    auto* view = new SetupStatusPill(text, tone, mark);
    view->setObjectName("setup.pill");
    view->setProperty("key", qs(pill.key));
    return view;
}

// The keyboard step's two permissions with their marks; the details go once both are allowed.
std::vector<SetupChecklistItem> keyboardChecklistItems(const SetupPageState& state,
                                                       const std::function<QString(const std::string&)>& say) {
    const bool allowed = state.keyboard == SetupKeyboardPage::bothAllowed;
    std::vector<SetupChecklistItem> items;
    for (const auto& row : state.keyboardChecklist) {
        // The choice is two-way: a row for any permission other than input monitoring gets the
        // accessibility texts, so a third permission in the checklist would need its own branch
        // here.
        const bool monitoring = row.permission == TarnPermission::inputMonitoring;
        const char* detail = monitoring ? "sender.setup.v2.kbd_input_monitoring_body" : "sender.setup.v2.kbd_accessibility_body";
        items.push_back({say(monitoring ? "sender.permission.inputMonitoring.title" : "sender.onboarding.accessibility")
                             .toStdString(),
                         allowed ? std::string() : say(detail).toStdString(), row.mark});
    }
    return items;
}

// Stacks the parts centred, 12 points apart, and takes them over as children. Null parts are
// skipped, so callers can pass an optional pill as it is; with nothing but nulls the result is
// still an empty box, not null.
QWidget* column(std::vector<QWidget*> parts) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* part : parts) {
        if (part) layout->addWidget(part, 0, Qt::AlignHCenter);
    }
    return box;
}

// The picker's choices in order, each with its label.
std::vector<SetupModeChoice> modeChoices(const std::function<QString(const std::string&)>& say) {
    std::vector<SetupModeChoice> choices;
    for (const auto& arrangement : setupArrangements())
        choices.push_back({arrangement, say(setupArrangementLabelKey(arrangement))});
    return choices;
}

// The display-mode picker: live, it arrives 200 ms after the page shows up,
// rising 6 points as it fades in over 300 ms; a board drawing shows the drawn copy.
QWidget* modePicker(const SetupPageState& state, const SetupWalkPageParts& parts,
                    const std::function<QString(const std::string&)>& say) {
    if (state.boardDrawing) return new SetupDrawnModePicker(modeChoices(say), parts.arrangement);
    QWidget* picker = makeSetupModePicker(modeChoices(say), parts.arrangement, parts.arrange);
    std::shared_ptr<SetupArrival::Memory> memory;
    // The record is filed under the page's key, so a rebuild of the same page finds the arrival it
    // already began. Without motion the memory stays null and the arrival has nothing to go on
    // from.
    if (parts.motion && parts.motionMemory)
        memory = parts.motionMemory->keep<SetupArrival::Memory>("modePicker", parts.motion->key);
    return new SetupArrival(picker, TWKitTiming{TWKitCurve::out, 300}, 200, QPointF(0, 6), 0, true, memory);
}

// A pill that turns good on a settled page pops in green once.
QWidget* poppingPill(const SetupPagePill& pill, const QString& text, const SetupPageState& state,
                     const SetupWalkPageParts& parts) {
    QWidget* view = pillOf(pill, text);
    // The test is for a delay being present, not for its size, so a delay of 0 still pops. A pill
    // without one, or a page without motion or its memory, gets the plain pill.
    if (!pill.popDelayMs || !parts.motion || !parts.motionMemory) return view;
    // The key joins page and pill, so a different pill on the same page has a record of its own.
    return new SetupGreenPop(view, *pill.popDelayMs, !state.boardDrawing, parts.motion->settled, parts.motionMemory,
                             parts.motion->key + "/" + pill.key);
}

// Builds the part between the texts and the buttons. Null means the step has no status, and the
// caller tests for that before wrapping it. A status of kind pill must come with its pill set,
// since it is read without a test.
QWidget* statusOf(const SetupPageState& state, const SetupWalkPageParts& parts,
                  const std::function<QString(const std::string&)>& say) {
    const auto status = setupStatusPart(state);
    using K = SetupPageStatus::Kind;
    switch (status.kind) {
    case K::nothing: return nullptr;
    case K::pill: return poppingPill(*status.pill, say(status.pill->key), state, parts);
    case K::keyboardChecklist: {
        // The list outlives the page's rebuilds, so its marks play the change the walk brings.
        std::shared_ptr<SetupChecklist::Memory> memory;
        // The key is fixed instead of taken from the page's motion, so a change of page key does
        // not start a new list record. A board drawing gets no memory and shows its marks still.
        if (parts.motionMemory && !state.boardDrawing)
            memory = parts.motionMemory->keep<SetupChecklist::Memory>("keyboardChecklist", "keyboardAndMouse");
        auto* list = new SetupChecklist(keyboardChecklistItems(state, say), say("sender.onboarding.allowed").toStdString(),
                                        !state.boardDrawing, memory);
        list->setObjectName("setup.keyboardChecklist");
        return list;
    }
    case K::modePicker:
        return column({modePicker(state, parts, say), status.pill ? pillOf(*status.pill, say(status.pill->key)) : nullptr});
    case K::finish: {
        QWidget* pill = nullptr;
        if (parts.finishCaption) {
            // The caption is already finished text, so the record carries an empty key and the
            // pill's "key" property is empty too. An encrypted connection shows a lock, any other
            // a dot.
            const SetupPagePill finish{"", SetupPagePill::Tone::ok,
                                       state.encrypted ? SetupPagePill::Mark::lock : SetupPagePill::Mark::dot, {}};
            pill = pillOf(finish, qs(*parts.finishCaption));
            if (parts.motion && parts.motionMemory) {
                // The finish pill arrives as a success, 160 ms after the page shows.
                const double start = state.boardDrawing ? 1040 : 0;
                // The clock and the arrival below are given the same 160 ms delay and the same
                // start, so a change to either value has to be made in both.
                auto clock = parts.motionMemory->keep<SetupSuccessClock>(
                    "finishPill", parts.motion->key, [start] { return std::make_shared<SetupSuccessClock>(160, start); });
                pill = new SetupSuccessArrival(pill, 160, !state.boardDrawing, KitColorRef(TWColorToken::ok), 10.4, start,
                                               clock);
            }
        }
        return column({pill, parts.readyExtras});
    }
    }
    return nullptr;
}

}  // namespace

// These names are identifiers as well as a list: the label lookup compares against them, and the
// drawing receives them from the ends of the buttons' object names. Renaming one means changing
// all those places. The order here is the order of the choices in the picker.
const std::vector<std::string>& setupArrangements() {
    static const std::vector<std::string> all = {"Extend", "Mirror", "iMac only"};
    return all;
}

// Extend is the fallback, so an empty or unknown name gets the Extend label instead of an empty
// one.
std::string setupArrangementLabelKey(const std::string& arrangement) {
    if (arrangement == "Mirror") return "sender.setup.v2.mode_mirror";
    if (arrangement == "iMac only") return "sender.setup.v2.mode_imac_only";
    return "sender.setup.v2.mode_extend";
}

namespace {

// The page's buttons from their records; the focus goes to the enabled primary.
void addButtons(SetupPage& page, const std::vector<SetupPageButton>& buttons, const SetupPageState* state,
                const SetupWalkPageParts& parts, QWidget*& focus) {
    for (const auto& button : buttons) {
        QString title = qs(parts.text ? parts.text(button.key, {}) : button.key);
        // An empty key marks a button whose title depends on the cable step. It needs the state,
        // so a page that passes none leaves such a title as it is.
        if (button.key.empty() && state && parts.cableActionTitle) title = qs(parts.cableActionTitle(state->cableStep));
        SetupButton* view = button.kind == SetupPageButton::Kind::primary
                                ? makeSetupPrimaryButton(title, button.enabled, nullptr)
                                : makeSetupGhostButton(title, nullptr);
        // makeSetupWalkPage finds the continue button again by the name "setup.next". Ghost
        // buttons share one name and are told apart by their key property.
        view->setObjectName(button.kind == SetupPageButton::Kind::primary ? "setup.next" : "setup.ghost");
        view->setProperty("key", qs(button.key));
        // The press may replace this page, so it runs after the click returned.
        QObject::connect(view, &QAbstractButton::clicked, view, [press = parts.press, button] {
            // The callback and the record are captured by copy, because the list is only borrowed
            // for this call while a click comes much later.
            if (press) press(button);
        }, Qt::QueuedConnection);
        page.buttons.push_back(view);
        // A disabled primary is passed over, so focus may stay null; with several enabled
        // primaries the last one gets it.
        if (button.kind == SetupPageButton::Kind::primary && button.enabled) focus = view;
    }
}

QWidget* finishChecklist(const std::vector<SetupFinishRow>& rows, const std::function<QString(const SetupPageText&)>& text) {
    std::vector<SetupChecklistItem> items;
    for (const auto& row : rows)
        items.push_back({text(row.title).toStdString(), row.detail ? text(*row.detail).toStdString() : std::string(),
                         row.mark});
    // The last argument turns playing off, so the marks stand still here, unlike the keyboard
    // step's list.
    auto* list = new SetupChecklist(std::move(items), std::string(), false);
    list->setObjectName("setup.finishChecklist");
    return list;
}

}  // namespace

// Builds a page that belongs to no step: its texts and buttons are fixed, and without a page state
// it has no status, progress line or motion.
QWidget* makeSetupHalvaneOfferPage(const SetupWalkPageParts& parts) {
    auto say = [&](const std::string& key) { return qs(parts.text ? parts.text(key, {}) : key); };
    SetupPage page;
    page.art = new SetupIllustrationView(SetupIllustrationKind::of(SetupIllustrationKind::Case::halvane));
    page.title = say(kSetupHalvaneTitle);
    page.line = say(kSetupHalvaneBody);
    QWidget* focus = nullptr;
    addButtons(page, setupHalvaneOfferButtons(), nullptr, parts, focus);
    QWidget* frame = makeSetupPageFrame(page);
    frame->setObjectName("setup.halvane");
    // Focus comes last, once the button is part of the finished frame.
    if (focus) focus->setFocus();
    return frame;
}

void fillSetupWindowBackground(QWidget* root, KitAppearance appearance) {
    // A plain child widget does not paint its palette's window colour by itself; without this the
    // colour set below would not show.
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    // Whatever the appearance, the colour is resolved for plain dark or plain light only.
    palette.setColor(QPalette::Window,
                     toQColor(TWColor::resolve(TWColorToken::setupWindow,
                                               isDarkAppearance(appearance) ? KitAppearance::dark : KitAppearance::light)));
    root->setPalette(palette);
}

// Builds the walk's current step as a still picture. The parts come by value, so clearing the
// motion and the back action here leaves the caller's copy alone.
QWidget* makeSetupBoardDrawing(const SetupAssistant& walk, SetupWalkPageParts parts) {
    SetupPageState state = SetupPageState::of(walk, walk.step);
    // This must be set before the state is copied into the facts, so that the layout and the page
    // both know they are a board drawing.
    state.boardDrawing = true;
    SetupDrawnPageFacts facts;
    facts.state = state;
    facts.intro = walk.intro();
    facts.visibleSteps = setupVisibleSteps(walk);
    // With both gone, the wrappers for popping, swapping, shaking and floating are skipped, as
    // each is made only when motion and its memory are present.
    parts.motion.reset();
    parts.motionMemory.reset();
    // The back control where the walk offers one.
    if (walk.step == static_cast<int>(OnboardingStep::ready) || !walk.hasStepBefore(walk.step) || walk.intro())
        parts.back = nullptr;
    parts.pairingCode = state.pairPage.code;
    return makeSetupWalkPage(state, setupDrawnPage(facts), parts);
}

// The state decides what the page says and does, the drawn page how it is laid out, so both must
// describe the same step. An intro takes an early way out with its own texts and buttons.
QWidget* makeSetupWalkPage(const SetupPageState& state, const SetupDrawnPage& drawn, const SetupWalkPageParts& parts) {
    auto text = [&](const SetupPageText& t) {
        // Text that is already made skips the lookup; otherwise the key is translated, or shown as
        // it is when no translator was given.
        if (t.made) return qs(*t.made);
        return qs(parts.text ? parts.text(t.key, t.args) : t.key);
    };
    auto say = [&](const std::string& key) { return qs(parts.text ? parts.text(key, {}) : key); };

    SetupPage page;
    page.tall = drawn.tall;
    page.extraLarge = drawn.extraLarge;
    page.backAction = parts.back;
    page.progressLine = drawn.progress;
    page.narrowProgressLine = drawn.narrowProgress;
    // The terms line shows only where the drawn page carries it.
    QWidget* terms = drawn.terms ? parts.terms : nullptr;
    // The caller has already created the terms widget. When this page does not place it, it is
    // deleted here, or it would be left without an owner.
    if (parts.terms && !terms) parts.terms->deleteLater();
    // The frame may call this after the build is over, so it holds its own copy of the translator,
    // unlike the local helpers, which borrow the parts.
    if (parts.text)
        page.progressText = [text = parts.text](const std::string& key, const LocalizationArguments& args) {
            return text(key, args);
        };
    const auto& memory = parts.motionMemory;
    if (parts.motion && memory) {
        // The parts take the slots the drawn page gives them.
        SetupPageMotion motion = *parts.motion;
        // The indices are set on a copy because the parts are read-only here and the slots belong
        // to this layout alone.
        motion.indices = drawn.indices;
        page.partSlots = std::make_shared<const SetupPartSlots>(SetupPartSlots{motion, !state.boardDrawing, memory});
    }
    QWidget* focus = nullptr;
    if (parts.intro) {
        // An intro: the found iMac above its own texts and buttons.
        page.title = text(parts.intro->title);
        page.line = text(parts.intro->body);
        if (parts.finishIntro) page.extra = finishChecklist(parts.intro->rows, text);
        page.art = new SetupIllustrationView(SetupIllustrationKind::of(SetupIllustrationKind::Case::imac, true));
        addButtons(page, setupIntroButtons(parts.finishIntro), &state, parts, focus);
        QWidget* frame = makeSetupPageFrame(page);
        frame->setObjectName(parts.finishIntro ? "setup.intro.finish" : "setup.intro.pluggedIn");
        if (focus) focus->setFocus();
        return frame;
    }
    page.title = text(parts.title ? *parts.title : setupStepTitle(state));
    if (const auto body = setupStepBody(state)) {
        page.line = text(*body);
        // The iMac app's web address in its sentence is a link to that page.
        if (body->key == "sender.setup.v2.imac_ready_body" && parts.press)
            page.lineLink = SetupLineLink{imacAppAddressShown(), [press = parts.press] {
                                              // The link has no button behind it, so it makes up a
                                              // button record and sends it the same way, which
                                              // lets the owner handle both alike.
                                              press({SetupPageButton::Kind::ghost, "sender.setup.action.discovery", true,
                                                     SetupPageAction::pageLink});
                                          }};
    }
    page.extra = statusOf(state, parts, say);
    page.terms = terms;
    page.art = drawingOf(state, parts, page.tall, page.extra);
    if (parts.motion && memory) {
        // The status swaps by its line key and shakes at each new failure;
        // the drawing floats while the page waits.
        const SetupPageMotion& motion = *parts.motion;
        // Wrapping goes from the inside out: the swap holds the status, and the shake added below
        // holds the swap, so a failure moves the whole part. The swap also stays when the status
        // has just gone, so it can play the leaving.
        if (page.extra && (setupStatusSwaps(state) || motion.extraGone))
            page.extra = new SetupStatusSwap(page.extra, motion.layoutKey, motion.extraPops, memory, motion.key);
        // The count is kept under the fixed key "walk", so it runs on across pages, and it is fed
        // on each build with motion, even when the page has no status to shake.
        const int failures = memory->keep<SetupFailureCount>("failures", "walk")->observe(setupFailureShown(state));
        if (page.extra)
            page.extra = new TWRedShake(page.extra, failures, memory->keep<TWRedShake::Memory>("redShake", motion.key));
        // This record hangs on the drawing's key, not the page's, so the floating can carry on
        // through a page change that keeps the same drawing.
        page.art = new SetupWaitingHold(page.art, setupWaitingShown(state),
                                        memory->keep<SetupWaitingHold::Memory>("waitingHold", motion.artKey));
    }

    addButtons(page, setupButtonRow(state), &state, parts, focus);
    // A set name is what tells that the iMac was found. The wrapper takes the button's place in
    // the list, so the frame lays out the wrapper, while focus still points to the button inside
    // it.
    if (parts.motion && memory && state.step == static_cast<int>(OnboardingStep::imacApp) && state.imacName) {
        // The continue button shows up once the iMac is found: on a settled page it arrives by itself.
        for (auto& button : page.buttons)
            if (button->objectName() == "setup.next")
                button = new SetupInStepArrival(button, parts.motion->settled, "continue", parts.motion->key, memory);
    }
    QWidget* frame = makeSetupPageFrame(page);
    frame->setObjectName(QString("setup.step.%1").arg(toString(static_cast<OnboardingStep>(state.step))));
    if (focus) focus->setFocus();
    return frame;
}

}  // namespace tarnwick
