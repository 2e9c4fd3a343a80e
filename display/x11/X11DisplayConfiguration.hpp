#pragma once
// The desktop's display configuration on X11: the RandR monitors of the X
// screen are the displays, the primary monitor is the main display, and two
// monitors with the same rectangle form a mirror set (the main display, else
// the lowest id, is the one the others mirror). A transaction is applied
// under a server grab and rolled back when a step is refused.

#include <memory>
#include <string>

#include "display/DisplayConfiguration.hpp"

namespace tarnwick {

namespace x11 {
class Server;
struct Monitor;
}

class X11DisplayConfiguration : public DisplayConfiguration {
public:
    // Whether transactions may change the desktop; a read-only configuration
    // refuses to begin one.
    enum class Changes { allowed, refused };

    // Null when the X server cannot be reached. A test copy of the app gets a
    // read-only configuration: it never changes the real desktop.
    static std::shared_ptr<X11DisplayConfiguration> connect(const std::string& displayName = {});
    static std::shared_ptr<X11DisplayConfiguration> connect(const std::string& displayName, Changes changes);

    std::vector<DisplayID> onlineDisplayIDs() override;
    DisplayID mainDisplayID() override;
    DisplayRect bounds(DisplayID display) override;
    DisplayID mirrorsDisplay(DisplayID display) override;
    bool isInMirrorSet(DisplayID display) override;
    bool isOnline(DisplayID display) override;
    bool isActive(DisplayID display) override;
    bool isAsleep(DisplayID display) override;
    bool isBuiltin(DisplayID display) override;
    std::optional<std::string> uuidString(DisplayID display) override;
    std::unique_ptr<DisplayConfigurationTransaction> beginConfiguration() override;
    void arrangeDisplays() override;
    bool standsAside(DisplayID display) override;

    X11DisplayConfiguration(std::shared_ptr<x11::Server> server, Changes changes);

private:
    class Transaction;
    // The server's monitors, a virtual display on a spare output where its output shows it.
    std::vector<x11::Monitor> monitors();
    std::shared_ptr<x11::Server> server_;
    Changes changes_;
};

}  // namespace tarnwick
