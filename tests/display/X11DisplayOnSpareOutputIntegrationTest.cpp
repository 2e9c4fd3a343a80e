// The virtual display on an Xorg server with spare outputs (the dummy
// driver): the display takes one, so the pointer can enter it; it mirrors
// and extends with the output in tow, stays a virtual display beside the
// server's own, and when it ends the output is dark and free again and the
// mode made for it is gone.

#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>

#include "display/ReceiverBackedVirtualDisplaySession.hpp"
#include "display/VirtualDisplayModeMemory.hpp"
#include "display/x11/X11DisplayConfiguration.hpp"
#include "display/x11/X11VirtualDisplayPlatform.hpp"
#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/x11/X11Server.hpp"
#include "platform/x11/X11ServerOutputs.hpp"
#include "tests/display/DisplayTestSupport.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XorgDummyServer.hpp"

namespace tarnwick {
namespace {

using x11::Reply;

// Where the server put the pointer sent to (x, y).
std::string warpTo(x11::Server& server, int16_t x, int16_t y) {
    xcb_connection_t* c = server.connection();
    xcb_warp_pointer(c, XCB_NONE, server.root(), 0, 0, 0, 0, x, y);
    Reply<xcb_query_pointer_reply_t> reply{xcb_query_pointer_reply(c, xcb_query_pointer(c, server.root()), nullptr)};
    return reply ? std::to_string(reply->root_x) + "," + std::to_string(reply->root_y) : "nowhere";
}

struct OutputState {
    x11::Crtc crtc = 0;
    std::string crtcShows;  // "WxH+X+Y", empty when dark
    std::vector<std::string> modeNames;
};

OutputState outputState(x11::Server& server, x11::Output output) {
    xcb_connection_t* c = server.connection();
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources{xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, server.root()), nullptr)};
    Reply<xcb_randr_get_output_info_reply_t> info{
        xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr)};
    OutputState state;
    if (!resources || !info) return state;
    auto nameOf = [&](uint32_t mode) {
        const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.value);
        const uint8_t* names = xcb_randr_get_screen_resources_current_names(resources.value);
        for (int i = 0; i < resources->num_modes; names += modes[i].name_len, ++i)
            if (modes[i].id == mode) return std::string(reinterpret_cast<const char*>(names), modes[i].name_len);
        return std::string("(gone)");
    };
    const auto* modes = xcb_randr_get_output_info_modes(info.value);
    for (int i = 0; i < xcb_randr_get_output_info_modes_length(info.value); ++i) state.modeNames.push_back(nameOf(modes[i]));
    state.crtc = info->crtc;
    if (info->crtc == XCB_NONE) return state;
    Reply<xcb_randr_get_crtc_info_reply_t> crtc{
        xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, info->crtc, XCB_CURRENT_TIME), nullptr)};
    if (crtc && crtc->mode != XCB_NONE)
        state.crtcShows = std::to_string(crtc->width) + "x" + std::to_string(crtc->height) + "+" +
                          std::to_string(crtc->x) + "+" + std::to_string(crtc->y);
    return state;
}

// Whether the server still knows a mode of that name.
bool serverHasMode(x11::Server& server, const std::string& name) {
    xcb_connection_t* c = server.connection();
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources{xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, server.root()), nullptr)};
    if (!resources) return false;
    const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.value);
    const uint8_t* names = xcb_randr_get_screen_resources_current_names(resources.value);
    for (int i = 0; i < resources->num_modes; names += modes[i].name_len, ++i)
        if (std::string(reinterpret_cast<const char*>(names), modes[i].name_len) == name) return true;
    return false;
}

// Each output's modes, by name.
std::map<x11::Output, std::vector<std::string>> modesOfOutputs(x11::Server& server) {
    xcb_connection_t* c = server.connection();
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources{xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, server.root()), nullptr)};
    std::map<x11::Output, std::vector<std::string>> all;
    if (!resources) return all;
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.value);
    for (int i = 0; i < resources->num_outputs; ++i) all[outputs[i]] = outputState(server, outputs[i]).modeNames;
    return all;
}

// A session that makes the studio's 5K display on the dummy driver's server.
struct StudioDisplay {
    explicit StudioDisplay(const std::string& display) : platform(X11VirtualDisplayPlatform::connect(display)) {
        services.platform = platform;
        services.clock = {[] { return uptimeSeconds(); }, [](double, std::function<void()>) {}};
        services.defaults = UserDefaults::ephemeral();
        services.modeMemory = &memory;
        session = std::make_shared<ReceiverBackedVirtualDisplaySession>(services);
        request.profile = testing::studioProfile();
        request.identity = "service:Tarnwick Studio";
    }
    bool create() {
        testing::TestHostOff real;
        return session->createDisplay(request);
    }
    std::shared_ptr<X11VirtualDisplayPlatform> platform;
    VirtualDisplayModeMemory memory{UserDefaults::ephemeral()};
    VirtualDisplayServices services;
    std::shared_ptr<ReceiverBackedVirtualDisplaySession> session;
    ReceiverBackedVirtualDisplaySession::CreateRequest request;
};

// The dummy driver's server with a 1920 × 1080 screen, and the studio's display on it.
struct StudioOnDummy {
    testing::XorgDummyServer xorg{8192, 4096};
    std::unique_ptr<testing::XScreenSize> screen;
    std::unique_ptr<StudioDisplay> studio;
    std::shared_ptr<x11::Server> server;

    // Empty once everything is up; otherwise what is not.
    std::string start() {
        screen = std::make_unique<testing::XScreenSize>(xorg.display(), 1920, 1080);
        if (!screen->ok()) return screen->failure();
        studio = std::make_unique<StudioDisplay>(xorg.display());
        server = x11::Server::connect(xorg.display());
        return studio->platform && server ? "" : "no RandR 1.5 connection";
    }
};

TEST(X11DisplayOnSpareOutput, TheDisplayTakesASpareOutputThePointerEntersAndItIsGivenBackAtTheEnd) {
    StudioOnDummy desk;
    if (!desk.xorg.started()) GTEST_SKIP() << desk.xorg.failure();
    ASSERT_EQ(desk.start(), "");
    auto& xorg = desk.xorg;
    auto& server = desk.server;
    auto& session = desk.studio->session;
    const auto modesBefore = modesOfOutputs(*server);
    testing::LogRecorder logs;
    ASSERT_TRUE(desk.studio->create());
    const DisplayID id = session->displayID();
    EXPECT_FALSE(logs.contains("the pointer cannot enter it"));

    // Two displays: the server's own and ours, which lists one output.
    const auto monitors = server->monitors();
    ASSERT_EQ(monitors.size(), 2u);
    const auto ours = server->monitor(id);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->nameText, "Studio · 5K");
    EXPECT_EQ((std::array<int64_t, 4>{ours->x, ours->y, ours->width, ours->height}),
              (std::array<int64_t, 4>{1920, 0, 5120, 2880}));
    ASSERT_EQ(ours->outputs.size(), 1u);
    const x11::Output output = ours->outputs.front();
    for (const auto& m : monitors) {
        if (m.name != id) {
            EXPECT_EQ(std::count(m.outputs.begin(), m.outputs.end(), output), 0);
        }
    }
    auto state = outputState(*server, output);
    EXPECT_EQ(state.crtcShows, "5120x2880+1920+0");
    EXPECT_TRUE(serverHasMode(*server, "tarnwick-5120x2880"));
    EXPECT_EQ(warpTo(*server, 1920 + 3000, 2000), "4920,2000");

    // Mirrored it shows the main display's rectangle, on its output, and the
    // main display is still the server's own; extended it is back beside it.
    auto displays = X11DisplayConfiguration::connect(xorg.display(), X11DisplayConfiguration::Changes::allowed);
    ASSERT_TRUE(displays);
    const DisplayID main = displays->mainDisplayID();
    ASSERT_NE(main, id);
    {
        auto mirror = displays->beginConfiguration();
        ASSERT_TRUE(mirror);
        ASSERT_EQ(mirror->configureMirror(id, main), displayConfigurationSuccess);
        ASSERT_EQ(mirror->complete(DisplayConfigureOption{}), displayConfigurationSuccess);
    }
    EXPECT_EQ(displays->bounds(id), (DisplayRect{0, 0, 1920, 1080}));
    EXPECT_EQ(displays->mirrorsDisplay(id), main);
    EXPECT_EQ(displays->mainDisplayID(), main);
    EXPECT_EQ(outputState(*server, output).crtcShows, "1920x1080+0+0");
    EXPECT_FALSE(serverHasMode(*server, "tarnwick-5120x2880")) << "the made mode outlived its use";
    {
        auto extend = displays->beginConfiguration();
        ASSERT_TRUE(extend);
        ASSERT_EQ(extend->configureMirror(id, std::nullopt), displayConfigurationSuccess);
        ASSERT_EQ(extend->complete(DisplayConfigureOption{}), displayConfigurationSuccess);
    }
    EXPECT_EQ(displays->bounds(id), (DisplayRect{1920, 0, 5120, 2880}));
    EXPECT_EQ(displays->mirrorsDisplay(id), 0u);
    EXPECT_EQ(outputState(*server, output).crtcShows, "5120x2880+1920+0");
    ASSERT_EQ(server->monitors().size(), 2u);
    // Placed to the left, the display moves the main display's output right.
    {
        auto left = displays->beginConfiguration();
        ASSERT_TRUE(left);
        ASSERT_EQ(left->configureOrigin(id, -5120, 0), displayConfigurationSuccess);
        ASSERT_EQ(left->complete(DisplayConfigureOption{}), displayConfigurationSuccess);
    }
    EXPECT_EQ(displays->bounds(main), (DisplayRect{5120, 0, 1920, 1080}));
    EXPECT_EQ(outputState(*server, output).crtcShows, "5120x2880+0+0");

    // At the end the main display's output is back at the top left.
    session->destroyDisplay();
    EXPECT_EQ(displays->bounds(main), (DisplayRect{0, 0, 1920, 1080}));
    EXPECT_FALSE(server->monitor(id));
    state = outputState(*server, output);
    EXPECT_EQ(state.crtc, 0u) << "the output still has a CRTC";
    EXPECT_EQ(state.modeNames, modesBefore.at(output));
    EXPECT_FALSE(serverHasMode(*server, "tarnwick-5120x2880"));
    EXPECT_EQ(server->monitors().size(), 1u);
    EXPECT_EQ(server->screenSize().width, 1920u);
}

// The dummy driver calls an output connected once it was lit: each next
// display still takes the output the last one gave back (the pointer enters
// it), and between them no output but the screen's is lit.
TEST(X11DisplayOnSpareOutput, EachNextDisplayTakesTheOutputTheLastOneGaveBack) {
    StudioOnDummy desk;
    if (!desk.xorg.started()) GTEST_SKIP() << desk.xorg.failure();
    ASSERT_EQ(desk.start(), "");
    auto& server = desk.server;
    auto& studio = *desk.studio;
    std::optional<x11::Output> first;
    for (int display = 1; display <= 3; ++display) {
        SCOPED_TRACE("display " + std::to_string(display));
        ASSERT_TRUE(studio.create());
        const auto ours = server->monitor(studio.session->displayID());
        ASSERT_TRUE(ours && ours->outputs.size() == 1u);
        if (!first) first = ours->outputs.front();
        EXPECT_EQ(ours->outputs.front(), *first) << "a new output for each display";
        EXPECT_EQ(warpTo(*server, 1920 + 3000, 2000), "4920,2000");
        studio.session->destroyDisplay();
        EXPECT_EQ(outputState(*server, *first).crtcShows, "");
        EXPECT_EQ(server->monitors().size(), 1u);
        // A client that lists the screens as xrandr does has the driver probe
        // its outputs again: the one just lit now reads as connected.
        xcb_connection_t* c = server->connection();
        std::free(xcb_randr_get_screen_resources_reply(c, xcb_randr_get_screen_resources(c, server->root()), nullptr));
    }
}

}  // namespace
}  // namespace tarnwick
