#include "pairing/NoiseHandshake.hpp"

namespace tarnwick {

namespace {
using Token = NoiseHandshakeState::Token;
using Pattern = NoiseHandshakeState::Pattern;

Bytes drawEphemeralKey(const NoiseRandomSource& random) {
    Bytes key;
    try {
        key = random(kNoiseKeySize);
    } catch (...) {
        throw NoiseError::randomFailure();
    }
    if (key.size() != kNoiseKeySize) throw NoiseError::randomFailure();
    return key;
}
}  // namespace

std::vector<Token> NoiseHandshakeState::tokens(Pattern pattern, int index) {
    if (pattern == Pattern::xx) {
        switch (index) {
            case 0: return {Token::e};
            case 1: return {Token::e, Token::ee, Token::s, Token::es};
            case 2: return {Token::s, Token::se};
            default: return {};
        }
    }
    switch (index) {
        case 0: return {Token::e, Token::es, Token::ss};
        case 1: return {Token::e, Token::ee, Token::se};
        default: return {};
    }
}

std::string_view NoiseHandshakeState::protocolName(Pattern pattern, NoiseCipherSuite suite) {
    if (pattern == Pattern::xx) {
        return suite == NoiseCipherSuite::aesGCM ? "Noise_XX_25519_AESGCM_SHA256" : "Noise_XX_25519_ChaChaPoly_SHA256";
    }
    return suite == NoiseCipherSuite::aesGCM ? "Noise_KK_25519_AESGCM_SHA256" : "Noise_KK_25519_ChaChaPoly_SHA256";
}

NoiseHandshakeState NoiseHandshakeState::init(Pattern pattern, bool initiator, NoiseCipherSuite suite,
                                              ByteView prologue, NoiseKeyPair localStatic,
                                              std::optional<NoiseKeyPair> presetEphemeral,
                                              std::optional<Bytes> remoteStatic, NoiseRandomSource random) {
    NoiseHandshakeState state;
    state.pattern = pattern;
    state.initiator = initiator;
    state.symmetric = NoiseSymmetricState::init(protocolName(pattern, suite), suite);
    state.symmetric.mixHash(prologue);
    if (pattern == Pattern::kk) {
        if (!remoteStatic || remoteStatic->size() != kNoiseKeySize) throw NoiseError::invalidArgument();
        if (initiator) {
            state.symmetric.mixHash(localStatic.publicKey);
            state.symmetric.mixHash(*remoteStatic);
        } else {
            state.symmetric.mixHash(*remoteStatic);
            state.symmetric.mixHash(localStatic.publicKey);
        }
    }
    state.s = std::move(localStatic);
    state.e = std::move(presetEphemeral);
    state.remoteStatic = std::move(remoteStatic);
    state.random = random ? std::move(random) : NoiseRandomSource(systemRandomBytes);
    return state;
}

int NoiseHandshakeState::messageCount() const { return pattern == Pattern::xx ? 3 : 2; }

bool NoiseHandshakeState::isMyTurnToWrite() const { return (messageIndex % 2 == 0) == initiator; }

void NoiseHandshakeState::mixDH(Token token) {
    auto need = [](const auto& key) -> const auto& {
        if (!key) throw NoiseError::invalidState();
        return *key;
    };
    switch (token) {
        case Token::ee:
            symmetric.mixKey(noiseDH(need(e).privateKey, need(remoteEphemeral)));
            break;
        case Token::es:
            if (initiator) {
                symmetric.mixKey(noiseDH(need(e).privateKey, need(remoteStatic)));
            } else {
                symmetric.mixKey(noiseDH(s.privateKey, need(remoteEphemeral)));
            }
            break;
        case Token::se:
            if (initiator) {
                symmetric.mixKey(noiseDH(s.privateKey, need(remoteEphemeral)));
            } else {
                symmetric.mixKey(noiseDH(need(e).privateKey, need(remoteStatic)));
            }
            break;
        case Token::ss:
            symmetric.mixKey(noiseDH(s.privateKey, need(remoteStatic)));
            break;
        case Token::e:
        case Token::s:
            break;
    }
}

void NoiseHandshakeState::writeMessageSteps(ByteView payload, Bytes& out) {
    for (Token token : tokens(pattern, messageIndex)) {
        if (token == Token::e) {
            if (!e) e = NoiseKeyPair::fromPrivateKey(drawEphemeralKey(random));
            out.insert(out.end(), e->publicKey.begin(), e->publicKey.end());
            symmetric.mixHash(e->publicKey);
        } else if (token == Token::s) {
            const Bytes sealed = symmetric.encryptAndHash(s.publicKey);
            out.insert(out.end(), sealed.begin(), sealed.end());
        } else {
            mixDH(token);
        }
    }
    const Bytes sealed = symmetric.encryptAndHash(payload);
    out.insert(out.end(), sealed.begin(), sealed.end());
    if (out.size() > kNoiseMaxMessageSize) throw NoiseError::invalidSize();
}

Bytes NoiseHandshakeState::writeMessage(ByteView payload) {
    if (isComplete || failed || messageIndex >= messageCount() || !isMyTurnToWrite()) {
        throw NoiseError::invalidState();
    }
    Bytes out;
    try {
        writeMessageSteps(payload, out);
    } catch (...) {
        failed = true;
        throw;
    }
    ++messageIndex;
    if (messageIndex == messageCount()) isComplete = true;
    return out;
}

Bytes NoiseHandshakeState::readMessageSteps(ByteView message) {
    if (message.size() > kNoiseMaxMessageSize) throw NoiseError::invalidSize();
    std::size_t offset = 0;
    for (Token token : tokens(pattern, messageIndex)) {
        if (token == Token::e) {
            if (message.size() - offset < kNoiseKeySize) throw NoiseError::invalidSize();
            remoteEphemeral = Bytes(message.begin() + offset, message.begin() + offset + kNoiseKeySize);
            offset += kNoiseKeySize;
            symmetric.mixHash(*remoteEphemeral);
        } else if (token == Token::s) {
            const std::size_t size = kNoiseKeySize + (symmetric.cipher.hasKey() ? kNoiseTagSize : 0);
            if (message.size() - offset < size) throw NoiseError::invalidSize();
            remoteStatic = symmetric.decryptAndHash(message.subspan(offset, size));
            offset += size;
        } else {
            mixDH(token);
        }
    }
    return symmetric.decryptAndHash(message.subspan(offset));
}

Bytes NoiseHandshakeState::readMessage(ByteView message) {
    if (isComplete || failed || messageIndex >= messageCount() || isMyTurnToWrite()) {
        throw NoiseError::invalidState();
    }
    Bytes payload;
    try {
        payload = readMessageSteps(message);
    } catch (...) {
        failed = true;
        throw;
    }
    ++messageIndex;
    if (messageIndex == messageCount()) isComplete = true;
    return payload;
}

std::pair<NoiseCipherState, NoiseCipherState> NoiseHandshakeState::split() const {
    if (!isComplete || failed) throw NoiseError::invalidState();
    const auto outputs = noiseHKDF(symmetric.ck, {});
    NoiseCipherState c1(symmetric.cipher.suite, outputs[0]);
    NoiseCipherState c2(symmetric.cipher.suite, outputs[1]);
    if (initiator) return {std::move(c1), std::move(c2)};
    return {std::move(c2), std::move(c1)};
}

void NoiseTransport::countSent(std::size_t length) {
    ++sendMessages;
    sendBytes += length;
    if ((policy.messages != 0 && sendMessages >= policy.messages) || (policy.bytes != 0 && sendBytes >= policy.bytes)) {
        send.rekey();
        sendMessages = 0;
        sendBytes = 0;
        ++sendRekeys;
    }
}

Bytes NoiseTransport::encrypt(ByteView plaintext) {
    if (!send.hasKey()) throw NoiseError::invalidState();
    if (plaintext.size() > kNoiseMaxTransportPlaintext) throw NoiseError::invalidSize();
    NoiseTransport next = *this;
    Bytes ciphertext = next.send.encryptWithAd({}, plaintext);
    next.countSent(plaintext.size());
    *this = std::move(next);
    return ciphertext;
}

void NoiseTransport::encryptAppending(ByteView piece, std::size_t length, Bytes& out) {
    if (!send.hasKey()) throw NoiseError::invalidState();
    if (length > kNoiseMaxTransportPlaintext || length != piece.size()) throw NoiseError::invalidSize();
    NoiseTransport next = *this;
    const std::size_t mark = out.size();
    try {
        next.send.encryptAppending(piece, out);
        next.countSent(length);
    } catch (...) {
        out.resize(mark);
        throw;
    }
    *this = std::move(next);
}

Bytes NoiseTransport::decrypt(ByteView ciphertext) {
    if (!receive.hasKey()) throw NoiseError::invalidState();
    if (ciphertext.size() < kNoiseTagSize || ciphertext.size() > kNoiseMaxMessageSize) throw NoiseError::invalidSize();
    NoiseTransport next = *this;
    Bytes plaintext = next.receive.decryptWithAd({}, ciphertext);
    ++next.receiveMessages;
    next.receiveBytes += plaintext.size();
    if ((policy.messages != 0 && next.receiveMessages >= policy.messages) ||
        (policy.bytes != 0 && next.receiveBytes >= policy.bytes)) {
        next.receive.rekey();
        next.receiveMessages = 0;
        next.receiveBytes = 0;
        ++next.receiveRekeys;
    }
    *this = std::move(next);
    return plaintext;
}

}  // namespace tarnwick
