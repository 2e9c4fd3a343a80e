/*
 * Shows one iMac's keyboard page from two snapshots: the facts read from the feed and the layout
 * worked out from them. The constructor reads both, builds the rows and only then starts watching
 * the feed. On a change, refresh reads again and either rebuilds the sections or sets new values
 * on the controls already there, depending on whether the rows themselves differ. Controls write a
 * choice straight to the feed's callbacks and do not touch the stored snapshots, so those change
 * only through refresh. The control pointers are null whenever their row is absent, and
 * updateControls relies on that.
 */
#include "ui/home/qt/HomeKeyboardPage.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/home/qt/HomeKeyboardShare.hpp"
#include "ui/home/qt/TrackpadFollowRow.hpp"
#include "ui/home/qt/NextTurnRefresh.hpp"
#include "ui/home/qt/HomeTinted.hpp"

namespace tarnwick {
namespace {

// A feed without a live source gives default facts instead of a call on an empty function. The
// presentation goes on as a pointer into the feed, or null when there is none.
HomeKeyboardFacts readFacts(const HomeKeyboardPageFeed& feed) {
    const HomeKeyboardLive live = feed.live ? feed.live() : HomeKeyboardLive{};
    return homeKeyboardFacts(live, feed.presentation ? &*feed.presentation : nullptr);
}

// The page's rows without the values its controls show in place.
struct Rows {
    // Compared with the values blanked by rowsOf, so it differs only when something must be built
    // again.
    HomeKeyboardLayout layout;
    // Part of the comparison because every label is looked up once, while building; a new language
    // needs new rows.
    DisplaySenderLanguage language;
    // Empty unless the device can follow, so follow facts that arrive while it cannot do not force
    // a rebuild.
    std::optional<TrackpadFollowFacts> follow;
    bool operator==(const Rows&) const = default;
};

// Blanks the two layout values that updateControls can set in place. When the selection moves from
// off to receiverMaster, or the speed position from 0.2 to 0.8, and nothing else differs, both
// sides compare equal and the widgets survive. Takes the layout by value, so the caller's copy
// keeps its real values.
Rows rowsOf(const HomeKeyboardFacts& facts, HomeKeyboardLayout layout) {
    layout.shareSelected = InputControlRole::off;
    layout.speedPosition = 0;
    return {std::move(layout), facts.language, facts.canFollow() ? facts.follow : std::nullopt};
}

// Finds the tag's place in the key list, which is also its place in the picker because
// desktopsSection adds the items in this order. An unknown tag gives -1, which makes QComboBox
// show no selection.
int swipeIndex(const std::string& tag) {
    const auto& keys = homeKeyboardSwipeKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (tag == keys[i].tag) return int(i);
    return -1;
}

// A menu of choices beside its row's label, which names it.
QComboBox* makePicker(const QString& title, const char* objectName) {
    auto* box = homeControl<QComboBox>();
    box->setObjectName(objectName);
    box->setAccessibleName(title);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

// The order is shared by three places: the picker's items, the index its handler receives, and
// int(facts_.smoothing), which is used as the current index. It must therefore match the numeric
// values of the enum.
constexpr PointerSmoothing kSmoothings[] = {PointerSmoothing::off, PointerSmoothing::on, PointerSmoothing::more};

// Runs a feed callback if one is set; calling an empty std::function would throw. Args is deduced
// from both the function and the arguments, so their types must match exactly, and a bare lambda
// does not fit.
template <typename... Args>
void call(const std::function<void(Args...)>& action, Args... args) {
    if (action) action(args...);
}

}  // namespace

HomeKeyboardPage::HomeKeyboardPage(HomeKeyboardPageFeed feed, PointerHomeNoticeMaker notice, QWidget* parent)
    : HomeCentredPage(parent), feed_(std::move(feed)), notice_(std::move(notice)) {
    setObjectName("home.page.keyboard");
    holder_ = new QWidget;
    auto* layout = new QVBoxLayout(holder_);
    layout->setContentsMargins(0, 0, 0, 0);
    addSection(holder_);
    // Facts come before layout and layout before build: text() reads the language from facts_, and
    // the sections read layout_.
    facts_ = readFacts(feed_);
    layout_ = homeKeyboardLayout(facts_);
    build();
    // The watch callback can still be pending when the page is destroyed; the guarded pointer then
    // reads null and the refresh is dropped.
    QPointer<HomeKeyboardPage> self(this);
    if (feed_.watch)
        watch_ = feed_.watch(nextTurnRefresh(this, [self] {
            if (self) self->refresh();
        }));
}

// Does nothing when the facts are equal, so repeated notices from the feed cost no widget work.
void HomeKeyboardPage::refresh() {
    HomeKeyboardFacts next = readFacts(feed_);
    if (next == facts_) return;
    HomeKeyboardLayout nextLayout = homeKeyboardLayout(next);
    // Must run before the two moves below, since it needs the old and the new snapshot side by
    // side.
    const bool sameRows = rowsOf(next, nextLayout) == rowsOf(facts_, layout_);
    facts_ = std::move(next);
    layout_ = std::move(nextLayout);
    if (sameRows)
        updateControls();
    else
        build();
}

QString HomeKeyboardPage::text(const std::string& key) const {
    return qs(LocalizationStore::shared().text(key, facts_.language));
}

// Replaces everything below holder_ with a new column in a fixed order. The facts_ and layout_
// members must already hold the new snapshot.
void HomeKeyboardPage::build() {
    // The first blocks arrive in turn as the page shows; a later rebuild lands at once.
    const bool arrives = !shown_;
    if (shown_) {
        // The old rows leave the page at once; Qt deletes them later.
        holder_->layout()->removeWidget(shown_);
        shown_->hide();
        shown_->setParent(nullptr);
        // Deferred, because deleting directly would destroy a control whose own handler had led to
        // this rebuild.
        shown_->deleteLater();
    }
    // The old controls are on their way out, and some may have no successor in the new layout.
    // Without the reset, updateControls would pass its null checks with pointers to deleted
    // widgets; mouseSection calls it before pointerSection has made its controls.
    shareOff_ = shareIMac_ = nullptr;
    swipeKey_ = smoothing_ = nullptr;
    speed_ = nullptr;
    instant_ = largeCursor_ = nullptr;
    shown_ = new QWidget;
    auto* column = new QVBoxLayout(shown_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    QWidget* notice = nullptr;
    // nudgeDevice is dereferenced unchecked, so the layout may ask for a notice only when the
    // facts name a device.
    if (layout_.notice && notice_)
        notice = notice_(*facts_.nudgeDevice, facts_.canFollow(), [open = feed_.openPointerHomeHelp] { call(open); });
    // A null notice adds nothing. A real one goes in without an arrival wrapper and takes no
    // index.
    placePointerHomeNotice(column, notice);
    int index = 0;
    // The index is counted only while blocks arrive. With a mouse section the pointer section gets
    // index 4; without one it gets 3, so the sequence has no gap.
    auto place = [&](QWidget* block) {
        column->addWidget(arrives ? new ArriveView(block, index++, ArriveRole::part) : block);
    };
    place(devicesSection());
    place(desktopsSection());
    place(shareSection());
    if (layout_.mouseSection()) place(mouseSection());
    place(pointerSection());
    holder_->layout()->addWidget(shown_);
}

void HomeKeyboardPage::placePointerHomeNotice(QVBoxLayout* column, QWidget* row) {
    if (!row) return;
    auto* group = new PageGroup;
    group->setObjectName("home.keyboard.notice");
    group->addRow(row);
    column->addWidget(group);
}

// The first row is either the follow row or a plain device row, never both; the keyboard row comes
// after it in both cases. Callbacks are captured as copies of the feed's functions, not through
// the page, so they do not depend on the page's lifetime.
QWidget* HomeKeyboardPage::devicesSection() {
    auto* group = new PageGroup;
    if (layout_.followRow) {
        TrackpadFollowRowPort port;
        port.pair = [open = feed_.openPointerHomeHelp] { call(open); };
        port.tryAgain = [retry = feed_.retryTrackpadMove] { call(retry); };
        // The language is fixed when the row is made; a language change rebuilds the page and with
        // it this function.
        port.text = [language = facts_.language](std::string_view key) {
            return LocalizationStore::shared().text(key, language);
        };
        // facts_.follow is dereferenced unchecked, so followRow must be set only when the follow
        // facts exist.
        group->addRow(makeTrackpadFollowRow(*facts_.follow, true, std::move(port)));
    } else {
        // A reference into layout_, good only during this call because refresh replaces the
        // layout. The button's lambda therefore does not capture it.
        const HomeKeyboardDeviceRow& d = layout_.device;
        auto* row = new TarnPageRow(true);
        row->setObjectName("home.keyboard.device");
        row->add(makeFeatureTile(d.glyph));
        row->add(new PageLabel(text(d.nameKey)), 1);
        // Two tones reach the dot: ok stays ok, and everything else shows as off.
        auto* where = makeStatusValue(text(d.whereKey), d.tone == HomeKeyboardDeviceRow::Tone::ok ? DotTone::ok : DotTone::off);
        where->setObjectName("home.keyboard.device.where");
        row->add(where);
        if (d.howButton)
            row->add(homePageButton(text("sender.pointer_home.how"), "home.keyboard.device.how",
                                    [open = feed_.openPointerHomeHelp] { call(open); }));
        group->addRow(row);
    }
    auto* keyboard = new TarnPageRow(false);
    keyboard->add(makeFeatureTile(TarnGlyph::keyboard));
    keyboard->add(new PageLabel(text("sender.home.device_keyboard")), 1);
    keyboard->add(makeStatusValue(text("sender.home.device_on_imac"), DotTone::off));
    group->addRow(keyboard);
    std::optional<QString> footer;
    // The layout holds a text key here, not finished words; no key means no footer.
    if (layout_.devicesFooter) footer = text(*layout_.devicesFooter);
    auto* section = new PageSection(text("sender.home.devices"), footer, group);
    section->setObjectName("home.keyboard.devices");
    return section;
}

// Builds the desktop-swipe picker. Each item shows the key's cap and carries the key's tag as
// hidden data, so what the user reads and what is stored can differ.
QWidget* HomeKeyboardPage::desktopsSection() {
    auto* group = new PageGroup;
    auto* row = new TarnPageRow(true);
    const QString title = text("sender.settings.swipe_imac_desktops");
    auto* label = new PageLabel(title, text("sender.settings.swipe_imac_desktops_note"));
    row->add(label, 1);
    // The label and the picker at the row's top; the row itself fills the card, so a
    // note wrapped to more lines is given their height.
    row->rowLayout()->setAlignment(label, Qt::AlignTop);
    swipeKey_ = makePicker(title, "home.keyboard.swipeKey");
    for (const auto& key : homeKeyboardSwipeKeys())
        swipeKey_->addItem(QString::fromUtf8(key.cap.data(), qsizetype(key.cap.size())), QString::fromLatin1(key.tag));
    swipeKey_->setCurrentIndex(swipeIndex(facts_.swipeKey));
    // Uses activated, which Qt emits only for a user's choice, so setting the index from code does
    // not write back to the feed. The combo is also the context object, so the connection ends
    // with it and the captured box stays valid.
    QObject::connect(swipeKey_, &QComboBox::activated, swipeKey_, [box = swipeKey_, set = feed_.setSwipeKey](int index) {
        if (index >= 0 && set) set(box->itemData(index).toString().toStdString());
    });
    row->add(swipeKey_);
    row->rowLayout()->setAlignment(swipeKey_, Qt::AlignTop);
    group->addRow(row);
    auto* section = new PageSection(text("sender.home.imac_desktop"), std::nullopt, group);
    section->setObjectName("home.keyboard.desktops");
    return section;
}

// Builds two exclusive choices followed by one hint line for each check that still applies. Any
// role other than off or receiverMaster leaves both radio buttons clear.
QWidget* HomeKeyboardPage::shareSection() {
    auto* group = new PageGroup;
    // Turns a role into the argument-free action a row expects. Choosing only reports the role;
    // the selection moves when the feed's next facts say so.
    auto choose = [set = feed_.setRole](InputControlRole role) { return [set, role] { call(set, role); }; };
    shareOff_ = new KeyboardShareRow(text("sender.v4.km_none"), std::nullopt,
                                     layout_.shareSelected == InputControlRole::off, true, choose(InputControlRole::off));
    shareOff_->setObjectName("home.keyboard.share.off");
    group->addRow(shareOff_);
    shareIMac_ = new KeyboardShareRow(text("sender.home.km_imac"), text("sender.home.km_imac_detail"),
                                      layout_.shareSelected == InputControlRole::receiverMaster, false,
                                      choose(InputControlRole::receiverMaster));
    shareIMac_->setObjectName("home.keyboard.share.receiverMaster");
    group->addRow(shareIMac_);
    for (const auto& hint : layout_.checkHints) {
        // Values that fill the placeholders in the hint's sentence; the bold part is looked up
        // without them.
        LocalizationArguments args(hint.values.begin(), hint.values.end());
        std::optional<QString> button;
        if (hint.buttonKey) button = text(*hint.buttonKey);
        // Takes its own copy of the hint, since the loop variable refers to an element of layout_,
        // which a later refresh replaces while this line may stay on the page.
        auto action = [hint, onIMac = feed_.openOnIMac, settings = feed_.openSystemSettings] {
            // Both actions need to know which permission is meant; a hint without one has a button
            // that does nothing.
            if (!hint.permission) return;
            if (hint.action == HomeInputCheckHint::Action::openOnIMac) call(onIMac, *hint.permission);
            if (hint.action == HomeInputCheckHint::Action::openSystemSettings) call(settings, *hint.permission);
        };
        auto* line = new HintLine(HintTone::amber, text(hint.boldKey),
                                  qs(LocalizationStore::shared().text(hint.textKey, facts_.language, args)), button,
                                  std::move(action));
        line->setObjectName(qs("home.keyboard.check." + hint.id));
        group->addRow(line);
    }
    std::optional<QString> footer;
    if (layout_.shareFooter) footer = text(*layout_.shareFooter);
    auto* section = new PageSection(text("sender.home.share_km"), footer, group);
    section->setObjectName("home.keyboard.shareSection");
    return section;
}

// Builds only the mouse rows the layout asks for. The paused state replaces the instant switch
// with a pill and adds a hint row with a button for the display settings.
QWidget* HomeKeyboardPage::mouseSection() {
    auto* group = new PageGroup;
    if (layout_.speedRow) {
        auto* row = new TarnPageRow(true);
        row->add(new PageLabel(text("sender.home.mouse_speed"), text(layout_.speedNoteKey)), 1);
        auto* control = new QWidget;
        auto* stack = new QHBoxLayout(control);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        stack->addWidget(new KitText(text("sender.home.slower"), kitFont(11), TWColorToken::text2), 0, Qt::AlignVCenter);
        // Starts unbound at position 0; the updateControls call at the end of this method gives it
        // its value, its setter and its enabled state.
        speed_ = new KeyboardMouseSlider({});
        speed_->setObjectName("home.keyboard.speed");
        speed_->setAccessibleName(text("sender.home.mouse_speed"));
        speed_->setFixedWidth(180);
        stack->addWidget(speed_, 0, Qt::AlignVCenter);
        stack->addWidget(new KitText(text("sender.home.faster"), kitFont(11), TWColorToken::text2), 0, Qt::AlignVCenter);
        control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->add(control);
        group->addRow(row);
    }
    if (layout_.instantRow) {
        auto* row = new TarnPageRow(layout_.instantFirst);
        row->setObjectName("home.keyboard.instant");
        row->add(new PageLabel(text("sender.home.instant_pointer"), text("sender.home.instant_pointer_detail")), 1);
        // In this case instant_ stays null, and updateControls skips it.
        if (layout_.pausedPill) {
            auto* pill = makeTarnStatusPill(text("sender.home.paused"), PillTone::amber, false);
            pill->setObjectName("home.keyboard.instant.paused");
            row->add(pill);
        } else {
            instant_ = new SpringSwitch(facts_.mouse.instant);
            instant_->setObjectName("home.keyboard.instant.switch");
            instant_->setAccessibleName(text("sender.home.instant_pointer"));
            instant_->onToggle = [set = feed_.setInstantPointer](bool on) { call(set, on); };
            row->add(instant_);
        }
        group->addRow(row);
    }
    if (layout_.pausedPill) {
        // Said when no display settings open on this desktop.
        auto* note = new TarnPageRow(false);
        note->setObjectName("home.keyboard.instant.arrangeNote");
        auto* words = new KitText(text("sender.home.arrange_no_settings"), kitFont(12), TWColorToken::text1);
        words->setWrap(true);
        note->add(words, 1);
        // Stays hidden until an attempt to open the settings has reported failure.
        note->hide();
        // The result can come back after a rebuild has deleted this row, so the callback checks a
        // guarded pointer.
        QPointer<QWidget> shown(note);
        auto* hint = new HintLine(HintTone::amber, text("sender.home.instant_pointer_paused"),
                                  text("sender.home.instant_pointer_paused_reason"), text("sender.home.open_displays"),
                                  [open = feed_.openDisplaysSettings, shown] {
                                      if (!open) return;
                                      // A result of true hides the note again, so a successful
                                      // second try clears the message of a failed first one.
                                      open([shown](bool opened) {
                                          if (shown) shown->setVisible(!opened);
                                      });
                                  });
        hint->setObjectName("home.keyboard.instant.pausedHint");
        group->addRow(hint);
        group->addRow(note);
    }
    // Binds the slider made above. The swipe and share controls exist by now and merely get their
    // values again, while the pointer section's are still null.
    updateControls();
    auto* section = new PageSection(text("sender.home.imac_mouse"), std::nullopt, group);
    section->setObjectName("home.keyboard.mouse");
    return section;
}

// Made last, with its controls given their values directly, since updateControls does not run
// after it in a build.
QWidget* HomeKeyboardPage::pointerSection() {
    auto* group = new PageGroup;
    auto* larger = new TarnPageRow(true);
    larger->add(new PageLabel(text("sender.home.larger_pointer")), 1);
    largeCursor_ = new SpringSwitch(facts_.largeCursor);
    largeCursor_->setObjectName("home.keyboard.largerPointer");
    largeCursor_->setAccessibleName(text("sender.home.larger_pointer"));
    largeCursor_->onToggle = [set = feed_.setLargeCursor](bool on) { call(set, on); };
    larger->add(largeCursor_);
    group->addRow(larger);
    if (layout_.smoothingRow) {
        auto* row = new TarnPageRow(false);
        const QString title = text("sender.pointer_smoothing.title");
        row->add(new PageLabel(title, text("sender.pointer_smoothing.detail")), 1);
        smoothing_ = makePicker(title, "home.keyboard.smoothing");
        for (const auto choice : kSmoothings)
            smoothing_->addItem(text("sender.pointer_smoothing." + std::string(toString(choice))));
        smoothing_->setCurrentIndex(int(facts_.smoothing));
        QObject::connect(smoothing_, &QComboBox::activated, smoothing_, [set = feed_.setSmoothing](int index) {
            // The limit 3 is the length of kSmoothings; a new choice has to change both.
            if (index >= 0 && index < 3) call(set, kSmoothings[index]);
        });
        row->add(smoothing_);
        group->addRow(row);
    }
    auto* section = new PageSection(text("sender.home.pointer"), std::nullopt, group);
    section->setObjectName("home.keyboard.pointer");
    return section;
}

// Brings the existing controls up to the current snapshot without replacing them. Each is checked
// first, as the layout decides which of them exist.
void HomeKeyboardPage::updateControls() {
    if (shareOff_) shareOff_->setSelected(layout_.shareSelected == InputControlRole::off);
    if (shareIMac_) shareIMac_->setSelected(layout_.shareSelected == InputControlRole::receiverMaster);
    if (swipeKey_) {
        // Keeps the index change from being signalled as if it were news.
        const QSignalBlocker quiet(swipeKey_);
        swipeKey_->setCurrentIndex(swipeIndex(facts_.swipeKey));
    }
    if (speed_) {
        // Copied by value, so the getter keeps returning this snapshot's position and does not
        // reach into the page. The setter turns a position into a gain first: the slider's middle
        // sends mouseGainForPosition(0.5).
        const double position = layout_.speedPosition;
        speed_->bind({[position] { return position; },
                        [set = feed_.setMouseGain](double p) { call(set, mouseGainForPosition(p)); }});
        speed_->setEnabled(layout_.speedEnabled);
    }
    if (instant_) instant_->setOn(facts_.mouse.instant);
    if (largeCursor_) largeCursor_->setOn(facts_.largeCursor);
    if (smoothing_) {
        const QSignalBlocker quiet(smoothing_);
        smoothing_->setCurrentIndex(int(facts_.smoothing));
    }
}

}  // namespace tarnwick
