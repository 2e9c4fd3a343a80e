/*
 * Drives the pair probe from the sender's side with scripted receiver messages, a hand-moved main
 * clock and a pumped burst queue, so no real time or network is involved. A ready message starts a
 * probe: begin goes out, then the burst of test data, then end. The receiver's result and the
 * local encoder time together lead to complete, and the receiver's stored message finishes the
 * probe and saves the profile. The fixture records what is sent, and the tests vary one part at a
 * time. The later tests cover the cable test's burst and the facts sent with begin.
 */
#include <gtest/gtest.h>

#include "session/PairProbeExchange.hpp"
#include "platform/Environment.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The %s is a placeholder for the job ID, which is known only once begin has been sent; result()
// fills it in.
const char* kResult =
    R"({"version":2,"kind":"result","id":"%s","linkGbps":9.5,"imacDecodeSubmitMs":6,"imacReadyMs":9,"imacReadyP90Ms":11,
        "imacTiming":{"decodeMs":4,"uploadMs":2,"gpuMs":2,"gpuWaitMs":1,"completionMs":0.5,"presentMs":0}})";

// One session's probe against a scripted receiver: every packet the exchange
// sends is recorded; the receiver's answers are handed back by the test.
struct ExchangeFixture {
    // Main time starts at 100 and moves only when a test advances it, so the two-second budget and
    // the measured probe time are exact.
    ManualClock main{100};
    std::shared_ptr<PumpedQueue> burstQueue = std::make_shared<PumpedQueue>("tb.pair-probe.burst", true);
    std::shared_ptr<UserDefaults> store = UserDefaults::ephemeral();
    std::vector<PairProbeMessage> sent;
    size_t burstChunks = 0;
    bool connected = true;
    // The encoder time handed to the exchange. An empty value plays an encoder that did not
    // finish.
    std::optional<double> macMs = 5.0;
    std::vector<bool> cableTesting;
    std::vector<PairProbeProfile> storedProfiles;
    std::shared_ptr<PairProbeExchange> exchange;
    PairProbeIdentity identity{"Linux PC", "iMac20,1", "1.0+7", "3.1+500"};

    ExchangeFixture() { exchange = PairProbeExchange::make(hooks()); }
    PairProbeExchange::Hooks hooks() {
        PairProbeExchange::Hooks h;
        h.send = [this](Bytes framed, PairProbeBurst::SendCompletion done) {
            // A framed packet is a four-byte length, the type code at index 4 and the payload from
            // index 5. Test data is only counted; anything else must decode as a probe message,
            // since the optional is dereferenced unchecked.
            if (framed[4] == monitorPacketCode(MonitorPacketType::testData)) ++burstChunks;
            else sent.push_back(*PairProbeMessage::decode(ByteView(framed).subspan(5)));
            // Completing at once with no error lets the burst go on to its next chunk without a
            // real connection.
            done(std::nullopt);
        };
        h.main = main.clock();
        h.burstQueue = burstQueue;
        h.burstClock = [this] { return burstQueue->now(); };
        h.measureMacEncode = [this](double, auto done) { done(macMs); };
        h.store = store;
        h.facts = [this] { return PairProbeExchange::StartFacts{identity, 2, 1}; };
        h.onStored = [this](const PairProbeProfile& p) { storedProfiles.push_back(p); };
        h.onCableTesting = [this](bool on) { cableTesting.push_back(on); };
        return h;
    }
    void receive(const std::string& json, bool advertised = true) { exchange->handleMessage(bytesOf(json), advertised); }
    // The ID of the first message still recorded. After a second probe in the same list it still
    // names the first one.
    std::string id() const { return sent.empty() ? "" : sent.front().id; }
    // Runs the burst and the main queue's hops; the burst ends with the manual clock at rest.
    void settle() {
        // The burst queue runs first because its end is handed over to the main queue. Advancing
        // by 0 then runs what is due there without using up any of the probe's time.
        burstQueue->runUntilIdle();
        main.advance(0);
    }
    std::string result() const {
        std::string text = kResult;
        return text.replace(text.find("%s"), 2, id());
    }
    // ready → begin, burst, end → result → complete → stored.
    void runProbe() {
        receive(R"({"version":1,"kind":"ready"})");
        settle();
        // This half second is what the test later finds as probeSeconds, since nothing else moves
        // the main clock.
        main.advance(0.5);
        receive(result());
        receive(R"({"version":1,"kind":"stored","id":")" + id() + "\"}");
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& m : sent) out.push_back(m.kind);
        return out;
    }
};

}  // namespace

TEST(PairProbeExchange, AFullProbeStoresTheProfileAndASecondSessionSkips) {
    LogRecorder log("connection");
    ExchangeFixture f;
    f.runProbe();
    EXPECT_EQ(f.kinds(), (std::vector<std::string>{"begin", "end", "complete"}));
    EXPECT_EQ(f.burstChunks, 256u);
    ASSERT_TRUE(f.sent[0].identity);
    EXPECT_EQ(*f.sent[0].identity, f.identity);
    EXPECT_EQ(f.sent[0].deepFormat, std::optional<uint8_t>(2));
    // 36 characters is the length of a UUID in its usual text form with hyphens.
    EXPECT_EQ(f.id().size(), 36u);
    for (const auto& m : f.sent) EXPECT_EQ(m.id, f.id());
    ASSERT_TRUE(f.sent[2].profile);
    EXPECT_DOUBLE_EQ(f.sent[2].profile->probeSeconds, 0.5);
    EXPECT_EQ(log.count("[pair] probe: begin"), 1u);
    EXPECT_EQ(log.count("[pair] probe: result received v2, iMac ready median 9.00 ms"), 1u);
    EXPECT_EQ(log.count("[pair] probe: split (median pass) decode 4.00"), 1u);
    EXPECT_EQ(log.count("[pair] profile Linux PC → iMac20,1: link 9.50 Gb/s"), 1u);
    ASSERT_EQ(f.storedProfiles.size(), 1u);
    EXPECT_EQ(PairProbeProfile::cached(f.identity, *f.store), f.storedProfiles[0]);
    EXPECT_FALSE(f.exchange->running());

    // A new session object for the same pair: the stored profile stops the probe.
    f.exchange = PairProbeExchange::make(f.hooks());
    f.sent.clear();
    f.receive(R"({"version":1,"kind":"ready"})");
    EXPECT_TRUE(f.sent.empty());
    EXPECT_EQ(log.count("[pair] probe: skipped: profile already stored"), 1u);
    // The cable test's demand overrides the stored profile.
    f.exchange->demand();
    EXPECT_EQ(f.kinds(), std::vector<std::string>{"begin"});
}

TEST(PairProbeExchange, GiveUpAfterTwoSecondsWhenTheEncoderMisses) {
    LogRecorder log("connection");
    ExchangeFixture f;
    f.macMs.reset();
    f.receive(R"({"version":1,"kind":"ready"})");
    f.settle();
    f.receive(f.result());
    // The main clock has stood still since begin, so this step lands exactly on the two-second
    // limit. The receiver's result is already in, yet without an encoder time there is no
    // complete, and cancel goes out instead.
    f.main.advance(2);
    EXPECT_EQ(f.kinds(), (std::vector<std::string>{"begin", "end", "cancel"}));
    EXPECT_EQ(log.count("[pair] probe: skipped: Mac encoder did not finish within budget"), 1u);
    EXPECT_EQ(log.count("[pair] probe: skipped: incomplete within 2 s; no profile stored"), 1u);
    EXPECT_FALSE(PairProbeProfile::cached(f.identity, *f.store));
    // A result after the give-up is refused; so is a second probe without demand.
    f.receive(f.result());
    EXPECT_EQ(f.exchange->skipReason(), std::optional<std::string>("unexpected result or job ID"));
    f.exchange->start();
    EXPECT_EQ(f.exchange->skipReason(), std::optional<std::string>("already attempted this session"));
}

TEST(PairProbeExchange, RefusedInputAndSkipReasonsLoggedOnce) {
    struct Case {
        const char* json;
        bool advertised;
        const char* reason;
    };
    // Version 2 is refused for ready although a result may carry it, and version 3 is refused for
    // a result too. The last two rows are well-formed, but no probe is running, and begin is a
    // message this side sends rather than receives.
    const Case cases[] = {
        {R"({"version":1,"kind":"ready"})", false, "receiver has not advertised pairProbe v1"},
        {"{nope", true, "invalid control packet"},
        {R"({"version":2,"kind":"ready"})", true, "unsupported control version"},
        {R"({"version":3,"kind":"result","id":"x"})", true, "unsupported control version"},
        {R"({"version":1,"kind":"stored","id":"old"})", true, "unexpected stored or job ID"},
        {R"({"version":1,"kind":"begin","id":"x"})", true, "unexpected begin or job ID"},
    };
    for (const auto& c : cases) {
        LogRecorder log("connection");
        ExchangeFixture f;
        f.receive(c.json, c.advertised);
        // The same message again must leave the reason in place without a second log line.
        f.receive(c.json, c.advertised);
        EXPECT_EQ(f.exchange->skipReason(), std::optional<std::string>(c.reason)) << c.json;
        EXPECT_EQ(log.count(std::string("[pair] probe: skipped: ") + c.reason), 1u) << c.json;
        EXPECT_TRUE(f.sent.empty());
    }
}

TEST(PairProbeExchange, WithoutAConnectionNothingIsSent) {
    ExchangeFixture f;
    auto hooks = f.hooks();
    // An empty function stands for a missing connection. The hooks are copied and changed before
    // make, so the fixture's own exchange is replaced.
    hooks.send = nullptr;
    f.exchange = PairProbeExchange::make(hooks);
    f.receive(R"({"version":1,"kind":"ready"})");
    EXPECT_EQ(f.exchange->skipReason(), std::optional<std::string>("no connection for begin"));
}

TEST(PairProbeExchange, ADemandDuringAProbeRunsRightAfterIt) {
    LogRecorder log("connection");
    ExchangeFixture f;
    f.receive(R"({"version":1,"kind":"ready"})");
    // The demand is logged as skipped because a probe is running, but it is remembered and served
    // when that probe ends.
    f.exchange->demand();
    EXPECT_EQ(log.count("[pair] probe: skipped: probe already running"), 1u);
    f.settle();
    f.main.advance(0.5);
    f.receive(f.result());
    const std::string first = f.id();
    f.receive(R"({"version":1,"kind":"stored","id":")" + first + "\"}");
    EXPECT_EQ(f.cableTesting, (std::vector<bool>{true, true}));  // still wanted: the demanded probe follows
    ASSERT_EQ(f.kinds().back(), "begin");  // the demanded probe started at once
    // The second begin needs its own job ID, so that a late answer to the first probe cannot be
    // taken for one to the second.
    EXPECT_NE(f.sent.back().id, first);
    EXPECT_EQ(log.count("[pair] probe: begin"), 2u);
}

TEST(CableTest, RateOrClearErrors) {
    auto queue = std::make_shared<PumpedQueue>("tb.pair-probe.burst", true);
    std::optional<double> rate;
    std::optional<std::string> error;
    // Both values are overwritten on each call, so a success clears an old error and a failure
    // clears an old rate.
    auto keep = [&](std::optional<double> r, std::optional<std::string> e) {
        rate = r;
        error = e;
    };
    runCableTestBurst(nullptr, queue, [&] { return queue->now(); }, keep);
    EXPECT_EQ(error, std::optional<std::string>("No connection"));

    // The link takes about 2 s for 126 chunks.
    double linkTime = 0;
    size_t chunks = 0;
    auto send = [&](Bytes, PairProbeBurst::SendCompletion done) {
        // The first 125 chunks cost 0.0079 s each, 0.9875 s together, and the next costs a full
        // second, giving 1.9875 s. The clock passed below adds linkTime, so sending is what makes
        // time pass.
        linkTime += ++chunks <= 125 ? 0.0079 : 1.0;
        done(std::nullopt);
    };
    runCableTestBurst(send, queue, [&] { return queue->now() + linkTime; }, keep);
    queue->runUntilIdle();
    ASSERT_TRUE(rate) << error.value_or("");
    EXPECT_TRUE(std::isfinite(*rate));
    EXPECT_GT(*rate, 0);

    // A clock that stops yields no time at all: an error, never an infinite rate.
    rate.reset();
    error.reset();
    // With NaN as the time, the elapsed time is NaN too and every ordered comparison with it is
    // false. The burst must still end by itself, or runUntilIdle would not return.
    runCableTestBurst([](Bytes, PairProbeBurst::SendCompletion done) { done(std::nullopt); }, queue,
                      [] { return std::numeric_limits<double>::quiet_NaN(); }, keep);
    queue->runUntilIdle();
    EXPECT_FALSE(rate);
    EXPECT_TRUE(error);

    // A send error ends the burst, and its text reaches the caller unchanged.
    runCableTestBurst([](Bytes, PairProbeBurst::SendCompletion done) { done("Connection reset by peer"); }, queue,
                      [&] { return queue->now(); }, keep);
    queue->runUntilIdle();
    EXPECT_EQ(error, std::optional<std::string>("Connection reset by peer"));
}

TEST(PairProbeExchange, BeginFactsFromThePipelineAndTheEnvironment) {
    struct Case {
        uint8_t format;
        bool motion;
        bool deep420;
        uint8_t expected;
    };
    // In these rows format 3 is kept unless motion and deep420 are both set, which gives 2. Format
    // 0 gives 2 with motion and 1 without.
    const Case cases[] = {{0, true, false, 2}, {3, true, true, 2}, {3, true, false, 3},
                          {0, false, true, 1}, {3, false, true, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(pairProbeDeepFormat(c.format, c.motion, c.deep420), c.expected)
            << int(c.format) << " " << c.motion << " " << c.deep420;
    // Cleared first so that a value from the shell running the tests cannot decide the default
    // case.
    Environment::unset("TK_PAIR_PROBE");
    EXPECT_TRUE(pairProbeEnabledByEnvironment());
    // Only the exact text "0" turns the probe off. The value is not read as a number, so "00"
    // leaves it on, and so does an empty value.
    for (const char* value : {"0", "00", "1", ""}) {
        Environment::set("TK_PAIR_PROBE", value);
        EXPECT_EQ(pairProbeEnabledByEnvironment(), std::string(value) != "0") << value;
    }
    Environment::unset("TK_PAIR_PROBE");
}
