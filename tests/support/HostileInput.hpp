#pragma once
// Input an attacker on the network might send, for the tests of every parser
// of network bytes: a seeded source of random bytes and edits, JSON documents
// nested without end, and a record of the right shape put out of shape one
// value at a time (what another program can write where we keep a record).

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// One document of a record with one thing out of shape.
struct WrongShape {
    enum class Kind {
        document,   // the whole document is another JSON type
        otherType,  // a value of another JSON type stands for one value
        null,       // a null stands for one value
        negative,   // -1 stands for a whole number that is not negative
        fraction,   // 0.5 stands for a whole number
        wide,       // 2^32 + 5 stands for a whole number (wraps a 32-bit field)
        huge,       // 2^64 and 1e300 stand for a whole number (fit no integer)
        deep,       // a member nested past the reading bound is added
        longText,   // a text of 256 KB stands for a text
    };
    Kind kind;
    std::string path;  // the value's JSON pointer ("/owner/pid"); "" for the document
    std::string text;

    // Kinds that some fields take (a signed field takes -1, a 64-bit one 2^32 + 5,
    // an optional one null; any text field takes a long text): the others are
    // no record for every reader.
    bool mayRead() const {
        return kind == Kind::null || kind == Kind::negative || kind == Kind::wide || kind == Kind::longText;
    }
    std::string describe() const {
        static constexpr const char* kNames[] = {"document", "other type", "null", "negative", "fraction",
                                                 "wide",     "huge",       "deep", "long text"};
        return std::string(kNames[static_cast<int>(kind)]) + " at \"" + path + "\": " +
               (text.size() > 200 ? text.substr(0, 200) + "…" : text);
    }
};

namespace hostile_detail {
inline void collectPointers(const nlohmann::json& value, const nlohmann::json::json_pointer& at,
                            std::vector<nlohmann::json::json_pointer>& out) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            out.push_back(at / it.key());
            collectPointers(it.value(), at / it.key(), out);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            out.push_back(at / i);
            collectPointers(value[i], at / i, out);
        }
    }
}
}  // namespace hostile_detail

// `good` (a JSON document of a record of the right shape) put out of shape: the
// whole document as each other type, then every value in it (each member and
// each element, at every depth) replaced in turn by a value of each other JSON
// type, every whole number by numbers no field of its kind may take, every
// text by 256 KB of text; and a member nested past the bound added at the top.
inline std::vector<WrongShape> wrongShapes(std::string_view good) {
    using nlohmann::json;
    using Kind = WrongShape::Kind;
    const json document = json::parse(good);
    std::vector<WrongShape> out;
    const auto add = [&](Kind kind, const json::json_pointer& at, const json& replacement) {
        json changed = document;
        if (at.empty()) changed = replacement;
        else changed[at] = replacement;
        out.push_back({kind, at.to_string(), changed.dump()});
    };
    const std::vector<json> others = {nullptr, true, "text", 7, json::array(), json::object()};
    const auto otherTypes = [&](const json::json_pointer& at, const json& value, Kind whole) {
        for (const auto& other : others) {
            if (other.type() == value.type() || (other.is_number() && value.is_number())) continue;
            add(other.is_null() && whole != Kind::document ? Kind::null : whole, at, other);
        }
    };
    otherTypes(json::json_pointer(), document, Kind::document);
    add(Kind::document, json::json_pointer(), json::array({document}));
    std::vector<json::json_pointer> pointers;
    hostile_detail::collectPointers(document, json::json_pointer(), pointers);
    for (const auto& at : pointers) {
        const json& value = document[at];
        otherTypes(at, value, Kind::otherType);
        if (value.is_number_integer()) {
            if (value.is_number_unsigned() || value.get<int64_t>() >= 0) add(Kind::negative, at, -1);
            add(Kind::fraction, at, 0.5);
            add(Kind::wide, at, 4294967301ull);
            add(Kind::huge, at, json::parse("18446744073709551616"));
            add(Kind::huge, at, 1e300);
        }
        if (value.is_string()) add(Kind::longText, at, std::string(1 << 18, 'x'));
    }
    if (document.is_object()) {
        std::string deep = document.dump();
        deep.insert(deep.size() - 1, std::string(document.empty() ? "" : ",") + "\"zz\":" + nestedJsonObjects(40));
        out.push_back({Kind::deep, "/zz", deep});
    }
    return out;
}

// Reads `good` and each of its wrong shapes with `reads` (true when it gave a
// record): nothing may be thrown, and a shape reads as `expected` says (no
// expectation: only nothing thrown).
inline void checkWrongShapes(std::string_view good, const std::function<bool(std::string_view)>& reads,
                             const std::function<std::optional<bool>(const WrongShape&)>& expected) {
    ASSERT_TRUE(reads(good)) << "the record of the right shape does not read: " << good;
    for (const auto& shape : wrongShapes(good)) {
        bool read = false;
        try {
            read = reads(shape.text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "thrown past the reader (" << e.what() << "): " << shape.describe();
            continue;
        }
        if (const auto wanted = expected(shape)) {
            EXPECT_EQ(read, *wanted) << shape.describe();
        }
    }
}

// A shape reads exactly when `takes` says the record takes it. Without
// `takes` only the long texts read.
inline void expectWrongShapesRead(std::string_view good, const std::function<bool(std::string_view)>& reads,
                                  const std::function<bool(const WrongShape&)>& takes = {}) {
    checkWrongShapes(good, reads, [&](const WrongShape& shape) -> std::optional<bool> {
        return takes ? takes(shape) : shape.kind == WrongShape::Kind::longText;
    });
}

// For readers whose fields' ranges the test does not list (the messages of
// the wire): none of the shapes no field takes reads.
inline void expectWrongShapesRefused(std::string_view good, const std::function<bool(std::string_view)>& reads) {
    checkWrongShapes(good, reads, [](const WrongShape& shape) -> std::optional<bool> {
        if (shape.mayRead()) return std::nullopt;
        return false;
    });
}

}  // namespace tarnwick::testing
