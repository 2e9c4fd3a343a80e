// Trackpad follows through the app's wiring: a real session linked to the
// receiver peer over a private cable, the peer offering `pointerHome`, and
// BlueZ played by python3-dbusmock's bluez5 template on a private bus. The
// peer lists its paired trackpad and lets go of it; the session's controller
// connects it here and remembers how.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

#include "app/TrackpadWiring.hpp"
#include "input/trackpad/TrackpadFollows.hpp"
#include "input/trackpad/TrackpadFollowsModels.hpp"
#include "input/trackpad/linux/BluezTrackpadBluetooth.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/ReceiverProfile.hpp"
#include "tests/support/SystemBusMock.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr const char* kPad = "A1:B2:C3:D4:E5:F6";
// Must name the same address as kPad, with underscores for the colons, since connectCalls() asks
// this object for its calls.
constexpr const char* kPadPath = "/org/bluez/hci0/dev_A1_B2_C3_D4_E5_F6";
// The peer's profile offering trackpad follows, with the pairing it asks for (0: none).
Bytes profileWithPointerHome(int pairing) {
    auto profile = receiverProfile();
    profile.pointerHome = 1;
    return pairing ? receiverProfileJson(profile, pairing, 0) : receiverProfileJson(profile);
}

// Joins the session and peer of the base fixture to a mocked BlueZ on a private bus. A test calls
// startBluez() first, then installWiring(), and only then starts the peer and the session. mock_
// is declared after bus_, so it is destroyed first, while its bus still exists.
class TrackpadFollowsSession : public SessionLinkFixture {
protected:
    // GTEST_SKIP returns from this function only, so each test asks IsSkipped() right after the
    // call and leaves by itself.
    void startBluez() {
        if (!hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
        if (!bus_.ok()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        mock_ = std::make_unique<SystemBusMock>(bus_.address(), "bluez5", "org.bluez");
        if (!mock_->ready()) GTEST_SKIP() << "the bluez5 mock did not start";
        // The order matters: the device is added to an adapter that already exists, and pairing
        // needs the device.
        ASSERT_TRUE(mockCall("AddAdapter", "ss", "hci0", "tarnwick-test"));
        ASSERT_TRUE(mockCall("AddDevice", "sss", "hci0", kPad, "Magic Pad"));
        ASSERT_TRUE(mockCall("PairDevice", "ssi", "hci0", kPad, 0x2580));
    }
    // Opens a connection of its own for each call. The types string must match the arguments one
    // for one, because sd-bus reads them as C varargs and cannot check them.
    template <class... A>
    bool mockCall(const char* method, const char* types, A... args) {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return false;
        sd_bus_set_address(bus, bus_.address().c_str());
        // Talking through a bus daemon needs the client handshake; without this flag sd-bus would
        // treat the socket as a direct peer.
        sd_bus_set_bus_client(bus, 1);
        bool ok = sd_bus_start(bus) >= 0 &&
                  sd_bus_call_method(bus, "org.bluez", "/", "org.bluez.Mock", method, nullptr, nullptr, types, args...) >= 0;
        // Runs whether or not the call worked, so the handle is released on both ways out.
        sd_bus_flush_close_unref(bus);
        return ok;
    }
    // Asks the mock for the Connect calls it has recorded on the trackpad's object. Returns -1 if
    // no bus handle could be made, which matches neither of the counts the tests expect.
    int connectCalls() {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return -1;
        sd_bus_set_address(bus, bus_.address().c_str());
        sd_bus_set_bus_client(bus, 1);
        sd_bus_message* reply = nullptr;
        int count = 0;
        if (sd_bus_start(bus) >= 0 &&
            sd_bus_call_method(bus, "org.bluez", kPadPath, "org.freedesktop.DBus.Mock", "GetMethodCalls", nullptr,
                               &reply, "s", "Connect") >= 0) {
            // The reply is an array with one struct for each call. The structs are skipped unread,
            // and the number of successful skips is the count.
            sd_bus_message_enter_container(reply, 'a', "(tav)");
            while (sd_bus_message_skip(reply, "(tav)") > 0) ++count;
        }
        // sd-bus accepts null here, so this also holds when no reply came.
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return count;
    }
    // Turns the feature switch on, since it is off until set, and points the Bluetooth layer at
    // the private bus instead of the system one.
    std::shared_ptr<TrackpadWiring> installWiring() {
        host_.standardDefaults->set(TrackpadFollowsModels::kSwitchKey, DefaultsValue(true));
        TrackpadWiring::Parts parts;
        BluezTrackpadOptions options;
        options.busAddress = bus_.address();
        // A path that does not exist keeps the radio switches of the test machine out of the
        // result.
        options.rfkillRoot = "/nonexistent";
        parts.bluetooth = [this, options] { return makeBluezTrackpadBluetooth(main_, options); };
        parts.nightTest = false;
        return TrackpadWiring::install(host_, parts);
    }
    // Gives the payloads of the follow requests in the order the peer received them, other packet
    // types left out. front() and back() on the result need at least one request, so the tests
    // first wait until it is not empty.
    std::vector<std::string> followRequests() const {
        std::vector<std::string> out;
        for (const auto& p : peer_->receivedPackets())
            if (p.type == MonitorPacketType::pointerHome) out.emplace_back(p.payload.begin(), p.payload.end());
        return out;
    }
    static Bytes status(const std::string& json) {
        return makeMonitorPacket(MonitorPacketType::pointerHomeStatus, Bytes(json.begin(), json.end()));
    }

    PrivateDBus bus_;
    std::unique_ptr<SystemBusMock> mock_;
};

TEST_F(TrackpadFollowsSession, TheListedTrackpadMovesHereWhenThePeerLetsGo) {
    startBluez();
    if (IsSkipped()) return;
    auto wiring = installWiring();
    peer::ReceiverPeerConfig config;
    config.displayProfile = profileWithPointerHome(2);
    if (!startPeer(std::move(config))) GTEST_SKIP() << "the receiver peer cannot listen";
    auto session = makeSession(PairingPolicy::mandatory);
    session->connect();
    // The code has to appear before it can be confirmed, and the follow requests are awaited only
    // after that.
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) << peer_->log();
    session->confirmPairingCode();
    ASSERT_TRUE(pumpUntil([&] { return !followRequests().empty() && peer_->established(); }, 10.0)) << peer_->log();
    // The first request has number 1, which the answer below repeats.
    EXPECT_EQ(followRequests().front(), R"({"address":"","method":"A","op":"list","seq":1,"v":1})");

    // The trackpad is listed as connected to the peer, so the session has to ask for its release
    // before it can connect here.
    ASSERT_TRUE(peer_->sendPacket(status(
        R"({"op":"list","seq":1,"result":"ok","devices":[{"address":"A1:B2:C3:D4:E5:F6","kind":"trackpad","model":"Pad2","connected":true}]})")));
    if (!session->link.isStreaming.get()) session->setStreaming(true);  // the picture is live
    ASSERT_TRUE(pumpUntil([&] { return followRequests().back().find("\"release\"") != std::string::npos; }, 5.0))
        << peer_->log();
    const auto release = nlohmann::json::parse(followRequests().back());
    EXPECT_EQ(release["address"], kPad);
    EXPECT_EQ(release["method"], "A");
    // The number is copied from the request itself; an answer with another number would not count
    // as the reply to this release.
    ASSERT_TRUE(peer_->sendPacket(status(
        R"({"op":"release","seq":)" + std::to_string(release["seq"].get<int64_t>()) + R"(,"result":"ok"})")));

    ASSERT_TRUE(pumpUntil([&] { return connectCalls() == 1; }, 5.0));
    // The Connect call reaching the mock is not yet the end of the move, so the loop is pumped
    // again until the wiring reports the state under this session's id.
    ASSERT_TRUE(pumpUntil([&] {
        auto all = wiring->follows.get();
        auto it = all.find(session->wiring.id);
        return it != all.end() && it->second.state == TrackpadFollowState::onThisMac;
    }, 5.0)) << toString(wiring->controllerFor(session->wiring.id)->state.get()) << " facts=" << wiring->follows.get().size();
    // The memory goes by the model in the peer's list, "Pad2", not by the name "Magic Pad" that
    // BlueZ has for the same device.
    EXPECT_EQ(TrackpadFollowsModels::entry("Pad2", *host_.standardDefaults),
              (TrackpadFollowsModels::Entry{TrackpadFollowsWire::Method::a, 0}));
}

// Here the peer does not speak pairing and the session's policy lets it go on without. The list
// request still goes out, but an answer in clear must have no effect.
TEST_F(TrackpadFollowsSession, AStatusOverAPlainLinkChangesNothing) {
    startBluez();
    if (IsSkipped()) return;
    auto wiring = installWiring();
    peer::ReceiverPeerConfig config;
    config.displayProfile = profileWithPointerHome(0);
    config.speaksPairing = false;
    if (!startPeer(std::move(config))) GTEST_SKIP() << "the receiver peer cannot listen";
    auto session = makeSession(PairingPolicy::optional);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return !followRequests().empty(); }, 10.0)) << peer_->log();
    if (!session->link.isStreaming.get()) session->setStreaming(true);
    // The same list that starts a move in the test above, so the difference lies in the link and
    // not in the content.
    ASSERT_TRUE(peer_->sendClearPacket(status(
        R"({"op":"list","seq":1,"result":"ok","devices":[{"address":"A1:B2:C3:D4:E5:F6","kind":"trackpad","model":"Pad2","connected":true}]})")));
    // There is no event to wait for when nothing should happen, so a fixed half second gives a
    // wrong reaction time to show.
    pumpFor(0.5);
    for (const auto& request : followRequests()) EXPECT_EQ(request.find("\"release\""), std::string::npos) << request;
    EXPECT_EQ(connectCalls(), 0);
    auto controller = wiring->controllerFor(session->wiring.id);
    ASSERT_TRUE(controller);
    // Having no current device shows that the list itself was dropped, not merely that no release
    // followed from it.
    EXPECT_FALSE(controller->currentDevice());
}

}  // namespace
