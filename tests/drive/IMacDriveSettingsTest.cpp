// The drive's settings record, its store, the cable rule and the drive's
// codes and names.
#include <gtest/gtest.h>

#include <cerrno>

#include "drive/CableRoute.hpp"
#include "drive/DriveCodes.hpp"
#include "drive/IMacDriveStore.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/HostileInput.hpp"

namespace tarnwick {
namespace {

TEST(IMacDriveSettings, ReadsMissingKeysAsEmptyAndRefusesABrokenLeftover) {
    const auto enabledOnly = IMacDriveSettings::fromJSON(R"({"enabled":true})");
    IMacDriveSettings expected;
    expected.enabled = true;
    EXPECT_EQ(enabledOnly, expected);
    // The leftover has no host, and that one entry turns the whole record into the empty settings:
    // enabled and shares are dropped with it. A value of the wrong type, as in the next check,
    // does the same.
    EXPECT_EQ(IMacDriveSettings::fromJSON(R"({"enabled":true,"shares":["A"],"leftovers":[{"mountPoint":"/m"}]})"),
              IMacDriveSettings{});
    EXPECT_EQ(IMacDriveSettings::fromJSON(R"({"enabled":"yes"})"), IMacDriveSettings{});
    EXPECT_EQ(IMacDriveSettings::fromJSON("not json"), IMacDriveSettings{});
}

TEST(IMacDriveSettings, WritesAccountOnlyWhenThereIsOneAndReadsBackWhatItWrote) {
    IMacDriveSettings s;
    s.enabled = true;
    s.shares = {"Photos", "Data"};
    s.leftovers = {{"/run/user/0/gvfs/x", "169.254.10.2"}};
    s.disks = {"Data"};
    const auto json = s.toJSON();
    // The quotes belong to the search, so that the key is looked for and not the word inside some
    // value. The text still reads back as s, so a missing account key means no account.
    EXPECT_EQ(json.find("\"account\""), std::string::npos) << json;
    for (const char* k : {"\"enabled\"", "\"shares\"", "\"leftovers\"", "\"disks\""})
        EXPECT_NE(json.find(k), std::string::npos) << k;
    EXPECT_EQ(IMacDriveSettings::fromJSON(json), s);
    s.account = "anna";
    EXPECT_EQ(IMacDriveSettings::fromJSON(s.toJSON()), s);
}

// Settings out of shape anywhere read as the empty settings, nothing thrown;
// a key left out (null) is only that key.
TEST(IMacDriveSettings, SettingsOutOfShapeAnywhereReadAsEmpty) {
    // Several fields are filled because the reader below tells "read" from "refused" by comparing
    // with the empty settings. With the account set to null the others survive, and the result
    // still differs from empty.
    IMacDriveSettings s;
    s.enabled = true;
    s.shares = {"Photos"};
    s.account = "anna";
    s.leftovers = {{"/run/user/0/gvfs/x", "169.254.10.2"}};
    s.disks = {"Data"};
    using testing::WrongShape;
    testing::expectWrongShapesRead(
        s.toJSON(), [](std::string_view text) { return !(IMacDriveSettings::fromJSON(text) == IMacDriveSettings{}); },
        [](const WrongShape& shape) {
            // The search starts at 1 to pass the leading slash. "/shares" has no further slash and
            // is top level; "/leftovers/0" has one at index 10 and is not, so a null there must
            // empty the record.
            const bool topLevel = shape.path.find('/', 1) == std::string::npos;
            return (shape.kind == WrongShape::Kind::null && topLevel) || shape.kind == WrongShape::Kind::longText;
        });
}

TEST(DefaultsDriveStore, KeysAreTheIMacKeysSortedAndUnreadableDataIsEmpty) {
    auto defaults = UserDefaults::ephemeral();
    DefaultsDriveStore store(defaults);
    IMacDriveSettings on;
    on.enabled = true;
    // b is saved before a, so the sorted result is not just the order of saving. The c key below
    // has the drive's prefix and is listed although its value is not data; the `other` key lacks
    // the prefix and is left out.
    store.saveSettings(on, "b");
    store.saveSettings(on, "a");
    defaults->set("app.tarnwick.preferences.other", true);
    defaults->set("app.tarnwick.preferences.imacDrive.c", "a text, not data");
    EXPECT_EQ(store.storedKeys(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(store.loadSettings("a"), on);
    EXPECT_EQ(store.loadSettings("c"), IMacDriveSettings{});
    EXPECT_EQ(store.loadSettings("missing"), IMacDriveSettings{});
}

TEST(CableRoute, AllowsOnlyAnAddressReachedOverTheCableAlone) {
    using I = CableRoute::Interface;
    const I bridge{"bridge0", "169.254.10.1", "255.255.0.0"};
    const I wifi{"wlan0", "169.254.20.5", "255.255.0.0"};
    const I secondBridge{"bridge0", "10.9.0.1", "255.255.255.0"};
    const I otherNet{"eth0", "192.168.1.10", "255.255.255.0"};
    struct Case {
        const char* name;
        std::string host;
        std::string local;
        std::vector<I> interfaces;
        bool allowed;
    } cases[] = {
        {"the bridge alone", "169.254.10.2", "169.254.10.1", {bridge}, true},
        {"a Wi-Fi on the same subnet", "169.254.10.2", "169.254.10.1", {bridge, wifi}, false},
        {"a second address on the bridge", "169.254.10.2", "169.254.10.1", {bridge, secondBridge}, true},
        {"another network elsewhere", "169.254.10.2", "169.254.10.1", {bridge, otherNet}, true},
        {"the iMac at the local address", "169.254.10.1", "169.254.10.1", {bridge}, false},
        {"local on no interface", "169.254.10.2", "169.254.10.9", {bridge}, false},
        {"not a cable interface", "192.168.1.20", "192.168.1.10", {otherNet}, false},
        {"the iMac outside the subnet", "10.0.0.2", "169.254.10.1", {bridge}, false},
        {"a name, not an address", "imac.local", "169.254.10.1", {bridge}, false},
        {"no interfaces", "169.254.10.2", "169.254.10.1", {}, false},
    };
    const CableRoute::CableTest isCable = [](const std::string& n) { return n.starts_with("bridge"); };
    for (const auto& c : cases) EXPECT_EQ(CableRoute::allows(c.host, c.local, c.interfaces, isCable), c.allowed) << c.name;
    EXPECT_EQ(CableRoute::describe({bridge, wifi}), "bridge0 169.254.10.1/255.255.0.0, wlan0 169.254.20.5/255.255.0.0");
    EXPECT_EQ(CableRoute::describe({}), "none");
}

TEST(DriveCodes, WordsAreTheDrivesOwnNotTheHostsErrorStrings) {
    // Zero, named negative codes and unnamed ones such as -36 have their own wording. Positive
    // codes are read as macOS's POSIX numbers, and 999, which has no text there, still shows its
    // number.
    struct Case {
        int32_t code;
        const char* words;
    } cases[] = {
        {0, "0 (ok)"},
        {-1000060, "no answer from macOS"},
        {-6003, "-6003 (NetAuth kNetAuthErrorNoSharesAvailable)"},
        {-5998, "-5998 (NetFS ENETFSNOSHARESAVAIL)"},
        {-128, "-128 (OSStatus userCanceledErr)"},
        {-36, "-36 (NetFS/OSStatus)"},
        {2, "2 (POSIX No such file or directory)"},
        {61, "61 (POSIX Connection refused)"},  // 61 is ENODATA on this host
        {81, "81 (POSIX Need authenticator)"},
        {999, "999 (POSIX error 999)"},
    };
    for (const auto& c : cases) EXPECT_EQ(DriveCodes::statusText(c.code), c.words);
    // The host's errno is translated by meaning, not by number. On Linux ECONNREFUSED is 111 and
    // becomes 61, EHOSTUNREACH goes from 113 to 65 and ETIMEDOUT from 110 to 60; EBUSY is 16 on
    // both.
    EXPECT_EQ(DriveCodes::fromErrno(ECONNREFUSED), 61);
    EXPECT_EQ(DriveCodes::fromErrno(EHOSTUNREACH), 65);
    EXPECT_EQ(DriveCodes::fromErrno(ETIMEDOUT), 60);
    EXPECT_EQ(DriveCodes::fromErrno(EBUSY), 16);
}

TEST(DriveCodes, ShareNamesAreCheckedEncodedAndReadBack) {
    struct Case {
        std::string name;
        bool safe;
    } names[] = {
        {"Photos", true},   {"Photos Library", true}, {"Füße", true},         {"", false},
        {".", false},       {"..", false},            {"a/b", false},         {"tab\there", false},
        {"del\x7f", false}, {std::string(256, 'x'), false}, {std::string(255, 'x'), true}, {"\xff\xfe", false},
    };
    // The rows mark the edges: 255 characters pass and 256 do not. Control characters, DEL among
    // them, and bytes that are not UTF-8 are refused, as are names that would act as a path: ".",
    // ".." and a name with a slash.
    for (const auto& c : names) EXPECT_EQ(DriveCodes::isSafeShareName(c.name), c.safe) << c.name;
    // Left as they are, "?" and "#" would start a query or a fragment and cut the share's name
    // short, and "%" would be taken for the start of an escape.
    EXPECT_EQ(DriveCodes::smbAddress("169.254.10.2", std::string_view("Photos Library?#%")),
              "smb://169.254.10.2/Photos%20Library%3F%23%25");
    EXPECT_EQ(DriveCodes::smbAddress("169.254.10.2"), "smb://169.254.10.2");
    // The first path segment is the share: "sub" is dropped and %20 becomes a space. An escape cut
    // short, as in "bad%2", gives no name instead of a half-decoded one.
    EXPECT_EQ(DriveCodes::shareName("smb://host/Photos%20Library/sub"), "Photos Library");
    EXPECT_EQ(DriveCodes::shareName("smb://host/"), std::nullopt);
    EXPECT_EQ(DriveCodes::shareName("smb://host/bad%2"), std::nullopt);
    EXPECT_EQ(DriveCodes::shareName("smb://host"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
