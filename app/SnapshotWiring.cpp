/*
 * Turns a list of screens into PNG files. snapshotScreens pairs each name with a function that
 * makes the widget, first storing the pane or step where one is needed; writeWindowSnapshots runs
 * the list through writeOne once per appearance, between saving and restoring those two stored
 * keys. wireWindowSnapshots links the service's port to the function the app's windows supply.
 */
#include "app/SnapshotWiring.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "app/TarnApp.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "service/ServicePorts.hpp"

namespace tarnwick {

namespace {

// The key's value now; put back by restore() (removed when it was absent).
struct HeldKey {
    HeldKey(UserDefaults& store, std::string name) : defaults(store), key(std::move(name)), value(defaults.value(key)) {}
    // Members are initialised in declaration order, and value is read through defaults and key, so
    // it must stay after both.
    UserDefaults& defaults;
    std::string key;
    std::optional<DefaultsValue> value;
    void restore() const {
        if (value) defaults.set(key, *value);
        else defaults.removeObject(key);
    }
};

// Runs a nested event loop, so the whole app's timers and posted events are handled during the
// wait, not just the widget's. 0.3 s becomes 300 ms.
void runEventLoop(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void writeOne(const SnapshotScreen& screen, bool dark, const std::filesystem::path& folder, double settleSeconds) {
    QWidget* widget = screen.make ? screen.make(dark) : nullptr;
    if (!widget) return;
    // Owned from here on, so every early return below destroys the widget too.
    std::unique_ptr<QWidget> owned(widget);
    widget->setAttribute(Qt::WA_DontShowOnScreen);  // laid out and painted, never on the screen
    if (screen.width > 0 && screen.height > 0) widget->setFixedSize(screen.width, screen.height);
    else widget->adjustSize();
    const QSize size = widget->size();
    if (size.width() <= 1 || size.height() <= 1) return;
    widget->show();
    runEventLoop(settleSeconds);
    if ((screen.width <= 0 || screen.height <= 0) && widget->hasHeightForWidth()) {
        // Wrapped texts know their height only at their width: a window of
        // its own size grows to show them whole.
        const int tall = widget->heightForWidth(widget->width());
        if (tall > widget->height()) {
            widget->resize(widget->width(), tall);
            QCoreApplication::processEvents();
        }
    }
    const QImage image = widget->grab().toImage();
    widget->hide();
    // Encoded in memory first, so a failed encoding touches no file and the atomic write gets
    // complete bytes.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) return;
    const auto file = folder / (screen.name + (dark ? "-dark.png" : "-light.png"));
    if (!HomePaths::writeFileAtomically(file, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))))
        automationLog().error("[snapshot] cannot write {}", file.string());
}

}  // namespace

std::vector<SnapshotScreen> snapshotScreens(const SnapshotMakers& makers, std::shared_ptr<UserDefaults> defaults) {
    std::vector<SnapshotScreen> screens;
    for (const char* pane : {"general", "advanced"}) {
        screens.push_back({std::string("settings-") + pane, [makers, defaults, pane = std::string(pane)](bool dark) {
                               defaults->set(kSnapshotPaneKey, pane);
                               return makers.settings ? makers.settings(pane, dark) : nullptr;
                           },
                           0, 0});
    }
    // A maker that is not set stays an empty function, which writeOne skips without writing a
    // file.
    screens.push_back({"about", makers.about, 0, 0});
    screens.push_back({"panel", makers.panel, 0, 0});
    for (int step = 0; step <= 7; ++step) {
        // The guide maker takes no step argument, so the step reaches it through the store. It is
        // stored when the screen is made, not while the list is built; otherwise each guide
        // picture would find step 7, the last one stored.
        screens.push_back({"guide-" + std::to_string(step), [makers, defaults, step](bool dark) {
                               defaults->set(kSnapshotSetupStepKey, step);
                               return makers.guide ? makers.guide(dark) : nullptr;
                           },
                           0, 0});
    }
    screens.push_back({"main", makers.main, 980, 660});
    return screens;
}

void writeWindowSnapshots(const std::filesystem::path& folder, const std::vector<SnapshotScreen>& screens,
                          UserDefaults& defaults, double settleSeconds) {
    // Both keys must be read before the first draw, since making the settings and guide screens
    // overwrites them.
    const HeldKey pane{defaults, kSnapshotPaneKey};
    const HeldKey step{defaults, kSnapshotSetupStepKey};
    for (bool dark : {false, true})
        for (const auto& screen : screens) writeOne(screen, dark, folder, settleSeconds);
    pane.restore();
    step.restore();
    automationLog().notice("[snapshot] wrote the windows to {}", folder.string());
}

void wireWindowSnapshots(ServiceSeams& seams, ServicePorts& ports) {
    // The seams are held by reference and must outlive this port. Their function is looked up at
    // each call, so it may be set after the wiring.
    ports.writeWindowSnapshots = [&seams](const std::filesystem::path& folder) {
        if (seams.writeWindowSnapshots) seams.writeWindowSnapshots(folder);
        else automationLog().error("[snapshot] no pictures: the app's windows are not there yet");
    };
}

}  // namespace tarnwick
