#pragma once
// The one way the Qt views turn the model's UTF-8 text into a QString.

#include <QString>

#include <string>

namespace tarnwick {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace tarnwick
