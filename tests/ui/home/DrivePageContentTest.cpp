// The drive page's content for each page state: switch, buttons, error line,
// status and the folder rows, read as text keys (the lookup answers the key).
#include <gtest/gtest.h>

#include "ui/home/DrivePageContent.hpp"

namespace tarnwick {
namespace {

using Case = DrivePageState::Case;
using Content = DrivePageContent;
using Tint = Content::Tint;
using Mark = Content::Mark;

// Answers the key itself, so the expectations below compare keys and do not depend on any wording.
// Two keys answer with a placeholder instead, so that the filling in can be seen: a mount at
// /run/user/1000/gvfs/docs must give "at /run/user/1000/gvfs/docs". The disk sentence holds {disk}
// twice, so filling in the first place alone would fail the test.
std::string keyText(std::string_view key) {
    if (key == "sender.drive.mounted_folder_location") return "at {path}";
    if (key == "sender.drive_disks.open_lead") return "Files on {disk} are open ({disk})";
    return std::string(key);
}

// With the facts left out, the state alone decides the content, which is what the table of states
// relies on.
Content make(const DrivePageState& state, const Content::Facts& facts = {}) {
    return Content::make(state, keyText, facts);
}

// The fields go in by position: kind, folders, account. An empty account stands for no signed-in
// name, and the content then falls back to the saved account.
DrivePageState inFinder(std::vector<std::string> folders, std::string account = {}) {
    return {Case::inFinder, std::move(folders), std::move(account)};
}

TEST(DrivePageContentTest, EachStateGivesItsSwitchButtonsLineAndStatus) {
    struct Row {
        DrivePageState state;
        bool switchOn, buttons, offNote, details;
        std::optional<Content::ErrorLine> error;
        // A row without an error or a status expects the page to have none, which differs from one
        // with empty texts.
        std::optional<std::pair<const char*, Mark>> status;
    };
    auto line = [](Tint tint, std::string lead, std::string text, std::string button) {
        return Content::ErrorLine{tint, lead, text, button};
    };
    // The two folderGone rows differ only in the folders that are left. With "Photos" still there
    // the status stays "in Finder" with the ok mark; with none left it becomes "needs setup" with
    // the ring. The error line is the same in both.
    const std::vector<Row> rows = {
        {DrivePageState::of(Case::off), false, true, true, false, std::nullopt, std::nullopt},
        {DrivePageState::of(Case::needsSetup), true, true, false, false,
         line(Tint::none, "sender.drive.setup_lead", "sender.drive.setup_text", "sender.drive.set_up"),
         std::pair{"sender.drive.status_needs_setup", Mark::ring}},
        {DrivePageState::of(Case::connecting), true, true, false, true, std::nullopt,
         std::pair{"sender.drive.status_connecting", Mark::spinner}},
        {DrivePageState::of(Case::noIMac), true, false, false, true, std::nullopt,
         std::pair{"sender.drive.status_unavailable", Mark::ring}},
        {DrivePageState::of(Case::filesOpen), true, true, false, true,
         line(Tint::amber, "sender.drive.files_open_lead", "sender.drive.files_open_text", "sender.drive.try_again"),
         std::pair{"sender.drive.status_still_in_finder", Mark::amber}},
        {DrivePageState::of(Case::signInRefused), true, true, false, true,
         line(Tint::red, "sender.drive.sign_in_lead", "sender.drive.sign_in_text", "sender.drive.sign_in_again"),
         std::pair{"sender.drive.status_cant_sign_in", Mark::bad}},
        {DrivePageState::of(Case::fileSharingOff), true, true, false, true,
         line(Tint::red, "sender.drive.sharing_off_lead", "sender.drive.sharing_off_text", "sender.drive.try_again"),
         std::pair{"sender.drive.status_sharing_off", Mark::bad}},
        {inFinder({"Photos"}), true, true, false, true, std::nullopt,
         std::pair{"sender.drive.status_in_finder", Mark::ok}},
        {{Case::folderGone, {"Photos"}, ""}, true, true, false, true,
         line(Tint::amber, "sender.drive.folder_gone_lead", "sender.drive.folder_gone_text",
              "sender.drive.choose_folders"),
         std::pair{"sender.drive.status_in_finder", Mark::ok}},
        {{Case::folderGone, {}, ""}, true, true, false, true,
         line(Tint::amber, "sender.drive.folder_gone_lead", "sender.drive.folder_gone_text",
              "sender.drive.choose_folders"),
         std::pair{"sender.drive.status_needs_setup", Mark::ring}},
    };
    for (const auto& r : rows) {
        // Names the state in a failure message, since the rows share the same expectations.
        SCOPED_TRACE(describe(r.state));
        const Content c = make(r.state);
        EXPECT_EQ(c.title, "sender.drive.title");
        EXPECT_EQ(c.switchOn, r.switchOn);
        EXPECT_EQ(c.buttonsEnabled, r.buttons);
        EXPECT_EQ(c.offNote.has_value(), r.offNote);
        EXPECT_EQ(c.details.has_value(), r.details);
        EXPECT_EQ(c.error, r.error);
        // Stops the test on a mismatch, because the lines below read both optionals. When both are
        // empty, as for the off state, the loop goes on to the next row.
        ASSERT_EQ(c.status.has_value(), r.status.has_value());
        if (!c.status) continue;
        EXPECT_EQ(c.status->label, "sender.drive.status");
        EXPECT_EQ(c.status->text, r.status->first);
        EXPECT_EQ(c.status->mark, r.status->second);
        // Of the states in the table, noIMac is the one that carries a connect note.
        EXPECT_EQ(c.status->connectNote.has_value(), r.state.kind == Case::noIMac);
    }
}

// A refused admin request is a fact beside the state, so it has to find its place among the
// states' own lines. It fills the empty error line of inFinder and connecting, but gives way to
// the sign-in line.
TEST(DrivePageContentTest, TheAdminLineShowsOnlyWhereTheStateHasNoLineOfItsOwn) {
    Content::Facts facts;
    facts.disks.adminRefused = true;
    const Content::ErrorLine admin{Tint::red, "sender.drive_disks.admin_lead", "sender.drive_disks.admin_text",
                                   "sender.drive.choose_folders"};
    EXPECT_EQ(make(inFinder({"A"}), facts).error, admin);
    EXPECT_EQ(make(DrivePageState::of(Case::connecting), facts).error, admin);
    // Off and noIMac have no error line of their own either, yet the admin line stays away from
    // both. An empty error line is therefore not enough for it to show.
    EXPECT_EQ(make(DrivePageState::of(Case::off), facts).error, std::nullopt);
    EXPECT_EQ(make(DrivePageState::of(Case::noIMac), facts).error, std::nullopt);
    EXPECT_EQ(make(DrivePageState::of(Case::signInRefused), facts).error->lead, "sender.drive.sign_in_lead");
}

// A known disk name changes three things against the plain filesOpen state: the lead names the
// disk, the button text is empty, and the status goes from amber "still in Finder" back to "in
// Finder" with the ok mark.
TEST(DrivePageContentTest, FilesOpenOnADiskNamesItWithoutAButton) {
    Content::Facts facts;
    facts.disks.filesOpenOn = "Backup";
    const Content c = make(DrivePageState::of(Case::filesOpen), facts);
    EXPECT_EQ(c.error, (Content::ErrorLine{Tint::amber, "Files on Backup are open (Backup)",
                                           "sender.drive_disks.open_text", ""}));
    EXPECT_EQ(c.status->text, "sender.drive.status_in_finder");
    EXPECT_EQ(c.status->mark, Mark::ok);
}

TEST(DrivePageContentTest, FileSharingHelpFollowsTheIMacsVersionUnlessItCanShowItself) {
    // The part before the first dot decides, and 13 is the lowest that gives the settings wording:
    // "13" passes without a dot, "12.7" does not. An empty, unreadable or absent version counts as
    // an older one, so "x.1" gets the plain text.
    const std::vector<std::pair<std::optional<std::string>, bool>> versions = {
        {"14.2", true}, {"13", true}, {"26.0.1", true}, {"12.7", false},
        {"", false},    {"x.1", false}, {std::nullopt, false}};
    for (const auto& [version, settings] : versions) {
        SCOPED_TRACE(version.value_or("absent"));
        EXPECT_EQ(Content::usesSystemSettings(version), settings);
        Content::Facts facts;
        facts.imacOS = version;
        EXPECT_EQ(make(DrivePageState::of(Case::fileSharingOff), facts).error->text,
                  settings ? "sender.drive.sharing_off_text_settings" : "sender.drive.sharing_off_text");
        // Being able to show the setting on the iMac outranks the version: the seven versions now
        // give one and the same line, with its own button.
        facts.showOnIMac = true;
        EXPECT_EQ(make(DrivePageState::of(Case::fileSharingOff), facts).error,
                  (Content::ErrorLine{Tint::red, "sender.drive.sharing_off_show_lead",
                                      "sender.drive.sharing_off_show_text", "sender.drive.show_on_imac"}));
    }
}

TEST(DrivePageContentTest, TheAccountIsTheSignedInOneElseTheSavedOne) {
    Content::Facts facts;
    facts.savedAccount = "saved";
    // No account in the state, so the saved one shows; the next line gives both and the state's
    // "jo" wins.
    EXPECT_EQ(make(inFinder({"A"}), facts).details->accountValue, "saved");
    EXPECT_EQ(make(inFinder({"A"}, "jo"), facts).details->accountValue, "jo");
    EXPECT_EQ(make(DrivePageState::of(Case::signInRefused), facts).details->accountValue, "saved");
    // With neither account the value is absent, not an empty string.
    EXPECT_EQ(make(DrivePageState::of(Case::connecting)).details->accountValue, std::nullopt);
}

TEST(DrivePageContentTest, FolderRowsComeFromTheStateTheChoiceOrTheMountsWithTheDisksMarked) {
    using F = Content::Folder;
    const std::string inF = "sender.drive.folder_in_finder", gone = "sender.drive_disks.not_connected";
    struct Row {
        const char* name;
        DrivePageState state;
        std::vector<DrivePageMount> mounts;
        DrivePageDisks disks;
        // The three flags of a folder row, as these rows use them: the first is true when it is
        // mounted, the second when it is a chosen disk, and the third is false just for a disk
        // that is not connected. A mounted disk thus has true, true, true and an unplugged one
        // false, true, false.
        std::vector<F> folders;
    };
    // The same name is both chosen and unplugged. Being chosen marks a row as a disk; being
    // unplugged gives the "not connected" value, unless the disk is mounted after all.
    DrivePageDisks backup;
    backup.chosen = {"Backup"};
    backup.unplugged = {"Backup"};
    const std::vector<Row> rows = {
        {"the state's folders", inFinder({"A", "B"}), {}, {}, {{"A", inF, true, false, true}, {"B", inF, true, false, true}}},
        {"the chosen folders, not mounted", DrivePageState::of(Case::noIMac), {}, {},
         {{"Docs", "", false, false, true}, {"Backup", "", false, false, true}}},
        {"mounts win even while connecting", DrivePageState::of(Case::connecting),
         {{"Docs", "/run/user/1000/gvfs/docs"}}, {}, {{"Docs", "at /run/user/1000/gvfs/docs", true, false, true}}},
        {"an unplugged chosen disk among the rows", DrivePageState::of(Case::fileSharingOff), {}, backup,
         {{"Docs", "", false, false, true}, {"Backup", gone, false, true, false}}},
        {"an unplugged disk that is mounted stays a mounted disk row", inFinder({"Backup"}), {}, backup,
         {{"Backup", inF, true, true, true}}},
        {"an unplugged disk missing from the rows is added", inFinder({"A"}), {}, backup,
         {{"A", inF, true, false, true}, {"Backup", gone, false, true, false}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Content::Facts facts;
        // Set for each row, also where the state or the mounts name folders. That "Docs" is
        // missing from the inFinder rows shows that the choice is used only when nothing better is
        // known.
        facts.chosenFolders = {"Docs", "Backup"};
        facts.mountedFolders = r.mounts;
        facts.disks = r.disks;
        const Content c = make(r.state, facts);
        ASSERT_TRUE(c.details);
        EXPECT_EQ(c.details->folders, r.folders);
        // The header follows the chosen disks alone, so it names disks even when the one chosen is
        // unplugged.
        EXPECT_EQ(c.details->foldersHeader,
                  r.disks.chosen.empty() ? "sender.drive.folders" : "sender.drive_disks.folders_and_disks");
    }
}

TEST(DrivePageContentTest, AttachedDisksAreOfferedOnlyOnceReported) {
    Content::Facts facts;
    facts.disks.attached = {"Backup", "Photos"};
    // Names the disk being added; its entry in the list is found by this name, so "Photos" gets
    // the flag and "Backup" does not.
    facts.disks.adding = "Photos";
    // The attached names are already set here, but until the disks are reported the list stays
    // empty.
    EXPECT_TRUE(make(inFinder({"A"}), facts).details->disks.empty());
    facts.disks.reported = true;
    EXPECT_EQ(make(inFinder({"A"}), facts).details->disks,
              (std::vector<Content::Disk>{{"Backup", false}, {"Photos", true}}));
}

TEST(DrivePageContentTest, EveryTextOfEveryStateHasItsEnglishWording) {
    Content::Facts facts;
    facts.chosenFolders = {"Docs"};
    facts.mountedFolders = {{"Docs", "/media/docs"}};
    // The values go in by position, so a change in the order of the fields of DrivePageDisks
    // changes what this line sets.
    facts.disks = {true, {"Photos"}, {"Backup"}, {"Backup"}, std::nullopt, true, std::nullopt};
    for (Case kind : {Case::inFinder, Case::folderGone, Case::off, Case::needsSetup, Case::connecting, Case::noIMac,
                      Case::filesOpen, Case::signInRefused, Case::fileSharingOff}) {
        // Both values are needed, because fileSharingOff has a different line when the setting can
        // be shown on the iMac.
        for (bool show : {false, true}) {
            facts.showOnIMac = show;
            // Uses the real English texts in place of keyText, so that a key without wording can
            // come to light.
            const Content c = Content::make(DrivePageState::of(kind), DisplaySenderLanguage::english, facts);
            // The texts are joined into one string, so that a single search covers them; absent
            // optional parts add nothing.
            std::string all = c.title + c.detail + c.showFolder + c.offNote.value_or("");
            if (c.error) all += c.error->lead + c.error->text + c.error->button;
            if (c.status) all += c.status->label + c.status->text + c.status->connectNote.value_or("");
            if (c.details) {
                const auto& d = *c.details;
                all += d.foldersHeader + d.foldersNote + d.chooseFolders + d.signInHeader + d.accountLabel +
                       d.accountNote + d.change + d.footer + d.disksHeader + d.diskConnected + d.add + d.adding +
                       d.remove;
                for (const auto& f : d.folders) all += f.value;
            }
            // The search takes "[[" as the mark of a text without wording. A {path} left over
            // would mean that the mount's place was not filled in, and the mounted folder above is
            // there to bring that text up.
            EXPECT_EQ(all.find("[["), std::string::npos) << toString(kind) << ": " << all;
            EXPECT_EQ(all.find("{path}"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace tarnwick
