/*
 * Connects the diagnostics window to the app's seams through small closures, so facts, language
 * and samples are read when the window asks for them. A second function drives the same window for
 * a test: a timer waits for a streaming session, opens the window through the app and exports a
 * little later.
 */
#include "app/qt/DiagnosticsWindowMaker.hpp"

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <chrono>

#include "app/TarnApp.hpp"
#include "diagnostics/qt/ConnectionDiagnosticsWindow.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

QWidget* makeDiagnosticsContent(TarnApp& app) {
    ConnectionDiagnosticsWindow::Sources sources;
    ServiceSeams* seams = &app.service;  // the seams outlive the app's windows
    // The seam may be unset; the page then gets no facts, the same as when no session is shown.
    sources.facts = [seams]() -> std::optional<DiagnosticsPageFacts> {
        return seams->diagnosticsFacts ? seams->diagnosticsFacts() : std::nullopt;
    };
    sources.language = [seams] { return seams->language.get(); };
    sources.samples = [seams](std::function<void(std::vector<HealthSample>)> done) {
        if (seams->healthSamples) seams->healthSamples(std::move(done));
    };
    sources.wallNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    sources.desktop = [] { return HomePaths::desktop(); };
    auto* content = new ConnectionDiagnosticsWindow(std::move(sources));
    content->setObjectName("diagnostics.page");
    return content;
}

void runDiagnosticsTestAction(TarnApp& app) {
    if (Environment::value("TK_TEST_DIAGNOSTICS") != "export") return;
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(250);
    // 240 looks at 250 ms apart make 60 seconds.
    auto looksLeft = std::make_shared<int>(240);
    QObject::connect(timer, &QTimer::timeout, timer, [&app, timer, looksLeft] {
        const auto facts = app.service.diagnosticsFacts ? app.service.diagnosticsFacts() : std::nullopt;
        const bool streaming = facts && facts->streaming;
        // The count falls only while nothing streams. The 240th look without a stream brings it to
        // 0 and goes on to end the timer, and the next check then returns without opening
        // anything.
        if (!streaming && --*looksLeft > 0) return;
        // Deleted later because this code runs inside the timer's own signal; deleting it here
        // would destroy the running closure and its captures.
        timer->deleteLater();
        if (!streaming) return;
        Log("diagnostics").notice("[diagnostics] test action: the window opens on the streaming session");
        // The export finds the window again among the application's widgets after the delay, so no
        // pointer to it is held for those four seconds and a window closed meanwhile is simply not
        // found.
        app.openDiagnostics();
        // Four seconds in: the graph's export, and the whole page's picture where the test asks.
        QTimer::singleShot(4000, QApplication::instance(), [] {
            const std::string picture = Environment::value("TK_TEST_DIAGNOSTICS_PICTURE");
            for (QWidget* widget : QApplication::allWidgets()) {
                auto* window = dynamic_cast<ConnectionDiagnosticsWindow*>(widget);
                if (!window) continue;
                window->exportGraph();
                if (!picture.empty()) window->wholePicture().save(QString::fromStdString(picture), "PNG");
            }
        });
    });
    timer->start();
}

}  // namespace tarnwick
