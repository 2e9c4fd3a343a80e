// The cursor lane's socket: marked DSCP EF, datagrams arrive whole.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input/CursorLaneSocket.hpp"

using namespace tarnwick;

namespace {

TEST(CursorLaneSocket, ExpeditedForwardingAndWholeDatagrams) {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero from the initialiser, so the kernel picks a free one; getsockname
    // then reads it back for the lane to aim at.
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);

    std::string error;
    auto lane = CursorLaneSocket::open("127.0.0.1", ntohs(address.sin_port), error);
    ASSERT_TRUE(lane) << error;
    int tos = 0;
    socklen_t size = sizeof tos;
    ASSERT_EQ(::getsockopt(lane->fileDescriptor(), IPPROTO_IP, IP_TOS, &tos, &size), 0);
    // Expedited Forwarding is DSCP 46, which sits above the two ECN bits of the TOS byte: 46 << 2
    // = 184 = 0xB8, with ECN left at zero.
    EXPECT_EQ(tos, 0xB8);

    const Bytes datagram(28, 0x42);
    ASSERT_TRUE(lane->send(datagram));
    // Waiting at most two seconds here makes a lost datagram fail the test instead of blocking it
    // in recv.
    pollfd p{receiver, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    // Larger than the 28 bytes sent, so a datagram with extra bytes would show as a count above 28
    // rather than be cut to fit.
    uint8_t buffer[64];
    EXPECT_EQ(::recv(receiver, buffer, sizeof buffer, 0), 28);
    ::close(receiver);
}

TEST(CursorLaneSocket, LeavesFromTheLocalAddressItIsGiven) {
    struct Case {
        std::string local;
        bool opens;
        // Compared only when the lane opens; the refused cases leave it empty.
        std::string boundTo;
    };
    const std::vector<Case> cases = {
        {"127.0.0.2", true, "127.0.0.2"},  // any loopback address is this computer's
        {"::1", false, ""},                // another family than the receiver's
        {"not-an-ip", false, ""},
        {"192.0.2.77", false, ""},         // not an address of this computer
    };
    for (const auto& c : cases) {
        std::string error;
        // Nothing is sent in this test, so no receiver has to listen on port 54321.
        auto lane = CursorLaneSocket::open("127.0.0.1", 54321, c.local, error);
        ASSERT_EQ(bool(lane), c.opens) << c.local << ": " << error;
        if (!lane) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ASSERT_EQ(::getsockname(lane->fileDescriptor(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
        EXPECT_EQ(std::string(text), c.boundTo);
    }
}

TEST(CursorLaneSocket, RefusesWhatIsNotAnAddress) {
    std::string error;
    // A host name with shell characters after it must come back as an empty result, with the
    // reason in the error text.
    EXPECT_FALSE(CursorLaneSocket::open("imac.local; rm -rf", kCursorLanePort, error));
    EXPECT_NE(error.find("not an address"), std::string::npos);
}

}  // namespace
