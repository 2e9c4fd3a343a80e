/*
 * Keeps one connection to an X server and turns RandR and window requests into plain calls that
 * wait for the server's answer. Failures come back as false, nullopt, a null pointer or an empty
 * value, never as an exception thrown here. Setup goes through sharedServer, which hands out one
 * live connection per display name, and ServerHandle, which swaps a broken one for a new one. The
 * calls share the connection, a cache of atoms and a count of nested grabs; the cache and the
 * count have their own mutexes. Moving an output builds on fitScreen, which builds on
 * setScreenSize, so the screen is large enough before the output moves.
 */
#include "platform/x11/X11Server.hpp"

#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/uio.h>

namespace tarnwick::x11 {
namespace {

// 128 bits of FNV-1a over two seeds, written as a UUID.
std::string uuidOf(const std::string& kind, ByteView bytes) {
    // The kind is hashed ahead of the bytes, so the same bytes under "edid" and under "name" give
    // different results.
    auto fnv = [&](uint64_t seed) {
        uint64_t h = seed;
        // Through unsigned char, because a negative char would sign-extend and flip the upper bits
        // of the hash as well.
        for (char c : kind) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
        return h;
    };
    uint64_t a = fnv(0xcbf29ce484222325ull), b = fnv(0x84222325cbf29ce4ull);
    // The first hash fills the groups of 8, 4 and 4 digits, the second those of 4 and 12. No
    // version or variant bits are set: the result has a UUID's shape but is a plain hash. Changing
    // the seeds, the kinds or this layout changes the identity of each display.
    return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", a >> 32, (a >> 16) & 0xFFFF, a & 0xFFFF, b >> 48,
                       b & 0xFFFFFFFFFFFFull);
}

}  // namespace

// Gives a null pointer when the display cannot be reached, has no such screen, or its RandR is
// older than 1.5, the version that brought monitors.
std::shared_ptr<Server> Server::connect(const std::string& displayName) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    // xcb_connect reports failure through an error state on the connection it returns, and such a
    // connection must still be disconnected to free it.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return nullptr;
    }
    auto server = std::shared_ptr<Server>(new Server());
    // From here the Server owns the connection: the early returns below drop the last pointer, and
    // the destructor disconnects.
    server->connection_ = c;
    server->displayName_ = displayName;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen the display name asked for: ":0.1" gives screenNumber 1, so one step.
    // The check of rem stops at the end of the list.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.data) return nullptr;
    server->root_ = it.data->root;
    server->rootDepth_ = it.data->root_depth;
    // Besides telling the version, this announces which one the client speaks, so it comes before
    // the other RandR requests.
    Reply<xcb_randr_query_version_reply_t> version{xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 6), nullptr)};
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
        return nullptr;
    return server;
}

Server::~Server() {
    if (connection_) xcb_disconnect(connection_);
}

// Asks the server nothing: it tells what xcb noticed in its last traffic. A connection once in
// error never recovers, so it has to be replaced.
bool Server::isBroken() const { return xcb_connection_has_error(connection_) != 0; }

std::vector<Monitor> Server::monitors() {
    std::vector<Monitor> list;
    // The 0 asks for inactive monitors too, not just active ones. An empty list can mean a failed
    // request as well as no monitors.
    Reply<xcb_randr_get_monitors_reply_t> reply{
        xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 0), nullptr)};
    if (!reply) return list;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.value); it.rem; xcb_randr_monitor_info_next(&it)) {
        Monitor m;
        m.name = it.data->name;
        m.primary = it.data->primary;
        m.automatic = it.data->automatic;
        m.x = it.data->x;
        m.y = it.data->y;
        m.width = it.data->width;
        m.height = it.data->height;
        m.widthMillimetres = it.data->width_in_millimeters;
        m.heightMillimetres = it.data->height_in_millimeters;
        auto* outputs = xcb_randr_monitor_info_outputs(it.data);
        m.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(it.data));
        list.push_back(std::move(m));
    }
    // The first sight of a name costs a round trip; after that atomName answers from its cache.
    for (auto& m : list) m.nameText = atomName(m.name);
    return list;
}

std::optional<Monitor> Server::monitor(Atom id) {
    for (auto& m : monitors())
        if (m.name == id) return m;
    return std::nullopt;
}

bool Server::setMonitor(const Monitor& m) {
    // The server refuses to replace a monitor in place: the old one goes first.
    for (const auto& existing : monitors())
        if (existing.name == m.name) {
            // An identical monitor is left alone, which spares clients the change events of a
            // delete and an add. The automatic flag is not compared, since addMonitor always sends
            // it as 0.
            if (existing.x == m.x && existing.y == m.y && existing.width == m.width && existing.height == m.height &&
                existing.widthMillimetres == m.widthMillimetres &&
                existing.heightMillimetres == m.heightMillimetres && existing.primary == m.primary &&
                existing.outputs == m.outputs)
                return true;
            // Held for both requests, so that no other client (a capture
            // starting just now) finds the monitor missing in between; inside
            // a caller's grab this one only counts.
            grab();
            bool replaced = deleteMonitor(m.name);
            if (replaced && !addMonitor(m)) {
                addMonitor(existing);  // put the old one back
                replaced = false;
            }
            ungrab();
            return replaced;
        }
    return addMonitor(m);
}

bool Server::addMonitor(const Monitor& m) {
    // Written out by hand: the request carries one fixed MONITORINFO and the
    // outputs after it.
    struct __attribute__((packed)) Request {
        // xcb_send_request fills in the opcodes and the length, so they stay zero here. The struct
        // is packed to match the wire: 32 bytes, then 4 for each output, so the request needs no
        // padding.
        uint8_t major = 0, minor = 0;
        uint16_t length = 0;
        uint32_t window;
        uint32_t name;
        uint8_t primary, automatic;
        uint16_t nOutput;
        int16_t x, y;
        uint16_t width, height;
        uint32_t widthMillimetres, heightMillimetres;
    } request{};
    // The wire has 16-bit fields. Without this check the casts below would wrap: an x of 40000
    // would arrive as -25536.
    if (m.x < INT16_MIN || m.x > INT16_MAX || m.y < INT16_MIN || m.y > INT16_MAX || m.width > UINT16_MAX ||
        m.height > UINT16_MAX)
        return false;
    request.window = root_;
    request.name = m.name;
    request.primary = m.primary;
    request.automatic = 0;
    request.nOutput = static_cast<uint16_t>(m.outputs.size());
    request.x = static_cast<int16_t>(m.x);
    request.y = static_cast<int16_t>(m.y);
    request.width = static_cast<uint16_t>(m.width);
    request.height = static_cast<uint16_t>(m.height);
    request.widthMillimetres = m.widthMillimetres;
    request.heightMillimetres = m.heightMillimetres;
    // xcb_send_request may use the two entries before the pointer it is given, so the request's
    // own parts start at index 2.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = const_cast<xcb_randr_output_t*>(m.outputs.data());
    parts[3].iov_len = m.outputs.size() * sizeof(xcb_randr_output_t);
    xcb_protocol_request_t protocol{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    xcb_void_cookie_t cookie{static_cast<unsigned>(xcb_send_request(connection_, XCB_REQUEST_CHECKED, parts + 2, &protocol))};
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    // xcb_request_check also gives null when the connection is lost, so a missing error alone does
    // not prove success.
    bool ok = error == nullptr && !xcb_connection_has_error(connection_);
    std::free(error);
    return ok;
}

bool Server::deleteMonitor(Atom name) {
    xcb_generic_error_t* error = xcb_request_check(connection_, xcb_randr_delete_monitor_checked(connection_, root_, name));
    bool ok = error == nullptr;
    std::free(error);
    return ok;
}

Atom Server::atom(const std::string& name, bool onlyIfExists) {
    {
        // The lock is not held during the round trip below. Two threads may then ask for the same
        // name at once, which is harmless: the server gives both the same atom.
        std::lock_guard guard(atomMutex_);
        if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    }
    Reply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, onlyIfExists, static_cast<uint16_t>(name.size()), name.data()), nullptr)};
    // With onlyIfExists, a name nobody has interned comes back as noAtom, just like a failed
    // request.
    const Atom atom = reply ? reply->atom : noAtom;
    // An atom, once made, lives as long as the server: only misses are asked again.
    if (atom != noAtom) {
        std::lock_guard guard(atomMutex_);
        atoms_[name] = atom;
        atomNames_[atom] = name;
    }
    return atom;
}

std::string Server::atomName(Atom atom) {
    {
        std::lock_guard guard(atomMutex_);
        if (auto it = atomNames_.find(atom); it != atomNames_.end()) return it->second;
    }
    Reply<xcb_get_atom_name_reply_t> reply{xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr)};
    // The empty name of a failed request is not cached, so the next call asks again.
    if (!reply) return {};
    std::string name(xcb_get_atom_name_name(reply.value), xcb_get_atom_name_name_length(reply.value));
    // An atom's name never changes while the server lives, so the monitors
    // read many times a second ask for each name once.
    std::lock_guard guard(atomMutex_);
    atomNames_[atom] = name;
    return name;
}

Server::ScreenSize Server::screenSize() {
    // Asks for the root window's geometry each time, because the size in the connection's setup
    // data is from the time of connecting and does not follow later resizes.
    Reply<xcb_get_geometry_reply_t> reply{xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr)};
    if (!reply) return {};
    return {reply->width, reply->height};
}

Server::ScreenSize Server::maximumScreenSize() {
    Reply<xcb_randr_get_screen_size_range_reply_t> reply{xcb_randr_get_screen_size_range_reply(
        connection_, xcb_randr_get_screen_size_range(connection_, root_), nullptr)};
    if (!reply) return {};
    return {reply->max_width, reply->max_height};
}

bool Server::setScreenSize(uint32_t width, uint32_t height) {
    // The request carries 16-bit sizes, so a larger value would be cut silently by the casts.
    if (width == 0 || height == 0 || width > UINT16_MAX || height > UINT16_MAX) return false;
    // 96 dots per inch for the reported physical size.
    uint32_t mmW = static_cast<uint32_t>(width * 25.4 / 96.0), mmH = static_cast<uint32_t>(height * 25.4 / 96.0);
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_randr_set_screen_size_checked(connection_, root_, static_cast<uint16_t>(width),
                                                       static_cast<uint16_t>(height), mmW, mmH));
    bool ok = error == nullptr;
    std::free(error);
    return ok;
}

// Grows the screen but never shrinks it. On a 1920 x 1080 screen, a 1280 x 720 rectangle at (1920,
// 0) gives 3200 x 1080: the width grows to the right edge, the height stays.
bool Server::fitScreen(double x, double y, double width, double height) {
    // The screen starts at (0, 0) and cannot grow left or up. Room there is made by moving the
    // outputs instead.
    if (x < 0 || y < 0) return false;
    auto size = screenSize();
    auto needW = static_cast<uint32_t>(std::max<double>(size.width, x + width));
    auto needH = static_cast<uint32_t>(std::max<double>(size.height, y + height));
    if (needW == size.width && needH == size.height) return true;
    auto max = maximumScreenSize();
    if (needW > max.width || needH > max.height) return false;
    return setScreenSize(needW, needH);
}

std::optional<std::string> Server::outputName(Output output) {
    Reply<xcb_randr_get_output_info_reply_t> reply{xcb_randr_get_output_info_reply(
        connection_, xcb_randr_get_output_info(connection_, output, XCB_CURRENT_TIME), nullptr)};
    if (!reply) return std::nullopt;
    // The name in the reply has no terminating zero, so its length must be passed along.
    return std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(reply.value)),
                       xcb_randr_get_output_info_name_length(reply.value));
}

std::optional<Bytes> Server::outputEdid(Output output) {
    // Looks the atom up without creating it: if nobody has interned "EDID", no output can have the
    // property.
    xcb_atom_t edid = atom("EDID", true);
    if (edid == XCB_ATOM_NONE) return std::nullopt;
    // The length counts 4-byte units, so 256 reads up to 1024 bytes, which is eight EDID blocks of
    // 128 bytes.
    Reply<xcb_randr_get_output_property_reply_t> reply{xcb_randr_get_output_property_reply(
        connection_, xcb_randr_get_output_property(connection_, output, edid, XCB_ATOM_ANY, 0, 256, 0, 0), nullptr)};
    if (!reply || reply->num_items == 0 || reply->format != 8) return std::nullopt;
    const uint8_t* data = xcb_randr_get_output_property_data(reply.value);
    return Bytes(data, data + reply->num_items);
}

// Reads the CRTC's present setup and sends it back with a new position. Outputs that share the
// CRTC move together.
bool Server::moveOutput(Output output, int32_t x, int32_t y) {
    Reply<xcb_randr_get_output_info_reply_t> info{xcb_randr_get_output_info_reply(
        connection_, xcb_randr_get_output_info(connection_, output, XCB_CURRENT_TIME), nullptr)};
    // An output without a CRTC is dark and has no position to change.
    if (!info || info->crtc == XCB_NONE) return false;
    Reply<xcb_randr_get_crtc_info_reply_t> crtc{xcb_randr_get_crtc_info_reply(
        connection_, xcb_randr_get_crtc_info(connection_, info->crtc, XCB_CURRENT_TIME), nullptr)};
    if (!crtc) return false;
    // Comes before the checks below, so an output already in place succeeds without a request that
    // changes anything.
    if (crtc->x == x && crtc->y == y) return true;
    if (x < 0 || y < 0 || x > INT16_MAX || y > INT16_MAX) return false;
    // The server refuses a CRTC that reaches beyond the screen, so the screen has to grow first.
    if (!fitScreen(x, y, crtc->width, crtc->height)) return false;
    // Points into the reply held by crtc, which must outlive the request below.
    auto* outputs = xcb_randr_get_crtc_info_outputs(crtc.value);
    Reply<xcb_randr_set_crtc_config_reply_t> reply{xcb_randr_set_crtc_config_reply(
        connection_,
        xcb_randr_set_crtc_config(connection_, info->crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, static_cast<int16_t>(x),
                                  static_cast<int16_t>(y), crtc->mode, crtc->rotation,
                                  static_cast<uint32_t>(xcb_randr_get_crtc_info_outputs_length(crtc.value)), outputs),
        nullptr)};
    return reply && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS;
}

// The type must match exactly. A missing property or one of another type gives nullopt, while a
// property that exists but is empty gives empty bytes.
std::optional<Bytes> Server::property(Window window, Atom name, Atom type, uint32_t maximumBytes) {
    if (name == noAtom) return std::nullopt;
    // The length is in 4-byte units, rounded up: 4 bytes ask for one unit, 5 for two. The result
    // can thus exceed maximumBytes by up to 3 bytes. The first 0 keeps the property from being
    // deleted by the read.
    Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, name, type, 0, (maximumBytes + 3) / 4), nullptr)};
    if (!reply || reply->type != type || reply->format == 0) return std::nullopt;
    const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(reply.value));
    const auto length = static_cast<size_t>(xcb_get_property_value_length(reply.value));  // in bytes
    return Bytes(data, data + length);
}

std::optional<uint32_t> Server::cardinal(Window window, Atom name) {
    auto bytes = property(window, name, cardinalAtom, 4);
    if (!bytes || bytes->size() < 4) return std::nullopt;
    uint32_t value = 0;
    // Copied, as the byte buffer promises no alignment for a uint32_t. Of a longer list this is
    // the first value.
    std::memcpy(&value, bytes->data(), 4);
    return value;
}

std::vector<Window> Server::windowList(Window window, Atom name) {
    std::vector<Window> windows;
    // 262144 bytes, room for 65536 windows; a longer list is cut there.
    auto bytes = property(window, name, windowAtom, 1u << 18);
    if (!bytes || bytes->size() < 4) return windows;
    windows.resize(bytes->size() / 4);
    std::memcpy(windows.data(), bytes->data(), windows.size() * 4);
    return windows;
}

bool Server::setProperty(Window window, Atom name, Atom type, ByteView bytes) {
    // Format 8 makes the value a plain run of bytes: the length counts bytes and the server never
    // swaps their order. Any earlier value is replaced whole.
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, window, name, type, 8,
                                                 static_cast<uint32_t>(bytes.size()), bytes.data()));
    std::free(error);
    return error == nullptr;
}

// Deleting a property that does not exist is no error in X.
bool Server::deleteProperty(Window window, Atom name) {
    xcb_generic_error_t* error = xcb_request_check(connection_, xcb_delete_property_checked(connection_, window, name));
    std::free(error);
    return error == nullptr;
}

// Direct children only, in stacking order from bottom to top. A window that is gone gives an empty
// list, like one without children.
std::vector<Window> Server::children(Window window) {
    Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr)};
    if (!tree) return {};
    const xcb_window_t* list = xcb_query_tree_children(tree.value);
    return std::vector<Window>(list, list + xcb_query_tree_children_length(tree.value));
}

std::optional<WindowState> Server::windowState(Window window) {
    Reply<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr)};
    if (!attributes) return std::nullopt;
    // Viewable means the window and all its ancestors are mapped; a mapped window inside an
    // unmapped one does not count.
    return WindowState{attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                       attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY, attributes->override_redirect != 0};
}

std::optional<WindowPlacement> Server::windowPlacement(Window window) {
    // Both requests go out before either reply is awaited, so the two cost one round trip. The
    // geometry's own position is relative to the parent, hence the translation of the window's (0,
    // 0) to the root.
    auto geometryCookie = xcb_get_geometry(connection_, window);
    auto originCookie = xcb_translate_coordinates(connection_, window, root_, 0, 0);
    Reply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(connection_, geometryCookie, nullptr)};
    Reply<xcb_translate_coordinates_reply_t> origin{xcb_translate_coordinates_reply(connection_, originCookie, nullptr)};
    // The window can vanish between the two requests, so both replies are needed.
    if (!geometry || !origin) return std::nullopt;
    return WindowPlacement{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

std::optional<uint64_t> Server::idleMilliseconds() {
    Reply<xcb_screensaver_query_info_reply_t> info{
        xcb_screensaver_query_info_reply(connection_, xcb_screensaver_query_info(connection_, root_), nullptr)};
    if (!info) return std::nullopt;
    return info->ms_since_user_input;
}

// The count belongs to the connection, not to a thread. In setMonitor under a caller's grab it
// goes from 1 to 2 and back, and the server stays grabbed throughout.
void Server::grab() {
    std::lock_guard guard(grabMutex_);
    // Needs no flush: requests of one connection are handled in order, so whatever is sent next
    // comes after the grab.
    if (grabDepth_++ == 0) xcb_grab_server(connection_);
}

void Server::ungrab() {
    std::lock_guard guard(grabMutex_);
    if (grabDepth_ == 0) return;  // an ungrab without its grab lets go of nobody's
    if (--grabDepth_ > 0) return;
    xcb_ungrab_server(connection_);
    // Without the flush the ungrab could wait in xcb's buffer, and the other clients would stay
    // frozen until something else was sent.
    xcb_flush(connection_);
}

int Server::grabDepth() const {
    std::lock_guard guard(grabMutex_);
    return grabDepth_;
}
void Server::flush() { xcb_flush(connection_); }

std::shared_ptr<Server> sharedServer(const std::string& displayName) {
    static std::mutex mutex;
    // Weak pointers, so the map does not keep a connection open once its last user has let go. The
    // key is the name as given: an empty name and the display it resolves to have separate
    // entries.
    static std::map<std::string, std::weak_ptr<Server>> servers;
    // Held while connecting too, so that two callers asking at once share one connection instead
    // of opening two.
    std::lock_guard guard(mutex);
    if (auto existing = servers[displayName].lock()) {
        if (!existing->isBroken()) return existing;
    }
    auto server = Server::connect(displayName);
    // A failed connect stores an empty entry, so the next call tries again. Holders of a broken
    // Server keep their old object until they ask anew.
    servers[displayName] = server;
    return server;
}

// Callers should fetch the pointer for each piece of work rather than keep it, since a broken
// connection is replaced here. It is null while the display cannot be reached, and each later call
// tries again.
std::shared_ptr<Server> ServerHandle::get() {
    std::lock_guard guard(mutex_);
    if (!server_ || server_->isBroken()) server_ = sharedServer(displayName_);
    return server_;
}

// The EDID of the first output comes first, so the identity stays with the display when it moves
// to another connector. Without one, the name's text is hashed rather than its atom, whose number
// can differ from one X server to the next.
std::string displayIdentity(Server& server, const Monitor& monitor) {
    if (!monitor.outputs.empty())
        if (auto edid = server.outputEdid(monitor.outputs.front()); edid && !edid->empty())
            return uuidOf("edid", ByteView(edid->data(), edid->size()));
    return uuidOf("name", ByteView(reinterpret_cast<const uint8_t*>(monitor.nameText.data()), monitor.nameText.size()));
}

}  // namespace tarnwick::x11
