#pragma once
// The drive page's content: every text, flag and list the page shows for one
// iMac, made by one pure function from the page state, the language and the
// facts the home window gathers. The page's widgets only lay it out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "drive/DrivePageState.hpp"

namespace tarnwick {

// A mount of the iMac that is up now, as the page lists it.
struct DrivePageMount {
    std::string share;
    std::string mountPoint;
    bool operator==(const DrivePageMount&) const = default;
};

// What the home window hands the page: facts first, then the page's actions
// (all run on the main thread).
struct DrivePageActions {
    std::vector<DrivePageMount> mountedFolders;
    std::vector<std::string> chosenFolders;
    std::string imacName;
    std::optional<std::string> imacOS;  // dotted version
    bool showOnIMac = false;            // the iMac opens its sharing settings on request
    std::function<void(int64_t index)> showFolder;
    std::optional<std::string> savedAccount;
    std::function<void(bool on)> setOn;
    std::function<void()> openInFinder;
    std::function<void()> errorButton;
    std::function<void()> chooseFolders;
    DrivePageDisks disks;
    std::function<void(const std::string& disk)> addDisk;
    std::function<void(const std::string& disk)> removeDisk;
};

struct DrivePageContent {
    enum class Tint { none, amber, red };
    enum class Mark { ok, amber, bad, ring, spinner };
    struct ErrorLine {
        Tint tint = Tint::none;
        std::string lead;
        std::string text;
        std::string button;  // empty: no button
        bool operator==(const ErrorLine&) const = default;
    };
    struct Status {
        std::string label;
        std::string text;
        Mark mark = Mark::ok;
        std::optional<std::string> connectNote;
        bool operator==(const Status&) const = default;
    };
    struct Folder {
        std::string name;
        std::string value;
        bool mounted = false;
        bool isDisk = false;
        bool connected = true;
        bool operator==(const Folder&) const = default;
    };
    struct Disk {
        std::string name;
        bool adding = false;
        bool operator==(const Disk&) const = default;
    };
    struct Details {
        std::string foldersHeader;
        std::vector<Folder> folders;
        std::string foldersNote, chooseFolders, signInHeader, accountLabel, accountNote;
        std::optional<std::string> accountValue;
        std::string change, footer, disksHeader;
        std::vector<Disk> disks;
        std::string diskConnected, add, adding, remove;
        bool operator==(const Details&) const = default;
    };
    // The facts besides the state that the content reads.
    struct Facts {
        std::optional<std::string> savedAccount;
        std::vector<DrivePageMount> mountedFolders;
        std::vector<std::string> chosenFolders;
        std::optional<std::string> imacOS;
        bool showOnIMac = false;
        DrivePageDisks disks;
    };
    using Text = std::function<std::string(std::string_view key)>;

    std::string title, detail;
    bool switchOn = false;
    bool buttonsEnabled = true;
    std::string showFolder;
    std::optional<std::string> offNote;
    std::optional<ErrorLine> error;
    std::optional<Status> status;
    std::optional<Details> details;
    bool operator==(const DrivePageContent&) const = default;

    static DrivePageContent make(const DrivePageState& state, const Text& text, const Facts& facts);
    // With the texts of the language.
    static DrivePageContent make(const DrivePageState& state, DisplaySenderLanguage language, const Facts& facts);
    static Facts factsOf(const DrivePageActions& actions);
    // The iMac's settings live in System Settings from macOS 13 on.
    static bool usesSystemSettings(const std::optional<std::string>& imacOS);
};

// A small line's text: a path breaks before it starts rather than inside it
// (a word joiner after every "/", a zero-width space after a space before one).
std::string driveSmallLineText(const std::string& text);

}  // namespace tarnwick
