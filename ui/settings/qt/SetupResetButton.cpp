#include "ui/settings/qt/SetupResetButton.hpp"

#include "kit/qt/KitPaint.hpp"
#include "ui/settings/SetupProgressReset.hpp"

namespace tarnwick {

SetupResetButton::SetupResetButton(Fields fields, QWidget* parent) : QPushButton(parent) {
    setObjectName(kObjectName);
    setFont(kitFont(13));
    connect(this, &QPushButton::clicked, this, [this] { clickedReset(); });
    apply(std::move(fields));
}

void SetupResetButton::apply(Fields fields) {
    setText(fields.title);
    setToolTip(fields.help);
    setAccessibleName(fields.title);
    setAccessibleDescription(fields.help);
    defaults_ = std::move(fields.defaults);
    onReset_ = std::move(fields.onReset);
}

void SetupResetButton::clickedReset() {
    if (defaults_) resetSetupProgress(*defaults_);
    // The callback may close the window this button is in: run it from a copy.
    if (auto onReset = onReset_) onReset();
}

}  // namespace tarnwick
