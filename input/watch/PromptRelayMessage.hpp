#pragma once
// The prompt relay's records: the iMac's question about a prompt on its own
// screen (a small JSON object) and this computer's report whether it relays
// its keyboard and pointer for it.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick::PromptRelayMessage {

constexpr size_t kMaxQuestionBytes = 256;
constexpr int64_t kMaxSeq = 2147483647;

struct Question {
    int64_t seq = 0;
    bool open = false;
    bool relay = false;
    std::optional<std::string> why;
    bool operator==(const Question&) const = default;
};

// None for a payload over 256 bytes, not a JSON object, or with a field
// missing, of the wrong kind or out of range.
std::optional<Question> parseQuestion(ByteView payload);
// The framed report {"relay":R,"seq":S,"v":1}; none for a sequence number out
// of range or a receiver without prompt relay (version 0 or none).
std::optional<Bytes> makeReport(int64_t seq, bool relay, std::optional<int64_t> receiverVersion);

}  // namespace tarnwick::PromptRelayMessage
