#include "kit/qt/LayoutOrder.hpp"

#include <QGridLayout>
#include <QLayout>

#include <algorithm>
#include <tuple>
#include <vector>

namespace tarnwick {
namespace {

void laidOut(QLayout* layout, const QWidget* container, QWidgetList& out) {
    std::vector<std::tuple<int, int, int>> order;  // row, column, item: a grid's by place, a box's in turn
    auto* grid = qobject_cast<QGridLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        int row = 0, column = i, rowSpan = 0, columnSpan = 0;
        if (grid) grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        order.emplace_back(row, column, i);
    }
    std::stable_sort(order.begin(), order.end());
    for (const auto& [row, column, i] : order) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            if (widget->parentWidget() == container) out.append(widget);
        } else if (QLayout* inner = item->layout()) {
            laidOut(inner, container, out);
        }
    }
}

// Whether `a` is seen before `b`: on one line (their heights overlap) the one
// further left, else the one higher up.
bool seenBefore(const QWidget* a, const QWidget* b) {
    const QRect ra = a->geometry(), rb = b->geometry();
    const bool oneLine = ra.top() < rb.bottom() && rb.top() < ra.bottom();
    return oneLine ? ra.left() < rb.left() : ra.top() < rb.top();
}

}  // namespace

QWidgetList laidOutChildren(const QWidget* container) {
    QWidgetList out;
    if (container && container->layout()) laidOut(container->layout(), container, out);
    return out;
}

QWidgetList childrenInSeenOrder(const QWidget* container) {
    QWidgetList out = laidOutChildren(container);
    QWidgetList placed;
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && !out.contains(child)) placed.append(child);
    // An insertion sort: the order by place is not a strict one across lines.
    for (qsizetype i = 1; i < placed.size(); ++i)
        for (qsizetype j = i; j > 0 && seenBefore(placed[j], placed[j - 1]); --j) placed.swapItemsAt(j, j - 1);
    return out + placed;
}

}  // namespace tarnwick
