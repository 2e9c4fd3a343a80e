/*
 * Keeps at most one help sheet in step with the port's showingHelp answer. The constructor
 * subscribes and syncs once; later change notices are queued to the event loop and end in sync(),
 * which opens a sheet or rejects the open one.
 */
#include "ui/home/qt/PointerHomeNudgePresentation.hpp"

#include <QMetaObject>
#include <QWidget>

#include "kit/qt/MotionWindow.hpp"
#include "ui/home/qt/PointerHomeConnectSheet.hpp"

namespace tarnwick {

PointerHomeNudgePresentation::PointerHomeNudgePresentation(PointerHomeHelpPort port, QWidget* window)
    : QObject(window), port_(std::move(port)), window_(window) {
    setObjectName("pointerHome.presentation");
    if (port_.watchHelp) {
        // The notice can arrive after this object is gone, and so can the queued call, hence a
        // guard at both points.
        QPointer<PointerHomeNudgePresentation> self(this);
        watch_ = port_.watchHelp([self] {
            if (self) QMetaObject::invokeMethod(self, [self] { if (self) self->sync(); }, Qt::QueuedConnection);
        });
    }
    sync();
}

void PointerHomeNudgePresentation::sync() {
    const bool showing = port_.showingHelp && port_.showingHelp();
    if (!showing) {
        if (sheet_) sheet_->reject();
        return;
    }
    // A sheet that is already up stays as built; a new language or method is read only for the
    // next sheet.
    if (sheet_) return;
    PointerHomeConnectSheet::Sources sources;
    sources.language = port_.language ? port_.language() : DisplaySenderLanguage::english;
    sources.pairs = port_.helpPairs && port_.helpPairs();
    sources.arrives = true;
    sources.method = port_.helpMethod ? port_.helpMethod() : PointerHomeNudge::ConnectionMethod::cable;
    QPointer<QWidget> window(window_);
    sources.motionMode = [window] { return MotionWindow::contextOf(window.data()).mode(); };
    sources.done = [closed = port_.helpClosed] {
        if (closed) closed();
    };
    auto* sheet = new PointerHomeConnectSheet(std::move(sources), window_->window());
    // Closing deletes the sheet, which clears the QPointer sheet_ and lets a later sync() open a
    // fresh one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    sheet->open();
}

// The window owns the new presentation as its QObject parent, so no pointer is kept here.
void presentPointerHomeHelp(const std::shared_ptr<PointerHomeHelpPort>& port, QWidget* window) {
    if (port && window) new PointerHomeNudgePresentation(*port, window);
}

}  // namespace tarnwick
