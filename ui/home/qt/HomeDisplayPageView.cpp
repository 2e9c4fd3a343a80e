/*
 * Builds an iMac's display page and keeps it in step with its feed. The constructor reads the
 * facts, builds the blocks from them and calls refresh, which later runs again for changes the
 * feed reports and for picks of an arrangement. refresh reads the facts anew, works out the
 * switches and hands both to the header, the segments, the menus and the slider. Choices travel
 * the other way, from a widget's signal through its handler to a function of the feed. The
 * `filling_` flag, shared by fillMenus, showSlider and the handlers, keeps the page's own updates
 * from being taken for choices.
 */
#include "ui/home/qt/HomeDisplayPageView.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/ConnectMotion.hpp"
#include "kit/MotionTrack.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/home/qt/HomeDisplayPageModeContent.hpp"
#include "ui/home/qt/HomeLightSection.hpp"
#include "ui/home/qt/HomeSwapHost.hpp"
#include "ui/home/qt/NextTurnRefresh.hpp"
#include "platform/Log.hpp"
#include "ui/settings/ColourProfileChoices.hpp"
#include "ui/home/qt/HomeTinted.hpp"

namespace tarnwick {
namespace {

const Log kDisplayPageLog("home");

// The two arrays run in parallel, and their index is also the segment's button id. A new
// arrangement has to go into both at the same place, and the loops over three segments have to
// grow with them.
constexpr DisplayMode kModes[] = {DisplayMode::extend, DisplayMode::mirror, DisplayMode::imacOnly};
constexpr const char* kModeKeys[] = {"sender.panel.extend", "sender.panel.mirror", "sender.panel.imac_only"};

// Kit text resolves its colour as it paints, so it follows the appearance;
// it draws names from the iMac as they are, never as markup.
KitText* plain(const QString& text, double size, TWColorToken colour, const char* objectName,
               std::optional<QFont::Weight> weight = std::nullopt) {
    QFont font = kitFont(size);
    if (weight) font.setWeight(*weight);
    auto* label = new KitText(text, font, colour);
    label->setObjectName(objectName);
    return label;
}

// Makes a new widget at each call, since a widget can stand in one stack only and two stacks need
// a dash.
KitText* dash() { return plain(QStringLiteral("\u2014"), 13, TWColorToken::text2, "home.display.dash"); }

PreviewArrangement previewOf(DisplayMode mode) {
    switch (mode) {
        case DisplayMode::extend: return PreviewArrangement::extend;
        case DisplayMode::mirror: return PreviewArrangement::mirror;
        case DisplayMode::imacOnly: return PreviewArrangement::imacOnly;
    }
    return PreviewArrangement::extend;
}

}  // namespace

// The Arrange button comes in and goes with the kit's connect transition of
// the window's motion mode; it leaves the layout once it has faded out.
class HomeArrangePresence : public MotionHost {
public:
    explicit HomeArrangePresence(QWidget* button) : MotionHost(button, 0) {
        setObjectName("home.display.arrangePresence");
        setMotion(
            [this](double t) {
                MotionPose p;
                p.opacity = opacity_.value(t);
                p.scale = scale_.value(t);
                return p;
            },
            [this](double t) {
                // The hiding waits for the next turn of the event loop, so the widget does not
                // leave the layout in the middle of the host's own motion step. leaveIfGone checks
                // again then, because the button may have been called back in the meantime.
                if (!present_ && opacity_.finished(t)) QTimer::singleShot(0, this, [this] { leaveIfGone(); });
                return !opacity_.finished(t) || !scale_.finished(t);
            });
    }

    // The first call places the button without a transition.
    void setPresent(bool present) {
        // refresh calls this every time, so a repeated value must not restart the transition. The
        // very first call has to pass even when it asks for false, which is also the initial
        // value.
        if (placed_ && present == present_) return;
        const bool first = !placed_;
        placed_ = true;
        present_ = present;
        const double t = now();
        const LiveHeaderTransition transition = liveHeaderTransition(MotionWindow::contextOf(this).mode());
        // Without a finite clock time no transition could run, so the end state is set directly,
        // as it is on the first call.
        if (first || !std::isfinite(t)) {
            opacity_.set(present ? 1 : 0, 0);
            scale_.set(1, 0);
            setVisible(present);
            return;
        }
        if (present) {
            // The widget has to be visible before its entrance can be seen. A transition without
            // an insertion fade starts at full opacity, and one without an insertion scale at full
            // size.
            setVisible(true);
            opacity_.set(transition.insertionOpacity ? 0 : 1, t);
            opacity_.animate(1, t, transition.insertionOpacity);
            scale_.set(transition.insertionScale ? transition.insertionScaleFrom : 1, t);
            scale_.animate(1, t, transition.insertionScale);
        } else {
            // The widget stays visible and keeps its place during the fade; the motion callback
            // above takes it out once the opacity has arrived at 0.
            opacity_.animate(0, t, transition.removalOpacity);
        }
        play();
    }
    bool present() const { return present_; }

private:
    void leaveIfGone() {
        if (!present_ && opacity_.finished(now())) setVisible(false);
    }

    bool placed_ = false;
    bool present_ = false;
    MotionTrack opacity_ = MotionTrack::at(1);
    MotionTrack scale_ = MotionTrack::at(1);
};

// `feed` is moved into feed_ first and useAs_ is built from feed_, so the class must declare feed_
// before useAs_: members are initialised in the order of their declaration, not of this list.
HomeDisplayPageView::HomeDisplayPageView(
    HomeDisplayPageFeed feed, std::function<void(std::function<void(const std::filesystem::path&)>)> openSheet,
    QWidget* parent)
    : HomeCentredPage(parent),
      feed_(std::move(feed)),
      openSheet_(std::move(openSheet)),
      useAs_(feed_.clock, feed_.chooseDisplayMode) {
    setObjectName("home.page.display");
    // Language, facts and switches have to be there before any block is made, because the make
    // functions read them for their texts and for the drawing's first state. A presentation is
    // laid over the facts here just as in refresh.
    if (feed_.language) language_ = feed_.language();
    if (feed_.facts) facts_ = feed_.facts();
    if (feed_.presentation) facts_ = homeDisplayFacts(std::move(facts_), *feed_.presentation);
    switches_ = homeDisplaySwitches(facts_.phase, facts_.waitingAtCable, feed_.presentation.has_value());
    haveFacts_ = true;
    frames_ = new QTimer(this);
    // About 60 steps a second. The timer is only set up here; refresh starts it when the slider
    // has to roll, and showSlider stops it.
    frames_->setInterval(16);
    connect(frames_, &QTimer::timeout, this, [this] { showSlider(); });

    // The blocks arrive one after another, the drawing's header first.
    addSection(new ArriveView(makeHeader(), 0, ArriveRole::drawing));
    addSection(new ArriveView(makeArrangement(), 1, ArriveRole::part));
    addSection(new ArriveView(new PageSection(text("sender.home.picture"), std::nullopt, makePicture()), 2,
                              ArriveRole::part));
    addSection(new ArriveView(new PageSection(text("sender.v4.brightness"), std::nullopt, makeBrightness()), 3,
                              ArriveRole::part));
    colour_ = new HomeColourSection(feed_.light);
    addSection(new ArriveView(colour_, 4, ArriveRole::part));
    sunrise_ = new HomeSunriseSection(feed_.light);
    addSection(new ArriveView(sunrise_, 5, ArriveRole::part));
    // Fills in what the make functions left empty, such as the title, the header line and the
    // menus. It touches widgets of every block, so it has to come after the last addSection.
    refresh();

    // The feed may hold these callbacks longer than the page lives; the QPointer turns a late call
    // into nothing. The handles that the watches return are kept in members for as long as the
    // page stands.
    QPointer<HomeDisplayPageView> self(this);
    if (feed_.watch)
        watch_ = feed_.watch(nextTurnRefresh(this, [self] {
            if (self) self->refresh();
        }));
    if (feed_.watchProfiles)
        profilesWatch_ = feed_.watchProfiles([self] {
            // A change of profiles does not redraw the page from here; it asks the feed for a new
            // snapshot.
            if (self && self->feed_.updateSnapshot) self->feed_.updateSnapshot();
        });
}

HomeDisplayPageView::~HomeDisplayPageView() = default;

// Uses the language of the moment. Labels set in the make functions keep the language the page was
// built in, while texts set in refresh and fillMenus follow a change.
QString HomeDisplayPageView::text(const char* key) const {
    return qs(LocalizationStore::shared().text(key, language_));
}

// The feed's clock counts in seconds and the slider's motion in milliseconds, so 1.5 becomes 1500.
// Without a clock the time stands at 0.
double HomeDisplayPageView::nowMs() const { return feed_.clock.now ? feed_.clock.now() * 1000 : 0; }

// The feed's answer comes first when it gives one; otherwise the window's motion setting decides.
bool HomeDisplayPageView::systemReducesMotion() const {
    return feed_.reduceMotion ? feed_.reduceMotion() : MotionWindow::contextOf(this).reduceMotion;
}

void HomeDisplayPageView::showEvent(QShowEvent* event) {
    HomeCentredPage::showEvent(event);
    // The snapshot may have aged while the page was hidden, so each showing asks for a new one.
    if (feed_.updateSnapshot) feed_.updateSnapshot();
}

// Builds the drawing, the title and line beside it and the Arrange button. The texts start empty
// and are set by refresh; the drawing gets its starting state here, so that it does not first
// appear in a wrong one.
QWidget* HomeDisplayPageView::makeHeader() {
    auto* group = new PageGroup;
    auto* row = new TarnPageRow(true);
    row->rowLayout()->setSpacing(16);
    row->rowLayout()->setContentsMargins(16, 11, 16, 11);
    DisplayPreviewModel::Inputs inputs;
    inputs.live = facts_.phase == PanelPhase::streaming;
    // The sunrise plays only while the person has not asked for less motion.
    inputs.sunriseOn = facts_.sunriseOn && !systemReducesMotion();
    // Until an arrangement is known the drawing shows extend.
    inputs.arrangement = previewOf(facts_.displayMode.value_or(DisplayMode::extend));
    preview_ = new DisplayPreviewView(inputs, feed_.arrivedFromLive && facts_.waitingAtCable, [] { return false; });
    row->add(preview_);
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    title_ = plain({}, 15, TWColorToken::text1, "home.display.title", QFont::DemiBold);
    title_->setWrap(true);  // the iMac's own name, however long
    line_ = plain({}, 12, TWColorToken::text2, "home.display.line");
    line_->setWrap(true);
    line_->setLineSpacing(4);
    stack->addWidget(title_);
    lineSwap_ = new HomeSwapHost(line_);  // each new kind of line swaps in
    stack->addWidget(lineSwap_);
    // Said when Arrange… finds no display settings to open on this desktop.
    arrangeNote_ = plain({}, 12, TWColorToken::text1, "home.display.arrangeNote");
    arrangeNote_->setWrap(true);
    arrangeNote_->setLineSpacing(4);
    arrangeNote_->hide();
    stack->addWidget(arrangeNote_);
    row->add(column, 1);
    arrange_ = homeControl<QPushButton>(text("sender.home.arrange"));
    arrange_->setObjectName("home.display.arrange");
    connect(arrange_, &QPushButton::clicked, this, [this] {
        if (!feed_.openDisplaysSettings) return;
        QPointer<HomeDisplayPageView> self(this);
        feed_.openDisplaysSettings([self](bool opened) {
            // The answer may come after the page has closed, so the page is checked before its
            // feed or labels are touched.
            if (!self) return;
            const auto fixed = self->feed_.fixedDisplayPlace ? self->feed_.fixedDisplayPlace() : std::nullopt;
            const QString note = self->text(arrangeNoteKey(fixed).c_str());
            self->arrangeNote_->setText(note);
            // The text is set in either case but shown only when nothing opened. A later press
            // that succeeds thus hides the note of an earlier one.
            self->arrangeNote_->setVisible(!opened);
            if (!opened) kDisplayPageLog.info("[home] display arrange note: {}", note.toStdString());
        });
    });
    arrangePresence_ = new HomeArrangePresence(arrange_);
    row->add(arrangePresence_);
    group->addRow(row);
    return group;
}

QWidget* HomeDisplayPageView::makeArrangement() {
    auto* group = new PageGroup;
    auto* row = new TarnPageRow(true);
    row->add(new PageLabel(text("sender.home.use_as")), 1);
    auto* box = new QWidget;
    box->setObjectName("home.display.useAs");
    box->setToolTip(text("sender.home.display_mode"));
    box->setAccessibleName(text("sender.home.display_mode"));
    markChoiceGroup(box);  // its segments are one choice of three, as radio buttons are
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    segments_ = new QButtonGroup(box);
    // The group unchecks the old segment when another is checked, so the code that shows an
    // arrangement only has to check the right one.
    segments_->setExclusive(true);
    for (int i = 0; i < 3; ++i) {
        auto* segment = homeControl<QPushButton>(text(kModeKeys[i]));
        segment->setObjectName(QStringLiteral("home.display.useAs.%1").arg(i));
        segment->setCheckable(true);
        markChoice(segment);  // a reader's press picks it as a click does
        // The chosen segment sits pressed in, in either appearance.
        connect(segment, &QPushButton::toggled, segment, [segment](bool on) {
            // The signal also comes when a segment is unchecked, which gives the one left behind
            // its ordinary colour again.
            segment->tint(QPalette::Button, on ? TWColorToken::tile : TWColorToken::control);
        });
        segments_->addButton(segment, i);
        layout->addWidget(segment);
    }
    // Sent for a press and not for setChecked, so setting the segments from refresh does not come
    // back here as a new pick.
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && id < 3) pick(kModes[id]);
    });
    // The segments are held by the arrangement they show: a new one fades in.
    modeContent_ = new HomeDisplayModeContent(box, [this](DisplayMode mode) {
        for (int i = 0; i < 3; ++i) segments_->button(i)->setChecked(kModes[i] == mode);
    });
    row->add(modeContent_);
    group->addRow(row);
    return group;
}

QWidget* HomeDisplayPageView::makePicture() {
    auto* group = new PageGroup;
    auto* resolutionRow = new TarnPageRow(true);
    const auto detail = DisplaySettingsSnapshot::resolutionText(facts_.snapshot, language_);
    resolutionRow->add(new PageLabel(text("sender.v4.resolution"),
                                     detail ? std::optional(qs(*detail)) : std::nullopt),
                       1);
    // fillMenus picks the pages of this stack by number: 0 is the dash and 1 the menu. The order
    // of the addWidget calls is therefore fixed.
    resolution_ = new QStackedWidget;
    resolution_->addWidget(dash());
    resolutionMenu_ = homeControl<QComboBox>();
    resolutionMenu_->setObjectName("home.display.resolution");
    resolutionMenu_->setAccessibleName(text("sender.v4.resolution"));
    resolution_->addWidget(resolutionMenu_);
    connect(resolutionMenu_, &QComboBox::activated, this, [this](int index) {
        if (filling_) return;
        // The size is read from the item's data, not from its label. The menu is built again from
        // the current preset to get the selection that presetName wants; when no preset comes
        // back, nothing is sent.
        const auto size = resolutionMenu_->itemData(index).toSize();
        const ResolutionMenu menu(capturePresetSize(facts_.preset));
        if (const auto preset = ResolutionMenu::presetName({size.width(), size.height()}, menu.selection))
            if (feed_.choosePreset) feed_.choosePreset(*preset);
    });
    resolutionSwap_ = new HomeSwapHost(resolution_);  // menu and dash swap
    resolutionRow->add(resolutionSwap_);
    group->addRow(resolutionRow);

    auto* profileRow = new TarnPageRow(false);
    profileRow->add(new PageLabel(text("sender.settings.colour_profile"), text("sender.home.colour_profile_detail")), 1);
    // Three pages, again chosen by number in fillMenus: 0 the dash, 1 the menu, and 2 the bare
    // name of the profile where it cannot be chosen.
    profile_ = new QStackedWidget;
    profile_->addWidget(dash());
    profileMenu_ = homeControl<QComboBox>();
    profileMenu_->setObjectName("home.display.colourProfile");
    profileMenu_->setAccessibleName(text("sender.settings.colour_profile"));
    profile_->addWidget(profileMenu_);
    profileName_ = plain({}, 13, TWColorToken::text2, "home.display.colourProfileName");
    profile_->addWidget(profileName_);
    connect(profileMenu_, &QComboBox::activated, this, [this](int index) {
        if (filling_ || index < 0) return;
        // The index means something only against the list the menu was filled from, so this call
        // must have the same arguments as the one in fillMenus. An index beyond the rebuilt list
        // is dropped.
        const auto choices = colourProfileMenuChoices(
            facts_.ownProfileMatches,
            facts_.colourProfile.kind == ColourProfileChoice::Kind::custom
                ? std::optional(facts_.colourProfile.customFile)
                : std::nullopt,
            facts_.colourProfile);
        if (size_t(index) >= choices.size()) return;
        const ColourProfileChoice choice = choices[size_t(index)];
        // This entry is a command and not a profile. The menu already shows it as selected, so it
        // is set back first; closing the sheet without a file then leaves the menu right. A chosen
        // file goes to the feed as a custom choice.
        if (choice.kind == ColourProfileChoice::Kind::customise) {
            fillMenus();  // the menu shows the session's choice until a file is chosen
            QPointer<HomeDisplayPageView> self(this);
            if (openSheet_)
                openSheet_([self](const std::filesystem::path& file) {
                    if (self && self->feed_.chooseColourProfile)
                        self->feed_.chooseColourProfile(ColourProfileChoice::custom(file));
                });
            return;
        }
        if (feed_.chooseColourProfile) feed_.chooseColourProfile(choice);
    });
    profileSwap_ = new HomeSwapHost(profile_);
    profileRow->add(profileSwap_);
    group->addRow(profileRow);
    return group;
}

QWidget* HomeDisplayPageView::makeBrightness() {
    auto* group = new PageGroup;
    auto* first = new TarnPageRow(true);
    first->add(new PageLabel(text("sender.v4.brightness")), 1);
    // Page 0 says that the brightness follows this Mac, page 1 holds the slider and its
    // percentage; fillMenus switches between them by number.
    level_ = new QStackedWidget;
    auto* following = plain(text("sender.home.following_mac"), 13, TWColorToken::text2, "home.display.followingMac");
    level_->addWidget(following);
    auto* sliderRow = new QWidget;
    auto* layout = new QHBoxLayout(sliderRow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName("home.display.brightness");
    slider_->setAccessibleName(text("sender.v4.brightness"));
    // QSlider works in whole numbers, so 0 to 1000 stands for a brightness of 0 to 1 in steps of
    // 0.001: position 437 is sent as 0.437.
    slider_->setRange(0, 1000);
    slider_->setFixedWidth(180);
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        // Unlike the menus' signal, valueChanged also comes when the code moves the slider.
        // Without these checks each step of the roll, and each refresh, would be sent to the iMac
        // as a brightness the person had set.
        if (filling_ || !switches_.controlsEnabled || fill_.moving(nowMs())) return;
        if (feed_.setBrightness) feed_.setBrightness(value / 1000.0);
    });
    // Press and release mark the beginning and end of a drag. Changes by keyboard come through
    // valueChanged without this pair.
    connect(slider_, &QSlider::sliderPressed, this, [this] {
        if (feed_.setEditingBrightness) feed_.setEditingBrightness(true);
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (feed_.setEditingBrightness) feed_.setEditingBrightness(false);
    });
    layout->addWidget(slider_);
    percent_ = new TextSwapView({}, kitFont(13), TWColorToken::text2);
    percent_->setObjectName("home.display.brightnessPercent");
    percent_->setAlignment(Qt::AlignRight);
    // A fixed width keeps the slider in place while the text goes from one digit to three or to
    // the dash.
    percent_->setFixedWidth(38);
    layout->addWidget(percent_);
    level_->addWidget(sliderRow);
    first->add(level_);
    group->addRow(first);

    auto* second = new TarnPageRow(false);
    // The detail text is chosen once, from the facts at the time of building, whereas the menu's
    // entries are worked out again at each fill.
    second->add(new PageLabel(text("sender.home.brightness_follows"),
                              text(facts_.supportsRoomLight ? "sender.home.brightness_follows_detail"
                                                            : "sender.home.brightness_follows_detail_no_room")),
                1);
    follows_ = homeControl<QComboBox>();
    follows_->setObjectName("home.display.follows");
    follows_->setAccessibleName(text("sender.home.brightness_follows"));
    connect(follows_, &QComboBox::activated, this, [this](int index) {
        if (filling_) return;
        // This has to be the list fillMenus used, in the same order, for the index to name the
        // right entry.
        const auto choices = homeBrightnessFollowsChoices(facts_.supportsRoomLight);
        if (index >= 0 && size_t(index) < choices.size() && feed_.setBrightnessMode)
            feed_.setBrightnessMode(lightModeFor(choices[size_t(index)]));
    });
    second->add(follows_);
    group->addRow(second);
    return group;
}

// The segments are not set here: refresh shows whatever arrangement useAs_ then gives. If that is
// still the old one, setMode puts the pressed segment back.
void HomeDisplayPageView::pick(DisplayMode mode) {
    const MotionContext& motion = MotionWindow::contextOf(this);
    useAs_.choose(mode, switches_.live, motion.streamedWindow, motion.reduceMotion);
    refresh();
}

// Brings the whole page in line with the feed and may be called at any time after the blocks are
// built. Old states are compared before they are overwritten, since the differences decide what
// rolls or swaps and what simply changes.
void HomeDisplayPageView::refresh() {
    if (feed_.language) language_ = feed_.language();
    const HomeDisplaySwitches before = switches_;
    if (feed_.facts) facts_ = feed_.facts();
    if (feed_.presentation) facts_ = homeDisplayFacts(std::move(facts_), *feed_.presentation);
    switches_ = homeDisplaySwitches(facts_.phase, facts_.waitingAtCable, feed_.presentation.has_value());
    // The slider rolls only when the controls come or go. The constructor has already set the
    // switches, so its own call to refresh starts no roll if the facts have stayed the same.
    if (switches_.controlsEnabled != before.controlsEnabled) {
        fill_.start(switches_.controlsEnabled, MotionWindow::contextOf(this).mode(), nowMs());
        frames_->start();
    }

    title_->setText(qs(facts_.name));
    colour_->show(facts_.light, language_);
    sunrise_->show(facts_.light, language_);
    const HomeHeaderLine kind = homeHeaderLine(facts_.updating, switches_.live, switches_.arriving);
    // A new kind of line swaps in, and so does the live line when the
    // Thunderbolt adapter stops holding (or holds again).
    const bool notHolding = kind == HomeHeaderLine::live && facts_.thunderboltNotHolding;
    // On the first pass both remembered values are empty and the line appears without a swap.
    // Afterwards a live line going from holding to not holding swaps although its kind is the
    // same. swapped() is called while the old text is still in place; the new one is set further
    // down.
    if ((lineKind_ && *lineKind_ != kind) ||
        (kind == HomeHeaderLine::live && notHolding_ && *notHolding_ != notHolding))
        lineSwap_->swapped();
    lineKind_ = kind;
    notHolding_ = notHolding;
    // Announced before fillMenus turns the stacks to their other page, and left out on the first
    // pass.
    if (controlsShown_ && *controlsShown_ != switches_.controlsEnabled) {
        resolutionSwap_->swapped();
        profileSwap_->swapped();
    }
    controlsShown_ = switches_.controlsEnabled;
    const QString line = qs(homeHeaderLineText(facts_, switches_, language_));
    // Logged only when the words differ, because refresh also runs for changes that leave the line
    // alone.
    if (line != line_->text()) kDisplayPageLog.info("[home] display header: {}", line.toStdString());
    line_->setText(line);
    // A locked iMac's or the adapter's note may take three lines; the live line one.
    line_->setWrap(facts_.locked || facts_.thunderboltNotHolding || !switches_.live);
    // Placing the display makes sense only while the stream shows an extended desktop. When that
    // ends the note goes too, as it belongs to the button.
    const bool arranging = switches_.live && facts_.source == DisplayCaptureSource::extendedDesktop;
    arrangePresence_->setPresent(arranging);
    if (!arranging) arrangeNote_->hide();
    // A presentation's arrangement wins over a pick still waiting.
    const DisplayMode shown = feed_.presentation && feed_.presentation->displayMode
                                  ? *feed_.presentation->displayMode
                                  : useAs_.shown(facts_.displayMode);
    preview_->setSunriseOn(facts_.sunriseOn && !systemReducesMotion());
    preview_->setLive(switches_.live);
    preview_->setArrangement(previewOf(shown));
    // Called on every refresh, which is harmless: the same arrangement again sets the segments
    // without a fade.
    modeContent_->setMode(shown, feed_.anySessionStreaming && feed_.anySessionStreaming());
    for (int i = 0; i < 3; ++i)
        segments_->button(i)->setEnabled(!facts_.lidHolds);  // a closed lid holds the session in iMac only

    // Each session's profile file is read once, off the main thread; its name
    // comes back on the main thread and counts only while the file is still chosen.
    if (const auto file = customName_.choiceIs(facts_.colourProfile); file && feed_.readProfileName) {
        QPointer<HomeDisplayPageView> self(this);
        // The callback carries the file it was started for, so an answer can be matched with the
        // choice then in force. It fills the menus again, as they are what shows the name.
        feed_.readProfileName(*file, [self, file = *file](std::optional<std::string> name) {
            if (!self) return;
            self->customName_.read(file, std::move(name));
            self->fillMenus();
        });
    }
    fillMenus();
    showSlider();
}

void HomeDisplayPageView::fillMenus() {
    // Clearing and refilling moves the menus' current entries. The handlers return while this is
    // set, so it has to stay set until the last menu is done.
    filling_ = true;
    const bool on = switches_.controlsEnabled;
    resolution_->setCurrentIndex(on ? 1 : 0);
    const ResolutionMenu menu(capturePresetSize(facts_.preset));
    resolutionMenu_->clear();
    for (const auto& size : menu.sizes) {
        // A size of 1920 by 1080 is labelled "1920 × 1080" and carries the same pair as data,
        // which the handler reads back.
        resolutionMenu_->addItem(QStringLiteral("%1 \u00D7 %2").arg(size.width).arg(size.height),
                                 QSize(size.width, size.height));
        // A combo box selects its first entry by itself when it was empty, so that one stays
        // selected if no size matches.
        if (size == menu.selection) resolutionMenu_->setCurrentIndex(resolutionMenu_->count() - 1);
    }

    if (!on) {
        profile_->setCurrentIndex(0);
    } else if (!facts_.colourMenuEnabled) {
        // Here the profile cannot be chosen, so its name from the snapshot stands in place of the
        // menu, or the not-detected text when the snapshot has none.
        profileName_->setText(facts_.snapshot.profile ? qs(facts_.snapshot.profile->name)
                                                      : text("sender.option.not_detected"));
        profile_->setCurrentIndex(2);
    } else {
        profile_->setCurrentIndex(1);
    }
    // The menu is filled even while the dash or the name covers it, so its entries are ready when
    // its page comes up.
    profileMenu_->clear();
    const auto choices = colourProfileMenuChoices(facts_.ownProfileMatches,
                                                  facts_.colourProfile.kind == ColourProfileChoice::Kind::custom
                                                      ? std::optional(facts_.colourProfile.customFile)
                                                      : std::nullopt,
                                                  facts_.colourProfile);
    for (const auto& choice : choices) {
        profileMenu_->addItem(qs(colourChoiceTitle(choice, customName_.name(), language_)));
        if (choice == facts_.colourProfile) profileMenu_->setCurrentIndex(profileMenu_->count() - 1);
    }
    profileMenu_->setToolTip(facts_.ownProfileMatches ? QString() : text("sender.colour_profile.own_unavailable"));

    follows_->clear();
    const auto follows = homeBrightnessFollows(facts_.brightnessMode, facts_.supportsRoomLight);
    for (const auto f : homeBrightnessFollowsChoices(facts_.supportsRoomLight)) {
        follows_->addItem(text(followsTitleKey(f)));
        if (f == follows) follows_->setCurrentIndex(follows_->count() - 1);
    }
    level_->setCurrentIndex(follows == BrightnessRowModel::Follows::thisMac ? 0 : 1);
    filling_ = false;
}

// Draws the slider and its percentage for the present moment. refresh calls it once, and the frame
// timer calls it again until the roll is over. It ends by clearing `filling_`, so it must not be
// called from within fillMenus.
void HomeDisplayPageView::showSlider() {
    const double now = nowMs();
    const bool on = switches_.controlsEnabled;
    // Stopping the timer does not end this call: the lines below still run and set the slider to
    // its resting position.
    if (!fill_.moving(now)) frames_->stop();
    filling_ = true;
    // The fill scales the brightness during the roll: 0.8 at a fill of 0.5 gives 400, and 800 at a
    // fill of 1. Rounding avoids landing one step low through floating-point error.
    slider_->setValue(int(std::lround(facts_.brightness * fill_.fill(on, now) * 1000)));
    filling_ = false;
    // The slider is not disabled; it lets the mouse through and, with the line below, refuses the
    // keyboard's focus.
    slider_->setAttribute(Qt::WA_TransparentForMouseEvents, !on);  // takes no hits without controls
    slider_->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    // Between the value and the dash the text swaps; the value alone changes at once.
    const QString percent = on ? qs(homePercentText(facts_.brightness)) : QStringLiteral("\u2014");
    // On the first pass percentOn_ is empty and the text is set at once. Later, going from "80%"
    // to the dash swaps, while going from one percentage to the next does not.
    if (percentOn_ && *percentOn_ != on) percent_->setText(percent);
    else percent_->setTextAtOnce(percent, TWColorToken::text2);
    percentOn_ = on;
}

// The position as drawn, 0 to 1000, which during a roll differs from the brightness in the facts.
int HomeDisplayPageView::sliderValue() const { return slider_->value(); }

QWidget* makeHomeDisplayPage(HomeDisplayPageFeed feed,
                             std::function<void(std::function<void(const std::filesystem::path&)>)> openSheet) {
    // The page is returned without a parent; the caller has to place it.
    return new HomeDisplayPageView(std::move(feed), std::move(openSheet));
}

}  // namespace tarnwick
