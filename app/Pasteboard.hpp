#pragma once
// The general pasteboard (the clipboard): what the Help menu's copy items put
// there. The Qt backend comes with the app object; tests use
// RecordingPasteboard. Called on the main queue only.

#include <optional>
#include <string>

namespace tarnwick {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Clears the pasteboard and puts `text` on it as plain text.
    virtual void setPlainText(const std::string& text) = 0;
};

// The stand-in: keeps the last text and how many times it was set.
class RecordingPasteboard final : public Pasteboard {
public:
    void setPlainText(const std::string& value) override {
        text = value;
        ++writes;
    }
    std::optional<std::string> text;
    int writes = 0;
};

}  // namespace tarnwick
