// Digests of every packet of the tile scenarios under several encoder set-ups.
// The table below pins the encoder's output byte for byte: a change of the
// frame encode that is meant to keep the packets (a restructuring, a faster
// path) must keep every digest. A change meant to alter packets updates the
// table, and its commit says which rows changed and why.
//
// To print the table of the current build:
//   TARNWICK_TILE_DIGEST_PRINT=1 tests_tiles_unit --gtest_filter='TilePacketDigest*'

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "protocol/MonitorPacket.hpp"
#include "tests/tiles/ScenarioFrames.hpp"
#include "tiles/EncoderWorkerPool.hpp"
#include "tiles/TileEncoder.hpp"
#include "tiles/TilePacketFormat.hpp"

namespace tarnwick::testing {
namespace {

// With 64-pixel tiles the picture has 10 x 8 = 80 tiles. The recorded digests hold for this size
// alone.
constexpr int width = 640;
constexpr int height = 512;

struct Step {
    Frame frame;
    // True hands the encoder a mask with a 1 for all tiles, false hands it no mask.
    bool wholeMask = false;
    std::optional<TileEncoder::ScreenEntry> screens;  // stored or restored before the frame
};

// Builds the frames of one run in the order they are encoded. The pictures depend on nothing but
// the name and the step number, which a byte-for-byte comparison needs. An unknown name gives an
// empty list, so its digest would be the bare starting value of the hash.
std::vector<Step> scenario(const std::string& name) {
    std::vector<Step> steps;
    const auto add = [&](Frame f, bool mask = false) { steps.push_back({std::move(f), mask, std::nullopt}); };
    if (name == "typing") {
        add(desktopFrame(width, height));
        for (int k = 1; k <= 6; ++k) {
            // Each step paints on a new desktop frame instead of the one before, so nothing
            // carries over between steps except through typeOn's arguments.
            Frame f = desktopFrame(width, height);
            typeOn(f, k, k % 2 == 0);
            add(std::move(f));
        }
    } else if (name == "scroll") {
        for (int k = 0; k <= 4; ++k) add(desktopFrame(width, height, 40 * k));
        // After offsets 0, 40, 80, 120 and 160 the content runs back by 60 and then by 30, so the
        // scenario covers both directions and uneven steps.
        add(desktopFrame(width, height, 100));
        add(desktopFrame(width, height, 70));
    } else if (name == "sideways") {
        for (int k = 0; k <= 4; ++k) add(desktopFrame(width, height, 0, 3 * k));
        // The offset falls from 12 to 4, which is a sideways move of 8 against the earlier steps
        // of 3.
        add(desktopFrame(width, height, 0, 4));
    } else if (name == "video") {
        const Frame base = desktopFrame(width, height);
        add(base);
        for (int k = 1; k <= 6; ++k) {
            Frame f = base;
            // The painted area starts on a tile corner and covers 5 x 3 whole tiles, columns 1 to
            // 5 and rows 1 to 3.
            paintVideo(f, 64, 64, 320, 192, k);
            add(std::move(f));
        }
        // Four frames with the last video picture unchanged let the digest cover what the encoder
        // sends once moving tiles come to rest.
        for (int k = 0; k < 4; ++k) {
            Frame f = base;
            paintVideo(f, 64, 64, 320, 192, 6);
            add(std::move(f));
        }
    } else if (name == "fullChange") {
        for (int k = 0; k <= 3; ++k) add(fullChangeFrame(width, height, k), true);
    } else if (name == "screens") {
        add(desktopFrame(width, height));
        // Slot 0 is saved before this frame, so it holds the first desktop and not the one
        // scrolled by 200.
        steps.push_back({desktopFrame(width, height, 200), false, TileEncoder::ScreenEntry{0, TilePacket::noScreen}});
        // The picture equals the first frame, so the reference restored from slot 0 is the fitting
        // one.
        steps.push_back({desktopFrame(width, height), false, TileEncoder::ScreenEntry{TilePacket::noScreen, 0}});
    } else if (name == "mixed") {
        add(desktopFrame(width, height));
        // Scroll, sideways shift, typing and video fall into one frame, so the tiles compete for
        // different ways of coding.
        Frame f = desktopFrame(width, height, 40, 3);
        typeOn(f, 4, true);
        paintVideo(f, 320, 256, 256, 192, 1);
        add(std::move(f));
        Frame g = desktopFrame(width, height, 80, 6);
        paintVideo(g, 320, 256, 256, 192, 2);
        add(std::move(g));
        // Same offsets as the frame before, but the video area gives way to the desktop beneath
        // it.
        add(desktopFrame(width, height, 80, 6));
    }
    return steps;
}

// One way to set up the encoder. The name is the first half of the key in the digest table, and a
// band count above 1 makes the run collect its packets through the emitter.
struct EncoderSetUp {
    const char* name;
    int bands;
    bool pool;
    std::function<void(TileEncoder&)> configure;
};

// The list is built once and lives until the program ends, so the returned reference stays valid.
// A new row needs a digest for all seven scenarios, or the test reports a failure for each missing
// key.
const std::vector<EncoderSetUp>& encoderSetUps() {
    static const std::vector<EncoderSetUp> all = {
        {"default", 1, false, [](TileEncoder&) {}},
        {"copyPatch", 1, false, [](TileEncoder& e) { e.options.copyMode = 1; e.options.tilePatch = true; }},
        {"copyColumnsOff", 1, false, [](TileEncoder& e) { e.options.copyMode = 1; e.options.fuseCopyModel = false; }},
        {"sidewaysOn", 1, false,
         [](TileEncoder& e) { e.options.copyMode = 1; e.options.tilePatch = true; e.options.hshiftMode = HorizontalShift::Mode::on; }},
        {"residualOn", 1, false,
         [](TileEncoder& e) {
             e.options.tileResidual = 1;
             e.options.residualMode = TileResidual::Mode::on;
             e.options.hshiftMode = HorizontalShift::Mode::off;
         }},
        {"residualCopy", 1, false,
         [](TileEncoder& e) { e.options.copyMode = 1; e.options.tileResidual = 1; e.options.residualMode = TileResidual::Mode::on; }},
        {"residualFactor", 1, false,
         [](TileEncoder& e) {
             e.options.tileResidual = 1;
             e.options.residualMode = TileResidual::Mode::on;
             // In the table this set-up differs from residualOn in the video row alone.
             e.options.residualOverNV12Factor = 2.0;
         }},
        {"exactMotion", 1, false, [](TileEncoder& e) { e.options.allMovingExact = true; e.options.copyMode = 1; }},
        {"bands", 4, false, [](TileEncoder& e) { e.options.bandMinTiles = 8; e.options.bandPipelineOverride = true; e.options.copyMode = 1; }},
        {"bandsResidual", 3, false,
         [](TileEncoder& e) {
             // The minimum is set to 8 so that a picture of 80 tiles is large enough to be split.
             e.options.bandMinTiles = 8;
             e.options.bandPipelineOverride = true;
             e.options.copyMode = 1;
             e.options.tileResidual = 1;
             e.options.residualMode = TileResidual::Mode::on;
             e.options.allMovingExact = true;
         }},
        {"pool", 1, true,
         [](TileEncoder& e) {
             // The same options as copyPatch, with the pool and parallel assembly added. Its seven
             // digests in the table equal those of copyPatch: spreading the work over threads must
             // not change a byte.
             e.options.copyMode = 1;
             e.options.tilePatch = true;
             e.options.parallelAssemble = true;
         }},
        // The same frames read as ARGB2101010 words (their top bits are set).
        {"deep", 1, false, [](TileEncoder& e) { e.options.deepFormat = 3; e.options.copyMode = 1; e.options.tilePatch = true; }},
    };
    return all;
}

// The names must match the branches of scenario(), and they form the second half of the keys.
const char* const scenarioNames[] = {"typing", "scroll", "sideways", "video", "fullChange", "screens", "mixed"};

// FNV-1a over every packet of the run, each packet followed by its length.
uint64_t digest(const EncoderSetUp& setUp, const std::string& name, EncoderPool& pool) {
    // A new encoder for each run starts without a reference, so a digest doesn't depend on which
    // runs came before. Only the pool is shared.
    TileEncoder e(width, height, 64);
    e.options.packetType = uint8_t(MonitorPacketType::tileFrame);
    setUp.configure(e);
    if (setUp.pool) {
        e.options.usePool = true;
        e.options.pool = &pool;
    }
    // The starting value and the multiplier are part of all recorded digests, so changing either
    // means recording the whole table again.
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&](ByteView bytes) {
        for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
        const uint64_t n = bytes.size();
        // The length goes in low byte first by shifting, so the result doesn't depend on the
        // machine's byte order. It also keeps packet borders visible: 3 + 5 bytes and 4 + 4 bytes
        // with the same content give different digests.
        for (int k = 0; k < 8; ++k) h = (h ^ ((n >> (8 * k)) & 255)) * 1099511628211ull;
    };
    // Time is simulated, because capture times go into the packets and a real clock would change
    // the digest on each run. The steps of 16,666,667 ns correspond to 60 frames a second.
    uint64_t clock = 1'000'000'000;
    const std::vector<uint8_t> mask(size_t(e.cols * e.rows), 1);
    for (Step& step : scenario(name)) {
        if (step.screens) {
            // Saving comes before restoring, and both come before the encode, so a stored screen
            // is the reference as the previous frame left it. A value of noScreen skips that half.
            if (step.screens->save != TilePacket::noScreen) e.storeScreen(step.screens->save);
            if (step.screens->restore != TilePacket::noScreen) {
                EXPECT_TRUE(e.restoreScreen(step.screens->restore));
            }
            // Handed over for frames with a screen step alone, after the encoder's own reference
            // has been changed to match.
            e.screenEntry = step.screens;
        }
        clock += 16'666'667;
        std::vector<Bytes> bands;
        // Copies the bytes out of the packet, as they are hashed after encodeFrame has returned.
        const TileEncoder::BandEmitter emit = [&](const TileEncoder::Packet& p, bool, size_t) { bands.push_back(p.toBytes()); };
        const auto result =
            e.encodeFrame(step.frame.pixels(), step.frame.bytesPerRow(), nullptr, step.wholeMask ? &mask : nullptr, clock,
                          setUp.bands, std::nullopt, std::nullopt, std::nullopt,
                          setUp.bands > 1 ? emit : TileEncoder::BandEmitter{});
        for (const auto& b : bands) mix(b);
        // If bands were emitted, they stand for the frame and the returned packet is left out of
        // the hash. A frame that emitted none, even in a set-up with several bands, is hashed from
        // the returned packet.
        if (bands.empty()) mix(result.packet.view());
    }
    return h;
}

// Recorded from the encoder as it stood before the frame encode was taken apart
// into named steps; rows marked "order" changed when residuals began to follow
// the receiver's packet order.
const std::map<std::string, uint64_t>& expectedDigests() {
    // There are 12 set-ups with 7 scenarios each, so 84 rows. Equal values in different rows are
    // expected where an option has no effect: copyPatch/sideways equals default/sideways, for
    // example. The map keeps the first of two rows with the same key, so a repeated key would go
    // unnoticed.
    static const std::map<std::string, uint64_t> table = {
        {"default/typing", 0xfab3ae527d073697ull},
        {"default/scroll", 0x23fefc95eb582db5ull},
        {"default/sideways", 0x38dd052da42295dcull},
        {"default/video", 0xf416c3a94d22cc1dull},
        {"default/fullChange", 0xf16e8fdb23e62d7aull},
        {"default/screens", 0x5b49ca86402d4085ull},
        {"default/mixed", 0xa78447c8a703c15aull},
        {"copyPatch/typing", 0xaa3da277a94c5b44ull},
        {"copyPatch/scroll", 0xadf883b66982d4dfull},
        {"copyPatch/sideways", 0x38dd052da42295dcull},
        {"copyPatch/video", 0xf416c3a94d22cc1dull},
        {"copyPatch/fullChange", 0xf16e8fdb23e62d7aull},
        {"copyPatch/screens", 0xad3a26c52f02986dull},
        {"copyPatch/mixed", 0xa78447c8a703c15aull},
        {"copyColumnsOff/typing", 0xfab3ae527d073697ull},
        {"copyColumnsOff/scroll", 0xadf883b66982d4dfull},
        {"copyColumnsOff/sideways", 0x38dd052da42295dcull},
        {"copyColumnsOff/video", 0xf416c3a94d22cc1dull},
        {"copyColumnsOff/fullChange", 0xf16e8fdb23e62d7aull},
        {"copyColumnsOff/screens", 0xad3a26c52f02986dull},
        {"copyColumnsOff/mixed", 0xa78447c8a703c15aull},
        {"sidewaysOn/typing", 0xaa3da277a94c5b44ull},
        {"sidewaysOn/scroll", 0xadf883b66982d4dfull},
        {"sidewaysOn/sideways", 0xed159f34154de5d7ull},
        {"sidewaysOn/video", 0xf416c3a94d22cc1dull},
        {"sidewaysOn/fullChange", 0xf16e8fdb23e62d7aull},
        {"sidewaysOn/screens", 0xad3a26c52f02986dull},
        {"sidewaysOn/mixed", 0xa78447c8a703c15aull},
        {"residualOn/typing", 0xfab3ae527d073697ull},
        {"residualOn/scroll", 0x23fefc95eb582db5ull},
        {"residualOn/sideways", 0x734da0b826786c64ull},  // order
        {"residualOn/video", 0x8b14dccbac95e84bull},  // order
        {"residualOn/fullChange", 0xbd48aa59de6559b5ull},
        {"residualOn/screens", 0x5b49ca86402d4085ull},
        {"residualOn/mixed", 0xa78447c8a703c15aull},
        {"residualCopy/typing", 0xfab3ae527d073697ull},
        {"residualCopy/scroll", 0xadf883b66982d4dfull},
        {"residualCopy/sideways", 0x734da0b826786c64ull},  // order
        {"residualCopy/video", 0x8b14dccbac95e84bull},  // order
        {"residualCopy/fullChange", 0xbd48aa59de6559b5ull},
        {"residualCopy/screens", 0xad3a26c52f02986dull},
        {"residualCopy/mixed", 0xa78447c8a703c15aull},
        {"residualFactor/typing", 0xfab3ae527d073697ull},
        {"residualFactor/scroll", 0x23fefc95eb582db5ull},
        {"residualFactor/sideways", 0x734da0b826786c64ull},  // order
        {"residualFactor/video", 0xe8028615fc0ea51eull},  // order
        {"residualFactor/fullChange", 0xbd48aa59de6559b5ull},
        {"residualFactor/screens", 0x5b49ca86402d4085ull},
        {"residualFactor/mixed", 0xa78447c8a703c15aull},
        {"exactMotion/typing", 0xfab3ae527d073697ull},
        {"exactMotion/scroll", 0xadf883b66982d4dfull},
        {"exactMotion/sideways", 0xcd4d26455653fc7aull},
        {"exactMotion/video", 0x1abb40534aad1395ull},
        {"exactMotion/fullChange", 0x91128ee1183dd01bull},
        {"exactMotion/screens", 0xad3a26c52f02986dull},
        {"exactMotion/mixed", 0x6c22034ea1b76784ull},
        {"bands/typing", 0xc658e86e197e9f01ull},
        {"bands/scroll", 0x3a80ff55ed277be7ull},
        {"bands/sideways", 0xee23fa8ff6a49a33ull},
        {"bands/video", 0xf699d1d9bdc6a264ull},
        {"bands/fullChange", 0xd6e5c59078f9dd78ull},
        {"bands/screens", 0xb3a8319da0c2e918ull},
        {"bands/mixed", 0x5ca33046e1772a9full},
        {"bandsResidual/typing", 0x3a8c1a552ea2c2d8ull},
        {"bandsResidual/scroll", 0xe42b5509cc50e840ull},
        {"bandsResidual/sideways", 0x0212916cc3423d88ull},  // order; residuals over an earlier band go exact
        {"bandsResidual/video", 0x75fd90077fcf3e7eull},  // order
        {"bandsResidual/fullChange", 0xaa0a63e75e5c9b30ull},
        {"bandsResidual/screens", 0x4b2c573060d6ffadull},
        {"bandsResidual/mixed", 0x8c439c1d05ee2c3dull},
        {"pool/typing", 0xaa3da277a94c5b44ull},
        {"pool/scroll", 0xadf883b66982d4dfull},
        {"pool/sideways", 0x38dd052da42295dcull},
        {"pool/video", 0xf416c3a94d22cc1dull},
        {"pool/fullChange", 0xf16e8fdb23e62d7aull},
        {"pool/screens", 0xad3a26c52f02986dull},
        {"pool/mixed", 0xa78447c8a703c15aull},
        {"deep/typing", 0x58c188112edf7538ull},
        {"deep/scroll", 0x137479218412bc1bull},
        {"deep/sideways", 0x04d3707bf677f43bull},
        {"deep/video", 0xd3890a19ea479b6eull},
        {"deep/fullChange", 0x32658cb670bbe874ull},
        {"deep/screens", 0xcb93535e0d57f165ull},
        {"deep/mixed", 0x3575d20eefe9ae98ull},
    };
    return table;
}

TEST(TilePacketDigestTest, EveryScenarioGivesTheRecordedPackets) {
    EncoderPool pool(2);
    pool.setInlineOverride(0);
    // Only the presence of the variable counts, so a value of 0 also turns printing on.
    const bool print = std::getenv("TARNWICK_TILE_DIGEST_PRINT") != nullptr;
    const auto& expected = expectedDigests();
    for (const EncoderSetUp& setUp : encoderSetUps()) {
        for (const char* name : scenarioNames) {
            const std::string key = std::string(setUp.name) + "/" + name;
            const uint64_t value = digest(setUp, name, pool);
            // Printed before the lookup, so rows with no recorded digest appear as well. The
            // format is that of the table above, with 16 padded hex digits, and the cast fits the
            // value to the format on platforms where uint64_t is another type.
            if (print) std::printf("        {\"%s\", 0x%016llxull},\n", key.c_str(), static_cast<unsigned long long>(value));
            const auto found = expected.find(key);
            if (found == expected.end()) {
                ADD_FAILURE() << "no recorded digest for " << key;
                // Skips the comparison, which would read past the end of the map. The failure is
                // not fatal, so one run reports all missing and changed rows.
                continue;
            }
            EXPECT_EQ(value, found->second) << key;
        }
    }
}

}  // namespace
}  // namespace tarnwick::testing
