#pragma once
// The extras summed up at the end of the walk: one row per extra, marked on
// with a pill, or offering a button that sets it up. The rows arrive one
// after another on the window's motion clock (240, 320 and 400 ms), or stand
// in place at once. Main thread.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/Published.hpp"
#include "ui/setup/SetupExtras.hpp"

namespace tarnwick {

class SetupDoneChecklist : public QWidget {
public:
    using Text = std::function<std::string(const std::string& key, const LocalizationArguments& args)>;
    static constexpr double kArrivalMs = 320, kFirstDelayMs = 240, kStepDelayMs = 80, kShift = -6;

    SetupDoneChecklist(std::vector<SetupDoneRow> rows, Text text, std::function<void(SetupExtra extra)> setUp,
                       bool arrives, QWidget* parent = nullptr);

    size_t rowCount() const { return rows_.size(); }
    // How far a row has arrived, 0 to 1.
    double arrival(size_t row) const { return rows_.at(row).share; }
    // The row's widget ("setup.done.row<i>"), for its position.
    QWidget* rowWidget(size_t row) const { return rows_.at(row).widget; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        double share = 1;
    };
    void place(double nowMs);

    std::vector<Row> rows_;
    bool arrives_;
    bool started_ = false;
    double start_ = 0;
    Subscription frames_;
};

}  // namespace tarnwick
