/*
 * Checks how a capture picture, the environment's overrides and the platform's capabilities are
 * turned into one stream configuration. The tests are mostly tables: each row is built into a
 * CapturePicture, passed through makeStreamConfiguration and compared field by field. Rows share
 * no state, so a new case is just a new row, and SCOPED_TRACE tells which row failed. The last
 * test also follows a configuration into the record handed to the capture backend.
 */
#include "session/StreamConfiguration.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick {
namespace {

// Builds a picture that goes out as tiles, with deep colour off unless given. Fields not set here
// keep CapturePicture's defaults, so tests of the other transport clear tiles afterwards.
CapturePicture tilePicture(DisplayCapturePreset preset, DeepColour deep = DeepColour::off) {
    CapturePicture picture;
    picture.preset = preset;
    picture.tiles = true;
    picture.deep = deep;
    return picture;
}

// Sets the queue depth override alone, as the text it would be given as. nullopt stands for no
// override at all, which is a different case from text that is not a number.
StreamConfigurationEnvironment withQD(std::optional<std::string> qd) {
    StreamConfigurationEnvironment environment;
    environment.queueDepth = std::move(qd);
    return environment;
}

TEST(StreamConfigurationTest, EveryPresetOnX11HasItsSizeRateDepthAndSdrFormat) {
    struct Row {
        DisplayCapturePreset preset;
        uint32_t width, height;
        int64_t frameRate;
        CaptureResolution resolution;
    };
    // The rates are capture rates, not the number in a preset's name: smooth1440p60 is expected at
    // 120 and native5k at 96.
    const std::vector<Row> rows = {
        {DisplayCapturePreset::standard1440p, 2560, 1440, 30, CaptureResolution::nominal},
        {DisplayCapturePreset::smooth1440p60, 2560, 1440, 120, CaptureResolution::nominal},
        {DisplayCapturePreset::smooth1800p60, 3200, 1800, 120, CaptureResolution::nominal},
        {DisplayCapturePreset::crisp2160p60, 3840, 2160, 120, CaptureResolution::best},
        {DisplayCapturePreset::retina4k60, 4096, 2304, 120, CaptureResolution::best},
        {DisplayCapturePreset::native5k, 5120, 2880, 96, CaptureResolution::best},
        {DisplayCapturePreset::native5k60Experimental, 5120, 2880, 120, CaptureResolution::best},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(toString(row.preset)));
        // Every preset is built in 3 × 2 = 6 colour combinations, 42 configurations in all. Size,
        // rate, queue depth and resolution must come out the same in each, so a colour setting
        // that leaks into them fails here.
        for (DeepColour deep : {DeepColour::off, DeepColour::sdr, DeepColour::hdr}) {
            for (bool toneMapping : {false, true}) {
                const StreamConfiguration c = makeStreamConfiguration(
                    tilePicture(row.preset, deep), true, toneMapping, {}, x11CaptureCapabilities());
                EXPECT_EQ(c.width, row.width);
                EXPECT_EQ(c.height, row.height);
                EXPECT_EQ(c.frameRate, row.frameRate);
                // The interval is derived from the rate, such as 1/30 s for standard1440p.
                EXPECT_DOUBLE_EQ(c.minimumFrameInterval(), 1.0 / static_cast<double>(row.frameRate));
                EXPECT_EQ(c.queueDepth, 8) << "tiles without QD always get the floor of 8";
                EXPECT_EQ(c.captureResolution, row.resolution);
                // No HDR on X11: never a dynamic range, never PQ.
                EXPECT_EQ(c.dynamicRange, CaptureDynamicRange::unset);
                // Holds even for DeepColour::hdr: asking for HDR does not give a PQ colour space
                // where the platform cannot capture it.
                EXPECT_NE(c.colourSpace, CaptureColourSpace::displayP3PQ);
                EXPECT_TRUE(c.shouldBeOpaque);
                EXPECT_TRUE(c.scalesToFit);
            }
        }
    }
}

TEST(StreamConfigurationTest, QueueDepthFollowsQDForTilesWithoutAFloor) {
    struct Case {
        bool tiles;
        DisplayCapturePreset preset;
        std::optional<std::string> qd;
        int64_t expected;
    };
    // The floor of 8 applies only to tiles with no override; without tiles the same preset gets
    // its own 3. A number is taken as it stands, even 2, which is below the floor. Text that is no
    // number falls back to the preset's own depth, 3 or 5, and not to the floor.
    const std::vector<Case> cases = {
        {true, DisplayCapturePreset::standard1440p, std::nullopt, 8},
        {true, DisplayCapturePreset::standard1440p, "2", 2},
        {true, DisplayCapturePreset::standard1440p, "x", 3},
        {true, DisplayCapturePreset::native5k, "x", 5},
        {true, DisplayCapturePreset::native5k, "12", 12},
        {false, DisplayCapturePreset::standard1440p, std::nullopt, 3},
        {false, DisplayCapturePreset::retina4k60, std::nullopt, 5},
        {false, DisplayCapturePreset::retina4k60, "4", 4},
        {false, DisplayCapturePreset::retina4k60, "", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << toString(c.preset) << " tiles=" << c.tiles << " QD="
                                          << c.qd.value_or("(unset)"));
        CapturePicture picture = tilePicture(c.preset);
        // Overwrites the helper's true, so rows with and without tiles differ in nothing else.
        picture.tiles = c.tiles;
        EXPECT_EQ(makeStreamConfiguration(picture, true, false, withQD(c.qd), x11CaptureCapabilities()).queueDepth,
                  c.expected);
    }
}

TEST(StreamConfigurationTest, PixelFormatAndColourSpaceTable) {
    struct Case {
        bool tiles;
        DeepColour deep;
        bool toneMapping;
        CapturePlatformCapabilities platform;
        uint32_t format;
        CaptureColourSpace space;
        CaptureDynamicRange range;
    };
    const CapturePlatformCapabilities x11 = x11CaptureCapabilities();
    // Only HDR capture is switched on; the other capabilities, if any, keep their defaults.
    const CapturePlatformCapabilities hdr{.hdrCapture = true};
    // The format expected without tiles. That row also leaves the colour space unset although tone
    // mapping is on.
    const uint32_t v420 = fourCC('4', '2', '0', 'v');
    using CS = CaptureColourSpace;
    using DR = CaptureDynamicRange;
    // Tone mapping moves tiles to the extended linear space, and deep colour to RGhA with it;
    // without deep colour the format stays BGRA. Without HDR capture, hdr gives the same result as
    // sdr. With it, hdr takes the PQ space and the canonical range whether or not tone mapping is
    // on, sdr with tone mapping takes the local range, and off leaves the range unset.
    const std::vector<Case> cases = {
        {true, DeepColour::off, false, x11, kPixelFormatBGRA, CS::displayP3, DR::unset},
        {true, DeepColour::off, true, x11, kPixelFormatBGRA, CS::extendedLinearDisplayP3, DR::unset},
        {true, DeepColour::sdr, false, x11, kPixelFormatL10R, CS::displayP3, DR::unset},
        {true, DeepColour::sdr, true, x11, kPixelFormatRGhA, CS::extendedLinearDisplayP3, DR::unset},
        {true, DeepColour::hdr, true, x11, kPixelFormatRGhA, CS::extendedLinearDisplayP3, DR::unset},
        {false, DeepColour::off, true, x11, v420, CS::unset, DR::unset},
        // A platform with HDR capture: the HDR rows.
        {true, DeepColour::sdr, true, hdr, kPixelFormatRGhA, CS::extendedLinearDisplayP3, DR::hdrLocalDisplay},
        {true, DeepColour::hdr, true, hdr, kPixelFormatRGhA, CS::displayP3PQ, DR::hdrCanonicalDisplay},
        {true, DeepColour::hdr, false, hdr, kPixelFormatL10R, CS::displayP3PQ, DR::hdrCanonicalDisplay},
        {true, DeepColour::off, false, hdr, kPixelFormatBGRA, CS::displayP3, DR::unset},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        CapturePicture picture = tilePicture(DisplayCapturePreset::standard1440p, c.deep);
        picture.tiles = c.tiles;
        // The second argument is false for every row and must come back as showsCursor false.
        const StreamConfiguration s = makeStreamConfiguration(picture, false, c.toneMapping, {}, c.platform);
        EXPECT_EQ(s.pixelFormat, c.format);
        EXPECT_EQ(s.colourSpace, c.space);
        EXPECT_EQ(s.dynamicRange, c.range);
        EXPECT_FALSE(s.showsCursor);
    }
}

TEST(StreamConfigurationTest, FrameRateOverridesAndTheBackendRecord) {
    StreamConfigurationEnvironment fps60;
    fps60.frameRateOverride = 60;
    // The override must win over every preset's own rate, raising the 30 of standard1440p and
    // lowering the 96 of native5k.
    for (DisplayCapturePreset preset : allDisplayCapturePresets()) {
        EXPECT_EQ(makeStreamConfiguration(tilePicture(preset), true, false, fps60, {}).frameRate, 60);
    }
    StreamConfigurationEnvironment vd120;
    vd120.refreshOverride = 120.0;  // a 120 Hz virtual display doubles the capture rate
    // Uses the preset with the lowest rate: 2 × 120 = 240 replaces its 30.
    EXPECT_EQ(makeStreamConfiguration(tilePicture(DisplayCapturePreset::standard1440p), true, false, vd120, {})
                  .frameRate,
              240);
    StreamConfigurationEnvironment tooLarge;
    // The braces make the 1 a 64-bit value; shifting a plain int by 40 would be undefined. An
    // override this large is ignored rather than cut down to some highest rate.
    tooLarge.frameRateOverride = int64_t{1} << 40;  // no usable interval: the preset's rate holds
    EXPECT_EQ(makeStreamConfiguration(tilePicture(DisplayCapturePreset::native5k), true, false, tooLarge, {})
                  .frameRate,
              96);

    const StreamConfiguration c =
        makeStreamConfiguration(tilePicture(DisplayCapturePreset::retina4k60), false, false, {}, {});
    // The backend's record holds the interval as a plain field, where the configuration computes
    // it on call, so the conversion has to carry the result over.
    const CaptureStreamConfiguration backend = c.forCaptureBackend();
    EXPECT_EQ(backend.width, 4096u);
    EXPECT_EQ(backend.height, 2304u);
    EXPECT_DOUBLE_EQ(backend.minimumFrameInterval, 1.0 / 120.0);
    // This preset's own depth is 5; the 8 shows that the floor for tiles survives the conversion.
    EXPECT_EQ(backend.queueDepth, 8);
    EXPECT_EQ(backend.pixelFormat, kPixelFormatBGRA);
    EXPECT_FALSE(backend.showsCursor);
    // Takes no argument, so the answer does not depend on the configuration built above.
    EXPECT_FALSE(rawCaptureRequested());
}

}  // namespace
}  // namespace tarnwick
