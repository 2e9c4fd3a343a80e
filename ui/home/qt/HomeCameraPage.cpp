/*
 * Draws one iMac's camera page from a snapshot of its feed. A refresh reads the feed again,
 * compares the result with the content on show and, when they differ, replaces the whole widget
 * column with a new one. The constructor builds once before it starts the watch, whose callback
 * ends in the same refresh that a session change uses. The kind of second block, the built flag
 * and the old status words carry over from one build to the next and decide what is animated.
 * Showing the page logs its text and then asks the feed for a fresh state.
 */
#include "ui/home/qt/HomeCameraPage.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "kit/qt/Keycaps.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "platform/Log.hpp"
#include "session/LogSafeText.hpp"
#include "ui/home/qt/NextTurnRefresh.hpp"

namespace tarnwick {
namespace {

const Log kCameraPageLog("home");

// What the page says of the camera, for the log.
std::string shownLine(const CameraPageContent& content) {
    // With the title Camera, the switch on and the status Ready, the line reads: [home] camera:
    // Camera, the switch is on, status "Ready". Parts the content lacks are left out.
    std::string line = "[home] camera: " + content.title;
    if (content.showsSwitch) line += content.switchOn ? ", the switch is on" : ", the switch is off";
    if (content.details) line += ", status \"" + content.details->statusText + "\"";
    if (content.error) line += ", warning \"" + content.error->text + "\"";
    return logSafeText(line, 400);
}

DotTone toneOf(CameraPageContent::Dot dot) {
    switch (dot) {
        case CameraPageContent::Dot::ok: return DotTone::ok;
        case CameraPageContent::Dot::amber: return DotTone::amber;
        case CameraPageContent::Dot::ring: return DotTone::off;
    }
    return DotTone::off;
}

// Each member of the feed may be empty. A missing state reads as off, a missing language as
// English and a missing yes-or-no answer as no, so a partly filled feed still gives a page.
CameraPageContent contentOf(const HomeCameraPageFeed& feed) {
    return CameraPageContent::build(feed.state ? feed.state() : CameraPageState::of(CameraPageState::Case::off),
                                    feed.language ? feed.language() : DisplaySenderLanguage::english,
                                    feed.extensionInstalled && feed.extensionInstalled(),
                                    feed.showOnIMac && feed.showOnIMac());
}

}  // namespace

HomeCameraPage::HomeCameraPage(HomeCameraPageFeed feed, QWidget* parent) : HomeCentredPage(parent), feed_(std::move(feed)) {
    setObjectName("home.page.camera");
    // holder_ stays for the life of the page and only shown_ inside it is replaced, so a rebuild
    // keeps the section's place.
    holder_ = new QWidget;
    auto* layout = new QVBoxLayout(holder_);
    layout->setContentsMargins(0, 0, 0, 0);
    addSection(holder_);
    // The content has to be set before build, which reads it, and before the watch starts, since
    // refresh compares against it.
    content_ = contentOf(feed_);
    build();
    // The QPointer turns null when the page is destroyed, so a callback that still arrives then
    // does nothing.
    QPointer<HomeCameraPage> self(this);
    if (feed_.watch)
        watch_ = feed_.watch(nextTurnRefresh(this, [self] {
            if (self) self->refresh();
        }));
}

void HomeCameraPage::showEvent(QShowEvent* event) {
    HomeCentredPage::showEvent(event);
    logShown();
    if (feed_.refresh) feed_.refresh();
}

// A build in the constructor or on a hidden page logs nothing here; showEvent makes up for it.
// loggedLine_ changes only when a line is written, so a state that changes and changes back while
// hidden leaves no trace.
void HomeCameraPage::logShown() {
    if (!isVisible()) return;
    std::string line = shownLine(content_);
    if (line == loggedLine_) return;
    loggedLine_ = std::move(line);
    kCameraPageLog.info("{}", loggedLine_);
}

// Equal content returns early, which keeps the widgets, their focus and a running animation when a
// reported change alters nothing on the page.
void HomeCameraPage::refresh() {
    CameraPageContent next = contentOf(feed_);
    if (next == content_) return;
    content_ = std::move(next);
    build();
}

void HomeCameraPage::build() {
    if (shown_) {
        // The old content leaves the page at once; Qt deletes it later.
        shown_->hide();
        holder_->layout()->removeWidget(shown_);
        shown_->deleteLater();
    }
    // The old words are still alive here, since their deletion waits for the event loop, and
    // makeStatus reads them below. Without details nothing replaces the pointer, so it is cleared
    // before it would dangle.
    if (!content_.details) statusWords_ = nullptr;
    shown_ = new QWidget;
    auto* column = new QVBoxLayout(shown_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The page's first blocks arrive in turn as it shows; later the heading
    // stays put and only a second block of another kind arrives.
    const bool first = !built_;
    built_ = true;
    // Only the kind of block counts. A new status text stays Second::details and lands at once,
    // while going from the off note to the details animates the block.
    const Second second = content_.offNote ? Second::offNote : content_.details ? Second::details : Second::none;
    const bool secondArrives = first || second != second_;
    second_ = second;
    auto arriving = [](QWidget* block, int index, bool arrives) -> QWidget* {
        return arrives ? new ArriveView(block, index, ArriveRole::part) : block;
    };

    auto* heading = new PageGroup;
    auto* row = new TarnPageRow(true);
    row->add(makeFeatureTile(TarnGlyph::camera));
    row->add(new PageLabel(qs(content_.title), qs(content_.detail)), 1);
    if (content_.showsSwitch) {
        auto* toggle = new SpringSwitch(content_.switchOn);
        toggle->setObjectName("home.camera.switch");
        // The switch keeps the content's position: the next state moves it.
        toggle->onToggle = [action = feed_.switchAction](bool on) {
            // The handler holds its own copy of the action and does not reach back into the page.
            // An empty std::function would throw if called, hence the test.
            if (action) action(on);
        };
        row->add(toggle);
    }
    heading->addRow(row);
    if (const auto& error = content_.error) {
        std::optional<QString> button;
        if (!error->button.empty()) button = qs(error->button);
        auto* hint = new HintLine(HintTone::amber, qs(error->lead), qs(error->text), button, [action = feed_.errorAction] {
            if (action) action();
        });
        hint->setObjectName("home.camera.error");
        heading->addRow(hint);
    }
    column->addWidget(arriving(heading, 0, first));

    if (content_.offNote) {
        auto* note = makePageFootnote(qs(*content_.offNote));
        note->setObjectName("home.camera.offNote");
        column->addWidget(arriving(note, 1, secondArrives));
    }
    if (const auto& d = content_.details) {
        auto* group = new PageGroup;
        auto* status = new TarnPageRow(true);
        status->add(new PageLabel(qs(d->statusLabel), d->connectNote ? std::optional(qs(*d->connectNote)) : std::nullopt),
                    1);
        status->add(makeStatus(*d));
        group->addRow(status);
        auto* name = new TarnPageRow(false);
        name->add(new PageLabel(qs(d->nameLabel), qs(d->nameNote)), 1);
        name->add(makePageValue(qs(d->nameValue)));
        group->addRow(name);
        auto* picture = new TarnPageRow(false);
        picture->add(new PageLabel(qs(d->pictureLabel)), 1);
        picture->add(makePageValue(qs(d->pictureValue)));
        group->addRow(picture);
        auto* section = new PageSection(qs(d->header), qs(d->footer), group);
        section->setObjectName("home.camera.details");
        column->addWidget(arriving(section, 1, secondArrives));
    }
    holder_->layout()->addWidget(shown_);
    // A changed status text swaps in once the new status sits in the window.
    if (statusWords_ && content_.details) statusWords_->setText(qs(content_.details->statusText));
    logShown();
}

// Builds the status dot and words and points statusWords_ at the new view. If the page showed
// "Ready" and the details now say "In use", the view starts with "Ready" and the end of build sets
// "In use", which gives the swap something to change from. On the first build both texts are the
// same.
QWidget* HomeCameraPage::makeStatus(const CameraPageContent::Details& details) {
    // The words start as the status shown before, when there was one; they
    // name the app using the camera, so they wrap where they are long.
    const QString before = statusWords_ ? statusWords_->text() : qs(details.statusText);
    statusWords_ = new TextSwapView(before, kitFont(KitFonts::body), TWColorToken::text2);
    statusWords_->setObjectName("home.camera.status.text");
    statusWords_->setAlignment(Qt::AlignRight);
    statusWords_->setWraps(true);
    auto* value = new StatusValueView(statusWords_, toneOf(details.dot));
    value->setObjectName("home.camera.status");
    return value;
}

}  // namespace tarnwick
