#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>
#include <thread>

#include "discovery/NudgeController.hpp"
#include "discovery/UdpDatagramConnection.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/discovery/AvahiWorld.hpp"
#include "tests/discovery/NudgeFixtures.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const std::string kKeyHex = "000102030405060708090a0b0c0d0e0f";

// A receiver's nudge service on loopback: reads one request and answers with
// whatever `reply` makes of it.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::function<Bytes(const Bytes& request)> reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port stays 0, so the kernel picks a free one at bind and getsockname reads it back;
        // test runs side by side do not collide.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, once the socket is bound and every member is constructed, because serve
        // uses the descriptor, the mutex and the reply function at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackPeer() {
        // The order matters: the thread is told to stop and joined before the descriptor is
        // closed, so serve never polls a closed or reused one.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    uint16_t port() const { return port_; }
    Bytes request() const {
        // The serving thread writes the request while the test's thread polls for it, so both
        // sides take the lock and the caller gets a copy.
        std::lock_guard lock(mutex_);
        return request_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit lets the loop look at stop_ again when nothing arrives, which bounds
            // how long the destructor waits for an idle peer.
            if (::poll(&p, 1, 50) <= 0) continue;
            Bytes buffer(2048);
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            buffer.resize(size_t(n));
            {
                std::lock_guard lock(mutex_);
                // Stored before the reply is built, so a test can see the request even when the
                // answer is dropped.
                request_ = buffer;
            }
            Bytes answer = reply_(buffer);
            ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    std::function<Bytes(const Bytes&)> reply_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    Bytes request_;
};

// The 3 and the 5 come back in the expected log line as "took 3 asked naps" and "the next in 5
// min".
NudgeAnswer::Answer napAsked() { return {NudgeAnswer::Verdict::fromByte(1), 40, 3, 5}; }

struct Outcome {
    std::shared_ptr<NudgeController> controller;
    std::vector<std::string> lines;
    Bytes request;
};

// One outage on a fake port, with the iMac "Den" answering from loopback.
Outcome nudgeOnce(const std::function<Bytes(const Bytes&)>& reply) {
    LogRecorder log("nudge");
    TempDir dir;
    FakeSysfs sysfs(dir.path());
    sysfs.setPort(2, true);
    LoopbackPeer peer(reply);
    ManualClock clock;
    auto network = std::make_shared<FakeNudgeNetwork>();
    network->results = {nudgeService("Den")};
    uint16_t port = peer.port();
    // Ignores the endpoint it is given: the browsed name "Den" is never resolved, and the traffic
    // goes to the loopback peer. The port is captured by value.
    network->connector = [port](const NudgeEndpoint&) {
        NudgeEndpoint fixed;
        fixed.isBonjourService = false;
        fixed.host = "127.0.0.1";
        fixed.port = port;
        return UdpDatagramConnection::make(fixed, MainQueue::get());
    };
    auto store = std::make_shared<NudgeKeyStore>(UserDefaults::ephemeral(), NudgeSecretStore::inMemory());
    // The key is filed under the browsed name with the "service:" prefix, which ties the
    // credential to the result "Den".
    store->save("service:Den", kKeyHex, port);
    NudgeController::Configuration c;
    c.store = store;
    c.registryReader = [&] { return NudgeRegistry::read(dir.path()); };
    c.clock = clock.clock();
    c.network = network;
    Outcome run;
    run.controller = NudgeController::make(c);
    run.controller->updateBrowsing();
    // This decision falls at second 0 of the manual clock; those in the loop fall at seconds 1, 2
    // and 3.
    run.controller->decide();
    for (int i = 0; i < 3; ++i) {  // the first nudge is due 3 s after the plug
        clock.advance(1);
        run.controller->decide();
    }
    // Both conditions are needed: the log line comes from the controller's side and the request
    // from the peer's thread, and either may be seen first.
    pumpUntil([&] { return log.count("sent nap request") == 1 && !peer.request().empty(); }, 5);
    // Let the answer come back and be handled (or dropped).
    pumpUntil([&] { return log.count("the iMac answered") > 0; }, 1.0);
    // Copied out here because the recorder and the peer are destroyed when this function returns.
    run.lines = log.lines();
    run.request = peer.request();
    return run;
}

Bytes answerTo(const Bytes& request, const NudgeAnswer::Answer& answer, bool extended = true) {
    // A request of another size has no nonce where the next line looks for it, so it is answered
    // with an empty datagram.
    if (request.size() != 64) return {};
    // Bytes 16 to 31 of the request are the nonce; the answer has to be made for that same nonce
    // to be accepted.
    Bytes nonce(request.begin() + 16, request.begin() + 32);
    return NudgeAnswer::make(answer, *nudgeKeyData(kKeyHex), nonce, extended);
}

// Counts lines that contain the text, so a line holding it twice still counts once.
size_t count(const std::vector<std::string>& lines, const std::string& needle) {
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(needle) != std::string::npos; }));
}

}  // namespace

TEST(NudgeOverLoopback, AnswerOfTheReceiverIsRead) {
    Outcome run = nudgeOnce([](const Bytes& request) { return answerTo(request, napAsked()); });
    ASSERT_EQ(run.request.size(), 64u);
    EXPECT_EQ(stringOf(ByteView(run.request).first(4)), "TKN1");
    // The request is 64 bytes: the last 32 are the HMAC-SHA256 of the first 32 under the shared
    // key.
    EXPECT_EQ(Bytes(run.request.begin() + 32, run.request.end()), hmacSha256(*nudgeKeyData(kKeyHex), ByteView(run.request).first(32)));
    EXPECT_EQ(count(run.lines, "[nudge] sent nap request to service:Den"), 1u);
    EXPECT_EQ(count(run.lines, "[nudge] the iMac answered: napAsked (its cable helper took 3 asked naps in this outage, the next in 5 min)"), 1u);
    EXPECT_EQ(count(run.lines, "[nudge] the iMac's naps did not bring the cable link: asking for a replug"), 1u);
    EXPECT_EQ(run.controller->latestAnswer(), napAsked());
    EXPECT_TRUE(run.controller->replugAdvised());
}

// Each case spoils one property of an otherwise good answer. The request must still be sent once,
// so the missing log lines come from the dropped answer and not from a nudge that never happened.
// As "answered" never appears, the last wait in nudgeOnce runs to its limit for every case.
TEST(NudgeOverLoopback, ForgedOrDamagedAnswersAreDroppedWithoutAWord) {
    std::vector<std::pair<std::string, std::function<Bytes(const Bytes&)>>> cases = {
        {"wrong length", [](const Bytes& r) { auto a = answerTo(r, napAsked()); a.push_back(0); return a; }},
        {"wrong nonce", [](const Bytes& r) {
             Bytes other = r;
             // Offset 20 lies inside the nonce (16 to 31), so this answer is made with the right
             // key but for a nonce that was never sent.
             other[20] ^= 0xff;
             return answerTo(other, napAsked());
         }},
        {"bad tag", [](const Bytes& r) { auto a = answerTo(r, napAsked()); a[40] ^= 1; return a; }},
    };
    for (const auto& [what, reply] : cases) {
        Outcome run = nudgeOnce(reply);
        EXPECT_EQ(count(run.lines, "[nudge] sent nap request to service:Den"), 1u) << what;
        EXPECT_EQ(count(run.lines, "answered"), 0u) << what;
        EXPECT_EQ(count(run.lines, "replug"), 0u) << what;
        EXPECT_FALSE(run.controller->latestAnswer()) << what;
    }
}

namespace {
size_t threadCount() {
    // Linux lists one entry in this directory for each thread of the process.
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}
std::shared_ptr<UdpDatagramConnection> readyConnection(uint16_t port) {
    NudgeEndpoint fixed;
    fixed.isBonjourService = false;
    fixed.host = "127.0.0.1";
    fixed.port = port;
    auto connection = UdpDatagramConnection::make(fixed, MainQueue::get());
    bool ready = false;
    connection->start([&](DatagramConnection::State s) { ready = s == DatagramConnection::State::ready; });
    EXPECT_TRUE(pumpUntil([&] { return ready; }, 5));
    // The handler refers to the local variable ready, so it has to be cleared before this function
    // returns.
    connection->clearStateHandler();
    return connection;
}
}  // namespace

TEST(UdpDatagramConnection, ReceivesWaitOnTheSharedReactorNotOnAThreadEach) {
    LoopbackPeer echo([](const Bytes& request) { return request; });
    constexpr size_t kConnections = 16;
    std::vector<std::shared_ptr<UdpDatagramConnection>> connections;
    for (size_t i = 0; i < kConnections; ++i) connections.push_back(readyConnection(echo.port()));

    std::vector<std::optional<Bytes>> answers(kConnections);
    size_t answered = 0;
    // The index is copied into the callback because it is this lambda's own parameter; the vectors
    // and the counter are captured by reference and live until the test ends.
    auto receive = [&](size_t i) {
        connections[i]->receiveMessage([&, i](std::optional<Bytes> data) {
            answers[i] = std::move(data);
            ++answered;
        });
    };
    // The first receive may start what every connection shares, once for the
    // whole process (the reactor and the dispatch pool that waits for it).
    receive(0);
    // Taken with one receive already waiting, so shared threads and the peer's thread are in both
    // counts. The check is "at most", since a thread may also end in between.
    const size_t before = threadCount();
    for (size_t i = 1; i < kConnections; ++i) receive(i);
    EXPECT_LE(threadCount(), before) << "a thread for each receive";

    // Every connection sends its own index and must get that byte back, so an answer delivered to
    // the wrong connection shows.
    for (size_t i = 0; i < kConnections; ++i) connections[i]->send(Bytes{static_cast<uint8_t>(i)}, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return answered == kConnections; }, 5)) << answered;
    for (size_t i = 0; i < kConnections; ++i) EXPECT_EQ(answers[i], (Bytes{static_cast<uint8_t>(i)})) << i;
}

TEST(UdpDatagramConnection, AReceiveGivesUpAfterItsLimitAndCancelSilencesIt) {
    LoopbackPeer silent([](const Bytes&) { return Bytes{}; });  // answers nothing useful: an empty datagram
    auto waiting = readyConnection(silent.port());
    std::vector<std::optional<Bytes>> got;
    // No datagram is sent: only the limit ends this receive, on the queue's clock.
    waiting->receiveMessage([&](std::optional<Bytes> data) { got.push_back(std::move(data)); });
    // Stops one second short of the limit, and the next step lands exactly on it, so both an early
    // and a late end are caught.
    mainQueue()->advance(UdpDatagramConnection::kReceiveLimitSeconds - 1);
    EXPECT_TRUE(got.empty());
    mainQueue()->advance(1);
    ASSERT_EQ(got.size(), 1u);
    // Running out of time is reported as an empty optional, through the same callback that would
    // have carried data.
    EXPECT_FALSE(got[0]);

    auto cancelled = readyConnection(silent.port());
    bool called = false;
    cancelled->receiveMessage([&](std::optional<Bytes>) { called = true; });
    cancelled->cancel();
    // Goes past the limit, so neither the cancel itself nor the expired limit may call back.
    mainQueue()->advance(UdpDatagramConnection::kReceiveLimitSeconds + 1);
    EXPECT_FALSE(called);
}
