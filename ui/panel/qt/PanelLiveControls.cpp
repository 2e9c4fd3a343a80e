/*
 * Builds the widgets for a live session's controls once, then refills them whenever show is
 * called. Input travels the other way, from a widget's callback to the matching function in
 * PanelActions, together with a session id; functions that are not set are skipped.
 * PanelPartHolder wraps the parts that unfold, so reveal can shift and fade them without
 * disturbing the column's layout. The block holds a reference to the actions, which must therefore
 * outlive it.
 */
#include "ui/panel/qt/PanelLiveControls.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "kit/KitColor.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/ElidedLabel.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/panel/qt/PanelDot.hpp"
#include "ui/panel/qt/PanelGlyphTile.hpp"
#include "ui/panel/qt/PanelLevelSlider.hpp"
#include "ui/panel/qt/PanelRoundToggle.hpp"
#include "ui/panel/qt/PanelSegments.hpp"

namespace tarnwick {

// Reuses one effect while the opacity changes from frame to frame. At full opacity the effect is
// taken off, which also deletes it, so the widget paints directly again. An effect of another kind
// is replaced when fading and left alone at full opacity.
void setPanelFade(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity < 1) {
        if (!effect) widget->setGraphicsEffect(effect = new QGraphicsOpacityEffect(widget));
        effect->setOpacity(opacity);
    } else if (effect) {
        widget->setGraphicsEffect(nullptr);
    }
}

// One part of the block: its content, moved down (or up) by the part's
// offset and faded by its opacity while the block unfolds.
class PanelPartHolder : public QWidget {
public:
    // Takes over the content's size policy and passes on its size hints, so a layout treats the
    // holder as if it were the content. The holder has no layout of its own, because one would
    // undo the offset that place sets.
    PanelPartHolder(QWidget* content, int delay, double travel) : content_(content), delay_(delay), travel_(travel) {
        content_->setParent(this);
        setSizePolicy(content_->sizePolicy());
    }
    QSize sizeHint() const override { return content_->sizeHint(); }
    QSize minimumSizeHint() const override { return content_->minimumSizeHint(); }
    bool hasHeightForWidth() const override { return content_->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return content_->heightForWidth(w); }
    // Keeps the pose, so a later resize can place the content again at the same offset.
    void reveal(const PanelRevealClock& clock) {
        pose_ = panelPartReveal(clock, delay_, travel_);
        place();
        setPanelFade(this, pose_.opacity);
    }
    const PanelPartPose& pose() const { return pose_; }
    QWidget* content() const { return content_; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // Only the content moves, by whole pixels; the holder stays where the column put it, so
    // neighbouring parts do not shift. An offset of -3.4 becomes -3, and what sticks out of the
    // holder is clipped.
    void place() { content_->setGeometry(0, static_cast<int>(std::lround(pose_.offset)), width(), height()); }

    QWidget* content_;
    int delay_;
    double travel_;
    PanelPartPose pose_;
};

namespace {

// An icon beside a slider, padded 4 on either side.
QWidget* levelRow(TarnGlyph glyph, PanelLevelSlider* slider) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 0, 4, 0);
    line->setSpacing(8);
    auto* icon = new IconView(IconSource{glyph}, 18, KitColorRef{TWColorToken::text2});
    icon->setAccessibleName({});
    line->addWidget(icon, 0, Qt::AlignVCenter);
    line->addWidget(slider, 1, Qt::AlignVCenter);
    return row;
}

void setColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

PanelLiveControls::PanelLiveControls(const PanelActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions) {
    setObjectName("panel.controls");
    // The unfold's 8 clear points lead, under the session's row.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 4);
    column->setSpacing(8);

    segments_ = new PanelSegments;
    segments_->setObjectName("panel.controls.arrangement");
    segments_->onSelect = [this](int index) {
        // The index must stay within the three arrangements. Their order has to match the titles
        // given in show, since the position is all that links a segment to its arrangement.
        if (index < 0 || index >= 3 || !actions_.setArrangement) return;
        // The id is read at the moment of selection, so the choice goes to the session then shown.
        actions_.setArrangement(id_, kPanelArrangements[index]);
    };
    arrangementPart_ = new PanelPartHolder(segments_, 140, -8);
    column->addWidget(arrangementPart_);

    brightness_ = levelSlider("panel.controls.brightness", actions_.setBrightness, actions_.setBrightnessEditing);
    QWidget* brightnessRow = levelRow(TarnGlyph::brightness, brightness_);
    // The menu hangs on the whole row, icon included; its position arrives in the row's
    // coordinates and is mapped to the screen for the popup.
    brightnessRow->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(brightnessRow, &QWidget::customContextMenuRequested, this,
                     [this, brightnessRow](const QPoint& at) { showModes(brightnessRow->mapToGlobal(at)); });
    brightnessPart_ = new PanelPartHolder(brightnessRow, 220, -8);
    column->addWidget(brightnessPart_);

    warmth_ = levelSlider("panel.controls.warmth", actions_.setWarmth, actions_.setWarmthEditing);
    warmthPart_ = new PanelPartHolder(levelRow(TarnGlyph::night, warmth_), 220, -8);
    column->addWidget(warmthPart_);

    auto* togglesRow = new QWidget;
    auto* line = new QHBoxLayout(togglesRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    for (int i = 0; i < 4; ++i) {
        // Placeholders: show gives each toggle its glyph, texts, state and action.
        toggles_[i] = new PanelRoundToggle(TarnGlyph::settings, {}, {}, false, nullptr);
        // Each toggle sits in its own holder inside the row's holder, so the two offsets add up
        // and the two fades multiply. At 0.5 in both, a toggle appears at 0.25.
        togglePart_[i] = new PanelPartHolder(toggles_[i], panelToggleRevealDelay(i), 6);
        line->addWidget(togglePart_[i], 1, Qt::AlignTop);
    }
    togglesPart_ = new PanelPartHolder(togglesRow, 300, -8);
    column->addWidget(togglesPart_);

    camera_ = new QWidget;
    camera_->setObjectName("panel.controls.camera");
    auto* cameraLine = new QHBoxLayout(camera_);
    cameraLine->setContentsMargins(8, 4, 8, 4);
    cameraLine->setSpacing(10);
    cameraLine->addWidget(new PanelGlyphTile(TarnGlyph::camera), 0, Qt::AlignVCenter);
    auto* cameraTexts = new QVBoxLayout;
    cameraTexts->setSpacing(0);
    cameraName_ = new QLabel;
    cameraName_->setTextFormat(Qt::PlainText);
    cameraName_->setFont(kitFont(13));
    // One line: a long app name ends with "…", whole in the tooltip.
    cameraDetail_ = new ElidedLabel(kitFont(11));
    cameraTexts->addWidget(cameraName_);
    cameraTexts->addWidget(cameraDetail_);
    cameraLine->addLayout(cameraTexts, 1);
    // Made without movement, so its tone can be set once here; the row around it is hidden when no
    // app uses the camera.
    auto* cameraDot = new PanelDot;
    cameraDot->setTone(PanelStatusTone::live);
    cameraLine->addWidget(cameraDot, 0, Qt::AlignVCenter);
    camera_->setAccessibleName({});
    column->addWidget(camera_);
}

// The callbacks refer to the functions passed in rather than copying them. Both arguments must
// therefore outlive the slider, as members of actions_ do, and a function assigned there later is
// used without rebuilding the slider.
PanelLevelSlider* PanelLiveControls::levelSlider(const char* name,
                                                const std::function<void(const PanelSessionID&, double)>& write,
                                                const std::function<void(const PanelSessionID&, bool)>& editing) {
    auto* slider = new PanelLevelSlider({}, kLevelStep);
    slider->setObjectName(name);
    slider->onChange = [this, &write](double v) {
        if (write) write(id_, v);
    };
    slider->onEditingChanged = [this, &editing](bool on) {
        if (editing) editing(id_, on);
    };
    return slider;
}

void PanelLiveControls::show(const PanelSession& session, const PanelCopy& copy) {
    // Another session's toggles show their states at once.
    const bool animate = id_ == session.id;
    // Must come after the comparison above, which needs the id of the session shown before.
    id_ = session.id;
    copy_ = copy;
    modes_ = panelBrightnessModes(session);

    arrangementPart_->setVisible(session.arrangement.has_value());
    segments_->setTitles({QString::fromStdString(copy.extend), QString::fromStdString(copy.mirror),
                          QString::fromStdString(copy.imacOnly)});
    // With no matching arrangement the first segment is selected, though the part is hidden when
    // the session has none.
    int selected = 0;
    for (int i = 0; i < 3; ++i)
        if (session.arrangement == kPanelArrangements[i]) selected = i;
    segments_->setSelected(selected);
    segments_->setEnabled(!session.lidClosed);
    segments_->setAccessibleName(QString::fromStdString(copy.arrangement));

    brightness_->setAccessibleName(QString::fromStdString(copy.brightness));
    // Does not call onChange, so refreshing sends nothing back, and during a drag the value waits.
    // The same holds for the warmth below.
    brightness_->setValue(session.brightness);
    // Warmth needs all three: support for Night Shift, support for its strength, and Night Shift
    // switched on.
    warmthPart_->setVisible(session.supportsNightShift && session.supportsNightShiftStrength && session.nightShift);
    warmth_->setAccessibleName(QString::fromStdString(copy.warmth));
    warmth_->setValue(session.warmth);

    const auto toggles = panelQuickToggles(session, copy);
    // Bounded by both sizes, so a longer list cannot run past the four widgets.
    for (size_t i = 0; i < toggles.size() && i < toggles_.size(); ++i) {
        const PanelToggle& t = toggles[i];
        const PanelSessionID id = session.id;
        std::function<void()> action;
        // While the input permission is an issue, pressing a keyboard toggle calls allowIMacInput
        // instead of switching the toggle.
        if (isKeyboardToggle(t.id) && session.iMacInputPermissionIssue) {
            action = [this, id] {
                if (actions_.allowIMacInput) actions_.allowIMacInput(id);
            };
        } else {
            // The wanted state is fixed when the action is built. If the toggle is off, two quick
            // clicks before the next show both ask for on, rather than on and then off.
            action = [this, id, toggle = t.id, on = !t.isOn] {
                if (actions_.setToggle) actions_.setToggle(id, toggle, on);
            };
        }
        toggles_[i]->setObjectName(QString::fromStdString("panel.toggle." + t.id));
        toggles_[i]->set(panelToggleGlyph(t), QString::fromStdString(panelToggleCaption(t, copy)),
                         QString::fromStdString(t.title), t.isOn, std::move(action), animate);
    }

    camera_->setVisible(session.cameraInUseBy.has_value());
    if (session.cameraInUseBy) {
        const std::string detail = fillPlaceholders(copy.cameraInUse, {{"app", *session.cameraInUseBy}});
        cameraName_->setText(QString::fromStdString(copy.cameraName));
        cameraDetail_->setWholeText(QString::fromStdString(detail));
        // The label colours are plain palette values, set again whenever the note is shown, so
        // they follow a changed appearance at the next call to show.
        setColor(cameraName_, kitColor(this, TWColorToken::text1));
        setColor(cameraDetail_, kitColor(this, TWColorToken::text2));
        // Joins name and detail so the row can be read as one phrase.
        camera_->setAccessibleName(QString::fromStdString(copy.cameraName + ", " + detail));
    }
}

// The toggles' own holders need a second pass, because the row's holder moves and fades the row as
// a whole.
void PanelLiveControls::reveal(const PanelRevealClock& clock) {
    for (auto* part : {arrangementPart_, brightnessPart_, warmthPart_, togglesPart_}) part->reveal(clock);
    for (auto* part : togglePart_) part->reveal(clock);
}

void PanelLiveControls::setDiscFrame(std::optional<PanelDiscFrame> frame) {
    for (auto* toggle : toggles_) toggle->disc()->setStillFrame(frame);
}

void PanelLiveControls::showModes(const QPoint& at) {
    QMenu menu(this);
    // The menu runs its own event loop, during which show may switch sessions. The copied id keeps
    // the chosen mode with the session the menu was opened for.
    const PanelSessionID id = id_;
    for (LightMode mode : modes_) {
        menu.addAction(QString::fromStdString(panelBrightnessModeTitle(mode, copy_)), [this, id, mode] {
            if (actions_.setBrightnessMode) actions_.setBrightnessMode(id, mode);
        });
    }
    menu.exec(at);
}

}  // namespace tarnwick
