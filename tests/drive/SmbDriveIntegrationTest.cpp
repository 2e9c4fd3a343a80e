// The drive's services against a real SMB server: a private smbd on
// 127.0.0.1:445 with one share and one user, the port probe and the
// negotiate probe, and GIO mounts through a private gvfs on a private
// session bus (this test program run again inside it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "drive/DriveCodes.hpp"
#include "drive/FileSharingProbe.hpp"
#include "drive/GioDriveMounter.hpp"
#include "drive/IMacDrive.hpp"
#include "drive/SystemMountHelper.hpp"
#include "platform/Environment.hpp"
#include "platform/Keychain.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/drive/PrivateSmbd.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// The program runs itself again with this variable set. The outer test skips when it is set, and
// the phases skip unless it is "mount", so an ordinary run never mounts anything outside the
// private session.
constexpr const char* kGvfsPhase = "TARNWICK_DRIVE_GVFS_PHASE";
constexpr const char* kSmbPassword = "sesame-71";
const char* const kGvfsd = "/usr/libexec/gvfsd";

// Gives the first program not found, for the skip message, or nullptr when all four are there.
const char* missingProgram() {
    for (const char* p : {"smbd", "smbpasswd", "dbus-run-session", "timeout"})
        if (!testing::hasProgram(p)) return p;
    return nullptr;
}

// Starts the private server, probes it from this process, then writes a shell script that runs the
// three phases in a session bus of their own and judges them by exit status and log. What the
// machine lacks leads to a skip, not a failure.
TEST(SmbDriveIntegrationTest, ProbesAndGioMountsAgainstARealSmbServer) {
    if (Environment::isSet(kGvfsPhase)) GTEST_SKIP() << "already inside the private gvfs session";
    if (const char* missing = missingProgram()) GTEST_SKIP() << missing << " is not installed (samba)";
    if (::geteuid() != 0) GTEST_SKIP() << "smbd needs root to listen on port 445";
    // This has to come before the server starts: PrivateSmbd takes any answer on port 445 as its
    // own, so a server already there would be tested in its place.
    if (TCPFileSharingProbe(445, 100).answers("127.0.0.1")) GTEST_SKIP() << "port 445 is taken on this machine";
    testing::TempDir dir;
    // Declared after dir and therefore destroyed before it: the destructor still reads smbd.pid
    // from that folder to stop the server.
    testing::PrivateSmbd smbd(dir.path(), kSmbPassword);
    if (!smbd.up()) GTEST_SKIP() << "smbd did not come up:\n" << smbd.log();

    EXPECT_TRUE(TCPFileSharingProbe().answers("127.0.0.1"));
    EXPECT_TRUE(SystemMountHelper().negotiates("127.0.0.1"));

    // The two probes need neither gvfs nor FUSE, so these checks wait until the probes have run.
    if (!std::filesystem::exists(kGvfsd)) GTEST_SKIP() << "gvfs is not installed (gvfs-backends)";
    if (!std::filesystem::exists("/dev/fuse")) GTEST_SKIP() << "no FUSE on this machine";
    std::error_code ec;
    // Resolved here because /proc/self/exe, used in the script, would lead to the shell instead of
    // this program.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    const auto script = dir / "session.sh";
    // The runtime folder of its own keeps the sockets and mounts of this gvfs away from those of a
    // desktop session. The exit status is saved before the kill, which would otherwise replace it.
    std::ofstream(script) << "export XDG_RUNTIME_DIR='" << (dir / "run").string() << "'\n"
                          << "mkdir -p -m 700 \"$XDG_RUNTIME_DIR\"\n"
                          << "export GIO_USE_VOLUME_MONITOR=unix\n"
                          << kGvfsd << " >'" << (dir / "gvfsd.log").string() << "' 2>&1 &\n"
                          << "gvfsd=$!\n"
                          << kGvfsPhase << "=mount '" << self.string()
                          << "' --gtest_filter='SmbDriveIntegrationPhase.*'\n"
                          << "status=$?\n"
                          << "kill $gvfsd 2>/dev/null\n"
                          << "exit $status\n";
    const auto log = dir / "session.log";
    // A mount that hangs is cut off after 90 s; timeout then exits with 124, and the check below
    // fails with the log so far.
    const std::string command =
        "timeout 90 dbus-run-session -- sh '" + script.string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const auto output = testing::readFile(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // Exit status 0 is not enough, since a skipped phase also ends with it. Only the OK lines
    // prove that the three phases ran to their end.
    EXPECT_NE(output.find("[       OK ] SmbDriveIntegrationPhase.mount"), std::string::npos) << output;
    EXPECT_NE(output.find("[       OK ] SmbDriveIntegrationPhase.drive"), std::string::npos) << output;
    EXPECT_NE(output.find("[       OK ] SmbDriveIntegrationPhase.walk"), std::string::npos) << output;
    EXPECT_EQ(output.find(kSmbPassword), std::string::npos) << "the password never shows";
}

TEST(SmbDriveIntegrationPhase, mount) {
    if (Environment::get(kGvfsPhase) != "mount") GTEST_SKIP() << "a phase of the SMB test";
    GioDriveMounter mounter(GioDriveMounter::Parts{20, 20, 20, {}});
    const SecretBytes password(bytesOf(kSmbPassword));
    const SecretBytes wrong(bytesOf("not-it"));
    // Both refusals are tried while nothing is mounted, so that no existing mount can answer for
    // them. A wrong password and a missing one must give different codes.
    const auto refused = mounter.mount("127.0.0.1", std::string("Share"), std::string("root"), &wrong, false);
    EXPECT_EQ(refused.status, DriveCodes::authenticationError) << DriveCodes::statusText(refused.status);
    const auto needed = mounter.mount("127.0.0.1", std::string("Share"), std::string("root"), nullptr, false);
    EXPECT_EQ(needed.status, DriveCodes::needAuthenticator) << DriveCodes::statusText(needed.status);
    const auto mounted = mounter.mount("127.0.0.1", std::string("Share"), std::string("root"), &password, false);
    ASSERT_EQ(mounted.status, DriveCodes::ok) << DriveCodes::statusText(mounted.status);
    ASSERT_EQ(mounted.mountPoints.size(), 1u);
    std::cout << "mounted at " << mounted.mountPoints[0] << "\n";
    // Either code will do for a share that is already up, but the mount point must be the same
    // one, not a second.
    const auto again = mounter.mount("127.0.0.1", std::string("Share"), std::string("root"), &password, false);
    EXPECT_TRUE(again.status == DriveCodes::ok || again.status == DriveCodes::alreadyMounted);
    EXPECT_EQ(again.mountPoints, mounted.mountPoints);
    {
        // A file open on the share keeps it up (gvfs alone would take it
        // down under the open file); forced, it comes down all the same.
        std::ofstream open(std::filesystem::path(mounted.mountPoints[0]) / "open.txt");
        // The flush sends the write to the share at once. Without a file really open there, the
        // busy answer below would have no cause, hence the ASSERT.
        ASSERT_TRUE(open << "held" << std::flush);
        EXPECT_EQ(mounter.unmount(mounted.mountPoints[0], false), DriveCodes::busy);
        // The stream is still open here and closes only at the end of the block, after its share
        // has gone.
        EXPECT_EQ(mounter.unmount(mounted.mountPoints[0], true), DriveCodes::ok);
    }
    // Mounting once more shows that the forced unmount left nothing behind that blocks the share.
    const auto remounted = mounter.mount("127.0.0.1", std::string("Share"), std::string("root"), &password, false);
    ASSERT_EQ(remounted.status, DriveCodes::ok) << DriveCodes::statusText(remounted.status);
    EXPECT_EQ(mounter.unmount(mounted.mountPoints[0], false), DriveCodes::ok);
    // Unmounting is repeatable: a path with no mount counts as done, not as an error.
    EXPECT_EQ(mounter.unmount(mounted.mountPoints[0], false), DriveCodes::ok) << "not mounted any more";
    // The server is up and has just accepted mounts, so this code comes from the share name, which
    // contains a path.
    EXPECT_EQ(mounter.mount("127.0.0.1", std::string("../x"), std::nullopt, nullptr, false).status,
              DriveCodes::invalidArgument);
}

// The whole chain on the real server: the drive mounts the chosen share with
// the sign-in it keeps and takes it down at the disconnect.
TEST(SmbDriveIntegrationPhase, drive) {
    if (Environment::get(kGvfsPhase) != "mount") GTEST_SKIP() << "a phase of the SMB test";
    const std::string key = "SMBTEST1-record";
    auto queue = std::make_shared<PumpedQueue>("app.tarnwick.test.smb", true);
    auto store = std::make_shared<DefaultsDriveStore>(UserDefaults::ephemeral());
    auto signIns = std::make_shared<KeychainDriveSignIns>(testKeychain());
    std::vector<std::string> lines;
    IMacDrive::Parts parts;
    parts.netfs = std::make_shared<GioDriveMounter>(GioDriveMounter::Parts{20, 20, 20, {}});
    parts.probe = std::make_shared<TCPFileSharingProbe>();
    parts.store = store;
    parts.interfaces = [] { return std::vector<CableRoute::Interface>{{"bridge0", "127.0.0.2", "255.0.0.0"}}; };
    parts.isCable = [](const std::string& name) { return name == "bridge0"; };
    parts.inlineWork = true;
    // Delayed work goes to the same queue as the rest, which the test pumps by hand. The log
    // callback appends to lines without a lock, so the drive's work has to stay on this thread.
    parts.schedule = [queue](double seconds, IMacDrive::Work work) { queue->asyncAfter(seconds, std::move(work)); };
    parts.log = [&](const std::string& line) { lines.push_back(line); };
    parts.signIns = signIns;
    parts.mainQueue = queue;
    auto drive = IMacDrive::make(std::move(parts));
    IMacDriveSettings settings;
    settings.enabled = true;
    settings.shares = {"Share"};
    settings.account = "root";
    // Settings and sign-in must both be stored before the attempt starts, under the same key and
    // for the same account, or the drive finds no password for root.
    store->saveSettings(settings, key);
    ASSERT_TRUE(signIns->keep(SecretBytes(bytesOf(kSmbPassword)), key, "root"));
    drive->startAttempt(key, "127.0.0.1", "127.0.0.2");
    queue->runUntilIdle();
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    // An ASSERT, because at(key) below throws when the drive has mounted nothing; the drive's log
    // explains a failure.
    ASSERT_EQ(drive->phase(key), IMacDrive::Phase::inFinder) << all;
    // A copy, as the mount point is still needed after the disconnect.
    const auto mounted = drive->mounts.get().at(key);
    ASSERT_EQ(mounted.size(), 1u);
    EXPECT_NE(all.find("(with the sign-in the app keeps)"), std::string::npos) << all;
    // The store lists the share as a leftover while it is mounted and drops it once the disconnect
    // has taken it down.
    EXPECT_EQ(store->loadSettings(key).leftovers.size(), 1u);
    drive->disconnectFolders(key);
    queue->runUntilIdle();
    EXPECT_TRUE(drive->pendingUnmountList().empty());
    EXPECT_TRUE(store->loadSettings(key).leftovers.empty());
    // Gone for good: mounting again finds nothing left of the earlier mount.
    GioDriveMounter check(GioDriveMounter::Parts{20, 20, 20, {}});
    EXPECT_EQ(check.unmount(mounted[0].mountPoint, false), DriveCodes::ok);
    EXPECT_EQ(all.find(kSmbPassword), std::string::npos);
}

// The folder walk on the real server: the person, asked with the iMac's
// shares listed, signs in and ticks the share; it becomes the chosen share
// with the account that signed in.
TEST(SmbDriveIntegrationPhase, walk) {
    if (Environment::get(kGvfsPhase) != "mount") GTEST_SKIP() << "a phase of the SMB test";
    const std::string key = "SMBWALK1-record";
    auto queue = std::make_shared<PumpedQueue>("app.tarnwick.test.smb", true);
    auto store = std::make_shared<DefaultsDriveStore>(UserDefaults::ephemeral());
    std::vector<GioDriveMounter::Question> asked;
    GioDriveMounter::Parts mounterParts{20, 20, 20, {}};
    // Stands in for the person and answers at once. It holds asked by reference, so asked is
    // declared before the mounter and outlives it.
    mounterParts.askPerson = [&](const GioDriveMounter::Question& q) -> std::optional<GioDriveMounter::Choice> {
        asked.push_back(q);
        return GioDriveMounter::Choice{"root", std::make_shared<const SecretBytes>(bytesOf(kSmbPassword)), {"Share"}};
    };
    // Kept here as well as given to the drive, since the remount address is later asked of the
    // same mounter.
    auto mounter = std::make_shared<GioDriveMounter>(mounterParts);
    std::vector<std::string> lines;
    IMacDrive::Parts parts;
    parts.netfs = mounter;
    parts.probe = std::make_shared<TCPFileSharingProbe>();
    parts.store = store;
    parts.interfaces = [] { return std::vector<CableRoute::Interface>{{"bridge0", "127.0.0.2", "255.0.0.0"}}; };
    parts.isCable = [](const std::string& name) { return name == "bridge0"; };
    parts.inlineWork = true;
    parts.schedule = [queue](double seconds, IMacDrive::Work work) { queue->asyncAfter(seconds, std::move(work)); };
    parts.log = [&](const std::string& line) { lines.push_back(line); };
    parts.signIns = std::make_shared<KeychainDriveSignIns>(testKeychain());
    parts.mainQueue = queue;
    auto drive = IMacDrive::make(std::move(parts));
    // Unlike the drive phase, this one stores no settings and keeps no sign-in under its key, so
    // the share and the account can only come from the answer to the question.
    drive->chooseFolders(key, "127.0.0.1", "127.0.0.2", std::nullopt, nullptr);
    queue->runUntilIdle();
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    // One question has to serve both the listing and the mount; a second would mean that the
    // sign-in was not carried over.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].host, "127.0.0.1");
    std::cout << "shares listed:";
    for (const auto& s : asked[0].shares) std::cout << " " << s;
    std::cout << "\n";
    ASSERT_EQ(drive->phase(key), IMacDrive::Phase::inFinder) << all;
    // Read back from the store, which shows that the choice was saved and not just used for this
    // mount.
    const auto settings = store->loadSettings(key);
    EXPECT_EQ(settings.shares, std::vector<std::string>{"Share"});
    EXPECT_EQ(settings.account, "root");
    const auto mounted = drive->mounts.get().at(key);
    ASSERT_EQ(mounted.size(), 1u);
    // rfind from position 0 tests for a prefix. A missing address becomes an empty string and
    // fails the check instead of throwing. The @ right after root also shows that the address
    // carries no password.
    EXPECT_EQ(mounter->remountAddress(mounted[0].mountPoint).value_or("").rfind("smb://root@127.0.0.1/", 0), 0u);
    drive->disconnectFolders(key);
    queue->runUntilIdle();
    EXPECT_EQ(all.find(kSmbPassword), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
