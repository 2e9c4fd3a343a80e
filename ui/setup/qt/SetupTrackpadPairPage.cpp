/*
 * Turns a pairing state, a language and a swipe key into a finished page. Each setter that
 * receives a changed value stores it and calls rebuild(), which makes the content afresh, lays the
 * optional rows around the pill and puts a new frame in place of the old one. The drawing alone
 * outlives a rebuild, so it can animate from one kind to the next. Presses travel back through
 * run(), which picks the matching action from the struct the owner passed in; the page does not
 * change its own state in response.
 */
#include "ui/setup/qt/SetupTrackpadPairPage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/setup/SetupProgress.hpp"
#include "ui/setup/qt/SetupChecklist.hpp"
#include "ui/setup/qt/SetupControls.hpp"
#include "ui/setup/qt/SetupPageFrame.hpp"
#include "ui/setup/qt/SetupTrackpadArt.hpp"

namespace tarnwick {
namespace {

using Content = SetupTrackpadPairContent;

// A centred, wrapping line of the 12-point secondary text.
class PairNote : public QLabel {
public:
    explicit PairNote(const std::string& text) : QLabel(qs(text)) {
        setObjectName("setup.trackpad.note");
        setFont(kitFont(12));
        setWordWrap(true);
        setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        setFixedWidth(374);  // a wrapped label sizes its height for the width it gets
    }

protected:
    // The colour of the window's appearance, known once the note stands in it.
    void showEvent(QShowEvent* event) override {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, kitColor(this, TWColorToken::setupText2));
        setPalette(palette);
        QLabel::showEvent(event);
    }
};

// The row text: a 13-point title and, when there is one, an 11-point detail.
QWidget* rowText(const std::string& title, const std::string& detail) {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 3, 0, 0);
    column->setSpacing(2);
    auto* head = new KitText(qs(title), kitFont(13), TWColorToken::setupText1);
    head->setWrap(true);
    column->addWidget(head);
    if (!detail.empty()) {
        auto* small = new KitText(qs(detail), kitFont(11), TWColorToken::setupText2);
        small->setWrap(true);
        small->setLineSpacing(2);
        column->addWidget(small);
    }
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return block;
}

// A glyph of 14 points on a 22-point tile-coloured disc.
class TipBadge : public QWidget {
public:
    explicit TipBadge(Content::Tip::Glyph glyph) {
        setFixedSize(22, 22);
        auto* icon = new IconView(IconSource{glyph == Content::Tip::Glyph::display ? TWGlyph::display : TWGlyph::keyboard},
                                  14, TWColorToken::setupText1, this);
        // A margin of 4 on each side centres the icon: (22 - 14) / 2.
        icon->setGeometry(4, 4, 14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath disc;
        disc.addEllipse(QRectF(rect()));
        p.fillPath(disc, kitColor(this, TWColorToken::setupTile));
    }
};

// The lead keeps its own width and the text takes the rest through its stretch of 1. Both hang
// from the top, so a title that wraps grows downwards while the mark stays beside its first line.
QWidget* row(QWidget* lead, QWidget* text) {
    auto* line = new SpokenGroup;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(lead, 0, Qt::AlignTop);
    layout->addWidget(text, 1, Qt::AlignTop);
    return line;
}

QWidget* stepGroup(const std::vector<std::string>& steps) {
    auto* group = new SetupWideGroup(static_cast<int>(steps.size()), 1, [&](int i) {
        // Indices start at 0 and the marks at 1, so index 0 becomes step 1 and is the current one.
        // The others are pending, whatever the state: this page does not move the mark along.
        QWidget* r = row(new SetupStepMark(i + 1, i == 0 ? SetupMark::current : SetupMark::pending),
                         rowText(steps[static_cast<size_t>(i)], ""));
        r->setAccessibleName(qs(steps[static_cast<size_t>(i)]));
        return r;
    });
    group->setObjectName("setup.trackpad.steps");
    return group;
}

QWidget* tipGroup(const std::vector<Content::Tip>& tips) {
    auto* group = new SetupWideGroup(static_cast<int>(tips.size()), 1, [&](int i) {
        const Content::Tip& tip = tips[static_cast<size_t>(i)];
        QWidget* r = row(new TipBadge(tip.glyph), rowText(tip.title, tip.detail));
        // The row is named by its title and detail together, on two lines, while a step row above
        // has just its one text.
        r->setAccessibleName(qs(tip.title + "\n" + tip.detail));
        return r;
    });
    group->setObjectName("setup.trackpad.tips");
    return group;
}

// Translates the content's tone and spinner flag into the pill's own enums. A tone that is neither
// ok nor bad falls through to standard.
SetupStatusPill* pillOf(const Content& c) {
    const auto tone = c.tone == Content::Tone::ok    ? SetupStatusPill::Tone::ok
                      : c.tone == Content::Tone::bad ? SetupStatusPill::Tone::bad
                                                     : SetupStatusPill::Tone::standard;
    auto* pill = new SetupStatusPill(qs(c.status), tone,
                                     c.spinner ? SetupStatusPill::LeadMark::spinner : SetupStatusPill::LeadMark::dot);
    pill->setObjectName("setup.pill");
    return pill;
}

}  // namespace

SetupTrackpadPairPage::SetupTrackpadPairPage(SetupTrackpadPairState state, DisplaySenderLanguage language,
                                             std::string swipeKey, SetupTrackpadPairActions actions, QWidget* parent)
    : QWidget(parent),
      state_(std::move(state)),
      language_(language),
      swipeKey_(std::move(swipeKey)),
      actions_(std::move(actions)) {
    setObjectName("setup.trackpadPairPage");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The drawing starts on its kind; later kinds play their change.
    art_ = new SetupTrackpadArt(Content::artKindOf(state_));
    // Has to come last: rebuild() uses both the layout and art_ without checking them.
    rebuild();
}

SetupTrackpadPairPage::~SetupTrackpadPairPage() = default;

void SetupTrackpadPairPage::setState(const SetupTrackpadPairState& state) {
    // An equal state must stop here. A rebuild would replace the buttons and move the keyboard
    // focus back to the primary one, even though nothing on the page had changed.
    if (state == state_) return;
    state_ = state;
    rebuild();
}

void SetupTrackpadPairPage::setLanguage(DisplaySenderLanguage language) {
    if (language == language_) return;
    language_ = language;
    rebuild();
}

void SetupTrackpadPairPage::setSwipeKey(const std::string& swipeKey) {
    if (swipeKey == swipeKey_) return;
    swipeKey_ = swipeKey;
    rebuild();
}

// Qt also sends this event when a minimised window comes back, so the request can run many times
// in the page's life and its handler has to accept repeats.
void SetupTrackpadPairPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (actions_.requestBluetoothAccess) actions_.requestBluetoothAccess();
}

void SetupTrackpadPairPage::run(Content::Action action) const {
    using A = Content::Action;
    // Points at the chosen member instead of copying the function. It stays null for a value the
    // switch doesn't list, and an action the owner left empty is skipped below, so such a press
    // does nothing.
    const std::function<void()>* act = nullptr;
    switch (action) {
        case A::swapMethod: act = &actions_.swapMethod; break;
        case A::notNow: act = &actions_.notNow; break;
        case A::back: act = &actions_.back; break;
        case A::done: act = &actions_.done; break;
        case A::openBluetoothSettings: act = &actions_.openBluetoothSettings; break;
        case A::showOnIMac: act = &actions_.showOnIMac; break;
    }
    if (act && *act) (*act)();
}

void SetupTrackpadPairPage::rebuild() {
    const DisplaySenderLanguage language = language_;
    content_ = Content::make(state_, swipeKey_, [language](const std::string& key, const LocalizationArguments& args) {
        return LocalizationStore::shared().text(key, language, args);
    });
    const Content& c = content_;
    QPointer<SetupTrackpadPairPage> self(this);
    // A press may replace this page, so its action runs after the click returned.
    auto button = [&](SetupButton* b, const char* name, Content::Action action) {
        b->setObjectName(name);
        // The button is the connection's context. If a rebuild deletes it before the queued call
        // is delivered, Qt drops the call, so a press on an old button can't act on the new
        // content. The QPointer covers the page itself going away.
        QObject::connect(b, &QAbstractButton::clicked, b, [self, action] {
            if (self) self->run(action);
        }, Qt::QueuedConnection);
        return b;
    };

    auto* extra = new QWidget;
    extra->setObjectName("setup.trackpad.extra");
    auto* column = new QVBoxLayout(extra);
    column->setContentsMargins(0, 0, 0, 0);
    // Adding a half before the cast rounds to the nearest whole point: 13.6 becomes 14, where the
    // cast alone would give 13.
    column->setSpacing(static_cast<int>(c.spacing + 0.5));
    if (!c.steps.empty()) column->addWidget(stepGroup(c.steps), 0, Qt::AlignHCenter);
    // The pill is the one part without a condition; the steps come above it, and tips, note and
    // link follow below.
    column->addWidget(pillOf(c), 0, Qt::AlignHCenter);
    if (!c.tips.empty()) column->addWidget(tipGroup(c.tips), 0, Qt::AlignHCenter);
    if (c.note) column->addWidget(new PairNote(*c.note), 0, Qt::AlignHCenter);
    if (c.link) {
        column->addWidget(button(makeSetupLinkButton(qs(c.link->title), nullptr), "setup.trackpad.link", c.link->action),
                          0, Qt::AlignHCenter);
    }

    SetupPage page;
    page.tall = c.tall;
    page.extraLarge = !c.tall;
    page.progressLine = SetupProgress::finished();
    page.narrowProgressLine = SetupProgress::singleStep(8, 8);  // the last of the walk's eight steps
    page.progressText = SetupProgress::textIn(language_);
    page.footerLabel = qs(c.footer);
    page.footerLabelOpacity = 1;
    page.title = qs(c.title);
    page.line = qs(c.line);
    page.extra = extra;
    if (c.ghost) page.buttons.push_back(button(makeSetupGhostButton(qs(c.ghost->title), nullptr), "setup.ghost", c.ghost->action));
    SetupButton* primary = button(makeSetupPrimaryButton(qs(c.primary.title), true, nullptr), "setup.next", c.primary.action);
    page.buttons.push_back(primary);

    // The drawing moves from the old frame into the new one and plays the change of kind.
    art_->setParent(nullptr);
    // Deleting the frame takes its child widgets with it and removes it from the layout. The
    // drawing survives because it was given no parent just before, so that order must hold. On the
    // first run frame_ is null and the delete does nothing.
    delete frame_;
    page.art = art_;
    frame_ = makeSetupPageFrame(page);
    layout()->addWidget(frame_);
    // Keeps the drawing's proportion of 220 to 120 and rounds both sides: a height of 90 gives a
    // width of 165.
    art_->setFixedSize(static_cast<int>(c.artHeight * 220 / 120 + 0.5), static_cast<int>(c.artHeight + 0.5));
    // In the window now: the change takes the window's motion mode and clock.
    art_->setKind(c.artKind);
    // The button that had the focus may just have been deleted with the old frame, so each rebuild
    // sets the focus anew.
    primary->setFocus();
}

}  // namespace tarnwick
