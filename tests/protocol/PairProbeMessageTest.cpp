/*
 * Checks the probe that measures a pair of machines: its JSON messages, the profile made from a
 * result, the log texts and the timed burst over the link. resultV2() supplies a valid result,
 * which the profile test then spoils in one place at a time, so a refusal can be put down to that
 * change. BurstRun drives a burst on a queue with a manual clock and records what it sends and
 * reports, so nothing waits for real time. A burst is run first; advancing the clock afterwards
 * shows whether a late event would finish it again.
 */
#include <gtest/gtest.h>

#include "protocol/PairProbeBurst.hpp"
#include "protocol/PairProbeMessage.hpp"
#include "platform/PumpedQueue.hpp"

using namespace tarnwick;

namespace {

PairProbeIdentity identity() { return {"Linux PC", "iMac20,1", "1.0+7", "3.1+500"}; }

// A version 2 result whose timing adds up (decode + upload = decode/submit,
// and with the GPU parts = ready).
PairProbeMessage resultV2() {
    // Decode 4 + upload 2 = 6, the decode/submit time, and GPU 2 + GPU wait 1 on top give 9, the
    // ready median. Completion 0.5 stays out of both sums. The optional is dereferenced unchecked,
    // so the text must remain one that decode accepts.
    auto m = *PairProbeMessage::decode(bytesOf(
        R"({"version":2,"kind":"result","id":"J","linkGbps":9.5,"imacDecodeSubmitMs":6,"imacReadyMs":9,"imacReadyP90Ms":11,
            "imacWarmupPasses":3,"imacTiming":{"decodeMs":4,"uploadMs":2,"gpuMs":2,"gpuWaitMs":1,"completionMs":0.5,"presentMs":0}})"));
    return m;
}

}  // namespace

TEST(PairProbeMessage, DecodeRulesForIdsVersionsAndTypes) {
    EXPECT_TRUE(PairProbeMessage::decode(bytesOf(R"({"version":1,"kind":"ready"})")));  // id may be missing in "ready"
    EXPECT_FALSE(PairProbeMessage::decode(bytesOf(R"({"version":1,"kind":"result","linkGbps":1})")));
    EXPECT_FALSE(PairProbeMessage::decode(bytesOf(R"({"version":1,"kind":"stored","id":7})")));
    // deepFormat is a uint8_t, so 300 does not fit; the message is refused rather than the number
    // being cut to 44.
    EXPECT_FALSE(PairProbeMessage::decode(bytesOf(R"({"version":1,"kind":"begin","id":"x","deepFormat":300})")));
    EXPECT_FALSE(PairProbeMessage::decode(bytesOf(R"({"version":1,"kind":"ready","autoConfigCurrent":{"tileBands":[1]}})")));
    EXPECT_FALSE(PairProbeMessage::decode(bytesOf("[1,2]")));
    // A receiver's message nested far deeper than any real one is refused while parsing.
    std::string deep = R"({"version":1,"kind":"ready","autoConfigCurrent":)";
    // The brackets are balanced, so the text is well-formed JSON and its depth is what sets it
    // apart.
    for (int i = 0; i < 70'000; ++i) deep += "[";
    deep.append(70'000, ']');
    deep += "}";
    EXPECT_FALSE(PairProbeMessage::decode(bytesOf(deep)));
    auto ready = PairProbeMessage::decode(bytesOf(R"({"version":1,"kind":"ready","autoConfigCurrent":{"tileBands":4,"transport":"tiles","encryption":true}})"));
    ASSERT_TRUE(ready && ready->autoConfigCurrent);
    EXPECT_EQ(ready->autoConfigCurrent->size(), 3u);

    PairProbeMessage begin;
    begin.kind = "begin";
    begin.id = "J";
    begin.identity = identity();
    begin.deepFormat = 2;
    auto text = stringOf(begin.encode());
    EXPECT_EQ(text.find("linkGbps"), std::string::npos);  // absent optionals are left out
    auto back = PairProbeMessage::decode(begin.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->identity, identity());
    EXPECT_EQ(back->deepFormat, std::optional<uint8_t>(2));
}

TEST(PairProbeMessage, ProfileFromResult) {
    auto good = pairProbeProfileFromResult(identity(), 5, 1.2, resultV2());
    ASSERT_TRUE(good);
    // In version 2 the full frame figure comes from imacDecodeSubmitMs.
    EXPECT_EQ(good->imacFullFrameMs, 6);
    EXPECT_EQ(good->imacReadyMs, std::optional<double>(9));
    EXPECT_EQ(good->linkGbps, 9.5);

    struct Case {
        const char* name;
        std::function<void(PairProbeMessage&)> change;
        double seconds;
    };
    // The unchanged result with 1.2 s is accepted above. Here a P90 of 8 lies below the median of
    // 9, and the last case keeps the message good but passes 2.5 s.
    const Case refused[] = {
        {"no timing in v2", [](auto& m) { m.imacTiming.reset(); }, 1.2},
        {"p90 below median", [](auto& m) { m.imacReadyP90Ms = 8; }, 1.2},
        {"no link", [](auto& m) { m.linkGbps.reset(); }, 1.2},
        {"not a result", [](auto& m) { m.kind = "stored"; }, 1.2},
        {"version 3", [](auto& m) { m.version = 3; }, 1.2},
        {"over budget", [](auto&) {}, 2.5},
    };
    for (const auto& c : refused) {
        auto m = resultV2();
        c.change(m);
        EXPECT_FALSE(pairProbeProfileFromResult(identity(), 5, c.seconds, m)) << c.name;
    }
    // A version 1 result has one full frame figure and no split, so it still gives a profile, but
    // one without a ready time.
    PairProbeMessage v1;
    v1.kind = "result";
    v1.linkGbps = 3;
    v1.imacFullFrameMs = 7;
    auto legacy = pairProbeProfileFromResult(identity(), 5, 1, v1);
    ASSERT_TRUE(legacy);
    EXPECT_FALSE(legacy->imacReadyMs);
}

TEST(PairProbeMessage, LogTexts) {
    EXPECT_EQ(resultV2().resultLogDescription(),
              "[pair] probe: result received v2, iMac ready median 9.00 ms, p90 11.00 ms (decode/submit 6.00 ms), warm-up 3, "
              "link 9.50 Gb/s; GPU state unavailable (receiver did not report it)");
    // Missing figures print as -1.00 and a missing warm-up count as ?, so an incomplete message
    // can still be logged.
    PairProbeMessage bare;
    bare.kind = "result";
    EXPECT_EQ(bare.resultLogDescription(),
              "[pair] probe: result received v1, iMac full frame (legacy) median -1.00 ms, p90 -1.00 ms, warm-up ?, link "
              "-1.00 Gb/s; GPU state unavailable (receiver did not report it)");
    // 12.25 is an exact tie between 12.2 and 12.3, and printf-style rounding takes the even digit,
    // hence 12.2.
    PairProbeGPUState gpu{1700000000000.4, "AMD Radeon Pro 5700", 12.25, 1024, std::nullopt, 3};
    EXPECT_EQ(gpu.logDescription(),
              "GPU before probe: AMD Radeon Pro 5700, utilization 12.2%, VRAM used 1024 / free unknown bytes, eviction wait "
              "counter 3 (sample 1700000000000 unix ms)");
    EXPECT_EQ(splitLogDescription(*resultV2().imacTiming),
              "[pair] probe: split (median pass) decode 4.00 / upload 2.00 / GPU 2.00 / present 0.00 ms (GPU queue 1.00 ms, "
              "completion 0.50 ms excluded; offscreen)");
}

// The burst on a manual-clock queue: sends complete on the queue at once.
struct BurstRun {
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("tb.pair-probe.burst", true);
    std::vector<Bytes> chunks;
    std::vector<PairProbeBurst::SendCompletion> held;
    bool holdSends = false;
    std::optional<std::string> failAt;
    double secondsPerChunk = 0;
    double extra = 0;  // link time that passes while a chunk is sent
    int finishes = 0;
    // -1 here and in seconds means that no finish was reported, as opposed to a finish with 0
    // bytes.
    int64_t payload = -1;
    std::optional<std::string> error;
    double seconds = -1;

    void run() {
        // The clock adds extra to the queue's time, so a chunk can cost link time without firing
        // the queue's own timers. The callbacks capture this, so the BurstRun must outlive the
        // work pending on its queue.
        auto burst = PairProbeBurst::make(queue, [this] { return queue->now() + extra; }, [this](Bytes b, PairProbeBurst::SendCompletion done) {
            chunks.push_back(std::move(b));
            if (holdSends) return held.push_back(done);
            extra += secondsPerChunk;
            done(failAt && chunks.size() == 3 ? failAt : std::nullopt);
        });
        burst->start([this](int64_t p, std::optional<std::string> e, double s) {
            ++finishes;
            payload = p;
            error = e;
            seconds = s;
        });
        queue->runUntilIdle();
    }
};

TEST(PairProbeBurst, AFastLinkTakesExactly256FullChunks) {
    BurstRun r;
    r.run();
    ASSERT_EQ(r.chunks.size(), 256u);
    EXPECT_EQ(r.chunks.back().size(), 1'000'000u);
    // The first four bytes are a big-endian length, 0x000F423C = 999,996, the chunk size less
    // those four bytes. With the fifth byte the header takes 5, which leaves 999,995 bytes of
    // payload per chunk.
    EXPECT_EQ(Bytes(r.chunks[0].begin(), r.chunks[0].begin() + 5), (Bytes{0x00, 0x0F, 0x42, 0x3C, 0x40}));
    EXPECT_EQ(r.finishes, 1);
    EXPECT_EQ(r.payload, 256 * (1'000'000 - 5));
    EXPECT_EQ(r.seconds, PairProbeBurst::kShortestSeconds);  // no time passed on the manual clock
    r.queue->advance(2);  // the time-up finds the burst over
    EXPECT_EQ(r.finishes, 1);
}

TEST(PairProbeBurst, EndsAtOneSecondOrATimeUpOrAnError) {
    BurstRun slow;
    // Elapsed time runs 0.3, 0.6, 0.9, 1.2 s, so the fourth chunk is the first to end past one
    // second.
    slow.secondsPerChunk = 0.3;
    slow.run();
    EXPECT_EQ(slow.finishes, 1);  // at the chunk boundary past 1 s
    EXPECT_EQ(slow.chunks.size(), 4u);
    EXPECT_NEAR(slow.seconds, 1.2, 1e-9);
    slow.queue->advance(2);
    EXPECT_EQ(slow.finishes, 1);

    BurstRun stuck;  // the link never takes the first chunk
    stuck.holdSends = true;
    stuck.run();
    EXPECT_EQ(stuck.finishes, 0);
    stuck.queue->advance(1);
    EXPECT_EQ(stuck.finishes, 1);
    // Payload counts completed sends, so the chunk still held adds nothing.
    EXPECT_EQ(stuck.payload, 0);
    EXPECT_NEAR(stuck.seconds, 1.0, 1e-9);
    stuck.held[0](std::nullopt);  // a late completion finds no finish
    stuck.queue->runUntilIdle();
    EXPECT_EQ(stuck.finishes, 1);

    BurstRun broken;
    broken.failAt = "Broken pipe";
    broken.run();
    EXPECT_EQ(broken.finishes, 1);
    EXPECT_EQ(broken.error, std::optional<std::string>("Broken pipe"));
    // The third send fails and is not counted, which leaves 1,999,990 bytes.
    EXPECT_EQ(broken.payload, 2 * (1'000'000 - 5));
}

TEST(PairProbeBurst, RateNeedsAFinitePositiveTime) {
    // 250,000,000 bytes are 2,000,000,000 bits; over 2 s that makes 1 Gb/s.
    EXPECT_DOUBLE_EQ(*burstGigabitsPerSecond(250'000'000, 2.0), 1.0);
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(burstGigabitsPerSecond(1000, bad)) << bad;
}
