// The drive page as the app wires it: a mounted folder is revealed with one
// FileManager1.ShowItems call carrying its file URI (a stand-in file manager
// on a private session bus), and the folders setup window opens as
// "mac-setup-extra-3", a second opening replacing its content in place.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <mutex>

#include "app/DriveWiring.hpp"
#include "app/TarnApp.hpp"
#include "ui/home/DrivePageFeed.hpp"
#include "links/VPNMonitor.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/drive/DriveFixture.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/FakeBusService.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "ui/setup/qt/SetupWindowController.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// org.freedesktop.FileManager1 keeping each ShowItems call's URIs.
class FakeFileManager {
public:
    // Claims the file manager's bus name at the given address and passes this object as the
    // handler's userdata, which showItems casts back.
    explicit FakeFileManager(const std::string& address)
        : service_(address, "org.freedesktop.FileManager1",
                   {{"/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", table(), this}}) {}
    bool ready() const { return service_.ready(); }
    // Returns a copy made under the lock, so the caller can compare it while the handler may still
    // add calls.
    std::vector<std::vector<std::string>> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // A negative errno returned from an sd-bus handler is sent to the caller as an error reply.
    // Only the URI array is read; the second argument is left alone.
    static int showItems(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeFileManager*>(userdata);
        char** uris = nullptr;
        if (sd_bus_message_read_strv(call, &uris) < 0) return -EINVAL;
        std::vector<std::string> heard;
        // sd-bus hands over ownership of the array and its strings, so each string is freed once
        // copied, then the array itself. An empty list may come back as null, which the loop
        // condition allows for.
        for (char** u = uris; u && *u; ++u) {
            heard.emplace_back(*u);
            free(*u);
        }
        free(uris);
        {
            // The inner scope releases the lock before the reply is sent.
            std::lock_guard lock(self->mutex_);
            self->calls_.push_back(std::move(heard));
        }
        return sd_bus_reply_method_return(call, "");
    }
    static const sd_bus_vtable* table() {
        // Static because sd-bus keeps a pointer to the table instead of copying it. The signature
        // "ass" is an array of strings followed by one string.
        static const sd_bus_vtable t[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ShowItems", "ass", "", showItems, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        return t;
    }

    std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
    // Declared last, so it is built after the mutex and the list and destroyed before them; the
    // handler uses both.
    FakeBusService service_;
};

class HomeDrivePageIntegrationTest : public SessionOnUnitHost {
protected:
    DriveFixture f;
};

TEST_F(HomeDrivePageIntegrationTest, AMountedFolderIsRevealedWithOneShowItemsCall) {
    if (!hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "cannot start a private dbus-daemon";
    FakeFileManager files(bus.address());
    ASSERT_TRUE(files.ready());
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer getenv returned. Afterwards that pointer is
    // only tested for null, to tell an unset variable from an empty one.
    const std::string saved = before ? before : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

    // The mount is filed under the same key that the session gets as its pairing record below;
    // that is how the page finds the folder.
    f.drive->mounts.set({{DriveFixture::key, {{DriveFixture::host, "Documents", "/mnt/Documents"}}}});
    auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
    session->wiring.pairingRecordID = DriveFixture::key;
    auto actions = drivePageFeed(f.drive, session).actions();
    // Index 1 is past the single mount. The one call expected at the end also proves that this
    // made none.
    actions.showFolder(1);  // one mount: nothing
    actions.showFolder(0);
    // Put back before the check, so that later tests in this process do not inherit the private
    // bus address. A variable that was unset is removed again, not left empty.
    if (before) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(files.calls(), (std::vector<std::vector<std::string>>{{"file:///mnt/Documents"}}));
}

// The window asks the app for an iMac's drive page by its session; with no
// session there it still gets the page: off, named "iMac", its buttons idle.
TEST_F(HomeDrivePageIntegrationTest, TheAppGivesTheDrivePageWithoutASession) {
    ServiceSeams seams;
    // Gives null for any id, so the 7 below stands for no session.
    seams.homeSession = [](HomeSessionId) { return std::shared_ptr<DisplaySenderSession>(); };
    std::vector<std::string> opened;
    seams.openDriveFoldersSetup = [&opened](const std::string& key) { opened.push_back(key); };
    seams.language.set(DisplaySenderLanguage::german);
    wireDrivePage(seams, f.drive);
    ASSERT_TRUE(seams.homeDrivePage);
    auto feed = seams.homeDrivePage(7);
    ASSERT_TRUE(feed) << "no session still gives the page";
    EXPECT_EQ(feed->state().kind, DrivePageState::Case::off);
    EXPECT_EQ(feed->language(), DisplaySenderLanguage::german) << "the app's language, with no session to ask";
    auto actions = feed->actions();
    EXPECT_EQ(actions.imacName, "iMac");
    EXPECT_TRUE(actions.mountedFolders.empty());
    // The callbacks may be empty or do nothing; both are accepted. What counts is checked after
    // them: no setup window is asked for and the stored setting stays off.
    if (actions.setOn) actions.setOn(true);
    if (actions.chooseFolders) actions.chooseFolders();
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(f.store->loadSettings(DriveFixture::key).enabled);
}

TEST_F(HomeDrivePageIntegrationTest, TheFoldersWindowOpensOnceAndASecondOpeningReplacesItsContent) {
    ensureQtApplication("offscreen");
    SetupWindowController::Ports ports;
    ports.defaults = UserDefaults::ephemeral();
    ports.text = [](const std::string& key, const LocalizationArguments&) { return key; };
    auto windows = SetupWindowController::make(std::move(ports));
    QWidget* first = openDriveFoldersWindow(*windows, SetupExtrasHooks{}, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(windows->window("mac-setup-extra-3"), first);
    EXPECT_TRUE(windows->isVisible("mac-setup-extra-3"));
    // QPointer turns null when its widget is deleted, so the later check proves the first content
    // was destroyed, not merely hidden, while the window pointer stays the same.
    QPointer<QWidget> firstContent = first->findChild<QWidget*>("setup.content");
    ASSERT_TRUE(firstContent);
    QWidget* second = openDriveFoldersWindow(*windows, SetupExtrasHooks{}, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_FALSE(firstContent) << "the old content stays";
    EXPECT_NE(second->findChild<QWidget*>("setup.content"), nullptr);
    windows->closeWindow("mac-setup-extra-3");
}

}  // namespace
