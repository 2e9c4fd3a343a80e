// Taking every mount down when the app quits, and the sweep of the mounts an
// earlier run left behind. The quit blocks the main queue, so nothing of it may
// hang: File Sharing is looked at first, the mounts of a silent iMac are kept
// as leftovers without any call, and every call runs against a deadline: the
// quit's own, and for the forced unmounts one counted from the person's answer.
#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "drive/DriveCodes.hpp"
#include "drive/IMacDrive.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {
namespace {

constexpr int quitRetries = 2;
constexpr double quitRetryInterval = 0.3;

// A moment on the drive's steady clock (seconds) by which the calls must answer.
struct Deadline {
    std::function<double()> uptime;
    double at = 0;
    double left() const { return at - uptime(); }
};

// Runs `call` on a thread of its own and waits for it until `deadline`;
// nothing when it did not answer in time (the thread finishes on its own).
template <typename T>
std::optional<T> callBefore(const Deadline& deadline, std::function<T()> call) {
    const double left = deadline.left();
    if (left <= 0) return std::nullopt;
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    std::thread([promise, call = std::move(call)] { promise->set_value(call()); }).detach();
    if (future.wait_for(std::chrono::duration<double>(left)) != std::future_status::ready) return std::nullopt;
    return future.get();
}

bool unmounted(int32_t error) {
    return error == DriveCodes::ok || error == DriveCodes::noSuchEntry || error == DriveCodes::invalidArgument;
}

}  // namespace

void IMacDrive::quitUnmount() {
    auto strays = std::exchange(strays_, {});
    afterUnmounts_.clear();
    afterAttempt_.clear();
    liveRoutes_.clear();
    afterMountCalls_.clear();
    personAfterMountCalls_.clear();
    retryTokens_.clear();
    failuresInARow_.clear();
    retryDue_.clear();
    silentLooks_.clear();
    failingUnmounts_.clear();
    retryIDs_.clear();
    overdueUnmounts_.clear();
    attempts_.clear();
    cable_.clear();
    unmountIDs_.clear();

    std::vector<KeyedMount> work;
    for (const auto& [key, points] : strays)
        for (const auto& [point, host] : points)
            work.push_back({key, {host, DriveCodes::lastComponent(point), point}});
    for (const auto& [key, list] : mounts.get())
        for (const auto& m : list) work.push_back({key, m});
    for (const auto& [point, entry] : pendingUnmounts_) work.push_back({entry.first, entry.second});
    for (const auto& [point, entry] : unmounting_) work.push_back({entry.first, entry.second});
    if (work.empty()) return;
    mounts.set({});
    pendingUnmounts_.clear();
    unmounting_.clear();

    const auto uptime = parts_.uptime ? parts_.uptime : std::function<double()>(uptimeSeconds);
    const Deadline deadline{uptime, uptime() + parts_.quitDeadline};
    auto netfs = parts_.netfs;
    auto probe = parts_.probe;
    // An unmount may never answer while the server is silent: look first.
    std::map<std::string, bool> answering;
    for (const auto& w : work)
        if (!answering.count(w.mounted.host))
            answering[w.mounted.host] =
                callBefore<bool>(deadline, [probe, host = w.mounted.host] { return probe->answers(host); })
                    .value_or(false);
    auto unmountCall = [&](const Deadline& by, const std::string& point, bool force) {
        return callBefore<int32_t>(by, [netfs, point, force] { return netfs->unmount(point, force); });
    };

    std::vector<KeyedMount> kept;  // stays mounted: a leftover
    std::vector<KeyedMount> busy;
    std::set<std::string> met;
    for (const auto& w : work) {
        if (!met.insert(w.mounted.mountPoint).second) continue;
        if (!answering[w.mounted.host]) {
            kept.push_back(w);
            continue;
        }
        auto answer = unmountCall(deadline, w.mounted.mountPoint, false);
        for (int retry = 0; retry < quitRetries && answer == DriveCodes::busy; ++retry) {
            parts_.pause(quitRetryInterval);
            answer = unmountCall(deadline, w.mounted.mountPoint, false);
        }
        if (answer == DriveCodes::busy) {
            busy.push_back(w);
        } else if (!answer || !unmounted(*answer)) {
            kept.push_back(w);
        }
    }
    if (!busy.empty()) {
        std::vector<std::string> shares;
        for (const auto& b : busy) shares.push_back(b.mounted.share);
        if (parts_.askAtQuit(shares) == QuitChoice::eject) {
            // The person may take their time: the forced unmounts have their
            // own deadline from the answer. Ejected mounts are no leftovers,
            // whatever the calls answer.
            const Deadline afterAnswer{uptime, uptime() + parts_.quitDeadline};
            for (const auto& b : busy) unmountCall(afterAnswer, b.mounted.mountPoint, true);
        } else {
            kept.insert(kept.end(), busy.begin(), busy.end());
        }
    }

    std::set<std::string> keys;
    for (const auto& w : work) keys.insert(w.key);
    for (const auto& key : keys) {
        setPhase(key, Phase::idle);
        auto settings = parts_.store->loadSettings(key);
        settings.leftovers.clear();
        for (const auto& k : kept)
            if (k.key == key) settings.leftovers.push_back({k.mounted.mountPoint, k.mounted.host});
        parts_.store->saveSettings(settings, key);
    }
}

void IMacDrive::loadSavedSettings() {
    KeyedLeftovers list;
    for (const auto& key : parts_.store->storedKeys()) {
        auto leftovers = parts_.store->loadSettings(key).leftovers;
        if (!leftovers.empty()) list.emplace_back(key, std::move(leftovers));
    }
    if (list.empty()) return;
    auto netfs = parts_.netfs;
    auto save = [weak = weak()](const KeyedLeftovers& remaining) {
        if (auto d = weak.lock()) d->saveLeftovers(remaining);
    };
    if (parts_.inlineWork) {
        save(unmountLeftovers(*netfs, list));
        return;
    }
    runBlocking([main = parts_.mainQueue, netfs, list, save] {
        auto remaining = unmountLeftovers(*netfs, list);
        main->async([save, remaining = std::move(remaining)] { save(remaining); });
    }, false);
}

IMacDrive::KeyedLeftovers IMacDrive::unmountLeftovers(IMacDriveNetFS& netfs, const KeyedLeftovers& list) {
    KeyedLeftovers result;
    for (const auto& [key, leftovers] : list) {
        std::vector<IMacDriveSettings::Leftover> remaining;
        for (const auto& leftover : leftovers) {
            const auto address = netfs.remountAddress(leftover.mountPoint);
            const auto parts = address ? DriveCodes::addressParts(*address) : std::nullopt;
            if (!parts || parts->host != leftover.host) continue;  // not that iMac's volume any more
            if (netfs.unmount(leftover.mountPoint, false) == DriveCodes::busy) remaining.push_back(leftover);
        }
        result.emplace_back(key, std::move(remaining));
    }
    return result;
}

void IMacDrive::saveLeftovers(const KeyedLeftovers& remaining) {
    for (const auto& [key, leftovers] : remaining) {
        auto settings = parts_.store->loadSettings(key);
        settings.leftovers = leftovers;
        parts_.store->saveSettings(settings, key);
    }
}

}  // namespace tarnwick
