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

    controller->refresh();
    main->runUntilIdle();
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
    main->runUntilIdle();
    EXPECT_EQ(next->activation.get().state, CameraActivationState::of(Case::on));
}

// Another copy's camera whose extension is slow to answer when this copy
// asks (a busy machine): this copy waits for its answer and names the copy
// that serves it; it neither takes over that copy's entry nor starts an
// extension of its own beside it.
TEST(CameraActivation, AnExtensionSlowToAnswerIsWaitedForBeforeWhoseCameraItIsIsDecided) {
    RuntimeFolder runtime;
    const auto socket = cameraExtensionSocketPath();
    ASSERT_TRUE(socket);
    TempDir folder;
    const auto other = folder / "tarnwick";
    std::error_code error;
    std::filesystem::create_hard_link(appBinary(), other, error);
    if (error) std::filesystem::copy_file(appBinary(), other, error);
    std::filesystem::copy_file(appBinary().parent_path() / "libTarnCameraExtension.so",
                               folder / "libTarnCameraExtension.so", error);
    auto main = mainQueue();
    using Case = CameraActivationState::Case;
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        return waitFor([&] {
            main->advance(0.01);  // the manual clock keeps pace with real time
            return done();
        }, 20s);
    };

    // The other copy turns the camera on.
    CameraSystem otherSystem = CameraSystem::forExecutable(main, other);
    auto otherController = std::make_shared<CameraExtensionController>(otherSystem.facts, CameraExtensionSystem{}, nullptr);
    otherController->setSystem(otherSystem.extensionManager(otherController));
    otherController->activate();
    const bool on = pumpUntil([&] { return otherController->activation.get().state == CameraActivationState::of(Case::on); });
    const pid_t extension = socketServerProcess(*socket);
    struct End {
        pid_t pid;
        std::string socket;
        ~End() {
            if (pid <= 0) return;
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGTERM);
            waitFor([this] { return !cameraExtensionAnswers(socket); });
        }
    } end{extension, *socket};
    ASSERT_TRUE(on) << "the other copy's extension did not answer";
    ASSERT_GT(extension, 0);
    const auto entry = CameraActivationRecord::forIdentifier(otherSystem.facts.identifier);
    ASSERT_TRUE(entry.startsExecutable(other));

    // Its extension is held for a moment while this copy asks whose the camera is.
    ASSERT_EQ(::kill(extension, SIGSTOP), 0);
    std::thread busy([extension] {
        std::this_thread::sleep_for(1500ms);
        ::kill(extension, SIGCONT);
    });
    CameraSystem system = CameraSystem::forExecutable(main, appBinary());
    auto controller = std::make_shared<CameraExtensionController>(system.facts, CameraExtensionSystem{}, nullptr);
    controller->setSystem(system.extensionManager(controller));
    controller->refresh();
    const bool decided = pumpUntil([&] { return controller->pendingCount() == 0; });
    busy.join();
    ASSERT_TRUE(decided);
    EXPECT_EQ(controller->activation.get().state, CameraActivationState::servedByOtherCopy(other.string()));
    EXPECT_TRUE(entry.startsExecutable(other)) << "this copy took over the other copy's entry";
    EXPECT_EQ(socketServerProcess(*socket), extension);
    std::this_thread::sleep_for(1s);  // an extension this copy started would be up by now
    EXPECT_EQ(socketServerProcess(*socket), extension);
}

}  // namespace
