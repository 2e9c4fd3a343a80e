/*
 * Answers the queries of auto-connect from public fields, or with a fixed value, and records what
 * it is told to do. A dial does not make the session connected: the test, or its hook, calls
 * setState() for that. Writing `connected` or `streaming` directly changes the answers without
 * telling the watch.
 */
#pragma once
// The session auto-connect follows, scripted by the test: its link facts, its
// dials counted, its state set by hand and told to the watch. `onConnect`, when
// set, also runs at each dial (an integration test dials a real peer there).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "autoconnect/AutoConnectSession.hpp"

namespace tarnwick::testing {

class ScriptedSession : public AutoConnectSession {
public:
    std::string id() const override { return "session-1"; }
    bool isConnected() const override { return connected; }
    bool isStreaming() const override { return streaming; }
    // Mutable because the pre-check that fills it is const.
    mutable std::vector<int> checkedReasons;  // the dial reasons of the pre-checks
    std::string receiverIP() const override { return receiver; }
    std::string localInterfaceIP() const override { return local; }
    TransportKind transportKind() const override { return transport; }
    std::string selectedReceiverID() const override { return selected; }
    std::optional<std::string> identityPinKey() const override { return std::nullopt; }
    std::string captureSourceName() const override { return "desktopMirror"; }
    std::string capturePresetName() const override { return "native5k"; }
    CaptureProfile captureProfile() const override { return profile; }
    void applyCaptureProfile(const CaptureProfile& p) override {
        profile = p;
        // Counts calls, so applying an equal profile again still shows.
        ++profilesApplied;
    }
    bool stoppedForLinkPathChange() const override { return stoppedForPathChange; }
    bool wakeOnConnect() const override { return false; }
    bool reportsPicture() const override { return false; }
    std::optional<PairingBlock> autoConnectPairingCheck(int reason) const override {
        // Recorded before the answer, so a check that returns a block is in the list too.
        checkedReasons.push_back(reason);
        return preCheck;
    }
    void publishPairingBlock(const PairingBlock& block) override {
        // Stored before the watch is told, so a callback that asks hasPairingBlock() already gets
        // true. Clearing the block later tells nobody.
        shownBlock = block;
        if (watcher.pairingBlocked) watcher.pairingBlocked(block);
    }
    bool watchOnIMacActive() const override { return watching; }
    bool watchHoldsReconnect() const override { return watchInhibits; }
    bool hasPairingBlock() const override { return shownBlock.has_value(); }
    void clearPairingBlock() override { shownBlock.reset(); }
    // Takes over the addresses and the transport only; the selected receiver stays until
    // setSelectedReceiverID() is called.
    void pointAt(const AutoConnectLookup::Target& t) override {
        receiver = t.receiver;
        local = t.local;
        transport = t.transport;
    }
    void setSelectedReceiverID(const std::string& id) override { selected = id; }
    void connect(bool) override {
        // Counted before the hook runs, so the hook sees its own dial in the number.
        ++dials;
        if (onConnect) onConnect();
    }
    // Goes through setState(), so the watch hears of the teardown, even when the session was
    // already down.
    void teardown() override { setState(false, false); }
    std::shared_ptr<void> watch(Watch w) override {
        // One watch at a time: a new one replaces the last. The returned handle is a placeholder,
        // and releasing it does not remove the callbacks, so what they capture must live as long
        // as the test changes the state.
        watcher = std::move(w);
        return std::make_shared<int>(0);
    }
    void setState(bool isConnected, bool isStreaming) {
        // Both flags are set before the callback, so the watcher never reads a half-changed pair.
        // There is no comparison with the old values: repeating a state notifies again.
        connected = isConnected;
        streaming = isStreaming;
        if (watcher.stateChanged) watcher.stateChanged();
    }

    bool connected = false, streaming = false, watching = false, watchInhibits = false;
    bool stoppedForPathChange = false;
    CaptureProfile profile;
    int profilesApplied = 0;
    std::string receiver, local, selected = "iMac|169.254.10.2";
    TransportKind transport = TransportKind::thunderboltBridge;
    std::optional<PairingBlock> preCheck, shownBlock;
    int dials = 0;
    std::function<void()> onConnect;
    Watch watcher;
};

}  // namespace tarnwick::testing
