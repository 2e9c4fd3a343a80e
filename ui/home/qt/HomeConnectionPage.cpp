/*
 * Builds an iMac's connection page from one snapshot of facts, in which an optional presentation
 * overrides part of what the feed says. build lays out the cable and link, a banner for a live
 * picture, the pairing and sleep rows and the troubleshooting rows. A session change clears the
 * pointers into the old content, discards it and builds again. Between rebuilds a timer renews the
 * connected time, a watch shows or hides the banner and a frame driver fills the meter, each
 * through a member pointer that may be null. The last cable shown and the meter's progress are
 * members, so they outlast a rebuild.
 */
#include "ui/home/qt/HomeConnectionPage.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/home/HomeConnectionPage.hpp"
#include "ui/home/qt/HomeSwapHost.hpp"
#include "platform/Log.hpp"

namespace tarnwick {
namespace {

const Log kConnectionPageLog("home");

// The facts the page shows: the presentation's where it carries them.
HomeConnectionFacts merged(HomeConnectionFacts facts, const std::optional<HomePresentation>& p) {
    if (!p) return facts;
    facts.name = p->name;
    facts.live = p->phase == PanelRowPhase::live;
    facts.cable = p->cable;
    // Unlike the name, live state and cable above, these three replace a fact only where the
    // presentation has a value. With paired unset, the feed's own answer stays, even if that is
    // "not known".
    if (p->paired) facts.paired = p->paired;
    if (p->encrypted) facts.encrypted = *p->encrypted;
    if (p->connectedSeconds) facts.connectedSeconds = p->connectedSeconds;
    return facts;
}

// One row of a check that has not passed: its icon, title, detail and the
// button that helps, if any.
QWidget* checkRow(const ConfigurationCheck& check, DisplaySenderLanguage language, const HomeConnectionFeed& feed) {
    auto& store = LocalizationStore::shared();
    auto* row = new TarnPageRow(false);
    row->setObjectName("home.connection.check");
    // All check rows share one object name, so this property tells them apart.
    row->setProperty("checkID", qs(check.id));
    auto* icon = new QLabel;
    icon->setFixedSize(16, 16);
    icon->setAlignment(Qt::AlignCenter);
    hideFromReaders(icon);  // its title and detail say what the mark shows
    // Only the attention state draws the sign. In another state the box stays empty but keeps its
    // 16 by 16 size, so the titles still line up.
    if (check.state == ConfigurationCheckState::attention) {
        icon->setText(QStringLiteral("\u26A0"));
        QPalette palette = icon->palette();
        palette.setColor(QPalette::WindowText, kitColor(icon, TWColorToken::amber));
        icon->setPalette(palette);
    }
    row->add(icon);
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    // Both lines take their colours in the window they sit in.
    auto* title = homePageLine(qs(store.text(check.titleKey, language)), 13, TWColorToken::text1, nullptr);
    title->setFont(kitFont(13, KitFonts::Weight::semibold));
    LocalizationArguments values(check.values.begin(), check.values.end());
    auto* detail = homePageLine(qs(store.text(check.detailKey, language, values)), 12, TWColorToken::text3, nullptr);
    column->addWidget(title);
    column->addWidget(detail);
    row->add(texts, 1);
    const LocalizationArguments brand{{"brand", store.text("common.app_name", language)}};
    // Both button cases read the permission without testing it, so checkRowButton may name a
    // button only for a check that has one.
    switch (checkRowButton(check)) {
        case CheckRowButton::none: break;
        case CheckRowButton::openSettings: {
            // The handler copies the action and the permission, because check refers to an element
            // of a list that ends with the build while the button lives on.
            auto* b = homePageButton(qs(store.text("sender.v4.open_system_settings", language)),
                                 "home.connection.check.settings",
                                 [open = feed.openSettings, permission = *check.permission] {
                                     if (open) open(permission);
                                 });
            if (feed.permissionDetailKey)
                b->setToolTip(qs(store.text(feed.permissionDetailKey(*check.permission), language, brand)));
            row->add(b);
            break;
        }
        case CheckRowButton::openOnIMac: {
            auto* b = homePageButton(qs(store.text("sender.permission.imac.open", language)), "home.connection.check.imac",
                                 [open = feed.openOnIMac, permission = *check.permission] {
                                     if (open) open(permission);
                                 });
            b->setToolTip(qs(store.text(check.detailKey, language, brand)));
            row->add(b);
            break;
        }
    }
    return row;
}

}  // namespace

HomeConnectionPageView::HomeConnectionPageView(const HomePageContext& context, HomeConnectionFeed feed,
                                               std::optional<HomePresentation> presentation, QWidget* parent)
    : QWidget(parent), context_(context), feed_(std::move(feed)), presentation_(std::move(presentation)) {
    setObjectName("home.page.connection");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a presentation the check runs when the page appears for an iMac
    // it has not run for, or when the request bus asked for it.
    if (!presentation_ && feed_.facts) {
        const bool ran = feed_.facts().checkRan;
        // Asked in a statement of its own so that the call is made even when the check has not run
        // yet; inside the condition below, the short circuit would skip it. A page whose check has
        // run starts it again only when asked.
        const bool asked = feed_.takeCheckRequest && feed_.takeCheckRequest();
        if ((!ran || asked) && feed_.runCheck) {
            kConnectionPageLog.info("[home] connection: the set-up check runs");
            feed_.runCheck();
        }
    }
    // Follows the start of the check, so anything runCheck has already changed in the facts shows
    // in the first layout.
    build();
    // The timer belongs to the page and not to the content, so it runs on through rebuilds and
    // tick finds the present label through connectedFor_.
    auto* clock = new QTimer(this);
    clock->setInterval(kTickMs);
    connect(clock, &QTimer::timeout, this, [this] { tick(); });
    clock->start();
}

// isVisibleTo tells whether the label would show if the page did, so the answer does not depend on
// the page being on screen. An empty string means that no time is shown.
QString HomeConnectionPageView::connectedForShown() const {
    return connectedFor_ && connectedFor_->isVisibleTo(this) ? connectedFor_->text() : QString();
}

// Rewrites the text only; whether the label shows was settled by build. The facts pass through
// merged again, so seconds given by a presentation stay put instead of jumping to the feed's.
void HomeConnectionPageView::tick() {
    if (!connectedFor_ || !feed_.facts) return;
    const HomeConnectionFacts f = merged(feed_.facts(), presentation_);
    if (f.live && f.connectedSeconds) connectedFor_->setText(qs(connectedForText(f.language, *f.connectedSeconds)));
}

void HomeConnectionPageView::build() {
    // The whole build works from this one snapshot, so its sections agree with each other even if
    // the feed changes meanwhile.
    const HomeConnectionFacts f = merged(feed_.facts ? feed_.facts() : HomeConnectionFacts{}, presentation_);
    auto& store = LocalizationStore::shared();
    auto text = [&](const char* key) { return qs(store.text(key, f.language)); };
    auto* page = new HomeCentredPage;
    // The first blocks arrive in turn as the page shows; a rebuild in place lands at once.
    const bool arrives = !content_ && !built_;
    // content_ alone cannot tell a first build from a later one, because sessionChanged clears it
    // before it builds again.
    built_ = true;
    int arrival = 0;
    // Only blocks that pass through here take a number: the cable section 0, the pairing 1 and
    // troubleshooting 2. The banner is added bare and leaves no gap in the order.
    auto arriving = [arrives, &arrival](QWidget* block) -> QWidget* {
        return arrives ? new ArriveView(block, arrival++, ArriveRole::part) : block;
    };
    content_ = page;
    layout()->addWidget(page);

    // ---- the cable and the link
    auto* cable = new PageGroup;
    cable->setObjectName("home.connection.cable");
    auto* cableRow = new TarnPageRow(true);
    const CableRowKeys keys = cableRowKeys(f.cable);
    auto* tile = new CableTileView(makeFeatureTile(TarnGlyph::cable));
    tile->setObjectName("home.connection.cableTile");
    cableRow->add(tile);
    auto* cableLabel = new PageLabel(qs(store.text(keys.title, f.language)), qs(store.text(keys.note, f.language)));
    cableLabel->setObjectName("home.connection.cableLabel");
    auto* cableSwap = new HomeSwapHost(cableLabel);
    cableRow->add(cableSwap, 1);
    // The label is made even when there is no time to show and is then hidden, so its text can be
    // read below for the log.
    connectedFor_ = homePageLine({}, 13, TWColorToken::text2, "home.connection.connectedFor");
    connectedFor_->setWordWrap(false);
    cableRow->add(connectedFor_);
    connectedFor_->setVisible(f.live && f.connectedSeconds);
    if (f.live && f.connectedSeconds) connectedFor_->setText(qs(connectedForText(f.language, *f.connectedSeconds)));
    // Built from the words on show and compared with the last such line, so a rebuild that changes
    // neither the cable's title nor the time logs nothing. The ticking in between is not logged.
    // Without a time the part after the dot is empty.
    const std::string cableLine = store.text(keys.title, f.language) + " \u00B7 " + connectedFor_->text().toStdString();
    if (cableLine != loggedCable_) kConnectionPageLog.info("[home] connection cable: {}", cableLine);
    loggedCable_ = cableLine;
    cable->addRow(cableRow);
    auto* linkRow = new TarnPageRow(false);
    linkRow->add(new PageLabel(text("sender.home.link_room"), qs(linkRoomText(f.cableTestResult, f.language))), 1);
    if (const auto meter = linkMeter(f.cableTestResult, f.cableTesting)) {
        // Without a presentation the meter rolls in as the page appears.
        if (presentation_) rolled_ = 1;
        meterFraction_ = meter->fraction;
        // rolled_ outlasts a rebuild, so a new bar takes over where the old one was: at 0.5 with a
        // fraction of 0.8 it starts at 0.4.
        auto* bar = new MeterBar(rolled_ * meter->fraction, meter->marker);
        bar->setObjectName("home.connection.meter");
        meter_ = bar;
        linkRow->add(bar);
    } else {
        auto* test = homePageButton(text(f.cableTesting ? "sender.cable_test.testing" : "sender.cable_test.button"),
                                "home.connection.cableTest", feed_.startCableTest);
        // Disabled while a test runs, so a second press cannot start another.
        test->setEnabled(!f.cableTesting);
        linkRow->add(test);
    }
    cable->addRow(linkRow);
    page->addSection(arriving(new PageSection(text("sender.settings.cable"),
                                              f.cable == TarnHomeCable::usbA ? std::optional(text("sender.home.usb_hint"))
                                                                             : std::nullopt,
                                              cable)));

    // ---- the banner of a struggling picture, while live
    if (f.live && !presentation_) {
        struggling_ = new HintLine(HintTone::amber, text("sender.home.picture_struggling"), std::nullopt, std::nullopt, {});
        struggling_->setObjectName("home.connection.struggling");
        // The banner exists for as long as this live content does and only its visibility follows
        // the picture, so it can come and go without a rebuild.
        struggling_->setVisible(feed_.pictureStruggling && feed_.pictureStruggling());
        page->addSection(struggling_);
        // A report may come after the page is gone or after sessionChanged has cleared the
        // banner's pointer, so the callback tests both.
        QPointer<HomeConnectionPageView> self(this);
        if (feed_.watchPicture)
            pictureWatch_ = feed_.watchPicture([self] {
                if (self && self->struggling_)
                    self->struggling_->setVisible(self->feed_.pictureStruggling && self->feed_.pictureStruggling());
            });
    }

    // ---- the pairing and sleeping with this computer
    auto* pairing = new PageGroup;
    pairing->setObjectName("home.connection.pairing");
    // paired has three states. True gives this row with its button, an empty value gives the
    // unknown row below, and false gives neither, which leaves the sleep row alone in the group.
    if (f.paired == true) {
        auto* paired = new TarnPageRow(true);
        paired->setObjectName("home.connection.paired");
        paired->add(new PageLabel(text("sender.home.encrypted_link"),
                                  text(f.encrypted ? "sender.home.encrypted_detail" : "sender.home.paired_detail")),
                    1);
        paired->add(makeTarnStatusPill(text("sender.home.paired"), PillTone::ok, true));
        // Copied for the handler, since the facts end with this build and the button may be
        // pressed much later.
        const std::string name = f.name;
        paired->add(homePageButton(text("sender.home.pair_again"), "home.connection.pairAgain", [this, name] {
            auto& store = LocalizationStore::shared();
            const DisplaySenderLanguage language = context_.language;
            auto* alert = new QMessageBox(this);
            alert->setObjectName("home.connection.pairAgainConfirm");
            alert->setWindowRole("pair-again-confirmation");  // how the desktop tells it apart
            alert->setAttribute(Qt::WA_DeleteOnClose);
            // The title carries a name, and plain text shows characters such as < as they are
            // instead of reading them as markup.
            alert->setTextFormat(Qt::PlainText);
            alert->setText(qs(store.text("sender.home.pair_again_title", language, {{"name", name}})));
            alert->setInformativeText(qs(store.text("sender.home.pair_again_body", language)));
            readInLayoutOrder(alert);  // its words before its buttons, as seen
            QPushButton* confirm =
                alert->addButton(qs(store.text("sender.home.pair_again_confirm", language)), QMessageBox::AcceptRole);
            confirm->setObjectName("home.connection.pairAgainConfirm.confirm");
            QPushButton* cancel =
                alert->addButton(qs(store.text("sender.home.pair_again_cancel", language)), QMessageBox::RejectRole);
            cancel->setObjectName("home.connection.pairAgainConfirm.cancel");
            // A stray Return therefore cancels and leaves the pairing as it is.
            alert->setDefaultButton(cancel);
            // The box is its own context and the action is copied, so the answer still counts
            // after a rebuild has deleted the button that opened it. Escape and cancel leave a
            // clicked button other than confirm, so neither runs the action.
            connect(alert, &QMessageBox::finished, alert, [alert, confirm, run = feed_.pairAgain] {
                if (alert->clickedButton() == confirm && run) run();
            });
            // open returns at once instead of waiting for the answer, so the page can go on
            // ticking and rebuilding beneath the question. The box is deleted when it closes.
            alert->open();
        }));
        pairing->addRow(paired);
    }
    if (!f.paired) {
        // A locked keyring: the pairing is not known, which is not "not paired".
        auto* unknown = new TarnPageRow(true);
        unknown->setObjectName("home.connection.pairingUnknown");
        unknown->add(new PageLabel(text("sender.home.pairing_unknown"), text("sender.home.pairing_unknown_detail")), 1);
        unknown->add(makeTarnStatusPill(text("sender.home.keyring_locked"), PillTone::amber, false));
        pairing->addRow(unknown);
    }
    // The sleep row leads the group only when the pairing is known to be absent; otherwise the
    // paired or the unknown row stands above it and has the true flag.
    auto* sleep = new TarnPageRow(f.paired == false);
    sleep->add(new PageLabel(text("sender.toggle.sleep_with_mac"), text("sender.home.sleep_detail")), 1);
    auto* sleepSwitch = new SpringSwitch(f.sleepWithMac);
    sleepSwitch->setObjectName("home.connection.sleepWithMac");
    sleepSwitch->onToggle = [set = feed_.setSleepWithMac](bool on) {
        if (set) set(on);
    };
    sleep->add(sleepSwitch);
    pairing->addRow(sleep);
    page->addSection(arriving(new PageSection(std::nullopt, std::nullopt, pairing)));

    // ---- troubleshooting: the set-up check and the picture
    auto* trouble = new PageGroup;
    trouble->setObjectName("home.connection.troubleshoot");
    // Until the check has run its list counts as empty, so results already in the facts reach
    // neither the summary nor the rows below.
    const std::vector<ConfigurationCheck> shown = f.checkRan ? f.checks : std::vector<ConfigurationCheck>{};
    const SetupCheckSummaryRow summary =
        setupCheckSummaryRow(shown, f.checkRan, presentation_ ? &*presentation_ : nullptr);
    auto* check = new TarnPageRow(true);
    check->add(new PageLabel(text("sender.home.setup_check")), 1);
    if (summary.pillKey) {
        auto* pill = makeTarnStatusPill(qs(store.text(*summary.pillKey, f.language)),
                                        summary.pillOK ? PillTone::ok : PillTone::bad, summary.pillOK);
        pill->setObjectName("home.connection.checkPill");
        check->add(pill);
    }
    check->add(homePageButton(qs(store.text(summary.buttonKey, f.language)), "home.connection.runCheck", feed_.runCheck));
    trouble->addRow(check);
    for (const auto& c : setupCheckRows(shown)) trouble->addRow(checkRow(c, f.language, feed_));
    // Restarting the picture is offered only while there is a live session to restart it for.
    if (f.live) {
        auto* picture = new TarnPageRow(false);
        picture->setObjectName("home.connection.picture");
        picture->add(new PageLabel(text("sender.settings.picture"), text("sender.v4.picture_detail")), 1);
        picture->add(homePageButton(text("sender.button.restart_capture"), "home.connection.restartPicture",
                                feed_.restartPicture));
        trouble->addRow(picture);
    }
    page->addSection(arriving(new PageSection(text("sender.v4.troubleshoot"), text("sender.v4.help_footer"), trouble)));

    // Not on the first picture: a cable of another kind plays its change.
    const bool cableChanged = shownCable_ && *shownCable_ != f.cable;
    // Stored on every build, after the comparison. Going from USB-A to another kind plays the
    // change once, and the next build with that same cable plays nothing.
    shownCable_ = f.cable;
    if (cableChanged) {
        // The effects start last, when the tile and the swap host already sit in the page.
        ++cableChanges_;
        tile->trigger();
        cableSwap->swapped();
    }
}

// The watch goes first and the pointers into the old content next, because the old widgets live on
// until the event loop deletes them. build sets the meter and the banner only when it makes them,
// so without this clearing they would still point at the old ones.
void HomeConnectionPageView::sessionChanged() {
    pictureWatch_.reset();
    struggling_ = nullptr;
    connectedFor_ = nullptr;
    meter_ = nullptr;
    if (content_) {
        layout()->removeWidget(content_);
        // Leaving the layout does not hide a widget; without this the old page would stay visible
        // over or under the new one until it is deleted.
        content_->hide();
        content_->deleteLater();  // an event of it may still be running
        content_ = nullptr;
    }
    build();
}

HomeConnectionPageView::~HomeConnectionPageView() = default;

// Empty while the page offers the cable test button in place of a meter.
std::optional<double> HomeConnectionPageView::meterFill() const {
    if (!meter_) return std::nullopt;
    return meter_->fill();
}

// A finished roll is not repeated at a later show, and without a meter there is nothing to roll.
// The driver is made once and kept, so hiding and showing the page halfway uses the same one.
void HomeConnectionPageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (rolled_ >= 1 || !meter_) return;
    if (!roll_)
        roll_ = std::make_unique<FrameDriver>(this, [this](double nowMs) {
            const MotionContext& motion = MotionWindow::contextOf(this);
            // The first finite frame time becomes the start and is kept, so the roll is measured
            // from its first frame and not from the show event. A time that is not finite is
            // passed on without setting a start.
            if (!rollStartMs_ && std::isfinite(nowMs)) rollStartMs_ = nowMs;
            rolled_ = meterRoll(rollStartMs_ ? nowMs - *rollStartMs_ : nowMs, presentation_.has_value(),
                                motion.reduceMotion, motion.streamedWindow);
            // The bar is looked up on each frame, since a rebuild during the roll may have
            // replaced it or left the page without one.
            if (meter_) meter_->setFill(rolled_ * meterFraction_);
            return rolled_ < 1;
        });
    roll_->run();
}

}  // namespace tarnwick
