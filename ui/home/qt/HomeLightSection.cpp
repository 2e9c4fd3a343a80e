/*
 * Shows an iMac's light settings in two widgets, one for colour and edges and one for sunrise.
 * Each show call either builds the rows again or sets new values on the existing switches and
 * slider, so a control in use is not replaced without need. Controls report the user's changes
 * through the optional callbacks in the actions. While a show call is setting values, filling_ is
 * true and the handlers ignore what they hear, which keeps the shown state from being sent back as
 * a choice.
 */
#include "ui/home/qt/HomeLightSection.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/KitLink.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/home/qt/HomeLightSectionNote.hpp"
#include "ui/home/qt/HomeTinted.hpp"

namespace tarnwick {
namespace {

// The rows' layout changes only with the iMac's support (or the presentation's say).
bool sameLayout(const HomeLightFacts& a, const HomeLightFacts& b) {
    // For the presentation only its presence counts; a changed value inside it is handled by
    // follow without new rows.
    return a.supportsNightShift == b.supportsNightShift && a.supportsPinkEdges == b.supportsPinkEdges &&
           a.presentationFollows.has_value() == b.presentationFollows.has_value();
}

QString lightText(const char* key, DisplaySenderLanguage language) {
    return qs(LocalizationStore::shared().text(key, language, {}));
}

// A section's content is built again in place of the one shown.
void replaceShown(QVBoxLayout* layout, QWidget*& shown, QWidget* next) {
    // Takes the caller's pointer by reference and leaves it at the new widget. Hiding comes first
    // because deleteLater waits for the event loop, and the old content would otherwise stay
    // visible over the new until then.
    if (shown) {
        shown->hide();
        layout->removeWidget(shown);
        shown->deleteLater();
    }
    shown = next;
    layout->addWidget(shown);
}

}  // namespace

// Makes an empty column; the rows appear with the first show, when there are facts to build from.
HomeColourSection::HomeColourSection(HomeLightActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("home.display.light");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

// Builds on the first call, when facts_ is still empty, and whenever the rows or the language
// change. Other calls update in place.
void HomeColourSection::show(const HomeLightFacts& facts, DisplaySenderLanguage language) {
    if (!facts_ || !sameLayout(*facts_, facts) || language != language_) {
        build(facts, language);
        return;
    }
    follow(facts);
}

void HomeColourSection::follow(const HomeLightFacts& facts) {
    facts_ = facts;
    // Refreshed before the switches are set, because the follow switch's handler reads rows_ when
    // it decides whether to go back.
    rows_ = HomeLightRows::of(facts);
    // QSlider::setValue emits valueChanged, so without this flag a value from the iMac would be
    // sent straight back through setWarmth.
    filling_ = true;
    if (follows_) follows_->setOn(rows_.followsShown);
    if (warmthRow_) warmthRow_->setShown(rows_.warmthShown);
    // A slider the user is holding keeps its place, so an older value cannot pull the handle away.
    // Warmth runs from 0 to 1 in thousandths: 0.734 becomes 734.
    if (warmth_ && !warmth_->isSliderDown()) warmth_->setValue(static_cast<int>(std::lround(rows_.warmthValue * 1000)));
    if (edges_) edges_->setOn(facts.pinkEdgesEnabled);
    filling_ = false;
}

void HomeColourSection::build(const HomeLightFacts& facts, DisplaySenderLanguage language) {
    // Either row group may be absent from the new layout, so its pointers must not keep the old
    // widgets; follow and motionContextChanged test them for null.
    follows_ = nullptr;
    note_ = nullptr;
    warmthRow_ = nullptr;
    warmth_ = nullptr;
    edges_ = nullptr;
    language_ = language;
    // The language, facts and rows are stored before the rows are added, since both add methods
    // read them from the members.
    facts_ = facts;
    rows_ = HomeLightRows::of(facts);
    auto* colour = new PageGroup;
    if (rows_.followsRow) addFollowsRows(colour);
    if (rows_.edgesRow) addEdgesRow(colour);
    auto* section = new PageSection(lightText("sender.home.colour_and_edges", language), std::nullopt, colour);
    section->setObjectName("home.display.colourAndEdges");
    replaceShown(layout_, shown_, section);
}

// Adds the follow switch and, below it, the warmth slider that depends on it. The warmth row is
// made even when it is not shown, so follow can reveal it without a rebuild.
void HomeColourSection::addFollowsRows(PageGroup* colour) {
    auto text = [this](const char* key) { return lightText(key, language_); };
    auto* row = new TarnPageRow(true);
    row->add(new PageLabel(text("sender.toggle.night_shift_follows"), text("sender.home.night_shift_follows_detail")), 1);
    follows_ = new SpringSwitch(rows_.followsShown);
    follows_->setObjectName("home.display.followsNightShift");
    follows_->onToggle = [this](bool on) {
        if (filling_) return;
        // A presentation's value stands: the switch goes back.
        if (!rows_.followsWritable) return follows_->setOn(rows_.followsShown);
        // Reached only for a user's change that may be written.
        if (actions_.setFollows) actions_.setFollows(on);
    };
    row->add(follows_);
    colour->addRow(row);

    auto* stack = new QWidget;
    stack->setToolTip(text("sender.v4.warmth_detail"));
    auto* line = new QHBoxLayout(stack);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(makePageSliderCaption(text("sender.home.warmth_less")));
    warmth_ = new QSlider(Qt::Horizontal);
    warmth_->setObjectName("night-shift-warmth-slider");
    warmth_->setAccessibleName(text("sender.light.warmth"));
    warmth_->setRange(0, 1000);
    warmth_->setFixedWidth(150);
    // Set before valueChanged is connected, so the starting value reports nothing.
    warmth_->setValue(static_cast<int>(std::lround(rows_.warmthValue * 1000)));
    connect(warmth_, &QSlider::valueChanged, this, [this](int value) {
        // The reverse of the scale used above: step 250 reports 0.25.
        if (!filling_ && actions_.setWarmth) actions_.setWarmth(value / 1000.0);
    });
    // Press and release mark the start and end of a drag, with the warmth values reported in
    // between. Arrow keys change the value without either signal.
    connect(warmth_, &QSlider::sliderPressed, this, [this] {
        if (actions_.setEditingWarmth) actions_.setEditingWarmth(true);
    });
    connect(warmth_, &QSlider::sliderReleased, this, [this] {
        if (actions_.setEditingWarmth) actions_.setEditingWarmth(false);
    });
    line->addWidget(warmth_);
    line->addWidget(makePageSliderCaption(text("sender.home.warmth_more")));
    line->addStretch(1);
    warmthRow_ = makePageDependent(makePageDependentRow(text("sender.light.warmth"), stack), rows_.warmthShown);
    warmthRow_->setObjectName("home.display.warmthRow");
    colour->addRow(warmthRow_);
}

// Adds the edges row: tile, title and note on the left, then the calibrate button and the switch.
// Needs facts_ to be set, as it is dereferenced here without a check.
void HomeColourSection::addEdgesRow(PageGroup* colour) {
    auto text = [this](const char* key) { return lightText(key, language_); };
    auto* row = new TarnPageRow(rows_.edgesFirst);
    row->setObjectName("home.display.edgesRow");
    auto* left = new QWidget;
    auto* leftLine = new QHBoxLayout(left);
    leftLine->setContentsMargins(0, 0, 0, 0);
    leftLine->setSpacing(8);
    leftLine->addWidget(makeFeatureTile(TarnGlyph::edges), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    auto* title = new KitText(text("sender.v4.even_edges"), kitFont(13), KitColorRef(TWColorToken::text1));
    head->addWidget(title);
    markRowTitle(row, title);  // the row's switch is read by its title, as a page label's row is
    head->addWidget(makeHalvaneTag(text("sender.home.halvane_tag")));
    head->addStretch(1);
    words->addLayout(head);
    // Read once while building, so a changed address reaches the note only at the next build.
    const auto address = actions_.companionAddress ? actions_.companionAddress() : std::string();
    // The note hands back the page to open, which goes on to openAddress unchanged.
    note_ = new HomeLightSectionNote(homeEdgesNote(language_, address), [this](const std::string& page) {
        if (actions_.openAddress) actions_.openAddress(page);
    });
    words->addWidget(note_);
    leftLine->addLayout(words, 1);
    row->add(left, 1);
    auto* calibrate = homeControl<QPushButton>(text("sender.light.calibrate"));
    calibrate->setObjectName("home.display.calibrate");
    connect(calibrate, &QPushButton::clicked, this, [this] {
        if (actions_.calibrate) actions_.calibrate();
    });
    row->add(calibrate);
    edges_ = new SpringSwitch(facts_->pinkEdgesEnabled);
    edges_->setObjectName("home.display.evenEdges");
    edges_->onToggle = [this](bool on) {
        if (!filling_ && actions_.setPinkEdges) actions_.setPinkEdges(on);
    };
    row->add(edges_);
    colour->addRow(row);
}

// Repaints the note and its link, each on its own, since either may be absent: the note when there
// is no edges row, the link when the note has none.
void HomeColourSection::motionContextChanged() {
    if (!note_) return;
    note_->update();
    if (note_->link()) note_->link()->update();
}

HomeSunriseSection::HomeSunriseSection(HomeLightActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("home.display.sunriseBlock");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

void HomeSunriseSection::show(const HomeLightFacts& facts, DisplaySenderLanguage language) {
    // The switch is used below without a null check, and build sets it together with language_, so
    // an equal language has to mean that the switch exists.
    if (language_ != language) return build(facts.sunriseEnabled, language);
    filling_ = true;
    sunrise_->setOn(facts.sunriseEnabled);
    filling_ = false;
}

// Records the language and replaces the whole section; the starting state is passed in because no
// facts are kept here.
void HomeSunriseSection::build(bool on, DisplaySenderLanguage language) {
    language_ = language;
    auto* group = new PageGroup;
    auto* row = new TarnPageRow(true);
    row->add(new PageLabel(lightText("sender.home.sunrise_label", language), lightText("sender.home.sunrise_note", language)),
             1);
    sunrise_ = new SpringSwitch(on);
    sunrise_->setObjectName("home.display.sunrise");
    // This parameter is the switch's new state and hides the one build was given.
    sunrise_->onToggle = [this](bool on) {
        if (!filling_ && actions_.setSunrise) actions_.setSunrise(on);
    };
    row->add(sunrise_);
    group->addRow(row);
    auto* section = new PageSection(lightText("sender.home.sunrise_title", language), std::nullopt, group);
    section->setObjectName("home.display.sunriseSection");
    replaceShown(layout_, shown_, section);
}

}  // namespace tarnwick
