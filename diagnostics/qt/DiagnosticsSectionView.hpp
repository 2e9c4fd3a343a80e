#pragma once
// One section of the connection diagnostics page, made from its plan with the
// kit's page blocks. It keeps its rows: a refresh whose rows are the same
// writes the new figures, switch states and graph into them, so that the row
// under the pointer (and its tooltip) stays. Main thread only.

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

    // Whether `next` can be shown by updating this section in place.
    bool canShow(const DiagnosticsPageSection& next, DisplaySenderLanguage language) const;
    // Writes the figures, switch states and graph of `next`, which canShow().
    void update(const DiagnosticsPageSection& next, const HealthGraphTimeline& timeline);

private:
    struct RowParts {
        KitText* value = nullptr;
        SpringSwitch* toggle = nullptr;
        HealthChartView* chart = nullptr;
        std::shared_ptr<std::function<void(bool)>> store;  // the switch's, replaced at each refresh
    };

    DiagnosticsSectionView(const DiagnosticsPageSection& plan, DisplaySenderLanguage language, PageGroup* group);
    void addRow(const DiagnosticsPageRow& row, const HealthGraphTimeline& timeline, const std::function<void()>& onExport);

    DiagnosticsPageSection plan_;
    DisplaySenderLanguage language_;
    PageGroup* group_;
    std::vector<RowParts> parts_;  // one per row of the plan
};

}  // namespace tarnwick
