#include "app/qt/TermsLineView.hpp"

#include <QFontMetricsF>

#include <cmath>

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

TermsLineView::TermsLineView(TermsLine line, QWidget* parent) : QLabel(parent) {
    // The identifier names the widget; a screen reader reads the line's own words.
    setObjectName(TermsLine::kAccessibilityIdentifier);
    const QFont font = kitFont(13, KitFonts::Weight::regular);
    setFont(font);
    QString plain;
    for (const auto& run : line.runs) plain += QString::fromStdString(run.text);
    broken_ = breakRuns(line.runs, balancedLineBreaks(plain, font, kWidth));
    setTextFormat(Qt::RichText);
    setOpenExternalLinks(true);
    setAlignment(Qt::AlignRight | Qt::AlignTop);
    // The natural line height grows to 18.2: half the extra above, half below.
    const QFontMetricsF metrics(font);
    const double natural = metrics.ascent() + metrics.descent() + metrics.leading();
    const int inset = int(std::lround(std::max(0.0, kLineHeight - natural) / 2));
    setContentsMargins(0, inset, 0, inset);
    restyle();
}

TermsLineView* TermsLineView::localized(DisplaySenderLanguage language, QWidget* parent) {
    return new TermsLineView(TermsLine::localized(language), parent);
}

void TermsLineView::restyle() {
    const QColor text = kitColor(this, TWColorToken::setupText2);
    const QColor tint = kitColor(this, TWColorToken::setupText1);
    QString html = QStringLiteral("<div align=\"right\" style=\"line-height:%1px; color:%2\">")
                       .arg(kLineHeight)
                       .arg(text.name());
    for (const auto& run : broken_) {
        QString piece = QString::fromStdString(run.text).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
        if (run.link) {
            piece = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%3</a>")
                        .arg(QString::fromStdString(*run.link).toHtmlEscaped(), tint.name(), piece);
        }
        html += piece;
    }
    html += QStringLiteral("</div>");
    setText(html);
}

}  // namespace tarnwick
