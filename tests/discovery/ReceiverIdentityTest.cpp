/*
 * Pins down the text keys under which a receiver's settings are stored and found again, and the
 * move from older keys to the UUID key. The first tests check how keys are built from a UUID, a
 * name or an address, and what counts as a match. The later ones use a UserDefaults of their own:
 * dictionaries are stored first, then migrated, then read back, and input that cannot be used must
 * leave the stored data as it was.
 */
#include <gtest/gtest.h>

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "discovery/TxtRecord.hpp"
#include "platform/UserDefaults.hpp"

using namespace tarnwick;

namespace {
const std::string kLower = "0f8fad5b-d9cb-469f-a165-70867728950e";
// The same UUID as above in its canonical form: upper case behind the "uuid:" prefix.
const std::string kUpper = "uuid:0F8FAD5B-D9CB-469F-A165-70867728950E";
}  // namespace

TEST(ReceiverIdentity, KeyForms) {
    auto r = DiscoveredReceiver::make("Den iMac.local.", std::nullopt, {}, makeTxtRecord({{"receiverUUID", kLower}}));
    // The stable key keeps the UUID's case as received; only the canonical form is upper case.
    EXPECT_EQ(r.stableKey(), "uuid:" + kLower);
    EXPECT_EQ(canonicalReceiverUUID(" " + kLower + "\n"), kUpper);
    // Takes a bare UUID only: text that already carries the prefix is refused, so canonicalising
    // twice gives nothing.
    EXPECT_EQ(canonicalReceiverUUID(kUpper), std::nullopt);
    r.receiverUUID = " ";
    // A blank UUID counts as none, and the service name is used without its ".local." ending.
    EXPECT_EQ(r.stableKey(), "service:Den iMac");

    // The UUID in front of the bar wins over both addresses. Without a UUID, the next check keeps
    // the whole identifier, address included.
    EXPECT_EQ(receiverSettingsKey(kLower + "|10.0.0.1", std::string("1.2.3.4")), kUpper);
    EXPECT_EQ(receiverSettingsKey(std::string("Den|10.0.0.1"), std::nullopt), "id:Den|10.0.0.1");
    EXPECT_EQ(receiverSettingsKey(std::nullopt, std::string(" 10.0.0.7 ")), "ip:10.0.0.7");
    EXPECT_EQ(receiverSettingsKey(std::string(""), std::string(" ")), std::nullopt);

    // The address is left out when a better key exists; it is used only when it is all there is,
    // as the next check shows.
    EXPECT_EQ(matchKeys(std::string("uuid:x"), std::string(" Den "), std::string("1.2.3.4")),
              (std::vector<std::string>{"uuid:x", "computer:Den"}));
    EXPECT_EQ(matchKeys(std::nullopt, std::nullopt, std::string(" 1.2.3.4")), (std::vector<std::string>{"address:1.2.3.4"}));
    EXPECT_TRUE(matchKeys(std::nullopt, std::string(" "), std::nullopt).empty());

    EXPECT_EQ(parseIdentifier("Den|1.2.3.4"), "Den");
    EXPECT_EQ(parseIdentifier(kLower + "|1.2.3.4"), std::nullopt);
    EXPECT_TRUE(isUUIDServiceKey("service:" + kLower));
    EXPECT_FALSE(isUUIDServiceKey("service:Den"));
}

TEST(ReceiverIdentity, MatchingAndValueLookup) {
    auto r = DiscoveredReceiver::make("Den", std::nullopt, {}, makeTxtRecord({{"ip", "10.0.0.9"}}));
    EXPECT_TRUE(r.matchesIdentifier("Den|10.0.0.1"));  // address changed since
    EXPECT_FALSE(r.matchesIdentifier(""));
    // The address equals the one in the TXT record, yet an identifier that names a UUID does not
    // match by address.
    EXPECT_FALSE(r.matchesIdentifier(kLower + "|10.0.0.9"));
    r.receiverUUID = kLower;
    // substr(5) cuts off "uuid:". The upper-case UUID matches the lower-case one, and the
    // differing address does not matter.
    EXPECT_TRUE(r.matchesIdentifier(kUpper.substr(5) + "|1.1.1.1"));

    auto found = valueForIdentityKeys({"k1", "k2", "k3"}, {{"k2", "two"}, {"k3", "three"}}, [] { return std::string("fresh"); });
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.value, "two");
    // k2 is the first key with a value, so "two" is also filed under the preferred k1. The
    // existing entries stay, and k3's value is not used.
    EXPECT_EQ(found.dictionary, (std::map<std::string, std::string>{{"k1", "two"}, {"k2", "two"}, {"k3", "three"}}));
    auto fresh = valueForIdentityKeys({"a"}, {}, [] { return std::string("fresh"); });
    EXPECT_FALSE(fresh.found);
    EXPECT_EQ(fresh.dictionary.at("a"), "fresh");
}

TEST(ReceiverIdentity, LegacyKeysMigrateOnceToTheCanonicalKey) {
    auto defaults = UserDefaults::ephemeral();
    storeIdentityDictionary(*defaults, kReceiverDisplayProfilesKey,
                            {{"id:Den|10.0.0.2", "second"}, {"id:Den|10.0.0.1", "first"}, {"id:Other|1", "other"}});
    // The canonical key already has a value, so that value is kept and the old entry is dropped.
    storeIdentityDictionary(*defaults, kReceiverColourModesKey, {{"id:Den|1", "old"}, {kUpper, "kept"}});
    defaults->set(kReceiverColourProfilesKey, DefaultsValue(bytesOf(R"({"id:Den|1": 5})")));  // not texts: left alone

    EXPECT_TRUE(migrateLegacyReceiverKeys("Den", kLower, *defaults));
    EXPECT_EQ(loadIdentityDictionary(*defaults, kReceiverDisplayProfilesKey),
              (std::map<std::string, std::string>{{kUpper, "first"}, {"id:Other|1", "other"}}));
    EXPECT_EQ(loadIdentityDictionary(*defaults, kReceiverColourModesKey), (std::map<std::string, std::string>{{kUpper, "kept"}}));
    EXPECT_EQ(stringOf(*defaults->dataForKey(kReceiverColourProfilesKey)), R"({"id:Den|1": 5})");

    auto before = defaults->dataForKey(kReceiverDisplayProfilesKey);
    // Nothing is left to move, so the second run reports false and the stored bytes stay
    // identical.
    EXPECT_FALSE(migrateLegacyReceiverKeys("Den", kLower, *defaults));
    EXPECT_EQ(defaults->dataForKey(kReceiverDisplayProfilesKey), before);
    // An old key for "Other" still exists, so it is the unusable UUID that stops the migration
    // here.
    EXPECT_FALSE(migrateLegacyReceiverKeys("Other", "not-a-uuid", *defaults));
    EXPECT_FALSE(migrateLegacyReceiverKeys("Other", "", *defaults));
}

TEST(ReceiverIdentity, TextThatIsNotUTF8IsRefusedAndTheSettingsKeepWorking) {
    auto defaults = UserDefaults::ephemeral();
    // The length is 9 bytes. 0xFF cannot occur anywhere in UTF-8, so here the key is bad; the
    // second refusal below has a good key and an overlong sequence in its value.
    const std::string bad("id:Den\xFF|1", 9);
    // Writing this threw from inside the encoder before.
    EXPECT_FALSE(storeIdentityDictionary(*defaults, kReceiverDisplayProfilesKey, {{bad, "x"}}));
    EXPECT_FALSE(storeIdentityDictionary(*defaults, kReceiverDisplayProfilesKey, {{"id:Den|1", std::string("\xC0\xAF", 2)}}));
    // A refused store leaves no partial entry, so the valid store that follows starts from
    // nothing.
    EXPECT_FALSE(defaults->contains(kReceiverDisplayProfilesKey));
    EXPECT_TRUE(storeIdentityDictionary(*defaults, kReceiverDisplayProfilesKey, {{"id:Den|1", "first"}}));
    EXPECT_TRUE(migrateLegacyReceiverKeys("Den", kLower, *defaults));
    EXPECT_EQ(loadIdentityDictionary(*defaults, kReceiverDisplayProfilesKey),
              (std::map<std::string, std::string>{{kUpper, "first"}}));
}
