// A `tarnwick://` link opened on a bare window manager's desktop, as a person
// meets it: under a private Xvfb, home and session bus, with a first copy
// running (it wrote its handler entry and named itself the handler),
// `xdg-open` without a known desktop runs the entry's Exec line itself; the
// copy that starts hands the URL over at once and the about window comes up.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/app/AppProcess.hpp"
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

}  // namespace
}  // namespace tarnwick::testing
