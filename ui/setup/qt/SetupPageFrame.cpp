/*
 * Builds one setup page as a widget tree: a header, a middle holding the body between two equal
 * stretches, and a footer. makeSetupPageFrame picks the sizes, breaks the title and line into hard
 * lines, passes parts through the page's part slots where it has them, and stacks the result.
 * SetupText then lays out and paints those lines, and keeps a link child placed over the gap it
 * leaves in one of them. Wrapping, placing and painting a linked line all measure it with
 * setupLinkLineWidth, so they agree on where the link falls. Each part must be fully set up before
 * it is wrapped.
 */
#include "ui/setup/qt/SetupPageFrame.hpp"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

#include "kit/qt/KitAccessible.hpp"
#include "kit/qt/KitLink.hpp"
#include "kit/qt/KitPaint.hpp"
#include "ui/setup/SetupHardWrap.hpp"
#include "ui/setup/qt/SetupBodyLayout.hpp"
#include "ui/setup/qt/SetupPartView.hpp"
#include "ui/setup/qt/SetupProgressLine.hpp"
#include "ui/setup/qt/StepDotsRow.hpp"

namespace tarnwick {
namespace {

using W = KitFonts::Weight;

// Rounds to the nearest whole pixel, halves away from zero: 37.4 gives 37, 13.5 gives 14.
int px(double points) { return static_cast<int>(std::round(points)); }

// Centred lines at a fixed line height in a setup colour; the lines are the
// text's own (hard-wrapped) lines, wrapped again only where one is wider than
// the widget.
// A screen reader reads the text whole, its hard line breaks as spaces.
class SetupText : public QWidget, public SpokenText {
public:
    SetupText(const QString& text, QFont font, double lineHeight, TWColorToken colour, QWidget* parent = nullptr)
        : QWidget(parent), text_(text), font_(std::move(font)), lineHeight_(lineHeight), colour_(colour) {
        // The height is fixed because it follows from the number of lines at the current width;
        // spare room goes to the stretches around the body instead.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The first occurrence of the link's text is a link (the kit's) that
    // Tab reaches and Return, a click or a screen reader's action opens.
    void setLink(SetupLineLink link) {
        // A second call replaces the first link; deleting the initial null does nothing.
        delete link_;
        // Opening may put another page in this one's place: it runs after the press returned.
        auto open = [this, open = std::move(link.open)] {
            // The timer is bound to this widget, so if the text is destroyed before the next turn
            // of the event loop the link does not open.
            QTimer::singleShot(0, this, [open] {
                if (open) open();
            });
        };
        link_ = new KitLink(link.text, setupLinkFont(), TWColorToken::setupText1, TWColorToken::setupSeparator,
                            std::move(open), this);
        link_->setObjectName("setup.lineLink");
        placeLink();
    }
    QString text() const { return text_; }
    QString spokenText() const override { return QString(text_).replace('\n', ' '); }
    bool hasHeightForWidth() const override { return true; }
    // The total is rounded, not each line: three lines at 21.8 make 65.4, so 65, where rounding
    // each line first would give 66. Empty text has no lines and a height of 0.
    int heightForWidth(int width) const override { return px(lines(width).size() * lineHeight_); }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font_);
        double widest = 0;
        for (const auto& line : text_.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
        // Rounded up, so the hint is not a fraction narrower than the widest hard line.
        const int width = static_cast<int>(std::ceil(widest));
        return {width, heightForWidth(width)};
    }
    // The minimum width is 0, so the text can be squeezed and wrapped again; the height is that
    // for the current width, or for the hinted width while the widget has none.
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : sizeHint().width())}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        // A narrower widget may need more lines, so the minimum height is renewed on each resize,
        // and the link is moved because its line and left edge may have changed.
        setMinimumHeight(heightForWidth(width()));
        placeLink();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font_);
        painter.setPen(kitColor(this, colour_));
        // Empty when there is no link or when its text is not whole within one shown line. Every
        // line is then painted plainly, and as placeLink hides the link under the same condition,
        // the words are still seen once.
        const auto linkLine = linkPlace();
        double y = 0;
        int index = 0;
        for (const auto& line : lines(width())) {
            const QRectF box(0, y, width(), lineHeight_);
            if (linkLine && linkLine->line == index) {
                paintLinkLine(painter, box, line, linkLine->at);
            } else {
                painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, line);
            }
            y += lineHeight_;
            ++index;
        }
    }

private:
    // Where the link stands: its line, its place in the line, and its first
    // letter's left edge and baseline.
    struct LinkPlace {
        int line = 0;
        qsizetype at = 0;
        QPointF origin;
    };
    // Searches the lines as they are shown at the present width, not the original text, so a link
    // broken across two lines is not found. The first line that contains the text wins, which
    // leaves later occurrences as plain words.
    std::optional<LinkPlace> linkPlace() const {
        if (!link_ || link_->title().isEmpty()) return std::nullopt;
        const QFontMetricsF metrics(font_);
        double y = 0;
        int index = 0;
        for (const auto& line : lines(width())) {
            if (const auto at = line.indexOf(link_->title()); at >= 0) {
                const double lineWidth = setupLinkLineWidth(line, font_, link_->title(), setupLinkFont());
                const double x = (width() - lineWidth) / 2 + metrics.horizontalAdvance(line.left(at));
                // Centres the font's ascent and descent in the line height. With a line height of
                // 21.8, ascent 15 and descent 4 the baseline lies 16.4 down, leaving 1.4 above and
                // 1.4 below. paintLinkLine uses the same sum; change both together or the link
                // leaves its line.
                const double baseline = y + (lineHeight_ + metrics.ascent() - metrics.descent()) / 2;
                return LinkPlace{index, at, QPointF(x, baseline)};
            }
            y += lineHeight_;
            ++index;
        }
        return std::nullopt;
    }
    void placeLink() {
        if (!link_) return;
        const auto place = linkPlace();
        link_->setVisible(place.has_value());
        if (!place) return;
        // Goes up from the shared baseline by the link font's own ascent, since the text around it
        // is set in another size and weight.
        const double top = place->origin.y() - QFontMetricsF(setupLinkFont()).ascent();
        link_->move(static_cast<int>(std::lround(place->origin.x())), static_cast<int>(std::lround(top)));
    }

    // The one source of lines for height, painting and link placing. A paragraph that fits stays
    // as it is, and an empty one between two breaks still counts as a blank line. One that is too
    // wide is cut at the start positions: starts 0 and 12 in 20 characters give characters 0 to 11
    // and 12 to 19. Trimming drops the space at the cut, which would otherwise push the centred
    // line aside.
    QStringList lines(int width) const {
        QStringList out;
        if (text_.isEmpty()) return out;
        for (const auto& paragraph : text_.split('\n')) {
            const auto starts = qtLineStarts(paragraph, font_, std::max(width, 1));
            if (starts.size() <= 1) {
                out << paragraph;
                continue;
            }
            for (size_t i = 0; i < starts.size(); ++i) {
                const auto from = static_cast<qsizetype>(starts[i]);
                const auto to = i + 1 < starts.size() ? static_cast<qsizetype>(starts[i + 1]) : paragraph.size();
                out << paragraph.mid(from, to - from).trimmed();
            }
        }
        return out;
    }

    // The words around the link in the text's font and colour, centred with
    // the link between them (the link draws itself, in the link font and the
    // first text colour over a rule in the separator colour).
    void paintLinkLine(QPainter& painter, const QRectF& box, const QString& line, qsizetype at) {
        const QFont linkFont = setupLinkFont();
        const QString before = line.left(at), link = link_->title(), after = line.mid(at + link.size());
        const QFontMetricsF metrics(font_), linkMetrics(linkFont);
        const double x = box.x() + (box.width() - setupLinkLineWidth(line, font_, link, linkFont)) / 2;
        const double baseline = box.y() + (box.height() + metrics.ascent() - metrics.descent()) / 2;
        painter.drawText(QPointF(x, baseline), before);
        // Skips the link's width after the words before it, leaving the gap that the link child
        // fills.
        painter.drawText(QPointF(x + metrics.horizontalAdvance(before) + linkMetrics.horizontalAdvance(link), baseline),
                         after);
    }

    QString text_;
    QFont font_;
    double lineHeight_;
    TWColorToken colour_;
    // Null until setLink; a child of this widget, which destroys it.
    KitLink* link_ = nullptr;
};

// A bar in a setup colour (the separators).
class SetupRule : public QWidget {
public:
    SetupRule(double thickness, QWidget* parent = nullptr) : QWidget(parent) {
        // At least one pixel, so a thickness below a half does not round away to nothing.
        setFixedHeight(std::max(1, px(thickness)));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kitColor(this, TWColorToken::setupSeparator));
    }
};

class BackControl : public QAbstractButton {
public:
    BackControl(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
        setObjectName("setup.headerBack");
        // The button's text is a single angle mark, so a screen reader is given a word instead.
        setAccessibleName("Back");
        setText(QString(QChar(0x2039)));
        setFont(kitFont(18.7));
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        // The action may replace the page, so it runs after the click has returned.
        QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        }, Qt::QueuedConnection);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setPen(kitColor(this, TWColorToken::setupText2));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Measures each candidate line in the given font and returns the text with its breaks as newlines,
// the form SetupText splits on.
QString wrapped(const QString& text, const QFont& font, double width) {
    const QFontMetricsF metrics(font);
    return QString::fromStdString(hardWrappedMeasured(
        text.toStdString(),
        [&metrics](const std::string& candidate) { return metrics.horizontalAdvance(QString::fromStdString(candidate)); },
        width));
}

}  // namespace

// The values follow the field order of SetupPageSizes. The shortest frame has the largest drawing:
// 420 high allows 156, while 480 allows 88.4 and 540 allows 78. Extra large also has a smaller
// title and narrower padding, which leaves room for its wider line: 520 less twice 31 is 458,
// enough for 447.
SetupPageSizes SetupPageSizes::of(bool tall, bool extraLarge) {
    if (extraLarge) return {540, 8.8, 78, 56, 24, 26.8, 447.2, 31.2};
    if (tall) return {480, 10.4, 88.4, 56, 26, 29.1, 384.8, 46.8};
    return {420, 13.5, 156, 96, 26, 29.1, 384.8, 46.8};
}

QString hardWrapped(const QString& text, const QFont& font, double maxWidth) { return wrapped(text, font, maxWidth); }

QFont setupLinkFont() { return kitFont(14, W::semibold); }

// Sums three runs: the words before and after in the text font, the link in its own. With no link,
// or none in this line, the whole line is measured in the text font, so it also serves candidates
// that do not reach the link.
double setupLinkLineWidth(const QString& line, const QFont& font, const QString& link, const QFont& linkFont) {
    const QFontMetricsF metrics(font);
    const auto at = link.isEmpty() ? -1 : line.indexOf(link);
    if (at < 0) return metrics.horizontalAdvance(line);
    return metrics.horizontalAdvance(line.left(at)) + QFontMetricsF(linkFont).horizontalAdvance(link) +
           metrics.horizontalAdvance(line.mid(at + link.size()));
}

QString setupTitleWrapped(const QString& text, bool wide) {
    // The sizes 24 and 26 repeat titleSize in SetupPageSizes::of; if they part, the title is
    // broken for one size and drawn in another.
    return wrapped(text, kitFont(wide ? 24 : 26, W::bold), wide ? SetupWrap::titleWidthWide : SetupWrap::titleWidth);
}

QString setupLineWrapped(const QString& text, bool wide) {
    return wrapped(text, kitFont(kSetupLineFontSize), wide ? SetupWrap::lineWidthWide : SetupWrap::lineWidth);
}

// The frame is returned without a parent, so the caller takes it over. The page's own widgets
// become its children as they are laid out, so a page's widgets serve one frame only. The width is
// fixed, while extra height goes to the middle.
QWidget* makeSetupPageFrame(const SetupPage& page) {
    const SetupPageSizes sizes = SetupPageSizes::of(page.tall, page.extraLarge);
    auto* frame = new QWidget;
    frame->setObjectName("setup.frame");
    frame->setFixedWidth(520);
    frame->setMinimumHeight(px(sizes.frameHeight));
    using Part = SetupPartSlots::Part;
    // A slot may show a part the page no longer gives (its last look while it goes).
    auto wrap = [&page](Part part, QWidget* content) { return page.partSlots ? page.partSlots->wrap(part, content) : content; };
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header
    auto* header = new QWidget(frame);
    header->setObjectName("setup.header");
    header->setFixedHeight(px(kSetupHeaderHeight));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    if (page.backAction) {
        headerRow->addSpacing(80);
        // Without a back action the header is empty but keeps its height, so the body does not
        // shift between pages.
        headerRow->addWidget(new BackControl(page.backAction, header), 0, Qt::AlignVCenter);
    }
    headerRow->addStretch(1);
    stack->addWidget(header);

    // Middle: the body centred between two springs
    auto* middle = new QWidget(frame);
    auto* middleColumn = new QVBoxLayout(middle);
    middleColumn->setContentsMargins(px(sizes.padding), 0, px(sizes.padding), 0);
    middleColumn->setSpacing(0);
    middleColumn->addStretch(1);
    // The parts spring to a new layout when the page's motion says so.
    const SetupPartSlots* partSlots = page.partSlots.get();
    auto* body = new SetupBodyLayout(middle, partSlots ? partSlots->memory : nullptr, partSlots && partSlots->motion.active,
                                     partSlots ? partSlots->motion.layoutKey : std::string());
    body->setSpacing(px(sizes.spacing));
    // Title, line and extra share this key; the drawing has its own, so new text alone does not
    // give the drawing a new key.
    const std::string textKey = partSlots ? partSlots->motion.key : std::string();
    if (page.art) {
        // Set before wrapping, because a part view copies its content's size limits once, when it
        // is made.
        page.art->setMinimumHeight(px(sizes.drawingMin));
        page.art->setMaximumHeight(px(sizes.drawingMax));
        body->addPart(wrap(Part::drawing, page.art), "drawing", partSlots ? partSlots->motion.artKey : std::string(),
                      Qt::AlignHCenter);
    }
    const QFont titleFont = kitFont(sizes.titleSize, W::bold);
    auto* title = new SetupText(setupTitleWrapped(page.title, page.extraLarge), titleFont, sizes.titleLineHeight,
                                TWColorToken::setupText1, middle);
    title->setObjectName("setup.title");
    // The shown title contains hard breaks, so the name is set from the unbroken text.
    title->setAccessibleName(page.title);
    body->addPart(wrap(Part::title, title), "title", textKey, {});
    SetupText* line = nullptr;
    if (!page.line.isEmpty()) {
        const QFont lineFont = kitFont(kSetupLineFontSize);
        // A link whose text does not occur in the line is dropped, and the line is wrapped and
        // shown as plain text.
        const bool linked = page.lineLink && !page.lineLink->text.isEmpty() && page.line.contains(page.lineLink->text);
        QString shown = setupLineWrapped(page.line, page.extraLarge);
        if (linked) {
            // Each candidate line is measured with the link in its own font.
            const QString link = page.lineLink->text;
            const QFont linkFont = setupLinkFont();
            shown = QString::fromStdString(hardWrappedMeasured(
                page.line.toStdString(),
                [&](const std::string& candidate) {
                    return setupLinkLineWidth(QString::fromStdString(candidate), lineFont, link, linkFont);
                },
                SetupWrap::linkedLineWidth));
        }
        line = new SetupText(shown, lineFont, kSetupLineHeight, TWColorToken::setupText2, middle);
        if (linked) line->setLink(*page.lineLink);
        line->setObjectName("setup.line");
        line->setMaximumWidth(px(sizes.lineMaxWidth));
    }
    auto addBodyPart = [&](QWidget* part, const char* slot) {
        if (!part) return;
        // A part fading out over the page takes no place in the body and does not move with it.
        if (SetupPartSlots::fadesOut(part)) body->addWidget(part, 0, Qt::AlignHCenter);
        else body->addPart(part, slot, textKey, Qt::AlignHCenter);
    };
    // Called even when the line or extra is null, since the slot may then return the last look of
    // what it showed before. Wrapping can also delete the widget handed in, when its part is gone
    // but its look is kept, so neither pointer may be used after this.
    addBodyPart(wrap(Part::line, line), "line");
    addBodyPart(wrap(Part::extra, page.extra), "extra");
    middleColumn->addLayout(body);
    middleColumn->addStretch(1);
    readInLayoutOrder(middle);  // a drawing handed in whole is read above the title, where it is seen
    stack->addWidget(middle, 1);

    // Footer
    auto* footer = new QWidget(frame);
    footer->setObjectName("setup.footer");
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    footerColumn->addWidget(new SetupRule(1.0, footer));
    auto* row = new QWidget(footer);
    row->setObjectName("setup.footerRow");
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    // The left item takes what the buttons leave; the buttons keep their size.
    QWidget* left = nullptr;
    // The first one present wins: progress line, dots, progress text, then label. A page that
    // gives both dots and progress text shows the dots.
    if (page.progressLine) {
        auto* line = new SetupProgressLine(*page.progressLine, page.progressText, row);
        line->setNarrowForm(page.narrowProgressLine);
        if (page.partSlots && page.partSlots->memory) {
            // The line of the window's page before moves on to this page's progress.
            auto shown = page.partSlots->memory->keep<SetupProgress>("progressLine", "window");
            // Empty sections mean no earlier page showed a line, so this one has nothing to move
            // on from. The earlier progress must be read here, before it is overwritten with this
            // page's.
            if (!shown->sections.empty()) line->followFrom(*shown);
            *shown = *page.progressLine;
        }
        left = line;
    } else if (page.dots) {
        left = new StepDotsRow(*page.dots, page.progressText, row);
    } else if (page.progress) {
        left = new KitText(*page.progress, kitFont(13), TWColorToken::setupText3, row);
        left->setObjectName("setup.progress");
    } else if (page.footerLabel) {
        left = new KitText(*page.footerLabel, kitFont(13), TWColorToken::setupText3, row);
        left->setObjectName("setup.footerLabel");
        // A label at full opacity is painted directly, without an effect.
        if (page.footerLabelOpacity < 1) {
            auto* fade = new QGraphicsOpacityEffect(left);
            fade->setOpacity(page.footerLabelOpacity);
            left->setGraphicsEffect(fade);
        }
    }
    if (left) {
        // The item's own width hint is ignored, so a long text cannot widen the row or push the
        // buttons out.
        left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        rowLayout->addWidget(left, 1, Qt::AlignVCenter);
    } else {
        // With no left item the stretch still holds the buttons at the right edge.
        rowLayout->addStretch(1);
    }
    auto* buttons = new QWidget(row);
    buttons->setObjectName("setup.buttons");
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);  // 10.4 on whole pixels
    for (QWidget* button : page.buttons) buttonRow->addWidget(button, 0, Qt::AlignVCenter);
    // Set before wrapping, as the part view takes over its content's size policy when it is made.
    buttons->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    rowLayout->addWidget(wrap(Part::buttons, buttons), 0, Qt::AlignVCenter);
    if (page.terms) {
        auto* holder = new QWidget(footer);
        auto* termsColumn = new QVBoxLayout(holder);
        termsColumn->setContentsMargins(26, 15, 26, 19);  // 14.56 above, 18.72 below
        termsColumn->setSpacing(10);
        termsColumn->addWidget(wrap(Part::terms, page.terms), 0, Qt::AlignRight);
        // With terms the footer has no fixed height and grows with them: 1 for the rule, 15 above,
        // the terms, 10 between, 30 for this row and 19 below, so 75 plus the terms' height.
        row->setFixedHeight(30);
        termsColumn->addWidget(row);
        footerColumn->addWidget(holder);
    } else {
        auto* holder = new QWidget(footer);
        auto* rowHolder = new QHBoxLayout(holder);
        rowHolder->setContentsMargins(26, 0, 26, 0);
        rowHolder->addWidget(row);
        // The footer is 78 high and the rule takes 1, so the holder stretches over the remaining
        // 77 and the row's items are centred in that.
        footerColumn->addWidget(holder, 1);
        footer->setFixedHeight(px(kSetupFooterHeight));
    }
    stack->addWidget(footer);
    return frame;
}

}  // namespace tarnwick
