#pragma once
// The connection diagnostics window's content: for the streaming (else first)
// session, the live picture figures, the link and stream rows with the
// transport figures, the USB link health on the cable, and while streaming the
// five-minute health graph with its export and the tile encoder's figures.
// Refreshed once a second from its sources, in place: a section keeps its rows
// while they stay the same, and only one whose rows change is made again. The
// health log's answer is dropped when the page was hidden or moved to another
// session meanwhile.

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "diagnostics/DiagnosticsPageFacts.hpp"
#include "diagnostics/HealthGraphTimeline.hpp"

class QImage;
class QTimer;

namespace tarnwick {

class DiagnosticsSectionView;

class ConnectionDiagnosticsWindow : public QWidget {
public:
    struct Sources {
        std::function<std::optional<DiagnosticsPageFacts>()> facts;
        std::function<DisplaySenderLanguage()> language;
        // The health log's latest samples; `done` may run on any thread.
        std::function<void(std::function<void(std::vector<HealthSample>)> done)> samples;
        std::function<double()> wallNow;  // seconds since 1970
        std::function<std::filesystem::path()> desktop;
    };

    explicit ConnectionDiagnosticsWindow(Sources sources, QWidget* parent = nullptr);
    ~ConnectionDiagnosticsWindow() override;

    // Reads the sources and rebuilds the page now (the timer does it each second).
    void refresh();
    // Writes the graph as it shows now to the Desktop; failures stay silent.
    void exportGraph();
    // The whole page as it is laid out, beyond what the window's height shows.
    QImage wholePicture() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild(const std::optional<DiagnosticsPageFacts>& facts);
    void askSamples(const std::string& healthSessionID);

    Sources sources_;
    QTimer* timer_;
    QWidget* page_ = nullptr;      // the page with its scroll area, kept while a session shows
    QWidget* sections_ = nullptr;  // the column of its sections
    std::vector<DiagnosticsSectionView*> shown_;  // in the column's order
    uint64_t generation_ = 0;
    std::string graphSession_;
    std::vector<HealthSample> samples_;
    double samplesTime_ = 0;
    HealthGraphMemo memo_;
    std::string shownSections_;  // as last logged
};

}  // namespace tarnwick
