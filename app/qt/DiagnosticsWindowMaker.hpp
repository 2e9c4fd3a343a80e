#pragma once
// The diagnostics window's content made from the app: it reads the shown
// session and the health log through the seams and exports to the Desktop.

class QWidget;

namespace tarnwick {

class TarnApp;

QWidget* makeDiagnosticsContent(TarnApp& app);

// With "TK_TEST_DIAGNOSTICS" set to "export" (tests of the running app only):
// once a session streams, the diagnostics window opens, and 4 s later its
// graph is exported as its button does. Looks four times a second for a minute.
void runDiagnosticsTestAction(TarnApp& app);

}  // namespace tarnwick
