/*
 * Keeps one logical connection alive over a series of socket attempts, so that its user sees a
 * single run of states. start() queues the first attempt, each attempt's state changes come back
 * through attemptChanged, and that either reports ready, fails for good, or reports waiting and
 * schedules the next attempt. The mutex guards the mutable fields but is released before a handler
 * is called or an attempt is started or cancelled. Sends and receives go straight to the current
 * attempt once it is ready.
 */
#include "session/ReceiverDialConnection.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "links/BSDBoundSocketConnection.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

// The class sits in the upper six bits of the byte: 34 << 2 is 0x88 and 8 << 2 is 0x20.
int ipTypeOfService(DialServiceClass serviceClass) {
    return serviceClass == DialServiceClass::interactiveVideo ? 0x88 : 0x20;
}

DialFailure classifyDialError(int code) {
    switch (code) {
        case EPERM:
        case EACCES: return DialFailure::policyDenial;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
        case ETIMEDOUT:
        case EADDRNOTAVAIL:
        case EADDRINUSE:
        case ENXIO:
        case ENODEV:
        case EAGAIN:
        // EIO is also what attemptChanged assumes when a failure carries no error, so an
        // unexplained connect failure is retried.
        case EIO: return DialFailure::transient;
        default: return DialFailure::fatal;
    }
}

// After four failures the pauses add up to 0.25 + 0.5 + 1 + 2 = 3.75 s, not counting the time the
// connects themselves took.
double dialRetryDelay(int failedAttempts) {
    if (failedAttempts <= 1) return 0.25;
    if (failedAttempts == 2) return 0.5;
    if (failedAttempts == 3) return 1.0;
    return 2.0;
}

ReceiverDialConnection::ReceiverDialConnection(Parameters parameters) : parameters_(std::move(parameters)) {}

// Dropping the connection without cancel() still ends its socket attempt, but the owner hears no
// cancelled state.
ReceiverDialConnection::~ReceiverDialConnection() {
    std::shared_ptr<BSDBoundSocketConnection> attempt;
    {
        std::lock_guard lock(lock_);
        attempt = std::move(attempt_);
    }
    if (attempt) {
        attempt->setStateUpdateHandler({});
        attempt->cancel();
    }
}

// The handler hears changes from now on; the present path is not replayed to it, so read
// currentPath() for that.
void ReceiverDialConnection::setPathUpdateHandler(PathUpdateHandler handler) {
    std::lock_guard lock(lock_);
    pathHandler_ = std::move(handler);
}

NetworkPathState ReceiverDialConnection::currentPath() const {
    std::lock_guard lock(lock_);
    return path_;
}

std::optional<std::string> ReceiverDialConnection::refusedBy() const {
    std::lock_guard lock(lock_);
    return refusedBy_;
}

void ReceiverDialConnection::setStateUpdateHandler(StateUpdateHandler handler) {
    std::lock_guard lock(lock_);
    stateHandler_ = std::move(handler);
}

StateUpdateHandler ReceiverDialConnection::stateUpdateHandler() const {
    std::lock_guard lock(lock_);
    return stateHandler_;
}

// Works once: a second call, a null queue or an earlier cancel makes it do nothing. The object
// must be owned by a shared_ptr, since otherwise the weak reference below is empty and no attempt
// begins.
void ReceiverDialConnection::start(std::shared_ptr<DispatchQueue> queue) {
    {
        std::lock_guard lock(lock_);
        if (queue_ || cancelled_ || !queue) return;
        queue_ = std::move(queue);
    }
    report(ConnectionState::preparing());
    std::weak_ptr<ReceiverDialConnection> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) self->beginAttempt();
    });
}

namespace {

// Who answered an attempt's socket "prohibited", read as the socket closes
// (on the connection's queue) and taken by its state change after.
struct DialProhibition {
    std::mutex lock;
    std::optional<std::string> by;  // guarded by lock
};

}  // namespace

void ReceiverDialConnection::beginAttempt() {
    // Shared by the close hook and the state handler, which both outlive this call.
    auto prohibited = std::make_shared<DialProhibition>();
    auto attempt = std::make_shared<BSDBoundSocketConnection>(
        parameters_.host, parameters_.port, parameters_.interfaceName, parameters_.transportKind,
        TarnTransport::LinkRole::primary, BSDBoundSocketConnection::HardwareKinds{}, [prohibited](int fd) {
            // The error queue goes away with the descriptor, so it has to be read before the
            // close.
            if (auto by = dialProhibitedBy(fd)) {
                std::lock_guard hold(prohibited->lock);
                prohibited->by = std::move(by);
            }
            ::close(fd);
        });
    attempt->setPrepareSocket([local = parameters_.localAddress, service = parameters_.serviceClass](int fd) {
        return prepareDialSocket(fd, local, service);
    });
    uint64_t number;
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(lock_);
        if (cancelled_) return;
        // The number lets attemptChanged tell this attempt's reports from late ones of an attempt
        // it has replaced.
        number = ++attemptNumber_;
        attempt_ = attempt;
        queue = queue_;
    }
    std::weak_ptr<ReceiverDialConnection> weak = weak_from_this();
    // The handler holds the connection weakly: the connection owns the attempt, and a strong
    // reference would form a cycle that keeps both alive.
    attempt->setStateUpdateHandler([weak, number, prohibited](const ConnectionState& state) {
        std::optional<std::string> by;
        {
            std::lock_guard hold(prohibited->lock);
            by = prohibited->by;
        }
        if (auto self = weak.lock()) self->attemptChanged(number, state, std::move(by));
    });
    attempt->start(queue);
}

void ReceiverDialConnection::attemptChanged(uint64_t attempt, const ConnectionState& state,
                                            std::optional<std::string> prohibitedBy) {
    using Case = ConnectionState::Case;
    // Preparing and cancelled are reported by this class itself, once for the whole connection, so
    // the attempt's own are dropped.
    if (state.kind == Case::preparing || state.kind == Case::setup || state.kind == Case::cancelled) return;
    std::shared_ptr<DispatchQueue> queue;
    int failures = 0;
    bool wasReady = false;
    {
        std::lock_guard lock(lock_);
        if (cancelled_ || attempt != attemptNumber_) return;
        queue = queue_;
        // Remembers whether the link had ever been up, which later decides between a retry and a
        // final failure.
        wasReady = wasReady_;
        if (state.kind == Case::ready) wasReady_ = true;
        if (state.kind == Case::failed) failures = ++failedAttempts_;
    }
    if (state.kind == Case::ready) {
        {
            std::lock_guard lock(lock_);
            refusedBy_.reset();
        }
        // The path goes out before the state, so a handler that hears ready finds the path already
        // updated. A send made from the path handler itself still gets ENOTCONN, because the state
        // is not ready yet.
        reportPath(NetworkPathState{});
        report(ConnectionState::ready());
        return;
    }
    const int code = state.error ? state.error->code : EIO;
    // A prohibition outranks the errno value: EHOSTUNREACH alone is transient, but with such an
    // answer it becomes a policy denial. The state still carries the original code.
    const DialFailure failure = prohibitedBy ? DialFailure::policyDenial : classifyDialError(code);
    {
        std::lock_guard lock(lock_);
        refusedBy_.reset();
        // Set before the path is reported, so a path handler can ask refusedBy() about this very
        // failure. EPERM without an answering address gives an empty string, not none.
        if (failure == DialFailure::policyDenial) refusedBy_ = prohibitedBy.value_or(std::string());
    }
    // Only a connect is tried again: a link that was up and breaks has failed.
    if (failure == DialFailure::fatal || wasReady) {
        report(ConnectionState::failed(ConnectionError::posix(code)));
        return;
    }
    reportPath(NetworkPathState{true, failure == DialFailure::policyDenial});
    report(ConnectionState::waiting(ConnectionError::posix(code)));
    std::weak_ptr<ReceiverDialConnection> weak = weak_from_this();
    // A cancel during the pause needs no timer to be stopped: report() then drops the preparing
    // state and beginAttempt() returns early. If the connection is gone by then, the weak
    // reference ends the retries.
    queue->asyncAfter(dialRetryDelay(failures), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->report(ConnectionState::preparing());
        self->beginAttempt();
    });
}

// Filters what the user hears: a state equal to the last one is dropped, and after cancel only
// cancelled passes. The handler is copied and called without the lock, so it may call back into
// this object, whose mutex is not recursive.
void ReceiverDialConnection::report(const ConnectionState& state) {
    StateUpdateHandler handler;
    {
        std::lock_guard lock(lock_);
        if (cancelled_ && state.kind != ConnectionState::Case::cancelled) return;
        if (state_ == state) return;
        state_ = state;
        handler = stateHandler_;
    }
    if (handler) handler(state);
}

// Unlike report(), this passes on a path equal to the last, so each failed attempt that will be
// retried reaches the handler.
void ReceiverDialConnection::reportPath(const NetworkPathState& path) {
    PathUpdateHandler handler;
    {
        std::lock_guard lock(lock_);
        path_ = path;
        handler = pathHandler_;
    }
    if (handler) handler(path);
}

void ReceiverDialConnection::cancel() {
    std::shared_ptr<BSDBoundSocketConnection> attempt;
    {
        std::lock_guard lock(lock_);
        if (cancelled_) return;
        // Set before the attempt is touched, so a state change or retry that takes the lock
        // afterwards finds the flag and stops.
        cancelled_ = true;
        attempt = attempt_;
    }
    if (attempt) {
        attempt->setStateUpdateHandler({});
        attempt->cancel();
    }
    report(ConnectionState::cancelled());
}

// Returns a shared reference, so the attempt stays alive for the caller even if it is replaced or
// cancelled right after the lock is released.
std::shared_ptr<BSDBoundSocketConnection> ReceiverDialConnection::readyAttempt() const {
    std::lock_guard lock(lock_);
    if (cancelled_ || state_.kind != ConnectionState::Case::ready) return nullptr;
    return attempt_;
}

void ReceiverDialConnection::send(std::optional<Bytes> content, ContentContext contentContext, bool isComplete,
                                  SendCompletion completion) {
    if (auto attempt = readyAttempt()) {
        attempt->send(std::move(content), contentContext, isComplete, std::move(completion));
        return;
    }
    // Nothing is queued for a later ready: content sent too early or after cancel is dropped with
    // this error.
    completion.complete(ConnectionError::posix(ENOTCONN));
}

void ReceiverDialConnection::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                                     ReceiveCompletion completion) {
    if (auto attempt = readyAttempt()) {
        attempt->receive(minimumIncompleteLength, maximumLength, std::move(completion));
        return;
    }
    // Called directly, so the completion runs on the caller's thread before receive() returns.
    completion(std::nullopt, std::nullopt, false, ConnectionError::posix(ENOTCONN));
}

}  // namespace tarnwick
