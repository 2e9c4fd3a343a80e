/*
 * Walks the token list of a Noise pattern to write or read each handshake message, then turns the
 * finished chaining key into one cipher per direction. Every message runs on a Step taken from the
 * handshake: DH results and sent bytes are mixed into the Step's symmetric state, and commit moves
 * it back once the message has succeeded. Both peers must mix the same values in the same order,
 * or the next tag fails to verify. After the split, NoiseTransport counts the records and bytes of
 * each direction separately and swaps a direction's key when its policy says so. No record
 * announces a rekey, so both ends must hold the same policy.
 */
#include "pairing/NoiseHandshake.hpp"

namespace tarnwick {

namespace {
using Token = NoiseHandshakeState::Token;
using Pattern = NoiseHandshakeState::Pattern;

int messageCountOf(Pattern pattern) { return pattern == Pattern::xx ? 3 : 2; }
}  // namespace

// The order within a list is both the wire order and the mixing order, so writer and reader share
// it. In XX the responder's static key follows ee and therefore travels encrypted. In KK both
// statics are known beforehand, so es and ss already key the first payload. With empty payloads,
// XX messages take 32, 96 and 64 bytes, and KK messages 48 each.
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

// The name seeds the symmetric state, so peers that picked different patterns or suites hold
// different hashes from the start and cannot complete a handshake.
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
    // KK hashes both static keys before the first message, the initiator's first on either side.
    // That is why the branches swap local and remote: each end must arrive at the same hash.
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
    // The keys are moved only now because the hashing above still reads them.
    state.s = std::move(localStatic);
    state.e = std::move(presetEphemeral);
    state.remoteStatic = std::move(remoteStatic);
    // An empty function would throw when an ephemeral key is drawn, so it is replaced by the
    // system generator.
    state.random = random ? std::move(random) : NoiseRandomSource(systemRandomBytes);
    return state;
}

int NoiseHandshakeState::messageCount() const { return messageCountOf(pattern); }

// The initiator writes messages 0 and 2, the responder message 1. For index 1 the parity test is
// false, which equals `initiator` only on the responder.
bool NoiseHandshakeState::isMyTurnToWrite(int index) const { return (index % 2 == 0) == initiator; }

bool NoiseHandshakeState::Step::isComplete(Pattern pattern) const { return messageIndex == messageCountOf(pattern); }

// The drawn ephemeral starts empty, so lookups fall back to the handshake's own `e` until this
// step draws one.
NoiseHandshakeState::Step NoiseHandshakeState::beginStep() const {
    return Step{symmetric.clone(), std::nullopt, remoteStatic, remoteEphemeral, messageIndex};
}

void NoiseHandshakeState::commit(Step&& step) {
    symmetric = std::move(step.symmetric);
    // A step that drew nothing must not clear a preset or earlier ephemeral key, which later DH
    // tokens still need.
    if (step.drawnEphemeral) e = std::move(step.drawnEphemeral);
    remoteStatic = std::move(step.remoteStatic);
    remoteEphemeral = std::move(step.remoteEphemeral);
    messageIndex = step.messageIndex;
    isComplete = messageIndex == messageCount();
}

// Key pairs and symmetric state cannot be copied implicitly, so each field is carried over by
// hand. A new field must be added here too, or clones silently get its default.
NoiseHandshakeState NoiseHandshakeState::clone() const {
    NoiseHandshakeState copy;
    copy.pattern = pattern;
    copy.initiator = initiator;
    copy.symmetric = symmetric.clone();
    copy.s = s.clone();
    if (e) copy.e = e->clone();
    copy.remoteStatic = remoteStatic;
    copy.remoteEphemeral = remoteEphemeral;
    copy.messageIndex = messageIndex;
    copy.isComplete = isComplete;
    copy.failed = failed;
    copy.random = random;
    return copy;
}

// The result points into the step or this handshake and is valid only while that object keeps the
// key. Null means no ephemeral key exists yet.
const NoiseKeyPair* NoiseHandshakeState::ephemeral(const Step& step) const {
    if (step.drawnEphemeral) return &*step.drawnEphemeral;
    return e ? &*e : nullptr;
}

// In es and se the first letter names the initiator's key and the second the responder's. For es
// the initiator combines its ephemeral private key with the remote static, and the responder its
// static private key with the remote ephemeral, so both reach the same secret. A key that has not
// arrived or been drawn throws invalidState.
void NoiseHandshakeState::mixDH(Step& step, Token token) const {
    auto need = [](const auto& key) -> const auto& {
        if (!key) throw NoiseError::invalidState();
        return *key;
    };
    const NoiseKeyPair* localEphemeral = ephemeral(step);
    switch (token) {
        case Token::ee:
            step.symmetric.mixKey(noiseDH(need(localEphemeral).privateKey, need(step.remoteEphemeral)));
            break;
        case Token::es:
            if (initiator) {
                step.symmetric.mixKey(noiseDH(need(localEphemeral).privateKey, need(step.remoteStatic)));
            } else {
                step.symmetric.mixKey(noiseDH(s.privateKey, need(step.remoteEphemeral)));
            }
            break;
        case Token::se:
            if (initiator) {
                step.symmetric.mixKey(noiseDH(s.privateKey, need(step.remoteEphemeral)));
            } else {
                step.symmetric.mixKey(noiseDH(need(localEphemeral).privateKey, need(step.remoteStatic)));
            }
            break;
        case Token::ss:
            step.symmetric.mixKey(noiseDH(s.privateKey, need(step.remoteStatic)));
            break;
        // These tokens carry keys rather than DH results; the read and write loops handle them
        // before calling here.
        case Token::e:
        case Token::s:
            break;
    }
}

void NoiseHandshakeState::writeMessageSteps(Step& step, ByteView payload, Bytes& out) const {
    for (Token token : tokens(pattern, step.messageIndex)) {
        if (token == Token::e) {
            // A preset ephemeral is used as it stands; otherwise one is drawn into the step, so
            // dropping the step also drops the key.
            if (!ephemeral(step)) step.drawnEphemeral = NoiseKeyPair::generate(random);
            const Bytes& publicKey = ephemeral(step)->publicKey;
            out.insert(out.end(), publicKey.begin(), publicKey.end());
            step.symmetric.mixHash(publicKey);
        } else if (token == Token::s) {
            const Bytes sealed = step.symmetric.encryptAndHash(s.publicKey);
            out.insert(out.end(), sealed.begin(), sealed.end());
        } else {
            mixDH(step, token);
        }
    }
    // The payload is processed even when empty: once a key exists, its tag authenticates
    // everything hashed so far.
    const Bytes sealed = step.symmetric.encryptAndHash(payload);
    out.insert(out.end(), sealed.begin(), sealed.end());
    // The limit covers keys and tags as well as payload. XX message 1 adds 32 + 48 + 16 = 96
    // bytes, leaving at most 65439 for the payload.
    if (out.size() > kNoiseMaxMessageSize) throw NoiseError::invalidSize();
}

// Turn and index are checked against the step, so several messages can run on one step before a
// commit. A throw may leave the step half mixed; it must then be dropped, not retried.
Bytes NoiseHandshakeState::writeMessage(Step& step, ByteView payload) const {
    if (failed || step.messageIndex >= messageCount() || !isMyTurnToWrite(step.messageIndex)) {
        throw NoiseError::invalidState();
    }
    Bytes out;
    writeMessageSteps(step, payload, out);
    ++step.messageIndex;
    return out;
}

Bytes NoiseHandshakeState::readMessageSteps(Step& step, ByteView message) const {
    if (message.size() > kNoiseMaxMessageSize) throw NoiseError::invalidSize();
    std::size_t offset = 0;
    for (Token token : tokens(pattern, step.messageIndex)) {
        if (token == Token::e) {
            // `offset` never passes the message size, so the subtraction cannot wrap.
            if (message.size() - offset < kNoiseKeySize) throw NoiseError::invalidSize();
            step.remoteEphemeral = Bytes(message.begin() + offset, message.begin() + offset + kNoiseKeySize);
            offset += kNoiseKeySize;
            step.symmetric.mixHash(*step.remoteEphemeral);
        } else if (token == Token::s) {
            // A static key takes 32 bytes in the clear or 48 with its tag. In XX, ee has set a key
            // before either static arrives, so 48 applies.
            const std::size_t size = kNoiseKeySize + (step.symmetric.cipher.hasKey() ? kNoiseTagSize : 0);
            if (message.size() - offset < size) throw NoiseError::invalidSize();
            step.remoteStatic = step.symmetric.decryptAndHash(message.subspan(offset, size));
            offset += size;
        } else {
            mixDH(step, token);
        }
    }
    return step.symmetric.decryptAndHash(message.subspan(offset));
}

Bytes NoiseHandshakeState::readMessage(Step& step, ByteView message) const {
    if (failed || step.messageIndex >= messageCount() || isMyTurnToWrite(step.messageIndex)) {
        throw NoiseError::invalidState();
    }
    Bytes payload = readMessageSteps(step, message);
    ++step.messageIndex;
    return payload;
}

template <class StepFunction>
Bytes NoiseHandshakeState::runMessage(bool writing, StepFunction&& run) {
    // A call out of turn or after the end throws before the try block, so it does not mark the
    // handshake failed.
    if (isComplete || failed || messageIndex >= messageCount() || isMyTurnToWrite(messageIndex) != writing) {
        throw NoiseError::invalidState();
    }
    Step step = beginStep();
    Bytes out;
    try {
        out = run(step);
    } catch (...) {
        // No method here clears this flag: after a failed message, further messages and split are
        // refused.
        failed = true;
        throw;
    }
    commit(std::move(step));
    return out;
}

Bytes NoiseHandshakeState::writeMessage(ByteView payload) {
    return runMessage(true, [&](Step& step) { return writeMessage(step, payload); });
}

Bytes NoiseHandshakeState::readMessage(ByteView message) {
    return runMessage(false, [&](Step& step) { return readMessage(step, message); });
}

namespace {
// The first output keys initiator-to-responder traffic and the second the reverse. The responder
// gets them swapped, so its receive cipher matches the initiator's send cipher.
std::pair<NoiseCipherState, NoiseCipherState> splitChainingKey(const NoiseSymmetricState& symmetric, bool initiator) {
    const auto outputs = noiseHKDF(symmetric.ck, {});
    NoiseCipherState c1(symmetric.cipher.suite, outputs[0]);
    NoiseCipherState c2(symmetric.cipher.suite, outputs[1]);
    if (initiator) return {std::move(c1), std::move(c2)};
    return {std::move(c2), std::move(c1)};
}
}  // namespace

// Nothing changes here, so a second call yields the same keys. Only one pair may be put to use, or
// two streams would run under one key.
std::pair<NoiseCipherState, NoiseCipherState> NoiseHandshakeState::split() const {
    if (!isComplete || failed) throw NoiseError::invalidState();
    return splitChainingKey(symmetric, initiator);
}

// Lets an owner derive the ciphers from a finished step before committing it.
std::pair<NoiseCipherState, NoiseCipherState> NoiseHandshakeState::split(const Step& step) const {
    if (!step.isComplete(pattern) || failed) throw NoiseError::invalidState();
    return splitChainingKey(step.symmetric, initiator);
}

NoiseTransport NoiseTransport::clone() const {
    NoiseTransport copy{send.clone(), receive.clone(), policy};
    // The counts must come along: a copy starting from zero would rekey at a different record than
    // its peer.
    copy.sendMessages = sendMessages;
    copy.sendBytes = sendBytes;
    copy.receiveMessages = receiveMessages;
    copy.receiveBytes = receiveBytes;
    copy.sendRekeys = sendRekeys;
    copy.receiveRekeys = receiveRekeys;
    return copy;
}

namespace {
// One direction of a transport: its cipher and its counts since the last rekey.
struct Direction {
    // References into the transport, so commitCounted writes straight to its fields.
    NoiseCipherState& cipher;
    uint64_t& messages;
    uint64_t& bytes;
    uint64_t& rekeys;
};

// The key after one more message of `length` bytes, when that message makes a rekey due.
std::optional<SecretBytes> rekeyAfter(const NoiseRekeyPolicy& policy, const Direction& d, std::size_t length) {
    // The current record is counted in. With a limit of 3 messages, the third record sees 2 + 1 >=
    // 3: it still uses the old key, and the fourth uses the new one.
    const bool due = (policy.messages != 0 && d.messages + 1 >= policy.messages) ||
                     (policy.bytes != 0 && d.bytes + length >= policy.bytes);
    if (!due) return std::nullopt;
    return d.cipher.rekeyedKey();
}

void commitCounted(const Direction& d, std::size_t length, std::optional<SecretBytes> nextKey) {
    if (nextKey) {
        d.cipher.setKey(*nextKey);
        d.messages = 0;
        d.bytes = 0;
        ++d.rekeys;
    } else {
        ++d.messages;
        d.bytes += length;
    }
}
}  // namespace

Bytes NoiseTransport::encrypt(ByteView plaintext) {
    if (!send.hasKey()) throw NoiseError::invalidState();
    if (plaintext.size() > kNoiseMaxTransportPlaintext) throw NoiseError::invalidSize();
    const Direction sending{send, sendMessages, sendBytes, sendRekeys};
    // The next key is derived before sealing, so if either step throws, the key and counts stay as
    // they were.
    auto nextKey = rekeyAfter(policy, sending, plaintext.size());
    Bytes ciphertext = send.encryptWithAd({}, plaintext);  // advances the nonce only on success
    commitCounted(sending, plaintext.size(), std::move(nextKey));
    return ciphertext;
}

void NoiseTransport::encryptAppending(ByteView piece, std::size_t length, Bytes& out) {
    if (!send.hasKey()) throw NoiseError::invalidState();
    if (length > kNoiseMaxTransportPlaintext || length != piece.size()) throw NoiseError::invalidSize();
    const Direction sending{send, sendMessages, sendBytes, sendRekeys};
    auto nextKey = rekeyAfter(policy, sending, length);
    // Earlier records may already be in `out`; a failure cuts it back to this mark and keeps them.
    const std::size_t mark = out.size();
    try {
        send.encryptAppending(piece, out);
    } catch (...) {
        out.resize(mark);
        throw;
    }
    commitCounted(sending, length, std::move(nextKey));
}

Bytes NoiseTransport::decrypt(ByteView ciphertext) {
    if (!receive.hasKey()) throw NoiseError::invalidState();
    // The lower bound also keeps the subtraction below from wrapping.
    if (ciphertext.size() < kNoiseTagSize || ciphertext.size() > kNoiseMaxMessageSize) throw NoiseError::invalidSize();
    const std::size_t length = ciphertext.size() - kNoiseTagSize;
    const Direction receiving{receive, receiveMessages, receiveBytes, receiveRekeys};
    // Counts plaintext bytes as the sender does, so both ends rekey after the same record. If the
    // tag fails, this key is discarded and the counts stay put.
    auto nextKey = rekeyAfter(policy, receiving, length);
    Bytes plaintext = receive.decryptWithAd({}, ciphertext);  // advances the nonce only on success
    commitCounted(receiving, length, std::move(nextKey));
    return plaintext;
}

}  // namespace tarnwick
