#pragma once
// The read-aloud check of a window as it is shown now: every word a widget
// paints is in the accessibility tree. Each visible widget is painted on its
// own (without its children) into a recorder that keeps the texts drawn, and
// each text that holds a letter or a digit must be said by the widget's node
// in the window's tree, or by what lies below that node (a list's items, a
// row of choices), or, where the widget is not in the tree, by the nearest
// widget around it that is (a row read as one). A text is said when a name,
// description, value or text of those nodes holds it, in the form a screen reader gets it
// (line breaks and runs of spaces as one space, a text ended with "…" by its
// start); a node a screen reader passes over (not showing) says nothing.
// Nothing is listed by hand: a new widget that paints words without
// giving them to the tree is found by its paint alone. A text painted into a
// picture first and the picture then drawn is not seen.

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QGraphicsEffect>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

#include "kit/qt/KitAccessible.hpp"
#include "tests/support/ReadingOrder.hpp"

namespace tarnwick::testing {

struct UnspokenText {
    std::string where;  // the widget's object name and class
    std::string text;   // as painted
    std::string said;   // what its place in the tree says
    std::string describe() const { return where + " paints \"" + text + "\" but its place in the tree says \"" + said + "\""; }
};

namespace spoken {

// Keeps the texts drawn on it; draws nothing.
class TextRecorder : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    std::vector<QString> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts.push_back(item.text()); }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
};

// A surface of the widget's size and resolution whose engine is the recorder.
class RecordingSurface : public QPaintDevice {
public:
    explicit RecordingSurface(const QWidget& widget) : widget_(widget) {}
    QPaintEngine* paintEngine() const override { return &recorder_; }
    std::vector<QString>& texts() { return recorder_.texts; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return widget_.width();
        case PdmHeight: return widget_.height();
        case PdmWidthMM: return widget_.widthMM();
        case PdmHeightMM: return widget_.heightMM();
        case PdmNumColors: return 0;
        case PdmDepth: return 32;
        case PdmDpiX: return widget_.logicalDpiX();
        case PdmDpiY: return widget_.logicalDpiY();
        case PdmPhysicalDpiX: return widget_.physicalDpiX();
        case PdmPhysicalDpiY: return widget_.physicalDpiY();
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    const QWidget& widget_;
    mutable TextRecorder recorder_;
};

// The texts `widget` paints itself, its children left out. Its own graphics
// effect (a fade, a pose) is set aside meanwhile: it would paint the widget
// into a picture first.
inline std::vector<QString> paintedTexts(QWidget& widget) {
    RecordingSurface surface(widget);
    QGraphicsEffect* effect = widget.graphicsEffect();
    const bool enabled = effect && effect->isEnabled();
    if (enabled) effect->setEnabled(false);
    widget.render(&surface, QPoint(), QRegion(widget.rect()), QWidget::RenderFlags());
    if (enabled) effect->setEnabled(true);
    return surface.texts();
}

// Words as a screen reader gets them: line breaks, no-break and runs of
// spaces as one space, in lower case (a painted capital is no other word).
inline QString spokenForm(const QString& text) { return text.simplified().toLower(); }

inline bool hasWords(const QString& text) {
    for (QChar c : text)
        if (c.isLetterOrNumber()) return true;
    return false;
}

// What a node says: its name, its description, its value and its text.
inline QString saidBy(QAccessibleInterface* face) {
    QString said = face->text(QAccessible::Name) + "\n" + face->text(QAccessible::Description) + "\n" +
                   face->text(QAccessible::Value);
    if (QAccessibleTextInterface* text = face->textInterface())
        said += "\n" + text->text(0, text->characterCount());
    return said;
}

// The window's tree: what each node and the nodes below it say, by the
// object the node stands for.
struct Tree {
    std::map<const QObject*, QString> saidBelow;

    QString walk(QAccessibleInterface* face, int depth) {
        if (!face || !face->isValid() || depth > 64) return {};
        if (face->state().invisible) {
            // Passed over by a screen reader: what it and its parts paint is not heard.
            if (const QObject* object = face->object()) saidBelow[object];
            return {};
        }
        QString said = saidBy(face);
        for (int i = 0; i < face->childCount(); ++i) said += "\n" + walk(face->child(i), depth + 1);
        if (const QObject* object = face->object()) saidBelow[object] += "\n" + said;
        return said;
    }
};

// The widget's class as C++ names it (a kit widget has no meta-object of its own).
inline std::string classOf(const QWidget* widget) {
    int status = 0;
    char* plain = abi::__cxa_demangle(typeid(*widget).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : typeid(*widget).name();
    std::free(plain);
    return name;
}

inline std::string whereOf(const QWidget* widget) {
    std::string name = widget->objectName().toStdString();
    for (const QWidget* up = widget->parentWidget(); name.empty() && up; up = up->parentWidget())
        if (!up->objectName().isEmpty()) name = "in " + up->objectName().toStdString();
    return name + " (" + classOf(widget) + ")";
}

// Whether `said` holds the painted `text`; an elided text by the part before its "…".
inline bool holds(const QString& said, const QString& text) {
    QString words = spokenForm(text);
    if (words.endsWith(QChar(0x2026))) words.chop(1);
    return spokenForm(said).contains(words.trimmed());
}

}  // namespace spoken

inline std::vector<UnspokenText> textsNotSpoken(QWidget& window) {
    installKitAccessibility();  // the app's faces, as the app installs them
    spoken::Tree tree;
    tree.walk(QAccessible::queryAccessibleInterface(&window), 0);
    std::vector<UnspokenText> unspoken;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&window) || widget->width() <= 0 || widget->height() <= 0) continue;
        const std::vector<QString> texts = spoken::paintedTexts(*widget);
        if (texts.empty()) continue;
        // The widget's place in the tree: its own node, or the nearest one around it.
        const QWidget* place = widget;
        while (place && !tree.saidBelow.count(place)) place = place->parentWidget();
        const QString said = place ? tree.saidBelow.at(place) : QString();
        for (const QString& text : texts)
            if (spoken::hasWords(text) && !spoken::holds(said, text))
                unspoken.push_back({spoken::whereOf(widget), text.toStdString(),
                                    spoken::spokenForm(place == widget ? said : said.left(200)).toStdString()});
    }
    return unspoken;
}

// Where a screen reader reads a window out of the order it is seen in: of
// the showing parts of one node, each comes after the one before it: below
// it, in a column to its right, or to its right on the same line.
struct OrderBreak {
    std::string before, after;  // the two parts, named by what they say
    std::string describe() const { return "\"" + after + "\" is read after \"" + before + "\", which it stands before"; }
};

namespace spoken {

inline std::string nameOf(QAccessibleInterface* face) {
    QString said = face->text(QAccessible::Name);
    if (said.isEmpty() && face->object()) said = face->object()->objectName();
    if (said.isEmpty() && face->object() && face->object()->isWidgetType())
        said = QString::fromStdString(classOf(static_cast<QWidget*>(face->object())));
    return said.left(60).toStdString();
}

inline ReadingBox boxOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

inline void orderBreaks(QAccessibleInterface* face, int depth, std::vector<OrderBreak>& breaks) {
    if (!face || !face->isValid() || depth > 64 || face->state().invisible) return;
    QAccessibleInterface* before = nullptr;
    QRect last;
    for (int i = 0; i < face->childCount(); ++i) {
        QAccessibleInterface* child = face->child(i);
        if (!child || !child->isValid() || child->state().invisible) continue;
        const QRect r = child->rect();
        if (r.isEmpty()) continue;
        if (before && !readsAfter(boxOf(last), boxOf(r))) breaks.push_back({nameOf(before), nameOf(child)});
        before = child;
        last = r;
    }
    for (int i = 0; i < face->childCount(); ++i) orderBreaks(face->child(i), depth + 1, breaks);
}

}  // namespace spoken

inline std::vector<OrderBreak> readingOrderBreaks(QWidget& window) {
    installKitAccessibility();
    std::vector<OrderBreak> breaks;
    spoken::orderBreaks(QAccessible::queryAccessibleInterface(&window), 0, breaks);
    return breaks;
}

inline std::string describeAll(const std::vector<OrderBreak>& breaks) {
    std::string out;
    for (const auto& b : breaks) out += "\n  " + b.describe();
    return out;
}

inline std::string describeAll(const std::vector<UnspokenText>& unspoken) {
    std::string out;
    for (const auto& u : unspoken) out += "\n  " + u.describe();
    return out;
}

}  // namespace tarnwick::testing
