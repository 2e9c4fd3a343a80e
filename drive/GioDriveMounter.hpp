#pragma once
// Network mounts through GIO: the desktop's unprivileged mounts (gvfs), whose
// mount points gvfs chooses. The sign-in is answered from the given account
// and password in memory; the person is never asked.

#include <memory>
#include <mutex>

#include "drive/IMacDriveNetFS.hpp"

namespace tarnwick {

class GioDriveMounter final : public IMacDriveNetFS {
public:
    struct Parts {
        double timeout = 40;     // seconds, a mount without interface
        double uiTimeout = 600;  // seconds, a mount the person may answer
        double unmountWait = 30;
    };
    GioDriveMounter() : GioDriveMounter(Parts{}) {}
    explicit GioDriveMounter(Parts parts) : parts_(parts) {}

    MountAnswer mount(const std::string& host, const std::optional<std::string>& share,
                      const std::optional<std::string>& account, const SecretBytes* password, bool allowUI) override;
    int32_t unmount(const std::string& mountPoint, bool force) override;
    std::optional<std::string> remountAddress(const std::string& mountPoint) override;
    void setAbandonedHook(AbandonedHook hook) override;

private:
    AbandonedHook hook();

    Parts parts_;
    std::mutex hookLock_;
    AbandonedHook hook_;
};

}  // namespace tarnwick
