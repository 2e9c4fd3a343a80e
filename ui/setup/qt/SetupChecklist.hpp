#pragma once
// The setup checklist: one row per step with a round numbered mark that turns
// into a tick when the step is done, the step's title and detail, and for done
// rows a pill with the list's `allowed` text. The marks play their change on
// the window's motion clock.

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Published.hpp"
#include "ui/setup/SetupStepMarks.hpp"
#include "ui/setup/qt/SetupArrival.hpp"

namespace tarnwick {

class SetupStepMark : public QWidget {
public:
    // The change a mark plays, kept while its page is rebuilt so that a new
    // mark for the same row goes on where the last one was.
    struct Play {
        SetupMark mark = SetupMark::pending;
        std::optional<SetupMark> previous;
        std::optional<double> startMs;
    };
    SetupStepMark(int number, SetupMark mark, std::shared_ptr<Play> play = nullptr, QWidget* parent = nullptr);
    // A later mark: plays the change, or jumps to it.
    void setMark(SetupMark mark);

    SetupMark shown() const { return shown_; }
    std::optional<SetupMark> previous() const { return previous_; }
    double milliseconds() const { return milliseconds_; }
    StepMarkPose pose() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void playChange(uint64_t generation);
    void runFrom(double startMs);
    void paintFace(QPainter& painter, SetupMark mark, double tick, bool onGroup, double opacity);
    TWKitMotionMode mode() const;

    int number_;
    SetupMark shown_;
    std::optional<SetupMark> previous_;
    double milliseconds_ = StepMarks::changeMilliseconds;
    uint64_t generation_ = 0;
    std::shared_ptr<Play> play_;
    Subscription frames_;
};

struct SetupChecklistItem {
    std::string title;
    std::string detail;
    SetupMark mark = SetupMark::pending;
};

class SetupChecklist : public QWidget {
public:
    // What a page keeps of its list while it rebuilds it: the marks last
    // shown, whether the list had settled, and each row's mark change and
    // pill arrival. A list made with the memory of one with as many rows
    // starts from those marks and plays the change to its own when it shows.
    struct Memory {
        std::vector<SetupMark> marks;
        bool settled = false;
        std::vector<std::shared_ptr<SetupStepMark::Play>> plays;
        std::vector<std::shared_ptr<SetupArrival::Memory>> pills;  // none: the row shows no pill
        std::vector<bool> pillsArrive;
    };
    SetupChecklist(std::vector<SetupChecklistItem> items, std::string allowed, bool plays,
                   std::shared_ptr<Memory> memory = nullptr, QWidget* parent = nullptr);
    // New marks for the same rows.
    void setMarks(const std::vector<SetupMark>& marks);
    bool settled() const { return settled_; }
    SetupStepMark* mark(size_t row) const { return rows_.at(row).mark; }
    // The row's pill, while it shows one.
    QWidget* pill(size_t row) const { return rows_.at(row).pill; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        SetupStepMark* mark = nullptr;
        QWidget* pill = nullptr;
        SetupChecklistItem item;
    };
    void updatePill(size_t row);

    std::vector<Row> rows_;
    std::string allowed_;
    bool plays_;
    bool settled_ = false;
    std::shared_ptr<Memory> memory_;
    std::optional<std::vector<SetupMark>> pendingMarks_;  // played once the list shows
};

}  // namespace tarnwick
