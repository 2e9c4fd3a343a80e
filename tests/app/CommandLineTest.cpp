/*
 * Checks in-process what the app answers to its arguments, without starting the app. Most tests go
 * through one helper, which calls answerCommandLine with string streams and a collecting log
 * callback and returns all it produced. They sort launches into three outcomes: no status when the
 * app should go on, 0 for help or version, 2 for a refusal. The last two tests go below that, to
 * the option parser and the usage text, with small option tables of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/CommandLine.hpp"
#include "app/InstanceChannel.hpp"
#include "platform/CommandLineOptions.hpp"

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;

// An empty status means the command line was accepted and the launch goes on; a number is the exit
// status to end with.
struct Answer {
    std::optional<int> status;
    std::string out;
    std::string err;
    std::vector<std::string> logged;  // the refusal lines for the log file
};

// Takes the arguments by value, so that putting the program's name in front, as in a real argv,
// changes only the copy. Tests therefore list just what a user would type after the name.
Answer answer(Args args) {
    args.insert(args.begin(), "tarnwick");
    std::ostringstream out, err;
    Answer a;
    a.status = answerCommandLine(args, out, err, [&a](const std::string& line) { a.logged.push_back(line); });
    a.out = out.str();
    a.err = err.str();
    return a;
}

TEST(CommandLine, HelpListsEveryOptionOnItsOwnLine) {
    const auto help = answer({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.err.empty());
    EXPECT_EQ(help.out, appUsage());
    for (const auto& option : appCommandLineOptions()) {
        // The newline and two spaces tie the name to the start of an option's line, so a mention
        // inside another option's help does not count. The help text is then searched from that
        // position on.
        const auto at = help.out.find("\n  " + option.name);
        // Has to stop the test: a position of npos would make the search for the help text below
        // meaningless.
        ASSERT_NE(at, std::string::npos) << option.name;
        EXPECT_NE(help.out.find(option.help, at), std::string::npos) << option.name;
    }
    EXPECT_EQ(answer({"-h"}).status, 0);
    // Help is answered even behind options that would by themselves start a connection.
    EXPECT_EQ(answer({"--connect", "--receiver", "10.0.0.2", "--help"}).status, 0);
}

TEST(CommandLine, VersionIsOneLine) {
    const auto version = answer({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, appVersionLine() + "\n");
    // A search from the back limited to position 0 can match only at the start, so this is a
    // prefix test; the later checks of messages use it too.
    EXPECT_EQ(version.out.rfind("tarnwick 1.", 0), 0u) << version.out;
}

TEST(CommandLine, EveryLaunchTheAppTakesGoesOn) {
    // Beside the plain start with no arguments, the rows mix both ways of giving a value (a
    // separate word or after '='), spellings such as --localip and --local-ip, and values in other
    // letter cases. In the row with the receiver Den, --retry is followed by another option and so
    // stands without a value.
    const Args launches[] = {
        {},
        {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network", "--retry", "1"},
        {"--connect", "--receiver=10.0.0.2", "--local-ip", "10.0.0.1", "--auto-reconnect", "--session", "2"},
        {"--connect", "--path", "wifi", "--preset", "4k", "--autoreconnect", "off"},
        {"--connect", "--transport", "USB", "--preset", "native5k", "--retry", "Yes"},
        {"--connect", "--transport", "thunderbolt", "--preset", "smooth1440p60", "--retry=0"},
        {"--connect", "--transport", "tb", "--retry", "--receiver", "Den"},
        {"--disconnect", "--session", "1"},
        {"--beta-channel"},
        {"--beta-channel", "off", "tarnwick://about"},
        {"--beta-channel=0"},
        {"--permission-status"},
        {"--hdr-set", "1", "on"},
        {"--hdr-set", "0", "off"},
        {"--hdr-set", "+4", "on"},
        {"--imac-only-watchdog", "4242"},
        {"--display-watchdog", "4242"},
        {"tarnwick://about", "TARNWICK://Main", "tarnwick://settings?tab=advanced", "tarnwick://setup?step=2"},
        {"tarnwick://pointer-home", "tarnwick://Connect?receiver=10.0.0.2&retry=", "tarnwick://disconnect?session=1"},
        {"tarnwick://snapshot?out=%2Ftmp%2Fshots", "tarnwick://cabletest", "tarnwick://displaymode?mode=mirror"},
        {"--", "tarnwick://panel"},
    };
    // Going on must also be silent: no status, and nothing on either stream or in the log. The
    // message checks for an empty list first, since the first launch has no args[0] to name.
    for (const auto& args : launches) {
        const auto a = answer(args);
        EXPECT_FALSE(a.status) << (args.empty() ? "" : args[0]) << ": " << a.err;
        EXPECT_TRUE(a.err.empty());
        EXPECT_TRUE(a.out.empty());
        EXPECT_TRUE(a.logged.empty());
    }
}

TEST(CommandLine, MistakesExitTwoNamingWhatIsWrong) {
    // Each text is the start of the expected message. A following word with two dashes is not
    // taken as a value, so '--receiver --retry' lacks one, whereas '-3' is taken and fails as a
    // process id. '--transport=' does give a value, the empty one. A mistake under the alias
    // --auto-reconnect is reported as --retry.
    const struct {
        Args args;
        const char* named;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--connect", "--bogus=1"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--connect", "--receiver"}, "option '--receiver' needs a value (HOST)"},
        {{"--connect", "--receiver", "--retry"}, "option '--receiver' needs a value (HOST)"},
        {{"--hdr-set", "1"}, "option '--hdr-set' needs a value (DISPLAY on|off)"},
        {{"--hdr-set", "1", "maybe"}, "--hdr-set wants 'on' or 'off'"},
        {{"--hdr-set", "main", "on"}, "--hdr-set wants a display number"},
        {{"--imac-only-watchdog"}, "option '--imac-only-watchdog' needs a value (PID)"},
        {{"--imac-only-watchdog", "-3"}, "--imac-only-watchdog wants the parent's process id"},
        {{"--display-watchdog"}, "option '--display-watchdog' needs a value (PID)"},
        {{"--display-watchdog", "0"}, "--display-watchdog wants the parent's process id, a positive number (got '0')"},
        {{"--version=2"}, "option '--version' takes no value"},
        {{"--receiver", "10.0.0.2"}, "--receiver only applies with --connect"},
        {{"--connect", "--disconnect"}, "--connect and --disconnect cannot be given together"},
        {{"--connect", "--transport", "wifi"}, "--transport wants network, usb or thunderbolt (got 'wifi')"},
        {{"--connect", "--transport="}, "--transport wants network, usb or thunderbolt (got '')"},
        {{"--connect", "--preset", "8k"},
         "--preset wants a capture preset such as 1440p, 1440p60, 1800p, 4k, retina4k, 5k or 5k60 (got '8k')"},
        {{"--connect", "--retry", "sometimes"}, "--retry wants on or off, or nothing (got 'sometimes')"},
        {{"--connect", "--auto-reconnect=2"}, "--retry wants on or off, or nothing (got '2')"},
        // An argument that is no option is a tarnwick:// URL the app carries out, or a mistake.
        {{"notaurl"}, "'notaurl' is neither an option nor a tarnwick:// URL"},
        {{"tarnwick://about", "file:///etc/passwd"}, "'file:///etc/passwd' is neither an option nor a tarnwick:// URL"},
        {{"https://example.com/tarnwick"}, "'https://example.com/tarnwick' is neither an option nor a tarnwick:// URL"},
        {{"--", "--connect"}, "'--connect' is neither an option nor a tarnwick:// URL"},
        {{"two\nlines"}, "'two\\nlines' is neither an option nor a tarnwick:// URL"},
        {{"tarnwick://connect?receiver=Den studio"}, "'tarnwick://connect?receiver=Den studio' is not a well-formed URL"},
        {{"tarnwick:about"}, "'tarnwick:about' names no action (tarnwick://ACTION)"},
        {{"tarnwick://bogus?x=1"},
         "tarnwick://bogus?x=1: unknown action 'bogus' (known: connect, disconnect, snapshot, cabletest, displaymode, "
         "main, panel, about, settings, setup, pointer-home)"},
        {{"tarnwick://pointer-home?session=1"}, "tarnwick://pointer-home?session=1: the pointer-home help is tarnwick://pointer-home alone"},
    };
    for (const auto& c : cases) {
        const auto a = answer(c.args);
        EXPECT_EQ(a.status, 2) << c.named;
        EXPECT_EQ(a.err.rfind(std::string("tarnwick: ") + c.named, 0), 0u) << a.err;
        EXPECT_NE(a.err.find("\nTry 'tarnwick --help' for the options.\n"), std::string::npos) << a.err;
        // Two newlines are the refusal and the hint. The argument holding a line break would make
        // three if it were quoted raw instead of as a backslash and an n.
        EXPECT_EQ(std::count(a.err.begin(), a.err.end(), '\n'), 2) << a.err;
        EXPECT_TRUE(a.out.empty());
        // Every refusal is also the log's, as the terminal's line says it.
        ASSERT_EQ(a.logged.size(), 1u) << c.named;
        EXPECT_EQ(a.err.substr(0, a.err.find('\n')), "tarnwick: " + a.logged[0]);
    }
}

// What a refusal quotes is bounded and one line, however long or wild the
// argument; a URL or a command longer than the running copy takes is refused
// here at once, whether a copy runs or not, rather than left unanswered.
TEST(CommandLine, RefusalsOfLongArgumentsAreOneBoundedLine) {
    const std::string huge(100'000, 'x');
    // The part before the filler is 28 bytes, so this URL is 28 over the bound: 8028 bytes against
    // the 8000 the message names.
    const std::string longURL = "tarnwick://connect?receiver=" + std::string(kLongestHandOverURL, 'a');
    const struct {
        Args args;
        const char* named;
    } cases[] = {
        {{huge}, "is neither an option nor a tarnwick:// URL"},
        {{"tarnwick://" + huge}, "is not a well-formed URL"},
        {{"tarnwick://fly?x=" + huge}, "unknown action 'fly'"},
        {{"--" + huge}, "unknown option"},
        {{"--connect", "--preset", huge}, "--preset wants a capture preset"},
        {{longURL}, "bytes; the running copy takes URLs of at most 8000"},
        {{"tarnwick://about", longURL}, "bytes; the running copy takes URLs of at most 8000"},
        {{"--connect", "--receiver", std::string(2000, 'h')}, "an argument of 2000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const auto a = answer(c.args);
        EXPECT_EQ(a.status, 2);
        const std::string line = a.err.substr(0, a.err.find('\n'));
        // Searched for anywhere in the line, not just at its start, because several messages quote
        // the argument before saying what is wrong with it.
        EXPECT_NE(line.find(c.named), std::string::npos) << line.substr(0, 300);
        // The terminal's line may be 10 bytes longer than the logged one below, which is just the
        // length of the 'tarnwick: ' in front of it.
        EXPECT_LE(line.size(), kLongestRefusal + 20) << line.substr(0, 300);
        // Stops here when nothing was logged, as the next line reads the first entry.
        ASSERT_EQ(a.logged.size(), 1u);
        EXPECT_LE(a.logged[0].size(), kLongestRefusal + 10);
    }
    // Just within the bound is handed over as it stands.
    const std::string fits = "tarnwick://connect?receiver=" + std::string(kLongestHandOverURL - 28, 'a');
    // Guards the 28 above: if the prefix changed length, the URL would no longer sit exactly on
    // the bound and the next check would prove less.
    ASSERT_EQ(fits.size(), kLongestHandOverURL);
    EXPECT_FALSE(answer({fits}).status);
}

TEST(CommandLineOptions, ValuesAliasesAndTheEndOfOptions) {
    using Value = CommandLineOption::Value;
    // A row holds the name, its aliases, whether it takes a value, the placeholder for the usage
    // text, how many values it takes, and the help.
    const std::vector<CommandLineOption> options = {
        {"--local", {"--l"}, Value::required, "A", 1, "one"},
        {"--maybe", {}, Value::optional, "V", 1, "two"},
        {"--pair", {}, Value::required, "A B", 2, "three"},
    };
    // Traced: --l is --local and takes x; --maybe meets another option and stays empty; --pair
    // takes a from behind the '=' and b from the next word; p is positional, and so is --local,
    // since it follows '--'. The final true allows positional arguments.
    const auto parsed =
        parseCommandLine(options, {"--l", "x", "--maybe", "--pair=a", "b", "p", "--", "--local"}, true);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.value("--local"), "x");
    EXPECT_EQ(parsed.value("--maybe"), "");
    // Three, as the --local after '--' is not an option. They keep the order typed, so index 2 is
    // --pair.
    ASSERT_EQ(parsed.given.size(), 3u);
    EXPECT_EQ(parsed.given[2].values, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parsed.positional, (std::vector<std::string>{"p", "--local"}));
    EXPECT_EQ(parseCommandLine(options, {"p"}, false).error, "unexpected argument 'p'");
    // An optional value is taken from the next word when that is no option, even where positional
    // arguments are refused.
    EXPECT_EQ(parseCommandLine(options, {"--maybe", "yes"}, false).value("--maybe"), "yes");
}

TEST(CommandLineOptions, UsageHasOneLinePerOptionAndWrapsWideOnes) {
    using Value = CommandLineOption::Value;
    const std::vector<CommandLineOption> options = {
        {"--a", {}, Value::none, "", 1, "short one"},
        {"--a-very-long-option-name-indeed", {"--and-another"}, Value::required, "VALUE", 1, "wide one"},
    };
    // The narrow option sets the help column: two spaces, three characters of name and two more
    // spaces make 7. The wide option runs past it, so its help goes on the next line, indented by
    // the same 7. Aliases follow the name after a comma, and the placeholder comes last.
    EXPECT_EQ(commandLineUsage("prog [OPTION]…", "About.", options),
              "usage: prog [OPTION]…\n\nAbout.\n\noptions:\n"
              "  --a  short one\n"
              "  --a-very-long-option-name-indeed, --and-another VALUE\n"
              "       wide one\n");
}

}  // namespace
}  // namespace tarnwick
