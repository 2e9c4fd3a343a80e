// The session list: the first start, restoring, saving once per main-queue
// turn, and a saved list with a bad record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.hpp"
#include "protocol/Json.hpp"
#include "service/PersistedSession.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Returns an empty string when nothing is stored as data under the key. nlohmann's parse throws on
// empty text, so check for that first where the list may be absent.
std::string storedListText(const UserDefaults& defaults) {
    auto data = defaults.dataForKey(kSessionsDefaultsKey);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

// Keys of every object are in lexicographic order in the text itself.
bool keysSortedInText(const std::string& text) {
    // Has to be ordered_json, which keeps the keys in the order of the text. Plain nlohmann::json
    // sorts them while parsing, and the check would then pass for any input.
    auto json = nlohmann::ordered_json::parse(text);
    // Looks at the keys of each record only, not at objects nested inside one. "previous" starts
    // empty for every record, so the last key of one is not compared with the first key of the
    // next.
    for (const auto& object : json) {
        std::string previous;
        for (const auto& [key, value] : object.items()) {
            if (!previous.empty() && key < previous) return false;
            previous = key;
        }
    }
    return true;
}

// Builds a complete record that decodes without complaint. Tests make a faulty one by erasing or
// inserting a key afterwards.
nlohmann::json record(const std::string& receiverIP, const std::string& recordID) {
    nlohmann::json r = {{"transportKind", "thunderboltBridge"}, {"localInterfaceIP", "169.254.10.2"},
                        {"receiverIP", receiverIP},             {"selectedReceiverID", ""},
                        {"capturePreset", "smooth1440p60"},     {"captureSource", "extendedDesktop"},
                        {"audioEnabled", false},                {"brightness", 0.75},
                        {"inputGestureMode", "native"},         {"inputControlRole", "off"},
                        {"pairingRecordID", recordID}};
    return r;
}

}  // namespace

TEST(SessionList, FirstStartMakesOneNetworkSessionAndWritesTheListOnce) {
    ServiceFixture f;
    LogRecorder logs("service");
    auto service = f.start();
    ASSERT_EQ(service->sessions.get().size(), 1u);
    EXPECT_EQ(service->sessions.get()[0]->link.transportKind.get(), TransportKind::networkLink);
    EXPECT_TRUE(f.defaults->boolForKey(kRoleDefaultedKey));
    // The start has made the session but only queued the save. The pump below ends the turn and
    // lets it run.
    EXPECT_FALSE(f.defaults->contains(kSessionsDefaultsKey)) << "nothing is written before the turn ends";
    f.pump();
    EXPECT_EQ(logs.count("sessions: saved"), 1u);
    const auto text = storedListText(*f.defaults);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(keysSortedInText(text)) << text;
    EXPECT_EQ(nlohmann::json::parse(text)[0]["transportKind"], "networkLink");
    // The backup key is for a stored value that could not be read in full. On a first start there
    // was no such value, so it must stay absent.
    EXPECT_FALSE(f.defaults->contains(kSessionsBackupDefaultsKey));
}

TEST(SessionList, LaterStartsRestoreTheSavedSessionAndRepairSoundOnce) {
    ServiceFixture f;
    auto first = f.start();
    f.pump();
    auto session = first->sessions.get()[0];
    session->link.receiverIP.set("169.254.3.4");
    session->capture.capturePreset.set(DisplayCapturePreset::crisp2160p60);
    session->sound.audioEnabled.set(false);
    // Copied out now, because the session is released before the restored one is compared with it.
    const auto recordID = session->wiring.pairingRecordID;
    f.pump();
    // The fixture, the session and the service pointer are all let go, so nothing here keeps the
    // old service alive beside the next one. The pump then runs what was still queued.
    f.service.reset();
    session.reset();
    first.reset();
    f.pump();
    // Each start reads a new store over the same file, as the next launch does.
    const std::vector<std::pair<size_t, bool>> writesAndSound = {{1, true}, {0, true}};
    // The first pass finds sound off, repairs it to on and writes once. The second finds the
    // repair marked as done, keeps sound on and writes nothing, and then the test switches sound
    // off and saves. The start after the loop must therefore read off: a repair that ran every
    // time would turn it on again.
    for (const auto& [writes, sound] : writesAndSound) {
        // The same file is opened as a new store, so only what was really written to disk can come
        // back. Reusing the old object could hide a value that never got there.
        f.setup.defaults = f.setup.standardDefaults = UserDefaults::atPath(f.settingsFile());
        LogRecorder logs("service");
        auto again = f.start();
        ASSERT_EQ(again->sessions.get().size(), 1u);
        auto restored = again->sessions.get()[0];
        EXPECT_EQ(restored->link.receiverIP.get(), "169.254.3.4");
        EXPECT_EQ(restored->capture.capturePreset.get(), DisplayCapturePreset::crisp2160p60);
        EXPECT_EQ(restored->wiring.pairingRecordID, recordID);
        EXPECT_EQ(restored->link.transportKind.get(), TransportKind::networkLink);
        EXPECT_EQ(restored->sound.audioEnabled.get(), sound);
        f.pump();
        EXPECT_EQ(logs.count("sessions: saved"), writes) << "the sound repair writes once, then nothing changes";
        if (writes == 0) {
            // With the repair done, a stored "off" stays off.
            restored->sound.audioEnabled.set(false);
            f.pump();
        }
        f.service.reset();
        restored.reset();
        again.reset();
        f.pump();
    }
    f.setup.defaults = f.setup.standardDefaults = UserDefaults::atPath(f.settingsFile());
    auto last = f.start();
    EXPECT_FALSE(last->sessions.get()[0]->sound.audioEnabled.get());
}

TEST(SessionList, ABadRecordIsSkippedLoggedAndTheOldValueKeptAside) {
    ServiceFixture f;
    auto bad = record("169.254.3.5", "B0000000-0000-4000-8000-000000000002");
    bad.erase("receiverIP");
    const auto list = nlohmann::json::array({record("169.254.3.4", "A0000000-0000-4000-8000-000000000001"), bad,
                                             record("169.254.3.6", "C0000000-0000-4000-8000-000000000003")});
    const Bytes stored = bytesOf(list.dump());
    // With both markers set, the start neither assigns default roles nor repairs the sound. Either
    // would change the restored sessions and cause writes that have nothing to do with the bad
    // record.
    f.defaults->set(kRoleDefaultedKey, true);
    f.defaults->set(kAudioRepairedKey, true);
    f.defaults->set(kSessionsDefaultsKey, DefaultsValue(stored));
    LogRecorder logs("service");
    auto service = f.start();
    ASSERT_EQ(service->sessions.get().size(), 2u);
    EXPECT_EQ(service->sessions.get()[0]->link.receiverIP.get(), "169.254.3.4");
    EXPECT_EQ(service->sessions.get()[1]->link.receiverIP.get(), "169.254.3.6");
    // Records are numbered from 1 in the log, so the faulty one at index 1 is "saved session 2".
    // The third record is still restored and moves up to index 1 in the session list.
    EXPECT_EQ(logs.count("saved session 2 skipped: missing or mistyped \"receiverIP\""), 1u);
    // The copy is the whole original value, byte for byte, so the skipped record can still be
    // found in it after the list has been rewritten.
    EXPECT_EQ(f.defaults->dataForKey(kSessionsBackupDefaultsKey), std::optional<Bytes>(stored));
    // A later save rewrites the list without the bad record; the copy stays.
    service->sessions.get()[0]->tone.brightness.set(0.5);
    f.pump();
    EXPECT_EQ(nlohmann::json::parse(storedListText(*f.defaults)).size(), 2u);
    EXPECT_EQ(f.defaults->dataForKey(kSessionsBackupDefaultsKey), std::optional<Bytes>(stored));
}

// The key holds a text where data is expected. The service then starts with one session, as on a
// first start, and the first save replaces the value, so the copy has to be made before it. The
// copy keeps its type and is read back as a string.
TEST(SessionList, AValueThatIsNoListIsKeptAsideBeforeTheFirstSave) {
    ServiceFixture f;
    f.defaults->set(kSessionsDefaultsKey, "not a list");
    auto service = f.start();
    f.pump();
    EXPECT_EQ(service->sessions.get().size(), 1u);
    EXPECT_EQ(f.defaults->stringForKey(kSessionsBackupDefaultsKey), std::optional<std::string>("not a list"));
    EXPECT_FALSE(storedListText(*f.defaults).empty());
}

TEST(SessionList, TwoChangesInOneTurnGiveOneWrite) {
    ServiceFixture f;
    auto service = f.start();
    f.pump();
    LogRecorder logs("service");
    auto session = service->sessions.get()[0];
    session->link.receiverIP.set("169.254.9.9");
    session->sound.volume.set(0.25);
    // Both changes are already in the session, but the write is queued. A save made inside each
    // setter would show up here as 2.
    EXPECT_EQ(logs.count("sessions: saved"), 0u);
    f.pump();
    EXPECT_EQ(logs.count("sessions: saved"), 1u);
    const auto saved = nlohmann::json::parse(storedListText(*f.defaults))[0];
    EXPECT_EQ(saved["receiverIP"], "169.254.9.9");
    EXPECT_EQ(saved["volume"], 0.25);
}

TEST(SessionList, AListEqualAsJsonIsNotWrittenAgain) {
    ServiceFixture f;
    auto service = f.start();
    f.pump();
    auto text = storedListText(*f.defaults);
    // The same list in another key order with numbers written differently.
    auto reordered = nlohmann::ordered_json::parse(text);
    nlohmann::ordered_json flipped = nlohmann::ordered_json::array();
    for (auto& object : reordered) {
        // Rebuilds the record with its keys in reverse. ordered_json keeps the order of insertion,
        // so the dumped text really does differ from the stored one.
        nlohmann::ordered_json o;
        std::vector<std::string> keys;
        for (auto& [k, v] : object.items()) keys.push_back(k);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) o[*it] = object[*it];
        // Replaces the value in place with an integer, where the stored list has a brightness of 1
        // as a floating-point number. The two spellings must count as the same value, or an
        // unchanged list would be written again.
        o["brightness"] = 1;
        flipped.push_back(o);
    }
    EXPECT_TRUE(sessionListsEqual(bytesOf(text), bytesOf(flipped.dump())));
    // A lone "[" does not parse. The comparison has to answer "not equal" and not throw, so that
    // an unreadable stored list gets replaced.
    EXPECT_FALSE(sessionListsEqual(bytesOf(text), bytesOf("[")));
}

// Applies a record with odd values to a session and then sends the result through encoding and
// decoding. The unknown transport leaves the session on networkLink, the kind it was made with,
// and the unknown preset becomes native5k60Experimental. A smoothing of 8 ms maps to
// PointerSmoothing::more, and the volume, which the record does not set, ends at 0.5.
TEST(SessionList, RecordsRoundTripAndFallBackForUnknownTexts) {
    ServiceFixture f;
    auto service = f.start(false);
    auto session = service->makeSession(TransportKind::networkLink);
    PersistedSession r;
    r.transportKind = "carrierPigeon";
    r.capturePreset = "huge";
    r.captureSource = "extendedDesktop";
    r.inputGestureMode = "relayToSlave";
    r.inputControlRole = "senderMaster";
    r.pointerSmoothingMs = 8;
    r.pairingRecordID = "";
    // An empty pairing ID in a record must not wipe the one the session was made with, so that one
    // is noted here for the check after the apply.
    const auto before = session->wiring.pairingRecordID;
    r.applyTo(*session, false, false);
    EXPECT_EQ(session->link.transportKind.get(), TransportKind::networkLink);
    EXPECT_EQ(session->capture.capturePreset.get(), DisplayCapturePreset::native5k60Experimental);
    EXPECT_EQ(session->pointer.inputControlRole.get(), InputControlRole::off);
    EXPECT_EQ(session->pointer.pointerSmoothing.get(), PointerSmoothing::more);
    EXPECT_EQ(session->sound.volume.get(), 0.5);
    EXPECT_EQ(session->wiring.pairingRecordID, before);
    // The same record with both flags set: the role becomes receiverMaster whatever the record
    // says, and sound is on.
    r.applyTo(*session, true, true);
    EXPECT_EQ(session->pointer.inputControlRole.get(), InputControlRole::receiverMaster);
    EXPECT_TRUE(session->sound.audioEnabled.get());
    auto encoded = encodePersistedSessions({PersistedSession::of(*session)});
    ASSERT_TRUE(encoded);
    auto decoded = decodePersistedSessions(*encoded);
    ASSERT_EQ(decoded.records.size(), 1u);
    // The decoded record is compared with a second snapshot of the same session, so a field lost
    // in encoding or decoding shows up as a difference.
    EXPECT_EQ(decoded.records[0], PersistedSession::of(*session));
}

// Key bindings travel with the session: a change is saved, an empty list
// writes no key, and a restore applies a stored list but keeps the new
// session's own bindings when the record has none (or one that cannot be read).
TEST(SessionList, KeyBindingsAreSavedWithTheSessionAndRestored) {
    ServiceFixture f;
    auto service = f.start();
    f.pump();
    auto session = service->sessions.get()[0];
    EXPECT_FALSE(nlohmann::json::parse(storedListText(*f.defaults))[0].contains("inputBindings"));

    InputBinding binding;
    binding.id = "6F1C2E40-1111-4A2B-8C3D-123456789ABC";
    binding.trigger = {0, 8};
    binding.action = {8, 8};
    binding.enabled = false;
    LogRecorder logs("service");
    session->pointer.inputBindings.set({binding});
    f.pump();
    EXPECT_EQ(logs.count("sessions: saved"), 1u) << "a binding change is a saved change";
    const auto saved = nlohmann::json::parse(storedListText(*f.defaults))[0];
    ASSERT_TRUE(saved.contains("inputBindings"));
    // Compares parsed JSON, so the line breaks and key order of the raw string do not matter, but
    // an extra or missing field in the binding does.
    EXPECT_EQ(saved["inputBindings"],
              nlohmann::json::parse(R"([{"id":"6F1C2E40-1111-4A2B-8C3D-123456789ABC",
                                         "trigger":{"keyCode":0,"modifiers":8},
                                         "action":{"keyCode":8,"modifiers":8},"enabled":false}])"));

    auto fresh = service->makeSession(TransportKind::networkLink);
    // Decodes the bytes that were really stored, so saving and restoring are checked against each
    // other and not just against the literal above.
    const auto decoded = decodePersistedSessions(bytesOf(storedListText(*f.defaults)));
    ASSERT_EQ(decoded.records.size(), 1u);
    decoded.records[0].applyTo(*fresh, false, false);
    EXPECT_EQ(fresh->pointer.inputBindings.get(), std::vector<InputBinding>{binding});

    // A record without bindings, or with a list that does not decode, leaves
    // the session's starting list alone.
    InputBinding own = binding;
    own.enabled = true;
    // Each non-empty piece ends in a comma because it goes in front of the record's first key. The
    // empty piece leaves the record without bindings.
    for (const char* stored : {"", R"("inputBindings":"not a list",)", R"("inputBindings":[{"id":"x"}],)"}) {
        auto other = service->makeSession(TransportKind::networkLink);
        // A non-empty starting list is needed: with an empty one, a restore that cleared the
        // bindings would look the same as one that left them alone.
        other->pointer.inputBindings.set({own});
        auto text = record("169.254.3.4", "R").dump();
        // Position 1 is just after the opening brace, so the record becomes {"inputBindings":"not
        // a list","audioEnabled":false,...} and is still valid JSON.
        text.insert(1, stored);
        const auto list = decodePersistedSessions(bytesOf("[" + text + "]"));
        // Bindings that cannot be read do not cost the record, unlike a missing "receiverIP",
        // which gets the whole record skipped.
        ASSERT_EQ(list.records.size(), 1u) << stored;
        list.records[0].applyTo(*other, false, false);
        EXPECT_EQ(other->pointer.inputBindings.get(), std::vector<InputBinding>{own}) << stored;
    }
}
