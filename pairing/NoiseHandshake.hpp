#pragma once
// The Noise handshake state for the XX (first pairing) and KK (reconnection)
// patterns, and the transport that a completed handshake splits into. Plain
// values that change only when an operation succeeds. A handshake message is
// read or written on a Step, a local holding just the fields one message
// changes (the symmetric state, the remote keys, a newly drawn ephemeral key
// and the message index), and committed when the whole message is done; the
// static key is never copied for it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pairing/NoiseCipher.hpp"

namespace tarnwick {

inline constexpr std::size_t kNoiseMaxMessageSize = 65'535;
inline constexpr std::size_t kNoiseMaxTransportPlaintext = 65'519;

struct NoiseHandshakeState {
    enum class Pattern { xx, kk };
    enum class Token { e, s, ee, es, se, ss };

    Pattern pattern = Pattern::xx;
    bool initiator = true;
    NoiseSymmetricState symmetric;
    NoiseKeyPair s;
    std::optional<NoiseKeyPair> e;
    std::optional<Bytes> remoteStatic;
    std::optional<Bytes> remoteEphemeral;
    int messageIndex = 0;
    bool isComplete = false;
    bool failed = false;
    NoiseRandomSource random = systemRandomBytes;

    // The tokens of message `index` of a pattern; empty past the last message.
    static std::vector<Token> tokens(Pattern pattern, int index);
    static std::string_view protocolName(Pattern pattern, NoiseCipherSuite suite);

    // The fields one handshake message changes.
    struct Step {
        NoiseSymmetricState symmetric;
        std::optional<NoiseKeyPair> drawnEphemeral;  // drawn by this message
        std::optional<Bytes> remoteStatic;
        std::optional<Bytes> remoteEphemeral;
        int messageIndex = 0;

        bool isComplete(Pattern pattern) const;
        const Bytes& handshakeHash() const { return symmetric.h; }
        const SecretBytes& chainingKey() const { return symmetric.ck; }
    };

    // Initialize. `remoteStatic` is given for KK only.
    static NoiseHandshakeState init(Pattern pattern, bool initiator, NoiseCipherSuite suite, ByteView prologue,
                                    NoiseKeyPair localStatic, std::optional<NoiseKeyPair> presetEphemeral,
                                    std::optional<Bytes> remoteStatic,
                                    NoiseRandomSource random = systemRandomBytes);

    // A failed message marks the handshake failed and changes nothing else.
    Bytes writeMessage(ByteView payload);
    Bytes readMessage(ByteView message);
    // (send cipher, receive cipher) for this side.
    std::pair<NoiseCipherState, NoiseCipherState> split() const;

    // The same, one message at a time on a Step, for an owner that commits
    // several changes of its own together: take a step, read or write one or
    // more messages on it, then commit it (or drop it on failure; the
    // handshake is left exactly as it was, not even marked failed).
    Step beginStep() const;
    Bytes writeMessage(Step& step, ByteView payload) const;
    Bytes readMessage(Step& step, ByteView message) const;
    std::pair<NoiseCipherState, NoiseCipherState> split(const Step& step) const;
    void commit(Step&& step);

    const Bytes& handshakeHash() const { return symmetric.h; }
    const SecretBytes& chainingKey() const { return symmetric.ck; }

    // The explicit copy, static key included.
    NoiseHandshakeState clone() const;

private:
    int messageCount() const;
    bool isMyTurnToWrite(int messageIndex) const;
    const NoiseKeyPair* ephemeral(const Step& step) const;
    void mixDH(Step& step, Token token) const;
    // One message on a step, committed on success; a failure marks the handshake failed.
    template <class StepFunction>
    Bytes runMessage(bool writing, StepFunction&& run);
    void writeMessageSteps(Step& step, ByteView payload, Bytes& out) const;
    Bytes readMessageSteps(Step& step, ByteView message) const;
};

// A direction is rekeyed once its message count reaches `messages` or its
// byte count reaches `bytes`; 0 means no limit of that kind.
struct NoiseRekeyPolicy {
    uint64_t messages = 0;
    uint64_t bytes = 0;
    bool operator==(const NoiseRekeyPolicy&) const = default;
};

struct NoiseTransport {
    NoiseCipherState send;
    NoiseCipherState receive;
    NoiseRekeyPolicy policy;
    uint64_t sendMessages = 0;
    uint64_t sendBytes = 0;
    uint64_t receiveMessages = 0;
    uint64_t receiveBytes = 0;
    uint64_t sendRekeys = 0;
    uint64_t receiveRekeys = 0;

    // Each changes the transport only when it succeeds: the nonce, the counts
    // and a due rekey are committed together once the record is sealed or opened.
    Bytes encrypt(ByteView plaintext);
    // Seals one piece into `out`; `length` must equal the piece's size and be at most 65519.
    void encryptAppending(ByteView piece, std::size_t length, Bytes& out);
    Bytes decrypt(ByteView ciphertext);

    // The explicit copy, keys included.
    NoiseTransport clone() const;
};

}  // namespace tarnwick
