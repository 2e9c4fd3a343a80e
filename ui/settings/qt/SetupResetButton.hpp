#pragma once
// The button that starts the setup walk over: a click forgets the walk's
// stored progress in its settings store, then runs its callback (which opens
// the walk again). Title and help are its text, tool tip and accessible name
// and description; its object name is "reset-setup". Main thread only.

#include <QPushButton>

#include <functional>
#include <memory>

namespace tarnwick {

class UserDefaults;

class SetupResetButton : public QPushButton {
public:
    static constexpr const char* kObjectName = "reset-setup";
    struct Fields {
        QString title;
        QString help;
        std::shared_ptr<UserDefaults> defaults;
        std::function<void()> onReset;
    };
    explicit SetupResetButton(Fields fields, QWidget* parent = nullptr);
    // Title, help, store and callback together.
    void apply(Fields fields);

private:
    void clickedReset();

    std::shared_ptr<UserDefaults> defaults_;
    std::function<void()> onReset_;
};

}  // namespace tarnwick
