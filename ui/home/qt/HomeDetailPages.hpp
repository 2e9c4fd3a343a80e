#pragma once
// The pages of the home window's detail pane that are its own: the empty
// state, This Mac (its name and state, the addresses an iMac reaches it on,
// adding an iMac and stopping everything), an iMac's status (its status line,
// explanation, steps and the one helpful action), and the frame of an iMac's
// page with the local-network warning above it. Pages centre a column at most
// 780 wide. Main thread only.

#include <QWidget>

#include <functional>
#include <vector>

#include "kit/qt/PageKit.hpp"
#include "ui/home/HomeServiceActions.hpp"
#include "ui/home/HomeSessionLine.hpp"

class QLabel;
class QPushButton;

namespace tarnwick {

struct HomePageContext {
    std::function<QString(const char* key)> text;
    DisplaySenderLanguage language = DisplaySenderLanguage::english;
    HomeServiceActions actions;
    std::function<void()> addIMac;
    // The one button under a session's status line; `say` puts a note under
    // it (what to do where the button could open nothing).
    std::function<void(HomeSessionId, HomeHeaderButton, std::optional<CableGuide::Issue>,
                       std::function<void(const QString& note)> say)>
        headerAction;
    // Forgets the iMac, its pairing too; a pairing left behind is told in an alert.
    std::function<void(HomeSessionId)> forget;
    // The page is built before its window has arrived (its first showing): the
    // pages that read it (an iMac's status page, the empty state) let their
    // blocks arrive in turn as they show; otherwise the blocks stand in place.
    bool arrives = false;
};

// A kit page whose sections keep a centred column at most 780 wide.
class HomeCentredPage : public TarnPage {
public:
    explicit HomeCentredPage(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A wrapping plain-text line of the pages, and a page button running `action`.
QLabel* homePageLine(const QString& text, double size, TWColorToken colour, const char* objectName = nullptr);
QPushButton* homePageButton(const QString& title, const char* objectName, std::function<void()> action);

QWidget* makeHomeEmptyPage(const HomePageContext& context);
QWidget* makeThisMacPage(const HomePageContext& context, const QString& hostLabel, const QString& overallStatus);
// The status block: status line, explanation, steps and the button.
QWidget* makeHomeHeaderStatus(const HomePageContext& context, const HomeSessionLine& line);
QWidget* makeHomeStatusPage(const HomePageContext& context, const HomeSessionLine* line);
// `subject` is the page itself, placed under the warnings that apply; the
// iMac's missing permission shows above any `page` but the keyboard page.
QWidget* makeHomeSessionPage(const HomePageContext& context, const HomeSessionLine* line, QWidget* subject,
                             std::optional<HomePage> page = std::nullopt);

}  // namespace tarnwick
