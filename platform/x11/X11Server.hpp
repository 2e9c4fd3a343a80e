#pragma once
// The X server as this process sees it: one xcb connection per display name,
// shared by every reader (the display backends, the window list, the colour
// profile and the person's idle time), with the few requests they make. The
// header carries no X header: identifiers are plain 32-bit numbers, and the
// connection is an opaque pointer for the sources that talk xcb themselves.
//
// xcb requests may be sent from any thread; a sequence of requests that must
// not interleave with another thread's (a grab, a replace of a monitor) holds
// requestMutex().
//
// X grabs do not nest: the server's first UngrabServer ends a grab however
// many GrabServer came before it. grab() and ungrab() count instead, so that
// a step that grabs for itself (a replace of a monitor) inside a caller's
// grab leaves the caller's grab held: only the outermost pair reaches the
// server.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"

struct xcb_connection_t;

namespace tarnwick::x11 {

using Atom = uint32_t;
using Window = uint32_t;
using Output = uint32_t;

inline constexpr Atom noAtom = 0;
inline constexpr Atom cardinalAtom = 6;  // the predefined CARDINAL type
inline constexpr Atom windowAtom = 33;   // the predefined WINDOW type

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

// A RandR monitor of the first screen; its name atom is the display id.
struct Monitor {
    Atom name = noAtom;
    std::string nameText;
    bool primary = false;
    bool automatic = false;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t widthMillimetres = 0;
    uint32_t heightMillimetres = 0;
    std::vector<Output> outputs;

    bool operator==(const Monitor&) const = default;
};

struct WindowState {
    bool viewable = false;
    bool inputOnly = false;
    bool overrideRedirect = false;
};

// A window's rectangle in root coordinates.
struct WindowPlacement {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

class Server {
public:
    // Connects to `displayName` ($DISPLAY when empty); null when the server cannot
    // be reached or lacks RandR 1.5.
    static std::shared_ptr<Server> connect(const std::string& displayName);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    // True once the connection failed (the server went away or broke the protocol).
    bool isBroken() const;
    Window root() const { return root_; }
    uint8_t rootDepth() const { return rootDepth_; }
    const std::string& displayName() const { return displayName_; }

    std::vector<Monitor> monitors();
    std::optional<Monitor> monitor(Atom name);
    // Adds or replaces the monitor of that name; false when the server refuses.
    bool setMonitor(const Monitor& monitor);
    bool deleteMonitor(Atom name);

    // Interned once per connection; noAtom when `onlyIfExists` and it does not.
    Atom atom(const std::string& name, bool onlyIfExists = false);
    std::string atomName(Atom atom);

    struct ScreenSize {
        uint32_t width = 0;
        uint32_t height = 0;
    };
    ScreenSize screenSize();
    ScreenSize maximumScreenSize();
    // Resizes the X screen; false when refused.
    bool setScreenSize(uint32_t width, uint32_t height);
    // Grows the screen so that the rectangle fits; false when it cannot.
    bool fitScreen(double x, double y, double width, double height);

    std::optional<std::string> outputName(Output output);
    std::optional<Bytes> outputEdid(Output output);
    // Moves the CRTC behind an output to (x, y); false when refused.
    bool moveOutput(Output output, int32_t x, int32_t y);

    // A property's raw value (at most `maximumBytes`); nothing when it is
    // missing or not of `type`.
    std::optional<Bytes> property(Window window, Atom name, Atom type, uint32_t maximumBytes = 1u << 24);
    // The first 32-bit CARDINAL of a property.
    std::optional<uint32_t> cardinal(Window window, Atom name);
    // A property that lists windows (type WINDOW, format 32).
    std::vector<Window> windowList(Window window, Atom name);
    // Replaces a property with 8-bit items; false when refused.
    bool setProperty(Window window, Atom name, Atom type, ByteView bytes);
    bool deleteProperty(Window window, Atom name);
    // The children of a window, bottom to top.
    std::vector<Window> children(Window window);
    std::optional<WindowState> windowState(Window window);
    std::optional<WindowPlacement> windowPlacement(Window window);

    // Milliseconds since the last input, from the screen saver extension;
    // nothing when the server lacks it.
    std::optional<uint64_t> idleMilliseconds();

    // Counted: the first grab() grabs the server, the matching last ungrab()
    // lets it go (and flushes).
    void grab();
    void ungrab();
    // How many grab() calls have no ungrab() yet.
    int grabDepth() const;
    void flush();

    std::mutex& requestMutex() { return mutex_; }

private:
    Server() = default;
    bool addMonitor(const Monitor& monitor);
    xcb_connection_t* connection_ = nullptr;
    Window root_ = 0;
    uint8_t rootDepth_ = 24;
    std::string displayName_;
    std::mutex mutex_;
    mutable std::mutex grabMutex_;
    int grabDepth_ = 0;  // guarded by grabMutex_
    std::mutex atomMutex_;
    std::map<std::string, Atom> atoms_;      // guarded by atomMutex_
    std::map<Atom, std::string> atomNames_;  // guarded by atomMutex_
};

// The process's shared connection to a display (one per display name); a
// broken connection is replaced by a fresh one on the next call.
std::shared_ptr<Server> sharedServer(const std::string& displayName);

// Holds the shared connection to one display once it was reached, and takes a
// fresh one when it broke: for readers that ask again and again (the window
// list, the idle time). Thread-safe.
class ServerHandle {
public:
    explicit ServerHandle(std::string displayName) : displayName_(std::move(displayName)) {}
    // Null while the display cannot be reached.
    std::shared_ptr<Server> get();

private:
    const std::string displayName_;
    std::mutex mutex_;
    std::shared_ptr<Server> server_;  // guarded by mutex_
};

// The stable identity text of a monitor: from its first output's EDID when it
// has one, else from its name; in UUID form.
std::string displayIdentity(Server& server, const Monitor& monitor);

}  // namespace tarnwick::x11
