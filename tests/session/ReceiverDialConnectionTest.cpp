// The dial's reading of connect errors, its back-off and its service classes.
#include <gtest/gtest.h>

#include <cerrno>

#include "session/ReceiverDialConnection.hpp"

using namespace tarnwick;

namespace {

// Checks the dial's fixed rules as plain tables first: error number to failure class, attempt
// number to delay, service class to header byte. The policy table then puts a second question to
// some of the same error numbers. The last case drives a connection that was never started, where
// a send and a receive must come back at once with an error and a cancel must be reported once.
TEST(ReceiverDial, ConnectErrorsSplitIntoWaitingDenialAndFailure) {
    const std::vector<std::pair<int, DialFailure>> rows{
        {EPERM, DialFailure::policyDenial},     {EACCES, DialFailure::policyDenial},
        {ECONNREFUSED, DialFailure::fatal},     {EINVAL, DialFailure::fatal},
        {ENETUNREACH, DialFailure::transient},  {EHOSTUNREACH, DialFailure::transient},
        {ENETDOWN, DialFailure::transient},     {ETIMEDOUT, DialFailure::transient},
        {EADDRNOTAVAIL, DialFailure::transient}, {ENXIO, DialFailure::transient},
    };
    for (auto [code, expected] : rows) EXPECT_EQ(classifyDialError(code), expected) << code;
}

// Attempts count from 1 and the delay doubles from 0.25 s until it reaches 2 s. Attempt 40 shows
// that the cap holds: plain doubling would give 0.25 × 2^39 seconds there.
TEST(ReceiverDial, RetriesBackOffToTwoSeconds) {
    EXPECT_EQ(dialRetryDelay(1), 0.25);
    EXPECT_EQ(dialRetryDelay(2), 0.5);
    EXPECT_EQ(dialRetryDelay(3), 1.0);
    EXPECT_EQ(dialRetryDelay(4), 2.0);
    EXPECT_EQ(dialRetryDelay(40), 2.0);
}

TEST(ReceiverDial, ServiceClassesAreAF41AndCS1) {
    // The class sits in the upper six bits of the byte: AF41 is 34, and 34 × 4 = 136 = 0x88; CS1
    // is 8, and 8 × 4 = 32 = 0x20.
    EXPECT_EQ(ipTypeOfService(DialServiceClass::interactiveVideo), 0x88);
    EXPECT_EQ(ipTypeOfService(DialServiceClass::background), 0x20);
}

// This verdict is separate from classifyDialError: ENETDOWN and ENETUNREACH count as policy here
// although they are transient there.
TEST(ReceiverDial, PolicyErrorsByCodeOrByWording) {
    const std::vector<std::pair<ConnectionError, bool>> rows{
        {ConnectionError::posix(EPERM), true},
        {ConnectionError::posix(EACCES), true},
        {ConnectionError::posix(ENETDOWN), true},
        {ConnectionError::posix(ENETUNREACH), true},
        {ConnectionError::posix(ECONNREFUSED), false},
        {ConnectionError::posix(EHOSTUNREACH), false},
        {ConnectionError{ConnectionError::Domain::tls, 0}, false},
    };
    for (auto& [error, expected] : rows) EXPECT_EQ(isConnectionPolicyError(error), expected) << error.description();
}

TEST(ReceiverDial, SendAndReceiveBeforeReadyAreRefused) {
    auto connection = std::make_shared<ReceiverDialConnection>(ReceiverDialConnection::Parameters{});
    std::optional<ConnectionError> sendError;
    // The completion has to run before send returns, because the next line already reads what it
    // stored.
    connection->send(Bytes{1}, false, SendCompletion::contentProcessed([&](auto e) { sendError = e; }));
    ASSERT_TRUE(sendError);
    EXPECT_EQ(sendError->code, ENOTCONN);
    std::optional<ConnectionError> receiveError;
    connection->receive(1, 10, [&](auto, auto, bool, auto e) { receiveError = e; });
    EXPECT_TRUE(receiveError);
    std::vector<ConnectionState::Case> states;
    connection->setStateUpdateHandler([&](const ConnectionState& s) { states.push_back(s.kind); });
    connection->cancel();
    // A second cancel must stay silent, so the list below holds a single entry.
    connection->cancel();
    EXPECT_EQ(states, std::vector<ConnectionState::Case>{ConnectionState::Case::cancelled});
}

}  // namespace
