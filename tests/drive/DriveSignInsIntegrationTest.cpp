// The drive's sign-in store over the real Secret Service: a private D-Bus
// session with its own gnome-keyring, this test program run again inside it,
// and secret-tool reading the item back from outside.
#include <gtest/gtest.h>

#include <sstream>

#include "drive/DriveSignIns.hpp"
#include "platform/Environment.hpp"
#include "platform/Keychain.hpp"
#include "platform/Log.hpp"
#include "tests/support/PrivateKeyringSession.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

constexpr const char* kPhase = "TARNWICK_DRIVE_KEYRING_PHASE";
constexpr const char* kKey = "0C1D2E3F-drive-record";
constexpr const char* kPassword = "pw-4c7a9e";

TEST(DriveSignInsIntegrationTest, TheSignInLivesOnlyInTheSecretServiceItem) {
    if (Environment::isSet(kPhase)) GTEST_SKIP() << "already inside the private keyring session";
    if (const char* missing = testing::missingKeyringProgram()) GTEST_SKIP() << missing << " is not installed";
    if (!testing::hasProgram("secret-tool")) GTEST_SKIP() << "secret-tool is not installed";
    testing::TempDir dir;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    std::ostringstream body;
    body << kPhase << "=keep '" << self.string() << "' --gtest_filter=DriveSignInsIntegrationPhase.keep\n"
         << "echo \"lookup: $(secret-tool lookup service app.tarnwick.imac-drive account " << kKey << ")\"\n"
         << "if grep -rqs '" << kPassword << "' \"$HOME\"/.config \"$HOME\"/Library \"$HOME\"/.local/state; then "
         << "echo 'password found in a file'; fi\n";
    const auto run = testing::runInPrivateKeyringSession(dir.path(), body.str());
    if (run.couldNotStart()) GTEST_SKIP() << "no private Secret Service could start:\n" << run.log;
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("[       OK ] DriveSignInsIntegrationPhase.keep"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find(std::string("lookup: {\"account\":\"anna\",\"password\":\"") + kPassword + "\"}"),
              std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("password found in a file"), std::string::npos) << run.log;
}

TEST(DriveSignInsIntegrationPhase, keep) {
    if (Environment::get(kPhase) != "keep") GTEST_SKIP() << "a phase of the Secret Service test";
    KeychainDriveSignIns signIns(makeSecretServiceKeychain());
    const SecretBytes password(bytesOf(kPassword));
    ASSERT_TRUE(signIns.keep(password, kKey, "anna"));
    const auto kept = signIns.keptPassword(kKey, "anna");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(stringOf(kept->view()), kPassword);
    EXPECT_FALSE(signIns.keptPassword(kKey, "bert").has_value());
    signIns.forgetIfPassword(kKey, SecretBytes(bytesOf("another")));
    EXPECT_TRUE(signIns.keptPassword(kKey, "anna").has_value()) << "another password leaves the item";
    EXPECT_FALSE(signIns.keep(SecretBytes(), kKey, "anna"));
    EXPECT_FALSE(signIns.keep(password, kKey, ""));
    EXPECT_TRUE(signIns.keptPassword(kKey, "anna").has_value()) << "a refused keep leaves the item";
    // A second store (the next run of the app) finds it again; forgetting with
    // the kept password removes it, and a fresh keep brings it back.
    KeychainDriveSignIns nextRun(makeSecretServiceKeychain());
    nextRun.forgetIfPassword(kKey, password);
    EXPECT_FALSE(signIns.keptPassword(kKey, "anna").has_value());
    ASSERT_TRUE(nextRun.keep(password, kKey, "anna"));
    Log::flush();
    EXPECT_EQ(testing::readFile(Log::logFilePath()).find(kPassword), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
