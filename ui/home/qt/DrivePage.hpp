#pragma once
// The drive page: the header with the switch and the error line, the off
// note, the status row and the folders, disks and sign-in sections, each part
// opening and closing with the kit's presence motion and showing its last
// content while it closes. It lays out a DrivePageContent and decides no
// wording. Main thread only.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ui/home/DrivePageContent.hpp"
#include "ui/home/DrivePageFeed.hpp"

class QPushButton;
class QVBoxLayout;

namespace tarnwick {

class DriveFolderList;
class KitText;
class PageHintPresence;
class PresenceView;
class SpringSwitch;
class StatusMotionView;

class DrivePageView : public QWidget {
public:
    struct Actions {
        std::function<void(bool on)> switchAction;
        std::function<void()> errorAction;
        std::function<void()> chooseFoldersAction;
        std::function<void()> changeAccountAction;
        std::function<void(int64_t index)> showFolderAction;
        std::function<void(const std::string& disk)> addDiskAction;
        std::function<void(const std::string& disk)> removeDiskAction;
    };
    static constexpr double kSectionGap = 16;

    DrivePageView(DrivePageContent content, Actions actions, QWidget* parent = nullptr);
    ~DrivePageView() override;
    void setContent(DrivePageContent content);
    const DrivePageContent& content() const { return content_; }
    // How often the status fell into a bad state while the page was shown.
    int64_t failures() const { return failures_; }

private:
    struct Part;
    class StatusValue;
    QWidget* makeHeader();
    QWidget* makeErrorLine(const QString& hint);
    void fillStatus(QWidget* holder);
    void fillStatusLabel();
    void refreshStatus();
    void fillFolders(QWidget* holder);
    void fillDisks(QWidget* holder);
    void fillSignIn(QWidget* holder);
    void showFirst();

    DrivePageContent content_;
    Actions actions_;
    int64_t failures_ = 0;
    SpringSwitch* switch_ = nullptr;
    PageHintPresence* errorLine_ = nullptr;
    std::unique_ptr<Part> offNote_, status_, folders_, disks_, signIn_;
    QWidget* statusLeft_ = nullptr;
    KitText* connectNote_ = nullptr;
    PresenceView* connectNotePresence_ = nullptr;
    StatusValue* statusValue_ = nullptr;
    StatusMotionView* statusMotion_ = nullptr;
    std::unique_ptr<DriveFolderList> folderList_;
    std::set<std::string> mountedIds_;  // rows whose mounted parts showed last
};

// The page for a session's iMac, following the drive: it reads the page state
// and the facts afresh on every change the feed reports.
QWidget* makeDrivePage(DrivePageFeed feed, QWidget* parent = nullptr);

}  // namespace tarnwick
