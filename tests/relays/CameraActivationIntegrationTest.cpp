// The camera's activation on Linux: asking to activate starts the app's own
// executable in its camera mode, the controller goes on once the extension
// answers, and a refresh finds it there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/CameraActivationRecord.hpp"
#include "app/CameraWiring.hpp"
#include "platform/Environment.hpp"
#include "platform/PumpedQueue.hpp"
#include "relays/CameraHardware.hpp"
#include "tests/support/SocketServerProcess.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/relays/CameraReader.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

class RuntimeFolder {
public:
    RuntimeFolder() : previous_(Environment::get("XDG_RUNTIME_DIR")) {
        std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all);
        Environment::set("XDG_RUNTIME_DIR", folder_.path().string());
    }
    ~RuntimeFolder() {
        if (previous_)
            Environment::set("XDG_RUNTIME_DIR", *previous_);
        else
            Environment::unset("XDG_RUNTIME_DIR");
    }

private:
    TempDir folder_;
    std::optional<std::string> previous_;
};

TEST(CameraActivation, ActivatingStartsTheAppsOwnExecutableInItsCameraMode) {
    RuntimeFolder runtime;
    const auto socket = cameraExtensionSocketPath();
    ASSERT_TRUE(socket);
    auto main = mainQueue();
    CameraSystem system = CameraSystem::forExecutable(main, appBinary());
    ASSERT_TRUE(system.facts.hasExtension) << "the extension library beside " << appBinary();
    std::vector<bool> running;
    auto controller = std::make_shared<CameraExtensionController>(system.facts, CameraExtensionSystem{},
                                                                  [&running](bool on) { running.push_back(on); });
    controller->setSystem(system.extensionManager(controller));
    using Case = CameraActivationState::Case;

    // The extension is asked off the main queue; its answer comes back there.
    const auto decided = [&](CameraExtensionController& c) {
        return waitFor([&] {
            main->runUntilIdle();
            return c.pendingCount() == 0;
        });
    };
    controller->refresh();
    ASSERT_TRUE(decided(*controller));
    EXPECT_EQ(controller->activation.get().state, CameraActivationState::of(Case::notInstalled)) << "nothing answers yet";

    controller->activate();
    // The manual clock keeps pace with real time: the extension has the app's own time to answer.
    const bool on = waitFor(
        [&] {
            main->advance(0.01);
            return controller->activation.get().state == CameraActivationState::of(Case::on);
        },
        15s);
    const pid_t extension = socketServerProcess(*socket);
    struct End {
        pid_t pid;
        std::string socket;
        ~End() {
            if (pid > 0) ::kill(pid, SIGTERM);
            waitFor([this] { return !cameraExtensionAnswers(socket); });
        }
    } end{extension, *socket};
    ASSERT_TRUE(on) << "the extension did not answer; state " << int(controller->activation.get().state.state)
                    << " failure " << int(controller->activation.get().state.failure) << " pending "
                    << controller->pendingCount() << " answers " << cameraExtensionAnswers(*socket);
    EXPECT_EQ(running.back(), true) << "the bridge runs while the extension is on";
    ASSERT_GT(extension, 0);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(extension) + "/exe"), appBinary());

    // A second controller, as at the app's next start, finds it on by a refresh.
    auto next = std::make_shared<CameraExtensionController>(system.facts, CameraExtensionSystem{}, nullptr);
    next->setSystem(system.extensionManager(next));
    next->refresh();
    ASSERT_TRUE(decided(*next));
    EXPECT_EQ(next->activation.get().state, CameraActivationState::of(Case::on));
}

// The camera extensions `executable` runs (in its camera mode) for the socket
// at `socket` (their runtime folder's), whatever other tests run beside.
std::vector<pid_t> extensionsOf(const std::filesystem::path& executable, const std::string& socket) {
    const std::string runtime =
        "XDG_RUNTIME_DIR=" + std::filesystem::path(socket).parent_path().parent_path().string() + std::string(1, '\0');
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path() / "exe", unreadable) != executable) continue;
        const std::string arguments = readFile(entry.path() / "cmdline");
        if (arguments.find("--camera-extension") == std::string::npos) continue;
        if (readFile(entry.path() / "environ").find(runtime) == std::string::npos) continue;
        found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

// Another copy of the app (another folder's executable) has turned the camera on.
class OtherCopysCamera : public ::testing::Test {
protected:
    using Case = CameraActivationState::Case;
    void SetUp() override {
        ASSERT_TRUE(socket);
        std::error_code error;
        std::filesystem::create_hard_link(appBinary(), other, error);
        if (error) std::filesystem::copy_file(appBinary(), other, error);
        std::filesystem::copy_file(appBinary().parent_path() / "libTarnCameraExtension.so",
                                   folder / "libTarnCameraExtension.so", error);
        CameraSystem otherSystem = CameraSystem::forExecutable(main, other);
        auto otherController =
            std::make_shared<CameraExtensionController>(otherSystem.facts, CameraExtensionSystem{}, nullptr);
        otherController->setSystem(otherSystem.extensionManager(otherController));
        otherController->activate();
        const bool on =
            pumpUntil([&] { return otherController->activation.get().state == CameraActivationState::of(Case::on); });
        end.pid = socketServerProcess(*socket);
        end.socket = *socket;
        ASSERT_TRUE(on) << "the other copy's extension did not answer";
        ASSERT_GT(end.pid, 0);
        entry = CameraActivationRecord::forIdentifier(otherSystem.facts.identifier).entry();
        ASSERT_TRUE(CameraActivationRecord(entry).startsExecutable(other));
    }
    // Pumps the main queue (its manual clock keeps pace with real time) until `done`.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return waitFor(
            [&] {
                main->advance(0.01);
                return done();
            },
            limit);
    }
    // This copy's controller, as the app makes it.
    std::shared_ptr<CameraExtensionController> thisCopy() {
        system = CameraSystem::forExecutable(main, appBinary());
        auto controller = std::make_shared<CameraExtensionController>(system.facts, CameraExtensionSystem{}, nullptr);
        controller->setSystem(system.extensionManager(controller));
        return controller;
    }

    RuntimeFolder runtime;
    const std::optional<std::string> socket = cameraExtensionSocketPath();
    TempDir folder;
    const std::filesystem::path other = folder / "tarnwick";
    std::shared_ptr<PumpedQueue> main = mainQueue();
    CameraSystem system;
    std::filesystem::path entry;
    struct End {
        pid_t pid = 0;
        std::string socket;
        ~End() {
            if (pid <= 0) return;
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGTERM);
            waitFor([this] { return !cameraExtensionAnswers(socket); });
        }
    } end;
};

// Its extension is slow to answer when this copy asks (a busy machine): this
// copy waits for its answer and names the copy that serves it; it neither
// takes over that copy's entry nor starts an extension of its own beside it.
TEST_F(OtherCopysCamera, AnExtensionSlowToAnswerIsWaitedForBeforeWhoseCameraItIsIsDecided) {
    const pid_t extension = end.pid;
    ASSERT_EQ(::kill(extension, SIGSTOP), 0);
    std::thread busy([extension] {
        std::this_thread::sleep_for(1500ms);
        ::kill(extension, SIGCONT);
    });
    auto controller = thisCopy();
    controller->refresh();
    const bool decided = pumpUntil([&] { return controller->pendingCount() == 0; });
    busy.join();
    ASSERT_TRUE(decided);
    EXPECT_EQ(controller->activation.get().state, CameraActivationState::servedByOtherCopy(other.string()));
    EXPECT_TRUE(CameraActivationRecord(entry).startsExecutable(other)) << "this copy took over the other copy's entry";
    EXPECT_EQ(socketServerProcess(*socket), extension);
    std::this_thread::sleep_for(1s);  // an extension this copy started would be up by now
    EXPECT_EQ(socketServerProcess(*socket), extension);
}

// Its extension takes connections and never answers (stopped): this copy's
// refresh at its start and the person's turn-on each wait for it without
// holding up the main queue, then name the copy its entry names; its entry and
// its extension stay as they are, and no extension of this copy's starts.
TEST_F(OtherCopysCamera, ASilentExtensionIsWaitedForOffTheMainQueueAndLeftAlone) {
    const pid_t extension = end.pid;
    ASSERT_EQ(::kill(extension, SIGSTOP), 0);
    const std::string entryBefore = readFile(entry);
    auto controller = thisCopy();
    for (auto ask : {&CameraExtensionController::refresh, &CameraExtensionController::activate}) {
        const auto asked = std::chrono::steady_clock::now();
        ((*controller).*ask)();
        // The person's press (or the app's start) returns at once, and so does every turn of the main queue.
        double longest = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        const bool decided = pumpUntil(
            [&] {
                const auto start = std::chrono::steady_clock::now();
                main->advance(0.01);
                longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                return controller->pendingCount() == 0;
            },
            20s);
        ASSERT_TRUE(decided);
        EXPECT_LT(longest, 0.3) << "the main queue waited for the extension";
        EXPECT_EQ(controller->activation.get().state, CameraActivationState::servedByOtherCopy(other.string()));
        EXPECT_EQ(readFile(entry), entryBefore) << "this copy rewrote the other copy's entry";
        std::this_thread::sleep_for(1s);  // an extension this copy started would be up by now
        EXPECT_EQ(extensionsOf(appBinary(), *socket), std::vector<pid_t>{}) << "this copy started an extension beside it";
        EXPECT_EQ(extensionsOf(other, *socket), std::vector<pid_t>{extension});
    }
}

}  // namespace
