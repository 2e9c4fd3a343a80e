// The keychain's Secret Service backend on a private session bus:
//  - against gnome-keyring that was never given a login password: the service
//    answers but has no unlocked default keyring, which a store reports as
//    such, apart from a bus where no Secret Service answers at all;
//  - against the tests' own Secret Service, whose first store waits at the
//    keyring's prompt until the person answers: every other call goes on
//    meanwhile, and a change of the same item waits for that store's outcome;
//    and whose locked login keyring asks to be unlocked for a removal: a quiet
//    read of that item says it is locked meanwhile, the removal is done once
//    the person unlocks, and fails when they cancel.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/Environment.hpp"
#include "platform/Keychain.hpp"
#include "tests/support/FakeSecretService.hpp"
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

TEST(SecretServiceKeychain, CallsGoOnWhileAnotherCallWaitsAtTheKeyringsPrompt) {
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    testing::TempDir folder;
    // Before the service: a call that still waits when the test stops returns
    // once the service has gone, and only then is its future waited for.
    std::future<void> storing;
    std::vector<std::future<void>> running;
    std::future<bool> adding;
    testing::FakeSecretService service(folder.path(), bus.address());
    if (!service.failure().empty()) GTEST_SKIP() << service.failure();
    Environment::set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    Environment::unset("DISPLAY");
    const std::shared_ptr<Keychain> keychain = makeSecretServiceKeychain();
    const std::string app = "app.tarnwick.test";

    // The first store asks for the login keyring, and its prompt stays open.
    storing = std::async(std::launch::async, [keychain, app] { keychain->write(app, "identity", Bytes{1, 2, 3}); });
    ASSERT_TRUE(service.promptOpens(10s)) << service.said();

    struct Call {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Call> calls = {
        {"a quiet read of another item", [keychain, app] { EXPECT_FALSE(keychain->read(app, "nudge", true)); }},
        {"a quiet read of the item being stored", [keychain, app] { EXPECT_FALSE(keychain->read(app, "identity", true)); }},
        {"a plain read of another item", [keychain] { EXPECT_FALSE(keychain->read("app.tarnwick.other", "key", false)); }},
        {"the removal of another item", [keychain, app] { keychain->remove(app, "sign-in"); }},
    };
    for (const auto& call : calls) {
        running.push_back(std::async(std::launch::async, call.run));
        EXPECT_EQ(running.back().wait_for(2s), std::future_status::ready)
            << call.what << " waits for the other call's prompt";
    }
    // A change of the same item takes its turn after the store and sees what it stored.
    adding = std::async(std::launch::async, [keychain, app] { return keychain->addIfAbsent(app, "identity", Bytes{9}); });
    EXPECT_EQ(adding.wait_for(300ms), std::future_status::timeout) << "the add did not wait for the store's outcome";
    EXPECT_EQ(storing.wait_for(0s), std::future_status::timeout) << "the store went through without its prompt";

    ASSERT_TRUE(service.answer()) << service.said();  // the person made the login keyring
    ASSERT_EQ(storing.wait_for(10s), std::future_status::ready);
    EXPECT_NO_THROW(storing.get());
    ASSERT_EQ(adding.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(adding.get()) << "the add replaced the stored item";
    EXPECT_EQ(keychain->read(app, "identity", true), (Bytes{1, 2, 3}));
    for (auto& call : running) call.wait();
}

TEST(SecretServiceKeychain, ARemovalFromALockedKeyringWaitsForThePersonAndQuietReadsDoNot) {
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    testing::TempDir folder;
    std::future<std::optional<KeychainStatus>> removing, reading;  // before the service, as above
    testing::FakeSecretService service(folder.path(), bus.address(), {"app.tarnwick.nudge/nudge:service:Den"});
    if (!service.failure().empty()) GTEST_SKIP() << service.failure();
    Environment::set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    Environment::unset("DISPLAY");
    const std::shared_ptr<Keychain> keychain = makeSecretServiceKeychain();
    auto status = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const KeychainError& e) {
            return std::optional<KeychainStatus>(e.code());
        }
        return std::optional<KeychainStatus>();
    };
    auto quietRead = [keychain] { keychain->read("app.tarnwick.nudge", "nudge:service:Den", true); };
    auto removal = [keychain, status] {
        return status([keychain] { keychain->remove("app.tarnwick.nudge", "nudge:service:Den"); });
    };

    // The person cancels the unlock: the item stays, and the removal says so.
    removing = std::async(std::launch::async, removal);
    ASSERT_TRUE(service.promptOpens(10s)) << "the removal did not ask to unlock the keyring\n" << service.said();
    reading = std::async(std::launch::async, [quietRead, status] { return status(quietRead); });
    ASSERT_EQ(reading.wait_for(2s), std::future_status::ready) << "the quiet read waits for the removal's prompt";
    EXPECT_EQ(reading.get(), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(removing.wait_for(0s), std::future_status::timeout) << "the removal went through a locked keyring";
    ASSERT_TRUE(service.dismiss()) << service.said();
    ASSERT_EQ(removing.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(removing.get(), KeychainStatus::userCanceled) << "a removal the person refused was reported as done";
    EXPECT_EQ(status(quietRead), KeychainStatus::interactionNotAllowed) << "the item went without an unlock";

    // The person unlocks: the item goes.
    removing = std::async(std::launch::async, removal);
    ASSERT_TRUE(service.waitFor("prompt waiting", 10s, 2)) << service.said();
    ASSERT_TRUE(service.answer()) << service.said();
    ASSERT_EQ(removing.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(removing.get(), std::nullopt);
    EXPECT_TRUE(service.waitFor("removed an item", 5s)) << service.said();
    EXPECT_FALSE(keychain->read("app.tarnwick.nudge", "nudge:service:Den", true));
}

}  // namespace
}  // namespace tarnwick
