#pragma once
// The extras page: one extra in one state laid out in the setup page frame
// (art, title, line, status pill, numbered steps, sign-in fields, fine print,
// ghost and primary buttons), and its live form, which follows the extras
// controller, carries out the page's buttons, polls while an install or a
// File Sharing change is pending and asks its window for the page's height.
// Main thread.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Published.hpp"
#include "ui/setup/SetupExtraContent.hpp"
#include "ui/setup/SetupViewMemory.hpp"
#include "ui/setup/qt/SetupExtraArt.hpp"

class QLineEdit;

namespace tarnwick {

struct SetupExtraPageActions {
    std::function<void()> ghost;
    // The account and the password typed in the sign-in fields (empty without them).
    std::function<void(const std::string& account, const std::string& password)> primary;
};

// Object names: the frame "setup.extraPage", the fields "setup.extra.account"
// and "setup.extra.password", the steps "setup.extra.steps", the fine print
// "setup.extra.fine", the refused note "setup.extra.refused"; buttons
// "setup.ghost" and "setup.next". The art floats while the status waits
// ("setup.waitingHold"); the extra block shakes red ("kit.redShake") each
// time the status turns bad after the page first showed. `memory` is the
// page's view state across redraws (the failures seen, the shake, the hold);
// none: a page of its own.
QWidget* makeSetupExtraPage(const SetupExtraContent& content, SetupExtraArtKind art, const SetupExtraPageActions& actions,
                            const std::string& account, const std::shared_ptr<SetupViewMemory>& memory = nullptr);

// The art of an extra's shown state.
SetupExtraArtKind setupExtraArtOf(const SetupExtraShown& shown);

class SetupExtraLivePage : public QWidget {
public:
    struct Ports {
        std::function<std::string(const std::string& key, const LocalizationArguments& args)> text;
        // No extra remains after the person moved on.
        std::function<void()> finished;
        // The hosting window and its height requests; none: no requests.
        std::optional<std::string> windowID;
        std::function<void(const std::string& windowID, double height)> requestHeight;
        bool boardDrawing = false;
        // The account stored for the iMac's drive, if any.
        std::function<std::optional<std::string>()> storedAccount;
        int macOSMajor = 15;
    };

    SetupExtraLivePage(std::shared_ptr<SetupExtrasController> controller, SetupExtra extra, Ports ports,
                       QWidget* parent = nullptr);
    ~SetupExtraLivePage() override;

    SetupExtra extra() const { return extra_; }
    const SetupExtraContent& content() const { return content_; }

private:
    void rebuild();
    void schedulePoll();
    void press(std::optional<SetupExtraContent::Primary> action, const std::string& account, const std::string& password);
    void leave(bool skip);
    void askHeight(double height);

    std::shared_ptr<SetupExtrasController> controller_;
    SetupExtra extra_;
    Ports ports_;
    SetupExtraContent content_;
    SubscriptionSet watches_;
    bool pollPending_ = false;
    bool rebuildQueued_ = false;
    std::optional<bool> askedTall_;
    // The page's motion state while its content is redrawn.
    std::shared_ptr<SetupViewMemory> memory_ = std::make_shared<SetupViewMemory>();
    QWidget* frame_ = nullptr;
};

}  // namespace tarnwick
