#pragma once
// The iMac's nudge service for Update Now tests: browsing finds "Den", which
// advertises update support; its service checks the signed "TKN1" update
// request and answers with a signed verdict in the discovery area's datagram
// format.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/NudgeDatagram.hpp"
#include "discovery/NudgeController.hpp"
#include "discovery/NudgeNetwork.hpp"
#include "platform/Clock.hpp"

namespace tarnwick::testing {

inline const std::string kKeyHex = "00112233445566778899aabbccddeeff";

// The iMac's nudge service: checks the signed "TKN1" update request (word 32)
// and answers with a signed verdict in the discovery area's datagram format.
class FakeNudgeService final : public DatagramConnection {
public:
    explicit FakeNudgeService(uint8_t verdictByte, int* requests) : verdict_(verdictByte), requests_(requests) {}
    void start(StateHandler handler) override {
        handler_ = handler;
        if (handler) handler(State::ready);
    }
    void clearStateHandler() override { handler_ = nullptr; }
    bool hasStateHandler() const override { return static_cast<bool>(handler_); }
    void send(Bytes datagram, std::function<void(bool)> done) override {
        const Bytes key = *nudgeKeyData(kKeyHex);
        const bool wellFormed = datagram.size() == kNudgeRequestSize && stringOf(ByteView(datagram).first(4)) == "TKN1" &&
                                datagram[7] == kNudgeWordUpdate &&
                                Bytes(datagram.begin() + 32, datagram.end()) == hmacSha256(key, ByteView(datagram).first(32));
        if (wellFormed) {
            ++*requests_;
            Bytes nonce(datagram.begin() + 16, datagram.begin() + 32);
            reply_ = NudgeAnswer::make({NudgeAnswer::Verdict::fromByte(verdict_), 0, std::nullopt, std::nullopt}, key, nonce, false);
        }
        done(true);
    }
    void receiveMessage(std::function<void(std::optional<Bytes>)> handler) override { handler(reply_); }
    void cancel() override {}

private:
    uint8_t verdict_;
    int* requests_;
    StateHandler handler_;
    std::optional<Bytes> reply_;
};

class FakeNudgeNetwork final : public NudgeNetwork {
public:
    uint8_t verdictByte = 9;  // updateWaits
    int requests = 0;
    std::unique_ptr<Browse> browse(std::function<void(std::vector<NudgeBrowseResult>)> onResults) override {
        NudgeBrowseResult den;
        den.endpoint.name = "Den";
        den.txt["update"] = bytesOf("1");
        onResults({den});
        return std::make_unique<Browse>();
    }
    std::shared_ptr<DatagramConnection> connect(const NudgeEndpoint&) override {
        return std::make_shared<FakeNudgeService>(verdictByte, &requests);
    }
};

// A nudge controller over `network` on `clock`, without its step timer: Den's
// key is stored, this Mac's cable is in and the browse has found Den.
inline std::shared_ptr<NudgeController> nudgeControllerFindingDen(Clock clock, std::shared_ptr<NudgeNetwork> network,
                                                                  const std::shared_ptr<NudgeKeyStore>& store) {
    NudgeController::Configuration c;
    c.store = store;
    c.stepTimer = false;
    c.clock = std::move(clock);
    c.network = std::move(network);
    c.registryReader = [] { return std::optional<NudgeRegistry::Snapshot>(); };
    auto controller = NudgeController::make(c);
    EXPECT_TRUE(store->save("service:Den", kKeyHex, 4242));
    controller->setMacState(false, false, true);
    controller->updateBrowsing();
    return controller;
}

}  // namespace tarnwick::testing
