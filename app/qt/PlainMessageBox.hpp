#pragma once
// A message box whose texts are drawn as they are: its title line and its
// informative text are plain text (no markup, no links to follow), whatever
// they hold. The app's alerts name receivers, versions and paths that came
// from outside; a name holding "<a href=…>" shows those characters.

class QMessageBox;
class QString;

namespace tarnwick {

void setPlainTexts(QMessageBox& box, const QString& text, const QString& informative);

}  // namespace tarnwick
