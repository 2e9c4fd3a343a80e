// The camera's activation record: an autostart entry that starts the app's
// executable in its camera mode at a login, written and removed whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/CameraActivationRecord.hpp"
#include "platform/Environment.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

// Drives a record against real files in a temporary folder. The first test takes one record
// through absent, written and removed. The second writes several paths through one record, reads
// each back, then puts entries in the file by hand to see them turned down.
TEST(CameraActivationRecord, TheEntryStartsTheCameraModeOfTheAppThatWroteIt) {
    tarnwick::testing::TempDir dir;
    Environment::set("XDG_CONFIG_HOME", dir.path().string());
    const auto record = CameraActivationRecord::forIdentifier("app.tarnwick.Tarnwick.CameraExtension");
    // Unset before the first check: the path expected below comes out right only if the record
    // fixed its location while the variable was set.
    Environment::unset("XDG_CONFIG_HOME");
    EXPECT_EQ(record.entry(), dir.path() / "autostart/app.tarnwick.Tarnwick.CameraExtension.desktop");
    EXPECT_FALSE(record.exists());
    EXPECT_FALSE(record.startsExecutable("/opt/Tarn wick/bin/tarnwick"));

    ASSERT_EQ(record.write("/opt/Tarn wick/bin/tarnwick"), std::nullopt);
    EXPECT_TRUE(record.exists());
    const std::string text = tarnwick::testing::readFile(record.entry());
    // The newlines at both ends make this a match of the whole line: the quotes hold the path with
    // its space, and the option stays outside them.
    EXPECT_NE(text.find("\nExec=\"/opt/Tarn wick/bin/tarnwick\" --camera-extension\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nNoDisplay=true\n"), std::string::npos) << text;
    EXPECT_TRUE(record.startsExecutable("/opt/Tarn wick/bin/tarnwick"));
    EXPECT_EQ(record.executable(), std::filesystem::path("/opt/Tarn wick/bin/tarnwick"));
    EXPECT_FALSE(record.startsExecutable("/usr/bin/tarnwick")) << "a moved app writes its entry again";
    if (tarnwick::testing::hasProgram("desktop-file-validate")) {
        const std::string command = "desktop-file-validate '" + record.entry().string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << text;
    }

    EXPECT_EQ(record.remove(), std::nullopt);
    EXPECT_FALSE(record.exists());
    EXPECT_EQ(record.remove(), std::nullopt) << "nothing to remove is no failure";
    // Even root can create no folder under /proc, so this write is bound to fail; a value is an
    // error, nullopt success.
    EXPECT_TRUE(CameraActivationRecord("/proc/no/such/autostart/camera.desktop").write("/usr/bin/tarnwick").has_value())
        << "a refused write is reported";
}

// The executable an entry starts is read back as it was written, whatever
// quoting and escapes its path needed.
TEST(CameraActivationRecord, TheEntryNamesTheExecutableItStarts) {
    tarnwick::testing::TempDir dir;
    const CameraActivationRecord record(dir.path() / "camera.desktop");
    EXPECT_EQ(record.executable(), std::nullopt);
    // After a plain path come a space, the percent sign that starts a field code in an Exec line,
    // the characters a quoted argument must escape, and a tab.
    for (const std::string path : {"/usr/bin/tarnwick", "/opt/Tarn wick/tarnwick", "/opt/100%/tarnwick",
                                   "/opt/a\"b\\c$d/tarnwick", "/opt/tab\there/tarnwick"}) {
        ASSERT_EQ(record.write(path), std::nullopt);
        EXPECT_EQ(record.executable(), std::filesystem::path(path)) << tarnwick::testing::readFile(record.entry());
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // record reads it.
    std::ofstream(record.entry()) << "[Desktop Entry]\nExec=tarnwick --camera-extension\n";
    EXPECT_EQ(record.executable(), std::nullopt) << "a path that is not absolute";
    // An absolute path this time, so only the missing --camera-extension can make the record turn
    // it down.
    std::ofstream(record.entry()) << "[Desktop Entry]\nExec=/usr/bin/other-program\n";
    EXPECT_EQ(record.executable(), std::nullopt) << "not an entry of the camera mode";
}
