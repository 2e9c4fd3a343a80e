#pragma once
// The drive page's folder list bookkeeping: each row's id (a repeated name
// gets a numbered id), the rows that left but are still drawn while they
// leave, the drawn order, and the timing of a row's mounted parts. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/MotionPolicy.hpp"
#include "ui/home/DrivePageContent.hpp"

namespace tarnwick {

struct DriveFolderRowSlot {
    std::string id;
    int64_t index = 0;
    DrivePageContent::Folder folder;
    bool operator==(const DriveFolderRowSlot&) const = default;
};

class DriveFolderList {
public:
    struct Going {
        DriveFolderRowSlot slot;
        std::optional<std::string> before;  // the id of the row it stood before
        bool operator==(const Going&) const = default;
    };
    struct Drawn {
        DriveFolderRowSlot slot;
        int64_t place = 0;
        bool leaving = false;
        bool arrives = false;  // its id was not in the list shown before
        bool operator==(const Drawn&) const = default;
    };

    static std::vector<DriveFolderRowSlot> slotsOf(const std::vector<DrivePageContent::Folder>& folders);
    static std::vector<Going> goingAfter(const std::vector<DriveFolderRowSlot>& now,
                                         const std::vector<DriveFolderRowSlot>& previous,
                                         const std::vector<Going>& going);
    static std::vector<Drawn> drawn(const std::vector<DriveFolderRowSlot>& now, const std::vector<Going>& going);
    // How long a row's mounted parts wait before they fade in, in full motion:
    // rows further down follow 50 ms apart, up to the tenth row.
    static double revealDelayMs(int64_t index);

    // The list as first shown: nothing arrives and nothing leaves.
    explicit DriveFolderList(const std::vector<DrivePageContent::Folder>& folders);
    // A new list: rows that left are kept as going rows (none in still mode).
    void change(const std::vector<DrivePageContent::Folder>& folders, TWKitMotionMode mode);
    // A going row's leaving motion ended.
    void gone(const std::string& id);
    // What to draw now.
    const std::vector<Drawn>& rows() const { return drawn_; }
    const std::vector<Going>& going() const { return going_; }

private:
    std::vector<DriveFolderRowSlot> previous_;
    std::vector<Going> going_;
    std::vector<Drawn> drawn_;
};

}  // namespace tarnwick
