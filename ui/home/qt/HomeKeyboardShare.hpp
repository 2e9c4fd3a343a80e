#pragma once
// The keyboard page's small controls: one choice of the keyboard-and-mouse
// sharing list (a radio button beside its label, where a click anywhere on
// the row chooses), the radio button itself, and the mouse speed slider over
// a position from 0 to 1. Each takes its newest action or binding on every
// update, so a control always calls the current one. Main thread only.

#include <QRadioButton>
#include <QSlider>

#include <functional>
#include <optional>

#include "kit/qt/PageKit.hpp"

namespace tarnwick {

// A radio button drawing only its circle; its state is what the page says,
// whatever a click did, until the page says otherwise.
class KeyboardRadio : public QRadioButton {
public:
    static constexpr const char* kIdentifier = "sender.home.share_radio";
    KeyboardRadio(const QString& title, bool selected, std::function<void()> action, QWidget* parent = nullptr);
    void refresh(const QString& title, bool selected, std::function<void()> action);

private:
    void choose();
    bool selected_ = false;
    std::function<void()> action_;
};

class KeyboardShareRow : public TarnPageRow {
public:
    KeyboardShareRow(const QString& title, std::optional<QString> note, bool selected, bool first,
                     std::function<void()> choose, QWidget* parent = nullptr);
    KeyboardRadio* radio() const { return radio_; }
    void setSelected(bool selected);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    KeyboardRadio* radio_;
    QString title_;
    std::function<void()> choose_;
};

// The binding of a value from 0 to 1.
struct KeyboardSliderBinding {
    std::function<double()> get;
    std::function<void(double)> set;
};

// A continuous slider from 0 to 1 with one tick mark in the middle; it writes
// every value it passes while dragged, and nothing while disabled.
class KeyboardMouseSlider : public QSlider {
public:
    static constexpr int kSteps = 1000;
    explicit KeyboardMouseSlider(KeyboardSliderBinding value, QWidget* parent = nullptr);
    // Takes the newest binding and shows its value.
    void bind(KeyboardSliderBinding value);
    double position() const { return double(value()) / kSteps; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void change(int steps);
    KeyboardSliderBinding value_;
};

}  // namespace tarnwick
