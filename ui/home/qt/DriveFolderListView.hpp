#pragma once
// The drive page's folder rows, drawn from the list's bookkeeping: new rows
// open, leaving rows fade and close where they stood, and a folder's mounted
// parts (where it is, the reveal button) fade in after the row's delay when
// the folder gets mounted. Main thread only.

#include <QWidget>

#include <functional>
#include <set>
#include <string>

#include "kit/MotionPolicy.hpp"
#include "ui/home/DriveFolderList.hpp"

namespace tarnwick {

class DriveFolderListView : public QWidget {
public:
    struct Labels {
        QString showFolder;
        QString remove;
        bool buttonsEnabled = true;
    };
    // `mountedBefore`: the ids whose mounted parts showed in the last list.
    DriveFolderListView(const std::vector<DriveFolderList::Drawn>& rows, const std::set<std::string>& mountedBefore,
                        Labels labels, TWKitMotionMode mode, QWidget* parent = nullptr);

    std::function<void(int64_t index)> showFolderAction;
    std::function<void(const std::string& name)> removeAction;
    // A leaving row finished its motion.
    std::function<void(const std::string& id)> onGone;

    // How long a leaving row takes in a mode, in milliseconds.
    static int leavingMs(TWKitMotionMode mode);

private:
    QWidget* makeRow(const DriveFolderList::Drawn& row, bool partsAppear, const Labels& labels, TWKitMotionMode mode);
};

}  // namespace tarnwick
