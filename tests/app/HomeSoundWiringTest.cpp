// The home window's sound page over a session: the page reads the sound facts
// and the driver only once they were read again (never while it draws), its
// switch writes the sound (and the choice to play on the iMac without the
// capture device), its slider the session's volume, and its install button
// opens the driver's https installer.
#include "app/HomeSoundWiring.hpp"

#include <gtest/gtest.h>

#include "app/TarnApp.hpp"
#include "relays/AudioDriverStatus.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

struct Rig {
    ServiceSeams seams;
    VPNMonitor vpn{VPNMonitor::System{}};
    DisplaySenderSessionHost host = testing::unitSessionHost(&vpn);
    testing::TempDir folder;
    std::vector<std::string> opened;
    std::shared_ptr<AudioDriverStatus> driver;
    HomeSoundFacts facts{true, std::string("iMac speakers")};
    int reads = 0;
    std::shared_ptr<DisplaySenderSession> session;

    Rig() {
        driver = std::make_shared<AudioDriverStatus>(
            folder.path(),
            [](std::string_view key) -> std::optional<std::string> {
                if (key == "TK_AUDIO_DRIVER_VERSION") return std::string("2.0");
                if (key == "CFBundleShortVersionString") return std::string("1.4");
                return std::nullopt;
            },
            [this](const std::string& address) {
                opened.push_back(address);
                return true;
            });
        driver->installState.set(AudioDriverInstallState::current);
        HomeSoundPorts ports;
        ports.readFacts = [this] {
            ++reads;
            return facts;
        };
        wireHomeSoundPage(seams, nullptr, driver, std::move(ports));
        session = DisplaySenderSession::make(host, DisplaySenderSession::Options{});
        seams.homeSession = [this](HomeSessionId id) { return id == 3 ? session : nullptr; };
    }
};

TEST(HomeSoundWiring, APageOnlyForASessionThatIsThere) {
    Rig rig;
    ASSERT_TRUE(rig.seams.homeSoundPage);
    EXPECT_FALSE(rig.seams.homeSoundPage(1));
    EXPECT_TRUE(rig.seams.homeSoundPage(3));
}

TEST(HomeSoundWiring, TheFactsAndDriverAreReadWhenThePageAsksNotWhileItDraws) {
    Rig rig;
    auto feed = *rig.seams.homeSoundPage(3);
    rig.session->sound.playSoundOnIMac.set(true);
    rig.session->sound.audioEnabled.set(false);
    int changes = 0;
    auto watch = feed.watch([&] { ++changes; });
    HomeSoundValues values = feed.values();
    EXPECT_EQ(rig.reads, 0) << "drawing asks the sound server nothing";
    EXPECT_FALSE(values.soundAvailable);
    EXPECT_TRUE(values.playSound) << "without the capture device: the choice to play on the iMac";
    EXPECT_FALSE(values.driverNeedsInstall);
    changes = 0;
    feed.refresh();
    EXPECT_EQ(rig.reads, 1);
    EXPECT_GE(changes, 1) << "the page hears the new facts";
    values = feed.values();
    EXPECT_TRUE(values.soundAvailable);
    EXPECT_FALSE(values.playSound) << "with the capture device: the session's sound";
    EXPECT_EQ(values.soundOutputName, std::optional<std::string>("iMac speakers"));
    EXPECT_TRUE(values.driverNeedsInstall) << "no driver in the folder";
    EXPECT_TRUE(values.disconnected);
}

TEST(HomeSoundWiring, TheSwitchTheVolumeAndTheInstaller) {
    Rig rig;
    auto feed = *rig.seams.homeSoundPage(3);
    // Without the capture device the choice is stored too.
    feed.setPlaySound(true);
    EXPECT_TRUE(rig.session->sound.playSoundOnIMac.get());
    EXPECT_TRUE(rig.session->sound.audioEnabled.get());
    // With it, the sound alone.
    feed.refresh();
    feed.setPlaySound(false);
    EXPECT_FALSE(rig.session->sound.audioEnabled.get());
    EXPECT_TRUE(rig.session->sound.playSoundOnIMac.get());
    feed.setVolume(0.3);
    EXPECT_DOUBLE_EQ(rig.session->sound.volume.get(), 0.3);
    feed.installDriver();
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_EQ(rig.opened[0].rfind("https://", 0), 0u) << rig.opened[0];
}

}  // namespace
}  // namespace tarnwick
