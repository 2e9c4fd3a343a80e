#pragma once
// The session's bound on a link that falls silent. A receiver sends a
// heartbeat every 2 seconds, so once it has sent one on a link, nothing at
// all from it for `bound` seconds means it is gone (its network dropping
// every packet, its power cut) or no longer speaks though its TCP still
// acknowledges: the link is then taken as dropped (`silent` runs once). Before
// the receiver's first heartbeat nothing is bounded here: a link waiting for
// the person to compare a pairing code carries nothing, and a receiver that
// sends no heartbeats is left to the socket's own bound.
//
// Lives on the owner's queue, the one its clock schedules on: start, stop and
// heartbeatArrived run there, and so do the checks, once a second. The
// hearing closure may run on any thread (the reader's queue): it only raises
// a flag the next check takes. A check that comes late (the owner's queue was
// held up) counts the silence afresh, since bytes may wait unread behind it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Clock.hpp"

namespace tarnwick {

class LinkSilenceWatch {
public:
    static constexpr double bound = 6.0;
    static constexpr double checkInterval = 1.0;

    LinkSilenceWatch(Clock clock, std::function<void()> silent);
    ~LinkSilenceWatch();
    LinkSilenceWatch(const LinkSilenceWatch&) = delete;
    LinkSilenceWatch& operator=(const LinkSilenceWatch&) = delete;

    // A new link: nothing bounded until its first heartbeat.
    void start();
    void stop();
    bool isBounding() const { return running_ && armed_; }
    // The receiver's heartbeat arrived on the link.
    void heartbeatArrived();
    // What the reader calls whenever bytes of the link arrive; safe from any
    // thread and after the watch is gone.
    std::function<void()> hearing() const;

private:
    void scheduleCheck(uint64_t generation);
    void check();

    Clock clock_;
    std::function<void()> silent_;
    std::shared_ptr<std::atomic<bool>> heard_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<LinkSilenceWatch*> self_;
    uint64_t generation_ = 0;
    bool running_ = false;
    bool armed_ = false;
    double lastHeard_ = 0;
    double lastCheck_ = 0;
};

}  // namespace tarnwick
