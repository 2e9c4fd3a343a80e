#pragma once
// The X server as the display backends see it: one xcb connection, the RandR
// monitors of the first screen, and the few requests the backends make. Only
// the X11 backends' sources include this header.

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "display/DisplayGeometry.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick::x11 {

// An xcb reply, freed when it goes.
template <class T>
struct Reply {
    T* value = nullptr;
    Reply(T* reply) : value(reply) {}
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() { std::free(value); }
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

struct Monitor {
    xcb_atom_t name = XCB_ATOM_NONE;  // the display id
    std::string nameText;
    bool primary = false;
    bool automatic = false;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t widthMillimetres = 0;
    uint32_t heightMillimetres = 0;
    std::vector<xcb_randr_output_t> outputs;

    DisplayRect rect() const {
        return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width), static_cast<double>(height)};
    }
    bool operator==(const Monitor&) const = default;
};

class Server {
public:
    // Connects to `displayName` ($DISPLAY when empty); null when the server cannot
    // be reached or lacks RandR 1.5.
    static std::shared_ptr<Server> connect(const std::string& displayName);
    ~Server();

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    uint8_t rootDepth() const { return rootDepth_; }
    const std::string& displayName() const { return displayName_; }

    std::vector<Monitor> monitors();
    std::optional<Monitor> monitor(DisplayID id);
    // Adds or replaces the monitor of that name; false when the server refuses.
    bool setMonitor(const Monitor& monitor);
    bool deleteMonitor(xcb_atom_t name);

    xcb_atom_t atom(const std::string& name, bool onlyIfExists = false);
    std::string atomName(xcb_atom_t atom);

    struct ScreenSize {
        uint32_t width = 0;
        uint32_t height = 0;
    };
    ScreenSize screenSize();
    ScreenSize maximumScreenSize();
    // Resizes the X screen; false when refused.
    bool setScreenSize(uint32_t width, uint32_t height);
    // Grows the screen so that `rect` fits; false when it cannot.
    bool fitScreen(const DisplayRect& rect);

    std::optional<std::string> outputName(xcb_randr_output_t output);
    std::optional<Bytes> outputEdid(xcb_randr_output_t output);
    // Moves the CRTC behind an output to (x, y); false when refused.
    bool moveOutput(xcb_randr_output_t output, int32_t x, int32_t y);

    void grab();
    void ungrab();
    void flush();

    std::mutex& requestMutex() { return mutex_; }

private:
    Server() = default;
    bool addMonitor(const Monitor& monitor);
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t rootDepth_ = 24;
    std::string displayName_;
    std::mutex mutex_;
};

// The process's shared connection to a display (one per display name).
std::shared_ptr<Server> sharedServer(const std::string& displayName);

// The stable identity text of a monitor: from its first output's EDID when it
// has one, else from its name; in UUID form.
std::string displayIdentity(Server& server, const Monitor& monitor);

}  // namespace tarnwick::x11
