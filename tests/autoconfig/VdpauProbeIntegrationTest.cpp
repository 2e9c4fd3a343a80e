// The VDPAU probe against a private Xvfb leaves the process's standard error
// as it is: a line written there while the loader runs (the fake driver's
// own, standing for another thread's) arrives; with no driver to load the
// loader is not asked, so it writes nothing either.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "autoconfig/linux/HardwareDecoders.hpp"
#include "platform/Environment.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

// Standard error goes to a file for the object's life.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const std::filesystem::path& file)
        : file_(file), saved_(::dup(STDERR_FILENO)) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedStandardError() { restore(); }
    std::string text() {
        restore();
        return testing::readFile(file_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path file_;
    int saved_;
};

struct Case {
    const char* what;
    const char* driverPath;  // nullptr: an empty folder
    const char* expected;    // what standard error holds afterwards
};

TEST(VdpauProbeIntegrationTest, StandardErrorStaysThisProcesssOwn) {
    testing::XvfbServer server(640, 480);
    if (!server.started()) GTEST_SKIP() << "no Xvfb: " << server.failure();
    testing::TempDir folder;
    std::filesystem::create_directories(folder / "no-drivers");
    const Case cases[] = {
        {"a driver to load", TARNWICK_FAKE_VDPAU_DRIVERS, "fake VDPAU driver loaded\n"},
        {"no driver", nullptr, ""},
    };
    Environment::set("DISPLAY", server.display());
    Environment::set("VDPAU_DRIVER", "tarnfake");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Environment::set("VDPAU_DRIVER_PATH", c.driverPath ? std::string(c.driverPath) : (folder / "no-drivers").string());
        CapturedStandardError captured(folder / "stderr");
        EXPECT_FALSE(vdpauDeviceOpens());
        const std::string text = captured.text();
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        if (!c.driverPath) {
            EXPECT_EQ(text, "");
        }
    }
    Environment::unset("VDPAU_DRIVER");
    Environment::unset("VDPAU_DRIVER_PATH");
}

}  // namespace
}  // namespace tarnwick
