/*
 * Runs an IMacDrive through its attempts with no network and no real waiting. A test saves its
 * shares with choose() and begins with start(); the drive hands blocking work to the worker, and
 * its calls land in the scripted parts, which record them and answer. Timers and results share one
 * clock queue that pump() and advance() run, so a test looks at the records after one of those.
 */
#pragma once
// An iMac drive on scripted services: mount answers per share, port-probe
// answers per host, unmount answers per mount point, a scripted mount helper,
// the in-memory keychain, settings in memory and a manual clock behind
// `schedule`. Blocking work runs inline unless a test parks it.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drive/DriveCodes.hpp"
#include "drive/IMacDrive.hpp"
#include "platform/Keychain.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick::testing {

struct ScriptedMounter final : IMacDriveNetFS {
    struct Call {
        std::string share;
        std::optional<std::string> account;
        std::optional<std::string> password;
    };
    std::map<std::string, std::deque<MountAnswer>> answers;  // by share; empty: mounted at /mnt/<share>
    std::vector<Call> calls;
    std::map<std::string, std::deque<int32_t>> unmountAnswers;  // by mount point; empty: 0
    std::vector<std::pair<std::string, bool>> unmounts;          // mount point, forced
    std::map<std::string, std::string> remounts;                 // by mount point; absent: none
    std::function<void()> beforeUnmount;                         // may hold an unmount call back
    AbandonedHook hook;

    MountAnswer mount(const std::string&, const std::optional<std::string>& share,
                      const std::optional<std::string>& account, const SecretBytes* password, bool) override {
        // Recorded before an answer is picked, so failed mounts are listed too. The password is
        // copied out because the pointer is only lent for the call; nullopt means none was given,
        // which differs from an empty one.
        calls.push_back({share.value_or(""), account,
                         password ? std::optional<std::string>(stringOf(password->view())) : std::nullopt});
        // Each call uses up one answer. With a single failure queued for a share, its first mount
        // fails and the second succeeds at /mnt/<share>, since an empty queue means success.
        auto& queue = answers[share.value_or("")];
        if (queue.empty()) return {0, {"/mnt/" + share.value_or("")}};
        auto a = queue.front();
        queue.pop_front();
        return a;
    }
    int32_t unmount(const std::string& point, bool force) override {
        // Runs before the call is recorded, so while the hook holds an unmount back, `unmounts`
        // does not show it yet.
        if (beforeUnmount) beforeUnmount();
        unmounts.emplace_back(point, force);
        auto& queue = unmountAnswers[point];
        if (queue.empty()) return 0;
        const auto a = queue.front();
        queue.pop_front();
        return a;
    }
    std::optional<std::string> remountAddress(const std::string& point) override {
        const auto it = remounts.find(point);
        return it == remounts.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void setAbandonedHook(AbandonedHook h) override { hook = std::move(h); }
};

struct ScriptedProbe final : FileSharingProbe {
    std::map<std::string, bool> hosts;  // absent: answers
    int calls = 0;
    bool answers(const std::string& host) override {
        // Counts each probe, also those of hosts scripted not to answer.
        ++calls;
        return !hosts.count(host) || hosts[host];
    }
};

struct ScriptedHelper final : MountHelper {
    bool negotiateAnswer = true;
    std::vector<MountHelperRule::Helper> running;
    std::vector<int32_t> endedPids;
    bool negotiates(const std::string&) override { return negotiateAnswer; }
    std::vector<MountHelperRule::Helper> helpers() override { return running; }
    // Ending a helper always succeeds here and takes it out of `running`, so the next helpers() no
    // longer lists it.
    MountHelperEnd endHelper(const MountHelperRule::Helper& h) override {
        endedPids.push_back(h.pid);
        std::erase(running, h);
        return {MountHelperEnd::Kind::ended, 0};
    }
};

class DriveFixture {
public:
    static constexpr const char* key = "KEY12345-rest-of-the-record";
    // The first eight characters of `key`, which line() expects in the log prefix; change the two
    // together.
    static constexpr const char* key8 = "KEY12345";
    static constexpr const char* host = "169.254.10.2";
    static constexpr const char* local = "169.254.10.1";
    static constexpr double epoch = 1'741'183'389;  // 5 Mar 2025, the test's wall-clock start

    std::shared_ptr<PumpedQueue> clock = std::make_shared<PumpedQueue>("app.tarnwick.test.drive", true);
    std::shared_ptr<ScriptedMounter> mounter = std::make_shared<ScriptedMounter>();
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
    std::shared_ptr<ScriptedHelper> helper = std::make_shared<ScriptedHelper>();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    std::shared_ptr<DefaultsDriveStore> store = std::make_shared<DefaultsDriveStore>(defaults);
    std::shared_ptr<KeychainDriveSignIns> signIns = std::make_shared<KeychainDriveSignIns>(testKeychain());
    std::vector<std::string> lines;
    std::vector<IMacDrive::Work> parked;  // blocking work held back when `park` is set
    bool park = false;
    // Declared last, so the fixture lets go of it first, while the members its callbacks use still
    // exist. The log and worker callbacks hold a bare `this`: a drive kept beyond the fixture must
    // not call them.
    std::shared_ptr<IMacDrive> drive;

    // `tweak` may change the drive's parts before the drive is made.
    explicit DriveFixture(const std::function<void(IMacDrive::Parts&)>& tweak = {}) {
        // Cleared here and again in the destructor, so sign-ins saved by one test do not reach the
        // next.
        clearTestKeychain();
        IMacDrive::Parts parts;
        parts.netfs = mounter;
        parts.probe = probe;
        parts.store = store;
        parts.interfaces = [] {
            return std::vector<CableRoute::Interface>{{"bridge0", local, "255.255.0.0"}};
        };
        parts.isCable = [](const std::string& name) { return name.starts_with("bridge"); };
        parts.schedule = [q = clock](double seconds, IMacDrive::Work work) { q->asyncAfter(seconds, std::move(work)); };
        parts.log = [this](const std::string& line) { lines.push_back(line); };
        parts.worker = [this](IMacDrive::Work work) {
            // `park` is read when the work arrives. Setting it back to false does not release what
            // is already in `parked`; the test has to run those itself.
            if (park) {
                parked.push_back(std::move(work));
            } else {
                work();
            }
        };
        parts.mainQueue = clock;
        parts.helper = helper;
        parts.signIns = signIns;
        parts.now = [q = clock] { return epoch + q->now(); };
        // Comes after the parts are filled in, so it can replace any of them. A replaced part no
        // longer reports to the fixture's member of that kind.
        if (tweak) tweak(parts);
        drive = IMacDrive::make(std::move(parts));
    }
    ~DriveFixture() { clearTestKeychain(); }

    // Results hop to the main queue: run what is due now.
    void pump() { clock->runUntilIdle(); }
    void advance(double seconds) {
        clock->advance(seconds);
        clock->runUntilIdle();
    }
    void choose(std::vector<std::string> shares, std::optional<std::string> account = std::nullopt) {
        // Loads first so that settings not named here survive. The account is always overwritten:
        // calling without one clears a saved account.
        IMacDriveSettings s = store->loadSettings(key);
        s.enabled = true;
        s.shares = std::move(shares);
        s.account = std::move(account);
        store->saveSettings(s, key);
    }
    void start() {
        drive->startAttempt(key, host, local);
        pump();
    }
    std::vector<IMacDrive::Mounted> mounted() const {
        const auto all = drive->mounts.get();
        // A key without an entry gives an empty list, the same as a key with no mounts.
        return all.count(key) ? all.at(key) : std::vector<IMacDrive::Mounted>{};
    }
    bool logged(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // The whole expected log line: line("x") gives "[drive] KEY12345: x". logged() also matches a
    // mere part of a line.
    std::string line(const std::string& text) const { return std::string("[drive] ") + key8 + ": " + text; }
};

}  // namespace tarnwick::testing
