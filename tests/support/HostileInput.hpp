#pragma once
// Input an attacker on the network might send, for the tests of every parser
// of network bytes: a seeded source of random bytes and edits, and JSON
// documents nested without end.

#include <cstdint>
#include <random>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick::testing {

// `depth` objects nested in one another: {"a":{"a":...{}...}} (140 KB at 70,000).
inline std::string nestedJsonObjects(std::size_t depth) {
    std::string text;
    text.reserve(depth * 6);
    for (std::size_t i = 1; i < depth; ++i) text += "{\"a\":";
    text += "{}";
    text.append(depth - 1, '}');
    return text;
}

// Seeded, so a failing run can be repeated.
class RandomInput {
public:
    explicit RandomInput(uint32_t seed) : rng_(seed) {}
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    Bytes bytes(std::size_t n) {
        Bytes out(n);
        for (auto& b : out) b = static_cast<uint8_t>(below(256));
        return out;
    }
    // A byte offset into `data` (0 when it is empty).
    std::size_t offsetIn(const Bytes& data) { return data.empty() ? 0 : below(static_cast<uint32_t>(data.size())); }

private:
    std::mt19937 rng_;
};

}  // namespace tarnwick::testing
