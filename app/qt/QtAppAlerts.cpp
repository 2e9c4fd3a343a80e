#include "app/qt/QtAppAlerts.hpp"

#include <QMessageBox>
#include <QPushButton>

#include "app/qt/PlainMessageBox.hpp"

namespace tarnwick {

namespace {

// Plain alerts as Qt message boxes; the first button answers index 0.
class QtAppAlerts final : public AppAlerts {
public:
    size_t runModal(const AppAlert& alert) override {
        QMessageBox box;
        const auto buttons = fillAppAlertBox(box, alert);
        box.exec();
        for (size_t i = 0; i < buttons.size(); ++i)
            if (box.clickedButton() == buttons[i]) return i;
        return alert.escapeButton.value_or(0);
    }
    void showError(const std::string& description) override {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Tarnwick"));
        setPlainTexts(box, QString::fromStdString(description), QString());
        box.addButton(QMessageBox::Ok);
        box.exec();
    }
};

}  // namespace

std::vector<QAbstractButton*> fillAppAlertBox(QMessageBox& box, const AppAlert& alert) {
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QString::fromStdString(alert.title));
    setPlainTexts(box, QString::fromStdString(alert.title), QString::fromStdString(alert.body));
    std::vector<QAbstractButton*> buttons;
    for (const auto& title : alert.buttons)
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    if (alert.escapeButton && *alert.escapeButton < buttons.size()) box.setEscapeButton(buttons[*alert.escapeButton]);
    return buttons;
}

std::shared_ptr<AppAlerts> makeQtAppAlerts() { return std::make_shared<QtAppAlerts>(); }

}  // namespace tarnwick
