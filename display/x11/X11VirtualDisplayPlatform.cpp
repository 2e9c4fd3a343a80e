/*
 * Makes virtual displays as RandR monitors on a shared X server connection and answers for their
 * modes from the registry. createDisplay only builds an object; its applySettings puts the monitor
 * on the screen and remembers it, and its destructor takes it off and gives the room back. Changes
 * to the screen run under the server's requestMutex() and a grab, so neither this process nor
 * another client sees a half-made layout. Windows are carried along and callbacks called only
 * after both are released.
 */
#include "display/x11/X11VirtualDisplayPlatform.hpp"

#include <algorithm>
#include <cmath>

#include "display/x11/X11DisplayLayout.hpp"
#include "display/x11/X11DisplayRegistry.hpp"
#include "display/x11/X11ColourProfilePlatform.hpp"
#include "display/x11/X11MonitorGeometry.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"
#include "protocol/EnvironmentReaders.hpp"

namespace tarnwick {
// One virtual display, from its first successful applySettings until its destruction. While id_ is
// 0 it has nothing on the server.
class X11VirtualDisplayPlatform::Display : public VirtualDisplayObject {
public:
    Display(std::shared_ptr<x11::Server> server, VirtualDisplayDescriptor descriptor)
        : server_(std::move(server)), descriptor_(std::move(descriptor)) {}

    // The order matters: the monitor's rectangle is read and its output released while the monitor
    // still exists, then it is deleted and forgotten, and only then is the room shared out among
    // the displays left. The screen shrinks last, once nothing stands in the part cut off.
    ~Display() override {
        if (id_ == 0) return;
        std::vector<x11::Monitor> before, after;
        {
            std::lock_guard guard(server_->requestMutex());
            server_->grab();
            // Where things stand before the change; compared with `after`, it tells which windows
            // have to move.
            before = x11::deskPlaces(*server_);
            x11::ScreenChangeRecord record(*server_);
            const auto stood = server_->monitor(id_);
            // The output it took goes back dark, without the mode it was given.
            if (auto kept = x11::virtualDisplayRecord(server_->displayName(), id_); kept && kept->output)
                x11::releaseOutputLease(*server_, *kept->output, record.leaseNotes());
            record.deleteMonitor(id_);
            x11::forgetVirtualDisplay(server_->displayName(), id_);
            // The screen's outputs that made room for it go back where they stood,
            // and the displays beside it close up.
            if (stood) x11::giveBackRoom(*server_, *stood);
            x11::layOutVirtualDisplays(*server_);
            // Give back the room the display took.
            record.shrinkScreen();
            after = x11::deskPlaces(*server_);
            server_->ungrab();
        }
        // Outside the lock and the grab, since a grab holds up the requests of all other clients.
        x11::carryWindowsAlong(server_->displayName(), before, after);
    }

    // Puts the display on the screen, or sets it anew when it is there already. The first mode
    // becomes the current one and its pixel size the monitor's size; on failure id_ and the
    // registry record stay as they were.
    bool applySettings(const VirtualDisplaySettings& settings) override {
        if (settings.modes.empty()) return false;
        const auto& first = settings.modes.front();
        // With HiDPI a 1920x1080 mode becomes 3840x2160 pixels shown as 1920x1080, and its twin
        // has 1920x1080 pixels; without it, size and pixels are equal.
        int64_t scale = settings.hiDPI ? 2 : 1;
        DisplayModeInfo current{first.width, first.height, first.width * scale, first.height * scale, first.refreshRate};
        std::vector<DisplayModeInfo> modes;
        for (const auto& mode : settings.modes) {
            DisplayModeInfo info{mode.width, mode.height, mode.width * scale, mode.height * scale, mode.refreshRate};
            // A mode asked for twice is listed once, and the order of the settings is kept.
            if (std::find(modes.begin(), modes.end(), info) == modes.end()) modes.push_back(info);
            // The low-resolution twin of a HiDPI mode.
            DisplayModeInfo low{mode.width, mode.height, mode.width, mode.height, mode.refreshRate};
            if (settings.hiDPI && std::find(modes.begin(), modes.end(), low) == modes.end()) modes.push_back(low);
        }
        std::lock_guard guard(server_->requestMutex());
        server_->grab();
        x11::Monitor monitor;
        // The id is the atom of the monitor's name, so a display set anew must reuse its name to
        // keep its id. A free name is looked for under the grab, so no other client can take it in
        // between.
        monitor.nameText = id_ != 0 ? server_->atomName(id_) : freeName();
        monitor.name = server_->atom(monitor.nameText);
        if (monitor.name == x11::noAtom) {
            server_->ungrab();
            return false;
        }
        monitor.width = static_cast<uint32_t>(current.pixelWidth);
        monitor.height = static_cast<uint32_t>(current.pixelHeight);
        monitor.widthMillimetres = static_cast<uint32_t>(std::lround(descriptor_.widthMillimetres));
        monitor.heightMillimetres = static_cast<uint32_t>(std::lround(descriptor_.heightMillimetres));
        // Settles the rectangle; the steps below read it from `monitor`, not from `current`.
        x11::placeNewDisplay(*server_, monitor, settings.mirrorsMainDisplay);
        x11::ScreenChangeRecord record(*server_);
        // Noted before the screen grows and the monitor is set, because giveBackRoom later returns
        // the outputs by these notes.
        record.noteOutputPlaces();
        // Shared way out of a failure, called with the grab still held. When an earlier display is
        // in the registry, this one included, the notes stay for its removal.
        const auto madeNone = [&] {
            // The notes of the outputs' places go with the last display.
            if (x11::virtualDisplaysOn(server_->displayName()).empty()) record.forgetOutputPlaces();
            server_->ungrab();
            return false;
        };
        // The screen has to hold the rectangle before a monitor can be placed there.
        if (!record.fitScreen(monitor.x, monitor.y, monitor.width, monitor.height)) {
            displayLog().error("Tarnwick: the X screen cannot grow to hold a {}x{} display at {},{}", monitor.width,
                               monitor.height, monitor.x, monitor.y);
            return madeNone();
        }
        // An empty outer value means the server refused; an empty inner one means the display
        // stands without an output of its own, which still counts as made.
        auto output = place(monitor);
        if (!output) {
            // Takes back the growth made by fitScreen above.
            record.shrinkScreen();
            return madeNone();
        }
        server_->ungrab();
        // Set only now, so a display that failed its first settings has nothing to undo in its
        // destructor. The request mutex is still held until the registry knows the display.
        id_ = monitor.name;
        x11::VirtualDisplayRecord kept;
        kept.modes = modes;
        kept.current = current;
        kept.output = *output;
        // For a display already known, `beside` gives way to the place in its record; a mirror
        // replaces it.
        kept.asked = settings.mirrorsMainDisplay ? AskedPlace::mirrorOf(0) : AskedPlace::beside();
        kept.placedAt = monitor;
        x11::rememberVirtualDisplay(server_->displayName(), id_, std::move(kept));
        return true;
    }

    DisplayID displayID() const override { return id_; }

private:
    // The display's name, or the name and a number where a monitor of the
    // server has that name already (another iMac's display of the same
    // name): each display is a monitor of its own.
    std::string freeName() {
        std::vector<std::string> taken;
        for (const auto& m : server_->monitors()) taken.push_back(m.nameText);
        auto isTaken = [&](const std::string& name) { return std::find(taken.begin(), taken.end(), name) != taken.end(); };
        std::string name = descriptor_.name;
        // Numbers start at 2: with "Desk" and "Desk (2)" taken, the result is "Desk (3)".
        for (int number = 2; isTaken(name); ++number) name = descriptor_.name + " (" + std::to_string(number) + ")";
        return name;
    }

    // Under the grab: the monitor at its place, on a spare output where the
    // server has one (the pointer enters only a monitor with an output).
    // The output it is on (an empty one for none); nothing when refused.
    std::optional<std::optional<x11::OutputLease>> place(const x11::Monitor& monitor) {
        // A display that already has an output is moved together with it instead of taking a
        // second one.
        auto known = x11::virtualDisplayRecord(server_->displayName(), monitor.name);
        if (known && known->output) {
            if (!x11::placeVirtualDisplay(*server_, monitor)) return std::nullopt;
            // Read anew, because the move stores the lease back into the record.
            return x11::virtualDisplayRecord(server_->displayName(), monitor.name)->output;
        }
        x11::ScreenChangeRecord changes(*server_);
        if (!changes.setMonitor(monitor)) return std::nullopt;
        x11::Monitor shown = monitor;
        std::string why;
        // Works on the copy `shown`, so the caller's rectangle is the one that ends up in
        // placedAt.
        auto lease = x11::showMonitorOnSpareOutput(*server_, shown, why, changes.leaseNotes());
        if (!lease)
            displayLog().notice("Tarnwick: the virtual display {} has no output of its own ({}); the pointer cannot enter it",
                                descriptor_.name, why);
        // Wrapped by hand to make plain that an empty lease is a success, unlike the nullopt
        // returned above.
        return std::optional<std::optional<x11::OutputLease>>(lease);
    }

    // Shared ownership keeps the connection open until the destructor has cleaned up.
    std::shared_ptr<x11::Server> server_;
    VirtualDisplayDescriptor descriptor_;
    DisplayID id_ = 0;
};

// Displays of one server name share a connection, and with it the request mutex that orders their
// changes.
std::shared_ptr<X11VirtualDisplayPlatform> X11VirtualDisplayPlatform::connect(const std::string& displayName) {
    auto server = x11::sharedServer(displayName);
    if (!server) return nullptr;
    return std::make_shared<X11VirtualDisplayPlatform>(server);
}

X11VirtualDisplayPlatform::X11VirtualDisplayPlatform(std::shared_ptr<x11::Server> server)
    : server_(std::move(server)) {}

// Checks the descriptor and sends no X request; the screen changes only with applySettings.
std::shared_ptr<VirtualDisplayObject> X11VirtualDisplayPlatform::createDisplay(const VirtualDisplayDescriptor& descriptor) {
    if (descriptor.name.empty() || descriptor.maxPixelsWide == 0 || descriptor.maxPixelsHigh == 0) return nullptr;
    return std::make_shared<Display>(server_, descriptor);
}

bool X11VirtualDisplayPlatform::isModeInitialiserWithTransferFunctionAvailable() {
    return virtualDisplaySupportsTransferFunction();
}

// 32767 doubled is 65534, which still fits in 16 bits, while 32768 would give 65536. Infinity
// passes the test for a positive rate, hence isfinite.
bool X11VirtualDisplayPlatform::canMakeMode(const VirtualDisplayModeSpec& mode) {
    // Monitor sizes are 16-bit, and a HiDPI mode doubles them.
    return mode.width > 0 && mode.height > 0 && mode.width <= 32767 && mode.height <= 32767 && mode.refreshRate > 0 &&
           std::isfinite(mode.refreshRate);
}

std::vector<DisplayModeInfo> X11VirtualDisplayPlatform::copyAllModes(DisplayID display) {
    auto record = x11::virtualDisplayRecord(server_->displayName(), display);
    return record ? record->modes : std::vector<DisplayModeInfo>{};
}

// Accepts only a mode listed in the display's record. The screen is changed first and the record
// after it, so a refused layout leaves the current mode as it was.
bool X11VirtualDisplayPlatform::setDisplayMode(DisplayID display, const DisplayModeInfo& mode) {
    auto record = x11::virtualDisplayRecord(server_->displayName(), display);
    if (!record || std::find(record->modes.begin(), record->modes.end(), mode) == record->modes.end()) return false;
    // Declared outside the block for use after the lock is gone; both stay empty when the size
    // does not change.
    std::vector<x11::Monitor> before, after;
    {
        std::lock_guard guard(server_->requestMutex());
        auto monitor = server_->monitor(display);
        if (!monitor) return false;
        // A display counts as mirrored when another monitor has exactly its rectangle, whatever
        // the record says.
        bool mirrored = false;
        for (const auto& m : server_->monitors())
            if (m.name != display && m.x == monitor->x && m.y == monitor->y && m.width == monitor->width &&
                m.height == monitor->height)
                mirrored = true;
        // A mirrored display keeps the main display's rectangle until it
        // leaves the mirror; one of its own desktop takes its new size where
        // its place among the others has room for it.
        if (!mirrored && (monitor->width != mode.pixelWidth || monitor->height != mode.pixelHeight)) {
            // Asks for a layout with the new size for this display alone.
            x11::LayoutAsk ask;
            ask.sizes[display] = {static_cast<uint32_t>(mode.pixelWidth), static_cast<uint32_t>(mode.pixelHeight)};
            ask.placing.insert(display);
            server_->grab();
            before = x11::deskPlaces(*server_);
            const bool placed = x11::layOutVirtualDisplays(*server_, ask);
            after = x11::deskPlaces(*server_);
            // Released before the result is looked at, so a refusal does not leave the server
            // grabbed.
            server_->ungrab();
            if (!placed) return false;
        }
        // Also reached by a mirrored display, whose new mode is recorded while its monitor stays
        // as it is.
        x11::setVirtualDisplayCurrentMode(server_->displayName(), display, mode);
    }
    x11::carryWindowsAlong(server_->displayName(), before, after);
    // Called from a copy with no lock held, so a callback may register, remove or set a mode
    // itself. One removed after the copy was taken can still be called this once.
    std::vector<std::function<void(DisplayID, uint32_t)>> callbacks;
    {
        std::lock_guard guard(callbacksMutex_);
        for (const auto& [registration, callback] : callbacks_) callbacks.push_back(callback);
    }
    for (const auto& callback : callbacks) callback(display, displaySetModeFlag);
    return true;
}

// Answers from the registry, not the server: for a mirrored display this is its own mode, not the
// size it shows.
std::optional<DisplayModeInfo> X11VirtualDisplayPlatform::currentMode(DisplayID display) {
    auto record = x11::virtualDisplayRecord(server_->displayName(), display);
    if (!record) return std::nullopt;
    return record->current;
}

// 0 when the server has no such monitor. A root depth of 30 is three channels of 10 bits; depth 24
// gives 8.
uint32_t X11VirtualDisplayPlatform::bitsPerSample(DisplayID display) {
    if (!server_->monitor(display)) return 0;
    return server_->rootDepth() >= 30 ? 10 : 8;
}

bool X11VirtualDisplayPlatform::supportsHDRMode(DisplayID) { return false; }

// Returns the number to remove the callback by; 0 stands for an empty callback, which is not kept.
uint64_t X11VirtualDisplayPlatform::registerReconfigurationCallback(std::function<void(DisplayID, uint32_t)> callback) {
    if (!callback) return 0;
    std::lock_guard guard(callbacksMutex_);
    callbacks_[++lastRegistration_] = std::move(callback);
    return lastRegistration_;
}

void X11VirtualDisplayPlatform::removeReconfigurationCallback(uint64_t registration) {
    std::lock_guard guard(callbacksMutex_);
    callbacks_.erase(registration);
}

// With no server to connect to, `platform` is null and the services are still returned, so the
// caller has to check it. makesRealDisplays depends only on the test host, not on the connection.
VirtualDisplayServices systemVirtualDisplayServices(const std::string& displayName) {
    VirtualDisplayServices services;
    services.platform = X11VirtualDisplayPlatform::connect(displayName);
    services.colourPlatform = X11ColourProfilePlatform::connect(displayName);
    services.makesRealDisplays = !isRunningUnderTestHost();
    return services;
}

}  // namespace tarnwick
