#pragma once
// The layout check of a window as it is laid out now: every visible text
// (labels, the kit's texts and text swaps, buttons, combo boxes) has the room
// its words need in its own font, or, on one line, ends with "…" and has its
// whole text as tooltip; it lies inside each widget around it up to the
// window (a scroll area's content may scroll out of view, but not sideways
// where the area never scrolls sideways); every card (a widget whose layout
// wraps lines) is at least its height for its width.
// What falls short is listed with where it is and why.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/qt/ElidedLabel.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "tests/kit/ToolTipShown.hpp"

namespace tarnwick::testing {

struct CutText {
    std::string where;  // the widget's object name and class
    std::string text;
    std::string why;
    std::string describe() const { return where + " \"" + text + "\": " + why; }
};

namespace detail {

inline std::string whereOf(const QWidget* widget) {
    std::string name = widget->objectName().toStdString();
    for (const QWidget* up = widget->parentWidget(); name.empty() && up; up = up->parentWidget())
        if (!up->objectName().isEmpty()) name = "in " + up->objectName().toStdString();
    return name + " (" + widget->metaObject()->className() + ")";
}

// The widest line of a plain or rich text in a font.
inline double textWidth(const QString& text, const QFont& font, bool rich) {
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(font);
        document.setDocumentMargin(0);
        document.setHtml(text);
        return document.idealWidth();
    }
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The first widget around `widget` (below `window`) whose rectangle does not
// hold it; none when each does, or when a scroll area's view is reached.
inline const QWidget* clippedBy(const QWidget* widget, const QWidget* window) {
    const QRect own(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget()); area && area->viewport() == up) {
            // Content may scroll out of view, but not sideways out of a view
            // that never scrolls sideways: there it is cut.
            if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) return nullptr;
            const QRect view(up->mapTo(window, QPoint(0, 0)), up->size());
            return own.left() >= view.left() - 1 && own.right() <= view.right() + 1 ? nullptr : area;
        }
        const QRect around(up == window ? QPoint(0, 0) : up->mapTo(window, QPoint(0, 0)), up->size());
        if (!around.adjusted(-1, -1, 1, 1).contains(own)) return up;
        if (up == window) return nullptr;
    }
    return nullptr;
}

}  // namespace detail

inline std::vector<CutText> textsNotDrawnWhole(const QWidget& window) {
    std::vector<CutText> cut;
    auto report = [&cut](const QWidget* w, const QString& text, std::string why) {
        cut.push_back({detail::whereOf(w), text.toStdString(), std::move(why)});
    };
    auto shortBy = [](double need, int have) { return have + 1 < need; };
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || w->width() <= 0 || w->height() <= 0) continue;
        QString text;
        if (auto* elided = dynamic_cast<ElidedLabel*>(w)) {
            // Ended with "…" where it is narrow, its whole text is its tooltip.
            text = elided->wholeText();
            if (text.isEmpty()) continue;
            if (elided->text() != text && toolTipWords(elided->toolTip()) != text)
                report(w, text, "shown as \"" + elided->text().toStdString() + "\" without the whole text as its tooltip");
            if (shortBy(QFontMetricsF(elided->font()).height(), elided->contentsRect().height()))
                report(w, text, "too low for its line: " + std::to_string(elided->contentsRect().height()));
        } else if (auto* label = qobject_cast<QLabel*>(w); label && label->pixmap().isNull()) {
            text = label->text();
            if (text.isEmpty()) continue;
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                              -label->margin());
            if (label->wordWrap()) {
                // A word is never broken: the widest one must fit.
                if (!rich && shortBy(label->minimumSizeHint().width(), label->width()))
                    report(w, text, "its widest word needs " + std::to_string(label->minimumSizeHint().width()) +
                                        " wide, has " + std::to_string(label->width()));
                if (shortBy(label->heightForWidth(label->width()), label->height()))
                    report(w, text, "wrapped lines need " + std::to_string(label->heightForWidth(label->width())) +
                                        " high, has " + std::to_string(label->height()));
            } else {
                const double need = detail::textWidth(text, label->font(), rich);
                if (shortBy(need, room.width()))
                    report(w, text, "needs " + std::to_string(int(need)) + " wide, has " + std::to_string(room.width()));
                const double lines = rich ? 1 : double(text.count('\n') + 1);
                if (shortBy(lines * QFontMetricsF(label->font()).height(), room.height()))
                    report(w, text, "too low for its lines: " + std::to_string(room.height()));
            }
        } else if (auto* kit = dynamic_cast<KitText*>(w)) {
            text = kit->text();
            if (text.isEmpty()) continue;
            if (kit->elides()) {
                // One line that ends with "…" where it is narrow, its whole text then its tooltip.
                if (kit->shownText() != text && toolTipWords(kit->toolTip()) != text)
                    report(w, text, "shown as \"" + kit->shownText().toStdString() + "\" without the whole text as its tooltip");
                if (shortBy(kit->sizeHint().height(), kit->height()))
                    report(w, text, "too low for its line: " + std::to_string(kit->height()));
            } else if (kit->hasHeightForWidth()) {
                if (shortBy(kit->heightForWidth(kit->width()), kit->height()))
                    report(w, text, "wrapped lines need " + std::to_string(kit->heightForWidth(kit->width())) +
                                        " high, has " + std::to_string(kit->height()) + " at " +
                                        std::to_string(kit->width()) + " wide (one line " +
                                        std::to_string(kit->sizeHint().width()) + ")");
            } else if (shortBy(kit->sizeHint().width(), kit->width()) || shortBy(kit->sizeHint().height(), kit->height())) {
                report(w, text, "needs " + std::to_string(kit->sizeHint().width()) + " × " +
                                    std::to_string(kit->sizeHint().height()) + ", has " + std::to_string(kit->width()) +
                                    " × " + std::to_string(kit->height()));
            }
        } else if (auto* swap = dynamic_cast<TextSwapView*>(w)) {
            text = swap->text();
            if (text.isEmpty()) continue;
            if (swap->hasHeightForWidth()) {
                // A wrapping swap: its longest word fits the width, and its lines the height.
                if (shortBy(swap->minimumSizeHint().width(), swap->width()) ||
                    shortBy(swap->heightForWidth(swap->width()), swap->height()))
                    report(w, text, "wrapped lines need " + std::to_string(swap->heightForWidth(swap->width())) +
                                        " high, has " + std::to_string(swap->height()) + " at " +
                                        std::to_string(swap->width()) + " wide (widest word " +
                                        std::to_string(swap->minimumSizeHint().width()) + ")");
            } else if (shortBy(swap->sizeHint().width(), swap->width()) ||
                       shortBy(swap->sizeHint().height(), swap->height()))
                report(w, text, "needs " + std::to_string(swap->sizeHint().width()) + " wide, has " +
                                    std::to_string(swap->width()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            if (text.isEmpty()) continue;
            const double need = detail::textWidth(QString(text).remove('&'), button->font(), false);
            if (shortBy(need, button->width()))
                report(w, text, "needs " + std::to_string(int(need)) + " wide, has " + std::to_string(button->width()));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            text = combo->currentText();
            if (text.isEmpty()) continue;
            const double need = detail::textWidth(text, combo->font(), false) + 20;  // and its arrow
            if (shortBy(need, combo->width()))
                report(w, text, "needs " + std::to_string(int(need)) + " wide, has " + std::to_string(combo->width()));
        }
        if (!text.isEmpty())
            if (const QWidget* clip = detail::clippedBy(w, &window))
                report(w, text, "cut by the edge of " + detail::whereOf(clip));
        // A card is at least its height for its width.
        if (QLayout* layout = w->layout(); layout && layout->hasHeightForWidth() && w->maximumHeight() == QWIDGETSIZE_MAX) {
            const int need = layout->totalHeightForWidth(w->width());
            if (shortBy(need, w->height()))
                report(w, {}, "its content needs " + std::to_string(need) + " high, has " + std::to_string(w->height()));
        }
    }
    return cut;
}

inline std::string describeAll(const std::vector<CutText>& cut) {
    std::string out;
    for (const auto& c : cut) out += "\n  " + c.describe();
    return out;
}

}  // namespace tarnwick::testing
