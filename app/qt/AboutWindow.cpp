/*
 * Builds the about content as one column whose size is worked out from its text. The constructor
 * makes the widgets, and `refresh` fills them: it reads the language and the stage, sets the
 * width, lets `showLinks` rebuild the two link rows if they changed, then fixes the height for
 * that width. Stage and streaming changes arrive through two watches and are queued to a later
 * turn of the event loop. `makeAboutWindow` refreshes once more, since the title and the window's
 * size can be set only when the content sits inside a window.
 */
#include "app/qt/AboutWindow.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/AboutModel.hpp"
#include "app/qt/AppIcon.hpp"
#include "app/qt/TrayStatusItem.hpp"
#include "garden/qt/GardenScene.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/KitLink.hpp"
#include "kit/qt/KitPaint.hpp"

namespace tarnwick {
namespace {

// The app icon, 88 × 88, hidden from accessibility.
class AppIconView : public QWidget {
public:
    explicit AppIconView(QWidget* parent) : QWidget(parent) { setFixedSize(88, 88); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal ratio = devicePixelRatioF();
        // Drawn in device pixels and then tagged with the ratio, so the icon stays sharp: at a
        // ratio of 1.5 the image is 132 pixels wide and still covers 88 points.
        QImage image = appIconImage(int(std::lround(88 * ratio)));
        image.setDevicePixelRatio(ratio);
        p.drawImage(QPointF(0, 0), image);
    }
};

QLabel* label(QWidget* parent, const char* name, double size, bool bold = false) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFont(kitFont(size, bold ? std::optional(KitFonts::Weight::bold) : std::nullopt));
    l->setAlignment(Qt::AlignHCenter);
    return l;
}

void setColor(QLabel* l, const QColor& color) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
}

}  // namespace

// The order matters: `refresh` writes into the labels and rows, so it runs after they exist, and
// the watches start last. `language` and `stageWord` are called unchecked and must be set; the
// watches, `streaming`, `gardenSeeds` and `openURL` may be empty.
AboutContent::AboutContent(Sources sources, QWidget* parent) : QWidget(parent), sources_(std::move(sources)) {
    setObjectName("about.content");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 18, 0, 20);
    column->setSpacing(0);
    auto* icon = new AppIconView(this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    name_ = label(this, "about.name", 18, true);
    column->addWidget(name_);
    column->addSpacing(6);
    version_ = label(this, "about.version", 11);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(version_);
    column->addSpacing(20);
    garden_ = makeGarden();
    auto* gardenRow = new QHBoxLayout;
    gardenRow->setContentsMargins(24, 0, 24, 0);
    gardenRow->addWidget(garden_);
    column->addLayout(gardenRow);
    column->addSpacing(10);
    stage_ = label(this, "about.stage", 11);
    stage_->setWordWrap(true);
    stage_->setContentsMargins(24, 0, 24, 0);
    column->addWidget(stage_);
    column->addSpacing(18);
    links_ = new QWidget(this);
    links_->setObjectName("about.links");
    column->addWidget(links_, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    copyright_ = new QWidget(this);
    copyright_->setObjectName("about.copyright");
    column->addWidget(copyright_, 0, Qt::AlignHCenter);
    refresh();
    if (sources_.watchStreaming) {
        // The callback holds `this`, so the subscription is kept in a member and ends with the
        // content; Qt also drops a queued call whose receiver is gone. The state is read when the
        // queued call runs, so a quick start and stop ends on the latest value.
        streamingWatch_ = sources_.watchStreaming([this] {
            QMetaObject::invokeMethod(this, [this] { garden_->setStreaming(sources_.streaming && sources_.streaming()); },
                                      Qt::QueuedConnection);
        });
    }
    if (sources_.watchStage) {
        stageWatch_ = sources_.watchStage([this] {
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        });
    }
}

// The small garden, still and untouchable, in its 115 : 58 frame (the scene's
// own 230 : 116) with a radius-8 clip and a 0.5-point separator rim.
GardenScene* AboutContent::makeGarden() {
    GardenScene::Sources garden;
    garden.options.language = sources_.language();
    garden.options.small = true;
    garden.options.streaming = sources_.streaming && sources_.streaming();
    garden.garden = sources_.garden;
    // Without a seed source each play gets seed 0, so the scene still has a function it can call.
    garden.seeds = sources_.gardenSeeds ? sources_.gardenSeeds : [] { return uint64_t(0); };
    garden.simSeed = sources_.gardenSimSeed;
    auto* scene = new GardenScene(std::move(garden), this);
    scene->setObjectName("about.garden");
    scene->setFrame(8, true);
    return scene;
}

void AboutContent::refresh() {
    const auto language = sources_.language();
    const QFontMetricsF metrics(kitFont(11));
    // Measured in the same 11-point font that `showLinks` gives the links, and rounded up so that
    // a fraction of a point cannot cut the text.
    width_ = int(std::ceil(AboutModel::width(
        language, [&](std::string_view text) { return metrics.horizontalAdvance(QString::fromUtf8(text.data(), int(text.size()))); })));
    setFixedWidth(width_);
    const QColor text1 = kitColor(this, TWColorToken::text1);
    const QColor text2 = kitColor(this, TWColorToken::text2);
    name_->setText(QString::fromStdString(AboutModel::appName(language)));
    setColor(name_, text1);
    version_->setText(QString::fromStdString(AboutModel::versionLine(language)));
    setColor(version_, text2);
    stage_->setText(QString::fromStdString(AboutModel::stageLine(language, sources_.stageWord())));
    setColor(stage_, text2);
    showLinks(language);
    // Sized to the content: the wrapped stage line's height at this width.
    layout()->activate();
    // The height depends on how the stage line wraps, so it is asked for after the width is fixed
    // and the new texts and rows have been laid out.
    const int height = layout()->totalHeightForWidth(width_);
    setFixedHeight(height);
    // Without a parent `window()` is the content itself, as during construction in
    // `makeAboutWindow`; the title and the outer size are then left for a later refresh.
    if (QWidget* w = window(); w && w != this) {
        w->setWindowTitle(QString::fromStdString(LocalizationStore::shared().text("sender.v4.about_title", language)));
        w->setFixedSize(width_, height);
    }
    update();
}

void AboutContent::showLinks(DisplaySenderLanguage language) {
    const std::string support = AboutModel::supportURL(sources_.bundleInfo);
    ShownLinks shown{AboutModel::links(language, support, sources_.resources),
                     AboutModel::licenceLink(language, support, sources_.resources),
                     AboutModel::copyrightText(language)};
    if (shown == shownLinks_) return;  // a link that has the focus keeps it
    shownLinks_ = shown;
    const QFont font = kitFont(11);
    auto makeLink = [&](const AboutLink& item, QWidget* row) {
        auto open = [open = sources_.openURL, url = item.url] {
            if (open) open(url);
        };
        return new KitLink(QString::fromStdString(item.title), font, TWColorToken::text1, TWColorToken::text3, open, row);
    };
    // A middle dot between two items: seen, not read.
    auto makeDot = [&](QWidget* row) {
        auto* dot = new KitText(QStringLiteral("·"), font, TWColorToken::text3, row);
        hideFromReaders(dot);
        return dot;
    };
    // The old items go at once, not on a later turn, so they cannot show beside the new ones. The
    // old layout must go too, because a widget that still has a layout does not take a second one.
    auto emptied = [](QWidget* row) {
        for (QWidget* old : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
        delete row->layout();
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        return line;
    };
    QHBoxLayout* line = emptied(links_);
    // The dot goes before every item but the first, so three links get two dots.
    for (size_t i = 0; i < shown.links.size(); ++i) {
        if (i > 0) line->addWidget(makeDot(links_));
        line->addWidget(makeLink(shown.links[i], links_));
    }
    line = emptied(copyright_);
    line->addWidget(new KitText(QString::fromStdString(shown.copyright), font, TWColorToken::text3, copyright_));
    line->addWidget(makeDot(copyright_));
    line->addWidget(makeLink(shown.licence, copyright_));
}

void AboutContent::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kitColor(this, TWColorToken::window));
}

// The content is made without a parent and handed to the window; the caller gets the window back,
// not yet shown by this function.
QWidget* makeAboutWindow(AboutContent::Sources sources, MotionWindow::Sources motion) {
    auto* content = new AboutContent(std::move(sources));
    auto* window = new MotionWindow(content, std::move(motion));
    window->setObjectName("about");
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    content->refresh();
    return window;
}

}  // namespace tarnwick
