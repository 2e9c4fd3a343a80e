// The pair probe profile: usability, the cache key, the store round trip and
// the log line.

#include <gtest/gtest.h>

#include <cmath>

#include "protocol/PairProbeProfile.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

const PairProbeIdentity identity{"Precision 5570", "iMac20,1", "1.0+7", "3.1+500"};

// The figures are, in order, link Gb/s, iMac full frame ms, Mac encode ms and probe seconds. The
// two empty optionals make this a profile with neither a split nor a ready time.
PairProbeProfile plain() { return PairProbeProfile{identity, 9.41, 6.2, 3.1, 1.2, std::nullopt, std::nullopt}; }

// The split gives decode 3.2004 + upload 1.0 = 4.2004, which fullFrame has to match, and 0.5 +
// 0.25 on top give 4.9504, which ready has to match. Completion 0.1 belongs to neither sum.
PairProbeProfile timed(double fullFrame, std::optional<double> ready = std::nullopt) {
    auto p = plain();
    p.imacFullFrameMs = fullFrame;
    p.imacTiming = PairProbeTiming{3.2004, 1.0, 0.5, 0.25, 0.1, 0};
    p.imacReadyMs = ready;
    return p;
}

TEST(PairProbeProfileTest, Usability) {
    struct Case {
        const char* name;
        PairProbeProfile profile;
        bool usable;
    };
    // Starts from the usable plain profile, so a refusal comes from what change sets.
    auto with = [](auto change) {
        auto p = plain();
        change(p);
        return p;
    };
    // The probe time may be exactly 2.0 s but not 0. The split is allowed a small rounding gap:
    // 4.2 is 0.0004 away from 4.2004 and passes, 4.202 is 0.0016 away and fails. The present and
    // completion cases set the full frame to decode plus upload, 3 + 1 = 4 and 3 + 1.2 = 4.2, so
    // that the sum is not what fails there.
    const Case cases[] = {
        {"plain", plain(), true},
        {"probe 2.0 s", with([](auto& p) { p.probeSeconds = 2.0; }), true},
        {"probe 2.0001 s", with([](auto& p) { p.probeSeconds = 2.0001; }), false},
        {"probe 0 s", with([](auto& p) { p.probeSeconds = 0; }), false},
        {"ready without timing", with([](auto& p) { p.imacReadyMs = 5.0; }), false},
        {"infinite link", with([](auto& p) { p.linkGbps = INFINITY; }), false},
        {"NaN encode", with([](auto& p) { p.macEncodeMs = NAN; }), false},
        {"split matches 4.2", timed(4.2), true},
        {"split off by 0.002", timed(4.202), false},
        {"ready matches the split", timed(4.2, 4.9504), true},
        {"ready off the split", timed(4.2, 5.5), false},
        {"present time", with([](auto& p) { p.imacTiming = PairProbeTiming{3, 1, 0, 0, 0, 0.5}, p.imacFullFrameMs = 4; }),
         false},
        {"no decode and no upload", with([](auto& p) { p.imacTiming = PairProbeTiming{0, 0, 1, 0, 0, 0}; }), false},
        {"negative completion", with([](auto& p) { p.imacTiming = PairProbeTiming{3, 1.2, 0, 0, -1, 0}, p.imacFullFrameMs = 4.2; }),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.profile.isUsable(), c.usable) << c.name;
}

// A missing part becomes ? and the plus sign stays, so it remains visible which of the two was
// absent.
TEST(PairProbeProfileTest, VersionTextMarksMissingParts) {
    EXPECT_EQ(PairProbeIdentity::versionText("1.0", "7"), "1.0+7");
    EXPECT_EQ(PairProbeIdentity::versionText(std::nullopt, "7"), "?+7");
    EXPECT_EQ(PairProbeIdentity::versionText("1.0", std::nullopt), "1.0+?");
}

TEST(PairProbeProfileTest, CacheKeyIsBase64OfTheSortedIdentity) {
    const PairProbeIdentity slashes{"a/b", "iMac", "1", "2"};
    // The keys stand in alphabetical order, not in the order of the struct's fields, and the slash
    // is not escaped. Any change to this text changes the key, and profiles stored under the
    // former key would no longer be found.
    const std::string json = "{\"imacModel\":\"iMac\",\"imacVersion\":\"2\",\"macModel\":\"a/b\",\"macVersion\":\"1\"}";
    EXPECT_EQ(slashes.cacheKey(), "pairProbe.v1." + base64Encode(bytesOf(json)));
    EXPECT_EQ(identity.cacheKey(), PairProbeIdentity(identity).cacheKey());
    // A different Mac version gives a different key, so a profile measured with the earlier
    // version is not looked up.
    EXPECT_NE(identity.cacheKey(), (PairProbeIdentity{identity.macModel, identity.imacModel, "1.0+8", "3.1+500"}.cacheKey()));
}

TEST(PairProbeProfileTest, StoreRoundTripUnderItsKeyAcrossARelaunch) {
    testing::TempDir folder;
    const auto file = folder / "defaults.json";
    auto profile = timed(4.2, 4.9504);
    {
        // The inner scope destroys this store before the path is opened again, so the profile has
        // to come back from the file and not from memory.
        auto store = UserDefaults::atPath(file);
        PairProbeProfile::store(profile, *store);
        EXPECT_TRUE(store->dataForKey(identity.cacheKey()));
    }
    auto reopened = UserDefaults::atPath(file);
    EXPECT_EQ(PairProbeProfile::cached(identity, *reopened), profile);
}

TEST(PairProbeProfileTest, CacheReadsEveryFailureAsAbsent) {
    auto store = UserDefaults::ephemeral();
    EXPECT_FALSE(PairProbeProfile::cached(identity, *store));

    auto unusable = plain();
    unusable.probeSeconds = 5;
    // A probe of 5 s is over the limit of 2, so store() writes nothing. The cases below therefore
    // put their bytes in place with set(), which goes past that check.
    PairProbeProfile::store(unusable, *store);
    EXPECT_FALSE(store->contains(identity.cacheKey()));

    store->set(identity.cacheKey(), DefaultsValue(bytesOf("{not json")));
    EXPECT_FALSE(PairProbeProfile::cached(identity, *store));

    // Another pair's profile under this key: the identity differs in the Mac version only.
    auto other = plain();
    other.identity.macVersion = "1.0+8";
    // The key belongs to identity while the content names 1.0+8, so cached() must compare the
    // identity inside the record and cannot rely on the key alone.
    store->set(identity.cacheKey(), DefaultsValue(other.toJson()));
    EXPECT_FALSE(PairProbeProfile::cached(identity, *store));
    EXPECT_TRUE(store->contains(identity.cacheKey()));  // nothing is removed

    // A stored profile that is no longer usable.
    store->set(identity.cacheKey(), DefaultsValue(unusable.toJson()));
    EXPECT_FALSE(PairProbeProfile::cached(identity, *store));

    // A figure too large for a double.
    store->set(identity.cacheKey(), DefaultsValue(bytesOf("{\"linkGbps\":1e400}")));
    EXPECT_FALSE(PairProbeProfile::cached(identity, *store));

    // A required key missing.
    store->set(identity.cacheKey(), DefaultsValue(bytesOf("{\"identity\":{\"macModel\":\"x\"},\"linkGbps\":1}")));
    EXPECT_FALSE(PairProbeProfile::cached(identity, *store));
}

// The wording follows what the profile holds: "full frame" without a split, "decode/submit" with
// one, and "ready" first when a ready time is present. Figures are rounded to two decimals, so
// 4.9504 shows as 4.95.
TEST(PairProbeProfileTest, LogLines) {
    EXPECT_EQ(plain().logDescription(),
              "[pair] profile Precision 5570 → iMac20,1: link 9.41 Gb/s, iMac full frame 6.20 ms, Mac encode 3.10 ms "
              "(probe 1.2 s)");
    EXPECT_EQ(timed(4.2).logDescription(),
              "[pair] profile Precision 5570 → iMac20,1: link 9.41 Gb/s, iMac decode/submit 4.20 ms, Mac encode 3.10 "
              "ms (probe 1.2 s)");
    EXPECT_EQ(timed(4.2, 4.9504).logDescription(),
              "[pair] profile Precision 5570 → iMac20,1: link 9.41 Gb/s, iMac ready 4.95 ms (decode/submit 4.20 ms), "
              "Mac encode 3.10 ms (probe 1.2 s)");
}

TEST(PairProbeProfileTest, EqualityIsFieldWiseAndNaNEqualsNothing) {
    EXPECT_EQ(plain(), plain());
    auto nan = plain();
    nan.linkGbps = NAN;
    // NaN is unequal to itself, so a profile that holds one does not even equal itself.
    EXPECT_FALSE(nan == nan);
    auto ready = timed(4.2, 4.9504);
    EXPECT_FALSE(ready == timed(4.2));
}

}  // namespace
}  // namespace tarnwick
