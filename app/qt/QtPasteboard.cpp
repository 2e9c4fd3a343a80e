/*
 * Replaces the desktop clipboard's content with the given text, holding no state of its own.
 */
#include "app/qt/QtPasteboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace tarnwick {

namespace {

class QtPasteboard final : public Pasteboard {
public:
    void setPlainText(const std::string& text) override {
        // Qt owns this object, so it is never deleted here.
        auto* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        // The bytes are decoded as UTF-8.
        clipboard->setText(QString::fromStdString(text));
    }
};

}  // namespace

std::shared_ptr<Pasteboard> makeQtPasteboard() { return std::make_shared<QtPasteboard>(); }

}  // namespace tarnwick
