#pragma once
// Presents the pointer-home help sheet over a window's content whenever the
// nudge says the help is showing, in the form and way the nudge chose, and
// tells the nudge when the sheet goes away (Done or any other close). Lives
// as a child of the window it presents on. Main thread only.

#include <QObject>
#include <QPointer>

#include <memory>

#include "platform/Published.hpp"
#include "ui/home/qt/PointerHomeConnectSheet.hpp"
#include "ui/home/qt/PointerHomeHelpPort.hpp"

class QWidget;

namespace tarnwick {

class PointerHomeNudgePresentation : public QObject {
public:
    PointerHomeNudgePresentation(PointerHomeHelpPort port, QWidget* window);
    PointerHomeConnectSheet* sheet() const { return sheet_.data(); }
    // Brings the sheet up or down to match the nudge.
    void sync();

private:
    PointerHomeHelpPort port_;
    QWidget* window_;
    QPointer<PointerHomeConnectSheet> sheet_;
    Subscription watch_;
};

// Puts the presentation on `window` when there is a port.
void presentPointerHomeHelp(const std::shared_ptr<PointerHomeHelpPort>& port, QWidget* window);

}  // namespace tarnwick
