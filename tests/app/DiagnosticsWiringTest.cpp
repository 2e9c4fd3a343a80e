// The Help menu's logs export as the app assembles it: this machine's
// redaction, the Downloads folder of the (throw-away) home and the zip program;
// and a session's clock rows reaching the daily clock log in the logs folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/DiagnosticsWiring.hpp"
#include "app/HelpMenuWiring.hpp"
#include "diagnostics/HealthLog.hpp"
#include "platform/Clock.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "platform/HomePaths.hpp"
#include "platform/PumpedQueue.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;

namespace tarnwick {
namespace {

TEST(DiagnosticsWiring, ExportLogsWithoutASessionLeavesAnArchiveInDownloads) {
    if (!fs::exists("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
    HelpMenuPorts ports;
    wireDiagnosticsHelp(ports, makeAppDiagnostics());
    ASSERT_TRUE(ports.exportLogs && ports.sendReport && ports.copyReport);
    const fs::path downloads = HomePaths::downloads();
    fs::remove_all(downloads);
    testing::LogRecorder lines;
    auto main = testing::mainQueue();
    ports.exportLogs({}, DisplaySenderLanguage::english, nullptr, main);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!lines.contains("[logs] ") && std::chrono::steady_clock::now() < deadline) {
        main->runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the archive is made on a worker queue
    }
    ASSERT_TRUE(lines.contains("[logs] the bundle is at " + downloads.string() + "/Tarnwick-logs-"));
    size_t archives = 0;
    for (const auto& entry : fs::directory_iterator(downloads)) {
        EXPECT_EQ(entry.path().extension(), ".zip");
        ++archives;
    }
    EXPECT_EQ(archives, 1u);
}

TEST(DiagnosticsWiring, ASessionsClockRowsReachTheDailyClockLog) {
    auto diagnostics = makeAppDiagnostics();
    DisplaySenderSessionHost host;
    wireSessionDiagnostics(host, diagnostics);
    const fs::path folder = HomePaths::logs() / "Tarnwick";
    fs::remove_all(folder);
    HealthClockEvent event;
    event.time = wallClockSeconds();
    event.sessionID = "health-9";
    event.verdict = "steady";
    event.spanSeconds = 10;
    event.frames = 600;
    event.phases = {150, 150, 150, 150};
    host.neighbours.diagnostics.clockRow(event);
    host.neighbours.diagnostics.sessionEnded("health-9");  // the end writes what is pending
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.empty() && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().filename().string().starts_with("clock-")) text = testing::readFile(entry.path());
        if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the log's own queue writes
    }
    ASSERT_EQ(text.rfind(HealthLog::clockHeader(), 0), 0u) << text;
    EXPECT_NE(text.find(R"(,"health-9","steady","10.0","600",)"), std::string::npos) << text;
}

// The bundle's system.txt speaks of this Linux computer: its kernel, its
// distribution and the model its firmware gives, never a Mac or macOS.
TEST(DiagnosticsWiring, TheSystemTextDescribesThisLinuxComputer) {
    testing::TempDir root;
    auto write = [&](const char* place, const std::string& text) {
        fs::create_directories((root.path() / place).parent_path());
        std::ofstream(root.path() / place) << text;
    };
    const std::string bare = diagnosticsSystemText(root.path());
    EXPECT_TRUE(bare.starts_with("System: Linux (kernel version unknown)\nApp build: ")) << bare;
    write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    write("sys/class/dmi/id/product_name", "ThinkPad X1 Carbon\n");
    const std::string text = diagnosticsSystemText(root.path());
    EXPECT_TRUE(text.starts_with("System: Linux 6.1.0-18-amd64\nDistribution: Debian GNU/Linux 12 (bookworm)\n"
                                 "Computer: ThinkPad X1 Carbon\nApp build: "))
        << text;
    EXPECT_EQ(text.find("Mac"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The names a logs bundle leaves out: an iMac known only from the saved
// settings (an earlier run, not found now) and one forgotten meanwhile; the
// model's family name is no one's name.
TEST(DiagnosticsWiring, TheBundleLeavesOutIMacsKnownFromTheSettingsAndForgottenOnes) {
    testing::ServiceFixture f;
    auto service = f.start();
    service->addSession(TransportKind::networkLink);
    f.pump();
    auto forgotten = service->sessions.get()[1];
    MonitorDisplayProfile profile;
    profile.receiverName = "Den iMac";
    forgotten->receiver.activeProfile = profile;
    storeIdentityDictionary(*f.defaults, kReceiverIdentityPinsKey,
                            {{"address:192.0.2.4", "receiver:Attic iMac"}, {"computer:iMac", "uuid:X"}});
    bool done = false;
    service->forgetIMac(forgotten, true, [&](bool) { done = true; });
    f.pump();
    ASSERT_TRUE(done);
    const auto names = knownIMacNames(*service);
    auto has = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    EXPECT_TRUE(has("Attic iMac")) << "kept in the settings";
    EXPECT_TRUE(has("Den iMac")) << "forgotten this run";
    EXPECT_FALSE(has("iMac")) << "a family name";
}

}  // namespace
}  // namespace tarnwick
