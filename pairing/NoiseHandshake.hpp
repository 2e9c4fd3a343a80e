#pragma once
// The Noise handshake state for the XX (first pairing) and KK (reconnection)
// patterns, and the transport that a completed handshake splits into. Plain
// values: a failed step throws and the caller keeps its previous copy.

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

    // Initialize. `remoteStatic` is given for KK only.
    static NoiseHandshakeState init(Pattern pattern, bool initiator, NoiseCipherSuite suite, ByteView prologue,
                                    NoiseKeyPair localStatic, std::optional<NoiseKeyPair> presetEphemeral,
                                    std::optional<Bytes> remoteStatic,
                                    NoiseRandomSource random = systemRandomBytes);

    Bytes writeMessage(ByteView payload);
    Bytes readMessage(ByteView message);
    // (send cipher, receive cipher) for this side.
    std::pair<NoiseCipherState, NoiseCipherState> split() const;

    const Bytes& handshakeHash() const { return symmetric.h; }
    const Bytes& chainingKey() const { return symmetric.ck; }

private:
    int messageCount() const;
    bool isMyTurnToWrite() const;
    void mixDH(Token token);
    void writeMessageSteps(ByteView payload, Bytes& out);
    Bytes readMessageSteps(ByteView message);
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

    Bytes encrypt(ByteView plaintext);
    // Seals one piece into `out`; `length` must equal the piece's size and be at most 65519.
    void encryptAppending(ByteView piece, std::size_t length, Bytes& out);
    Bytes decrypt(ByteView ciphertext);

private:
    void countSent(std::size_t length);
};

}  // namespace tarnwick
