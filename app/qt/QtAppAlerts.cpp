#include "app/qt/QtAppAlerts.hpp"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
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

// The side of the icon an alert shows, in device-independent pixels.
constexpr int kAlertIconSide = 64;

// The application's own icon; the desktop's generic application icon where
// the app has none, and the informational one where the theme has none either.
void showApplicationIcon(QMessageBox& box) {
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (icon.isNull()) return box.setIcon(QMessageBox::Information);
    box.setIconPixmap(icon.pixmap(QSize(kAlertIconSide, kAlertIconSide), box.devicePixelRatioF()));
}

}  // namespace

std::vector<QAbstractButton*> fillAppAlertBox(QMessageBox& box, const AppAlert& alert) {
    showApplicationIcon(box);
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
