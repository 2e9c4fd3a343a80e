// The link monitors beside the service: a USB interface change has the
// service read its links again, and Thunderbolt readings fold into one health
// verdict, published and logged when it changes. The interface table and the
// Thunderbolt readings are scripted; the main queue is the pumped one.
#include <gtest/gtest.h>

#include "app/LinkWiring.hpp"
#include "links/InterfaceStore.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;

namespace {

// The scripted table, and the store's change notification for the test to ring.
struct Table {
    std::vector<InterfaceStore::Link> links;
    std::function<void()> changed;
};

class ScriptedStore final : public InterfaceStore {
public:
    explicit ScriptedStore(std::shared_ptr<Table> table) : table_(std::move(table)) {}
    std::vector<Link> links() override { return table_->links; }

private:
    std::shared_ptr<Table> table_;
};

class LinkMonitorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_.interfaces.openStore = [table = table_](std::function<void()> changed) {
            table->changed = std::move(changed);
            return std::make_unique<ScriptedStore>(table);
        };
        system_.interfaces.isUSB = [](const std::string& name) { return name.rfind("usb", 0) == 0; };
        system_.thunderboltSnapshot = [this] { return snapshot_; };
        system_.mainQueue = MainQueue::pumped();
    }
    void TearDown() override {
        monitors_.reset();
        MainQueue::pumped()->runUntilIdle();
    }
    void start() {
        monitors_ = LinkMonitors::start(system_, [this] { ++refreshes_; });
    }

    std::shared_ptr<Table> table_ = std::make_shared<Table>();
    LinkMonitorSystem system_;
    ThunderboltSnapshot snapshot_;
    int refreshes_ = 0;
    std::shared_ptr<LinkMonitors> monitors_;
};

TEST_F(LinkMonitorsTest, AUSBInterfaceChangeRefreshesTheServicesLinks) {
    table_->links = {{"usb0", 4, true, {"169.254.20.7"}}, {"eth0", 2, true, {"192.168.1.9"}}};
    start();
    EXPECT_EQ(refreshes_, 1) << "the first reading finds the USB link";
    ASSERT_EQ(monitors_->interfaces().usbInterfaces().size(), 1u);

    // A change elsewhere in the table is not a USB change.
    table_->links[1].ipv4Addresses = {"192.168.1.10"};
    table_->changed();
    MainQueue::pumped()->runUntilIdle();
    EXPECT_EQ(refreshes_, 1);

    table_->links.erase(table_->links.begin());
    table_->changed();
    MainQueue::pumped()->runUntilIdle();
    EXPECT_EQ(refreshes_, 2);
    EXPECT_TRUE(monitors_->interfaces().usbInterfaces().empty());

    // Once the monitors are gone a late notification does nothing.
    auto changed = table_->changed;
    monitors_.reset();
    changed();
    MainQueue::pumped()->runUntilIdle();
    EXPECT_EQ(refreshes_, 2);
}

TEST_F(LinkMonitorsTest, ThunderboltReadingsFoldIntoAHeldVerdict) {
    tarnwick::testing::LogRecorder log;
    start();
    EXPECT_EQ(monitors_->thunderboltHealth.get(), ThunderboltHealth::State::absent);
    // A peer linked whose bridge never comes up: fine at first, then linked without an address.
    snapshot_.hasPeerLink = true;
    MainQueue::pumped()->advance(LinkMonitors::thunderboltInterval);
    EXPECT_EQ(monitors_->thunderboltHealth.get(), ThunderboltHealth::State::ok);
    MainQueue::pumped()->advance(ThunderboltHealthTracker::deadBridgeSeconds + LinkMonitors::thunderboltInterval);
    EXPECT_EQ(monitors_->thunderboltHealth.get(), ThunderboltHealth::State::linkedWithoutIP);
    EXPECT_EQ(log.count("[cable] Thunderbolt health ok -> linkedWithoutIP"), 1u);
}

}  // namespace
