#pragma once
// The X screen as a person reads it with the X tools, for the app tests that
// place the virtual display: `xrandr --listmonitors`, `xrandr`'s screen size
// and lit outputs, where `xdotool` lets the pointer go; and how a person puts
// the display left of the screen.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "platform/x11/X11Server.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XorgDummyServer.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::testing {

// Beside the 1920 × 1080 screen, where the peer's 1280 × 800 display stands in Extend.
inline constexpr int kBesideX = 2500, kBesideY = 300;

inline std::string listMonitors(const std::string& display) {
    return commandOutput("DISPLAY=" + display + " xrandr --listmonitors 2>&1");
}

// Where the monitor named `name` stands ("WxH+X+Y"); empty when there is none.
// The name, then straight away its place: "iMac · 1280 × 800" is not "iMac · 1280 × 800 (2)".
inline std::string monitorPlace(const std::string& display, const std::string& name) {
    std::istringstream lines(listMonitors(display));
    const std::regex place("^ *[0-9]+: [+*]*" + std::regex_replace(name, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           R"( (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, place)) return m[1].str() + "x" + m[2].str() + "+" + m[3].str() + "+" + m[4].str();
    }
    return {};
}

// The virtual display's line of `xrandr --listmonitors` (the one that is not primary).
inline std::string virtualMonitorLine(const std::string& display) {
    std::istringstream lines(listMonitors(display));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("Monitors", 0) != 0 && line.find(": ") != std::string::npos && line.find('*') == std::string::npos)
            return line;
    return {};
}

// Where the screen's own output stands, "x,y".
inline std::string screenOrigin(const std::string& display) {
    auto server = x11::Server::connect(display);
    if (!server) return "no X server";
    for (const auto& m : server->monitors())
        if (m.primary) return std::to_string(m.x) + "," + std::to_string(m.y);
    return "no screen";
}

// What a person reads of the screen: the monitors, the screen's current size
// ("current 1920 x 1080"), the outputs that show something, and where the
// pointer stops when sent to (x, y) (beside the screen, say).
inline std::string screenAsRead(const std::string& display, int x, int y) {
    const std::string xrandr = commandOutput("DISPLAY=" + display + " xrandr 2>&1");
    std::smatch current;
    std::string text = listMonitors(display);
    if (std::regex_search(xrandr, current, std::regex("current [0-9]+ x [0-9]+"))) text += current.str() + "\n";
    std::istringstream lines(xrandr);
    std::string line;
    static const std::regex lit("^\\S+ (dis)?connected( primary)? [0-9]+x[0-9]+\\+[0-9]+\\+[0-9]+");
    while (std::getline(lines, line))
        if (std::regex_search(line, lit)) text += "lit: " + line.substr(0, line.find(" (")) + "\n";
    const std::string pointer = commandOutput("DISPLAY=" + display + " xdotool mousemove " + std::to_string(x) + " " +
                                              std::to_string(y) + " getmouselocation 2>&1");
    std::smatch at;
    text += "pointer: " + (std::regex_search(pointer, at, std::regex("x:-?[0-9]+ y:-?[0-9]+")) ? at.str() : pointer);
    return text;
}

// How a person puts the iMac's display to the left of the screen. On a
// server with a spare output: `xrandr --output <its output> --left-of
// <the screen's>`. On Xvfb, whose one output xrandr always keeps at the top
// left, as a desktop's display settings do: the screen's output moved right
// and the display set where it stood.
inline void putLeftOfTheScreen(const std::string& display, XorgDummyServer*, int) {
    const std::string line = virtualMonitorLine(display);
    const std::string output = line.substr(line.find_last_of(' ') + 1);
    ASSERT_EQ(output.rfind("DUMMY", 0), 0u) << line;
    commandOutput("DISPLAY=" + display + " xrandr --output " + output + " --left-of DUMMY0 2>&1");
}
inline void putLeftOfTheScreen(const std::string& display, XvfbServer*, int width) {
    auto server = x11::Server::connect(display);
    ASSERT_TRUE(server);
    for (auto m : server->monitors()) {
        if (m.primary) {
            ASSERT_FALSE(m.outputs.empty());
            ASSERT_TRUE(server->moveOutput(m.outputs.front(), width, 0));
        }
    }
    for (auto m : server->monitors())
        if (!m.primary && m.outputs.empty()) {
            m.x = 0;
            m.y = 0;
            ASSERT_TRUE(server->setMonitor(m));
        }
}

}  // namespace tarnwick::testing
