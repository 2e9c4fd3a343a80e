#include "ui/home/qt/HomeLightSectionNote.hpp"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

#include "kit/qt/KitLink.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/ToQString.hpp"

namespace tarnwick {
namespace {

QFont noteFont() { return kitFont(11); }

// The words as they are laid out: the link's letters joined, so that no
// line breaks between them (no-break spaces hold Latin words together, but
// a line may break between any two Chinese characters).
QString laidOutWords(const QString& words, int linkFrom) {
    QString out = words.left(linkFrom);
    for (qsizetype i = linkFrom; i < words.size(); ++i) {
        if (i > linkFrom) out += QChar(0x2060);  // word joiner
        out += words[i];
    }
    return out;
}

// Lays the words out at `width`: their height, and where the link's first
// letter stands (its left edge and its line's baseline there).
double layOut(QTextLayout& layout, const QString& words, int linkFrom, double width, QPointF* linkAt = nullptr,
              const QList<QTextLayout::FormatRange>& formats = {}) {
    layout.setText(laidOutWords(words, linkFrom));
    layout.setFont(noteFont());
    layout.setFormats(formats);
    QTextOption option;
    // The link's words are held together by no-break spaces: a line too
    // narrow for them lets them stand out rather than break.
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    bool first = true;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, width));
        if (!first) y += HomeLightSectionNote::kLineSpacing;
        line.setPosition(QPointF(0, y));
        const int from = line.textStart();
        if (linkAt && linkFrom >= from && linkFrom < from + line.textLength())
            *linkAt = QPointF(line.cursorToX(linkFrom), y + line.ascent());
        y += line.height();
        first = false;
    }
    layout.endLayout();
    return y;
}

}  // namespace

HomeLightSectionNote::HomeLightSectionNote(const HomeEdgesNote& note, std::function<void(const std::string&)> open,
                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName("home.display.edgesNote");
    setFont(noteFont());
    const QString text = qs(note.text);
    const QString link = qs(note.link);
    words_ = text + QStringLiteral(" ") + link;
    linkFrom_ = static_cast<int>(text.size()) + 1;
    // Only a web page of its own opens from the note.
    if (note.address.rfind("https://", 0) == 0 && !link.isEmpty()) {
        link_ = new KitLink(link, noteFont(), TWColorToken::text1, TWColorToken::text1,
                            [open = std::move(open), address = note.address] {
                                if (open) open(address);
                            },
                            this);
        link_->setObjectName("home.display.edgesLink");
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int HomeLightSectionNote::heightForWidth(int width) const {
    QTextLayout layout;
    return static_cast<int>(std::ceil(layOut(layout, words_, linkFrom_, width)));
}

QSize HomeLightSectionNote::sizeHint() const {
    QTextLayout layout;
    layout.setText(words_);
    layout.setFont(noteFont());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double width = 0;
    if (line.isValid()) {
        line.setNumColumns(INT32_MAX);
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    const int w = static_cast<int>(std::ceil(width));
    return {w, heightForWidth(w)};
}

// It narrows to a few words (its height then comes from heightForWidth), never below its link.
QSize HomeLightSectionNote::minimumSizeHint() const {
    const int narrowest = std::max(60, link_ ? link_->sizeHint().width() : 0);
    return {std::min(sizeHint().width(), narrowest), QFontMetrics(noteFont()).height()};
}

void HomeLightSectionNote::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLink();
}

void HomeLightSectionNote::placeLink() {
    if (!link_) return;
    QTextLayout layout;
    QPointF at;
    layOut(layout, words_, linkFrom_, width(), &at);
    link_->move(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y() - link_->baseline())));
}

void HomeLightSectionNote::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The words in the second text colour; the link draws its own.
    const int laid = static_cast<int>(laidOutWords(words_, linkFrom_).size());
    QTextLayout::FormatRange words;
    words.start = 0;
    words.length = link_ ? linkFrom_ : laid;
    words.format.setForeground(kitColor(this, TWColorToken::text2));
    QList<QTextLayout::FormatRange> formats{words};
    if (link_) {
        QTextLayout::FormatRange link;
        link.start = linkFrom_;
        link.length = laid - linkFrom_;
        link.format.setForeground(Qt::transparent);
        formats.append(link);
    }
    QTextLayout layout;
    layOut(layout, words_, linkFrom_, width(), nullptr, formats);
    layout.draw(&painter, QPointF(0, 0));
}

}  // namespace tarnwick
