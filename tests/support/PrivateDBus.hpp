#pragma once
// A private D-Bus daemon for integration tests (the session bus's
// configuration), stopped when the object goes. Check ok() and skip otherwise.

#include <string>

namespace tarnwick::testing {

class PrivateDBus {
public:
    PrivateDBus();
    ~PrivateDBus();
    PrivateDBus(const PrivateDBus&) = delete;
    PrivateDBus& operator=(const PrivateDBus&) = delete;

    bool ok() const { return !address_.empty() && pid_ > 0; }
    // The address clients connect to ("unix:path=…").
    const std::string& address() const { return address_; }

private:
    std::string address_;
    int pid_ = 0;
};

}  // namespace tarnwick::testing
