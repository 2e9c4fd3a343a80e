#pragma once
// The `tarnwick` program taking the receiver's keyboard and pointer over an
// encrypted link, as the app's input tests need it: the pairing-keys rig
// (KeyringAppRig, on Xvfb or another X server of the same shape) with the
// loopback receiver and pairing on, and the receiver peer on 127.0.0.1:54321
// with the given display. pair() has the person confirm the code on the
// setup walk's pairing page (Return through XTest); a later start of the app
// in the same home reconnects to the peer, which remembers the pairing,
// without the person. Call it from a process already in its own network
// (enterPrivateNetwork).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tests/app/KeyringAppRig.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"

namespace tarnwick::testing {

template <class XServer>
struct PairedInputRig : KeyringAppRigOn<XServer> {
    std::unique_ptr<peer::ReceiverPeer> peer;
    // The receiver's display as the peer describes it, and more fields of its
    // profile ("\"promptRelay\":1,").
    peer::StandInDisplay display{"Den", 1920, 1080, 2};
    std::string offers;

    // Empty when the machine has what the rig needs; otherwise why not.
    std::string skipReason() { return this->prepare(); }

    // Starts the peer, then sizes the screen and starts the app.
    void start() {
        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        Bytes profile = peer::standInDisplayProfile(display);
        const std::string offer = "{" + offers;
        profile.erase(profile.begin());
        profile.insert(profile.begin(), offer.begin(), offer.end());
        config.displayProfile = profile;
        peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
        ASSERT_TRUE(peer->start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;
        KeyringAppRigOn<XServer>::start(arguments(), "\t\"app.tarnwick.preferences.loopbackReceiver\": {\"bool\": true},\n"
                                 "\t\"app.tarnwick.preferences.pairing\": {\"bool\": true}");
    }

    // Starts the app again, after it ended, in the same home.
    void launchApp() { this->launch(arguments()); }

    // The person confirms the code on the walk; empty once the link is
    // encrypted, otherwise what went wrong. `walk` learns the walk's window.
    std::string pair(std::optional<uint32_t>* walk = nullptr) {
        using namespace std::chrono_literals;
        Person person(this->xvfb.display());
        if (!person.ok()) return "the person cannot reach the X server";
        std::optional<xcb_window_t> window;
        for (auto until = std::chrono::steady_clock::now() + 30s; !window && std::chrono::steady_clock::now() < until;) {
            if (this->app->standardError().find("[setup] the walk shows the code to compare") != std::string::npos)
                window = person.windowWithRole("mac-setup");
            if (!window && this->app->waitForExit(100ms)) break;
        }
        if (!window)
            return "no walk showing the code among " + person.titles() + "\npeer: " + peer->log() + "\n" + this->tail();
        if (!peer->waitUntil([&] { return peer->code().has_value(); }, 10s)) return "no code at the peer: " + peer->log();
        if (peer->established()) return "the link is encrypted before the person confirms";
        // The pointer rests on the walk (a move of the relay needs room to its right).
        person.pointAt(*window, 100, 100);
        if (!person.pressIn(*window, kReturn)) return "Return cannot be pressed";
        if (walk) *walk = *window;
        return encrypted();
    }

    // Empty once the peer holds an encrypted link, on a connection after the
    // first `connectionsBefore`; otherwise what went wrong.
    std::string encrypted(size_t connectionsBefore = 0) {
        using namespace std::chrono_literals;
        if (peer->waitUntil([&] { return peer->connectionsSeen() > connectionsBefore && peer->established(); }, 20s))
            return {};
        return "no encrypted link\npeer: " + peer->log() + "\n" + this->tail();
    }

private:
    static std::vector<std::string> arguments() {
        return {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network", "--retry", "1"};
    }
};

}  // namespace tarnwick::testing
