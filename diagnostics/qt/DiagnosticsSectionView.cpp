/*
 * Builds one section of the diagnostics page from its plan and later changes it in place. make
 * creates the view and its rows; afterwards the owner asks canShow whether a new plan still fits,
 * and calls update if it does. parts_ holds what update needs of each row and runs in step with
 * the rows of plan_ and of the group, so an index means the same row in all three. plan_ is the
 * plan last shown, against which the next one is compared.
 */
#include "diagnostics/qt/DiagnosticsSectionView.hpp"

#include <cstddef>
#include <memory>

#include "diagnostics/qt/HealthChartView.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/settings/qt/LinkBadgeViews.hpp"

namespace tarnwick {

namespace {

using Kind = DiagnosticsPageRow::Kind;

std::optional<QString> qsOptional(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return qs(*text);
}

TarnPageRow* labelledRow(const DiagnosticsPageRow& row) {
    auto* shown = new TarnPageRow(row.first);
    if (!row.id.empty()) shown->setObjectName(qs(row.id));
    shown->add(new PageLabel(qs(row.title), qsOptional(row.note)), 1);
    if (row.help) shown->setToolTip(qs(*row.help));
    return shown;
}

// A switch's store, replaced at each refresh; the switch calls whichever is current.
using Store = std::shared_ptr<std::function<void(bool)>>;

// The switch's callback and the row's parts share one function object, so update can assign a new
// setter through the pointer without touching the switch. An empty setter makes a press do nothing
// here.
void storeThrough(SpringSwitch* toggle, const Store& store) {
    toggle->onToggle = [store](bool on) {
        const auto set = *store;  // a copy: a refresh may replace it meanwhile
        if (set) set(on);
    };
}

}  // namespace

DiagnosticsSectionView::DiagnosticsSectionView(const DiagnosticsPageSection& plan, DisplaySenderLanguage language,
                                               PageGroup* group)
    : PageSection(qsOptional(plan.header), qsOptional(plan.footer), group), plan_(plan), language_(language), group_(group) {
    setObjectName(qs(plan.id));
}

DiagnosticsSectionView* DiagnosticsSectionView::make(const DiagnosticsPageSection& plan, DisplaySenderLanguage language,
                                                     const HealthGraphTimeline& timeline, std::function<void()> onExport) {
    auto* view = new DiagnosticsSectionView(plan, language, new PageGroup);
    // Set before the rows are made, because insertRow hands it to the chart of a graph row.
    view->onExport_ = std::move(onExport);
    for (size_t i = 0; i < plan.rows.size(); ++i) view->insertRow(i, plan.rows[i], timeline);
    return view;
}

// Makes the widget for one row and puts it at the same index in the group and in parts_. Each kind
// fills only the parts that change later: value, toggle or chart. The others leave these null, and
// update passes over them. A new kind must set parts.shown, which the group inserts here and
// update later removes by.
void DiagnosticsSectionView::insertRow(size_t at, const DiagnosticsPageRow& row, const HealthGraphTimeline& timeline) {
    const auto& onExport = onExport_;
    RowParts parts;
    switch (row.kind) {
        case Kind::figure: {
            auto* shown = labelledRow(row);
            parts.value = makePageValue(qs(row.value), row.rollsOnArrival);
            // A figure stays on one line, its dot or none.
            if (row.caution) shown->add(new StatusValueView(parts.value, DotTone::amber));
            else shown->add(parts.value);
            shown->setAccessibleName(qs(row.title));
            parts.shown = shown;
            break;
        }
        case Kind::toggle: {
            auto* shown = labelledRow(row);
            parts.toggle = new SpringSwitch(row.on);
            parts.toggle->setAccessibleName(qs(row.title));
            // A row without a setter shows its state but can't be switched.
            parts.toggle->setEnabled(static_cast<bool>(row.set));
            shown->add(parts.toggle);
            parts.shown = shown;
            break;
        }
        case Kind::gpuStaging: {
            auto* shown = new TarnPageRow(row.first);
            auto* view = new GPUBudgetToggleView(language_, row.on, nullptr);
            parts.toggle = view->toggle();
            shown->add(view, 1);
            parts.shown = shown;
            break;
        }
        case Kind::linkBadge: {
            auto* shown = new TarnPageRow(row.first);
            shown->add(new PageLabel(qs(row.title)), 1);
            shown->add(new ActiveLinkBadge(row.linkKind ? transportKindFromString(*row.linkKind) : std::nullopt, language_));
            parts.shown = shown;
            break;
        }
        case Kind::hint: {
            auto* hint = new HintLine(HintTone::amber, qs(row.title), qsOptional(row.note), std::nullopt, [] {});
            hint->setObjectName(qs(row.id));
            parts.shown = hint;
            break;
        }
        case Kind::graph:
            parts.chart = new HealthChartView(timeline, language_, onExport);
            parts.shown = parts.chart;
            break;
        case Kind::noReadings: {
            auto* shown = new TarnPageRow(row.first);
            shown->add(new KitText(qs(row.title), kitFont(13), TWColorToken::text2), 1);
            parts.shown = shown;
            break;
        }
    }
    // Both switch kinds are wired here, so a row with a toggle also has a store; update relies on
    // this when it writes through parts.store unchecked.
    if (parts.toggle) {
        parts.store = std::make_shared<std::function<void(bool)>>(row.set);
        storeThrough(parts.toggle, parts.store);
    }
    group_->insertRow(static_cast<int>(at), parts.shown);
    parts_.insert(parts_.begin() + static_cast<std::ptrdiff_t>(at), parts);
}

// Rows get their language when they are made and update doesn't change it, so another language
// needs a new view.
bool DiagnosticsSectionView::canShow(const DiagnosticsPageSection& next, DisplaySenderLanguage language) const {
    return language == language_ && sameSection(plan_, next);
}

// Call only after canShow has accepted the same plan. Rows outside the shared top and bottom are
// replaced first, then the figures, switches and charts of the whole section are refreshed.
void DiagnosticsSectionView::update(const DiagnosticsPageSection& next, const HealthGraphTimeline& timeline) {
    // The rows between those that stay go, and the next ones are made in their place.
    const SharedRows shared = sharedRows(plan_, next);
    // With four old rows, three new ones, and one shared at each end, goneEnd is 4 - 1 = 3: old
    // rows 1 and 2 go, and the new row 1 is inserted between the two that stay.
    const size_t goneEnd = parts_.size() - shared.bottom;
    // The widgets leave the group before the erase, which drops the pointers needed to find them.
    for (size_t i = shared.top; i < goneEnd; ++i) group_->removeRow(parts_[i].shown);
    parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(shared.top),
                 parts_.begin() + static_cast<std::ptrdiff_t>(goneEnd));
    for (size_t i = shared.top; i < next.rows.size() - shared.bottom; ++i) insertRow(i, next.rows[i], timeline);
    for (size_t i = 0; i < parts_.size() && i < next.rows.size(); ++i) {
        const RowParts& parts = parts_[i];
        const DiagnosticsPageRow& row = next.rows[i];
        // A rolling figure takes its new value through setFigure, a plain label through setText.
        // The cast gives null for a row without a value, which then skips both.
        if (auto* rolling = dynamic_cast<RollingFigureView*>(parts.value)) rolling->setFigure(qs(row.value));
        else if (parts.value) parts.value->setText(qs(row.value));
        if (parts.toggle) {
            *parts.store = row.set;
            parts.toggle->setOn(row.on);
        }
        if (parts.chart) parts.chart->setTimeline(timeline);
    }
    // Replaced last, since the comparison above needs the old plan; the next canShow and update
    // start from this one.
    plan_ = next;
}

}  // namespace tarnwick
