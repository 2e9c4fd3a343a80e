#pragma once
// The home page kit: a scrolling page of sections, each a rounded group of
// rows with hairlines between them, and the small views rows hold (labels,
// values, pills, dots, meter, tags, hint lines, feature tiles). Every view
// draws the strings it is given; callers localise them.

#include <QWidget>

#include <functional>
#include <optional>

#include "kit/KitLayout.hpp"
#include "kit/qt/KitPaint.hpp"

class QBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace tarnwick {

// The page: a scroll area on the window colour holding sections 16 apart.
class TarnPage : public QWidget {
public:
    explicit TarnPage(QWidget* parent = nullptr);
    void addSection(QWidget* section);
    QWidget* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* scroll_;
    QWidget* body_;
    QVBoxLayout* layout_;
};

// A header and footnote around its content (each only when given).
class PageSection : public QWidget {
public:
    PageSection(std::optional<QString> header, std::optional<QString> footer, QWidget* content,
                QWidget* parent = nullptr);
};

// The rounded card: rows stacked without gaps, a 0.5-point separator rim.
class PageGroup : public QWidget {
public:
    explicit PageGroup(QWidget* parent = nullptr);
    void addRow(QWidget* row);
    void insertRow(int at, QWidget* row);
    // Takes the row out at once; it is deleted when the event loop next turns.
    void removeRow(QWidget* row);
    // The card's outline in this widget's coordinates.
    QPainterPath cardPath() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
};

// One row: content 12 apart, inset 14 × 8, at least 40 high; a hairline
// over its top edge unless it is the first row of its group.
class TarnPageRow : public QWidget {
public:
    TarnPageRow(bool first, QWidget* parent = nullptr);
    void add(QWidget* widget, int stretch = 0);
    QBoxLayout* rowLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool first_;
    QBoxLayout* layout_;
};

// Draws the row hairline: separator colour, 0.5 high, inset 14 from both edges.
void paintHairline(QPainter& painter, const QWidget* widget);

// A row's title over its note. Added to a row, its title labels the row's controls.
class PageLabel : public QWidget {
public:
    PageLabel(const QString& title, std::optional<QString> note = std::nullopt, QWidget* parent = nullptr);
    KitText* title() const { return title_; }

private:
    KitText* title_;
};

// A row's value in text2 with fixed-width digits, on one line ending in "…"
// where the row is too narrow for it; when `rollsOnArrival`, its figure
// counts up the first time it shows.
KitText* makePageValue(const QString& text, bool rollsOnArrival = false, QWidget* parent = nullptr);
// The footnote's 2 points of horizontal space come from its section.
KitText* makePageFootnote(const QString& text, QWidget* parent = nullptr);
KitText* makePageSliderCaption(const QString& text, QWidget* parent = nullptr);

// The pill shape shared by the status pills and the tag: text on a rounded fill.
class PillView : public QWidget, public SpokenText {
public:
    PillView(QString text, QFont font, KitColorRef textColor, KitColorRef fillColor, double fillOpacity,
             std::optional<double> radius, QMarginsF padding, QWidget* parent = nullptr);
    QString spokenText() const override { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    KitColorRef textColor_;
    KitColorRef fillColor_;
    double fillOpacity_;
    std::optional<double> radius_;  // absent: capsule
    QMarginsF padding_;
};

// A small text button in the kit's colours (a hint's or a banner's action).
class KitButton : public PillView {
public:
    KitButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
    Kind spokenKind() const override { return Kind::button; }
    void spokenPress() override {
        if (action_) action_();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> action_;
};

enum class TWStatus { ok, attention, problem, neutral };
TWAssetColor statusColor(TWStatus status);
// The base pill: asset colour text on a capsule of the same colour at 0.13.
PillView* makeStatusPill(const QString& text, TWStatus status, QWidget* parent = nullptr);

enum class PillTone { ok, amber, bad, neutral };
PillView* makeTarnStatusPill(const QString& text, PillTone tone, bool check, QWidget* parent = nullptr);
PillView* makeHalvaneTag(const QString& text, QWidget* parent = nullptr);

enum class DotTone { ok, amber, bad, off };
class TarnStatusDot : public QWidget {
public:
    explicit TarnStatusDot(DotTone tone, QWidget* parent = nullptr);
    void setTone(DotTone tone);
    DotTone tone() const { return tone_; }
    QSize sizeHint() const override { return {7, 7}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DotTone tone_;
};

// A status value: its dot, then its text. A text that wraps (a wrapping
// KitText or TextSwapView) asks for no more than `kWidest` points and wraps
// there rather than widen its row.
class StatusValueView : public QWidget {
public:
    static constexpr int kWidest = 320;
    StatusValueView(QWidget* text, DotTone dot, QWidget* parent = nullptr);
    QSize sizeHint() const override;

private:
    QWidget* text_;
};

// The status value of a text that wraps.
StatusValueView* makeStatusValue(const QString& text, DotTone dot, QWidget* parent = nullptr);

// The meter: a 120 × 5 bar filled in accent, and a 1.5-point marker.
class MeterBar : public QWidget {
public:
    MeterBar(double fill, double marker, QWidget* parent = nullptr);
    void setFill(double fill);
    double fill() const { return fill_; }
    QSize sizeHint() const override { return {120, 9}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fill_;
    double marker_;
};

// A warning or advice line at the foot of a group.
enum class HintTone { amber, bad, plain };
class HintLine : public QWidget {
public:
    HintLine(HintTone tone, const QString& bold, std::optional<QString> text, std::optional<QString> button,
             std::function<void()> action, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HintTone tone_;
};

}  // namespace tarnwick
