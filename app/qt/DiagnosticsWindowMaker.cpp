#include "app/qt/DiagnosticsWindowMaker.hpp"

#include <chrono>

#include "app/TarnApp.hpp"
#include "diagnostics/qt/ConnectionDiagnosticsWindow.hpp"
#include "platform/HomePaths.hpp"

namespace tarnwick {

QWidget* makeDiagnosticsContent(TarnApp& app) {
    ConnectionDiagnosticsWindow::Sources sources;
    ServiceSeams* seams = &app.service;  // the seams outlive the app's windows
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

}  // namespace tarnwick
