// The wire round trip read from a real TCP connection over loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "links/TCPPathRTT.hpp"
#include "platform/PumpedQueue.hpp"

namespace tarnwick {
namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

TEST(TCPPathRTTIntegrationTest, ReadsTheSmoothedRoundTripOfALoopbackConnection) {
    Descriptor listener{::socket(AF_INET, SOCK_STREAM, 0)};
    ASSERT_GE(listener.fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(listener.fd, 1), 0);
    int closed = -1;
    SharedSocket shared = SocketDescriptor::adopt(::socket(AF_INET, SOCK_STREAM, 0), [&closed](int fd) {
        closed = fd;
        ::close(fd);
    });
    ASSERT_TRUE(shared);
    struct {
        int fd;
    } client{shared->get()};
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Descriptor server{::accept(listener.fd, nullptr, nullptr)};
    ASSERT_GE(server.fd, 0);
    // A few exchanges so that the kernel has measured the path.
    char byte = 'x';
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(::send(client.fd, &byte, 1, 0), 1);
        ASSERT_EQ(::recv(server.fd, &byte, 1, 0), 1);
        ASSERT_EQ(::send(server.fd, &byte, 1, 0), 1);
        ASSERT_EQ(::recv(client.fd, &byte, 1, 0), 1);
    }

    auto reader = tcpPathRTTReader(shared);
    auto rtt = reader("lo");
    ASSERT_TRUE(rtt);
    EXPECT_GT(*rtt, 0);
    EXPECT_LT(*rtt, 1.0);
    EXPECT_FALSE(reader("tw-not-there")) << "the path does not go through that interface";
    EXPECT_FALSE(reader(""));

    // Through the telemetry: recorded in milliseconds.
    auto queue = std::make_shared<PumpedQueue>("app.tarnwick.test.rtt", true);
    auto telemetry = std::make_shared<USBTransportTelemetry>();
    telemetry->requestWireRTTReport(reader, "lo", queue);
    queue->runUntilIdle();
    EXPECT_EQ(telemetry->latency().wireRTTSampleCount, 1);
    EXPECT_NEAR(telemetry->latency().currentWireRTTMs, *rtt * 1000, 1000);

    // Once its owner lets the socket go, the reader answers nothing and
    // touches no descriptor (the number may already belong to another file).
    shared.reset();
    EXPECT_EQ(closed, client.fd) << "the reader does not keep the socket open";
    EXPECT_FALSE(reader("lo"));
}

}  // namespace
}  // namespace tarnwick
