#pragma once
// Shared fixtures of the discovery tests: a scripted nudge network, a fake
// sysfs tree with USB-C ports, and a log recorder.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/NudgeNetwork.hpp"
#include "platform/Log.hpp"

namespace tarnwick::testing {

class FakeNudgeNetwork : public NudgeNetwork {
public:
    struct FakeBrowse : Browse {
        std::function<void()> onEnd;
        ~FakeBrowse() override {
            if (onEnd) onEnd();
        }
    };
    std::vector<NudgeBrowseResult> results;
    std::function<void(std::vector<NudgeBrowseResult>)> listener;
    int browses = 0;
    std::function<std::shared_ptr<DatagramConnection>(const NudgeEndpoint&)> connector;

    std::unique_ptr<Browse> browse(std::function<void(std::vector<NudgeBrowseResult>)> onResults) override {
        ++browses;
        listener = onResults;
        auto b = std::make_unique<FakeBrowse>();
        b->onEnd = [this] { listener = nullptr; };
        onResults(results);
        return b;
    }
    void publish() {
        if (listener) listener(results);
    }
    std::shared_ptr<DatagramConnection> connect(const NudgeEndpoint& endpoint) override { return connector(endpoint); }
};

inline NudgeBrowseResult nudgeService(const std::string& name, std::map<std::string, Bytes> txt = {}) {
    NudgeBrowseResult r;
    r.endpoint.name = name;
    r.txt = std::move(txt);
    return r;
}

// A root with sys/class/typec/portN for each port; a port in `thunderbolt` has
// a partner in the Thunderbolt alternate mode.
class FakeSysfs {
public:
    explicit FakeSysfs(std::filesystem::path root) : root_(std::move(root)) {}
    void setPort(int port, bool thunderbolt) {
        auto base = root_ / "sys/class/typec";
        auto name = "port" + std::to_string(port);
        std::filesystem::create_directories(base / name);
        auto mode = base / (name + "-partner") / (name + "-partner.0");
        if (thunderbolt) {
            std::filesystem::create_directories(mode);
            write(mode / "svid", "8087\n");
            write(mode / "active", "yes\n");
        } else {
            std::filesystem::remove_all(base / (name + "-partner"));
        }
    }
    void setXDomain(bool present) {
        auto dir = root_ / "sys/bus/thunderbolt/devices/0-1.1";
        if (present) {
            std::filesystem::create_directories(dir);
            write(dir / "uevent", "DEVTYPE=thunderbolt_xdomain\n");
        } else {
            std::filesystem::remove_all(dir);
        }
    }
    const std::filesystem::path& root() const { return root_; }

private:
    static void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }
    std::filesystem::path root_;
};

// Collects the lines logged under one category while it lives.
class LogRecorder {
public:
    explicit LogRecorder(std::string category) : category_(std::move(category)) {
        Log::setObserver([this](const std::string& c, LogLevel, const std::string& text) {
            if (c != category_) return;
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        });
    }
    ~LogRecorder() { Log::setObserver({}); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    size_t count(const std::string& needle) const {
        size_t n = 0;
        for (const auto& l : lines())
            if (l.find(needle) != std::string::npos) ++n;
        return n;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    std::string category_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace tarnwick::testing
