/*
 * Lets a test play both the network and the kernel's port state during an outage. Browse results
 * are set by hand and reach the code under test through the latest listener, connections come from
 * a function the test supplies, and ports are directories written to or removed from a temporary
 * tree. Fill the results before the browse starts, because browse reports them at once; after a
 * later edit, publish has to be called for the listener to see it.
 */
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
#include "tests/support/FakeFileTree.hpp"
#include "tests/support/LogRecorder.hpp"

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
        // Destroying the returned handle is what ends the browse: publish then does nothing. The
        // handle keeps a plain pointer to this network, so the network must outlive it.
        b->onEnd = [this] { listener = nullptr; };
        onResults(results);
        return b;
    }
    void publish() {
        if (listener) listener(results);
    }
    // The connector has to be set before the first connect; calling an empty std::function throws
    // std::bad_function_call.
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
    explicit FakeSysfs(std::filesystem::path root) : tree_(std::move(root)) {}
    void setPort(int port, bool thunderbolt) {
        const std::string name = "sys/class/typec/port" + std::to_string(port);
        tree_.dir(name);
        if (thunderbolt) {
            // Port 2, for example, gets sys/class/typec/port2-partner/port2-partner.0 with its
            // svid and active files.
            const std::string mode = name + "-partner/port" + std::to_string(port) + "-partner.0";
            tree_.write(mode + "/svid", "8087\n");
            tree_.write(mode + "/active", "yes\n");
        } else {
            // Takes the whole partner directory, not just the mode. remove_all accepts a path that
            // does not exist, so a port can be set up without a partner from the start.
            std::filesystem::remove_all(tree_ / (name + "-partner"));
        }
    }
    void setXDomain(bool present) {
        const std::string device = "sys/bus/thunderbolt/devices/0-1.1";
        if (present) tree_.write(device + "/uevent", "DEVTYPE=thunderbolt_xdomain\n");
        else std::filesystem::remove_all(tree_ / device);
    }
    const std::filesystem::path& root() const { return tree_.root(); }

private:
    FakeFileTree tree_;
};


}  // namespace tarnwick::testing
