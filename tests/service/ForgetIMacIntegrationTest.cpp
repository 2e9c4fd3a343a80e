// Forgetting one of two paired iMacs over the real Secret Service: a private
// D-Bus session with its own gnome-keyring-daemon; this test program runs
// again inside it to forget, and secret-tool reads the items back from
// outside the app.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "pairing/PairingStore.hpp"
#include "platform/Environment.hpp"
#include "platform/Keychain.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ForgetFixture.hpp"
#include "tests/support/PrivateKeyringSession.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

namespace {

// Tells the two runs of this program apart: the outer test skips when it is set, the inner one
// unless it says "forget".
constexpr const char* kPhase = "TARNWICK_SERVICE_KEYRING_PHASE";
constexpr const char* kShared = "TARNWICK_SERVICE_KEYRING_SHARED";

std::filesystem::path sharedFolder() { return Environment::value(kShared); }

}  // namespace

TEST(ForgetIMacIntegration, TheOtherPinAndTheIdentityStayInTheKeyring) {
    if (Environment::isSet(kPhase)) GTEST_SKIP() << "already inside the private keyring session";
    if (const char* missing = tarnwick::testing::missingKeyringProgram()) GTEST_SKIP() << missing << " is not installed";
    if (!tarnwick::testing::hasProgram("secret-tool")) GTEST_SKIP() << "secret-tool is not installed";

    tarnwick::testing::TempDir dir;
    std::error_code ec;
    // The path of the running program itself, so that the script starts this same binary inside
    // the private session.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    // The service and account names are spelled out here, so they must match those the pairing
    // store writes under, or the lookups find nothing.
    const std::string lookup = "secret-tool lookup service app.tarnwick.pairing account ";
    std::ostringstream body;
    // The folder is exported for the script, while the phase is set for the one command that runs
    // the inner test. The lookups come after it, so they read the keyring as the forget left it.
    body << "export " << kShared << "='" << dir.path().string() << "'\n"
         << kPhase << "=forget '" << self.string() << "' --gtest_filter=ForgetIMacIntegrationPhase.forget\n"
         << lookup << "receivers-v2 > '" << (dir / "receivers.json").string() << "'\n"
         << lookup << "identity-x25519 > '" << (dir / "identity.bin").string() << "'\n";
    const auto run = tarnwick::testing::runInPrivateKeyringSession(dir.path(), body.str());
    if (run.couldNotStart()) GTEST_SKIP() << "no private Secret Service could start:\n" << run.log;
    ASSERT_EQ(run.status, 0) << run.log;
    const auto& output = run.log;
    // An exit status of 0 is not enough: a skipped test, or a filter that matches none, also ends
    // with 0. Only a test that ran and passed prints this line.
    ASSERT_NE(output.find("[       OK ] ForgetIMacIntegrationPhase.forget"), std::string::npos) << output;

    std::ifstream records(dir / "records.txt");
    std::string forgotten, kept;
    // The order matters: the inner test writes the forgotten record first, then the kept one.
    records >> forgotten >> kept;
    ASSERT_FALSE(kept.empty());
    const auto pins = nlohmann::json::parse(tarnwick::testing::readFile(dir / "receivers.json")).at("receivers");
    std::vector<std::string> ids;
    for (const auto& pin : pins) ids.push_back(pin.at("recordID").get<std::string>());
    // Comparing the whole list checks both halves at once: the forgotten pin is gone and the other
    // is still there.
    EXPECT_EQ(ids, std::vector<std::string>{kept}) << pins.dump();
    EXPECT_FALSE(tarnwick::testing::readFile(dir / "identity.bin").empty()) << "this machine's identity stays";
}

TEST(ForgetIMacIntegrationPhase, forget) {
    if (Environment::get(kPhase) != std::optional<std::string>("forget")) GTEST_SKIP() << "a phase of the keyring test";
    // Declared before the fixture so that it is destroyed after it, since the setup holds a plain
    // pointer to it.
    PairingCoordinator pairing(std::make_shared<KeychainSecretStore>(std::string(kPairingKeychainService), false,
                                                                     makeSecretServiceKeychain()));
    tarnwick::testing::ServiceFixture f;
    tarnwick::testing::TwoPairedIMacs imacs(f, pairing);
    ASSERT_EQ(pairing.store().loadReceivers().size(), 2u);
    f.service->forgetIMac(imacs.first, true);
    f.pump();
    // The fixture still owns the forgotten session, so its record can be read after it has left
    // the service's list. The temporary stream closes at the end of the statement, which puts the
    // file on disk for the outer test.
    std::ofstream(sharedFolder() / "records.txt") << imacs.first->wiring.pairingRecordID << "\n"
                                                  << imacs.second->wiring.pairingRecordID << "\n";
    EXPECT_EQ(f.service->sessions.get().size(), 1u);
}
