#pragma once
// The general clipboard of this computer, as the session writes the
// receiver's copied text to it. The app's backend is the X11 CLIPBOARD
// selection (session/qt); tests use a stand-in.

#include <string>

namespace tarnwick {

class ClipboardPort {
public:
    virtual ~ClipboardPort() = default;
    // Replaces the clipboard's content with plain text.
    virtual void setText(const std::string& text) = 0;
};

}  // namespace tarnwick
