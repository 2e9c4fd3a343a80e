// The applied knobs reach the tile encoder and the protocol area's readers
// through their hooks.

#include <gtest/gtest.h>

#include "autoconfig/AutoConfigKnobReaders.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "tiles/TileEncoderSettings.hpp"

namespace tarnwick {
namespace {

using namespace TarnAutoConfig;

// The installed hooks live outside the test object, so TearDown replaces both with empty ones.
// Without that, a later test in the same process would still be answered by this test's readers.
class AutoConfigKnobReadersTest : public ::testing::Test {
protected:
    void TearDown() override {
        setAutoConfigKnobRegistry({});
        setTileAutoConfig({});
    }
};

TEST_F(AutoConfigKnobReadersTest, HooksAnswerFromTheAppliedKnobsAndThePersonsSettings) {
    auto defaults = UserDefaults::ephemeral();
    auto readers = std::make_shared<AutoConfigKnobReaders>(defaults, Registry::baseline());
    installAutoConfigHooks(readers);
    // Fetched once, before anything is applied, and used to the end of the test. The later answers
    // change because the hooks ask the readers at the time of the call and hold no snapshot.
    auto tiles = tileAutoConfig();
    EXPECT_FALSE(tiles.decidedString("sidewaysCopies"));  // nothing applied yet
    EXPECT_EQ(tiles.knobDefaultValue("tileBands"), 4);
    EXPECT_EQ(tiles.senderDefaultsKey("captureMaxFPS"), "app.tarnwick.preferences.captureMaxFPS");
    EXPECT_FALSE(tiles.senderDefaultsKey("presentMode"));
    EXPECT_EQ(autoConfigKnobRegistry().defaultsKey("scrollCopy"), "app.tarnwick.preferences.scrollCopy");
    EXPECT_EQ(autoConfigKnobRegistry().switchFilePath("scrollCopy"), "Library/Logs/Tarnwick.scrollcopy");
    EXPECT_EQ(scrollCopyDefaultsKey(), "app.tarnwick.preferences.scrollCopy");

    readers->setApplication(Application{{{Knob::sidewaysCopies, Value::boolean(true)},
                                         {Knob::captureQueueDepth, Value::number(6)}},
                                        {},
                                        Registry::baseline()});
    EXPECT_EQ(tiles.decidedString("sidewaysCopies"), "on");
    EXPECT_EQ(readers->decidedValue(Knob::captureQueueDepth), Value::number(6));
    EXPECT_FALSE(tiles.decidedString("captureQueueDepth"));  // a number has no decided text

    // The settings key for sidewaysCopies is hshift, not the knob's name. Storing "off" there
    // hides the applied "on": decidedString goes empty, and effectiveString reports the setting
    // instead.
    defaults->set("app.tarnwick.preferences.hshift", "off");
    EXPECT_FALSE(tiles.decidedString("sidewaysCopies"));  // the person's own setting wins
    EXPECT_EQ(readers->effectiveString(Knob::sidewaysCopies), "off");

    // Dropping the applied values leaves captureQueueDepth, which was 6, undecided again.
    readers->clearFallbacks();
    EXPECT_FALSE(readers->decidedValue(Knob::captureQueueDepth));
}

}  // namespace
}  // namespace tarnwick
