/*
 * Builds the page for one extra as a widget that shows the flow's current state and is made again
 * after a change. The controller's values go through statusOf, which turns them into a pill and a
 * permission to set up, and rebuild lays these out with the buttons. A button calls back into the
 * controller, whose changes then queue the next rebuild, so a shown pill is never edited in place.
 * While the controller asks for polling, a chain of single scheduled calls runs beside this, and
 * one flag keeps the chain from doubling.
 */
#include "ui/setup/qt/SetupExtraStandInPage.hpp"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/setup/qt/SetupControls.hpp"
#include "ui/setup/qt/SetupPageFrame.hpp"

namespace tarnwick {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

using Pill = SetupStatusPill;

// An empty key means no pill at all, and tone and mark then go unread. The default value therefore
// stands for an extra with nothing to report and nothing to start.
struct Status {
    std::string key;
    Pill::Tone tone = Pill::Tone::standard;
    Pill::LeadMark mark = Pill::LeadMark::none;
    bool canSetUp = false;
};

// Folds the states of three different flows into one small set of pills. A failed sound or camera
// keeps Set Up beside its pill so that it can be tried again; failed folders gets the pill without
// the button.
Status statusOf(const SetupExtrasController& controller, SetupExtra extra) {
    switch (extra) {
        case SetupExtra::sound:
            switch (controller.sound.get().state) {
                case SoundExtraFlow::State::notInstalled: return {"", {}, {}, true};
                case SoundExtraFlow::State::installing:
                    return {"sender.setup.extra.installing", Pill::Tone::standard, Pill::LeadMark::spinner, false};
                case SoundExtraFlow::State::on: return {"sender.setup.extra.on", Pill::Tone::ok, Pill::LeadMark::dot, false};
                case SoundExtraFlow::State::failed:
                    return {"sender.setup.extra.failed", Pill::Tone::bad, Pill::LeadMark::dot, true};
            }
            break;
        case SetupExtra::camera: {
            const auto state = controller.camera.get();
            // Without a camera state the default Status is returned: no pill and no Set Up button.
            if (!state) return {};
            using C = CameraExtraState::Case;
            if (state->kind == C::on) return {"sender.setup.extra.on", Pill::Tone::ok, Pill::LeadMark::dot, false};
            if (state->kind == C::waitingForApproval || state->kind == C::waitingForIMac)
                return {"sender.setup.extra.installing", Pill::Tone::standard, Pill::LeadMark::spinner, false};
            if (state->kind == C::failed) return {"sender.setup.extra.failed", Pill::Tone::bad, Pill::LeadMark::dot, true};
            // Any camera case not named above lands here and offers Set Up, including one added to
            // the enum later.
            return {"", {}, {}, true};
        }
        case SetupExtra::folders: {
            const auto stage = controller.folders.get().stage;
            using S = FoldersExtraFlow::Stage;
            if (stage == S::done) return {"sender.setup.extra.on", Pill::Tone::ok, Pill::LeadMark::dot, false};
            if (stage == S::failed) return {"sender.setup.extra.failed", Pill::Tone::bad, Pill::LeadMark::dot, false};
            if (stage == S::checking || stage == S::mounting)
                return {"sender.setup.extra.installing", Pill::Tone::standard, Pill::LeadMark::spinner, false};
            return {};
        }
    }
    return {};
}

// Holds the controller, its subscriptions and the poll, and makes its frame
// again on every change of the extra's flow.
class ExtraHolder : public QWidget {
public:
    ExtraHolder(std::shared_ptr<SetupExtrasController> controller, SetupExtra extra, SetupExtraStandInActions actions)
        : controller_(std::move(controller)), extra_(extra), actions_(std::move(actions)) {
        setObjectName(qs(std::string("setup.extra.") + toString(extra)));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        QPointer<ExtraHolder> self(this);
        auto changed = [self] {
            // A rebuild deletes the frame and its buttons, so it waits for the event loop instead
            // of running inside the controller's notification. The pointer is tested when the
            // change arrives and again when the timer fires, since the page may go in between.
            if (self) QTimer::singleShot(0, self, [self] { if (self) self->rebuild(); });
        };
        watches_.add(controller_->sound.subscribe([changed](const auto&) { changed(); }));
        watches_.add(controller_->camera.subscribe([changed](const auto&) { changed(); }));
        watches_.add(controller_->folders.subscribe([changed](const auto&) { changed(); }));
        rebuild();
    }

private:
    std::string say(const std::string& key, const LocalizationArguments& args = {}) const {
        return actions_.text ? actions_.text(key, args) : key;
    }
    void leave(bool skip) {
        if (skip) controller_->skipCurrent();
        else controller_->advance();
        // The list is read after the move, so leaving the last extra ends the run whether it was
        // skipped or not. The callback comes last because it may close the window that holds this
        // page.
        if (controller_->remaining.get().empty() && actions_.finished) actions_.finished();
    }
    void setUp() {
        if (extra_ == SetupExtra::sound) controller_->setUpSound();
        else if (extra_ == SetupExtra::camera) controller_->setUpCamera();
    }
    // While the flow waits, one poll every `pollSeconds` on the hooks' schedule.
    void schedulePoll() {
        const auto& schedule = controller_->hooks().schedule;
        // Nothing is scheduled if a call is already out, no scheduler is set or the flow is not
        // waiting. Every rebuild comes through here, so without the first test each change would
        // start a further chain of polls.
        if (pollPending_ || !schedule || !controller_->polls(extra_)) return;
        pollPending_ = true;
        QPointer<ExtraHolder> self(this);
        schedule(controller_->hooks().pollSeconds, [self] {
            if (!self) return;
            // Cleared before polling so that the schedulePoll below can arm the next call; left
            // set, the chain would stop after one round.
            self->pollPending_ = false;
            self->controller_->poll(self->extra_);
            self->schedulePoll();
        });
    }
    void rebuild() {
        schedulePoll();
        // Null on the first run, where delete does nothing. Later, deleting the old frame also
        // takes it out of the layout, so frames don't pile up.
        delete frame_;
        const Status status = statusOf(*controller_, extra_);
        std::vector<QWidget*> buttons;
        auto* skip = makeSetupGhostButton(qs(say("sender.setup.extra.skip")), nullptr);
        skip->setObjectName("setup.skip");
        // Queued, as for the other buttons: the click is fully handled before the controller
        // moves, because that move can lead to this very button being deleted.
        QObject::connect(skip, &QAbstractButton::clicked, this, [this] { leave(true); }, Qt::QueuedConnection);
        buttons.push_back(skip);
        // setUp has no branch for folders, so a button there would do nothing.
        if (status.canSetUp && extra_ != SetupExtra::folders) {
            auto* setUpButton = makeSetupGhostButton(qs(say("sender.setup.extra.setUp")), nullptr);
            setUpButton->setObjectName("setup.setUp");
            QObject::connect(setUpButton, &QAbstractButton::clicked, this, [this] { setUp(); }, Qt::QueuedConnection);
            buttons.push_back(setUpButton);
        }
        auto* next = makeSetupPrimaryButton(qs(say("sender.onboarding.next")), true, nullptr);
        next->setObjectName("setup.next");
        QObject::connect(next, &QAbstractButton::clicked, this, [this] { leave(false); }, Qt::QueuedConnection);
        buttons.push_back(next);

        SetupPage page;
        page.tall = true;
        page.title = qs(say(std::string("sender.setup.extra.") + toString(extra_)));
        if (!status.key.empty()) {
            page.extra = new SetupStatusPill(qs(say(status.key)), status.tone, status.mark);
        }
        page.buttons = buttons;
        frame_ = makeSetupPageFrame(page);
        layout()->addWidget(frame_);
    }

    std::shared_ptr<SetupExtrasController> controller_;
    SetupExtra extra_;
    SetupExtraStandInActions actions_;
    // Declared after controller_ and so destroyed before it: the subscriptions go while the
    // controller is still held.
    SubscriptionSet watches_;
    bool pollPending_ = false;
    QPointer<QWidget> frame_;
};

}  // namespace

QWidget* makeSetupExtraStandInPage(std::shared_ptr<SetupExtrasController> controller, SetupExtra extra,
                                   SetupExtraStandInActions actions) {
    return new ExtraHolder(std::move(controller), extra, std::move(actions));
}

}  // namespace tarnwick
