/*
 * Pins down the pure decision rules of pairing, with no keyring or network involved. Raw hello
 * bytes go in and a version or a flag comes out, two handshake messages go in and a hash comes
 * out, and stored and environment settings are merged into one value. Errors are turned first into
 * a store failure and then, where one applies, into a block for a named receiver. The settings
 * test changes process-wide environment variables, so its steps build on each other and must keep
 * their order.
 */
#include <gtest/gtest.h>

#include "pairing/PairingPolicy.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/NoiseError.hpp"

using namespace tarnwick;

namespace {
// The view borrows the string's bytes, so the string must outlive the call that uses it.
// Temporaries such as view("ab") last until the end of the full expression, which is long enough
// here.
ByteView view(const std::string& s) { return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
}  // namespace

TEST(PairingPolicyTest, ReceiverPairingOffer) {
    struct Case {
        std::string json;
        uint32_t version;
        bool aes;
    };
    // Only a top-level key with a plain integer counts: nested objects, arrays and text inside
    // strings are passed over, and an unclosed object gives nothing. Whitespace around the colon
    // is fine, but 02, 2.0 and "2" are refused. Nine digits are accepted and ten give 0. The AES
    // flag needs exactly 1, so 11 and true both count as no offer.
    for (const auto& c : std::vector<Case>{
             {R"({"receiverName":"x","pairing": 2,"pairingAES": 1})", 2, true},
             {R"({"pairing":2,"pairingAES":1})", 2, true},
             {"{\"pairing\"\t:\n7 }", 7, false},
             {R"({"pairing":02})", 0, false},
             {R"({"pairing":0})", 0, false},
             {R"({"nested":{"pairing":2,"pairingAES":1}})", 0, false},
             {R"({"pairing":2)", 0, false},
             {R"({"name":"\"pairing\":2","pairingAES":true})", 0, false},
             {R"({"name":"pairing","x":1})", 0, false},
             {R"({"pairing":1234567890})", 0, false},
             {R"({"pairing":123456789})", 123456789, false},
             {R"({"pairing":2.0})", 0, false},
             {R"({"pairing":"2"})", 0, false},
             {R"({"pairingAES":11})", 0, false},
             {R"({"pairingAES":1)", 0, false},
             {R"({"a":"unterminated)", 0, false},
             {R"({"arr":[{"pairing":3}],"pairing":4})", 4, false},
         }) {
        // Zero stands for a missing, malformed or literal 0 version alike, so a caller cannot tell
        // these apart.
        EXPECT_EQ(helloPairingVersion(view(c.json)), c.version) << c.json;
        EXPECT_EQ(helloOffersPairingAES(view(c.json)), c.aes) << c.json;
    }
}

TEST(PairingPolicyTest, TranscriptBindsHelloAndProfileInOrder) {
    const std::string hello = R"({"senderName":"Mac"})";
    const std::string profile = R"({"receiverName":"iMac"})";
    const auto a = negotiationTranscriptHash(view(hello), view(profile));
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a, negotiationTranscriptHash(view(hello), view(profile)));
    EXPECT_NE(a, negotiationTranscriptHash(view(profile), view(hello)));
    // The lengths are bound too: moving a byte across the boundary changes it.
    EXPECT_NE(negotiationTranscriptHash(view("ab"), view("c")), negotiationTranscriptHash(view("a"), view("bc")));
    // Rebuilds the hashed bytes by hand: the label, then each message behind its length as four
    // big-endian bytes. For "hi" and "" that is the label, 0 0 0 2, h, i, 0 0 0 0. An empty
    // message still adds its length, so changing this layout changes the hash on both sides.
    Bytes expectedInput = bytesOf("Tarnwick negotiation v2");
    for (uint8_t b : {0, 0, 0, 2}) expectedInput.push_back(b);
    expectedInput.push_back('h');
    expectedInput.push_back('i');
    for (uint8_t b : {0, 0, 0, 0}) expectedInput.push_back(b);
    EXPECT_EQ(negotiationTranscriptHash(view("hi"), view("")), sha256(expectedInput));
}

TEST(PairingPolicyTest, SettingsPrecedence) {
    auto defaults = UserDefaults::ephemeral();
    // Variables inherited from the shell would override the stored settings, so both are cleared
    // first.
    Environment::unset("TK_PAIRING");
    Environment::unset("TK_ALLOW_UNPAIRED");
    // The second argument is the pairing default, used while nothing is stored or set. Unpaired
    // use follows as its opposite.
    EXPECT_EQ(PairingSettings::current(*defaults, true), (PairingSettings{true, false}));
    EXPECT_EQ(PairingSettings::current(*defaults, false), (PairingSettings{false, true}));

    defaults->set(kPairingDefaultsKey, false);
    EXPECT_EQ(PairingSettings::current(*defaults, true), (PairingSettings{false, true}));
    Environment::set("TK_PAIRING", "yes");  // ignored: the stored setting applies
    EXPECT_EQ(PairingSettings::current(*defaults, true).pairing, false);
    // The value "1" beats both the stored false and the default false. It stays set through the
    // next steps, which therefore run with pairing on.
    Environment::set("TK_PAIRING", "1");
    EXPECT_EQ(PairingSettings::current(*defaults, false).pairing, true);

    defaults->set(kAllowUnpairedDefaultsKey, true);
    EXPECT_EQ(PairingSettings::current(*defaults, true).allowUnpaired, true);
    // The environment also wins here, over a stored true.
    Environment::set("TK_ALLOW_UNPAIRED", "0");
    EXPECT_EQ(PairingSettings::current(*defaults, true).allowUnpaired, false);
    defaults->set(kAllowUnpairedDefaultsKey, "YES");  // a text is no Bool
    Environment::unset("TK_ALLOW_UNPAIRED");
    EXPECT_EQ(PairingSettings::current(*defaults, true).allowUnpaired, false);

    // With pairing off, unpaired use is allowed even though its variable says "0"; otherwise no
    // connection could be permitted at all.
    Environment::set("TK_PAIRING", "0");
    Environment::set("TK_ALLOW_UNPAIRED", "0");
    EXPECT_EQ(PairingSettings::current(*defaults, true), (PairingSettings{false, true}));
    // A mandatory policy overrides both fields, while an optional one leaves the settings as they
    // are.
    EXPECT_EQ((PairingSettings{false, true}.applying(PairingPolicy::mandatory)), (PairingSettings{true, false}));
    EXPECT_EQ((PairingSettings{false, true}.applying(PairingPolicy::optional)), (PairingSettings{false, true}));
    Environment::unset("TK_PAIRING");
    Environment::unset("TK_ALLOW_UNPAIRED");
}

TEST(PairingPolicyTest, StoreFailuresAndBlocks) {
    using C = PairingStoreFailure::Case;
    // The generic parameter keeps each error's concrete type, so the exception pointer holds
    // exactly the type that the mapping has to recognise.
    auto failureOf = [](auto error) { return PairingStoreFailure::from(std::make_exception_ptr(error)); };
    EXPECT_EQ(failureOf(PairingStoreError::corrupt()), PairingStoreFailure::of(C::corrupt));
    EXPECT_EQ(failureOf(PairingStoreError(PairingStoreErrorCode::full)), PairingStoreFailure::of(C::full));
    EXPECT_EQ(failureOf(PairingStoreError::keychain(KeychainStatus::interactionNotAllowed)),
              PairingStoreFailure::of(C::keychainLocked));
    // A cancelled prompt has its own case but keeps its status, as does the general keychain case
    // below.
    EXPECT_EQ(failureOf(PairingStoreError::keychain(KeychainStatus::userCanceled)),
              (PairingStoreFailure{C::keychainDenied, KeychainStatus::userCanceled, {}}));
    EXPECT_EQ(failureOf(PairingStoreError::keychain(KeychainStatus::serviceUnavailable)),
              (PairingStoreFailure{C::keychain, KeychainStatus::serviceUnavailable, {}}));
    EXPECT_EQ(failureOf(NoiseError::invalidArgument()), PairingStoreFailure::of(C::invalidArgument));
    EXPECT_EQ(failureOf(NoiseError::randomFailure()), PairingStoreFailure::of(C::randomUnavailable));
    // A wrong size is reported as corrupt data, unlike an invalid argument, which has its own
    // case.
    EXPECT_EQ(failureOf(NoiseError::invalidSize()), PairingStoreFailure::of(C::corrupt));
    EXPECT_EQ(failureOf(std::runtime_error("boom")), (PairingStoreFailure{C::unexpected, std::nullopt, "boom"}));
    const auto locked = PairingStoreFailure::of(C::keychainLocked);
    // A failure that is already wrapped comes back unchanged instead of becoming unexpected.
    EXPECT_EQ(failureOf(PairingStoreFailureError(locked)), locked);

    using B = PairingBlock::Case;
    auto blockOf = [](auto error, bool secure) { return PairingBlock::from(std::make_exception_ptr(error), secure, "Studio"); };
    EXPECT_EQ(blockOf(PairingStoreFailureError(locked), true), PairingBlock::keychain(locked));
    // The same store failure blocks only when the secure flag is set.
    EXPECT_EQ(blockOf(PairingStoreFailureError(locked), false), std::nullopt);
    EXPECT_EQ(blockOf(NoiseError::authenticationFailed(), true), PairingBlock::named(B::authenticationFailed, "Studio"));
    EXPECT_EQ(blockOf(NoiseError::protocolViolation(), true), PairingBlock::named(B::authenticationFailed, "Studio"));
    // Only some protocol errors become a block. An invalid state, like an unrelated runtime error,
    // gives none.
    EXPECT_EQ(blockOf(NoiseError::invalidState(), true), std::nullopt);
    EXPECT_EQ(blockOf(std::runtime_error("x"), true), std::nullopt);
}
