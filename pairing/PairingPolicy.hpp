#pragma once
// The inputs and vocabulary of the pairing decision: the settings with their
// environment overrides, the receiver's pairing offer read from its profile
// bytes, the negotiation transcript, and the decision, refusal, block and
// store-failure types.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pairing/NoiseCipher.hpp"
#include "pairing/PairingStore.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

class UserDefaults;

enum class PairingPolicy { optional, mandatory };

inline constexpr std::string_view kPairingDefaultsKey = "app.tarnwick.preferences.pairing";
inline constexpr std::string_view kAllowUnpairedDefaultsKey = "app.tarnwick.preferences.allowUnpaired";

struct PairingSettings {
    bool pairing = true;        // secure connections wanted
    bool allowUnpaired = false; // a connection in the clear is acceptable

    // "TK_PAIRING" / "TK_ALLOW_UNPAIRED" when exactly "1" or "0", else the
    // stored Bool, else the default (false for allowUnpaired, which is always
    // true while pairing is off).
    static PairingSettings current(const UserDefaults& defaults, bool pairingDefault);
    // As the session applies a policy: mandatory means pairing and no clear.
    PairingSettings applying(PairingPolicy policy) const;
    bool operator==(const PairingSettings&) const = default;
};

struct PairingSnapshot {
    struct Unpaired {
        std::string recordID;
        bool operator==(const Unpaired&) const = default;
    };
    struct Paired {
        std::string recordID;
        PairedReceiver pin;
        NoiseKeyPair identity;
        bool operator==(const Paired&) const = default;
    };
    std::variant<Unpaired, Paired> value;
    bool operator==(const PairingSnapshot&) const = default;
};

struct PairingRefusal {
    enum class Case { pairedReceiverStoppedPairing, keyMismatch, receiverForgotThisMac, reconnectFailed, receiverDoesNotPair };
    Case kind = Case::receiverDoesNotPair;
    std::optional<PairedReceiver> pin;  // for every case but receiverDoesNotPair
    bool operator==(const PairingRefusal&) const = default;
};

struct PairingDecision {
    struct Reconnect {
        PairedReceiver pin;
        bool operator==(const Reconnect&) const = default;
    };
    struct Refuse {
        PairingRefusal refusal;
        bool operator==(const Refuse&) const = default;
    };
    struct Plaintext {
        bool operator==(const Plaintext&) const = default;
    };
    struct Pair {
        bool operator==(const Pair&) const = default;
    };
    std::variant<Reconnect, Refuse, Plaintext, Pair> value;
    bool operator==(const PairingDecision&) const = default;
};

struct PairingStoreFailure {
    enum class Case {
        keychainDenied,  // with a status
        keychain,        // with a status
        unexpected,      // with a text
        keychainLocked,
        corrupt,
        full,
        alreadyPinned,
        notPinned,
        identityMissing,
        identityChanged,
        invalidArgument,
        randomUnavailable,
    };
    Case kind = Case::unexpected;
    std::optional<KeychainStatus> status;
    std::string text;

    static PairingStoreFailure of(Case kind) { return {kind, std::nullopt, {}}; }
    // The failure an error stands for.
    static PairingStoreFailure from(const std::exception& error);
    static PairingStoreFailure from(std::exception_ptr error);
    bool operator==(const PairingStoreFailure&) const = default;
};

// Thrown by the coordinator's lookups, carrying the failure.
class PairingStoreFailureError : public TarnwickError {
public:
    explicit PairingStoreFailureError(PairingStoreFailure failure);
    const PairingStoreFailure& failure() const { return failure_; }

private:
    PairingStoreFailure failure_;
};

struct PairingBlock {
    enum class Case { needsPairing, pinMismatch, unknownMac, authenticationFailed, keychain };
    Case kind = Case::needsPairing;
    std::string name;                            // the receiver's name (all but keychain)
    std::optional<PairingStoreFailure> failure;  // keychain only
    // The reason byte of the receiver's reject packet, when it refused the
    // handshake (1 unknown computer, 2 another key, 3 pairing window closed,
    // 4 busy, 5 version or message type).
    std::optional<uint8_t> refusal;
    // keychain only: the codes of a first pairing matched, but the keyring
    // did not keep the new pairing (rather than not giving up a kept one).
    bool notKept = false;

    static PairingBlock named(Case kind, std::string name) { return {kind, std::move(name), std::nullopt, std::nullopt}; }
    static PairingBlock keychain(PairingStoreFailure failure) {
        return {Case::keychain, {}, std::move(failure), std::nullopt};
    }
    static PairingBlock keychainNotKept(PairingStoreFailure failure) {
        return {Case::keychain, {}, std::move(failure), std::nullopt, true};
    }
    // The block for a receiver's refusal: the kind its reason stands for, and the reason.
    static PairingBlock refused(uint8_t reason, std::string name);
    // The block to show for an error during a connection attempt, or nothing.
    static std::optional<PairingBlock> from(std::exception_ptr error, bool secureAttempt, const std::string& receiverName);
    bool operator==(const PairingBlock&) const = default;
};

// The position right after the colon (and white space) of `key` in the
// outermost object of JSON bytes, or nothing.
std::optional<size_t> findTopLevelJSONValue(ByteView json, std::string_view key);
// The receiver's "pairing" level: 0 when absent or malformed.
uint32_t helloPairingVersion(ByteView json);
// True when "pairingAES" is the single digit 1.
bool helloOffersPairingAES(ByteView json);
// SHA-256 over the label, then each payload after its 32-bit big-endian length.
Bytes negotiationTranscriptHash(ByteView helloPayload, ByteView profilePayload);

}  // namespace tarnwick
