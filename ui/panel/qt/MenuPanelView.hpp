#pragma once
// The menu panel's content, 300 points wide: the header with the app's name
// and the status pill, the body (a card for the situation at hand and one
// row per session) and the menu rows. It holds no model: it is handed plain
// values and updates its widgets in place, keyed by session id, so hover and
// a running motion survive a rebuild. Main thread only.

#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/panel/PanelActions.hpp"
#include "ui/panel/PanelBody.hpp"
#include "ui/panel/PanelCopy.hpp"
#include "ui/panel/PanelModel.hpp"
#include "ui/panel/PanelReveal.hpp"
#include "platform/Published.hpp"

class QLabel;
class QVBoxLayout;

namespace tarnwick {

class PanelDeviceRow;

// Everything the panel shows at one moment.
struct PanelContent {
    std::vector<PanelSession> sessions;
    std::optional<PanelPermissionIssue> permissionIssue;
    std::optional<std::string> unfinishedIMac;
    PanelCopy copy{DisplaySenderLanguage::english};
};

class MenuPanelView : public QWidget {
public:
    static constexpr int kWidth = 300;

    MenuPanelView(PanelActions actions, bool reduceMotion, QWidget* parent = nullptr);
    ~MenuPanelView() override;

    // Shows `content`: the leaving memory follows the sessions' change.
    void setContent(const PanelContent& content);

    const PanelBody& body() const { return body_; }
    const PanelHeaderStatus& headerStatus() const { return status_; }
    PanelRowPhase rowPhase(const PanelSessionID& id) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void showCard();
    void showRows();
    void showMenu();
    // The card's fold and unfold at `now`; false once nothing moves.
    bool applyCardReveal(double now);

    PanelActions actions_;
    bool reduceMotion_;
    PanelContent content_;
    bool hasContent_ = false;
    PanelBody body_;
    PanelHeaderStatus status_;
    std::set<PanelSessionID> leaving_;

    QLabel* title_ = nullptr;
    QWidget* pill_ = nullptr;
    QLabel* pillText_ = nullptr;
    QWidget* card_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    QVBoxLayout* menuColumn_ = nullptr;
    std::map<PanelSessionID, PanelDeviceRow*> rows_;
    std::string cardKey_;
    std::optional<PanelUnfold<std::string>> cardUnfold_;
    Subscription cardFrames_;
    bool cardHasValue_ = false;
    std::string menuKey_;
};

}  // namespace tarnwick
