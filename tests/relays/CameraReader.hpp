#pragma once
// A camera app for tests: a client of the camera extension's socket that
// reads "iMac Camera" and keeps the pictures it gets.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "relays/CameraDeviceWire.hpp"

namespace tarnwick::testing {

// Polls `ready` every 10 ms until it holds or `limit` passes.
bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(5));

class CameraReader {
public:
    explicit CameraReader(const std::string& socketPath);
    ~CameraReader();
    CameraReader(const CameraReader&) = delete;
    CameraReader& operator=(const CameraReader&) = delete;

    bool connected() const { return connected_; }
    bool send(CameraDeviceWire::Kind kind, std::initializer_list<uint32_t> objects);
    bool sendBytes(const CameraDeviceWire::Bytes& bytes);
    std::vector<CameraDeviceWire::PictureBody> pictures();
    std::size_t answers();

private:
    bool readAll(uint8_t* into, std::size_t size);
    void readLoop();

    int fd_ = -1;
    bool connected_ = false;
    std::thread reader_;
    std::mutex lock_;
    std::vector<CameraDeviceWire::PictureBody> pictures_;  // guarded by lock_
    std::size_t answers_ = 0;                              // guarded by lock_
};

}  // namespace tarnwick::testing
