#pragma once
// The one interface through which the sender drives the TCP byte stream to a
// receiver's control port. Its states, errors and completions follow the
// vocabulary of a system network connection, so that both the system-style
// connection and the interface-bound socket report in the same words.
//
// Calling order expected from every owner: set stateUpdateHandler; call
// start(queue) once (on the concrete object); after `ready`, send freely and
// keep at most one receive outstanding, issuing the next from the completion
// of the previous one; call cancel() once to end, also after `failed`.
// A connection is never restarted: a new link makes a new object.
//
// Re-entrancy: a conformer may run a send or receive completion on the
// caller's thread before send/receive returns (bytes already buffered, a
// write that finished at once, a connection already cancelled). Owners treat
// every callback as possibly re-entrant. A conformer must never call back
// into its caller in any other way from inside send(): the secure session
// transport writes while holding its own lock and hands over completions that
// do nothing (sendIgnoringCompletion), so a synchronous call of such a
// completion is harmless, but anything else that re-enters the transport
// from inside send() would deadlock it. A write that fails completes its send
// with the error; the `failed` state that follows is reported on the
// connection's queue, never from inside send().
//
// Receiving, the same for every conformer (links/StreamReceiveBuffer keeps it):
// a receive completes once max(minimumIncompleteLength, 1) bytes wait, with at
// most maximumLength of them, in the default message context. After the end of
// the stream or a failure the minimum lapses and the maximum still holds:
// isComplete comes with the delivery that leaves nothing behind after the end
// (or alone, with no bytes, on every later receive), and an error only once
// every byte read before it has been delivered. A second receive while one is
// outstanding completes at once with EBUSY and the first stays outstanding; a
// maximumLength of zero completes with EINVAL. After cancel, the outstanding
// receive and every later one complete with ECANCELED. While the bytes waiting
// for the owner exceed a bound (StreamReceiveBuffer::kDefaultLimit) a
// connection stops reading, so that TCP flow control holds the peer back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/Bytes.hpp"

namespace tarnwick {

class DispatchQueue;

// A connection error. Socket-level failures carry a POSIX error code (the
// Linux errno value, ECANCELED for work cut short by cancel).
struct ConnectionError {
    enum class Domain { posix, dns, tls };
    Domain domain = Domain::posix;
    int code = 0;

    static ConnectionError posix(int code) { return ConnectionError{Domain::posix, code}; }
    std::string description() const;
    bool operator==(const ConnectionError&) const = default;
};

// The connection's life cycle: setup until start, then preparing, then ready
// or failed, and cancelled after cancel. `waiting` and `failed` carry an error.
struct ConnectionState {
    enum class Case { setup, waiting, preparing, ready, failed, cancelled };
    Case kind = Case::setup;
    std::optional<ConnectionError> error;

    static ConnectionState setup() { return {Case::setup, std::nullopt}; }
    static ConnectionState waiting(ConnectionError e) { return {Case::waiting, e}; }
    static ConnectionState preparing() { return {Case::preparing, std::nullopt}; }
    static ConnectionState ready() { return {Case::ready, std::nullopt}; }
    static ConnectionState failed(ConnectionError e) { return {Case::failed, e}; }
    static ConnectionState cancelled() { return {Case::cancelled, std::nullopt}; }
    std::string description() const;
    bool operator==(const ConnectionState&) const = default;
};

// The message context of a send or receive. Every caller in the sender uses
// the default message context; the interface-bound socket ignores it.
struct ContentContext {
    bool isDefaultMessage = true;
    static ContentContext defaultMessage() { return ContentContext{}; }
    bool operator==(const ContentContext&) const = default;
};

// Either `contentProcessed`, which carries a callback receiving an optional
// error (empty for success), or `idempotent`, which asks for no callback.
struct SendCompletion {
    using Callback = std::function<void(std::optional<ConnectionError>)>;
    Callback callback;  // empty for idempotent

    static SendCompletion contentProcessed(Callback callback) { return SendCompletion{std::move(callback)}; }
    static SendCompletion idempotent() { return SendCompletion{}; }
    bool isIdempotent() const { return !callback; }
    // Runs the callback if there is one.
    void complete(std::optional<ConnectionError> error) const {
        if (callback) callback(error);
    }
};

// Received bytes (optional), the content context (optional), isComplete (the
// peer ended the stream) and an optional error.
using ReceiveCompletion = std::function<void(std::optional<Bytes> content,
                                             std::optional<ContentContext> context,
                                             bool isComplete,
                                             std::optional<ConnectionError> error)>;

using StateUpdateHandler = std::function<void(const ConnectionState&)>;

// Only reference types adopt it: owners hold it through std::shared_ptr.
class StreamConnection {
public:
    virtual ~StreamConnection() = default;

    // 1. The owner sets it before start.
    virtual void setStateUpdateHandler(StateUpdateHandler handler) = 0;
    virtual StateUpdateHandler stateUpdateHandler() const = 0;
    // 2. Begin connecting; `queue` is where the connection delivers its own work.
    virtual void start(std::shared_ptr<DispatchQueue> queue) = 0;
    // 3. End the connection and release its resources; the handler then sees cancelled.
    virtual void cancel() = 0;
    // 4. Queue bytes for sending.
    virtual void send(std::optional<Bytes> content, ContentContext contentContext, bool isComplete,
                      SendCompletion completion) = 0;
    // 5. Ask for the next bytes: at least minimumIncompleteLength, at most
    // maximumLength, unless the stream ended or failed.
    virtual void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                         ReceiveCompletion completion) = 0;

    // The three-argument send: the default message context, the rest unchanged.
    void send(std::optional<Bytes> content, bool isComplete, SendCompletion completion) {
        send(std::move(content), ContentContext::defaultMessage(), isComplete, std::move(completion));
    }

    // Writes the bytes with a completion that does nothing; no result, no
    // error reported to the caller.
    void sendIgnoringCompletion(Bytes content) {
        send(std::move(content), false, SendCompletion::contentProcessed([](std::optional<ConnectionError>) {}));
    }
};

}  // namespace tarnwick
