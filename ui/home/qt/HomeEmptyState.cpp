/*
 * Builds and paints the page shown while there is no iMac to list, together with its logo. The
 * logo painter draws a half disc in a separate image, cuts the stem and leaves out of it, then
 * lays the inked shapes over the result; the logo widget calls it on each paint. The page's
 * constructor stacks the blocks, and its buttons and shortcuts call back through the feed. Show,
 * hide and destruction all pass through one flag, so the feed hears only changes of state. Colours
 * are taken again on show and on palette or style changes.
 */
#include "ui/home/qt/HomeEmptyState.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "ui/home/qt/HomeTinted.hpp"

namespace tarnwick {
namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;

// Qt's angles run anticlockwise on screen: the design's clockwise angles negated.
void addArc(QPainterPath& path, const HomeLogoArc& arc) {
    // Brings the sweep into one forward turn, so the arc runs clockwise on screen whichever angle
    // is larger: from 350 to 10 degrees the difference is -340, which becomes 20. Ends a whole
    // number of turns apart give a sweep of 0, not a full circle.
    double sweep = std::fmod(arc.end - arc.start, 2 * std::numbers::pi);
    if (sweep < 0) sweep += 2 * std::numbers::pi;
    const QRectF box(arc.centre.x - arc.radius, arc.centre.y - arc.radius, 2 * arc.radius, 2 * arc.radius);
    path.arcTo(box, -arc.start * kDegrees, -sweep * kDegrees);
}

// The path starts at the first arc's expected start, because arcTo draws a straight line from the
// current point to wherever its arc begins. Closing it gives an outline that can be both filled
// and stroked.
QPainterPath leafPath(const HomeLogoLeaf& leaf) {
    QPainterPath path;
    path.moveTo(leaf.p1.x, leaf.p1.y);
    addArc(path, leaf.first);
    addArc(path, leaf.second);
    path.closeSubpath();
    return path;
}

QPainterPath discPath() {
    using S = HomeLogoShapes;
    QPainterPath path;
    path.moveTo(S::kDiscCentre.x - S::kDiscRadius, S::kDiscCentre.y);
    // From pi to two pi clockwise on screen is left, over the top, to right, so closing the path
    // leaves the upper half disc with a flat lower edge.
    addArc(path, {S::kDiscCentre, S::kDiscRadius, std::numbers::pi, 2 * std::numbers::pi});
    path.closeSubpath();
    return path;
}

// An open line with no area: it shows only when stroked, never when filled.
QPainterPath stemPath() {
    using S = HomeLogoShapes;
    QPainterPath path;
    path.moveTo(S::kStemFrom.x, S::kStemFrom.y);
    path.lineTo(S::kStemTo.x, S::kStemTo.y);
    return path;
}

}  // namespace

void paintHomeTarnwickLogo(QPainter& painter, const QRectF& rect, const QColor& ink) {
    using S = HomeLogoShapes;
    const double sx = rect.width() / S::kSize, sy = rect.height() / S::kSize;
    const QPainterPath leaves[] = {leafPath(S::leaf1()), leafPath(S::leaf2())};
    const QPainterPath stem = stemPath();

    // The half disc with a gap cut around the stem and leaves, in a layer of its own.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels, rounded up so that a fraction does not clip the edge: 64 wide at a
    // ratio of 1.5 gives 96. Setting the ratio on the image lets the painting below keep to
    // logical units.
    QImage layer(QSize(std::ceil(rect.width() * ratio), std::ceil(rect.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn from.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(sx, sy);
        QLinearGradient sun(24, 18.5, 24, 38);
        sun.setColorAt(0, QColor(255, 208, 138));
        sun.setColorAt(0.55, QColor(255, 138, 61));
        sun.setColorAt(1, QColor(226, 88, 31));
        p.fillPath(discPath(), sun);
        // From here on painting erases: only the alpha of the black counts, not its colour. Done
        // straight on the target, it would also cut through whatever lies behind the logo.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        QPen gap(Qt::black, S::kGapStem, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        gap.setMiterLimit(10);
        p.strokePath(stem, gap);
        for (const auto& leaf : leaves) {
            p.fillPath(leaf, Qt::black);
            // The stroke is centred on the leaf's edge, so half its width falls outside; that half
            // is the gap left visible once the leaf is filled with ink.
            p.strokePath(leaf, QPen(Qt::black, S::kGapLeaf, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn before the scale is set, since the layer's content is already scaled; scaling first
    // would enlarge it twice.
    painter.drawImage(rect.topLeft(), layer);
    painter.translate(rect.topLeft());
    painter.scale(sx, sy);
    QPen pen(ink, S::kStem, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    painter.strokePath(stem, pen);
    for (const auto& leaf : leaves) painter.fillPath(leaf, ink);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(S::kBarX, S::kBarY, S::kBarWidth, S::kBarHeight), S::kBarRadius, S::kBarRadius);
    painter.fillPath(bar, ink);
    painter.restore();
}

HomeTarnwickLogo::HomeTarnwickLogo(QWidget* parent) : QWidget(parent) {
    setObjectName("home.empty.logo");
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(64, 64);
}

void HomeTarnwickLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintHomeTarnwickLogo(painter, QRectF(rect()), kitColor(this, TWColorToken::text1));
}

HomeEmptyState::HomeEmptyState(HomeEmptyStateFeed feed, std::function<QString(const char* key)> text, bool arrives,
                               QWidget* parent)
    : QWidget(parent), feed_(std::move(feed)) {
    setObjectName("home.page.empty");
    // Holds `text` by reference, so it may be used only while the constructor runs and must not be
    // kept in a connection. With no text function the key itself is shown.
    auto say = [&text](const char* key) { return text ? text(key) : QString(key); };
    // The logo arrives first as the drawing, then the title, the text and the buttons.
    auto arriving = [arrives](QWidget* block, int index, ArriveRole role) -> QWidget* {
        // The index sets the block's place in the sequence, 0 for the logo up to 3 for the
        // buttons. Without arrival the bare block goes into the layout.
        return arrives ? new ArriveView(block, index, role) : block;
    };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 0, 20, 40);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(arriving(new HomeTarnwickLogo, 0, ArriveRole::drawing), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    QFont titleFont = kitFont(20);
    titleFont.setBold(true);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    auto* title = new KitText(say("sender.home.empty_title"), titleFont, KitColorRef(TWColorToken::text1));
    title->setObjectName("home.empty.title");
    column->addWidget(arriving(title, 1, ArriveRole::part), 0, Qt::AlignHCenter);
    // Centred lines at most 380 wide.
    body_ = new QLabel(say("sender.home.empty_body"));
    body_->setObjectName("home.empty.body");
    body_->setTextFormat(Qt::PlainText);
    body_->setWordWrap(true);
    body_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    body_->setFont(kitFont(13));
    body_->setFixedWidth(380);
    // Must follow the text, word wrap and font, since the height is worked out from them.
    body_->setMinimumHeight(body_->heightForWidth(380));  // all its lines, whatever the column offers
    column->addWidget(arriving(body_, 2, ArriveRole::part), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto* buttonRow = new QWidget;
    buttonRow->setObjectName("home.empty.buttons");
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // The plain button's face and words follow the window's appearance.
    auto* cables = homeControl<QPushButton>(say("sender.setup.v2.need_cable"));
    cables->setObjectName("home.empty.cables");
    connect(cables, &QPushButton::clicked, this, [this] {
        if (feed_.openCableHelp) feed_.openCableHelp();
    });
    setUp_ = new QPushButton(say("sender.home.set_up_imac"));
    setUp_->setObjectName("home.empty.setUp");
    // Qt gives default buttons their Return key only in dialogs, so the shortcuts below supply it
    // here.
    setUp_->setDefault(true);
    connect(setUp_, &QPushButton::clicked, this, [this] {
        if (feed_.setUp) feed_.setUp();
    });
    for (QPushButton* b : {static_cast<QPushButton*>(cables), setUp_}) b->setMinimumHeight(30);
    buttons->addWidget(cables);
    buttons->addWidget(setUp_);
    column->addWidget(arriving(buttonRow, 3, ArriveRole::part), 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    // The set-up button is the page's default: Return presses it.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, setUp_, [this] {
            // The shortcut covers the whole window, so a page that is hidden but still alive must
            // not react.
            if (isVisible()) setUp_->click();
        });
    }
    tint();
}

// A page destroyed while shown must still report the end of looking: once QWidget's own destructor
// runs, the hideEvent override here is no longer reached. After an ordinary hide this does
// nothing.
HomeEmptyState::~HomeEmptyState() { look(false); }

void HomeEmptyState::look(bool shown) {
    if (shown == looking_) return;
    // Set before the call, so a callback that leads back here with the same state returns at once.
    looking_ = shown;
    if (feed_.looking) feed_.looking(shown);
}

void HomeEmptyState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    look(true);
    tint();
}

void HomeEmptyState::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    look(false);
}

void HomeEmptyState::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The tint changes only the button and the label, so it does not send this page another such
    // event.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) tint();
}

// The set-up button in the accent, its title on the accent.
void HomeEmptyState::tint() {
    // Either pointer is still null if a change event comes while the page is being built; the
    // constructor tints at its end.
    if (!setUp_ || !body_) return;
    const QColor accent = kitColor(this, TWColorToken::accent);
    const QColor on = kitColor(this, TWColorToken::onAccent);
    // HexArgb writes the alpha first, as #AARRGGBB, the order Qt style sheets read, so a
    // translucent colour keeps its alpha.
    const QString sheet = QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 4px 14px; }")
                              .arg(accent.name(QColor::HexArgb), on.name(QColor::HexArgb));
    // Setting a sheet makes Qt style the button anew, so an unchanged one is skipped.
    if (setUp_->styleSheet() != sheet) setUp_->setStyleSheet(sheet);
    QPalette palette = body_->palette();
    palette.setColor(QPalette::WindowText, kitColor(this, TWColorToken::text2));
    body_->setPalette(palette);
}

void HomeEmptyState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kitColor(this, TWColorToken::window));
}

}  // namespace tarnwick
