/*
 * The page keeps the content it last showed and compares each new one with it: an equal one
 * changes nothing, one with the same rows moves the slider and percentage, and any other rebuilds
 * the rows. Values are read through the feed's functions, and what the person changes goes back
 * out through them without touching content_. holder_ stays for the life of the page while the
 * shown_ column inside it is replaced. slider_ and percent_ point into the current column, or are
 * null when it has no volume row.
 */
#include "ui/home/qt/HomeSoundPageView.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "kit/qt/Keycaps.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "platform/Log.hpp"
#include "ui/home/qt/NextTurnRefresh.hpp"
#include "ui/home/qt/HomeTinted.hpp"

namespace tarnwick {
namespace {

const Log kSoundPageLog("home");

// What the page's rows say of the sound device, for the log.
std::string rowsLine(const HomeSoundPageContent& content) {
    // The device is judged by whether the content has an install row; the output is mentioned only
    // when the content has one.
    std::string line = content.install ? "[home] sound: no sound device (no sound server answers)"
                                       : "[home] sound: the sound device is there";
    if (content.output) line += content.output->name ? ", the iMac output is \"" + *content.output->name + "\"" : ", the iMac output has no name yet";
    return line;
}

}  // namespace

HomeSoundPageContent HomeSoundPageView::contentNow() const {
    HomeSoundValues values = feed_.values ? feed_.values() : HomeSoundValues{};
    // A presentation overrides the feed both ways: a live phase clears `disconnected` even if the
    // feed had set it.
    if (presentation_) values.disconnected = presentation_->phase != PanelRowPhase::live;
    return HomeSoundPageContent::build(values, feed_.language ? feed_.language() : DisplaySenderLanguage::english);
}

HomeSoundPageView::HomeSoundPageView(HomeSoundPageFeed feed, std::optional<HomePresentation> presentation, QWidget* parent)
    : HomeCentredPage(parent), feed_(std::move(feed)), presentation_(std::move(presentation)) {
    setObjectName("home.page.sound");
    holder_ = new QWidget;
    auto* layout = new QVBoxLayout(holder_);
    layout->setContentsMargins(0, 0, 0, 0);
    addSection(holder_);
    // build() reads content_, so it has to be filled first.
    content_ = contentNow();
    build();
    // This pointer turns null when the page is destroyed, so a refresh that arrives afterwards
    // does nothing.
    QPointer<HomeSoundPageView> self(this);
    if (feed_.watch)
        watch_ = feed_.watch(nextTurnRefresh(this, [self] {
            if (self) self->refresh();
        }));
}

void HomeSoundPageView::showEvent(QShowEvent* event) {
    HomeCentredPage::showEvent(event);
    if (feed_.refresh) feed_.refresh();
}

void HomeSoundPageView::refresh() {
    HomeSoundPageContent next = contentNow();
    if (next == content_) return;
    // Compared before the move below, which overwrites the old content.
    const bool sameRows = next.sameRows(content_);
    content_ = std::move(next);
    if (sameRows)
        showVolume();
    else
        build();
}

void HomeSoundPageView::showVolume() {
    // Both are null while the content has no output, and then there is nothing to move.
    if (!slider_ || !percent_) return;
    // A handle the person is holding is left where it is, or it would jump under the pointer. The
    // percentage below is still updated.
    if (!slider_->isSliderDown()) {
        // setValue() emits valueChanged before it returns, so the flag must be up around it.
        // Otherwise a volume that came from the feed would be sent straight back.
        filling_ = true;
        slider_->setValue(static_cast<int>(std::lround(content_.volume * 1000)));
        filling_ = false;
    }
    percent_->setText(qs(content_.percent));
}

void HomeSoundPageView::build() {
    // The first blocks arrive in turn as the page shows; a later rebuild lands at once.
    const bool arrives = !shown_;
    auto arriving = [arrives](QWidget* block, int index) -> QWidget* {
        return arrives ? new ArriveView(block, index, ArriveRole::part) : block;
    };
    if (shown_) {
        // The old rows leave the page at once; Qt deletes them later.
        shown_->hide();
        holder_->layout()->removeWidget(shown_);
        shown_->deleteLater();
    }
    // The old widgets are about to be deleted, and content without an output makes no new ones, so
    // showVolume() must not find the old pointers.
    slider_ = nullptr;
    percent_ = nullptr;
    // A rebuild can have other causes, so the line is logged only when its words change.
    if (const std::string line = rowsLine(content_); line != loggedRows_) {
        kSoundPageLog.info("{}", line);
        loggedRows_ = line;
    }
    shown_ = new QWidget;
    auto* column = new QVBoxLayout(shown_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* play = new PageGroup;
    auto* playRow = new TarnPageRow(true);
    playRow->add(makeFeatureTile(TarnGlyph::sound));
    playRow->add(new PageLabel(qs(content_.playTitle), qs(content_.playNote)), 1);
    auto* toggle = new SpringSwitch(content_.playOn);
    toggle->setObjectName("home.sound.play");
    toggle->setAccessibleName(qs(content_.playTitle));
    toggle->onToggle = [set = feed_.setPlaySound](bool on) {
        if (set) set(on);
    };
    playRow->add(toggle);
    play->addRow(playRow);
    if (const auto& install = content_.install) {
        auto* row = new TarnPageRow(false);
        auto* label = new PageLabel(qs(install->title), qs(install->note));
        label->setObjectName("home.sound.install");
        row->add(label, 1);
        play->addRow(row);
    }
    auto* playSection = new PageSection(std::nullopt, content_.playFooter ? std::optional(qs(*content_.playFooter)) : std::nullopt, play);
    playSection->setObjectName("home.sound.playSection");
    column->addWidget(arriving(playSection, 0));

    if (const auto& output = content_.output) {
        auto* group = new PageGroup;
        auto* volume = new TarnPageRow(true);
        volume->add(new PageLabel(qs(output->volumeTitle),
                                  output->volumeNote ? std::optional(qs(*output->volumeNote)) : std::nullopt),
                    1);
        volume->add(new IconView({TarnGlyph::sound}, 18, KitColorRef(TWColorToken::text2)));
        slider_ = new QSlider(Qt::Horizontal);
        slider_->setObjectName("home.sound.volume");
        slider_->setAccessibleName(qs(output->volumeTitle));
        // The slider counts in thousandths: a volume of 0.425 stands at 425, and the handler below
        // turns 425 back into 0.425.
        slider_->setRange(0, 1000);
        slider_->setFixedWidth(180);
        connect(slider_, &QSlider::valueChanged, this, [this](int value) {
            if (!filling_ && feed_.setVolume) feed_.setVolume(value / 1000.0);
        });
        volume->add(slider_);
        percent_ = new KitText({}, kitFont(13), KitColorRef(TWColorToken::text2));
        percent_->setObjectName("home.sound.percent");
        percent_->setFixedWidth(38);
        volume->add(percent_);
        group->addRow(volume);
        // An output may have no name yet; its row is then left out, and the volume row stays.
        if (output->name) {
            auto* name = new TarnPageRow(false);
            name->add(new PageLabel(qs(output->nameTitle)), 1);
            auto* value = makePageValue(qs(*output->name));
            value->setObjectName("home.sound.outputName");
            name->add(value);
            group->addRow(name);
        }
        auto* section = new PageSection(qs(output->header), qs(output->footer), group);
        section->setObjectName("home.sound.output");
        column->addWidget(arriving(section, 1));
        // Gives the new slider and percentage their first values. Going through showVolume() keeps
        // the flag up, so building the page sends no volume.
        showVolume();
    }
    holder_->layout()->addWidget(shown_);
}

}  // namespace tarnwick
