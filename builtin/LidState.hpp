#pragma once
// Whether this machine's lid is closed, and whether closing it puts the machine
// to sleep: one app-wide object that reads the lid through its reader (logind
// on Linux), republishes every change as a LidSnapshot, and is read again by
// its poll and after every display reconfiguration. Main queue only.

#include <functional>
#include <memory>
#include <optional>

#include "platform/Published.hpp"

namespace tarnwick {

class DispatchQueue;
class DispatchTimer;
class UserDefaults;

struct LidSnapshot {
    bool isClosed = false;
    std::optional<bool> causesSleep;
    bool operator==(const LidSnapshot&) const = default;
};

// How the lid session override reads the lid (a stand-in in tests).
class LidStateSource {
public:
    virtual ~LidStateSource() = default;
    virtual LidSnapshot snapshot() const = 0;
    // Later changes only; the state at the moment of subscribing is `snapshot`.
    [[nodiscard]] virtual Subscription subscribe(std::function<void(const LidSnapshot&)> handler) = 0;
};

class LidState : public LidStateSource {
public:
    // Reads the lid now; none when the lid cannot be read (it then counts as open).
    using Reader = std::function<std::optional<LidSnapshot>()>;

    explicit LidState(Reader reader);
    ~LidState() override;

    LidSnapshot snapshot() const override { return snapshot_; }
    Subscription subscribe(std::function<void(const LidSnapshot&)> handler) override;
    // Reads again and publishes a change; subscribers run before it returns.
    void refreshSnapshot();
    // Reads again every `seconds` on `queue` (logind announces no lid change).
    void pollEvery(std::shared_ptr<DispatchQueue> queue, double seconds);

private:
    Reader reader_;
    LidSnapshot snapshot_;
    Published<LidSnapshot> subject_;
    std::unique_ptr<DispatchTimer> poll_;
};

// "app.tarnwick.preferences.lidDisplayMode": on unless false is stored.
bool readLidDisplayMode(const UserDefaults& defaults);
inline constexpr const char* kLidDisplayModeDefaultsKey = "app.tarnwick.preferences.lidDisplayMode";

// A one-shot reading through a reader: closed false, sleep unknown when unreadable.
LidSnapshot readLidSnapshot(const LidState::Reader& reader);

// A reader that never waits: `slow` (the system bus) runs on a thread of its
// own, at once and then every `seconds`, and the returned reader gives its
// latest answer (none before the first). The thread ends with the last copy
// of the returned reader.
LidState::Reader readInBackground(LidState::Reader slow, double seconds);

}  // namespace tarnwick
