#pragma once
// The settings panes' form kit: a padded column (SettingsForm) of sections
// (SettingsSection), each an optional title over a rounded box (SettingsGroup)
// of rows (SettingsRow, SettingsToggleRow) with hairlines (SettingsDivider)
// between them. Colours are the kit's tokens in the window's appearance; sizes
// are points. Main thread only.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "kit/StatusMotion.hpp"
#include "kit/qt/KitPaint.hpp"

class QVBoxLayout;
class QHBoxLayout;

namespace tarnwick {

class FrameDriver;
class SettingsDetailText;
class SpringSwitch;

// The pane's column: exactly `width` wide, padded 20 at the top, 24 at the
// sides and the bottom, on the window colour under a hairline; it keeps its
// natural height, so the window follows the pane.
class SettingsForm : public QWidget {
public:
    static constexpr int kSpacing = 20;
    explicit SettingsForm(int width, QWidget* parent = nullptr);
    void add(QWidget* sectionOrGroup);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
};

// A group with its title (13 semibold) 6 above it; without a title, the group alone.
class SettingsSection : public QWidget {
public:
    SettingsSection(std::optional<QString> title, QWidget* content, QWidget* parent = nullptr);
};

// The rounded box: the group colour in a 10-point rounded rectangle with a
// half-point border of the primary colour (0.08 dark, 0.09 light). addRow puts
// a divider before every row but the first.
class SettingsGroup : public QWidget {
public:
    static constexpr double kCornerRadius = 10;
    explicit SettingsGroup(QWidget* parent = nullptr);
    void addRow(QWidget* row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* rows_;
    int count_ = 0;
};

// A half-point hairline of the primary colour, inset 14 on both sides.
class SettingsDivider : public QWidget {
public:
    static constexpr int kInset = 14;
    explicit SettingsDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The primary colour's opacity for borders and dividers.
double settingsHairlineOpacity(bool dark);

// A row: optional leading view, the title (13, text1) over an optional detail
// line (11, text2, wrapping; a ready-made detail view wins over the detail
// string), then the action at
// its natural size. Padded 14 at the sides and 8 above and below, at least 40 high.
class SettingsRow : public QWidget {
public:
    static constexpr int kMinimumHeight = 40;
    struct Parts {
        QWidget* leading = nullptr;
        QString title;
        std::optional<QString> detail;
        QWidget* detailText = nullptr;
        QWidget* action = nullptr;
    };
    explicit SettingsRow(Parts parts, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Replaces the detail line (only for a row made with a detail string)
    // with the kit's text swap: the old line leaves, the new one arrives.
    void setDetail(const QString& detail);
    QString title() const;
    std::optional<QString> detail() const;

protected:
    // A wrapped detail asks for the height of its lines at the width it got.
    void resizeEvent(QResizeEvent* event) override;

private:
    KitText* title_;
    SettingsDetailText* detail_ = nullptr;
    QString detailValue_;
};

// A row's wrapping detail line that swaps a new text in with the kit's move
// (the old text leaves upwards, the new one arrives from below), on the window
// root's clock; at once where motion is off.
class SettingsDetailText : public KitText {
public:
    SettingsDetailText(const QString& text, QWidget* parent = nullptr);
    ~SettingsDetailText() override;
    void swapTo(const QString& text);
    // Opacity of the leaving and the arriving text now (1 and 1 at rest: only the new one shows).
    double leavingOpacity() const;
    double arrivingOpacity() const;
    bool isSwapping() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double elapsed() const;

    KitText* leaving_;
    KitText* arriving_;
    TWKitMove move_;
    std::optional<double> swapMs_;
    std::unique_ptr<FrameDriver> frames_;
};

// A row with a small kit switch as its action; its accessible name is the
// title and its description the detail (empty without one).
class SettingsToggleRow : public SettingsRow {
public:
    SettingsToggleRow(const QString& title, std::optional<QString> detail, bool isOn, std::function<void(bool)> toggled,
                      QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const;
    SpringSwitch* toggle() const { return switch_; }

private:
    SettingsToggleRow(const QString& title, std::optional<QString> detail, SpringSwitch* toggle,
                      std::function<void(bool)> toggled, QWidget* parent);
    SpringSwitch* switch_;
};

}  // namespace tarnwick
