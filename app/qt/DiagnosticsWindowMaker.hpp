#pragma once
// The diagnostics window's content made from the app: it reads the shown
// session and the health log through the seams and exports to the Desktop.

class QWidget;

namespace tarnwick {

class TarnApp;

QWidget* makeDiagnosticsContent(TarnApp& app);

}  // namespace tarnwick
