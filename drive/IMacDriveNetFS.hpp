#pragma once
// Network mounts of the iMac's shares. A mount call blocks its thread for a
// bounded time; a mount that its caller stopped waiting for and that mounts
// after all is reported through the abandoned hook.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SecretBytes.hpp"

namespace tarnwick {

struct MountAnswer {
    int32_t status = 0;                    // DriveCodes
    std::vector<std::string> mountPoints;  // local paths
    // The password the person typed in the folder walk's own sign-in, if
    // any: the drive keeps it in the keyring once a mount took it.
    std::shared_ptr<const SecretBytes> typedPassword = nullptr;
};

class IMacDriveNetFS {
public:
    using AbandonedHook = std::function<void(const std::string& host, const std::vector<std::string>& mountPoints)>;
    virtual ~IMacDriveNetFS() = default;
    // Mounts smb://host/share (smb://host without a share). The password, if
    // any, is handed to the mount in memory only. Never asks the person.
    virtual MountAnswer mount(const std::string& host, const std::optional<std::string>& share,
                              const std::optional<std::string>& account, const SecretBytes* password, bool allowUI) = 0;
    // 0 when unmounted or not mounted any more, else a DriveCodes number (16: busy).
    virtual int32_t unmount(const std::string& mountPoint, bool force) = 0;
    // The address a mount point can be mounted again from (smb://user@host/share),
    // read from the mounts the system lists; nothing when the path is no mount
    // root of theirs. Blocking.
    virtual std::optional<std::string> remountAddress(const std::string& mountPoint) {
        (void)mountPoint;
        return std::nullopt;
    }
    // Set once by the drive; the service calls it from any thread.
    virtual void setAbandonedHook(AbandonedHook hook) = 0;
};

}  // namespace tarnwick
