// A bounded random-input run over the three places that read bytes from the
// peer: the packet reader, the pairing link's receive and the datagram opener.
// Every failure must be a typed error; nothing may crash or hang.
#include <gtest/gtest.h>

#include "pairing/SecureChannel.hpp"
#include "pairing/SecureLane.hpp"
#include "protocol/MonitorProtocolError.hpp"
#include "tests/pairing/PairingFixtures.hpp"
#include "tests/support/HostileInput.hpp"

using namespace tarnwick;
using namespace tarnwick::pairingtest;

namespace {

// The edits in mutate are made one after another on the same buffer, so a cut can leave nothing
// for the next edit. That is why each indexed edit checks the size first. The indexing also relies
// on below(n) staying under n.
class Noise : public tarnwick::testing::RandomInput {
public:
    using RandomInput::RandomInput;
    // A copy of `base` with a few bytes flipped, cut or added.
    Bytes mutate(Bytes base) {
        const uint32_t edits = 1 + below(4);
        for (uint32_t i = 0; i < edits; ++i) {
            switch (below(4)) {
                case 0:
                    // The mask is 1 to 255 and so never zero: the chosen byte is sure to change.
                    if (!base.empty()) base[below(static_cast<uint32_t>(base.size()))] ^= static_cast<uint8_t>(1 + below(255));
                    break;
                case 1:
                    // The new size is less than the old one, so this is a real cut and may go down
                    // to zero bytes.
                    if (!base.empty()) base.resize(below(static_cast<uint32_t>(base.size())));
                    break;
                case 2: {
                    auto more = bytes(below(40));
                    base.insert(base.end(), more.begin(), more.end());
                    break;
                }
                default:
                    // In a framed packet, offset 4 follows the four length bytes and holds the
                    // type code. The values run from 0x4E to 0x55, so the pairing codes 0x50 and
                    // 0x51 come up along with their neighbours. In a lane record the same offset
                    // holds the suite byte.
                    if (base.size() > 4) base[4] = static_cast<uint8_t>(0x4E + below(8));
                    break;
            }
        }
        return base;
    }
};

// Runs `f`; only the system's own error types may come out of it.
template <class F>
void typedErrorsOnly(F&& f) {
    // Handlers are tried in order, so the two typed ones must stay ahead of the std::exception
    // one.
    try {
        f();
    } catch (const NoiseError&) {
    } catch (const MonitorProtocolError&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "untyped error: " << e.what();
    }
}

}  // namespace

TEST(RandomInputTest, PacketReader) {
    Noise noise(20261216);
    const Bytes valid = makeMonitorPacket(MonitorPacketType::pairRecord, Bytes(40, 3));
    for (int i = 0; i < 20000; ++i) {
        Bytes buffer = i % 2 ? noise.bytes(noise.below(64)) : noise.mutate(valid);
        const bool strict = noise.below(2) == 0;
        typedErrorsOnly([&] {
            // The guard ends the loop even if the reader keeps returning packets. A failed
            // ASSERT_LT returns from the lambda only, so the outer loop goes on with the next
            // buffer.
            for (int guard = 0; guard < 100; ++guard) {
                const std::size_t before = buffer.size();
                if (!nextMonitorPacket(buffer, strict)) break;
                ASSERT_LT(buffer.size(), before);  // every packet read consumes bytes
            }
        });
    }
}

TEST(RandomInputTest, PairingLinkReceive) {
    Noise noise(4242);
    // Links in each state that reads from the peer, and a valid packet for it.
    auto responderCfg = config(PairingLink::Role::responder, 2, "iMac");
    responderCfg.pairingWindowOpen = true;
    // The lookup gives key 1 for whatever id it is asked about, so altered ids still get past it
    // and reach the code behind.
    responderCfg.findInitiator = [](const Bytes&) { return std::optional<Bytes>(fixedKey(1).publicKey); };
    struct Start {
        PairingLink link;
        Bytes sample;
    };
    std::vector<Start> starts;
    {
        PairingLink initiator(config(PairingLink::Role::initiator, 1));
        PairingLink responder(responderCfg);
        const Bytes first = initiator.startPairing();
        // The clone is taken before deliver moves the responder on, so the stored link is still
        // waiting for exactly this sample. The later entries keep the same order.
        starts.push_back({responder.clone(), first});
        auto r1 = deliver(responder, first);
        starts.push_back({initiator.clone(), *r1.reply});
        auto r2 = deliver(initiator, *r1.reply);
        starts.push_back({responder.clone(), *r2.reply});
        auto r3 = deliver(responder, *r2.reply);
        starts.push_back({initiator.clone(), *r3.reply});
        // This last delivery brings the initiator to the point where it has a code to confirm,
        // which the next sample needs.
        deliver(initiator, *r3.reply);
        starts.push_back({responder.clone(), initiator.confirmCode()});
    }
    {
        PairingLink initiator(config(PairingLink::Role::initiator, 1));
        PairingLink responder(responderCfg);
        const Bytes first = initiator.startReconnect(fixedKey(2).publicKey);
        starts.push_back({responder.clone(), first});
        auto r = deliver(responder, first);
        starts.push_back({initiator.clone(), *r.reply});
        deliver(initiator, *r.reply);
        starts.push_back({responder.clone(), initiator.sealStream(makeMonitorPacket(MonitorPacketType::heartbeat, {}))});
    }
    for (int i = 0; i < 3000; ++i) {
        auto& start = starts[noise.below(static_cast<uint32_t>(starts.size()))];
        PairingLink link = start.link.clone();
        Bytes framed = noise.below(3) ? noise.mutate(start.sample) : noise.bytes(noise.below(120));
        // Three times in four the code comes from the framed bytes, with 0x50 standing in when
        // they are too short to hold one. Otherwise it is a random byte, which may not fit the
        // payload at all.
        const uint8_t code = noise.below(4) ? (framed.size() > 4 ? framed[4] : 0x50) : static_cast<uint8_t>(noise.below(256));
        // The view points into framed, which has to live until both receive calls are done.
        const ByteView payload = framed.size() > 5 ? ByteView(framed).subspan(5) : ByteView();
        typedErrorsOnly([&] {
            auto r = link.receive(code, payload);
            if (r.event == PairingLink::Event::failed) {
                EXPECT_EQ(link.state, PairingLink::State::closed);
            }
        });
        // The channel wraps the same input and never throws.
        SecureChannel channel(responderCfg);
        channel.withLink([&](PairingLink& l) { l = start.link.clone(); });
        EXPECT_NO_THROW(channel.receive(code, payload));
    }
}

TEST(RandomInputTest, DatagramOpener) {
    Noise noise(77);
    const Bytes key(32, 9);
    const Bytes valid = SecureLane::seal(bytesOf("cursor 10 20"), key, 5, NoiseCipherSuite::chachaPoly);
    // One window serves the whole run. An edit that appends zero bytes can leave the record
    // intact; the first such copy opens and moves highest to 5, and later ones are refused as
    // replays.
    SecureLane::ReplayWindow window;
    for (int i = 0; i < 20000; ++i) {
        const Bytes record = noise.below(2) ? noise.mutate(valid) : noise.bytes(noise.below(100));
        const auto before = window;
        try {
            SecureLane::open(record, key, NoiseCipherSuite::chachaPoly, window);
        } catch (const NoiseError&) {
            EXPECT_EQ(window, before);  // a refused record never moves the window
        } catch (const std::exception& e) {
            ADD_FAILURE() << "untyped error: " << e.what();
        }
    }
}
