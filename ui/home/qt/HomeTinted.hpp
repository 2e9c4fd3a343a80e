#pragma once
// A widget whose palette roles take kit colour tokens, resolved in the window
// root it sits in rather than once when it is made: again as it polishes,
// moves to another parent or shows, and when the root's appearance changes.
// A widget made before it sits in a root would otherwise keep the light colours.

#include <QEvent>
#include <QPalette>
#include <QWidget>

#include <utility>
#include <vector>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

template <class Base>
class HomeTinted : public Base, public MotionContextListener {
public:
    using Base::Base;

    // Paints `role` in `colour` from now on; Window also fills the background.
    void tint(QPalette::ColorRole role, TWColorToken colour) {
        for (auto& entry : roles_) {
            if (entry.first == role) {
                entry.second = colour;
                applyTint();
                return;
            }
        }
        roles_.emplace_back(role, colour);
        if (role == QPalette::Window) this->setAutoFillBackground(true);
        applyTint();
    }

    void motionContextChanged() override { applyTint(); }

protected:
    bool event(QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::Polish || type == QEvent::ParentChange || type == QEvent::Show) applyTint();
        return Base::event(event);
    }

private:
    void applyTint() {
        QPalette palette = this->palette();
        bool changed = false;
        for (const auto& [role, colour] : roles_) {
            const QColor resolved = kitColor(this, colour);
            if (palette.color(role) == resolved) continue;
            palette.setColor(role, resolved);
            changed = true;
        }
        if (changed) this->setPalette(palette);
    }

    std::vector<std::pair<QPalette::ColorRole, TWColorToken>> roles_;
};

// A plain control of a page (a button, a menu, a segment) whose face, words
// and open list follow the window's appearance rather than the light style.
template <class Control, class... Args>
HomeTinted<Control>* homeControl(Args&&... args) {
    auto* control = new HomeTinted<Control>(std::forward<Args>(args)...);
    control->tint(QPalette::Button, TWColorToken::control);
    control->tint(QPalette::ButtonText, TWColorToken::text1);
    control->tint(QPalette::Base, TWColorToken::group);
    control->tint(QPalette::Text, TWColorToken::text1);
    control->tint(QPalette::Highlight, TWColorToken::selection);
    return control;
}

}  // namespace tarnwick
