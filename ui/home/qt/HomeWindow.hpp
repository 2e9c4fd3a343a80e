#pragma once
// The home window's content: two columns in a splitter (the sidebar of This
// Mac and the iMacs with their pages, the garden corner at its foot; the
// detail pane with the toolbar heading and the page shown), over one root
// model that keeps the selection and the history. Main thread only.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "platform/Published.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "input/watch/WatchCommands.hpp"
#include "ui/home/HomeConnectKey.hpp"
#include "ui/home/HomeConnectionFeed.hpp"
#include "ui/home/HomePageLeave.hpp"
#include "ui/home/HomeRoot.hpp"
#include "ui/home/HomeServiceActions.hpp"
#include "ui/home/HomeSessionLine.hpp"
#include "ui/settings/InstalledColourProfile.hpp"

class QAction;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QGraphicsOpacityEffect;

namespace tarnwick {

class ElidedLabel;
template <class Base>
class HomeTinted;

struct HomeWindowSources {
    std::function<DisplaySenderLanguage()> language;
    // The desktop's setting for a double click on a title bar (none: not known).
    std::function<std::optional<std::string>()> titlebarDoubleClick;
    std::function<std::vector<HomeSessionLine>()> lines;
    std::function<std::string()> thisMacTitle;
    // This computer's name alone, for the sidebar's row.
    std::function<std::string()> computerName;
    std::function<std::string()> overallStatus;
    std::function<std::string(const char* key)> text;
    // The sidebar's garden corner; none: no corner.
    std::function<QWidget*()> makeGarden;
    // The drive page of a session's iMac; none: the page's placeholder.
    std::function<QWidget*(HomeSessionId id)> makeDrivePage;
    // The display page of a session's iMac, given whether it arrives there
    // from being live and how to open the colour profile sheet; none: the
    // page's placeholder.
    std::function<QWidget*(HomeSessionId id, bool arrivedFromLive,
                           std::function<void(std::function<void(const std::filesystem::path&)>)>)>
        makeDisplayPage;
    // The camera page of a session's iMac; none: the page's placeholder.
    std::function<QWidget*(HomeSessionId id)> makeCameraPage;
    // The sound page of a session's iMac; none: the page's placeholder.
    std::function<QWidget*(HomeSessionId id)> makeSoundPage;
    // The empty state's cable help and its looking for iMacs; none: the plain empty page.
    std::function<void()> openCableHelp;
    std::function<void(bool shown)> lookForIMacs;
    // The keyboard page of a session's iMac; none: the page's placeholder.
    std::function<QWidget*(HomeSessionId id)> makeKeyboardPage;
    // The connection page's feed for a session's iMac; none: the page's placeholder.
    std::function<std::optional<HomeConnectionFeed>(HomeSessionId id)> connectionFeed;
    // Calls back whenever the sessions or their states change.
    std::function<Subscription(std::function<void()>)> watchSessions;
    // The garden's stage, under the scene.
    std::function<std::string()> gardenStage;
    HomeServiceActions actions;
    // Watching on the iMac: the switch, a session's watch (none: the feature
    // is off) and its command carried out. None: no toolbar button.
    std::function<bool()> watchSwitch;
    std::function<std::optional<WatchViewModel>(HomeSessionId id)> watch;
    std::function<void(HomeSessionId id, WatchAction action)> watchAction;
};

// What an iMac's status page shows: while it holds, the page stays.
struct HomeStatusShown {
    HomeSessionLine line;
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    bool connectsOnCable = false;
    bool operator==(const HomeStatusShown&) const = default;
};

class HomeSidebarView;
class HomeFollowsSession;
class HomeConnectKeyView;
class PageChangeView;
struct HomePageContext;

class HomeWindow : public QWidget, public MotionContextListener {
public:
    static constexpr int kSidebarMin = 200, kSidebarMax = 280, kSidebarStart = 219, kHeadingInset = 4;

    HomeWindow(std::unique_ptr<HomeRoot> root, HomeWindowSources sources, QWidget* parent = nullptr);
    ~HomeWindow() override;

    HomeRoot& root() { return *root_; }
    // Back (Ctrl+[) and forward (Ctrl+]), for the window's menu.
    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }
    // The colour profile sheet over this window, for the display page.
    void openColourProfileSheet(std::function<void(const InstalledColourProfile&)> onChoose);
    HomeSidebarView* sidebar() const { return sidebar_; }
    HomeConnectKeyView* connectKey() const { return connectKey_; }
    // Adds a network iMac, selects it and opens its setup guide.
    void addIMac();
    // Refreshes the links and opens the iMac's connection page.
    void runSetupCheck(HomeSessionId id);
    void motionContextChanged() override { applyColours(); }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildSidebar(const std::vector<HomeSessionLine>& lines);
    void showDetail(const std::vector<HomeSessionLine>& lines);
    void placeHeading();
    // The toolbar's watch button over an iMac's page, read again each second.
    void refreshWatchButton();
    // The colours drawn outside the tinted widgets: the columns' handle and the heading's dot.
    void applyColours();
    QWidget* makePage(const HomeDestination& destination, const std::vector<HomeSessionLine>& lines,
                      bool arrivedFromLive);
    std::optional<HomeStatusShown> statusPageKey(const HomeDestination& shown, const HomeSessionLine* line,
                                                 DisplaySenderLanguage language) const;
    QWidget* makeEmptyState(const HomePageContext& context);
    HomePageContext pageContext();
    void headerAction(HomeSessionId id, HomeHeaderButton button, std::optional<CableGuide::Issue> issue,
                      std::function<void(const QString& note)> say);
    void setUp();
    void pressConnectKey(ConnectKeyFace face);
    // Forgets the iMac and its pairing; a pairing the keyring kept is told.
    void forgetIMac(HomeSessionId id);
    // The leaving page's fade on the window's clock.
    bool leaveFrame(double nowMs);

    std::unique_ptr<HomeRoot> root_;
    HomeWindowSources sources_;
    QSplitter* columns_ = nullptr;
    HomeSidebarView* sidebar_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QWidget* heading_ = nullptr;
    QToolButton* backButton_ = nullptr;
    QToolButton* forwardButton_ = nullptr;
    HomeTinted<ElidedLabel>* title_ = nullptr;
    QWidget* statusRow_ = nullptr;
    HomeTinted<QLabel>* statusDotView_ = nullptr;  // the status's dot, in its tone's colour
    HomeTinted<ElidedLabel>* status_ = nullptr;
    QString statusText_;                   // the heading's status line
    std::optional<TWColorToken> statusDot_;  // and its dot
    QString handleColour_;
    HomeConnectKeyView* connectKey_ = nullptr;
    QPushButton* watchButton_ = nullptr;
    std::optional<std::pair<HomeSessionId, WatchViewModel>> watchShown_;
    HomeDestination keyDestination_;
    QStackedWidget* pages_ = nullptr;
    QWidget* pageFrame_ = nullptr;
    PageChangeView* pageChange_ = nullptr;  // the new page rises in
    QGraphicsOpacityEffect* pageFade_ = nullptr;
    HomePageLeave leave_;
    FrameDriver leaveDriver_;
    bool arrived_ = false;  // on the turn after the first show; pages built before it arrive
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    Subscription sessionsWatch_, pendingWatch_, requestWatch_;
    bool shownOnce_ = false;
    std::optional<HomeDestination> shown_;
    // The page shown when it follows its session itself, and what the frame
    // around it was made of: while both hold, the page stays.
    HomeFollowsSession* following_ = nullptr;
    std::string followingFrame_;
    std::optional<HomeStatusShown> statusShown_;  // of the status page shown
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
