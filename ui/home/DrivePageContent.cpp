/*
 * Builds the drive page's content from the page state and the gathered facts, with no state of its
 * own. `make` first sets the switch, the error line and the status line, then adds the details
 * unless the drive is off or still needs its setup. Texts come through a key lookup passed in as a
 * function, so the same path serves any text source; the language overload plugs in the shared
 * store. Facts about disks can override what the state alone would show, in the error line, the
 * status and the folder rows.
 */
#include "ui/home/DrivePageContent.hpp"

#include <algorithm>
#include <charconv>

#include "DisplayShared/LocalizationStore.hpp"

namespace tarnwick {
namespace {

using Case = DrivePageState::Case;
using Content = DrivePageContent;

std::string replacedAll(std::string text, std::string_view marker, const std::string& value) {
    // The search goes on behind the inserted value, so a disk name or path that itself contains
    // the marker is not expanded again. The marker must not be empty, since an empty one matches
    // at every position.
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

bool has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Gives the error line for the state, or none. The disk facts are looked at inside the cases they
// affect, so a refused admin request shows only while the page is in Finder or connecting, and
// never hides another state's own error.
std::optional<Content::ErrorLine> errorLine(const DrivePageState& state, const Content::Text& t,
                                            const Content::Facts& f) {
    using Tint = Content::Tint;
    auto line = [&](Tint tint, const char* lead, const char* text, const char* button) {
        return Content::ErrorLine{tint, t(lead), t(text), button ? t(button) : std::string()};
    };
    switch (state.kind) {
        case Case::folderGone:
            return line(Tint::amber, "sender.drive.folder_gone_lead", "sender.drive.folder_gone_text",
                        "sender.drive.choose_folders");
        case Case::needsSetup:
            return line(Tint::none, "sender.drive.setup_lead", "sender.drive.setup_text", "sender.drive.set_up");
        case Case::filesOpen:
            // A known disk name goes into the lead text, and this line has no button. Without a
            // name the general text appears with a button to try again.
            if (f.disks.filesOpenOn)
                return Content::ErrorLine{Tint::amber,
                                          replacedAll(t("sender.drive_disks.open_lead"), "{disk}", *f.disks.filesOpenOn),
                                          t("sender.drive_disks.open_text"), {}};
            return line(Tint::amber, "sender.drive.files_open_lead", "sender.drive.files_open_text",
                        "sender.drive.try_again");
        case Case::signInRefused:
            return line(Tint::red, "sender.drive.sign_in_lead", "sender.drive.sign_in_text",
                        "sender.drive.sign_in_again");
        case Case::fileSharingOff:
            // An iMac that can open its sharing settings on request gets that button, whatever its
            // macOS version. Otherwise the version only picks the wording of the instructions.
            if (f.showOnIMac)
                return line(Tint::red, "sender.drive.sharing_off_show_lead", "sender.drive.sharing_off_show_text",
                            "sender.drive.show_on_imac");
            return line(Tint::red, "sender.drive.sharing_off_lead",
                        Content::usesSystemSettings(f.imacOS) ? "sender.drive.sharing_off_text_settings"
                                                              : "sender.drive.sharing_off_text",
                        "sender.drive.try_again");
        case Case::inFinder:
        case Case::connecting:
            if (f.disks.adminRefused)
                return line(Tint::red, "sender.drive_disks.admin_lead", "sender.drive_disks.admin_text",
                            "sender.drive.choose_folders");
            return std::nullopt;
        case Case::off:
        case Case::noIMac: return std::nullopt;
    }
    return std::nullopt;
}

// Gives the status text and mark for the state; off has no status line at all.
std::optional<Content::Status> statusOf(const DrivePageState& state, const Content::Text& t, const Content::Facts& f) {
    using Mark = Content::Mark;
    auto status = [&](const char* key, Mark mark) { return Content::Status{t("sender.drive.status"), t(key), mark, {}}; };
    switch (state.kind) {
        case Case::off: return std::nullopt;
        case Case::inFinder: return status("sender.drive.status_in_finder", Mark::ok);
        case Case::folderGone:
            // With folders left in the state, the rest still counts as in Finder and the missing
            // one is left to the error line. With none left, the status asks for setup.
            return state.folders.empty() ? status("sender.drive.status_needs_setup", Mark::ring)
                                         : status("sender.drive.status_in_finder", Mark::ok);
        case Case::needsSetup: return status("sender.drive.status_needs_setup", Mark::ring);
        case Case::connecting: return status("sender.drive.status_connecting", Mark::spinner);
        case Case::noIMac: {
            auto s = status("sender.drive.status_unavailable", Mark::ring);
            s.connectNote = t("sender.drive.connect_imac");
            return s;
        }
        case Case::filesOpen:
            // When the open files are on a named disk the status stays ok, and only the error line
            // tells of the problem.
            return f.disks.filesOpenOn ? status("sender.drive.status_in_finder", Mark::ok)
                                       : status("sender.drive.status_still_in_finder", Mark::amber);
        case Case::signInRefused: return status("sender.drive.status_cant_sign_in", Mark::bad);
        case Case::fileSharingOff: return status("sender.drive.status_sharing_off", Mark::bad);
    }
    return std::nullopt;
}

// The folder rows: the state's own, replaced by the mounts that are up, with
// the chosen disks marked and the unplugged ones added.
std::vector<Content::Folder> foldersOf(const DrivePageState& state, const Content::Text& t, const Content::Facts& f) {
    std::vector<Content::Folder> rows;
    if (state.kind == Case::inFinder || state.kind == Case::folderGone) {
        // The values of a row are its name, its text, then whether it is mounted, a disk, and
        // connected.
        for (const auto& name : state.folders) rows.push_back({name, t("sender.drive.folder_in_finder"), true, false, true});
    } else if (state.kind != Case::off && state.kind != Case::needsSetup) {
        // The states left here, such as connecting or noIMac, list the chosen folders as not
        // mounted and without a location text.
        for (const auto& name : f.chosenFolders) rows.push_back({name, {}, false, false, true});
    }
    // Any mount replaces the whole list, so with A and B in the state and only A mounted, just A
    // is listed at this point, with its mount point as the text.
    if (!f.mountedFolders.empty()) {
        rows.clear();
        for (const auto& m : f.mountedFolders)
            rows.push_back({m.share, replacedAll(t("sender.drive.mounted_folder_location"), "{path}", m.mountPoint),
                            true, false, true});
    }
    // Without chosen disks the unplugged list is not looked at either.
    if (f.disks.chosen.empty()) return rows;
    const std::string notConnected = t("sender.drive_disks.not_connected");
    for (auto& row : rows) {
        if (!has(f.disks.chosen, row.name)) continue;
        row.isDisk = true;
        // A mounted row keeps its location text even when its disk is listed as unplugged.
        if (has(f.disks.unplugged, row.name) && !row.mounted) {
            row.value = notConnected;
            row.connected = false;
        }
    }
    // Adds an unplugged disk only if no row has its name yet, so one already marked above is not
    // listed twice.
    for (const auto& name : f.disks.unplugged)
        if (std::none_of(rows.begin(), rows.end(), [&](const Content::Folder& r) { return r.name == name; }))
            rows.push_back({name, notConnected, false, true, false});
    return rows;
}

}  // namespace

DrivePageContent DrivePageContent::make(const DrivePageState& state, const Text& t, const Facts& f) {
    DrivePageContent c;
    c.title = t("sender.drive.title");
    c.detail = t("sender.drive.detail");
    c.showFolder = t("sender.drive.open_in_finder");
    c.switchOn = state.kind != Case::off;
    c.buttonsEnabled = state.kind != Case::noIMac;
    if (state.kind == Case::off) c.offNote = t("sender.drive.off_note");
    c.error = errorLine(state, t, f);
    c.status = statusOf(state, t, f);
    // Off and needsSetup leave `details` empty, so a reader of the content must check it before
    // use.
    if (state.kind == Case::off || state.kind == Case::needsSetup) return c;

    Details d;
    d.foldersHeader = t(f.disks.chosen.empty() ? "sender.drive.folders" : "sender.drive_disks.folders_and_disks");
    d.folders = foldersOf(state, t, f);
    // The state's own account name is taken only in the two cases that also list the state's
    // folders, and only if it isn't empty. In the other cases the saved account stands in, which
    // may be none.
    const bool ownAccount = (state.kind == Case::inFinder || state.kind == Case::folderGone) && !state.account.empty();
    d.accountValue = ownAccount ? std::optional<std::string>(state.account) : f.savedAccount;
    d.foldersNote = t("sender.drive.folders_note");
    d.chooseFolders = t("sender.drive.choose_folders");
    d.signInHeader = t("sender.drive.sign_in");
    d.accountLabel = t("sender.drive.account");
    d.accountNote = t("sender.drive.account_note");
    d.change = t("sender.drive.change");
    d.footer = t("sender.drive.footer");
    d.disksHeader = t("sender.drive_disks.header");
    d.diskConnected = t("sender.drive_disks.connected");
    d.add = t("sender.drive_disks.add");
    d.adding = t("sender.drive_disks.adding");
    d.remove = t("sender.drive_disks.remove");
    // The attached disks are listed only once they have been reported; until then the list stays
    // empty. A disk is marked as adding when its name matches the one being added.
    if (f.disks.reported)
        for (const auto& name : f.disks.attached) d.disks.push_back({name, f.disks.adding == name});
    c.details = std::move(d);
    return c;
}

DrivePageContent DrivePageContent::make(const DrivePageState& state, DisplaySenderLanguage language,
                                        const Facts& facts) {
    // The language is captured by value, so the lookup doesn't depend on the caller's variable.
    return make(state, [language](std::string_view key) { return LocalizationStore::shared().text(key, language); },
                facts);
}

DrivePageContent::Facts DrivePageContent::factsOf(const DrivePageActions& a) {
    // The values are given by position and must keep the order of the members of `Facts`.
    // savedAccount and imacOS have the same type, so swapping those two would still compile.
    return {a.savedAccount, a.mountedFolders, a.chosenFolders, a.imacOS, a.showOnIMac, a.disks};
}

// The invisible characters are added for display, so the result must not be used as a path. "on
// /Volumes/A" gets a possible break after "on " and none after its slashes.
std::string driveSmallLineText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '/') out += "\u2060";
        if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == '/') out += "\u200B";
    }
    return out;
}

// Reads the major version, the part before the first dot once leading dots are skipped. "13.4"
// gives true and "12.6" false; a missing or empty version gives false.
bool DrivePageContent::usesSystemSettings(const std::optional<std::string>& imacOS) {
    if (!imacOS) return false;
    std::string_view v = *imacOS;
    while (!v.empty() && v.front() == '.') v.remove_prefix(1);
    const auto piece = v.substr(0, v.find('.'));
    if (piece.empty()) return false;
    int major = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), major);
    // The whole piece must be a number that fits an int, so "13b" is refused although its first
    // two digits parse.
    if (error != std::errc() || end != piece.data() + piece.size()) return false;
    return major >= 13;
}

}  // namespace tarnwick
