// What a capture start decides about a tile picture, case by case: deep
// colour from the receiver's offer, the switch and the knob; scroll copy from
// the receiver's `tileCopy`, the switch and the knob; the cursor overlay and
// its lane; the band set-up; and the settings the pipeline starts with.
#include <gtest/gtest.h>

#include "session/TilePictureChoice.hpp"

using namespace tarnwick;

namespace {

// A profile with tiles at level 1 and just the two offers under test; an empty value stands for a
// receiver that does not mention the feature.
MonitorDisplayProfile offering(std::optional<int64_t> tileDeep, std::optional<int64_t> tileCopy) {
    MonitorDisplayProfile p;
    p.tileProtocol = 1;
    p.tileDeep = tileDeep;
    p.tileCopy = tileCopy;
    return p;
}

// The offer is a gate: without tiles, or with tileDeep absent or below 1, no wording turns deep
// colour on. Past the gate a recognised switch word decides, then the knob, and with neither the
// result is sdr.
TEST(TilePictureChoice, DeepColourFollowsTheOfferThenTheSwitchThenTheKnob) {
    struct Case {
        const char* name;
        bool tiles;
        std::optional<int64_t> tileDeep;
        std::optional<std::string> variable, knob;
        DeepColour deep;
    };
    // The same unknown word acts differently by place. "bright" in the switch is ignored, so the
    // knob's "off" decides; "bright" in the knob still gives sdr. "SDR" shows that the switch is
    // read without regard to case.
    const Case cases[] = {
        {"no deep tiles offered", true, std::nullopt, "sdr", "sdr", DeepColour::off},
        {"offered below 1", true, 0, std::nullopt, std::nullopt, DeepColour::off},
        {"no tiles", false, 1, "sdr", std::nullopt, DeepColour::off},
        {"offered, nothing said", true, 1, std::nullopt, std::nullopt, DeepColour::sdr},
        {"the knob turns it off", true, 1, std::nullopt, "off", DeepColour::off},
        {"the switch wins over the knob", true, 1, "SDR", "off", DeepColour::sdr},
        {"a switch word that is none falls to the knob", true, 1, "bright", "off", DeepColour::off},
        {"an unknown knob word is sdr", true, 1, std::nullopt, "bright", DeepColour::sdr},
        {"hdr has no capture on X11", true, 1, "hdr", std::nullopt, DeepColour::off},
    };
    for (const auto& c : cases) {
        StreamSwitches switches;
        switches.deep = c.variable;
        StreamKnobs knobs;
        knobs.deepColour = c.knob;
        EXPECT_EQ(resolveDeepColour(c.tiles, offering(c.tileDeep, std::nullopt), switches, knobs), c.deep) << c.name;
    }
}

// The receiver's number picks the mode, 1 for on and 2 for verify. The switch and the knob can
// only take it away: a knob of true does not turn on what was not offered.
TEST(TilePictureChoice, ScrollCopyIsTheReceiversModeUnlessTheSwitchOrTheKnobSaysNo) {
    struct Case {
        const char* name;
        std::optional<int64_t> tileCopy;
        std::optional<std::string> variable;
        // Empty is not a no: only an explicit false blocks the copy.
        std::optional<bool> knob;
        ScrollCopyMode mode;
    };
    // Unknown modes give off instead of the nearest known one, so 3 does not become verify. The
    // huge value, 2 to the power of 40, does not fit in 32 bits and must give off too.
    const Case cases[] = {
        {"not offered", std::nullopt, std::nullopt, true, ScrollCopyMode::off},
        {"offered", 1, std::nullopt, std::nullopt, ScrollCopyMode::on},
        {"verify offered, no knob", 2, std::nullopt, std::nullopt, ScrollCopyMode::verify},
        {"the switch says 0", 2, "0", true, ScrollCopyMode::off},
        {"the knob says no", 1, std::nullopt, false, ScrollCopyMode::off},
        {"an unknown mode", 3, std::nullopt, true, ScrollCopyMode::off},
        {"a huge mode", int64_t(1) << 40, std::nullopt, true, ScrollCopyMode::off},
    };
    for (const auto& c : cases) {
        StreamSwitches switches;
        switches.scrollCopy = c.variable;
        StreamKnobs knobs;
        knobs.scrollCopy = c.knob;
        EXPECT_EQ(resolveScrollCopy(true, offering(std::nullopt, c.tileCopy), switches, knobs), c.mode) << c.name;
    }
    // An offer of 1 is not enough when the picture has no tiles.
    EXPECT_EQ(resolveScrollCopy(false, offering(std::nullopt, 1), {}, {}), ScrollCopyMode::off);
}

TEST(TilePictureChoice, TheOverlayAndItsLaneFollowTheOfferTheSwitchesAndTheKnob) {
    MonitorDisplayProfile p = offering(std::nullopt, std::nullopt);
    // The same profile is built up step by step, so each check differs from the one before in a
    // single condition.
    EXPECT_FALSE(resolveCursorOverlay(true, p, {}));
    p.cursorImage = true;
    EXPECT_TRUE(resolveCursorOverlay(true, p, {}));
    EXPECT_FALSE(resolveCursorOverlay(false, p, {}));
    StreamSwitches off;
    off.cursorOverlay = "0";
    EXPECT_FALSE(resolveCursorOverlay(true, p, off));

    // The cursor picture is already offered here, so the missing cursorUDP offer alone keeps the
    // lane off.
    EXPECT_FALSE(resolveCursorLaneUDP(p, {}, {}));
    p.cursorUDP = 1;
    EXPECT_TRUE(resolveCursorLaneUDP(p, {}, {}));
    StreamSwitches noUDP;
    noUDP.cursorUDP = "0";
    EXPECT_FALSE(resolveCursorLaneUDP(p, noUDP, {}));
    // The order is the reverse of deep colour: here the knob beats the switch, even when the
    // switch asks for UDP with "1".
    StreamKnobs tcp;
    tcp.cursorLane = "TCP";
    StreamSwitches yesUDP;
    yesUDP.cursorUDP = "1";
    EXPECT_FALSE(resolveCursorLaneUDP(p, yesUDP, tcp)) << "the knob's TCP wins over the switch";
}

// The decided picture and the receiver's profile are turned into the pipeline's numbers: sdr
// becomes format 3 and verify becomes mode 2, while the patch and residual offers pass through
// unchanged.
TEST(TilePictureChoice, ThePipelineStartsWithThePicturesChoicesAndTheReceiversOffers) {
    CapturePicture picture;
    picture.tiles = true;
    picture.deep = DeepColour::sdr;
    picture.scrollCopy = ScrollCopyMode::verify;
    MonitorDisplayProfile p = offering(1, 2);
    p.tileProtocol = 2;
    p.tilePatch = 1;
    p.tileResidual = 2;
    StreamKnobs knobs;
    // The fraction is cut off, not rounded: 2.7 gives a configured count of 2.
    knobs.tileBands = 2.7;
    knobs.sidewaysCopiesDecided = "on";
    const auto settings =
        makeStreamTileSettings(picture, p, knobs, {}, TransportKind::usbCable, "/nonexistent-home");
    EXPECT_EQ(settings.deepTileFormat, 3);
    EXPECT_EQ(settings.scrollCopyMode, 2);
    EXPECT_TRUE(settings.bands.supported);
    EXPECT_EQ(settings.bands.configuredCount, 2);
    EXPECT_EQ(settings.patchCapability, 1);
    EXPECT_EQ(settings.residualCapability, 2);
    // The link kind sets both this and the ceiling. The USB cable gets no exact motion and a limit
    // of 3e9 bits per second; the Thunderbolt bridge below gets exact motion and a ceiling of 0.
    EXPECT_FALSE(settings.exactMotionLink);
    EXPECT_EQ(settings.bandwidthCeilingBitsPerSecond, 3e9);

    EXPECT_EQ(settings.sidewaysCopiesDecided, "on");

    // Bands need tileProtocol 2; the switch text comes along as the band
    // note; the sideways decision yields to "TK_HSHIFT".
    p.tileProtocol = 1;
    // The switch text does not replace the knob's count: with "6" here and 2.7 in the knob, the
    // count stays 2 and "6" only appears as the note.
    StreamSwitches switches;
    switches.tileBands = "6";
    switches.sideways = "off";
    const auto plain = makeStreamTileSettings(picture, p, knobs, switches, TransportKind::thunderboltBridge, "/x");
    EXPECT_FALSE(plain.bands.supported);
    EXPECT_TRUE(plain.exactMotionLink);
    EXPECT_EQ(plain.bandwidthCeilingBitsPerSecond, 0);
    // The knobs still say "on", but the switch's "off" leaves the decision empty.
    EXPECT_FALSE(plain.sidewaysCopiesDecided);
    // Back at level 2, so the band values can be checked with the switch text present.
    p.tileProtocol = 2;
    const auto noted = makeStreamTileSettings(picture, p, knobs, switches, TransportKind::networkLink, "/x");
    EXPECT_EQ(noted.bands.noteText, "6");
    EXPECT_EQ(noted.bands.configuredCount, 2);
}

}  // namespace
