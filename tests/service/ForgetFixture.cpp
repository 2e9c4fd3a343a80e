/*
 * Starts the fixture's service with two sessions and gives each one a pin, a nudge key and an
 * entry in two per-receiver dictionaries, so that a forget has something to remove and something
 * to spare. The constructor does all of this in order, and the two readers look in the stores
 * afresh on each call, so they show what is left after a forget.
 */
#include "tests/service/ForgetFixture.hpp"

#include <gtest/gtest.h>

#include "discovery/ReceiverIdentity.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick::testing {

TwoPairedIMacs::TwoPairedIMacs(ServiceFixture& f, PairingCoordinator& pairing) : fixture_(f) {
    nudgeKeys = std::make_unique<NudgeKeyStore>(f.defaults, NudgeSecretStore::inMemory());
    f.setup.nudgeKeys = nudgeKeys.get();
    f.setup.sessionHost.pairingCoordinator = &pairing;
    auto service = f.start();
    // The started service already has one session, so a single addition makes the two read below.
    service->addSession(TransportKind::thunderboltBridge);
    f.pump();
    first = service->sessions.get()[0];
    second = service->sessions.get()[1];
    const std::vector<std::tuple<std::shared_ptr<DisplaySenderSession>, std::string, std::string>> imacs = {
        {first, kFirstUUID, "169.254.3.4"}, {second, kSecondUUID, "169.254.7.7"}};
    std::map<std::string, std::string> profiles, pins;
    // Gives each iMac its own key: 32 bytes of 1 for the first, 32 bytes of 2 for the second.
    uint8_t keyByte = 1;
    for (const auto& [session, uuid, address] : imacs) {
        session->link.selectedReceiverID.set(uuid + "|" + address);
        session->link.receiverIP.set(address);
        pairing.pin(session->wiring.pairingRecordID, Bytes(32, keyByte++), "iMac", 1.0e9);
        profiles["uuid:" + uuid] = "profile of " + uuid;
        pins["uuid:" + uuid] = "pin of " + uuid;
        nudgeKeys->save("service:" + uuid, std::string(32, 'a'), 54322);
    }
    pairing.store().loadOrCreateIdentity();
    // Without this check, a save that failed would let a later test of a removed key pass for
    // nothing.
    EXPECT_TRUE(nudgeKeyKept(kFirstUUID) && nudgeKeyKept(kSecondUUID));
    storeIdentityDictionary(*f.defaults, kReceiverDisplayProfilesKey, profiles);
    storeIdentityDictionary(*f.defaults, kReceiverIdentityPinsKey, pins);
    f.pump();
}

std::map<std::string, std::string> TwoPairedIMacs::dictionary(const char* key) const {
    // A setting that was never stored reads as an empty map, so callers can use contains and size
    // directly.
    return loadIdentityDictionary(*fixture_.defaults, key).value_or(std::map<std::string, std::string>{});
}

bool TwoPairedIMacs::nudgeKeyKept(const std::string& uuid) const {
    return nudgeKeys->load().contains("service:" + uuid);
}

}  // namespace tarnwick::testing
