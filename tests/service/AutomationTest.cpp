// The automation: URLs and launch arguments, the trust question, the display
// mode, disconnect and snapshot commands, and the connect retry loop on the
// manual clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderAutomation.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Runs the automation against a started service, with the ports that would touch the machine or
// the person replaced by fixed answers and recorders. Tests steer it through allow and remember,
// move time with advance(), and read the results from questions, told, snapshotsWritten and the
// log.
class Automation : public ::testing::Test {
protected:
    // The service is started and pumped before the automation is made on top of it. A test that
    // needs other answers from the machine replaces single ports later through
    // automation->ports().
    void SetUp() override {
        service = f.start();
        f.pump();
        AutomationPorts ports;
        ports.snapshotFolder = snapshots.path() / "tarnwick-snapshot";
        // Reads allow and remember at the moment of each question, so a test can flip them between
        // two commands.
        ports.prompt = [this](const TrustQuestion& q) {
            questions.push_back(q);
            return TrustAnswer{allow, remember};
        };
        // Answers at once, inside the call, and with a string, which the automation takes as the
        // reason a path is unavailable.
        ports.measure = [](ConnectionCandidate, std::function<void(AutomationPorts::MeasureResult)> answer) {
            answer(std::string("no probe in unit tests"));
        };
        ports.addressesByInterface = [] { return std::vector<ConnectionDiagnostics::LocalInterface>{}; };
        ports.interfaceKinds = [] { return std::map<std::string, ConnectionPathKind>{}; };
        ports.sourceAddressToward = [](const std::string&) { return std::optional<std::string>(); };
        ports.tell = [this](const std::string& line) { told.push_back(line); };
        // The writer holds its own share of the list, so the callback stored in the service
        // doesn't depend on this fixture object still being there.
        auto written = snapshotsWritten;
        f.service->ports().writeWindowSnapshots = [written](const std::filesystem::path& folder) {
            written->push_back(folder);
        };
        automation = DisplaySenderAutomation::make(service, ports);
    }
    void TearDown() override {
        // Ends a retry loop a test may have left running. No test has nine sessions, so nothing is
        // disconnected, yet a disconnect with an invalid number still stops the loop. The launch
        // argument origin keeps it from asking a question.
        automation->performAction("disconnect", {{"session", "9"}}, AutomationOrigin::launchArgument);
        f.pump();
    }
    // Moves the manual clock, so timers due within the span run without any real waiting.
    void advance(double seconds) { MainQueue::pumped()->advance(seconds); }
    // Keeps the lines in the order they were logged, so a test can check by index which came
    // first. The filter is needed because the automation also logs lines tagged "[snapshot]".
    std::vector<std::string> automationLines() const {
        std::vector<std::string> out;
        for (const auto& l : logs.lines())
            if (l.find("[automation]") != std::string::npos) out.push_back(l);
        return out;
    }

    // Declared before the service and the automation: members are destroyed in reverse order, so
    // both pointers let go before the fixture they were started from.
    ServiceFixture f;
    TempDir snapshots;
    std::shared_ptr<DisplaySenderService> service;
    std::shared_ptr<DisplaySenderAutomation> automation;
    std::vector<TrustQuestion> questions;
    bool allow = true;
    bool remember = false;
    std::vector<std::string> told;
    std::shared_ptr<std::vector<std::filesystem::path>> snapshotsWritten =
        std::make_shared<std::vector<std::filesystem::path>>();
    LogRecorder logs{std::string("automation")};
};

TEST_F(Automation, DisplayModeFromAURLAsksAndAppliesToTheChosenSession) {
    service->addSession(TransportKind::networkLink);
    auto second = service->sessions.get()[1];
    second->link.receiverIP.set("169.254.3.4");
    // Exercises the lenient reading of a display mode: the key's case doesn't matter, and the
    // value is decoded, trimmed and matched without regard to case or hyphen, so " iMac-Only"
    // becomes imacOnly. Session numbers count from 1, so session=2 is index 1.
    automation->handleURL("tarnwick://displaymode?Mode=%20iMac-Only&session=2");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].informative.find("169.254.3.4"), std::string::npos);
    EXPECT_TRUE(logs.contains("[automation] display mode: imacOnly"));
    // Each entry pairs a session's id with the mode, which proves that the second session got it
    // and the first did not.
    EXPECT_EQ(*f.modes, (std::vector<std::string>{second->wiring.id + ":imacOnly"}));

    allow = false;
    automation->handleURL("tarnwick://displaymode?mode=mirror&session=2");
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(f.modes->size(), 1u) << "a refused question applies nothing";
    EXPECT_TRUE(logs.contains("[automation] display mode mirror cancelled by the user"));
}

TEST_F(Automation, DisplayModeRefusalsAndMissingTargetsAreLoggedWithoutAQuestion) {
    service->addSession(TransportKind::networkLink);
    // The first two fail on the mode itself; two blanks trim to nothing and count as missing, not
    // as unsupported. The other two carry a good mode but find no target: session 5 is beyond the
    // two in the list, and without a number no session has a link up.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tarnwick://displaymode?mode=sideways", "[automation] display mode refused: unsupportedMode(sideways)"},
        {"tarnwick://displaymode?mode=%20%20", "[automation] display mode refused: missingMode"},
        {"tarnwick://displaymode?mode=mirror&session=5", "[automation] display mode mirror asked for, but no iMac is up"},
        {"tarnwick://displaymode?mode=extend", "[automation] display mode extend asked for, but no iMac is up"},
    };
    for (const auto& [url, line] : cases) {
        automation->handleURL(url);
        EXPECT_TRUE(logs.contains(line)) << url;
    }
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(f.modes->empty());
}

TEST_F(Automation, DisconnectOfASessionThatDoesNotExistIsRefused) {
    service->addSession(TransportKind::networkLink);
    // With two sessions, 3 is one past the end, and counting from 1 rules out 0 and -1. "%201"
    // decodes to " 1" and is refused as well: unlike a display mode, a session number is not
    // trimmed.
    for (const auto* value : {"3", "0", "-1", "one", "%201"}) {
        automation->handleURL(std::string("tarnwick://disconnect?session=") + value);
    }
    EXPECT_TRUE(logs.contains("[automation] invalid session '3' — disconnect refused"));
    EXPECT_TRUE(logs.contains("[automation] invalid session ' 1' — disconnect refused"));
    EXPECT_EQ(logs.count("— disconnect refused"), 5u);
    EXPECT_TRUE(questions.empty());
}

TEST_F(Automation, ARememberedAddressIsNotAskedAgain) {
    service->sessions.get()[0]->link.receiverIP.set("169.254.12.7");
    remember = true;
    // The first call asks, and the answer carries remember, which stores a mark for the address.
    // The second finds that mark and goes ahead, so one question remains after both.
    automation->handleURL("tarnwick://disconnect?session=1");
    automation->handleURL("tarnwick://disconnect?session=1");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].rememberTitle.has_value());
    // The key ends in the receiver's address, so trust belongs to the address and not to the
    // session number in the URL.
    EXPECT_EQ(f.defaults->storedBool("app.tarnwick.preferences.urlTrusted.169.254.12.7"), std::optional<bool>(true));
    // A trust mark of another type counts as absent.
    f.defaults->set("app.tarnwick.preferences.urlTrusted.169.254.12.7", "YES");
    automation->handleURL("tarnwick://disconnect?session=1");
    EXPECT_EQ(questions.size(), 2u);
    automation->handleURL("tarnwick://disconnect");
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_FALSE(questions[2].rememberTitle.has_value()) << "every session: no address to remember";
}

// "out" names the folder: written there once the person allowed it (any
// program may open the URL), the app's own folder when none is named; a
// relative name is the working folder's.
TEST_F(Automation, ASnapshotGoesToTheFolderItNamesOnceThePersonAllowedIt) {
    // The same path SetUp gives as ports.snapshotFolder, which is why naming it in a URL later
    // asks nothing.
    const auto base = snapshots.path() / "tarnwick-snapshot";
    const auto elsewhere = snapshots.path() / "elsewhere";
    const auto created = snapshots.path() / "new folder";
    std::filesystem::create_directories(elsewhere);
    automation->handleURL("tarnwick://snapshot");
    automation->handleURL("tarnwick://snapshot?out=" + elsewhere.string());
    // Two URLs, one question: the first names no folder and goes straight to the app's own.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].informative.find(elsewhere.string()), std::string::npos) << questions[0].informative;
    EXPECT_FALSE(questions[0].rememberTitle.has_value());
    // The folder doesn't exist yet; it is made after the person agrees, and the mode check at the
    // end relies on the app having made it.
    automation->handleURL("tarnwick://snapshot?out=" + snapshots.path().string() + "/new%20folder");
    automation->handleURL("tarnwick://snapshot?out=" + base.string());  // the app's own folder: nothing to ask
    EXPECT_EQ(questions.size(), 2u);
    allow = false;
    automation->handleURL("tarnwick://snapshot?out=" + elsewhere.string());
    EXPECT_EQ(questions.size(), 3u);
    EXPECT_EQ(logs.count("[snapshot] pictures in " + elsewhere.string() + " cancelled by the user"), 1u);
    const auto working = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is changed just for this one call and
    // put back before anything is checked. Left changed, later tests would run inside a temporary
    // folder.
    std::filesystem::current_path(snapshots.path());
    allow = true;
    automation->handleURL("tarnwick://snapshot?out=elsewhere/../elsewhere");
    std::filesystem::current_path(working);
    // In order: no name, elsewhere, the new folder, the app's own by name, then the relative path.
    // The refused request leaves no entry, and "elsewhere/../elsewhere" arrives as the plain
    // absolute path.
    EXPECT_EQ(*snapshotsWritten, (std::vector<std::filesystem::path>{base, elsewhere, created, base, elsewhere}));
    struct stat st {};
    ASSERT_EQ(::lstat(created.c_str(), &st), 0);
    // lstat looks at the entry itself and doesn't follow a link. The mask drops the file type bits
    // and leaves the permissions, here full access for the owner and none for others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Automation, ASnapshotFolderThatIsNotAPlainFolderOfOursWritesNothing) {
    const auto base = snapshots.path() / "tarnwick-snapshot";
    const auto elsewhere = snapshots.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The app's own folder is now a link to a folder that does exist, so a check that followed
    // links would pass and the pictures would land in elsewhere.
    std::filesystem::create_directory_symlink(elsewhere, base);
    automation->handleURL("tarnwick://snapshot");
    // Removes the link and not its target, which frees the path for a plain file of the same name.
    std::filesystem::remove(base);
    std::ofstream(base) << "a file";
    automation->handleURL("tarnwick://snapshot");
    // A named folder that is a symbolic link is refused after the question too.
    std::filesystem::create_directory_symlink(elsewhere, snapshots.path() / "link");
    automation->handleURL("tarnwick://snapshot?out=" + (snapshots.path() / "link").string());
    // The app's own folder asks nothing in either of its two tries, so the single question is for
    // the named link. It was allowed, and the folder check still refused afterwards.
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(snapshotsWritten->empty());
    // Counts the link and the plain file as one refusal each, both logged with the same path.
    EXPECT_EQ(logs.count("[snapshot] no pictures written: " + base.string()), 2u);
    EXPECT_EQ(logs.count("[snapshot] no pictures written: " + (snapshots.path() / "link").string()), 1u);
}

TEST_F(Automation, LaunchArgumentsConnectWithRetryAndKeepTrying) {
    automation->handleLaunchArguments({"/usr/bin/tarnwick", "--connect", "--retry"});
    automation->handleLaunchArguments({"/usr/bin/tarnwick", "--disconnect"});  // acted on once per process
    f.pump();
    auto lines = automationLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[automation] launch argument action 'connect'"), std::string::npos);
    EXPECT_NE(lines[1].find("[automation] connect attempt 1"), std::string::npos);
    // Long enough for the search for a receiver to give up, as nothing has been announced. The
    // next attempt follows about 2 s later, so the 2.1 s below just reach it.
    advance(6.5);
    EXPECT_TRUE(logs.contains("[automation] no receiver discovered — connect aborted"));
    advance(2.1);
    EXPECT_TRUE(logs.contains("[automation] connect attempt 2"));
    EXPECT_TRUE(questions.empty()) << "launch arguments are not asked about";
}

TEST_F(Automation, HandedOverArgumentsRunEveryTimeTheyCome) {
    // Handles this process's own arguments first, so the commands below show that the once per
    // process rule doesn't hold for handed-over ones. Those lists also come without the program's
    // name in front.
    automation->handleLaunchArguments({"/usr/bin/tarnwick"});
    automation->handleHandedOverArguments({"--disconnect"});
    automation->handleHandedOverArguments({"--disconnect", "--session", "1"});
    automation->handleHandedOverArguments({"--receiver", "10.0.0.2"});  // no action: nothing
    f.pump();
    EXPECT_EQ(logs.count("[automation] handed-over launch argument action 'disconnect'"), 2u);
    // The same count with a shorter prefix: a line for any other action would raise it above 2, so
    // the list holding just --receiver logged none.
    EXPECT_EQ(logs.count("[automation] handed-over launch argument action"), 2u);
    EXPECT_TRUE(questions.empty()) << "what the person typed is not asked about";
}

// The command line's connect gives only the receiver's address: the session
// dials from the address of whichever interface the routes send toward it.
TEST_F(Automation, AConnectWithoutALocalAddressTakesTheInterfaceThatReachesTheReceiver) {
    const std::vector<ConnectionDiagnostics::LocalInterface> machine = {
        {"eth0", "192.168.1.5"}, {"wlp2s0", "10.20.0.7"}, {"enp3s0", "172.20.1.2"}, {"br0", "10.99.0.1"},
        {"wlan0", "100.64.0.9"}};
    automation->ports().addressesByInterface = [machine] { return machine; };
    std::map<std::string, std::string> routes;
    // Looks routes up by reference, so the entries the loop adds below are seen although the port
    // is set while the map is still empty.
    automation->ports().sourceAddressToward = [&routes](const std::string& receiver) {
        auto it = routes.find(receiver);
        return it == routes.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
    };
    auto session = service->sessions.get()[0];
    session->link.testDial = [] {};
    for (const auto& local : machine) {
        const std::string receiver = "198.51.100." + std::to_string(routes.size() + 1);
        routes[receiver] = local.ip;
        // The session's own first free interface is no answer: the route is.
        session->link.localInterfaceIP.set(machine.front().ip);
        // Passes no localip, which is what makes the automation ask for the source address and
        // match it against the list of interfaces to find the name it logs.
        automation->handleHandedOverArguments({"--connect", "--receiver", receiver});
        f.pump();
        EXPECT_TRUE(logs.contains("[automation] " + local.ip + " on " + local.name + " reaches " + receiver)) << local.name;
        EXPECT_TRUE(logs.contains("[automation] connecting to " + receiver + " from " + local.ip + " via networkLink"))
            << local.name;
    }
    EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
}

TEST_F(Automation, WhenNoInterfaceReachesTheReceiverTheMessageNamesTheOnesTried) {
    automation->ports().addressesByInterface = [] {
        return std::vector<ConnectionDiagnostics::LocalInterface>{{"eth0", "192.168.1.5"}, {"wlp2s0", "10.20.0.7"}};
    };
    // The loopback's own address is none of the interfaces': a receiver on
    // this machine is not reached this way.
    automation->ports().sourceAddressToward = [](const std::string&) { return std::optional<std::string>("127.0.0.1"); };
    service->sessions.get()[0]->link.transportKind.set(TransportKind::thunderboltBridge);
    automation->handleHandedOverArguments({"--connect", "--receiver", "127.0.0.1"});
    f.pump();
    // The person gets the full message with the interfaces tried, while the log line checked below
    // is the short one.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("127.0.0.1: no local address reaches it — connect aborted (tried eth0 192.168.1.5, "
                           "wlp2s0 10.20.0.7;"),
              std::string::npos)
        << told[0];
    EXPECT_TRUE(logs.contains("[automation] no local address — connect aborted"));
}

TEST_F(Automation, ARefusedConnectEndsTheRetryLoopBeforeAnythingIsSent) {
    allow = false;
    auto session = service->sessions.get()[0];
    int dials = 0;
    session->link.testDial = [&] { ++dials; };
    // "retry=" has an empty value, which still counts as on. So a loop is running here, and the
    // refusal has to end it and not just the one attempt.
    automation->handleURL("tarnwick://connect?receiver=169.254.3.4&localip=169.254.3.1&retry=");
    f.pump();
    EXPECT_TRUE(logs.contains("[automation] connect to 169.254.3.4 cancelled by the user"));
    EXPECT_TRUE(logs.contains("[automation] retry loop stopped"));
    // Several retry intervals long, so a loop that had survived the refusal would show a second
    // attempt in the count below.
    advance(30);
    EXPECT_EQ(logs.count("[automation] connect attempt"), 1u);
    EXPECT_EQ(dials, 0);
    // The address from the URL is not put into the session before the person agrees, so a refusal
    // leaves the field as empty as it was.
    EXPECT_EQ(session->link.receiverIP.get(), "");
}

TEST_F(Automation, TheRetryLoopAsksAgainWhenTheAddressChanges) {
    auto session = service->sessions.get()[0];
    session->link.testDial = [] {};
    service->receiversDidChange({receiverNamed("Desk", "01111111-2222-4333-8444-555555555555", "169.254.3.4")});
    // Names no receiver, so each attempt takes its address from what has been discovered. That is
    // how the address can change while the same loop runs.
    automation->handleURL("tarnwick://connect?localip=169.254.3.1&retry=1");
    f.pump();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(logs.contains("[automation] connecting to 169.254.3.4 from 169.254.3.1 via networkLink"));
    // The empty dial never brings the link up, so the attempt runs out its wait of about 10 s. The
    // pause before the next one is about 2 s.
    advance(10.5);
    EXPECT_TRUE(logs.contains("[automation] attempt 1 did not become active"));
    advance(2.1);
    EXPECT_TRUE(logs.contains("[automation] connect attempt 2"));
    EXPECT_EQ(questions.size(), 1u) << "the same address is not asked about again";
    service->receiversDidChange({receiverNamed("Attic", "21111111-2222-4333-8444-555555555555", "169.254.7.7")});
    // One more full round, 10.5 + 2.1 = 12.6 s and a little over: attempt 2 runs out, and attempt
    // 3 picks up the new address.
    advance(12.7);
    EXPECT_TRUE(logs.contains("[automation] connect attempt 3"));
    EXPECT_EQ(questions.size(), 2u) << "another address is asked about";
    // There is no session 7, so nothing is disconnected, but the command still marks the loop as
    // cancelled.
    automation->handleURL("tarnwick://disconnect?session=7");
    advance(30);  // the loop notices at its next step
    EXPECT_TRUE(logs.contains("[automation] retry loop stopped"));
    EXPECT_EQ(logs.count("[automation] connect attempt 4"), 0u);
}

TEST(AutomationParsing, URLsLaunchArgumentsFlagsAndAddresses) {
    // Scheme, host and keys are lowercased, and of two equal keys the later wins, so Session=1
    // gives way to session=2. A bare "retry" without "=" is left out, and a literal "+" stays a
    // plus sign instead of turning into a blank.
    auto url = DisplaySenderAutomation::parseURL("TarnWick://Connect?Session=1&session=2&retry&mode=a%2Bb+c");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "tarnwick");
    EXPECT_EQ(url->host, "connect");
    EXPECT_EQ(url->parameters, (CommandParameters{{"session", "2"}, {"mode", "a+b+c"}}));
    // "%zz" is no valid escape, and one such value makes the whole URL unreadable rather than just
    // dropping the parameter.
    EXPECT_FALSE(DisplaySenderAutomation::parseURL("tarnwick://x?a=%zz"));

    using P = CommandParameters;
    // An argument takes the next one as its value unless that begins with "--", so "--receiver
    // --retry" leaves both empty. Unlike in a URL, a bare flag is kept, with an empty value. The
    // action must be in lower case: "--Connect" names none and ends up among the parameters as
    // "connect".
    const std::vector<std::pair<std::vector<std::string>, std::pair<std::optional<std::string>, P>>> launches = {
        {{"app", "--connect", "--retry"}, {"connect", P{{"retry", ""}}}},
        {{"app", "--connect", "--retry", "no"}, {"connect", P{{"retry", "no"}}}},
        {{"app", "--connect", "--receiver", "--retry"}, {"connect", P{{"receiver", ""}, {"retry", ""}}}},
        {{"app", "--Connect"}, {std::nullopt, P{{"connect", ""}}}},
        {{"app"}, {std::nullopt, P{}}},
    };
    for (const auto& [arguments, expected] : launches)
        EXPECT_EQ(DisplaySenderAutomation::parseLaunchArguments(arguments), expected) << arguments.size();

    // A flag that is present is on unless its value is one of the off words, which are trimmed and
    // compared without regard to case. So "" and "whatever" are on, and just a missing flag or an
    // off word turns it off.
    for (const auto* on : {"", "1", "yes", "whatever"}) EXPECT_TRUE(DisplaySenderAutomation::flagValue(std::string(on)));
    for (const auto* off : {"0", "false", " No ", "OFF"}) EXPECT_FALSE(DisplaySenderAutomation::flagValue(std::string(off)));
    EXPECT_FALSE(DisplaySenderAutomation::flagValue(std::nullopt));

    for (const auto* yes : {"169.254.1.2", "010.1.1.1"}) EXPECT_TRUE(DisplaySenderAutomation::isIPv4Address(yes));
    for (const auto* no : {"1.2.3", "1.2.3.4.5", "1..2.3", "256.1.1.1", " 1.2.3.4", ""})
        EXPECT_FALSE(DisplaySenderAutomation::isIPv4Address(no)) << no;

    // Takes the number as typed, from 1, and gives an index from 0: "+2" of two sessions is index
    // 1. With an empty list and the last argument true, "1" is still accepted as index 0, but "2"
    // is not. No number means every session, and one too large for an integer is invalid instead
    // of wrapping around.
    EXPECT_EQ(sessionSelection(std::string("+2"), 2, false), SessionSelection::one(1));
    EXPECT_EQ(sessionSelection(std::string("1"), 0, true), SessionSelection::one(0));
    EXPECT_EQ(sessionSelection(std::string("2"), 0, true), SessionSelection::invalid());
    EXPECT_EQ(sessionSelection(std::nullopt, 3, false), SessionSelection::every());
    EXPECT_EQ(sessionSelection(std::string("99999999999999999999"), 3, false), SessionSelection::invalid());

    // Names are matched without regard to case, and an unknown one gives nullopt instead of
    // falling back to a default.
    EXPECT_EQ(DisplaySenderAutomation::capturePreset("4K"), DisplayCapturePreset::crisp2160p60);
    EXPECT_EQ(DisplaySenderAutomation::capturePreset("NATIVE5K"), DisplayCapturePreset::native5k);
    EXPECT_EQ(DisplaySenderAutomation::capturePreset("huge"), std::nullopt);
    EXPECT_EQ(DisplaySenderAutomation::transportKind("thunderbolt"), TransportKind::thunderboltBridge);
    EXPECT_EQ(DisplaySenderAutomation::transportKind("USB-Cable"), TransportKind::usbCable);
}

TEST(AutomationParsing, WindowRoutes) {
    using Kind = AutomationWindowRoute::Kind;
    struct Case {
        std::string url;
        std::optional<AutomationWindowRoute> route;
    };
    // An unknown tab falls back to general, while an unreadable step becomes no step. A step is
    // passed on without a range check, so 12 stays 12. Just "1" closes, so close=2 is false,
    // unlike the flags above, where such a value would be on. A command such as connect is no
    // window and gives no route.
    const std::vector<Case> cases = {
        {"tarnwick://main", AutomationWindowRoute{Kind::main, SettingsTab::general, std::nullopt, false}},
        {"tarnwick://settings?tab=ADVANCED", AutomationWindowRoute{Kind::settings, SettingsTab::advanced, std::nullopt, false}},
        {"tarnwick://settings?tab=other", AutomationWindowRoute{Kind::settings, SettingsTab::general, std::nullopt, false}},
        {"tarnwick://setup?step=12&close=2", AutomationWindowRoute{Kind::setup, SettingsTab::general, 12, false}},
        {"tarnwick://setup?step=x&close=1", AutomationWindowRoute{Kind::setup, SettingsTab::general, std::nullopt, true}},
        {"tarnwick://connect", std::nullopt},
        {"other://main", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplaySenderAutomation::openWindowRoute(c.url), c.route) << c.url;
}

TEST_F(Automation, AURLConnectAsksBeforeAnyPathIsMeasured) {
    int measured = 0;
    automation->ports().measure = [&](ConnectionCandidate, std::function<void(AutomationPorts::MeasureResult)> answer) {
        ++measured;
        answer(std::string("refused by the test"));
    };
    // Gives the thunderbolt path one interface to try. Without it there would be no candidate, and
    // measured would stay 0 even after the person agreed.
    automation->ports().addressesByInterface = [] {
        return std::vector<ConnectionDiagnostics::LocalInterface>{{"bridge0", "169.254.3.1"}};
    };
    service->receiversDidChange({receiverNamed("Desk", "01111111-2222-4333-8444-555555555555", "169.254.3.4")});
    allow = false;
    // "desk" finds the announced "Desk" whatever the case. Asking for a path is what brings in the
    // measurement, so the question has to come before it.
    automation->handleURL("tarnwick://connect?receiver=desk&path=thunderbolt");
    f.pump();
    EXPECT_EQ(measured, 0) << "nothing reaches the iMac before the person allows it";
    EXPECT_TRUE(logs.contains("[automation] connect to 169.254.3.4 cancelled by the user"));
    allow = true;
    // The refusal was not stored, so the same URL asks again and this time gets through to the
    // single measurement. That one fails too, which leaves no path and ends the connect.
    automation->handleURL("tarnwick://connect?receiver=desk&path=thunderbolt");
    f.pump();
    advance(1);
    EXPECT_EQ(measured, 1);
    EXPECT_TRUE(logs.contains("[automation] probe thunderbolt via bridge0 unavailable: refused by the test"));
    EXPECT_TRUE(logs.contains("[automation] no working path for 'thunderbolt'"));
    EXPECT_TRUE(logs.contains("[automation] no working path to desk — connect aborted"));
}

TEST_F(Automation, ACancelledLoopStopsWaitingForAReceiverAtOnce) {
    auto session = service->sessions.get()[0];
    int dials = 0;
    session->link.testDial = [&] { ++dials; };
    automation->handleURL("tarnwick://connect?localip=169.254.3.1&retry=1");
    f.pump();
    // Well inside the search for a receiver, which goes on for several seconds.
    advance(0.7);  // looking for a receiver
    automation->handleURL("tarnwick://disconnect?session=1");
    // Taken after the disconnect, so whatever that asked is part of the baseline and only
    // questions from the cancelled connect would show up as extra.
    const size_t asked = questions.size();  // the disconnect's own question, if any
    // Much shorter than what is left of the search, so the stop must come from the search noticing
    // the cancel, not from its time running out.
    advance(0.4);
    EXPECT_TRUE(logs.contains("[automation] retry loop stopped"));
    // Announces a receiver after the stop. A search still running would find it now and then ask
    // or dial.
    service->receiversDidChange({receiverNamed("Desk", "01111111-2222-4333-8444-555555555555", "169.254.3.4")});
    advance(30);
    EXPECT_EQ(questions.size(), asked) << "a cancelled connect asks nothing";
    EXPECT_EQ(dials, 0);
    EXPECT_EQ(logs.count("[automation] connect attempt"), 1u);
}

TEST_F(Automation, ABlockedPairingEndsTheRetryLoopUntilThePersonActs) {
    auto session = service->sessions.get()[0];
    int dials = 0;
    session->link.testDial = [&] { ++dials; };
    service->receiversDidChange({receiverNamed("Desk", "01111111-2222-4333-8444-555555555555", "169.254.3.4")});
    automation->handleURL("tarnwick://connect?localip=169.254.3.1&retry=1");
    f.pump();
    // Far less than the wait of about 10 s for the link, so the first attempt is still open when
    // the block arrives.
    advance(1.0);
    ASSERT_TRUE(logs.contains("[automation] connecting to 169.254.3.4"));
    ASSERT_FALSE(logs.contains("[automation] retry loop stopped")) << "the loop waits for the link";
    // Remembers the dials made so far, so the check at the end is about new ones alone.
    const int dialled = dials;
    // The receiver no longer knows this computer: the link ended with a block.
    session->pairing.pairingBlock.set(PairingBlock::named(PairingBlock::Case::unknownMac, "Desk"));
    advance(0.3);
    EXPECT_TRUE(logs.contains("[automation] the pairing is blocked — no more attempts until the person acts"));
    EXPECT_TRUE(logs.contains("[automation] retry loop stopped"));
    // Room for about five rounds of 12 s, had the loop gone on.
    advance(60);
    EXPECT_EQ(dials, dialled) << "no redial every 12 s";
    EXPECT_EQ(logs.count("[automation] connect attempt"), 1u);
}

// A receiver's record carries several addresses; remembering one of them
// must not let a URL dial another without asking, and the session keeps the
// address the person was asked about.
TEST_F(Automation, AURLConnectIsTrustedOnTheAddressItDialsAndKeeps) {
    auto session = service->sessions.get()[0];
    int dials = 0;
    session->link.testDial = [&] { ++dials; };
    auto desk = receiverNamed("Desk", "01111111-2222-4333-8444-555555555555", "169.254.3.4");
    desk.preferredIP = "10.0.0.5";
    desk.networkIP = "10.0.0.6";
    service->standardDefaults()->set(std::string(DisplaySenderAutomation::kTrustPrefix) + "10.0.0.5", true);
    service->receiversDidChange({desk});
    struct Case {
        const char* transport;
        const char* dialled;
    };
    for (const auto& c : {Case{"thunderbolt", "169.254.3.4"}, Case{"network", "10.0.0.6"}}) {
        SCOPED_TRACE(c.transport);
        const std::string url = std::string("tarnwick://connect?receiver=desk&localip=169.254.3.1&transport=") + c.transport;
        // Starts the list afresh for each transport, so the question counts and indexes below mean
        // this pass alone.
        questions.clear();
        const int dialsBefore = dials;
        // Refuses first and then allows the same URL: the second question proves that neither
        // answer was taken from the stored mark, and the dial count shows that just the allowed
        // one went out.
        allow = false;
        automation->handleURL(url);
        f.pump();
        ASSERT_EQ(questions.size(), 1u) << "the remembered preferred address does not stand for another one";
        EXPECT_NE(questions[0].informative.find(c.dialled), std::string::npos) << questions[0].informative;
        EXPECT_EQ(dials, dialsBefore) << "nothing is dialled when the person refuses";
        allow = true;
        automation->handleURL(url);
        f.pump();
        ASSERT_EQ(questions.size(), 2u);
        EXPECT_NE(questions[1].informative.find(c.dialled), std::string::npos) << questions[1].informative;
        EXPECT_EQ(session->link.receiverIP.get(), c.dialled);
        EXPECT_EQ(dials, dialsBefore + 1);
        EXPECT_TRUE(logs.contains(std::string("[automation] connecting to ") + c.dialled));
    }
}

}  // namespace

namespace {

// A command's answer, as the copy that handed it over hears it.
struct Heard {
    // Keeps every answer and not just the last, so a command that answered twice would show up in
    // the size.
    std::vector<AutomationOutcome> outcomes;
    // The callback holds a bare pointer to this object, so the Heard must stay in place until the
    // command has given its answer.
    AutomationReply reply() {
        return [this](const AutomationOutcome& o) { outcomes.push_back(o); };
    }
};

// A single connect answers once with how it ended: what no attempt changes
// and what it did not find alike are refusals; a question to the person is
// done (the person decides); a dial is done, with its line.
TEST_F(Automation, AConnectAnswersOnceWithHowItEnded) {
    service->sessions.get()[0]->link.testDial = [] {};
    // wait is time on the manual clock. The 7 s let the search for a receiver run out; the cases
    // with 0 must answer without any time passing.
    const struct {
        std::string url;
        double wait;
        AutomationOutcome outcome;
    } cases[] = {
        {"tarnwick://connect?session=zero", 0, {true, "invalid session 'zero' — connect aborted"}},
        {"tarnwick://connect?session=3", 0, {true, "invalid session '3' — connect aborted"}},
        {"tarnwick://connect?path=sideways", 0, {true, "unparseable connection path 'sideways' — connect aborted"}},
        {"tarnwick://connect", 7,
         {true, "no receiver found on the network — connect aborted (give its address with --receiver)"}},
        // A receiver not trusted yet: the person decides, and the asker is
        // not kept waiting for them.
        {"tarnwick://connect?receiver=169.254.3.4&localip=169.254.3.1", 0,
         {false, "the person decides: Connect to the iMac?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Heard heard;
        automation->handleURL(c.url, heard.reply());
        f.pump();
        advance(c.wait);
        ASSERT_EQ(heard.outcomes.size(), 1u);
        EXPECT_EQ(heard.outcomes[0].refused, c.outcome.refused);
        const auto& line = heard.outcomes[0].line;
        // Refusals are compared whole. The line of a finished command may go on after the expected
        // text, so for that one just its beginning is compared.
        if (c.outcome.refused) {
            EXPECT_EQ(line, c.outcome.line);
        } else {
            EXPECT_EQ(line.rfind(c.outcome.line, 0), 0u) << line;
        }
        // Puts the session back to rest so that nothing from one case reaches the next; the pump
        // then lets the queued work of the teardown run while this pass is still open.
        service->sessions.get()[0]->teardown(std::nullopt, false, "sender_internal_stop", false, {});
        f.pump();
    }
}

// A retry loop answers with its first attempt. A session number beyond the
// list is refused and ends the loop (no attempt would find it); a receiver not
// found yet is what the loop is for: done, and it goes on.
TEST_F(Automation, ARetryLoopAnswersWithItsFirstAttempt) {
    Heard missing;
    automation->performAction("connect", {{"session", "4"}, {"retry", ""}}, AutomationOrigin::launchArgument,
                              missing.reply());
    f.pump();
    // Longer than several pauses of 2 s, so the single attempt counted below means that the loop
    // ended and was not merely waiting.
    advance(10);
    ASSERT_EQ(missing.outcomes.size(), 1u);
    EXPECT_EQ(missing.outcomes[0], (AutomationOutcome{true, "invalid session '4' — connect aborted"}));
    EXPECT_TRUE(logs.contains("[automation] retry loop stopped"));
    EXPECT_EQ(logs.count("[automation] connect attempt"), 1u);

    Heard later;
    automation->performAction("connect", {{"retry", ""}}, AutomationOrigin::launchArgument, later.reply());
    f.pump();
    advance(6.5);
    ASSERT_EQ(later.outcomes.size(), 1u);
    EXPECT_FALSE(later.outcomes[0].refused);
    // The text is the same as in a single connect that found nothing, with the retry note added.
    // The difference is in refused: false here, because the loop carries on.
    EXPECT_EQ(later.outcomes[0].line,
              "no receiver found on the network — connect aborted (give its address with --receiver); trying again "
              "every 2 s");
    advance(2.1);
    EXPECT_TRUE(logs.contains("[automation] connect attempt 2"));
    EXPECT_EQ(later.outcomes.size(), 1u) << "answered once";
}

// A connect to another receiver than the one the session is on leaves that
// link and dials the new one; the same receiver again dials nothing.
TEST_F(Automation, AConnectToAnotherReceiverLeavesTheLinkForIt) {
    auto session = service->sessions.get()[0];
    std::vector<std::string> dialled;
    // Notes the address the session holds at the moment of the dial, so the check below also shows
    // that the new address was in place before dialling.
    session->link.testDial = [&] { dialled.push_back(session->link.receiverIP.get()); };
    session->link.receiverIP.set("169.254.3.4");
    session->link.localInterfaceIP.set("169.254.3.1");
    // Set by hand, since no real link exists. Together with the address above, this is what makes
    // the first connect answer "already connected".
    session->link.isConnected.set(true);  // on its link to the first receiver
    Heard same;
    automation->performAction("connect", {{"receiver", "169.254.3.4"}}, AutomationOrigin::launchArgument, same.reply());
    f.pump();
    EXPECT_TRUE(dialled.empty());
    ASSERT_EQ(same.outcomes.size(), 1u);
    EXPECT_EQ(same.outcomes[0], (AutomationOutcome{false, "already connected to 169.254.3.4"}));

    Heard other;
    automation->performAction("connect", {{"receiver", "169.254.9.9"}, {"localip", "169.254.3.1"}},
                              AutomationOrigin::launchArgument, other.reply());
    f.pump();
    EXPECT_TRUE(logs.contains("[automation] leaving 169.254.3.4 for 169.254.9.9"));
    EXPECT_FALSE(session->link.isConnected.get()) << "the first link ended";
    // Exactly one entry in the whole test: the repeated connect to the first receiver added none,
    // and the move to the second dialled once.
    EXPECT_EQ(dialled, std::vector<std::string>{"169.254.9.9"});
    ASSERT_EQ(other.outcomes.size(), 1u);
    EXPECT_EQ(other.outcomes[0].line.rfind("connecting to 169.254.9.9 from 169.254.3.1", 0), 0u) << other.outcomes[0].line;
}

}  // namespace
