#include "app/qt/QtAppAlerts.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

#include "kit/qt/PlainText.hpp"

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

// The widest a message box grows on `screen` before it breaks words anywhere
// (Qt's own limit), less the icon and the margins beside the text.
int widestInformativeText(const QScreen* screen) {
    const int across = screen ? screen->availableGeometry().width() : 1024;
    const int box = across <= 1024 ? across : std::min(across - 480, 1000);
    return std::max(0, box - kAlertIconSide - 64);
}

// A word the box would break (a path, an address) keeps the informative text
// at least as wide as itself, as far as the screen lets the box grow.
void keepWordsWhole(QMessageBox& box) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!label) return;
    int widest = 0;
    for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(word));
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    label->setMinimumWidth(std::min(widest + 1, widestInformativeText(screen)));
}

}  // namespace

std::vector<QAbstractButton*> fillAppAlertBox(QMessageBox& box, const AppAlert& alert) {
    showApplicationIcon(box);
    setPlainWindowTitle(&box, QString::fromStdString(alert.title));
    setPlainTexts(box, QString::fromStdString(alert.title), QString::fromStdString(alert.body));
    keepWordsWhole(box);
    std::vector<QAbstractButton*> buttons;
    for (const auto& title : alert.buttons)
        buttons.push_back(box.addButton(plainButtonTitle(QString::fromStdString(title)), QMessageBox::AcceptRole));
    if (alert.escapeButton && *alert.escapeButton < buttons.size()) box.setEscapeButton(buttons[*alert.escapeButton]);
    return buttons;
}

std::shared_ptr<AppAlerts> makeQtAppAlerts() { return std::make_shared<QtAppAlerts>(); }

}  // namespace tarnwick
