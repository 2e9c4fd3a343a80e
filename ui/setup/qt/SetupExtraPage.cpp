/*
 * Builds an extras page from a content description and keeps a live one in step with its
 * controller. A change in the controller queues a rebuild, which derives new content, carries the
 * typed text over and replaces the whole frame; motion and failure counts go on because they live
 * in the view memory, not in the widgets. Button presses go the other way: they arrive queued,
 * read the fields and become controller calls. While the flow waits, a single chain of scheduled
 * polls drives it. Text must be read from the old frame before it is deleted.
 */
#include "ui/setup/qt/SetupExtraPage.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/RedShake.hpp"
#include "kit/qt/ToQString.hpp"
#include "platform/Log.hpp"
#include "platform/SecretBytes.hpp"
#include "ui/setup/qt/SetupChecklist.hpp"
#include "ui/setup/SetupPageFeedback.hpp"
#include "ui/setup/qt/SetupControls.hpp"
#include "ui/setup/qt/SetupEffects.hpp"
#include "ui/setup/qt/SetupPageFrame.hpp"

namespace tarnwick {
namespace {

const Log kExtraPageLog("setup");
// The fine print's lines lie about 16.8 points apart.
constexpr double kFinePrintPitch = 16.8;

// Wrapped lines in one colour (centred unless told), growing to fit; with a
// pitch, the lines lie that far apart (never closer than the font's own).
class CentredText : public QWidget, public SpokenText {
public:
    // The maximum width is rounded down, so 374.4 becomes 374. The height is fixed to what the
    // layout works out from the width.
    CentredText(const QString& text, QFont font, TWColorToken colour, double maxWidth, QWidget* parent = nullptr,
                Qt::Alignment align = Qt::AlignHCenter)
        : QWidget(parent), text_(text), colour_(colour), align_(align) {
        setFont(std::move(font));
        setMaximumWidth(static_cast<int>(std::floor(maxWidth)));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Lines `points` apart: the font's line height plus the spacing that
    // makes up the rest (none where the font's own is taller).
    void setLinePitch(double points) {
        pitch_ = points;
        // The pitch changes the height for a given width, so the layout has to ask again; a
        // repaint alone would leave the old height.
        updateGeometry();
        update();
    }
    double lineStep() const { return QFontMetricsF(font()).lineSpacing() + spacing(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Without a pitch Qt wraps the text itself. The flags must wrap as in paintEvent, or the
        // text would not fit the height asked for; 10000 is only room to measure in.
        if (pitch_ <= 0) {
            const QFontMetricsF metrics(font());
            return static_cast<int>(std::ceil(
                metrics.boundingRect(QRectF(0, 0, width, 10000), Qt::AlignHCenter | Qt::TextWordWrap, text_).height()));
        }
        const auto n = static_cast<double>(lines(width).size());
        // One full line plus a step for each further one. With a font height of 15 and a step of
        // 16.8, three lines take 15 + 33.6 = 48.6, rounded up to 49.
        return static_cast<int>(std::ceil(QFontMetricsF(font()).height() + std::max(0.0, n - 1) * lineStep()));
    }
    QSize sizeHint() const override {
        // The extra point is slack, so that a short text does not wrap at the very width it asked
        // for.
        const int width = std::min(maximumWidth(), static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1);
        return {width, heightForWidth(width)};
    }
    QString text() const { return text_; }
    QString spokenText() const override { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(kitColor(this, colour_));
        if (pitch_ <= 0) {
            p.drawText(rect(), align_ | Qt::AlignTop | Qt::TextWordWrap, text_);
            return;
        }
        const double lineHeight = QFontMetricsF(font()).height();
        double y = 0;
        // Uses the same line split as heightForWidth, so at the same width the number of lines
        // drawn matches the height reserved.
        for (const auto& line : lines(width())) {
            p.drawText(QRectF(0, y, width(), lineHeight), align_ | Qt::AlignTop, line);
            y += lineStep();
        }
    }

private:
    // With a pitch of 16.8 and a font line spacing of 15 this is 1.8; with a spacing of 18 it is 0
    // and the lines keep the font's own distance.
    double spacing() const { return pitch_ > 0 ? std::max(0.0, pitch_ - QFontMetricsF(font()).lineSpacing()) : 0; }
    QStringList lines(int width) const {
        QStringList out;
        for (const auto& paragraph : text_.split('\n')) {
            // The width is held at 1 or more, as a widget not yet laid out can be 0 wide.
            const auto starts = qtLineStarts(paragraph, font(), std::max(width, 1));
            for (size_t i = 0; i < starts.size(); ++i) {
                const auto from = static_cast<qsizetype>(starts[i]);
                const auto to = i + 1 < starts.size() ? static_cast<qsizetype>(starts[i + 1]) : paragraph.size();
                // A line runs up to the start of the next one and so includes the space it broke
                // at; left in, that space would push the line off centre.
                out << paragraph.mid(from, to - from).trimmed();
            }
            // A paragraph without line starts still counts as one line, so a blank line keeps its
            // height.
            if (starts.empty()) out << paragraph;
        }
        return out;
    }

    QString text_;
    TWColorToken colour_;
    Qt::Alignment align_;
    double pitch_ = 0;
};

// Return in a sign-in field does nothing: only the primary button signs in.
class SwallowReturn : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Accepting the ShortcutOverride stops a Return shortcut from firing and makes Qt send the
        // key on as an ordinary KeyPress. That KeyPress is then filtered out here, so neither the
        // field nor its parents see it. Handling just one of the two would let the key through the
        // other way.
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                event->accept();
                return event->type() == QEvent::KeyPress;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The refused password's red ring: a bad-tinted plate 2 points larger than
// the field, and a thin bad border inside its edge.
class RefusedRing : public QWidget {
public:
    RefusedRing(QWidget* field, bool refused) : refused_(refused) {
        auto* layout = new QHBoxLayout(this);
        // The margin is there whether or not the password was refused, so the field keeps its
        // place when the ring appears.
        layout->setContentsMargins(2, 2, 2, 2);
        layout->addWidget(field);
        setObjectName(refused ? "setup.extra.ring" : "setup.extra.noRing");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!refused_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedPath(QRectF(rect()), 8), kitColor(this, TWColorToken::badFill));
        p.strokePath(roundedPath(QRectF(rect()).adjusted(2.25, 2.25, -2.25, -2.25), 6),
                     QPen(kitColor(this, TWColorToken::bad), 0.5));
    }

private:
    bool refused_;
};

// `wrapped`, when given, must already contain `field`: the row lays out the wrapper, while the
// font, the spoken name and the key filter go to the field itself.
QWidget* fieldRow(const std::string& label, QLineEdit* field, QWidget* wrapped, QObject* swallow) {
    auto* row = new QWidget;
    // The label's 70 and the gap of 10 leave 244 for the field, the same in both rows, so the
    // fields line up.
    row->setFixedWidth(324);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* name = new CentredText(qs(label), kitFont(13), TWColorToken::setupText2, 70, nullptr, Qt::AlignRight);
    name->setFixedWidth(70);
    line->addWidget(name, 0, Qt::AlignVCenter);
    field->setFont(kitFont(13));
    field->setPlaceholderText(QString());
    if (field->accessibleName().isEmpty()) field->setAccessibleName(qs(label));  // read as "Name, …"
    field->installEventFilter(swallow);
    line->addWidget(wrapped ? wrapped : field, 1, Qt::AlignVCenter);
    return row;
}

QWidget* signInFields(const SetupExtraContent::Fields& fields, const std::string& account) {
    auto* box = new QWidget;
    box->setObjectName("setup.extra.fields");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);  // 10.4 points between rows
    // Owned by the box, so the filter lives as long as the fields it watches.
    auto* swallow = new SwallowReturn(box);
    auto* name = new QLineEdit(qs(account));
    name->setObjectName("setup.extra.account");
    auto* password = new QLineEdit;
    password->setObjectName("setup.extra.password");
    password->setEchoMode(QLineEdit::Password);
    // A secret: no suggestions, no learning, nothing read out.
    password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhHiddenText | Qt::ImhNoPredictiveText |
                                  Qt::ImhNoAutoUppercase);
    column->addWidget(fieldRow(fields.nameLabel, name, nullptr, swallow), 0, Qt::AlignHCenter);
    column->addWidget(fieldRow(fields.passwordLabel, password, new RefusedRing(password, fields.refusedNote.has_value()),
                               swallow),
                      0, Qt::AlignHCenter);
    if (fields.refusedNote) {
        auto* note = new CentredText(qs(*fields.refusedNote), kitFont(12), TWColorToken::bad, 374.4);
        note->setObjectName("setup.extra.refused");
        column->addWidget(note, 0, Qt::AlignHCenter);
    }
    return box;
}

SetupStatusPill* pillOf(const SetupExtraContent::Status& status) {
    using K = SetupExtraContent::Status::Kind;
    // Waiting differs from the other kinds by its spinner, not its tone: it shares the standard
    // tone with whatever is neither ok nor bad.
    auto* pill = new SetupStatusPill(qs(status.text),
                                     status.kind == K::ok    ? SetupStatusPill::Tone::ok
                                     : status.kind == K::bad ? SetupStatusPill::Tone::bad
                                                             : SetupStatusPill::Tone::standard,
                                     status.kind == K::waiting ? SetupStatusPill::LeadMark::spinner
                                                               : SetupStatusPill::LeadMark::dot);
    pill->setObjectName("setup.pill");
    return pill;
}

QWidget* extraBlock(const SetupExtraContent& content, const std::string& account) {
    // Null tells the caller that there is nothing to show; an empty block would still take its
    // place on the page.
    if (!content.status && content.steps.empty() && !content.fields && !content.fine) return nullptr;
    auto* block = new QWidget;
    block->setObjectName("setup.extra.block");
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (content.status) column->addWidget(pillOf(*content.status), 0, Qt::AlignHCenter);
    if (!content.steps.empty()) {
        std::vector<SetupChecklistItem> items;
        for (const auto& step : content.steps)
            items.push_back({step.text, "", step.current ? SetupMark::current : SetupMark::pending});
        auto* steps = new SetupChecklist(std::move(items), std::string(), true);
        steps->setObjectName("setup.extra.steps");
        column->addWidget(steps, 0, Qt::AlignHCenter);
    }
    if (content.fields) column->addWidget(signInFields(*content.fields, account), 0, Qt::AlignHCenter);
    if (content.fine) {
        auto* fine = new CentredText(qs(*content.fine), kitFont(12), TWColorToken::setupText2, 374.4);
        fine->setObjectName("setup.extra.fine");
        fine->setLinePitch(kFinePrintPitch);
        column->addWidget(fine, 0, Qt::AlignHCenter);
    }
    return block;
}

// A null page, a missing field and a field of another type all give an empty string, so callers
// need no check of their own. An empty result does not tell whether the field exists.
std::string fieldText(QWidget* page, const char* name) {
    auto* field = dynamic_cast<QLineEdit*>(page ? page->findChild<QWidget*>(name) : nullptr);
    return field ? field->text().toStdString() : std::string();
}

}  // namespace

SetupExtraArtKind setupExtraArtOf(const SetupExtraShown& shown) {
    using A = SetupExtraArtKind::Case;
    if (std::holds_alternative<SoundExtraFlow::State>(shown)) return {A::sound, false, false};
    if (std::holds_alternative<CameraExtraState>(shown)) return {A::camera, false, false};
    const auto& folders = std::get<SetupFoldersShown>(shown);
    // The key and the laptop's folder never appear together: signing in shows the key, sharing
    // that is on shows the folder, and the other folder states show neither.
    if (folders.kind == SetupFoldersShown::Case::signIn) return {A::drive, true, false};
    return {A::drive, false, folders.kind == SetupFoldersShown::Case::on};
}

QWidget* makeSetupExtraPage(const SetupExtraContent& content, SetupExtraArtKind art, const SetupExtraPageActions& actions,
                            const std::string& account, const std::shared_ptr<SetupViewMemory>& memory) {
    using K = SetupExtraContent::Status::Kind;
    // Without a memory from the caller the page gets a fresh one, so its motion starts anew with
    // each build.
    const auto held = memory ? memory : std::make_shared<SetupViewMemory>();
    SetupPage page;
    page.tall = content.tall;
    if (!content.standalone) page.footerLabel = qs(content.footer);
    const bool waiting = content.status && content.status->kind == K::waiting;
    page.art = new SetupWaitingHold(new SetupExtraArtView(art), waiting,
                                    held->keep<SetupWaitingHold::Memory>("waitingHold", "extra"));
    page.title = qs(content.title);
    if (content.line) page.line = qs(*content.line);
    // Each turn to bad counts one failure. The shake starts from the count the
    // page first showed (a page that shows up bad does not shake), also when
    // the block itself only comes later.
    const int failures = held->keep<SetupFailureCount>("failures", "extra")->observe(content.status &&
                                                                                     content.status->kind == K::bad);
    const auto shake = held->keep<TWRedShake::Memory>("redShake", "extra", [failures] {
        auto first = std::make_shared<TWRedShake::Memory>();
        first->count = failures;
        return first;
    });
    page.extra = extraBlock(content, account);
    // Wrapped on pages that are not bad too, so the shake is in place whenever there is a block.
    if (page.extra) page.extra = new TWRedShake(page.extra, failures, shake);
    if (content.ghost) {
        auto* ghost = makeSetupGhostButton(qs(*content.ghost), nullptr);
        ghost->setObjectName("setup.ghost");
        // The press may replace this page, so it runs after the click returned.
        QObject::connect(ghost, &QAbstractButton::clicked, ghost, [act = actions.ghost] {
            if (act) act();
        }, Qt::QueuedConnection);
        // The ghost button goes into the list before the primary one; the frame gets them in this
        // order.
        page.buttons.push_back(ghost);
    }
    QWidget* frame = nullptr;
    SetupButton* primary = nullptr;
    if (content.primaryTitle) {
        primary = makeSetupPrimaryButton(qs(*content.primaryTitle), true, nullptr);
        primary->setObjectName("setup.next");
        page.buttons.push_back(primary);
    }
    frame = makeSetupPageFrame(page);
    frame->setObjectName("setup.extraPage");
    if (primary) {
        // The press is handled later, from the event loop, and the frame may be gone by then; in
        // that case it does nothing.
        QPointer<QWidget> from(frame);
        QObject::connect(primary, &QAbstractButton::clicked, primary, [act = actions.primary, from] {
            if (!act || !from) return;
            // Both texts are copied out before the action runs, because the action may lead to a
            // rebuild that deletes the fields. On a page without sign-in fields both are empty.
            const std::string account = fieldText(from, "setup.extra.account");
            std::string password = fieldText(from, "setup.extra.password");
            act(account, password);
            std::fill(password.begin(), password.end(), '\0');
        }, Qt::QueuedConnection);
        primary->setFocus();
    }
    return frame;
}

// ---- the live page

SetupExtraLivePage::SetupExtraLivePage(std::shared_ptr<SetupExtrasController> controller, SetupExtra extra, Ports ports,
                                       QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), extra_(extra), ports_(std::move(ports)) {
    setObjectName(QString("setup.extra.%1").arg(static_cast<int>(extra)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<SetupExtraLivePage> self(this);
    // Joins changes into one rebuild: if sound and folders both change before the event loop runs
    // again, the first queues the rebuild and the second finds the flag set. The delay also
    // matters to press(), which still uses the current frame after calling the controller; a
    // rebuild at once would delete that frame under it.
    auto changed = [self] {
        if (!self || self->rebuildQueued_) return;
        self->rebuildQueued_ = true;
        QTimer::singleShot(0, self, [self] {
            if (!self) return;
            // Cleared before the rebuild, so a change that arrives during it queues another one
            // and is not lost.
            self->rebuildQueued_ = false;
            self->rebuild();
        });
    };
    watches_.add(controller_->sound.subscribe([changed](const auto&) { changed(); }));
    watches_.add(controller_->camera.subscribe([changed](const auto&) { changed(); }));
    watches_.add(controller_->folders.subscribe([changed](const auto&) { changed(); }));
    // The first build runs directly, so the page already has its content when the constructor
    // returns.
    rebuild();
}

SetupExtraLivePage::~SetupExtraLivePage() {
    // Leaving the folders page makes pending probe and mount answers stale.
    if (extra_ == SetupExtra::folders && !ports_.boardDrawing) controller_->resetFoldersAttempt();
    // A standalone window goes back to the short page once this page is gone from it.
    if (ports_.windowID && *ports_.windowID != "mac-setup" && ports_.requestHeight) {
        // Posted to the application object, since a timer tied to this page would die with it. The
        // callback and the window's id are copied for the same reason.
        QTimer::singleShot(0, QCoreApplication::instance(), [request = ports_.requestHeight, id = *ports_.windowID] {
            request(id, 420);
        });
    }
}

void SetupExtraLivePage::askHeight(double height) {
    if (ports_.windowID && ports_.requestHeight) ports_.requestHeight(*ports_.windowID, height);
}

void SetupExtraLivePage::rebuild() {
    const SetupExtraShown shown = setupExtraShown(*controller_, extra_);
    const auto& hooks = controller_->hooks();
    SetupExtraContent::Inputs inputs;
    // Each hook may be unset. The name then stays empty and the system unknown, and showing on the
    // iMac counts as not possible; the camera check below is the other way round and counts an
    // unset hook as yes.
    inputs.imacName = hooks.imacName ? hooks.imacName() : std::string();
    inputs.account = ports_.storedAccount ? ports_.storedAccount().value_or("") : std::string();
    inputs.standalone = controller_->standalone;
    inputs.imacOS = hooks.imacOS ? hooks.imacOS() : std::nullopt;
    inputs.canShowOnIMac = hooks.canShowOnIMac && hooks.canShowOnIMac();
    inputs.macOSMajor = ports_.macOSMajor;
    inputs.cameraReachesApps = !hooks.cameraReachesApps || hooks.cameraReachesApps();
    content_ = SetupExtraContent::make(shown, inputs, ports_.text);
    // What was typed stays across the redraw.
    std::string account = content_.fields ? content_.fields->name : std::string();
    // Typed text wins over the name in the content, even when the user has emptied the field. The
    // old page must really have had the field: otherwise the empty answer of fieldText would wipe
    // out the name on the first sign-in page.
    if (frame_ && frame_->findChild<QWidget*>("setup.extra.account")) account = fieldText(frame_, "setup.extra.account");
    const std::string password = fieldText(frame_, "setup.extra.password");

    QPointer<SetupExtraLivePage> self(this);
    SetupExtraPageActions actions;
    actions.ghost = [self] {
        if (self) self->leave(true);
    };
    // The button carries the action its page was built with and does not look up the current
    // content when pressed.
    actions.primary = [self, action = content_.primaryAction](const std::string& name, const std::string& secret) {
        if (self) self->press(action, name, secret);
    };
    // Everything needed from the old page has been read by now. Deleting it also takes it out of
    // the layout, so the new frame does not end up below it.
    delete frame_;
    frame_ = makeSetupExtraPage(content_, setupExtraArtOf(shown), actions, account, memory_);
    // The field exists just on sign-in pages; on others the password read above is dropped here.
    if (auto* field = dynamic_cast<QLineEdit*>(frame_->findChild<QWidget*>("setup.extra.password")))
        field->setText(qs(password));
    layout()->addWidget(frame_);
    // The height is asked for when it changes, not on each redraw: going from a short page to a
    // tall one asks for 480 once, and further rebuilds of tall pages ask for nothing.
    if (askedTall_ != content_.tall) {
        askedTall_ = content_.tall;
        askHeight(content_.tall ? 480 : 420);
    }
    schedulePoll();
}

// While the flow waits, one poll every `pollSeconds` on the hooks' schedule.
void SetupExtraLivePage::schedulePoll() {
    const auto& schedule = controller_->hooks().schedule;
    // Rebuilds, presses and the poll itself all end up here, so the pending flag is what keeps
    // them to one chain. Without it each redraw during a wait would add another poll running
    // beside the first.
    if (ports_.boardDrawing || pollPending_ || !schedule || !controller_->polls(extra_)) return;
    pollPending_ = true;
    QPointer<SetupExtraLivePage> self(this);
    schedule(controller_->hooks().pollSeconds, [self] {
        if (!self) return;
        // Must be cleared before the call to schedulePoll below, which would otherwise return
        // early and end the chain after one poll. The chain stops by itself once the controller no
        // longer wants polls.
        self->pollPending_ = false;
        self->controller_->poll(self->extra_);
        self->schedulePoll();
    });
}

void SetupExtraLivePage::leave(bool skip) {
    if (skip) controller_->skipCurrent();
    else controller_->advance();
    // Looked at after the controller has moved on, so leaving the last extra, by skipping or by
    // finishing it, reports the end.
    if (controller_->remaining.get().empty() && ports_.finished) ports_.finished();
}

void SetupExtraLivePage::press(std::optional<SetupExtraContent::Primary> action, const std::string& account,
                               const std::string& password) {
    using P = SetupExtraContent::Primary;
    if (!action) return;
    switch (*action) {
    case P::setUp:
    case P::tryAgain:
        // Sound and folders make no difference between the first try and a later one; the camera
        // does, so it looks at the action again.
        if (extra_ == SetupExtra::sound) controller_->setUpSound();
        else if (extra_ == SetupExtra::camera) *action == P::setUp ? controller_->setUpCamera() : controller_->tryCameraAgain();
        else controller_->tryFoldersAgain();
        break;
    // On return from the settings or after a move, the camera flow just tries again, so these two
    // share the call.
    case P::openSettings:
    case P::moveToApplications: controller_->tryCameraAgain(); break;
    case P::turnedItOn: controller_->fileSharingTurnedOn(); break;
    case P::showOnIMac: controller_->showSharingOnIMac(); break;
    case P::signIn: {
        kExtraPageLog.info("[setup] the folders extra signs in");
        // The bytes are the password in UTF-8, as toStdString gives it, with the length passed
        // along rather than a terminator.
        const SecretBytes secret(ByteView(reinterpret_cast<const uint8_t*>(password.data()), password.size()));
        controller_->signIn(account, secret);
        // Clearing comes before any rebuild queued by the sign-in, because rebuild() copies the
        // field's text into the new page; so the password field is empty after a sign-in attempt.
        if (auto* field = dynamic_cast<QLineEdit*>(frame_ ? frame_->findChild<QWidget*>("setup.extra.password") : nullptr))
            field->clear();
        break;
    }
    // Returns without booking a poll, as this extra has just been left.
    case P::next: leave(false); return;
    }
    // The action may have put the flow into a waiting state, and a poll chain that ended earlier
    // has to be started again.
    schedulePoll();
}

}  // namespace tarnwick
