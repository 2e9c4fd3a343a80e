/*
 * Pins down the bytes of nudge requests and answers, and the rules by which NudgeKeyStore keeps
 * credentials. The datagram tests build messages with fixed keys and nonces, then alter single
 * fields to see which changes are refused. The store splits a credential in two: the port goes
 * into the settings as JSON, the key into a NudgeSecretStore. Its tests wrap that secret store to
 * count or fail reads and writes, and open a second NudgeKeyStore over the same settings to act as
 * a restarted app.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "discovery/NudgeDatagram.hpp"
#include "discovery/NudgeKeyStore.hpp"
#include "platform/UserDefaults.hpp"

using namespace tarnwick;

namespace {
// Neighbouring bytes differ, so a field that is shifted, reversed or cut short shows up in the
// output. Values wrap from 255 to 0.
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
    // In order: the magic 544b4e31 ("TKN1"), the big-endian word 000c0003, the 64-bit number
    // 0102030405060708, the nonce a0 to af, and the 32-byte tag over all of these. The idle time
    // of 12.7 s is cut to 12, which gives 000c.
    EXPECT_EQ(toHex(*request),
              "544b4e31000c00030102030405060708a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
              "b6b87b3b48dadd424706d5254e20053979a5f592e3ff402463d5214cbb58cb5c");
    auto zero = nudgeRequestDatagram(Bytes(16), 0, Bytes(16), 1);
    ASSERT_TRUE(zero);
    EXPECT_EQ(toHex(*zero),
              "544b4e31000000010000000000000000000000000000000000000000000000006"
              "1c9f87a122ffed6f28bf5d80bc9d69b2183cae65756da3d340808ca3b40401c");
    // Key and nonce must be 16 bytes long; one byte less or more yields no datagram, not a padded
    // or shortened one.
    for (size_t bad : {15u, 17u}) {
        EXPECT_FALSE(nudgeRequestDatagram(Bytes(bad), 0, Bytes(16), 1));
        EXPECT_FALSE(nudgeRequestDatagram(Bytes(16), 0, Bytes(bad), 1));
    }
}

TEST(NudgeDatagram, RequestWords) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { std::optional<double> idle; uint32_t word; };
    // The upper 16 bits hold whole idle seconds and the lower bits are 3 when the time is known, 1
    // when it is not. So 0.5 gives 3 with zero seconds, while a missing, negative or NaN time
    // gives 1. Times above 65535 stay at 0xFFFF; the bound has to come before the conversion,
    // since turning an out-of-range double into an integer is undefined in C++.
    for (auto c : std::vector<Case>{{std::nullopt, 1}, {-1, 1}, {std::nan(""), 1}, {0.5, 3}, {12.7, 0x000C0003},
                                    {65535, 0xFFFF0003}, {70000, 0xFFFF0003}, {inf, 0xFFFF0003}})
        EXPECT_EQ(nudgeRequestWord(c.idle), c.word);
    // 4 marks a Mac state message; 28 is 4 + 8 + 16, one added bit for each of the two flags.
    EXPECT_EQ(nudgeMacStateWord(false, false), 4u);
    EXPECT_EQ(nudgeMacStateWord(true, true), 28u);
}

TEST(NudgeDatagram, AnswersAreCheckedBeforeTheyAreBelieved) {
    Bytes key = seq(1, 16), nonce = seq(0x40, 16);
    NudgeAnswer::Answer extended{NudgeAnswer::Verdict::fromByte(2), 77, 2, 15};
    Bytes a2 = NudgeAnswer::make(extended, key, nonce, true);
    // 28 bytes of content and a 32-byte tag. The short form below has 24 + 32 = 56; the last
    // argument of make() picks the form.
    ASSERT_EQ(a2.size(), 60u);
    EXPECT_EQ(NudgeAnswer::read(a2, key, nonce), extended);
    // Bytes 26 and 27 hold nextNapMinutes in big-endian order: 15 is 00 0F.
    EXPECT_EQ(a2[26], 0x00);
    EXPECT_EQ(a2[27], 0x0F);

    // Verdict byte 11 has no name here, so it reads as unknown with the raw byte kept. The two
    // absent values must come back absent, not as 0, even in the long form that has room for them.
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

    // Without a fresh tag, an altered answer would fail on its tag alone, and the cases below
    // would show nothing about the other checks. The input must have at least 32 bytes.
    auto resign = [&](Bytes b) {  // a valid tag over altered bytes
        Bytes body(b.begin(), b.end() - 32);
        Bytes tag = hmacSha256(key, body);
        body.insert(body.end(), tag.begin(), tag.end());
        return body;
    };
    Bytes reserved = a2;
    // Bytes 5 and 25 are covered by the tag but not interpreted, so an answer with other values
    // there reads the same.
    reserved[5] = 0x7f;
    reserved[25] = 0x7f;
    EXPECT_EQ(NudgeAnswer::read(resign(reserved), key, nonce), extended);

    std::vector<std::pair<std::string, Bytes>> refused;
    Bytes wrongMagic = a1;
    // Magic and length must agree. Both mismatches carry a valid tag, so they are refused for
    // their form.
    wrongMagic[3] = '2';  // 56-byte TKA2
    refused.push_back({"56-byte TKA2", resign(wrongMagic)});
    Bytes long1 = a2;
    long1[3] = '1';  // 60-byte TKA1
    refused.push_back({"60-byte TKA1", resign(long1)});
    Bytes extra = a1;
    extra.push_back(0);
    refused.push_back({"57-byte TKA1", extra});
    Bytes zeroVerdict = a1;
    // Verdict 0 is refused outright, unlike the unnamed verdict 11 above, which is accepted as
    // unknown.
    zeroVerdict[4] = 0;
    refused.push_back({"verdict 0", resign(zeroVerdict)});
    Bytes otherNonce = a1;
    // The tag is valid again after this change, so the refusal comes from comparing the nonce with
    // that of the request. This ties an answer to one request.
    otherNonce[10] ^= 1;
    refused.push_back({"other nonce", resign(otherNonce)});
    Bytes badTag = a1;
    badTag.back() ^= 1;
    refused.push_back({"bad tag", badTag});
    // Shorter than the tag itself, so the length has to be checked before the bytes are split into
    // content and tag.
    refused.push_back({"short", Bytes{'T', 'K'}});
    for (const auto& [what, bytes] : refused) EXPECT_FALSE(NudgeAnswer::read(bytes, key, nonce)) << what;
    EXPECT_FALSE(NudgeAnswer::read(a1, seq(2, 16), nonce));
    EXPECT_FALSE(NudgeAnswer::read(a1, key, Bytes(15)));
}

TEST(NudgeKeyStore, KeysDecodeAndOnlyUsableCredentialsAreKept) {
    // Upper and lower case hex digits decode to the same key.
    EXPECT_EQ(nudgeKeyData("000102030405060708090a0b0c0d0e0f"), nudgeKeyData("000102030405060708090A0B0C0D0E0F"));
    // The last two strings are 32 bytes long, as a good key is: 31 letters and a "g", and 30
    // letters and a two-byte character. They pass a check of length and must fail on their digits.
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
    // A key needs the "service:" prefix and a name after it, a port must lie in 1 to 65535, and a
    // secret must be given. A refused save leaves the settings without even an empty table.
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
    // A lookup takes the host form too: "Den.local." finds the entry for service:Den.
    EXPECT_EQ(store.credential("Den.local."), (NudgeCredential{hex, 4000}));

    // Damaged stored data reads as empty and is replaced by the next save.
    defaults->set(kNudgeReceiversKey, DefaultsValue(bytesOf("not json")));
    EXPECT_TRUE(store.load().empty());
    ASSERT_TRUE(store.save("service:Loft", hex, 5000));
    EXPECT_EQ(store.load().size(), 1u);

    // Forgetting clears both halves, the entry in the settings and the secret.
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
    // The first store still saved this key itself, yet it reports nothing: the table in the
    // settings decides which receivers exist, not a remembered key.
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(NudgeSecretStore::systemKeychain().read("service:Den"));
}

namespace {
// An in-memory keychain that counts reads and can be made to fail them.
struct CountingSecrets {
    NudgeSecretStore inner = NudgeSecretStore::inMemory();
    std::map<std::string, int> reads;
    std::set<std::string> failing;
    // The returned store points back to this object, which must outlive it and stay in place. In
    // exchange, failing can be changed at any time. Reads that are made to fail are counted as
    // well.
    NudgeSecretStore store() {
        NudgeSecretStore s = inner;
        s.read = [this](const std::string& k) -> std::optional<std::string> {
            ++reads[k];
            if (failing.count(k)) return std::nullopt;
            return inner.read(k);
        };
        return s;
    }
};
const std::string kHexA = "00112233445566778899aabbccddeeff";
const std::string kHexB = "ffeeddccbbaa99887766554433221100";
}  // namespace

TEST(NudgeKeyStore, SavingKeepsOtherReceiversWhoseKeysCannotBeReadNow) {
    auto defaults = UserDefaults::ephemeral();
    CountingSecrets secrets;
    NudgeKeyStore store(defaults, secrets.store());
    ASSERT_TRUE(store.save("service:Den", kHexA, 4000));
    ASSERT_TRUE(store.save("service:Loft", kHexA, 5000));

    // A fresh store (the app restarted) with the keychain failing for Den.
    secrets.failing = {"service:Den"};
    NudgeKeyStore restarted(defaults, secrets.store());
    // Saving Attic must carry over the stored entries themselves. A table rebuilt from the
    // credentials that can be read now would lose Den.
    ASSERT_TRUE(restarted.save("service:Attic", kHexB, 6000));
    EXPECT_EQ(stringOf(*defaults->dataForKey(kNudgeReceiversKey)),
              R"({"service:Attic":{"port":6000},"service:Den":{"port":4000},"service:Loft":{"port":5000}})");
    // Once the keychain answers again, Den is back.
    secrets.failing.clear();
    // The failed read was not remembered as a missing key, so the same store finds Den without a
    // restart.
    EXPECT_EQ(restarted.credential("Den"), (NudgeCredential{kHexA, 4000}));
}

TEST(NudgeKeyStore, OnlyANewOrChangedCredentialIsAnnounced) {
    auto defaults = UserDefaults::ephemeral();
    CountingSecrets secrets;
    NudgeKeyStore store(defaults, secrets.store());
    int announced = 0;
    store.onStored = [&] { ++announced; };
    struct Step {
        const char* what;
        const char* key;
        std::string hex;
        int port;
        int announcedAfter;
    };
    // The steps share one store and build on each other. The port change from 4000 to 4001 raises
    // the count to 2 and the new key raises it to 3; the repeat and the refused form leave it
    // alone.
    const Step steps[] = {
        {"a new receiver", "service:Den", kHexA, 4000, 1},
        {"the same again", "service:Den", kHexA, 4000, 1},
        {"a new port", "service:Den", kHexA, 4001, 2},
        {"a new key", "service:Den", kHexB, 4001, 3},
        {"a refused key form", "uuid:Den", kHexB, 4001, 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        (void)store.save(step.key, step.hex, step.port);
        EXPECT_EQ(announced, step.announcedAfter);
    }
    auto refusing = NudgeSecretStore::inMemory();
    refusing.write = [](const std::string&, const std::string&) { return false; };
    NudgeKeyStore locked(UserDefaults::ephemeral(), refusing);
    locked.onStored = [&] { ++announced; };
    EXPECT_FALSE(locked.save("service:Loft", kHexA, 5000));
    EXPECT_EQ(announced, 3) << "a credential the keychain refused is not announced";
}

TEST(NudgeKeyStore, ForgettingRemovesTheKeyAndTheEntryWhateverTheOtherEntries) {
    auto defaults = UserDefaults::ephemeral();
    CountingSecrets secrets;
    NudgeKeyStore store(defaults, secrets.store());
    ASSERT_TRUE(store.save("service:Den", kHexA, 4000));
    // Another entry damaged by hand: the table no longer decodes as credentials.
    defaults->set(kNudgeReceiversKey,
                  DefaultsValue(bytesOf(R"({"service:Den":{"port":4000},"service:Odd":{"port":"x"}})")));
    // The text port of Odd makes the whole table fail to decode as credentials, so load() is
    // empty. Forgetting must therefore edit the JSON itself: it takes out Den and leaves Odd as it
    // was.
    store.forget("service:Den");
    EXPECT_EQ(stringOf(*defaults->dataForKey(kNudgeReceiversKey)), R"({"service:Odd":{"port":"x"}})");
    EXPECT_FALSE(secrets.inner.read("service:Den"));
    EXPECT_TRUE(store.load().empty());
}

TEST(NudgeKeyStore, KeychainIsReadOnceUntilTheCredentialChanges) {
    auto defaults = UserDefaults::ephemeral();
    CountingSecrets secrets;
    NudgeKeyStore store(defaults, secrets.store());
    ASSERT_TRUE(store.save("service:Den", kHexA, 4000));
    // Drops the reads made while saving, so the loop below is counted from zero.
    secrets.reads.clear();
    for (int step = 0; step < 5; ++step) EXPECT_EQ(store.load().size(), 1u);  // the controller's 1 s steps
    EXPECT_EQ(store.credential("Den"), (NudgeCredential{kHexA, 4000}));
    EXPECT_EQ(secrets.reads["service:Den"], 0) << "the saved key is known without a read";

    NudgeKeyStore restarted(defaults, secrets.store());
    for (int step = 0; step < 5; ++step) EXPECT_EQ(restarted.load().size(), 1u);
    EXPECT_EQ(secrets.reads["service:Den"], 1);
    // A changed key is used at once; a failed read is tried again.
    ASSERT_TRUE(restarted.save("service:Den", kHexB, 4000));
    EXPECT_EQ(restarted.credential("Den"), (NudgeCredential{kHexB, 4000}));
    secrets.failing = {"service:Loft"};
    defaults->set(kNudgeReceiversKey, DefaultsValue(bytesOf(R"({"service:Den":{"port":4000},"service:Loft":{"port":5000}})")));
    restarted.load();
    restarted.load();
    // Two loads give two reads for Loft, since a failure is not cached. Den stays at 1: its new
    // key was remembered on saving, and rewriting the table with the same entry does not discard
    // it.
    EXPECT_EQ(secrets.reads["service:Loft"], 2);
    EXPECT_EQ(secrets.reads["service:Den"], 1);
}

TEST(NudgeKeyStore, IdentityKeyThatIsNotUTF8IsRefusedAndLaterSavesWork) {
    auto defaults = UserDefaults::ephemeral();
    CountingSecrets secrets;
    NudgeKeyStore store(defaults, secrets.store());
    // The byte FF cannot occur in UTF-8. The length of 12 is the 11 bytes of "service:Den" and
    // that byte. The name has to be refused before the keychain is written, or a secret would
    // remain with no entry in the table.
    EXPECT_FALSE(store.save(std::string("service:Den\xFF", 12), kHexA, 4000));
    EXPECT_FALSE(secrets.inner.read(std::string("service:Den\xFF", 12))) << "no orphan keychain item";
    EXPECT_TRUE(store.save("service:Den", kHexA, 4000));
    EXPECT_EQ(store.load().size(), 1u);
}
