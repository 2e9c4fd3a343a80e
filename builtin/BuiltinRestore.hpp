#pragma once
// The steps of putting a switched-off built-in panel back, as a pure machine
// (`handle` gives the actions an event asks for), and the driver that performs
// them against a display and a marker store. A driver lives for one restore:
// it is sent one event and its machine's final state is the result.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct BuiltinRestore {
    enum class State { on, dimming, off, restoring, restored, failed };
    enum class Failure { markerWrite, restoreAssertion, markerRemoval };
    enum class Event {
        start,
        restoreRequested,
        restoreHeld,
        restoreNotHeld,
        markerWritten,
        markerWriteFailed,
        dimmed,
        dimFailed,
        markerRemoved,
        markerRemovalFailed,
    };
    struct Action {
        enum class Kind { alarm, writeMarker, dim, restore, assertRestored, removeMarker, logRestored };
        Kind kind = Kind::restore;
        Failure failure = Failure::markerWrite;  // for alarms only
        bool operator==(const Action& other) const {
            return kind == other.kind && (kind != Kind::alarm || failure == other.failure);
        }
    };
    // Whether a panel is back: online, enabled (active) and lit as expected.
    struct Assertion {
        bool online = false;
        bool enabled = false;
        bool lit = false;
        bool holds() const { return online && enabled && lit; }
        bool operator==(const Assertion&) const = default;
    };

    int retryLimit = 1;
    bool imacOnlyChosen = false;
    State state = State::on;
    bool markerExists = false;
    int restoreAttempts = 0;
    bool restoreAsserted = false;

    // Applies one event; an event whose condition does not hold changes nothing.
    std::vector<Action> handle(Event event);

    // The machine the restore callers build: one retry, marker on disk.
    static BuiltinRestore forRestore();
};

std::string toString(BuiltinRestore::Failure failure);

struct BuiltinRestoreDisplay {
    std::function<void()> dim;      // throws
    std::function<void()> restore;  // throws
    std::function<bool()> assertRestored;
};

struct BuiltinRestoreMarkerStore {
    std::function<bool()> exists;
    std::function<void()> write;   // throws
    std::function<void()> remove;  // throws
};

class BuiltinRestoreDriver {
public:
    BuiltinRestoreDriver(BuiltinRestore machine, BuiltinRestoreDisplay display, BuiltinRestoreMarkerStore marker,
                         std::function<void(const std::string&)> log, std::string restoredLog);

    // Runs the machine for the event and performs its actions until none are left.
    void send(BuiltinRestore::Event event);
    const BuiltinRestore& machine() const { return machine_; }

private:
    std::optional<BuiltinRestore::Event> perform(const BuiltinRestore::Action& action);

    BuiltinRestore machine_;
    BuiltinRestoreDisplay display_;
    BuiltinRestoreMarkerStore marker_;
    std::function<void(const std::string&)> log_;
    std::string restoredLog_;
};

}  // namespace tarnwick
