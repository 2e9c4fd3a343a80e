#pragma once
// The sheet that picks a display colour profile: a title, the monitor
// profiles of the colour folders (read off the main thread when it opens),
// and Cancel (Escape). Choosing a row hands the profile on and closes the
// sheet; closing it before the scan ends leaves nothing behind. A
// window-modal dialog over its parent. Main thread only.

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "ui/settings/InstalledColourProfile.hpp"

class QLabel;
class QListWidget;

namespace tarnwick {

class ColourProfileSheet : public QDialog {
public:
    struct Sources {
        DisplaySenderLanguage language = DisplaySenderLanguage::english;
        std::vector<std::string> folders = InstalledColourProfile::defaultFolders();
        // The scan; runs on a thread of its own.
        std::function<std::vector<InstalledColourProfile>(const std::vector<std::string>&)> scan =
            &InstalledColourProfile::scan;
        std::function<void(const InstalledColourProfile&)> onChoose;
    };
    ColourProfileSheet(Sources sources, QWidget* parent);
    ~ColourProfileSheet() override;

    bool isLoading() const { return loading_; }
    const std::vector<InstalledColourProfile>& profiles() const { return profiles_; }
    void choose(const InstalledColourProfile& profile);

private:
    void showList();

    Sources sources_;
    std::vector<InstalledColourProfile> profiles_;
    bool loading_ = true;
    QLabel* note_ = nullptr;
    QListWidget* list_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
