#include "app/qt/TermsLineView.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

#include "kit/qt/KitLink.hpp"
#include "kit/qt/KitPaint.hpp"

namespace tarnwick {
namespace {

// Spreads the broken text over the runs: characters keep their run; a feed
// that replaced a space takes the space's place, an inserted one joins the
// run of the character after it.
std::vector<TarnTerms::Run> breakRuns(const std::vector<TarnTerms::Run>& runs, const QString& broken) {
    std::vector<TarnTerms::Run> out;
    qsizetype at = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        const QString text = QString::fromStdString(runs[r].text);
        QString piece;
        for (qsizetype j = 0; j < text.size(); ++j) {
            while (at < broken.size() && broken[at] == u'\n' && text[j] != u'\n' && text[j] != u' ') {
                piece += u'\n';  // inserted before this character
                ++at;
            }
            if (at < broken.size()) piece += broken[at++];
        }
        out.push_back({piece.toStdString(), runs[r].link});
    }
    return out;
}

}  // namespace

TermsLineView::TermsLineView(TermsLine line, OpenLink openLink, QWidget* parent) : QWidget(parent) {
    // The identifier names the widget; a screen reader reads the line's own words.
    setObjectName(TermsLine::kAccessibilityIdentifier);
    const QFont font = kitFont(13, KitFonts::Weight::regular);
    setFont(font);
    for (const auto& run : line.runs) sentence_ += QString::fromStdString(run.text);
    broken_ = breakRuns(line.runs, balancedLineBreaks(sentence_, font, kWidth));
    // One row a line, trailing; the line k ends at 18.2 × k, rounded.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* row = nullptr;
    int lines = 0;
    auto newLine = [&] {
        auto* shown = new QWidget(this);
        shown->setFixedHeight(int(std::lround((lines + 1) * kLineHeight) - std::lround(lines * kLineHeight)));
        ++lines;
        row = new QHBoxLayout(shown);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addStretch(1);
        column->addWidget(shown);
    };
    newLine();
    for (const auto& run : broken_) {
        const QStringList lineParts = QString::fromStdString(run.text).split(u'\n');
        for (qsizetype i = 0; i < lineParts.size(); ++i) {
            if (i > 0) newLine();
            if (lineParts[i].isEmpty()) continue;
            QWidget* part = nullptr;
            if (run.link) {
                auto open = [openLink, address = *run.link] {
                    if (openLink) openLink(address);
                };
                part = new KitLink(lineParts[i], font, TWColorToken::setupText1, TWColorToken::setupText1, open);
            } else {
                part = new KitText(lineParts[i], font, TWColorToken::setupText2);
                hideFromReaders(part);  // read in the sentence, whole
            }
            row->addWidget(part, 0, Qt::AlignVCenter);
        }
    }
}

TermsLineView* TermsLineView::localized(DisplaySenderLanguage language, OpenLink openLink, QWidget* parent) {
    return new TermsLineView(TermsLine::localized(language), std::move(openLink), parent);
}

void TermsLineView::motionContextChanged() {
    for (QWidget* part : findChildren<QWidget*>()) part->update();
}

}  // namespace tarnwick
