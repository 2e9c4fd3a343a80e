#pragma once
// Glyphs, icons and tiles; keycaps, key sentences and the flow layout that
// wraps them; the banner. Glyph artwork is read from resources/icons as
// template images (drawn in the surrounding colour).

#include <QLayout>
#include <QWidget>

#include <memory>
#include <vector>

#include "kit/KitLayout.hpp"
#include "kit/qt/KitPaint.hpp"

namespace tarnwick {

// One icon, square, drawn in `color`.
class IconView : public QWidget {
public:
    IconView(IconSource source, double size, KitColorRef color, QWidget* parent = nullptr);
    void setColor(KitColorRef color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconSource source_;
    double size_;
    KitColorRef color_;
};

// Paints an icon into `rect`.
void paintIcon(QPainter& painter, const IconSource& source, const QRectF& rect, const QColor& color);
// The file of a kit glyph's artwork (empty when it is missing).
QString glyphImagePath(TWGlyph glyph);

// An icon on a 28-point tile: accent when on, tile colour when off; a change
// cross-fades the two looks over 0.4 s.
class IconTile : public QWidget {
public:
    IconTile(IconSource icon, bool isOn, std::optional<KitColorRef> tileColor = std::nullopt,
             std::optional<KitColorRef> glyphColor = std::nullopt, QWidget* parent = nullptr);
    ~IconTile() override;
    void setOn(bool on);
    bool isOn() const { return isOn_; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintLook(QPainter& painter, bool on);

    IconSource icon_;
    bool isOn_;
    std::optional<KitColorRef> tileColor_;
    std::optional<KitColorRef> glyphColor_;
    struct Fade;
    std::unique_ptr<Fade> fade_;
};

// The page kit's feature tile: an icon of 18 on a 28-point tile.
IconTile* makeFeatureTile(TarnGlyph glyph, QWidget* parent = nullptr);

// A key drawn as a raised cap (smaller when inline in running text).
class TarnKeycap : public QWidget, public SpokenText {
public:
    TarnKeycap(const QString& text, bool isInline, QWidget* parent = nullptr);
    QString spokenText() const override { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool inline_;
};

// Lays items out in lines with the kit's flow rules.
class QtFlowLayout : public QLayout {
public:
    QtFlowLayout(double spacing, double lineSpacing, QWidget* parent = nullptr);
    ~QtFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

private:
    std::vector<KitSize> itemSizes() const;

    FlowLayout flow_;
    std::vector<QLayoutItem*> items_;
};

// A sentence whose "%{keys}" placeholder becomes a row of keycaps; it wraps
// word by word. A screen reader reads it as one text, the key labels in place.
class KeysSentence : public QWidget, public SpokenText {
public:
    KeysSentence(const QString& text, const std::vector<QString>& keys, const TarnTextStyle& style, KitColorRef color,
                 QWidget* parent = nullptr);
    QString spokenText() const override { return accessibleName(); }
    bool spokenAsOne() const override { return true; }
};

// A notice row: an icon tile, a title, a message and an action.
class TarnBanner : public QWidget {
public:
    TarnBanner(IconSource icon, const QString& title, const QString& message, QWidget* action,
               QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarnwick
