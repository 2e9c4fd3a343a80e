#pragma once
// One section of the connection diagnostics page, made from its plan with the
// kit's page blocks. It keeps its rows: a refresh writes the new figures,
// switch states and graph into the rows that stay the same, and makes only
// the rows that came or changed, so that the row under the pointer (and its
// tooltip) stays when another row comes or goes. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "diagnostics/DiagnosticsPage.hpp"
#include "diagnostics/HealthGraphTimeline.hpp"
#include "kit/qt/PageKit.hpp"

namespace tarnwick {

class HealthChartView;
class KitText;
class SpringSwitch;

class DiagnosticsSectionView : public PageSection {
public:
    // `timeline` feeds the graph row (if any); `onExport` is the graph's export button.
    static DiagnosticsSectionView* make(const DiagnosticsPageSection& plan, DisplaySenderLanguage language,
                                        const HealthGraphTimeline& timeline, std::function<void()> onExport);

    // Whether `next` can be shown by updating this section in place: the
    // same section (its header and footer too) in the same language.
    bool canShow(const DiagnosticsPageSection& next, DisplaySenderLanguage language) const;
    // Shows `next`, which canShow(): the rows that stay take its figures,
    // switch states and graph; the others are made again where they stand.
    void update(const DiagnosticsPageSection& next, const HealthGraphTimeline& timeline);

private:
    struct RowParts {
        QWidget* shown = nullptr;  // the row in the group
        KitText* value = nullptr;
        SpringSwitch* toggle = nullptr;
        HealthChartView* chart = nullptr;
        std::shared_ptr<std::function<void(bool)>> store;  // the switch's, replaced at each refresh
    };

    DiagnosticsSectionView(const DiagnosticsPageSection& plan, DisplaySenderLanguage language, PageGroup* group);
    // Makes the row and puts it at `at` in the group and in parts_.
    void insertRow(size_t at, const DiagnosticsPageRow& row, const HealthGraphTimeline& timeline);

    DiagnosticsPageSection plan_;
    DisplaySenderLanguage language_;
    PageGroup* group_;
    std::vector<RowParts> parts_;  // one per row of the plan
    std::function<void()> onExport_;  // the graph's export button
};

}  // namespace tarnwick
