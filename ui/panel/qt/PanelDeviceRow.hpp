#pragma once
// The panel's rows: a flat row that runs its action on a click, the menu
// rows that turn accent under the pointer, and the row of one session (its
// disc, its name, its status line and a spinner while it connects). Their
// labels show plain text in the kit's type at the panel's sizes. Main thread
// only.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "kit/KitTokens.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "ui/panel/PanelCopy.hpp"
#include "ui/panel/PanelModel.hpp"

class QLabel;

namespace tarnwick {

class PanelDisc;
class PanelSpinner;
class TextSwapView;
class ElidedLabel;

// Names come from the iMac: every label shows plain text.
QLabel* panelLabel(const QString& text, double points, KitFonts::Weight weight, bool wraps = true);
void setPanelTextColor(QLabel* label, const QColor& color);
bool isPanelDark(const QWidget* widget);

// A screen reader reads a row as one button named by its words (its
// accessible name), whose press runs the row's action as a click does; Tab
// reaches it and Space or Return press it.
class PanelClickRow : public QWidget, public SpokenText {
public:
    explicit PanelClickRow(std::function<void()> action, QWidget* parent = nullptr);
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    void click();
    // A menu row: its title and shortcut, recoloured while hovered.
    void setMenuTexts(QLabel* title, QLabel* shortcut);

    QString spokenText() const override { return accessibleName(); }
    Kind spokenKind() const override { return Kind::button; }
    bool spokenAsOne() const override { return true; }
    void spokenPress() override { click(); }
    QString spokenShortcut() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    // Coloured in its window's appearance once it is in one.
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void recolour();

    std::function<void()> action_;
    QLabel* title_ = nullptr;
    QLabel* shortcut_ = nullptr;
};

// A menu row: its title and, where it has one, its shortcut.
PanelClickRow* panelMenuRow(const std::string& title, const QString& shortcut, std::function<void()> action,
                            const QString& name);

// One session's row; a click connects or disconnects by the row's phase.
class PanelDeviceRow : public PanelClickRow {
public:
    PanelDeviceRow();
    // `plain` keeps the disc off (an iMac that is locked).
    void show(const PanelSession& session, PanelRowPhase phase, const PanelCopy& copy, bool plain);
    PanelRowPhase phase() const { return phase_; }
    PanelDisc* disc() const { return disc_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PanelDisc* disc_ = nullptr;
    ElidedLabel* name_ = nullptr;
    TextSwapView* line_ = nullptr;
    PanelSpinner* spinner_ = nullptr;
    bool shown_ = false;
    PanelRowPhase phase_ = PanelRowPhase::ready;
};

}  // namespace tarnwick
