/*
 * Turns outside inputs into the values the pairing decision works with. Settings come from the
 * environment, then the stored defaults, then a fallback; the receiver's offer is picked out of
 * its raw JSON bytes by a small scanner, and malformed values count as no offer. Exceptions are
 * sorted into store failures, and those or handshake errors into the block to show.
 * PairingStoreFailureError carries an already sorted failure through a throw, so both conversions
 * take it up unchanged.
 */
#include "pairing/PairingPolicy.hpp"

#include "pairing/PairingLabels.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/NoiseError.hpp"

namespace tarnwick {

namespace {

// Other text, such as "true", counts as unset, so the caller falls through to the stored value.
std::optional<bool> environmentSwitch(std::string_view name) {
    auto value = Environment::get(name);
    if (value == "1") return true;
    if (value == "0") return false;
    return std::nullopt;
}

// A number must be followed by one of these, so 1.5 or 1e3 is not taken for 1.
bool endsNumber(uint8_t byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ' || byte == ',' || byte == '}';
}

size_t skipWhiteSpace(ByteView json, size_t i) {
    while (i < json.size() && (json[i] == ' ' || json[i] == '\t' || json[i] == '\r' || json[i] == '\n')) ++i;
    return i;
}

}  // namespace

PairingSettings PairingSettings::current(const UserDefaults& defaults, bool pairingDefault) {
    PairingSettings s;
    s.pairing = environmentSwitch("TK_PAIRING").value_or(defaults.storedBool(kPairingDefaultsKey).value_or(pairingDefault));
    if (!s.pairing) {
        // With pairing off the clear is the one way left to connect, so neither the environment
        // nor the stored value is asked.
        s.allowUnpaired = true;
    } else {
        s.allowUnpaired =
            environmentSwitch("TK_ALLOW_UNPAIRED").value_or(defaults.storedBool(kAllowUnpairedDefaultsKey).value_or(false));
    }
    return s;
}

PairingSettings PairingSettings::applying(PairingPolicy policy) const {
    // Overrides both settings, even a pairing switched off by the environment; the optional policy
    // leaves them as they are.
    if (policy == PairingPolicy::mandatory) return {true, false};
    return *this;
}

// ---- failures

PairingStoreFailure PairingStoreFailure::from(const std::exception& error) {
    using C = Case;
    // A failure sorted earlier is passed on whole, keeping its status and text.
    if (auto f = dynamic_cast<const PairingStoreFailureError*>(&error)) return f->failure();
    if (auto s = dynamic_cast<const PairingStoreError*>(&error)) {
        switch (s->code()) {
        case PairingStoreErrorCode::corrupt: return of(C::corrupt);
        case PairingStoreErrorCode::full: return of(C::full);
        case PairingStoreErrorCode::alreadyPinned: return of(C::alreadyPinned);
        case PairingStoreErrorCode::notPinned: return of(C::notPinned);
        case PairingStoreErrorCode::keychain: {
            // A keychain error without a status is reported as a general keychain failure with
            // status failed.
            const auto status = s->status().value_or(KeychainStatus::failed);
            switch (status) {
            case KeychainStatus::interactionNotAllowed: return of(C::keychainLocked);
            case KeychainStatus::missingEntitlement:
            case KeychainStatus::userCanceled:
            // These three share one kind, so the status is kept to tell them apart.
            case KeychainStatus::authFailed: return {C::keychainDenied, status, {}};
            default: return {C::keychain, status, {}};
            }
        }
        }
    }
    if (auto n = dynamic_cast<const NoiseError*>(&error)) {
        if (n->code() == NoiseErrorCode::invalidArgument) return of(C::invalidArgument);
        if (n->code() == NoiseErrorCode::randomFailure) return of(C::randomUnavailable);
        // The remaining Noise errors are put down to stored data that cannot be used.
        return of(C::corrupt);
    }
    return {C::unexpected, std::nullopt, error.what()};
}

PairingStoreFailure PairingStoreFailure::from(std::exception_ptr error) {
    try {
        // A null pointer skips the rethrow and ends, like an exception not derived from
        // std::exception, as "unknown error".
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return from(e);
    } catch (...) {
    }
    return {Case::unexpected, std::nullopt, "unknown error"};
}

namespace {

// A keychain that no service answers is said plainly, with what provides one.
std::string pairingStoreFailureText(const PairingStoreFailure& failure) {
    if (failure.status == KeychainStatus::serviceUnavailable)
        return "pairing store failure: no Secret Service answered on the session bus (the gnome-keyring package "
               "provides one; KWallet does on KDE)";
    if (failure.status == KeychainStatus::noUnlockedCollection)
        return "pairing store failure: the Secret Service answers but has no unlocked login keyring (unlock it, or "
               "make a default keyring in Passwords and Keys, package seahorse)";
    return "pairing store failure";
}

}  // namespace

// The base is initialised before the member, so the text is built while the failure is still
// intact and only then is it moved.
PairingStoreFailureError::PairingStoreFailureError(PairingStoreFailure failure)
    : TarnwickError(pairingStoreFailureText(failure)), failure_(std::move(failure)) {}

PairingBlock PairingBlock::refused(uint8_t reason, std::string name) {
    // Reasons 3 and above, and 0, share authenticationFailed; the reason byte goes along in the
    // block so that they can still be told apart. Reason 4, for instance, gives
    // authenticationFailed with refusal 4.
    const Case kind = reason == 1 ? Case::unknownMac : reason == 2 ? Case::pinMismatch : Case::authenticationFailed;
    return {kind, std::move(name), std::nullopt, reason};
}

std::optional<PairingBlock> PairingBlock::from(std::exception_ptr error, bool secureAttempt, const std::string& name) {
    // Errors of an attempt in the clear never become a pairing block.
    if (!secureAttempt || !error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const PairingStoreFailureError& f) {
        return keychain(f.failure());
    } catch (const NoiseError& n) {
        switch (n.code()) {
        case NoiseErrorCode::authenticationFailed:
        case NoiseErrorCode::invalidPublicKey:
        case NoiseErrorCode::protocolViolation: return named(Case::authenticationFailed, name);
        // Other Noise errors say nothing about the peer's identity, so they give no block.
        default: return std::nullopt;
        }
    } catch (...) {
    }
    return std::nullopt;
}

// ---- the receiver's offer

std::optional<size_t> findTopLevelJSONValue(ByteView json, std::string_view key) {
    // Counts brackets outside strings to know the nesting. For {"a":{"pairing":1},"pairing":2} the
    // first "pairing" is met at depth 2 and passed over, the second at depth 1 matches.
    int depth = 0;
    size_t i = 0;
    while (i < json.size()) {
        const uint8_t c = json[i];
        if (c == '{' || c == '[') {
            ++depth;
            ++i;
        } else if (c == '}' || c == ']') {
            --depth;
            ++i;
        } else if (c == '"') {
            const size_t start = i + 1;
            // An escape is stepped over as two bytes, so an escaped quote does not end the string.
            // The step can land past the end, hence the >= test below.
            size_t j = start;
            while (j < json.size() && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
            if (j >= json.size()) return std::nullopt;  // unterminated string
            const size_t end = j;
            size_t after = skipWhiteSpace(json, end + 1);
            // A colon after the string marks it as a key; a value that happens to read "pairing"
            // is not mistaken for one.
            if (after < json.size() && json[after] == ':') {
                const std::string_view text(reinterpret_cast<const char*>(json.data()) + start, end - start);
                // The raw bytes are compared, so a key spelled with escapes does not match. The
                // first match wins over later duplicates.
                if (depth == 1 && text == key) return skipWhiteSpace(json, after + 1);
                i = after + 1;
            } else {
                i = end + 1;
            }
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

uint32_t helloPairingVersion(ByteView json) {
    auto at = findTopLevelJSONValue(json, "pairing");
    if (!at) return 0;
    size_t i = *at;
    uint32_t value = 0;
    size_t digits = 0;
    while (i < json.size() && json[i] >= '0' && json[i] <= '9') {
        // Nine digits reach at most 999,999,999, which fits in 32 bits, so the sum below cannot
        // overflow.
        if (++digits > 9) return 0;
        value = value * 10 + (json[i] - '0');
        ++i;
    }
    if (digits == 0) return 0;
    // JSON allows no leading zeros: 02 is malformed, while a lone 0 is read as zero.
    if (digits > 1 && json[*at] == '0') return 0;
    // Bytes that stop right after the digits may be cut short, so they give 0 as well.
    if (i >= json.size() || !endsNumber(json[i])) return 0;
    return value;
}

bool helloOffersPairingAES(ByteView json) {
    auto at = findTopLevelJSONValue(json, "pairingAES");
    if (!at || *at + 1 >= json.size()) return false;
    // The byte after the 1 must end the number, so 10 and 1.0 are no offer.
    return json[*at] == '1' && endsNumber(json[*at + 1]);
}

Bytes negotiationTranscriptHash(ByteView hello, ByteView profile) {
    Bytes input(PairingLabels::negotiation.begin(), PairingLabels::negotiation.end());
    // The lengths fix where each payload ends: without them "ab" with "c" would hash the same as
    // "a" with "bc".
    appendBigEndianUInt32(input, static_cast<uint32_t>(hello.size()));
    input.insert(input.end(), hello.begin(), hello.end());
    appendBigEndianUInt32(input, static_cast<uint32_t>(profile.size()));
    input.insert(input.end(), profile.begin(), profile.end());
    return sha256(input);
}

}  // namespace tarnwick
