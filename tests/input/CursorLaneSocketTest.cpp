// The cursor lane's socket: marked DSCP EF, datagrams arrive whole.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "input/CursorLaneSocket.hpp"

using namespace tarnwick;

namespace {

TEST(CursorLaneSocket, ExpeditedForwardingAndWholeDatagrams) {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);

    std::string error;
    auto lane = CursorLaneSocket::open("127.0.0.1", ntohs(address.sin_port), error);
    ASSERT_TRUE(lane) << error;
    int tos = 0;
    socklen_t size = sizeof tos;
    ASSERT_EQ(::getsockopt(lane->fileDescriptor(), IPPROTO_IP, IP_TOS, &tos, &size), 0);
    EXPECT_EQ(tos, 0xB8);

    const Bytes datagram(28, 0x42);
    ASSERT_TRUE(lane->send(datagram));
    pollfd p{receiver, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    uint8_t buffer[64];
    EXPECT_EQ(::recv(receiver, buffer, sizeof buffer, 0), 28);
    ::close(receiver);
}

TEST(CursorLaneSocket, RefusesWhatIsNotAnAddress) {
    std::string error;
    EXPECT_FALSE(CursorLaneSocket::open("imac.local; rm -rf", kCursorLanePort, error));
    EXPECT_NE(error.find("not an address"), std::string::npos);
}

}  // namespace
