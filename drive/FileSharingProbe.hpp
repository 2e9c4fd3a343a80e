#pragma once
// Whether the iMac's File Sharing answers at all: one TCP connect to its SMB
// port. Nothing is sent.

#include <cstdint>
#include <string>

namespace tarnwick {

class FileSharingProbe {
public:
    virtual ~FileSharingProbe() = default;
    // `host` is a dotted IPv4 address; anything else answers false at once.
    virtual bool answers(const std::string& host) = 0;
};

class TCPFileSharingProbe final : public FileSharingProbe {
public:
    explicit TCPFileSharingProbe(uint16_t port = 445, int waitMilliseconds = 2000)
        : port_(port), waitMilliseconds_(waitMilliseconds) {}
    bool answers(const std::string& host) override;

private:
    uint16_t port_;
    int waitMilliseconds_;
};

}  // namespace tarnwick
