#pragma once
// This computer's Bluetooth as trackpad follows needs it: whether the app may
// use it, the paired devices, and opening, closing, pairing and unpairing one
// device by the address the receiver reported. Called on the main queue;
// every completion runs on the main queue, some before the call returns.
// Nothing here retries or times out: the controller's move limit covers a
// completion that never comes.

#include <functional>
#include <map>
#include <string>

namespace tarnwick {

enum class BluetoothAccess { allowed, denied, notDetermined };

class TrackpadBluetooth {
public:
    using Done = std::function<void(bool ok)>;
    virtual ~TrackpadBluetooth() = default;
    virtual BluetoothAccess access() = 0;
    // Address key to "connected to this computer".
    virtual void pairedDevices(std::function<void(std::map<std::string, bool>)> done) = 0;
    virtual void open(const std::string& address, Done done) = 0;
    virtual void close(const std::string& address, Done done) = 0;
    virtual void pair(const std::string& address, Done done) = 0;
    virtual void remove(const std::string& address, Done done) = 0;
    // Closes, and unpairs with `remove`; no answer.
    virtual void drop(const std::string& address, bool remove, double seconds) = 0;
};

// Bluetooth as if it were missing: access not determined, nothing paired,
// every operation fails at once.
class TrackpadBluetoothNone final : public TrackpadBluetooth {
public:
    BluetoothAccess access() override { return BluetoothAccess::notDetermined; }
    void pairedDevices(std::function<void(std::map<std::string, bool>)> done) override { done({}); }
    void open(const std::string&, Done done) override { done(false); }
    void close(const std::string&, Done done) override { done(false); }
    void pair(const std::string&, Done done) override { done(false); }
    void remove(const std::string&, Done done) override { done(false); }
    void drop(const std::string&, bool, double) override {}
};

}  // namespace tarnwick
