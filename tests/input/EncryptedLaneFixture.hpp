#pragma once
// A Mac-side secure transport brought to the encrypted phase against a
// receiver's pairing link, for tests of what the cursor lane seals and of
// what a sealed link answers.

#include "links/fake/LoopbackStreamConnection.hpp"
#include "pairing/SecureSession.hpp"
#include "pairing/SecureSessionTransport.hpp"
#include "tests/pairing/PairingFixtures.hpp"

namespace tarnwick::inputtest {

using namespace tarnwick::pairingtest;

struct EncryptedLane {
    std::shared_ptr<LoopbackStreamConnection> mac;
    std::shared_ptr<LoopbackStreamConnection> imac;
    std::shared_ptr<SecureSessionTransport> transport = std::make_shared<SecureSessionTransport>(true);
    PairingLink responder;

    // Brings `secured` (a fresh transport of its own when none) to the encrypted phase.
    explicit EncryptedLane(std::shared_ptr<SecureSessionTransport> secured = nullptr) : responder([] {
        auto c = config(PairingLink::Role::responder, 2, "iMac");
        c.pairingWindowOpen = true;
        return c;
    }()) {
        if (secured) transport = std::move(secured);
        std::tie(mac, imac) = LoopbackStreamConnection::makePair();
        auto channel = SecureChannel::make(config(PairingLink::Role::initiator, 1, "Mac"));
        const Bytes first = channel->withLink([](PairingLink& l) { return l.startPairing(); });
        transport->beginEnrolment(channel);
        mac->sendIgnoringCompletion(first);
        carry();
        carry();
        transport->confirmCode(*mac);
        responder.confirmLocalCode();
        for (auto& p : packetsIn(take())) responder.receive(monitorPacketCode(p.type), p.payload);
        transport->handleHandshakePacket(0x51, onlyPacket(responder.pairingSaved()).payload, *mac);
    }
    Bytes take() {
        Bytes all = mac->sentBytes();
        mac->clearSent();
        return all;
    }
    void carry() {
        for (auto& p : packetsIn(take())) {
            auto r = responder.receive(monitorPacketCode(p.type), p.payload);
            if (!r.reply) continue;
            auto reply = onlyPacket(*r.reply);
            transport->handleHandshakePacket(monitorPacketCode(reply.type), reply.payload, *mac);
        }
    }
};

}  // namespace tarnwick::inputtest
