// The home window's sound page over a session: the page reads the sound facts
// and the sound device's status only once they were read again (never while
// it draws), its switch writes the sound (and the choice to play on the iMac
// without the capture device), its slider the session's volume.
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
    std::shared_ptr<AudioDriverStatus> driver;
    bool soundServer = false;
    HomeSoundFacts facts{true, std::string("iMac speakers")};
    int reads = 0;
    std::shared_ptr<DisplaySenderSession> session;

    Rig() {
        driver = std::make_shared<AudioDriverStatus>([this] { return soundServer; });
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
    EXPECT_TRUE(values.driverNeedsInstall) << "no sound server answers";
    EXPECT_TRUE(values.disconnected);
    rig.soundServer = true;
    feed.refresh();
    EXPECT_FALSE(feed.values().driverNeedsInstall) << "the sound server answers: the iMac output can be made";
}

TEST(HomeSoundWiring, TheSwitchAndTheVolume) {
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
}

}  // namespace
}  // namespace tarnwick
