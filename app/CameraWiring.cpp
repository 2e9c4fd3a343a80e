#include "app/CameraWiring.hpp"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QUrl>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "app/AppBundle.hpp"
#include "app/CameraActivationRecord.hpp"
#include "app/MoveToApplications.hpp"
#include "app/ProductSite.hpp"
#include "platform/ChildSpawn.hpp"
#include "platform/Environment.hpp"
#include "camera-extension/TarnCameraExtension.h"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "relays/CameraBridge.hpp"
#include "relays/CameraHardware.hpp"
#include "relays/CameraPacketHandler.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {

constexpr const char* kCameraExtensionMode = "--camera-extension";
constexpr const char* kLibraryName = "libTarnCameraExtension.so";
constexpr double kActivationWaitSeconds = 10.0;
constexpr double kActivationPollSeconds = 0.1;
// How often a camera that is on looks whether its extension still serves.
constexpr double kFollowSeconds = 2.0;

std::optional<std::filesystem::path> ownExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

}  // namespace

// One session's camera: its packet handler and its requests, owned by the session's binding.
// Outside the anonymous namespace because the wiring's registry holds it.
class SessionCamera final : public CameraIMac {
public:
    CameraPacketHandler packets{3};
    std::weak_ptr<DisplaySenderSession> session;

    std::string sessionID() const override {
        auto s = session.lock();
        return s ? s->wiring.id : std::string();
    }
    bool isConnected() const override {
        auto s = session.lock();
        return s && s->link.isConnected.get();
    }
    std::string connectionID() const override {
        auto s = session.lock();
        return s ? s->wiring.healthSessionID : std::string();
    }
    std::optional<IMacCameraState> cameraState() const override {
        auto s = session.lock();
        return s ? s->receiver.iMacCameraState.get() : std::nullopt;
    }
    CameraFrameQueue& frames() override { return packets.frames; }
    void requestIMacCamera(bool on) override {
        if (auto s = session.lock(); s && s->services) s->services->requestIMacCamera(on);
    }
    void askIMacCameraAgain() override {
        if (auto s = session.lock(); s && s->services) s->services->restartIMacCamera();
    }
};

namespace {

// The answers of the extension manager reach the controller on the main queue.
struct ManagerAnswers {
    std::shared_ptr<DispatchQueue> mainQueue;
    std::weak_ptr<CameraExtensionController> controller;

    void post(std::function<void(CameraExtensionController&)> step) const {
        mainQueue->async([weak = controller, step = std::move(step)] {
            if (auto c = weak.lock()) step(*c);
        });
    }
};

// Waits for an extension to answer, at most a few seconds, asking it again
// and again on the work queue (each ask may wait half a second for a silent
// one), then tells `answered` there whether it did.
class ActivationWait : public std::enable_shared_from_this<ActivationWait> {
public:
    ActivationWait(std::shared_ptr<DispatchQueue> work, std::string socket, std::function<void(bool)> answered)
        : work_(std::move(work)), socket_(std::move(socket)), answered_(std::move(answered)) {}
    void start() {
        deadline_ = work_->now() + kActivationWaitSeconds;
        next();
    }

private:
    void next() {
        work_->asyncAfter(kActivationPollSeconds, [self = shared_from_this()] { self->check(); });
    }
    void check() {
        const bool answered = cameraExtensionAnswers(socket_);
        if (!answered && work_->now() < deadline_) return next();
        answered_(answered);
    }

    std::shared_ptr<DispatchQueue> work_;
    std::string socket_;
    std::function<void(bool)> answered_;
    double deadline_ = 0;
};

// Starts this executable in its camera mode, detached from the app: the
// extension outlives it, as an activated system extension would, and waits
// for the app's pictures until the camera is turned off.
bool startExtensionProcess(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            resetSignalsForExec();
            // Nothing of the app's stays open in the extension (its lock, sockets, the X connection).
            ::syscall(SYS_close_range, 3u, ~0u, 0u);
            const char* argv[] = {path.c_str(), kCameraExtensionMode, nullptr};
            ::execv(path.c_str(), const_cast<char* const*>(argv));
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return true;
}

// What the Linux extension manager works with. Everything that asks the
// extension, waits for it or starts it runs on `work`, never on the main
// queue: an extension that takes connections and never answers (hung, or
// stopped) holds up nothing the person sees.
struct ExtensionManagerFacts {
    ManagerAnswers answers;
    std::shared_ptr<DispatchQueue> work;
    std::optional<std::string> socket;
    std::filesystem::path executable;
    CameraActivationRecord record;
};

// Starts the extension and tells `answered` (on the work queue) whether it answered in time.
void startAndWait(const ExtensionManagerFacts& m, std::function<void(bool)> answered) {
    if (!startExtensionProcess(m.executable)) return answered(false);
    std::make_shared<ActivationWait>(m.work, *m.socket, std::move(answered))->start();
}

// How the extension met this copy's asking: nothing listens, something
// listens but never answered within the wait, or it answered.
enum class Reach { none, silent, answers };

// Who serves the camera now. The extension takes pictures and a quit from
// the one executable that started it; another copy of the app (an installed
// one beside the build tree's, say) can do neither. `silent`: an extension
// listens but does not answer, and the kept entry does not name another
// copy: nobody here can tell whose it is, and none is started beside it.
struct CameraServer {
    enum class Who { none, thisCopy, otherCopy, silent } who = Who::none;
    std::string executable;  // otherCopy: that copy's, when known
};

CameraServer whoServes(const ExtensionManagerFacts& m, Reach reach) {
    using Who = CameraServer::Who;
    if (!m.socket || reach == Reach::none) return {};
    if (reach == Reach::silent) {
        // The kept entry tells whose camera it is; a silent extension is never taken over.
        if (m.record.exists() && !m.record.startsExecutable(m.executable))
            return {Who::otherCopy, m.record.executable().value_or(std::filesystem::path()).string()};
        return {Who::silent, {}};
    }
    std::optional<std::filesystem::path> served;
    if (auto said = cameraExtensionServedApp(*m.socket)) served = std::filesystem::path(*said);
    // An extension of an earlier build does not say: the kept entry tells whose it is.
    if (!served && m.record.exists() && !m.record.startsExecutable(m.executable))
        served = m.record.executable().value_or(std::filesystem::path());
    if (!served || *served == m.executable) return {Who::thisCopy, {}};
    return {Who::otherCopy, served->string()};
}

void tellServedElsewhere(const ExtensionManagerFacts& m, uint64_t request, const std::string& executable) {
    Log("connection").notice("camera: another copy of the app serves the camera ({})",
                             executable.empty() ? std::string("its executable unknown") : executable);
    m.answers.post([request, executable](auto& c) { c.servedElsewhere(request, executable); });
}

// A properties request: the extension is installed and enabled while its
// activation record is kept. An extension that no longer runs (ended, or a
// new login whose desktop did not start it) is started again first, so the
// camera comes back with the app.
void answerProperties(const ExtensionManagerFacts& m, uint64_t request, Reach reach) {
    using Result = CameraExtensionController::FinishResult;
    auto answer = [answers = m.answers, request](bool enabled) {
        std::vector<InstalledCameraExtension> found;
        if (enabled) found.push_back({.enabled = true});
        answers.post([request, found](auto& c) {
            c.foundProperties(request, found);
            c.didFinish(request, Result::completed);
        });
    };
    const CameraServer server = whoServes(m, reach);
    if (server.who == CameraServer::Who::otherCopy) return tellServedElsewhere(m, request, server.executable);
    const bool answers = server.who == CameraServer::Who::thisCopy;
    if (answers || server.who == CameraServer::Who::silent || !m.record.exists() || !m.socket ||
        !cameraExtensionLibraryPath(m.executable))
        return answer(answers);
    if (!m.record.startsExecutable(m.executable))
        if (auto failed = m.record.write(m.executable)) Log("connection").error("camera: {}", *failed);
    Log("connection").notice("camera: the camera is on: its extension starts again");
    startAndWait(m, [answer](bool answered) {
        if (!answered) Log("connection").error("camera: the camera extension did not answer");
        answer(answered);
    });
}

// A turn-on: the entry that keeps the camera on is written before the
// extension starts (a login's start may come first) and taken away again
// when the extension does not answer, so a camera that could not be turned
// on does not turn itself on at the next start.
void activate(const ExtensionManagerFacts& m, uint64_t request, Reach reach) {
    const auto& answers = m.answers;
    auto finish = [answers, request](bool answered) {
        if (answered)
            answers.post([request](auto& c) { c.didFinish(request, CameraExtensionController::FinishResult::completed); });
        else
            answers.post([request](auto& c) { c.didFail(request, kSystemExtensionErrorDomain, 1); });
    };
    if (!m.socket || !cameraExtensionLibraryPath(m.executable)) {
        answers.post([request](auto& c) { c.didFail(request, kSystemExtensionErrorDomain, 4); });
        return;
    }
    const CameraServer server = whoServes(m, reach);
    if (server.who == CameraServer::Who::otherCopy) return tellServedElsewhere(m, request, server.executable);
    if (server.who == CameraServer::Who::silent) return finish(false);  // its entry, whoever's, stays as it is
    if (auto failed = m.record.write(m.executable)) {
        Log("connection").error("camera: the camera's activation is not kept: {}", *failed);
        return finish(false);
    }
    if (server.who == CameraServer::Who::thisCopy) return finish(true);
    startAndWait(m, [m, finish](bool answered) {
        if (!answered) {
            Log("connection").error("camera: the camera extension did not answer: the camera stays off");
            if (auto failed = m.record.remove()) Log("connection").error("camera: {}", *failed);
            if (m.socket) askCameraExtensionToQuit(*m.socket);  // one that answers late ends
        }
        finish(answered);
    });
}

// A turn-off: only the copy the extension serves can end it; another copy's
// camera and its entry stay as they are.
void deactivate(const ExtensionManagerFacts& m, uint64_t request, Reach reach) {
    const CameraServer server = whoServes(m, reach);
    if (server.who == CameraServer::Who::otherCopy) return tellServedElsewhere(m, request, server.executable);
    if (auto failed = m.record.remove()) Log("connection").error("camera: {}", *failed);
    if (m.socket) askCameraExtensionToQuit(*m.socket);
    m.answers.post([request](auto& c) { c.didFinish(request, CameraExtensionController::FinishResult::completed); });
}

// While the camera is on, looks every 2 s on the work queue whether its
// extension still listens: one that ended (ended by someone, crashed) is
// said to have ended, and one that serves this copy again (started by a
// login, by hand, by Try Again) is said to serve again. It starts nothing
// itself, and an extension that listens but is slow to answer is left as it is.
class ExtensionFollow : public std::enable_shared_from_this<ExtensionFollow> {
public:
    explicit ExtensionFollow(ExtensionManagerFacts facts) : facts_(std::move(facts)) {}

    // From the main queue.
    void follow(bool on) {
        if (following_.exchange(on) == on || !on || !facts_.socket) return;
        facts_.work->async([self = shared_from_this()] {
            self->ended_ = false;
            if (!self->scheduled_) self->check();
        });
    }

private:
    void check() {
        scheduled_ = false;
        if (!following_) return;
        const bool listens = cameraExtensionListens(*facts_.socket);
        if (!listens && !ended_) {
            ended_ = true;
            Log("connection").error("camera: the camera extension has ended; the camera is on but serves no app");
            facts_.answers.post([](auto& c) { c.extensionEnded(); });
        } else if (listens && ended_ && cameraExtensionAnswers(*facts_.socket) &&
                   whoServes(facts_, Reach::answers).who == CameraServer::Who::thisCopy) {
            ended_ = false;
            Log("connection").notice("camera: the camera extension serves again");
            facts_.answers.post([](auto& c) { c.extensionServesAgain(); });
        }
        scheduled_ = true;
        facts_.work->asyncAfter(kFollowSeconds, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->check();
        });
    }

    ExtensionManagerFacts facts_;
    std::atomic<bool> following_{false};
    bool ended_ = false;      // work queue
    bool scheduled_ = false;  // work queue
};

void carryOut(const ExtensionManagerFacts& m, uint64_t request, SystemExtensionRequestKind kind, Reach reach) {
    switch (kind) {
        case SystemExtensionRequestKind::properties: return answerProperties(m, request, reach);
        case SystemExtensionRequestKind::deactivate: return deactivate(m, request, reach);
        case SystemExtensionRequestKind::activate: return activate(m, request, reach);
    }
}

// On the work queue. Whose the camera is is only decided once its extension
// has answered: one that listens but answers late (a busy machine) is waited
// for as a started one is, and one that never answers (hung, stopped) is
// left alone, so that no copy takes over the entry of another copy's camera,
// or starts a second extension beside it, for want of an answer.
void submitRequest(const ExtensionManagerFacts& m, uint64_t request, SystemExtensionRequestKind kind) {
    if (!m.socket || !cameraExtensionListens(*m.socket)) return carryOut(m, request, kind, Reach::none);
    if (cameraExtensionAnswers(*m.socket)) return carryOut(m, request, kind, Reach::answers);
    Log("connection").notice("camera: the camera extension is slow to answer: waiting for it");
    std::make_shared<ActivationWait>(m.work, *m.socket, [m, request, kind](bool answered) {
        if (!answered) Log("connection").error("camera: the camera extension takes connections but does not answer");
        carryOut(m, request, kind, answered ? Reach::answers : Reach::silent);
    })->start();
}

std::string bundleIdentifier() {
    const auto executable = ownExecutable();
    const auto bundle = executable ? AppBundle::enclosingBundle(*executable) : std::nullopt;
    const auto identifier = bundle ? AppBundle::identifierAtPath(*bundle) : std::nullopt;
    return identifier.value_or("app.tarnwick.Tarnwick");
}

// A packaged install has no bundle and counts as installed; a bundle must lie
// directly in the Applications folder.
bool inApplicationsFolder() {
    const auto executable = ownExecutable();
    const auto bundle = executable ? AppBundle::enclosingBundle(*executable) : std::nullopt;
    return !bundle || bundle->parent_path() == MoveToApplications::applicationsFolder();
}

void openWebPage(const std::string& url) {
    if (url.rfind("https://", 0) == 0) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

std::string productPage() {
    const auto executable = ownExecutable();
    const auto bundle = executable ? AppBundle::enclosingBundle(*executable) : std::nullopt;
    if (bundle) {
        const auto info = AppBundle::readInfo(*bundle);
        if (auto found = info.find("SupportURL"); found != info.end() && found->second.rfind("https://", 0) == 0)
            return found->second;
    }
    return std::string(productSiteURL());
}

}  // namespace

CameraSystem CameraSystem::onLinux(std::shared_ptr<DispatchQueue> mainQueue) {
    CameraSystem system = forExecutable(std::move(mainQueue), ownExecutable().value_or(std::filesystem::path()));
    system.facts.hasExtension = system.facts.hasExtension && !isRunningUnderTestHost();
    return system;
}

CameraSystem CameraSystem::forExecutable(std::shared_ptr<DispatchQueue> mainQueue, std::filesystem::path executable) {
    CameraSystem system;
    const auto socket = cameraExtensionSocketPath();
    system.hardware = makeSocketCameraHardware(socket.value_or(std::string()));
    system.facts.hasExtension = socket && cameraExtensionLibraryPath(executable);
    system.facts.inApplications = inApplicationsFolder();
    system.facts.identifier = bundleIdentifier() + ".CameraExtension";
    const auto record = CameraActivationRecord::forIdentifier(system.facts.identifier);
    system.extensionManager = [mainQueue, socket, executable, record](std::weak_ptr<CameraExtensionController> controller) {
        // A thread of its own: a wait for a silent extension holds up no other work either.
        ExtensionManagerFacts facts{{mainQueue, std::move(controller)},
                                    DispatchQueue::makeOnOwnThread("app.tarnwick.camera.activation"), socket,
                                    executable, record};
        CameraExtensionSystem manager;
        manager.submit = [facts](uint64_t request, SystemExtensionRequestKind kind, const std::string&) {
            facts.work->async([facts, request, kind] { submitRequest(facts, request, kind); });
        };
        manager.revealApp = [] {
            const auto executable = ownExecutable();
            if (!executable) return;
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(executable->parent_path().string())));
        };
        // Linux has no approval step for the camera: the extension is started
        // directly, so no state waits for an approval and this is never asked.
        manager.openApprovalSettings = [] {};
        manager.openProductPage = [] { openWebPage(productPage()); };
        // No system starts an ended extension again: the app follows it.
        auto follow = std::make_shared<ExtensionFollow>(facts);
        manager.followExtension = [follow](bool on) { follow->follow(on); };
        return manager;
    };
    return system;
}

std::optional<std::string> cameraExtensionLibraryPath(const std::filesystem::path& executable) {
    if (executable.empty()) return std::nullopt;
    const auto folder = executable.parent_path();
    for (const auto& candidate : {folder / kLibraryName, folder.parent_path() / "lib" / "tarnwick" / kLibraryName}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    }
    return std::nullopt;
}

std::optional<int> cameraExtensionHostMain(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 || arguments[1] != kCameraExtensionMode) return std::nullopt;
    const auto executable = ownExecutable();
    const auto library = executable ? cameraExtensionLibraryPath(*executable) : std::nullopt;
    const auto socket = cameraExtensionSocketPath();
    if (!library || !socket || !executable) {
        Log("camera").error("camera: the camera extension cannot start here (library, runtime folder)");
        return 1;
    }
    void* handle = ::dlopen(library->c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* entry = handle ? reinterpret_cast<TarnCameraExtensionMainFunction>(::dlsym(handle, "TarnCameraExtensionMain"))
                         : nullptr;
    if (!entry) {
        Log("camera").error("camera: the camera extension did not load: {}", handle ? "no entry point" : ::dlerror());
        return 1;
    }
    return entry(socket->c_str(), executable->c_str());
}

// The cameras of the sessions that exist, by session id.
struct CameraWiring::Registry {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<SessionCamera>> cameras;  // guarded by lock
    std::weak_ptr<DisplaySenderService> service;                  // main queue

    void add(const std::string& id, const std::shared_ptr<SessionCamera>& camera) {
        std::lock_guard guard(lock);
        std::erase_if(cameras, [](const auto& entry) { return entry.second.expired(); });
        cameras[id] = camera;
    }
    std::vector<std::shared_ptr<CameraIMac>> sessions() {
        std::vector<std::shared_ptr<CameraIMac>> out;
        auto owner = service.lock();
        if (!owner) return out;
        std::lock_guard guard(lock);
        for (const auto& session : owner->sessions.get()) {
            auto found = cameras.find(session->wiring.id);
            if (found == cameras.end()) continue;
            if (auto camera = found->second.lock()) out.push_back(std::move(camera));
        }
        return out;
    }
};

namespace {

class CameraSessionBinding final : public SessionStreamingBinding {
public:
    CameraSessionBinding(std::shared_ptr<SessionStreamingBinding> inner, std::shared_ptr<CameraWiring::Registry> registry)
        : inner_(std::move(inner)), registry_(std::move(registry)), camera_(std::make_shared<SessionCamera>()) {}

    void fill(DisplaySenderSessionHost& host) {
        std::weak_ptr<SessionCamera> weak = camera_;
        host.neighbours.features.cameraFrame = [weak](const Bytes& payload) {
            if (auto camera = weak.lock()) camera->packets.handle(MonitorPacketType::cameraFrame, payload);
        };
        auto reset = [weak] {
            if (auto camera = weak.lock()) camera->packets.reset();
        };
        host.neighbours.features.resetCamera = reset;
        host.neighbours.sound.invalidateCamera = reset;
        host.neighbours.services.stepAsideForCamera = [weak](bool on) {
            auto camera = weak.lock();
            auto session = camera ? camera->session.lock() : nullptr;
            if (session) session->setStepAsideReason(StepAsideControl::Reason::camera, on);
        };
    }

    void attach(const std::shared_ptr<DisplaySenderSession>& session) override {
        if (inner_) inner_->attach(session);
        camera_->session = session;
        registry_->add(session->wiring.id, camera_);
    }

private:
    std::shared_ptr<SessionStreamingBinding> inner_;
    std::shared_ptr<CameraWiring::Registry> registry_;
    std::shared_ptr<SessionCamera> camera_;
};

}  // namespace

std::shared_ptr<CameraWiring> CameraWiring::make(DisplaySenderSessionHost& host, CameraSystem system) {
    std::shared_ptr<CameraWiring> wiring(new CameraWiring());
    wiring->registry_ = std::make_shared<Registry>();
    auto inner = host.bindStreaming;
    host.bindStreaming = [inner, registry = wiring->registry_](DisplaySenderSessionHost& sessionHost)
        -> std::shared_ptr<SessionStreamingBinding> {
        auto binding = std::make_shared<CameraSessionBinding>(inner ? inner(sessionHost) : nullptr, registry);
        binding->fill(sessionHost);
        return binding;
    };
    wiring->bridge_ = std::make_unique<CameraBridge>(
        host.mainQueue, std::make_unique<CameraSinkFeeder>(system.hardware),
        [registry = wiring->registry_] { return registry->sessions(); });
    auto* bridge = wiring->bridge_.get();
    // The bridge lives as long as the wiring, which outlives the controller's uses.
    wiring->controller_ = std::make_shared<CameraExtensionController>(system.facts, CameraExtensionSystem{},
                                                                      [bridge](bool on) { bridge->setRunning(on); });
    if (system.extensionManager) wiring->controller_->setSystem(system.extensionManager(wiring->controller_));
    return wiring;
}

CameraWiring::~CameraWiring() = default;

void CameraWiring::attach(const std::shared_ptr<DisplaySenderService>& service) {
    registry_->service = service;
    controller_->refresh();
}

}  // namespace tarnwick
