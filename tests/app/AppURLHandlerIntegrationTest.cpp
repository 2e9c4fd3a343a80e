// A `tarnwick://` link opened on a bare window manager's desktop, as a person
// meets it: under a private Xvfb, home and session bus, with a first copy
// running (it wrote its handler entry and named itself the handler),
// `xdg-open` without a known desktop runs the entry's Exec line itself; the
// copy that starts hands the URL over at once and the about window comes up.
// And a connect link to another receiver than the one streaming, allowed in
// its question as a person answers it, dials that receiver in the stream's
// place; the copy that carried the link says it is the person's to decide.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/app/AppProcess.hpp"
#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

std::chrono::duration<double> since(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start;
}

bool aboutWindowWithin(Person& person, std::chrono::milliseconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (person.windowTitled("About Tarnwick")) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(AppURLHandler, XdgOpenWithoutADesktopOpensTheLinkInTheRunningCopyAtOnce) {
    for (const char* program : {"xdg-open", "xdg-mime"})
        if (!hasProgram(program)) GTEST_SKIP() << "no " << program;
    XvfbServer xvfb(1600, 1000);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    TempDir home;
    const std::map<std::string, std::string> environment{
        {"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    AppProcess first(home.path(), {}, environment);
    ASSERT_TRUE(first.waitForError("Tarnwick is running", 30s)) << first.standardError();
    const auto entry = home.path() / ".local/share/applications/app.tarnwick.Tarnwick-url.desktop";
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_NE(readFile(entry).find("\nExec=" + appBinary().string() + " %u\n"), std::string::npos) << readFile(entry);
    // The handler is named in the background, by the desktop's own tool.
    const auto associations = home.path() / ".config/mimeapps.list";
    for (auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until && readFile(associations).find("x-scheme-handler/tarnwick") == std::string::npos;)
        std::this_thread::sleep_for(100ms);
    ASSERT_NE(readFile(associations).find("x-scheme-handler/tarnwick=app.tarnwick.Tarnwick-url.desktop"), std::string::npos)
        << readFile(associations);
    Person person(xvfb.display());
    ASSERT_TRUE(person.ok());

    // xdg-open's own path, that takes the Exec line's first word as the program.
    // A person's environment: no desktop named, nothing of the test's own.
    const std::string opener = "cd '" + home.path().string() + "' && env -i PATH=\"$PATH\" HOME='" + home.path().string() +
                               "' XDG_RUNTIME_DIR='" + home.path().string() + "' DISPLAY=" + xvfb.display() +
                               " DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "' QT_QPA_PLATFORM=xcb TK_LOG_STDERR=1" +
                               " xdg-open tarnwick://about > '" + (home.path() / "xdg-open.log").string() + "' 2>&1";
    auto start = std::chrono::steady_clock::now();
    const int status = std::system(opener.c_str());
    EXPECT_EQ(status, 0) << readFile(home.path() / "xdg-open.log");
    EXPECT_TRUE(aboutWindowWithin(person, 2s)) << "after " << since(start).count() << " s among " << person.titles();
    // The copy xdg-open started handed the URL over and ended at once; a
    // sanitizer build's start and exit alone take about 2 s.
    EXPECT_LT(since(start).count(), 6.0);
    EXPECT_TRUE(first.waitForError("received URL tarnwick://about", 5s)) << first.standardError();

    // The same link given to the program itself.
    ASSERT_TRUE(first.waitForError("[window] the about window is open", 5s));
    start = std::chrono::steady_clock::now();
    AppProcess second(home.path(), {"tarnwick://about"}, environment);
    EXPECT_EQ(second.waitForExit(6s), 0) << second.standardError();
    EXPECT_LT(since(start).count(), 6.0);
    first.terminate();
    EXPECT_TRUE(first.waitForExit(10s));
}


TEST(AppURLHandler, AConnectLinkToAnotherReceiverAllowedInItsQuestionDialsIt) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    // The other receiver, at another address of this machine's loopback.
    peer::ReceiverPeerConfig config;
    config.port = 54321;
    config.bindAddress = "127.0.0.2";
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Other peer", 1280, 800, 0});
    peer::ReceiverPeer other(std::move(config));
    ASSERT_TRUE(other.start());
    rig.start("", {{"QT_QPA_PLATFORM", "xcb"}});  // its question on the screen, as a person sees it
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    Person person(rig.xvfb.display());
    ASSERT_TRUE(person.ok());

    const std::string link = "tarnwick://connect?receiver=127.0.0.2&localip=127.0.0.1";
    AppProcess opener(rig.folder.path(), {link},
                      {{"DISPLAY", rig.xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"},
                       {"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()}, {"TK_LOG_STDERR", "0"}});
    std::optional<xcb_window_t> question;
    for (auto until = std::chrono::steady_clock::now() + 8s; !question && std::chrono::steady_clock::now() < until;) {
        question = person.windowTitled("Connect to the iMac?");
        if (!question) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(question) << "no question among " << person.titles() << "\n" << rig.tail();
    EXPECT_EQ(other.connectionsSeen(), 0u) << "nothing dials before the person allows it";
    ASSERT_TRUE(person.pressIn(*question, kReturn));  // its default button: Allow

    // The copy that carried the link did not wait on the person: it said who decides.
    EXPECT_EQ(opener.waitForExit(10s), 0) << opener.standardError();
    EXPECT_EQ(opener.standardError(), "tarnwick: handed to the running Tarnwick (pid " + std::to_string(rig.app->pid()) +
                                          "): " + link + " — the person decides: Connect to the iMac?\n");
    EXPECT_TRUE(rig.app->waitForError("[automation] leaving 127.0.0.1 for 127.0.0.2", 5s)) << rig.tail();
    EXPECT_TRUE(rig.app->waitForError(
        "[automation] connecting to 127.0.0.2 from 127.0.0.1 via networkLink, extendedDesktop, standard1440p", 5s))
        << rig.tail();
    EXPECT_TRUE(other.waitUntil([&] { return other.picture().appliedPackets() > 0; }, 30s))
        << "the other receiver got no picture\n" << rig.tail();
    EXPECT_TRUE(rig.app->waitForError("127.0.0.2: streaming", 10s)) << rig.tail();
    EXPECT_TRUE(rig.peer->waitUntil([&] { return rig.peer->endsOfStream() > 0; }, 5s)) << "the first stream went on";
}

}  // namespace
}  // namespace tarnwick::testing
