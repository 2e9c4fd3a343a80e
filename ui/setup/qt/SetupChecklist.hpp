#pragma once
// The setup checklist: one row per step with a round numbered mark that turns
// into a tick when the step is done, the step's title and detail, and for done
// rows a pill with the list's `allowed` text. The marks play their change on
// the window's motion clock.

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "platform/Published.hpp"
#include "ui/setup/SetupStepMarks.hpp"

namespace tarnwick {

class SetupStepMark : public QWidget {
public:
    SetupStepMark(int number, SetupMark mark, QWidget* parent = nullptr);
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
    void paintFace(QPainter& painter, SetupMark mark, double tick, bool onGroup, double opacity);
    TWKitMotionMode mode() const;

    int number_;
    SetupMark shown_;
    std::optional<SetupMark> previous_;
    double milliseconds_ = StepMarks::changeMilliseconds;
    uint64_t generation_ = 0;
    Subscription frames_;
};

struct SetupChecklistItem {
    std::string title;
    std::string detail;
    SetupMark mark = SetupMark::pending;
};

class SetupChecklist : public QWidget {
public:
    SetupChecklist(std::vector<SetupChecklistItem> items, std::string allowed, bool plays, QWidget* parent = nullptr);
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
    std::vector<Subscription> arrivals_;
};

}  // namespace tarnwick
