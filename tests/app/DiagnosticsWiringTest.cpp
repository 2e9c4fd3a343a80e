// The Help menu's logs export as the app assembles it: this machine's
// redaction, the Downloads folder of the (throw-away) home and the zip program.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/DiagnosticsWiring.hpp"
#include "app/HelpMenuWiring.hpp"
#include "platform/HomePaths.hpp"
#include "platform/PumpedQueue.hpp"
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
    ports.exportLogs(nullptr, main);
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

}  // namespace
}  // namespace tarnwick
