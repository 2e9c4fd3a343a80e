#pragma once
// Qt forms of the kit's tokens: colours resolved in a widget's motion context,
// fonts from the kit's families, and KitText, the one text widget the kit's
// views draw with (runs of font and colour, optional wrapping).

#include <QFont>
#include <QWidget>

#include <optional>
#include <variant>
#include <vector>

#include "kit/KitColor.hpp"
#include "kit/KitLayout.hpp"
#include "kit/KitTokens.hpp"
#include "kit/qt/KitAccessible.hpp"

class QPainter;
class QPainterPath;

namespace tarnwick {

using KitColorRef = std::variant<TWColorToken, TarnThemeColor, TWAssetColor, KitRgba>;

QColor toQColor(const KitRgba& rgba);
KitRgba resolveColor(const KitColorRef& ref, KitAppearance appearance);
// The colour in the appearance of the widget's motion context.
QColor kitColor(const QWidget* widget, const KitColorRef& ref);

// One point is drawn as one logical pixel; fractional sizes round to whole pixels.
QFont kitFont(double size, std::optional<KitFonts::Weight> weight = std::nullopt);
QFont kitFont(const KitFonts::Preset& preset);
QFont kitFont(const TarnTextStyle& style);
QFont kitFont(const TWType::Style& style);

// The continuous-corner rounded rectangle the kit draws (Qt has circular corners).
QPainterPath roundedPath(const QRectF& rect, double radius);
// A capsule: corners of half the shorter side.
QPainterPath capsulePath(const QRectF& rect);

struct KitTextRun {
    QString text;
    QFont font;
    KitColorRef color;
};

// A screen reader reads it as a static text of its whole words.
class KitText : public QWidget, public SpokenText {
public:
    KitText(std::vector<KitTextRun> runs, QWidget* parent = nullptr);
    KitText(const QString& text, const QFont& font, KitColorRef color, QWidget* parent = nullptr);

    void setText(const QString& text);  // replaces the text of the first run
    QString text() const;
    QString spokenText() const override { return text(); }
    // Wrapped, the text breaks between words, and inside a word only where
    // the word alone is wider than the line.
    void setWrap(bool wrap);
    // On one line, narrower than its text, it ends with "…" in the first
    // run's font and colour; the whole text is then its tooltip, as plain text.
    void setElide(bool elide);
    bool elides() const { return elide_; }
    // The text as drawn at the width it has now.
    QString shownText() const;
    void setLineSpacing(double spacing);
    // The height of its first line as its layout sets it (ascent plus descent).
    double lineHeight() const;
    void setTracking(double points);
    void setColor(KitColorRef color);  // of every run

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double layoutHeight(double width, QPainter* painter) const;
    void changed();
    void fitTip();

    std::vector<KitTextRun> runs_;
    bool wrap_ = false;
    bool elide_ = false;
    double lineSpacing_ = 0;
    double tracking_ = 0;
};

// A container read by a screen reader as one text, its accessible name: the
// texts and drawings inside it are not read apart.
class SpokenGroup : public QWidget, public SpokenText {
public:
    using QWidget::QWidget;
    QString spokenText() const override { return accessibleName(); }
    bool spokenAsOne() const override { return true; }
};

// The line starts of a text in a font at a width (for balanced line breaks).
std::vector<size_t> qtLineStarts(const QString& text, const QFont& font, double width);
// The paragraph with line feeds at balanced positions for `width`, laid out by Qt.
QString balancedLineBreaks(const QString& text, const QFont& font, double width);

}  // namespace tarnwick
