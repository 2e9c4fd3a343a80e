// The Linux backends that write files: the XDG autostart entry, the scheme
// handler's desktop entry, and the relaunch's argument vector.
#include <gtest/gtest.h>

#include "platform/Environment.hpp"
#include "service/ServicePorts.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

TEST(ServicePorts, TheAutostartEntryComesAndGoes) {
    tarnwick::testing::TempDir dir;
    // The variable is needed only while the path is worked out. It is removed straight afterwards
    // because it applies to the whole process, and the login item is given the finished path.
    Environment::set("XDG_CONFIG_HOME", dir.path().string());
    const auto entry = autostartEntryPath();
    Environment::unset("XDG_CONFIG_HOME");
    EXPECT_EQ(entry, dir.path() / "autostart/app.tarnwick.Tarnwick.desktop");
    auto item = xdgAutostartLoginItem(entry, "/opt/Tarn wick/tarnwick");
    EXPECT_FALSE(item.isEnabled());
    // The result is an optional error: empty means that the change was made, and a value says why
    // it was not.
    EXPECT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_TRUE(item.isEnabled());
    const auto text = tarnwick::testing::readFile(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/Tarn wick/tarnwick\"\n"), std::string::npos) << text;
    EXPECT_EQ(item.setEnabled(false), std::nullopt);
    EXPECT_FALSE(item.isEnabled());
    // Switching off removes the file itself; it does not leave an entry marked as disabled.
    EXPECT_FALSE(std::filesystem::exists(entry));
    // No directory can be created under /proc, not even by root, so the write fails whoever runs
    // the test.
    auto nowhere = xdgAutostartLoginItem("/proc/no/such/autostart.desktop", "/usr/bin/tarnwick");
    EXPECT_TRUE(nowhere.setEnabled(true).has_value()) << "a refused write is reported";
}

TEST(ServicePorts, TheSchemeHandlerEntryNamesTheScheme) {
    tarnwick::testing::TempDir dir;
    const auto entry = dir / "applications/app.tarnwick.Tarnwick-url.desktop";
    // The applications directory does not exist yet, so the writer has to create it. The dollar
    // sign forces quoting: the file ends up with two backslashes before it, while %u stays outside
    // the quotes as a field code.
    ASSERT_TRUE(writeSchemeHandlerEntry(entry, "/usr/bin/tar$wick"));
    const auto text = tarnwick::testing::readFile(entry);
    EXPECT_NE(text.find("MimeType=x-scheme-handler/tarnwick;\n"), std::string::npos);
    // The Exec line's quoting, then the string escape of every entry value:
    // the quoting's backslash is itself written escaped.
    EXPECT_NE(text.find("Exec=\"/usr/bin/tar\\\\$wick\" %u\n"), std::string::npos) << text;
}

// Quoted only where the Desktop Entry rules reserve a character: a plain path
// stays one bare word, which every opener (xdg-open's generic one included,
// that takes the line's first word as the program) runs as it is.
TEST(ServicePorts, ExecArgumentsAreQuotedOnlyWhereTheRulesAskIt) {
    struct Case {
        const char* argument;
        const char* written;
    };
    // These rows cover the argument quoting alone, without the string escape of the entry. A
    // percent sign is doubled but does not call for quotes; an empty argument needs them to remain
    // a word. Inside quotes a double quote, backtick, dollar or backslash gets a backslash, so
    // a\$b becomes a\\\$b, while characters such as ; or ~ stay as they are.
    const Case cases[] = {
        {"/usr/bin/tarnwick", "/usr/bin/tarnwick"},
        {"/home/ana/build/app/tarnwick", "/home/ana/build/app/tarnwick"},
        {"/opt/tarn-wick_2.0+b=1/tarnwick", "/opt/tarn-wick_2.0+b=1/tarnwick"},
        {"/opt/\xc3\xa9t\xc3\xa9/tarnwick", "/opt/\xc3\xa9t\xc3\xa9/tarnwick"},
        {"/opt/100%/tarnwick", "/opt/100%%/tarnwick"},
        {"", "\"\""},
        {"/opt/Tarn wick/t", "\"/opt/Tarn wick/t\""},
        {"/opt/it's/t", "\"/opt/it's/t\""},
        {"/opt/~me/t", "\"/opt/~me/t\""},
        {"/opt/a;b|c&d/t", "\"/opt/a;b|c&d/t\""},
        {"/opt/(x)*?#<>/t", "\"/opt/(x)*?#<>/t\""},
        {"100%\"`", "\"100%%\\\"\\`\""},
        {"/opt/a\\$b/t", "\"/opt/a\\\\\\$b/t\""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktopExecArgument(c.argument), c.written) << c.argument;

    tarnwick::testing::TempDir dir;
    const auto entry = dir / "applications/app.tarnwick.Tarnwick-url.desktop";
    ASSERT_TRUE(writeSchemeHandlerEntry(entry, "/usr/lib/tarnwick/tarnwick"));
    // The leading newline in the search ties Exec to the start of its line, and the path right
    // after the equals sign shows that no quote was added.
    EXPECT_NE(tarnwick::testing::readFile(entry).find("\nExec=/usr/lib/tarnwick/tarnwick %u\n"), std::string::npos);
}

TEST(ServicePorts, DesktopEntryExecLinesSurviveBothUnescapingSteps) {
    struct Case {
        const char* program;
        const char* execLine;
    };
    // Quoting comes first, then the string escape doubles each backslash. For a\$b the quoting
    // gives three backslashes before the dollar and the file holds six. A newline is untouched by
    // the quoting and is written as \n, since a raw one would end the Exec line early.
    const Case cases[] = {
        {"/opt/Tarn wick/tarnwick", "Exec=\"/opt/Tarn wick/tarnwick\" %u\n"},
        {"/opt/a\\$b/tarnwick", "Exec=\"/opt/a\\\\\\\\\\\\$b/tarnwick\" %u\n"},
        {"/opt/say \"hi\"/t", "Exec=\"/opt/say \\\\\"hi\\\\\"/t\" %u\n"},
        {"/opt/new\nline/t", "Exec=\"/opt/new\\nline/t\" %u\n"},
    };
    for (const auto& c : cases) {
        tarnwick::testing::TempDir dir;
        const auto entry = dir / "t.desktop";
        ASSERT_TRUE(writeSchemeHandlerEntry(entry, c.program));
        const auto text = tarnwick::testing::readFile(entry);
        EXPECT_NE(text.find(c.execLine), std::string::npos) << c.program << "\n" << text;
    }
}

TEST(ServicePorts, RelaunchRunsThisProgramWithItsArgumentsAndNoShell) {
    // The first argument is the path the program was started with; it is replaced by the running
    // executable's own path, and the others follow unchanged.
    auto arguments = relaunchArguments({"/old/path/tarnwick", "--connect", "--receiver", "a'b; rm -rf /"});
    // Stops the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(arguments.size(), 4u);
    EXPECT_EQ(arguments[0], std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(arguments[3], "a'b; rm -rf /") << "handed over as one argument, never parsed by a shell";
}
