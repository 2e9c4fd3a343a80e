// The keychain's Secret Service backend against gnome-keyring on a private
// session bus that was never given a login password: the service answers but
// has no unlocked default keyring, which a store reports as such, apart from
// a bus where no Secret Service answers at all.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/Environment.hpp"
#include "platform/Keychain.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

bool hasSecretService(const std::string& address) {
    const std::string command = "dbus-send --bus='" + address +
                                "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
                                "| grep -q 'boolean true'";
    return std::system(command.c_str()) == 0;
}

KeychainStatus storeFailure(Keychain& keychain) {
    try {
        keychain.write("app.tarnwick.test", "account", Bytes{1, 2, 3});
    } catch (const KeychainError& e) {
        return e.code();
    }
    ADD_FAILURE() << "the store went through";
    return KeychainStatus::failed;
}

TEST(SecretServiceKeychain, AServiceWithoutAnUnlockedLoginKeyringIsToldApartFromNoService) {
    for (const char* program : {"gnome-keyring-daemon", "dbus-send", "dbus-daemon"})
        if (!testing::hasProgram(program)) GTEST_SKIP() << program << " is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    testing::TempDir home;
    const std::string runtime = (home.path() / "run").string();
    std::filesystem::create_directories(runtime);
    // No password on its input: the daemon makes no login keyring and unlocks nothing.
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::unsetenv("DISPLAY");
        ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--components=secrets", nullptr);
        ::_exit(127);
    }
    ASSERT_GT(daemon, 0);
    bool answers = false;
    for (auto until = std::chrono::steady_clock::now() + 10s; !answers && std::chrono::steady_clock::now() < until;) {
        answers = hasSecretService(bus.address());
        if (!answers) std::this_thread::sleep_for(100ms);
    }
    if (!answers) {
        ::kill(daemon, SIGTERM);
        ::waitpid(daemon, nullptr, 0);
        GTEST_SKIP() << "gnome-keyring did not answer on the private bus";
    }
    Environment::set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    Environment::unset("DISPLAY");
    auto keychain = makeSecretServiceKeychain();
    EXPECT_EQ(storeFailure(*keychain), KeychainStatus::noUnlockedCollection);

    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    for (auto until = std::chrono::steady_clock::now() + 5s;
         hasSecretService(bus.address()) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(storeFailure(*keychain), KeychainStatus::serviceUnavailable);
}

}  // namespace
}  // namespace tarnwick
