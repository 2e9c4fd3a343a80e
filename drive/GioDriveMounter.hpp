#pragma once
// Network mounts through GIO: the desktop's unprivileged mounts (gvfs), whose
// mount points gvfs chooses. The sign-in is answered from the given account
// and password in memory; GIO's copy of the password is wiped when the mount
// call ends (GioMountOperation). Only the folder walk (a mount with interface and
// no share) asks the person, through `askPerson`: the sign-in and which of
// the iMac's shares (listed through GIO) to mount. An unmount without force
// answers busy while a process holds a file open below the mount's path.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drive/IMacDriveNetFS.hpp"

namespace tarnwick {

class GioDriveMounter final : public IMacDriveNetFS {
public:
    // What the person is asked in the folder walk.
    struct Question {
        std::string host;
        std::optional<std::string> account;  // filled in
        std::vector<std::string> shares;     // the iMac's shares as listed
    };
    struct Choice {
        std::string account;
        std::shared_ptr<const SecretBytes> password;
        std::vector<std::string> shares;  // ticked
    };
    // Blocks its caller (a mount thread) until the person answers; none: cancelled.
    using AskPerson = std::function<std::optional<Choice>(const Question&)>;
    struct Parts {
        double timeout = 40;     // seconds, a mount without interface
        double uiTimeout = 600;  // seconds, a mount the person may answer
        double unmountWait = 30;
        AskPerson askPerson;
    };
    GioDriveMounter() : GioDriveMounter(Parts{}) {}
    explicit GioDriveMounter(Parts parts) : parts_(parts) {}

    MountAnswer mount(const std::string& host, const std::optional<std::string>& share,
                      const std::optional<std::string>& account, const SecretBytes* password, bool allowUI) override;
    int32_t unmount(const std::string& mountPoint, bool force) override;
    std::optional<std::string> remountAddress(const std::string& mountPoint) override;
    void setAbandonedHook(AbandonedHook hook) override;

    // Whether the folder walk can ask the person (the app's dialog).
    bool asksThePerson() const { return static_cast<bool>(parts_.askPerson); }
    // The share names GIO lists at smb://host/ (blocking; empty when none answer).
    std::vector<std::string> listShares(const std::string& host, const std::optional<std::string>& account,
                                        const SecretBytes* password);

private:
    AbandonedHook hook();
    MountAnswer walk(const std::string& host, const std::optional<std::string>& account, const SecretBytes* password);

    Parts parts_;
    std::mutex hookLock_;
    AbandonedHook hook_;                         // guarded by hookLock_
    std::map<std::string, std::string> remounts_;  // mount point -> address as asked; guarded by hookLock_
};

}  // namespace tarnwick
