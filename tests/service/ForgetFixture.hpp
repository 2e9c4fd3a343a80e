#pragma once
// Two sessions to two paired iMacs, each with its pin, its entries in the
// per-receiver settings and its nudge key, over a pairing coordinator the
// test chooses (the in-memory keychain or a private Secret Service).

#include <memory>
#include <string>

#include "discovery/NudgeKeyStore.hpp"
#include "tests/service/ServiceFixture.hpp"

namespace tarnwick::testing {

struct TwoPairedIMacs {
    static constexpr const char* kFirstUUID = "0A111111-2222-4333-8444-555555555555";
    static constexpr const char* kSecondUUID = "0B111111-2222-4333-8444-555555555555";

    // Starts the fixture's service with two sessions and pins both iMacs in `pairing`.
    TwoPairedIMacs(ServiceFixture& fixture, PairingCoordinator& pairing);
    std::unique_ptr<NudgeKeyStore> nudgeKeys;
    std::shared_ptr<DisplaySenderSession> first, second;

    std::map<std::string, std::string> dictionary(const char* key) const;
    bool nudgeKeyKept(const std::string& uuid) const;

private:
    ServiceFixture& fixture_;
};

}  // namespace tarnwick::testing
