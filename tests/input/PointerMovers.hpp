#pragma once
// The pointer moved in turn by the relay's injection and by other clients,
// for the watches that must tell the relay's own motion from the rest: the
// relay's XTest motion (counted, also a move to where the pointer already
// is), xdotool's warp (no raw event at all) and its XTest motion, and XTest
// motion of a client of the test's own. After each move `lastIs` hears where
// the pointer went and whether the move was the relay's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "input/InjectionBackend.hpp"
#include "tests/input/FakePointer.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::inputtest {

// `lastIs` waits for the move and checks it (x, y, the relay's own).
inline void movePointerInTurns(const std::string& display, const std::shared_ptr<InjectionBackend>& relay,
                               const std::function<void(double x, double y, bool own)>& lastIs) {
    ASSERT_TRUE(testing::hasProgram("xdotool")) << "xdotool is missing (scripts/setup installs it)";
    const auto relayMoves = [&](double x, double y) {
        SyntheticEvent move;
        move.type = SyntheticEventType::mouseMoved;
        move.point = {x, y};
        relay->post(move);
        relay->pointerLocation();  // a round trip: the server has taken the motion
    };
    const auto xdotool = [&](const std::string& command) {
        ASSERT_EQ(std::system(("DISPLAY=" + display + " xdotool " + command).c_str()), 0) << command;
    };
    relayMoves(321, 123);
    lastIs(321, 123, true);
    xdotool("mousemove 400 200");  // a warp: no raw event at all
    lastIs(400, 200, false);
    relayMoves(420, 220);
    lastIs(420, 220, true);
    xdotool("mousemove_relative 30 30");  // XTest motion of another client
    lastIs(450, 250, false);
    relayMoves(500, 300);
    relayMoves(500, 300);  // where it already is
    lastIs(500, 300, true);
    FakePointer fake(display);
    fake.moveTo(600, 400);
    lastIs(600, 400, false);
    relayMoves(700, 500);
    lastIs(700, 500, true);
}

}  // namespace tarnwick::inputtest
