// The libpulse backend keeps one connection on one threaded main loop for all
// its calls, from any thread, and a server that goes away makes its calls
// answer nothing instead of waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "relays/SoundOutputs.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"

using namespace tarnwick;
using tarnwick::testing::PrivatePulseAudio;

namespace {

TEST(PulseSoundServer, OneConnectionServesEveryCallFromEveryThread) {
    PrivatePulseAudio pulse;
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    auto outputs = makePulseSoundOutputs(pulse.server());
    std::vector<std::thread> callers;
    std::vector<int> answered(4, 0);
    for (size_t t = 0; t < answered.size(); ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                if (outputs->defaultOutput() == "Speakers" && outputs->hasOutput(kIMacOutputUID)) ++answered[t];
        });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(answered, std::vector<int>(4, 10));
    EXPECT_EQ(pulse.pactl("list clients | grep -c 'application.name = \"Tarnwick\"'"), "1");
}

TEST(PulseSoundServer, AServerThatWentAwayAnswersNothingAtOnce) {
    std::shared_ptr<SoundOutputs> outputs;
    {
        PrivatePulseAudio pulse;
        if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
        outputs = makePulseSoundOutputs(pulse.server());
        ASSERT_EQ(outputs->defaultOutput(), "Speakers");
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outputs->defaultOutput(), std::nullopt);
    EXPECT_FALSE(outputs->setVolume(kIMacOutputUID, 0.5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
