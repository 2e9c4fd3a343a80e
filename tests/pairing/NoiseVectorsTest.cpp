// Reproduces the published Noise test vectors for the XX and KK patterns,
// read as data from the vectors file shipped by the Debian package
// golang-github-flynn-noise-dev.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "pairing/NoiseHandshake.hpp"

using namespace tarnwick;

namespace {

constexpr const char* kVectorsPath = "/usr/share/gocode/src/github.com/flynn/noise/vectors.txt";

using Vector = std::map<std::string, std::string>;

// Blank lines part one vector from the next, and each other line adds a key and its value to the
// current one. If the file can't be opened the loop never runs and the list comes back empty.
std::vector<Vector> loadVectors() {
    std::vector<Vector> out;
    std::ifstream in(kVectorsPath);
    Vector current;
    std::string line;
    auto flush = [&] {
        // Several blank lines in a row must not add empty vectors. A moved-from map has no
        // promised contents, so it is cleared before the next vector fills it.
        if (!current.empty()) out.push_back(std::move(current));
        current.clear();
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
            continue;
        }
        // Splits at the first equals sign, so "a=b=c" would give key "a" and value "b=c". A line
        // without one is skipped.
        const auto eq = line.find('=');
        if (eq != std::string::npos) current[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // The last vector may end at the end of the file with no blank line after it.
    flush();
    return out;
}

// A key the vector leaves out reads as empty bytes, which is how a missing prologue or payload is
// passed on.
Bytes hex(const Vector& v, const std::string& key) {
    auto it = v.find(key);
    return it == v.end() ? Bytes{} : fromHex(it->second).value();
}

// Returns void because the ASSERT macros need it: a fatal failure leaves this function only, and
// the caller goes on to the next vector.
void runVector(const Vector& v) {
    const std::string& name = v.at("handshake");
    // Any name without "_XX_" is taken as KK, so the caller has to filter the names first.
    const auto pattern = name.find("_XX_") != std::string::npos ? NoiseHandshakeState::Pattern::xx
                                                                 : NoiseHandshakeState::Pattern::kk;
    const auto suite = name.find("AESGCM") != std::string::npos ? NoiseCipherSuite::aesGCM : NoiseCipherSuite::chachaPoly;
    const auto initStatic = NoiseKeyPair::fromPrivateKey(hex(v, "init_static"));
    const auto respStatic = NoiseKeyPair::fromPrivateKey(hex(v, "resp_static"));
    const auto initEphemeral = NoiseKeyPair::fromPrivateKey(hex(v, "gen_init_ephemeral"));
    const auto respEphemeral = NoiseKeyPair::fromPrivateKey(hex(v, "gen_resp_ephemeral"));
    const Bytes prologue = hex(v, "prologue");
    const bool kk = pattern == NoiseHandshakeState::Pattern::kk;

    // KK gets the other side's static key up front, while XX starts without it and learns it from
    // the messages.
    auto initiator = NoiseHandshakeState::init(pattern, true, suite, prologue, initStatic.clone(), initEphemeral.clone(),
                                               kk ? std::optional<Bytes>(respStatic.publicKey) : std::nullopt);
    auto responder = NoiseHandshakeState::init(pattern, false, suite, prologue, respStatic.clone(), respEphemeral.clone(),
                                               kk ? std::optional<Bytes>(initStatic.publicKey) : std::nullopt);
    const int handshakeMessages = kk ? 2 : 3;
    std::optional<NoiseTransport> initTransport, respTransport;
    for (int i = 0;; ++i) {
        const std::string prefix = "msg_" + std::to_string(i) + "_";
        if (!v.count(prefix + "ciphertext")) {
            // For XX, i must reach at least 4 here, which means msg_3, the first transport
            // message, was there.
            ASSERT_GT(i, handshakeMessages) << "vector has no transport messages";
            break;
        }
        const Bytes payload = hex(v, prefix + "payload");
        const Bytes expected = hex(v, prefix + "ciphertext");
        // Handshake messages alternate from the initiator; after the handshake the
        // transport messages alternate again, starting with the initiator.
        const bool fromInitiator = i < handshakeMessages ? i % 2 == 0 : (i - handshakeMessages) % 2 == 0;
        if (i < handshakeMessages) {
            auto& writer = fromInitiator ? initiator : responder;
            auto& reader = fromInitiator ? responder : initiator;
            ASSERT_EQ(toHex(writer.writeMessage(payload)), toHex(expected)) << prefix;
            ASSERT_EQ(reader.readMessage(expected), payload) << prefix;
            if (i + 1 == handshakeMessages) {
                ASSERT_TRUE(initiator.isComplete && responder.isComplete);
                EXPECT_EQ(initiator.handshakeHash(), responder.handshakeHash());
                EXPECT_EQ(initiator.remoteStatic, respStatic.publicKey);
                EXPECT_EQ(responder.remoteStatic, initStatic.publicKey);
                auto [is, ir] = initiator.split();
                auto [rs, rr] = responder.split();
                // Both sides pass on the two halves in the order split() gives them, with no swap
                // here.
                initTransport = NoiseTransport{std::move(is), std::move(ir), {}};
                respTransport = NoiseTransport{std::move(rs), std::move(rr), {}};
            }
        } else {
            auto& writer = fromInitiator ? *initTransport : *respTransport;
            auto& reader = fromInitiator ? *respTransport : *initTransport;
            ASSERT_EQ(toHex(writer.encrypt(payload)), toHex(expected)) << prefix;
            ASSERT_EQ(reader.decrypt(expected), payload) << prefix;
        }
    }
}

}  // namespace

TEST(NoiseVectorsTest, XXAndKKReproduceThePublishedVectors) {
    if (!std::filesystem::exists(kVectorsPath)) {
        GTEST_SKIP() << "Noise test vectors not installed (" << kVectorsPath << ")";
    }
    const std::set<std::string> wanted = {
        "Noise_XX_25519_ChaChaPoly_SHA256", "Noise_XX_25519_AESGCM_SHA256",
        "Noise_KK_25519_ChaChaPoly_SHA256", "Noise_KK_25519_AESGCM_SHA256"};
    std::map<std::string, int> ran;
    for (const auto& v : loadVectors()) {
        auto it = v.find("handshake");
        if (it == v.end() || !wanted.count(it->second)) continue;
        // runVector has no way to pass a preshared key, so these vectors could not match.
        if (v.count("preshared_key")) continue;
        if (it->second.find("AESGCM") != std::string::npos && !noiseAESGCMAvailable()) continue;
        SCOPED_TRACE(it->second);
        runVector(v);
        ++ran[it->second];
    }
    for (const auto& name : wanted) {
        if (name.find("AESGCM") != std::string::npos && !noiseAESGCMAvailable()) continue;
        // A name that never ran reads as 0 and fails, so a missing or unparsed vector can't pass
        // unnoticed.
        EXPECT_GE(ran[name], 4) << name;
    }
}
