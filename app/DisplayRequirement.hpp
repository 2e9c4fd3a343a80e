#pragma once
// The app's windows and its virtual displays live on an X server. Without one,
// Qt's X platform ends the process with an abort after the app has written its
// folders; the app asks first and says in one line what it needs, before it
// writes a file or opens a bus. The modes that open no window (the permission
// line, the HDR switch, the iMac-only watchdog) need no display.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The line for the person when the app would start without an X display, or
// nothing when it has one or Qt is told to use another platform
// (QT_QPA_PLATFORM, as the tests' offscreen one). `arguments` includes the
// program path; `variable` reads the environment; `answers` opens a display by
// its name.
std::optional<std::string> missingDisplayError(const std::vector<std::string>& arguments,
                                               const std::function<std::optional<std::string>(const char*)>& variable,
                                               const std::function<bool(const std::string&)>& answers);

// The same over this process's environment and the X server itself.
std::optional<std::string> missingDisplayError(const std::vector<std::string>& arguments);

}  // namespace tarnwick
