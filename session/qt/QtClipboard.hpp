#pragma once
// The clipboard port over Qt's QClipboard: the X11 CLIPBOARD selection. It
// needs the app's QGuiApplication and is used on its thread (the main queue).

#include <memory>

#include "session/ClipboardPort.hpp"

namespace tarnwick {

class QtClipboard final : public ClipboardPort {
public:
    void setText(const std::string& text) override;
    static std::shared_ptr<ClipboardPort> make() { return std::make_shared<QtClipboard>(); }
};

}  // namespace tarnwick
