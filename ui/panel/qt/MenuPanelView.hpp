#pragma once
// The menu panel's content, 300 points wide: the header with the app's name
// and the status pill, the body (a card for the situation at hand, or the
// session section: one session's row, the controls that unfold under it while
// it is live and the watch button; the asking and locked cards sit under
// their session's row) and the menu rows. It holds no model: it is handed
// plain values and updates its widgets in place, keyed by session and toggle
// id, so hover, a slider drag and a running motion survive a rebuild. Main
// thread only.

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/panel/PanelActions.hpp"
#include "ui/panel/PanelBody.hpp"
#include "ui/panel/PanelCards.hpp"
#include "ui/panel/PanelControls.hpp"
#include "ui/panel/PanelCopy.hpp"
#include "ui/panel/PanelModel.hpp"
#include "ui/panel/PanelReveal.hpp"
#include "platform/Published.hpp"

class QLabel;
class QTimer;
class QVBoxLayout;

namespace tarnwick {

class PanelDeviceRow;
class PanelDot;
class PanelPillLayout;
class PanelLiveControls;
class PanelPlainButton;
class PanelPrimaryButton;
class TextSwapView;
class WatchCard;

// Everything the panel shows at one moment.
struct PanelContent {
    std::vector<PanelSession> sessions;
    std::optional<PanelPermissionIssue> permissionIssue;
    std::optional<std::string> unfinishedIMac;
    PanelCopy copy{DisplaySenderLanguage::english};
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    // Watching on the iMac: the feature switch, where it has come, and the
    // session it works with.
    bool watchSwitch = false;
    std::optional<PanelWatch> watch;
    std::optional<PanelSessionID> watchTarget;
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
    // The watch card that fills the body outside `ready`.
    WatchCard* watchCard() const { return watchCard_; }
    // The block unfolded under the live session.
    PanelLiveControls* liveControls() const { return controls_; }
    PanelDot* headerDot() const { return headerDot_; }

    // The wall clock, in seconds, that the problem card's ticker reads.
    void setWallClock(std::function<double()> now);
    // One tick of the problem card's clock (every 15 s while it shows).
    void problemTick();
    // Fixed moments drawn instead of animating (pictures of a motion).
    void setRevealFrame(std::optional<PanelRevealFrame> frame);
    void setDiscFrame(std::optional<PanelDiscFrame> frame);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void showCard();
    void showRows();
    void showLiveControls();
    void showSection();
    void showMenu();
    // The card's fold and unfold at `now`; false once nothing moves.
    bool applyCardReveal(double now);
    bool applyLiveReveal(double now);
    void fillCard(const PanelCard& card);
    std::function<void()> cardAction(const PanelCard& card) const;
    void showWatchCard(bool watching);
    void pressWatchCard();
    void resizeToContent();

    PanelActions actions_;
    bool reduceMotion_;
    PanelContent content_;
    bool hasContent_ = false;
    PanelBody body_;
    PanelHeaderStatus status_;
    std::set<PanelSessionID> leaving_;

    std::function<double()> wallClock_;
    double now_ = 0;
    QTimer* problemTicker_ = nullptr;
    std::optional<PanelRevealFrame> revealFrame_;
    std::optional<PanelDiscFrame> discFrame_;

    QVBoxLayout* outer_ = nullptr;
    QLabel* title_ = nullptr;
    PanelDot* headerDot_ = nullptr;
    QWidget* pill_ = nullptr;
    TextSwapView* pillText_ = nullptr;
    PanelPillLayout* pillLine_ = nullptr;
    QWidget* card_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
    QWidget* section_ = nullptr;
    QVBoxLayout* sectionColumn_ = nullptr;
    QVBoxLayout* menuColumn_ = nullptr;
    PanelDeviceRow* row_ = nullptr;
    PanelSessionID rowID_;
    std::string cardKey_;
    std::string cardReading_;  // what the card said when last logged
    std::optional<PanelUnfold<std::string>> cardUnfold_;
    Subscription cardFrames_;
    bool cardHasValue_ = false;
    PanelPrimaryButton* defaultButton_ = nullptr;
    PanelLiveControls* controls_ = nullptr;
    std::optional<PanelUnfold<PanelSession>> liveUnfold_;
    Subscription liveFrames_;
    bool liveHas_ = false;
    WatchCard* watchCard_ = nullptr;
    QWidget* watchRoom_ = nullptr;
    PanelPlainButton* watchButton_ = nullptr;
    std::optional<PanelSessionID> watchTarget_;
    std::string menuKey_;
};

}  // namespace tarnwick
