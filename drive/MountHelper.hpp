#pragma once
// The watchdog of this user's mount helper (the network-mount backend process
// that every mount of the drive goes through). When it hangs, every mount call
// stays unanswered although the iMac answers; ending it lets a fresh one start.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick {

namespace MountHelperRule {

// Unanswered mount calls in a row of one iMac (times in seconds since 1970).
struct Strikes {
    int64_t count = 0;
    std::optional<double> firstAsked;
    std::optional<double> lastAsked;
    bool operator==(const Strikes&) const = default;
    // Counts one unanswered call; more than 600 s after the last one starts over.
    void record(double now);
};

// One helper process: a reused pid with another start time is another helper.
struct Helper {
    int32_t pid = 0;
    double started = 0;  // seconds since 1970
    bool operator==(const Helper&) const = default;
};

struct Leave {
    std::string reason;
    bool operator==(const Leave&) const = default;
};
struct End {
    Helper helper;
    bool operator==(const End&) const = default;
};
using Verdict = std::variant<Leave, End>;

Verdict verdict(int64_t count, std::optional<double> firstAsked, bool negotiates, const std::vector<Helper>& helpers,
                int64_t endedOrEnding);

}  // namespace MountHelperRule

struct MountHelperEnd {
    enum class Kind { refused, ended, endedAfterKill, didNotEnd };
    Kind kind = Kind::refused;
    int32_t error = 0;  // for refused
    bool operator==(const MountHelperEnd&) const = default;
};

class MountHelper {
public:
    virtual ~MountHelper() = default;
    // Whether the host's File Sharing answers an SMB2 NEGOTIATE in time.
    virtual bool negotiates(const std::string& host) = 0;
    // This user's running helpers, in the order the process list gives them.
    virtual std::vector<MountHelperRule::Helper> helpers() = 0;
    // Ends that exact process: SIGTERM, then SIGKILL. Blocks up to about 3 s.
    virtual MountHelperEnd endHelper(const MountHelperRule::Helper& helper) = 0;
};

class InertMountHelper final : public MountHelper {
public:
    bool negotiates(const std::string&) override { return false; }
    std::vector<MountHelperRule::Helper> helpers() override { return {}; }
    MountHelperEnd endHelper(const MountHelperRule::Helper&) override { return {MountHelperEnd::Kind::refused, 3}; }
};

}  // namespace tarnwick
