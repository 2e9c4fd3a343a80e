// The pairing store over the real Secret Service: a private D-Bus session with
// its own gnome-keyring-daemon, and this test program run again inside it, once
// per phase, as the app would run across a restart.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "pairing/PairingCoordinator.hpp"
#include "pairing/PairingStore.hpp"
#include "platform/Environment.hpp"
#include "tests/support/PrivateKeyringSession.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

namespace {

// Tells a child run which phase it is; the outer test refuses to start when it is set.
constexpr const char* kPhase = "TARNWICK_KEYRING_PHASE";
constexpr const char* kShared = "TARNWICK_KEYRING_SHARED";
const Bytes kReceiverKey(32, 0x42);

// Each call builds a new store object, so callers meet only through what the Secret Service holds.
std::shared_ptr<KeychainSecretStore> realSecrets() {
    return std::make_shared<KeychainSecretStore>(std::string(kPairingKeychainService), false, makeSecretServiceKeychain());
}

// Carries the public key from the write process to the read process. It needs the shared directory
// variable, which the script exports.
std::filesystem::path sharedFile() { return std::filesystem::path(Environment::value(kShared)) / "identity-public.hex"; }

bool inPhase(const char* phase) { return Environment::get(kPhase) == phase; }

}  // namespace

// Writes a shell script that runs this same program three times in one private session: write,
// read and, after the default collection is locked, locked. Separate processes ensure that the
// read phase sees only what was really stored.
TEST(PairingStoreIntegrationTest, PinsAndIdentitySurviveARestartOverTheSecretService) {
    if (Environment::isSet(kPhase)) GTEST_SKIP() << "already inside the private keyring session";
    if (const char* missing = tarnwick::testing::missingKeyringProgram()) GTEST_SKIP() << missing << " is not installed";

    tarnwick::testing::TempDir dir;
    std::error_code ec;
    // The resolved path lets the script start this binary whatever its working directory is.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    std::ostringstream body;
    // The phase word serves both as the variable's value and as the test name in the filter, so
    // the names of the phase tests must match the strings they pass to inPhase.
    body << "export " << kShared << "='" << dir.path().string() << "'\n"
         << "for phase in write read; do\n"
         << "  " << kPhase << "=$phase '" << self.string() << "' --gtest_filter=PairingStoreIntegrationPhase.$phase\n"
         << "done\n"
         << "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
            "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null\n"
         << kPhase << "=locked '" << self.string() << "' --gtest_filter=PairingStoreIntegrationPhase.locked\n";
    const auto run = tarnwick::testing::runInPrivateKeyringSession(dir.path(), body.str());
    // A machine that cannot start the session skips the test, while a failure inside the session
    // still counts.
    if (run.couldNotStart()) GTEST_SKIP() << "no private Secret Service could start:\n" << run.log;
    EXPECT_EQ(run.status, 0) << run.log;
    const auto& output = run.log;
    // Each phase really ran (a skipped phase would not fail the script).
    EXPECT_NE(output.find("[       OK ] PairingStoreIntegrationPhase.write"), std::string::npos) << output;
    // The searched text must match gtest's own result line, including the padding inside the
    // brackets.
    EXPECT_NE(output.find("[       OK ] PairingStoreIntegrationPhase.read"), std::string::npos) << output;
    EXPECT_NE(output.find("[       OK ] PairingStoreIntegrationPhase.locked"), std::string::npos) << output;
}

// Must run first and on an empty keyring, as its first check shows. It leaves a pin, an identity
// and the public key file for the read phase.
TEST(PairingStoreIntegrationPhase, write) {
    if (!inPhase("write")) GTEST_SKIP() << "a phase of the Secret Service test";
    auto secrets = realSecrets();
    PairingStore store(secrets);
    EXPECT_TRUE(store.loadReceivers().empty());
    store.pin("rec-1", kReceiverKey, "Studio", 1700000000.9);
    // Encoding the loaded list again must give the stored bytes exactly, so loading loses nothing.
    EXPECT_EQ(stringOf(*secrets->read(kReceiversAccount)), PairingStore::encodeReceivers(store.loadReceivers()));

    // Two first uses at once end with one key.
    std::vector<NoiseKeyPair> identities(2);
    // Each thread has its own store and writes its own element of a vector already sized, so no
    // lock is needed in the test.
    std::thread a([&] { identities[0] = PairingStore(realSecrets()).loadOrCreateIdentity(); });
    std::thread b([&] { identities[1] = PairingStore(realSecrets()).loadOrCreateIdentity(); });
    a.join();
    b.join();
    EXPECT_EQ(identities[0], identities[1]);
    EXPECT_EQ(store.identityKeyPair(), identities[0]);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next phase reads it. No newline is added, because the reader compares the whole text.
    std::ofstream(sharedFile()) << toHex(identities[0].publicKey);

    // Items of another service never collide with ours.
    KeychainSecretStore drive("app.tarnwick.drive", false, makeSecretServiceKeychain());
    EXPECT_EQ(drive.read(kReceiversAccount), std::nullopt);
}

TEST(PairingStoreIntegrationPhase, read) {
    if (!inPhase("read")) GTEST_SKIP() << "a phase of the Secret Service test";
    PairingStore store(realSecrets());
    auto pin = store.receiver("rec-1");
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->publicKey, kReceiverKey);
    // The pin was made with 1700000000.9, so the fraction is cut off rather than rounded up.
    EXPECT_EQ(pin->pairedAt, 1700000000.0);
    auto identity = store.identityKeyPair();
    ASSERT_TRUE(identity);
    EXPECT_EQ(toHex(identity->publicKey), tarnwick::testing::readFile(sharedFile()));
    // A quiet read of an unlocked keyring answers normally.
    PairingStore quiet(std::make_shared<QuietPairingSecrets>(realSecrets()));
    EXPECT_TRUE(quiet.receiver("rec-1").has_value());
}

// Depends on the script having locked the default collection just before this run. The item
// exists, so an answer of "no pin" would be wrong too: the lock must surface as an error.
TEST(PairingStoreIntegrationPhase, locked) {
    if (!inPhase("locked")) GTEST_SKIP() << "a phase of the Secret Service test";
    PairingCoordinator coordinator(realSecrets());
    try {
        // A quiet read may not wait for an unlock prompt, which nobody could answer here.
        coordinator.pinnedReceiver("rec-1", /*quiet=*/true);
        FAIL() << "a locked keyring read quietly must not answer";
    } catch (const std::exception& e) {
        EXPECT_EQ(PairingStoreFailure::from(e), PairingStoreFailure::of(PairingStoreFailure::Case::keychainLocked))
            << e.what();
    }
}
