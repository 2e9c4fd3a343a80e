// Mounts through GIO on a private main context per call, so any thread may
// mount and nothing runs on the app's main loop.
#include "drive/GioDriveMounter.hpp"

#include <arpa/inet.h>
#include <gio/gio.h>

#include <filesystem>

#include "drive/DriveCodes.hpp"
#include "drive/GioMountOperation.hpp"

namespace tarnwick {
namespace {

// What one mount call shares with its GIO callbacks. It lives on the caller's stack and borrows
// the account and password, so both must outlive the wait.
struct MountState {
    bool done = false;
    bool timedOut = false;
    GError* error = nullptr;
    int asks = 0;
    bool refusedAsk = false;
    const std::optional<std::string>* account = nullptr;
    const SecretBytes* password = nullptr;
};

// Turns a GIO error into a drive code; no error means ok, and an error from another domain becomes
// ioError. The state may be null, as for an unmount, where no sign-in was counted.
int32_t codeOf(const GError* error, const MountState* state) {
    if (!error) return DriveCodes::ok;
    if (error->domain != G_IO_ERROR) return DriveCodes::ioError;
    switch (error->code) {
    // With a password, the first ask is answered and a second is aborted, so asks is 2 and the
    // result is authenticationError. Without one, the first ask is aborted, asks is 1 and the
    // result is needAuthenticator.
    case G_IO_ERROR_FAILED_HANDLED:
        // The sign-in was asked for and not answered: refused after our
        // password, or needed without one.
        return state && state->password && state->asks > 1 ? DriveCodes::authenticationError
                                                           : DriveCodes::needAuthenticator;
    case G_IO_ERROR_PERMISSION_DENIED: return DriveCodes::accessDenied;
    case G_IO_ERROR_NOT_FOUND: return DriveCodes::noSuchEntry;
    case G_IO_ERROR_EXISTS: return DriveCodes::alreadyMounted;
    case G_IO_ERROR_ALREADY_MOUNTED: return DriveCodes::alreadyMounted;
    case G_IO_ERROR_BUSY: return DriveCodes::busy;
    case G_IO_ERROR_INVALID_ARGUMENT: return DriveCodes::invalidArgument;
    case G_IO_ERROR_NOT_SUPPORTED: return DriveCodes::notSupported;
    case G_IO_ERROR_TIMED_OUT: return DriveCodes::timedOut;
    case G_IO_ERROR_CONNECTION_REFUSED: return DriveCodes::connectionRefused;
    case G_IO_ERROR_HOST_NOT_FOUND: return DriveCodes::hostUnreachable;
    case G_IO_ERROR_HOST_UNREACHABLE: return DriveCodes::hostUnreachable;
    case G_IO_ERROR_NETWORK_UNREACHABLE: return DriveCodes::networkUnreachable;
    case G_IO_ERROR_CANCELLED: return DriveCodes::userCanceled;
    default: return DriveCodes::ioError;
    }
}

// Answers the first ask at most. A second ask means the first answer was not accepted, and
// repeating it could go round without end, so it is aborted.
void askPassword(GMountOperation* op, gchar*, gchar*, gchar*, GAskPasswordFlags flags, gpointer data) {
    auto* state = static_cast<MountState*>(data);
    ++state->asks;
    const bool haveAccount = state->account && *state->account && !(*state->account)->empty();
    if (state->asks == 1 && haveAccount && state->password && !state->password->empty()) {
        answerSignIn(op, **state->account, *state->password);
        g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
        return;
    }
    // Without an account, the mount goes on as anonymous only if the server's flags offer that.
    if (state->asks == 1 && !haveAccount && (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED)) {
        g_mount_operation_set_anonymous(op, TRUE);
        g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
        return;
    }
    // The account is known but there is no usable password: the name alone is enough when the
    // flags do not ask for a password.
    if (state->asks == 1 && haveAccount && !(flags & G_ASK_PASSWORD_NEED_PASSWORD)) {
        g_mount_operation_set_username(op, (*state->account)->c_str());
        g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
        return;
    }
    state->refusedAsk = true;
    g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
}

// Nobody is there to answer a question in this call, so it is aborted at once instead of holding
// the mount until the timeout.
void askQuestion(GMountOperation* op, gchar*, gchar**, gpointer) { g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED); }

// Runs inside runUntil's loop on the calling thread, so the state needs no lock. The finish call
// leaves the error null on success, and the error then belongs to the caller.
void mounted(GObject* source, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<MountState*>(data);
    g_file_mount_enclosing_volume_finish(G_FILE(source), result, &state->error);
    state->done = true;
}

gboolean timedOut(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

// Runs the context until `done` or the time runs out; true when done.
bool runUntil(GMainContext* context, const bool& done, double seconds) {
    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(seconds * 1000));
    g_source_set_callback(timer, timedOut, &expired, nullptr);
    // Attached to the private context, since that is the one iterated below. The iteration blocks
    // until something happens, and this timer is what wakes it when no answer comes.
    g_source_attach(timer, context);
    while (!done && !expired) g_main_context_iteration(context, TRUE);
    // The timer points at the local `expired`, so it must be gone before this function returns,
    // also when `done` came first.
    g_source_destroy(timer);
    g_source_unref(timer);
    return done;
}

// The local path gvfs mounted the share at (its FUSE path), else its address.
std::vector<std::string> mountPointsOf(GFile* file) {
    // Stays empty when no mount encloses the file, so callers must allow for a successful mount
    // without a mount point.
    std::vector<std::string> out;
    GMount* mount = g_file_find_enclosing_mount(file, nullptr, nullptr);
    if (!mount) return out;
    GFile* root = g_mount_get_root(mount);
    if (gchar* path = g_file_get_path(root)) {
        out.emplace_back(path);
        g_free(path);
    } else if (gchar* uri = g_file_get_uri(root)) {
        out.emplace_back(uri);
        g_free(uri);
    }
    g_object_unref(root);
    g_object_unref(mount);
    return out;
}

// Whether a process of this user holds a file open below `root`, or works in
// it: gvfs takes a share down under open files (their writes fail), where
// the system's unmount refuses with "busy" until they are closed.
bool filesOpenUnder(const std::string& root) {
    namespace fs = std::filesystem;
    // The slash keeps a neighbour apart: for the root "/mnt/a", the target "/mnt/a/x" counts and
    // "/mnt/ab" does not.
    const std::string inside = root + "/";
    const auto under = [&](const fs::path& link) {
        std::error_code error;
        const std::string target = fs::read_symlink(link, error).string();
        return !error && (target == root || target.starts_with(inside));
    };
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        // Only names made of digits are processes; entries such as "self" or "meminfo" are passed
        // over.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (under(process.path() / "cwd")) return true;
        // The fd folder of another user's process usually cannot be read. The error code then
        // leaves the loop empty instead of throwing, and the search goes on with the next process.
        std::error_code unreadable;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", unreadable))
            if (under(fd.path())) return true;
    }
    return false;
}

// GIO delivers the callback of an asynchronous call to the context that was the thread's default
// when the call began. So this must be created before the call starts and destroyed on the same
// thread.
struct ThreadContext {
    GMainContext* context = g_main_context_new();
    ThreadContext() { g_main_context_push_thread_default(context); }
    ~ThreadContext() {
        // Dispatches what is already waiting, without blocking, before the context is given up.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
};

}  // namespace

void GioDriveMounter::setAbandonedHook(AbandonedHook hook) {
    std::lock_guard guard(hookLock_);
    hook_ = std::move(hook);
}

// Returns a copy, so the hook is called without the lock and may itself call setAbandonedHook.
IMacDriveNetFS::AbandonedHook GioDriveMounter::hook() {
    std::lock_guard guard(hookLock_);
    return hook_;
}

// Checks the input, starts the asynchronous mount and runs the private context until it is done or
// the time is up. It blocks the calling thread throughout.
MountAnswer GioDriveMounter::mount(const std::string& host, const std::optional<std::string>& share,
                                   const std::optional<std::string>& account, const SecretBytes* password,
                                   bool allowUI) {
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) return {DriveCodes::invalidArgument, {}};
    if (share && !DriveCodes::isSafeShareName(*share)) return {DriveCodes::invalidArgument, {}};
    if (account && DriveCodes::hasControlCharacter(*account)) return {DriveCodes::invalidArgument, {}};
    // walk() calls back into mount() with a share and without UI, so this branch is not taken
    // again.
    if (!share && allowUI) return walk(host, account, password);
    const std::string address = share ? DriveCodes::smbAddress(host, *share) : DriveCodes::smbAddress(host);

    ThreadContext thread;
    MountState state;
    state.account = &account;
    state.password = password;
    GFile* file = g_file_new_for_uri(address.c_str());
    GMountOperation* op = g_mount_operation_new();
    g_signal_connect(op, "ask-password", G_CALLBACK(askPassword), &state);
    g_signal_connect(op, "ask-question", G_CALLBACK(askQuestion), &state);
    GCancellable* cancellable = g_cancellable_new();
    g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, op, cancellable, mounted, &state);

    MountAnswer answer;
    if (runUntil(thread.context, state.done, allowUI ? parts_.uiTimeout : parts_.timeout)) {
        answer.status = codeOf(state.error, &state);
        if (answer.status == DriveCodes::ok || answer.status == DriveCodes::alreadyMounted)
            answer.mountPoints = mountPointsOf(file);
        if (share) {
            // gvfs names the root in lower case and without the user: the
            // address is kept as it was asked for.
            std::string remount = DriveCodes::smbAddress(host, *share);
            if (account && !account->empty() && account->find_first_of(" :/@%;?#") == std::string::npos)
                remount.insert(6, *account + "@");
            std::lock_guard guard(hookLock_);
            for (const auto& point : answer.mountPoints) remounts_[point] = remount;
        }
    } else {
        // Stop waiting; a mount that still completes is reported as late.
        answer.status = DriveCodes::noAnswer;
        // Cancelling is itself asynchronous, so the context runs up to 5 s more to let the
        // callback arrive. If the mount succeeded after all, the hook hears of it, while this call
        // still answers noAnswer.
        g_cancellable_cancel(cancellable);
        if (runUntil(thread.context, state.done, 5) && !state.error) {
            const auto late = mountPointsOf(file);
            if (!late.empty())
                if (auto h = hook()) h(host, late);
        }
    }
    // The handlers point at the local state, so they are cut off before it goes, in case something
    // else still holds the operation.
    g_signal_handlers_disconnect_by_data(op, &state);
    if (state.error) g_error_free(state.error);
    g_object_unref(cancellable);
    endMountOperation(op);
    g_object_unref(file);
    return answer;
}

namespace {

struct UnmountState {
    bool done = false;
    GError* error = nullptr;
};

void unmounted(GObject* source, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<UnmountState*>(data);
    g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &state->error);
    state->done = true;
}

}  // namespace

// Unmounts a share named by its local path or its address, and answers ok when no mount is found
// there. Without force, open files below a local path make it answer busy.
int32_t GioDriveMounter::unmount(const std::string& mountPoint, bool force) {
    ThreadContext thread;
    GFile* file = g_file_new_for_commandline_arg(mountPoint.c_str());
    GMount* mount = g_file_find_enclosing_mount(file, nullptr, nullptr);
    int32_t code = DriveCodes::ok;  // no such mount: not mounted any more
    if (mount) {
        GFile* root = g_mount_get_root(mount);
        gchar* rootPath = g_file_get_path(root);
        gchar* rootURI = g_file_get_uri(root);
        const bool local = rootPath && mountPoint == rootPath;  // its FUSE path
        const bool same = local || (rootURI && mountPoint == rootURI);
        g_free(rootPath);
        g_free(rootURI);
        g_object_unref(root);
        // Only a local path can be searched for, because the links in /proc name paths and not
        // addresses.
        if (local && !force && filesOpenUnder(mountPoint)) {
            code = DriveCodes::busy;
        } else if (same) {
            UnmountState state;
            g_mount_unmount_with_operation(mount, force ? G_MOUNT_UNMOUNT_FORCE : G_MOUNT_UNMOUNT_NONE, nullptr,
                                           nullptr, unmounted, &state);
            if (!runUntil(thread.context, state.done, parts_.unmountWait)) {
                // The code stays timedOut even if the unmount finishes in the extra 5 s. That
                // second run gives the callback time to write to the state while it still exists.
                code = DriveCodes::timedOut;
                runUntil(thread.context, state.done, 5);
            } else if (state.error) {
                // Somebody else may have unmounted it in the meantime; the wanted end is reached,
                // so this counts as ok.
                code = state.error->domain == G_IO_ERROR && state.error->code == G_IO_ERROR_NOT_MOUNTED
                           ? DriveCodes::ok
                           : codeOf(state.error, nullptr);
            }
            if (state.error) g_error_free(state.error);
        }
        g_object_unref(mount);
    }
    g_object_unref(file);
    // After a failure the address is kept, because the share may still be mounted and
    // remountAddress() may need it.
    if (code == DriveCodes::ok) {
        std::lock_guard guard(hookLock_);
        remounts_.erase(mountPoint);
    }
    return code;
}

// Lists the shares, lets the person choose, then mounts the chosen ones in turn. Having nobody to
// ask and a dismissed choice both answer userCanceled.
MountAnswer GioDriveMounter::walk(const std::string& host, const std::optional<std::string>& account,
                                  const SecretBytes* password) {
    if (!parts_.askPerson) return {DriveCodes::userCanceled, {}};
    const auto choice = parts_.askPerson({host, account, listShares(host, account, password)});
    if (!choice) return {DriveCodes::userCanceled, {}};
    MountAnswer answer{DriveCodes::ok, {}};
    std::optional<int32_t> failure;
    // An empty account becomes no account, which lets askPassword try the anonymous sign-in.
    const std::optional<std::string> who =
        choice->account.empty() ? std::nullopt : std::optional<std::string>(choice->account);
    for (const auto& share : choice->shares) {
        const auto one = mount(host, share, who, choice->password.get(), false);
        if (one.status == DriveCodes::ok || one.status == DriveCodes::alreadyMounted) {
            answer.mountPoints.insert(answer.mountPoints.end(), one.mountPoints.begin(), one.mountPoints.end());
        } else if (!failure) {
            failure = one.status;
        }
    }
    // One mounted share is enough for ok: if "Media" is denied and "Backup" mounts, the answer is
    // ok with the mount points of "Backup". If none gives a mount point, the first failure is
    // reported.
    if (answer.mountPoints.empty() && failure) answer.status = *failure;
    // The typed password is handed back only when it was not empty and at least one mount point
    // came of it.
    if (!answer.mountPoints.empty() && choice->password && !choice->password->empty()) answer.typedPassword = choice->password;
    return answer;
}

// Connects to the server's address without a share and reads its children as share names. An
// invalid host or a failed listing gives an empty list, not an error.
std::vector<std::string> GioDriveMounter::listShares(const std::string& host, const std::optional<std::string>& account,
                                                     const SecretBytes* password) {
    std::vector<std::string> out;
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) return out;
    ThreadContext thread;
    MountState state;
    state.account = &account;
    state.password = password;
    const std::string address = DriveCodes::smbAddress(host) + "/";
    GFile* server = g_file_new_for_uri(address.c_str());
    GMountOperation* op = g_mount_operation_new();
    g_signal_connect(op, "ask-password", G_CALLBACK(askPassword), &state);
    g_signal_connect(op, "ask-question", G_CALLBACK(askQuestion), &state);
    g_file_mount_enclosing_volume(server, G_MOUNT_MOUNT_NONE, op, nullptr, mounted, &state);
    // The outcome is not examined: the listing below is tried in any case, and a null enumerator
    // leaves the list empty.
    runUntil(thread.context, state.done, parts_.timeout);
    if (GFileEnumerator* children = g_file_enumerate_children(server, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NONE, nullptr, nullptr)) {
        while (GFileInfo* info = g_file_enumerator_next_file(children, nullptr, nullptr)) {
            const char* name = g_file_info_get_name(info);
            // Only names the drive can put into an address safely; hidden
            // administrative shares ("IPC$") are left out.
            if (name && DriveCodes::isSafeShareName(name) && !std::string_view(name).ends_with("$")) out.emplace_back(name);
            g_object_unref(info);
        }
        g_object_unref(children);
    }
    g_signal_handlers_disconnect_by_data(op, &state);
    if (state.error) g_error_free(state.error);
    endMountOperation(op);
    g_object_unref(server);
    return out;
}

// Gives the address to mount this volume from again, or nothing if the path is not the root of a
// mount.
std::optional<std::string> GioDriveMounter::remountAddress(const std::string& mountPoint) {
    ThreadContext thread;
    GFile* file = g_file_new_for_commandline_arg(mountPoint.c_str());
    GMount* mount = g_file_find_enclosing_mount(file, nullptr, nullptr);
    std::optional<std::string> address;
    if (mount) {
        GFile* root = g_mount_get_root(mount);
        gchar* rootPath = g_file_get_path(root);
        gchar* rootURI = g_file_get_uri(root);
        // Only the mount's own root counts: a folder inside a mount, or a
        // plain folder, is no volume of the iMac.
        if (rootURI && ((rootPath && mountPoint == rootPath) || mountPoint == rootURI)) address = rootURI;
        g_free(rootPath);
        g_free(rootURI);
        g_object_unref(root);
        g_object_unref(mount);
    }
    g_object_unref(file);
    // The address remembered by mount() wins over the one gvfs reports, since it keeps the
    // spelling and the user. A volume mounted by other means has no entry and keeps the reported
    // one.
    if (address) {
        std::lock_guard guard(hookLock_);
        if (const auto it = remounts_.find(mountPoint); it != remounts_.end()) address = it->second;
    }
    return address;
}

}  // namespace tarnwick
