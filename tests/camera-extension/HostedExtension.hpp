#pragma once
// The camera extension library loaded as a host loads it, serving on its own
// thread in the test's process, which then counts as the app.

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "camera-extension/TarnCameraExtension.h"
#include "relays/CameraHardware.hpp"
#include "tests/support/BuildTree.hpp"

namespace tarnwick::testing {

class HostedExtension {
public:
    explicit HostedExtension(std::string socketPath) : socketPath_(std::move(socketPath)) {
        handle_ = ::dlopen(inBuild("app/libTarnCameraExtension.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        auto entry = reinterpret_cast<TarnCameraExtensionMainFunction>(::dlsym(handle_, "TarnCameraExtensionMain"));
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        if (entry)
            server_ = std::thread([this, entry, self] {
                status_ = entry(socketPath_.c_str(), self.c_str());
                ended_ = true;
            });
    }
    ~HostedExtension() {
        if (server_.joinable()) {
            askCameraExtensionToQuit(socketPath_);
            server_.join();
        }
        if (handle_) ::dlclose(handle_);
    }
    bool started() const { return server_.joinable(); }
    bool quit() {
        const bool agreed = askCameraExtensionToQuit(socketPath_);
        if (server_.joinable()) server_.join();
        return agreed;
    }
    // The entry point has returned; then status() is its answer.
    bool ended() const { return ended_; }
    int status() const { return status_; }

private:
    std::string socketPath_;
    void* handle_ = nullptr;
    std::thread server_;
    std::atomic<int> status_{-1};
    std::atomic<bool> ended_{false};
};

}  // namespace tarnwick::testing
