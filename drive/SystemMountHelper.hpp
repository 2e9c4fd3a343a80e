#pragma once
// The mount-helper watchdog over sockets and /proc. The helper is this user's
// SMB backend of the desktop's network mounts; processes of other users or
// other programs are never listed, and a helper is signalled through a pidfd
// opened before it is checked, so a reused pid is never hit.

#include <cstdint>
#include <functional>
#include <string>

#include "drive/MountHelper.hpp"

namespace tarnwick {

class SystemMountHelper final : public MountHelper {
public:
    struct Parts {
        uint16_t port = 445;
        int connectWait = 2000;  // ms, the connect and each blocked send
        int answerWait = 3000;   // ms, the negotiate answer
        // Whether an executable path is the helper's.
        std::function<bool(const std::string& path)> isHelperExecutable = isSmbBackend;
        std::function<void(double seconds)> pause;  // default: sleep
    };
    SystemMountHelper() : SystemMountHelper(Parts{}) {}
    explicit SystemMountHelper(Parts parts);

    bool negotiates(const std::string& host) override;
    std::vector<MountHelperRule::Helper> helpers() override;
    MountHelperEnd endHelper(const MountHelperRule::Helper& helper) override;

    // /usr/libexec/gvfsd-smb and the like, under /usr only.
    static bool isSmbBackend(const std::string& path);

private:
    Parts parts_;
};

}  // namespace tarnwick
