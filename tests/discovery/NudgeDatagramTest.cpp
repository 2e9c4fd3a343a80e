#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "discovery/NudgeDatagram.hpp"
#include "discovery/NudgeKeyStore.hpp"
#include "platform/UserDefaults.hpp"

using namespace tarnwick;

namespace {
Bytes seq(uint8_t from, size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
    return b;
}
}  // namespace

TEST(NudgeDatagram, RequestMatchesAnIndependentHmacOfTheLayout) {
    // Expected bytes computed outside this code base (Python's hmac module).
    auto request = nudgeRequestDatagram(seq(0, 16), 0x0102030405060708ull, seq(0xa0, 16), nudgeRequestWord(12.7));
    ASSERT_TRUE(request);
    EXPECT_EQ(toHex(*request),
              "544b4e31000c00030102030405060708a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
              "b6b87b3b48dadd424706d5254e20053979a5f592e3ff402463d5214cbb58cb5c");
    auto zero = nudgeRequestDatagram(Bytes(16), 0, Bytes(16), 1);
    ASSERT_TRUE(zero);
    EXPECT_EQ(toHex(*zero),
              "544b4e31000000010000000000000000000000000000000000000000000000006"
              "1c9f87a122ffed6f28bf5d80bc9d69b2183cae65756da3d340808ca3b40401c");
    for (size_t bad : {15u, 17u}) {
        EXPECT_FALSE(nudgeRequestDatagram(Bytes(bad), 0, Bytes(16), 1));
        EXPECT_FALSE(nudgeRequestDatagram(Bytes(16), 0, Bytes(bad), 1));
    }
}

TEST(NudgeDatagram, RequestWords) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { std::optional<double> idle; uint32_t word; };
    for (auto c : std::vector<Case>{{std::nullopt, 1}, {-1, 1}, {std::nan(""), 1}, {0.5, 3}, {12.7, 0x000C0003},
                                    {65535, 0xFFFF0003}, {70000, 0xFFFF0003}, {inf, 0xFFFF0003}})
        EXPECT_EQ(nudgeRequestWord(c.idle), c.word);
    EXPECT_EQ(nudgeMacStateWord(false, false), 4u);
    EXPECT_EQ(nudgeMacStateWord(true, true), 28u);
}

TEST(NudgeDatagram, AnswersAreCheckedBeforeTheyAreBelieved) {
    Bytes key = seq(1, 16), nonce = seq(0x40, 16);
    NudgeAnswer::Answer extended{NudgeAnswer::Verdict::fromByte(2), 77, 2, 15};
    Bytes a2 = NudgeAnswer::make(extended, key, nonce, true);
    ASSERT_EQ(a2.size(), 60u);
    EXPECT_EQ(NudgeAnswer::read(a2, key, nonce), extended);
    EXPECT_EQ(a2[26], 0x00);
    EXPECT_EQ(a2[27], 0x0F);

    NudgeAnswer::Answer absent{NudgeAnswer::Verdict::fromByte(11), 0, std::nullopt, std::nullopt};
    auto read = NudgeAnswer::read(NudgeAnswer::make(absent, key, nonce, true), key, nonce);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->verdict.kind, NudgeAnswer::Verdict::Case::unknown);
    EXPECT_EQ(read->verdict.byte, 11);
    EXPECT_FALSE(read->askedNaps);
    EXPECT_FALSE(read->nextNapMinutes);

    Bytes a1 = NudgeAnswer::make({NudgeAnswer::Verdict::fromByte(1), 5, std::nullopt, std::nullopt}, key, nonce, false);
    ASSERT_EQ(a1.size(), 56u);
    EXPECT_TRUE(NudgeAnswer::read(a1, key, nonce));

    auto resign = [&](Bytes b) {  // a valid tag over altered bytes
        Bytes body(b.begin(), b.end() - 32);
        Bytes tag = hmacSha256(key, body);
        body.insert(body.end(), tag.begin(), tag.end());
        return body;
    };
    Bytes reserved = a2;
    reserved[5] = 0x7f;
    reserved[25] = 0x7f;
    EXPECT_EQ(NudgeAnswer::read(resign(reserved), key, nonce), extended);

    std::vector<std::pair<std::string, Bytes>> refused;
    Bytes wrongMagic = a1;
    wrongMagic[3] = '2';  // 56-byte TKA2
    refused.push_back({"56-byte TKA2", resign(wrongMagic)});
    Bytes long1 = a2;
    long1[3] = '1';  // 60-byte TKA1
    refused.push_back({"60-byte TKA1", resign(long1)});
    Bytes extra = a1;
    extra.push_back(0);
    refused.push_back({"57-byte TKA1", extra});
    Bytes zeroVerdict = a1;
    zeroVerdict[4] = 0;
    refused.push_back({"verdict 0", resign(zeroVerdict)});
    Bytes otherNonce = a1;
    otherNonce[10] ^= 1;
    refused.push_back({"other nonce", resign(otherNonce)});
    Bytes badTag = a1;
    badTag.back() ^= 1;
    refused.push_back({"bad tag", badTag});
    refused.push_back({"short", Bytes{'T', 'K'}});
    for (const auto& [what, bytes] : refused) EXPECT_FALSE(NudgeAnswer::read(bytes, key, nonce)) << what;
    EXPECT_FALSE(NudgeAnswer::read(a1, seq(2, 16), nonce));
    EXPECT_FALSE(NudgeAnswer::read(a1, key, Bytes(15)));
}

TEST(NudgeKeyStore, KeysDecodeAndOnlyUsableCredentialsAreKept) {
    EXPECT_EQ(nudgeKeyData("000102030405060708090a0b0c0d0e0f"), nudgeKeyData("000102030405060708090A0B0C0D0E0F"));
    for (std::string bad : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "g", std::string(30, 'a') + "\xC3\xA9"})
        EXPECT_FALSE(nudgeKeyData(bad)) << bad;

    auto defaults = UserDefaults::ephemeral();
    auto secrets = NudgeSecretStore::inMemory();
    int writes = 0;
    auto counting = secrets;
    counting.write = [&](const std::string& k, const std::string& v) {
        ++writes;
        return secrets.write(k, v);
    };
    NudgeKeyStore store(defaults, counting);
    const std::string hex = "00112233445566778899aabbccddeeff";
    EXPECT_FALSE(store.save("service:", hex, 4000));
    EXPECT_FALSE(store.save("uuid:x", hex, 4000));
    EXPECT_FALSE(store.save("service:Den", hex, 0));
    EXPECT_FALSE(store.save("service:Den", hex, 65536));
    EXPECT_FALSE(store.save("service:Den", std::nullopt, 4000));
    EXPECT_FALSE(defaults->contains(kNudgeReceiversKey));

    ASSERT_TRUE(store.save("service:Den", hex, 4000));
    auto written = defaults->dataForKey(kNudgeReceiversKey);
    // The secret stays out of the settings.
    EXPECT_EQ(stringOf(*written), R"({"service:Den":{"port":4000}})");
    EXPECT_EQ(secrets.read("service:Den"), hex);
    ASSERT_TRUE(store.save("service:Den", hex, 4000));
    EXPECT_EQ(writes, 1);  // the same credential again writes nothing
    EXPECT_EQ(store.credential("Den.local."), (NudgeCredential{hex, 4000}));

    // Damaged stored data reads as empty and is replaced by the next save.
    defaults->set(kNudgeReceiversKey, DefaultsValue(bytesOf("not json")));
    EXPECT_TRUE(store.load().empty());
    ASSERT_TRUE(store.save("service:Loft", hex, 5000));
    EXPECT_EQ(store.load().size(), 1u);

    store.forget("service:Loft");
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(secrets.read("service:Loft"));
}

TEST(NudgeKeyStore, KeysLiveInTheKeychainPort) {
    auto defaults = UserDefaults::ephemeral();
    NudgeKeyStore store(defaults, NudgeSecretStore::systemKeychain());
    const std::string hex = "00112233445566778899aabbccddeeff";
    ASSERT_TRUE(store.save("service:Den", hex, 4000));
    // A second store over the same keychain and settings sees the credential.
    NudgeKeyStore again(defaults, NudgeSecretStore::systemKeychain());
    EXPECT_EQ(again.credential("Den"), (NudgeCredential{hex, 4000}));
    EXPECT_EQ(stringOf(*defaults->dataForKey(kNudgeReceiversKey)).find(hex), std::string::npos);
    again.forget("service:Den");
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(NudgeSecretStore::systemKeychain().read("service:Den"));
}
