#pragma once
// What the pairing-code window needs of a sender session and of the service,
// over the real ones: the session's policy, its transport's enrolment status,
// the code's confirmation and the person's cancel. Held weakly: a session that
// is gone answers as the panel's hooks expect (mandatory, not enrolling, false).

#include <functional>
#include <memory>
#include <string>

#include "pairing/PairingCodePanel.hpp"

namespace tarnwick {

class DisplaySenderSession;

// Auto-connect hears that the person answered the pairing block of the session with this id.
using PairingActedPort = std::function<void(const std::string& sessionID)>;

class SessionPairingPanel : public PairingPanelSession {
public:
    // `announce` tells the service's observers that the session changed (a
    // confirmed code).
    explicit SessionPairingPanel(const std::shared_ptr<DisplaySenderSession>& session, PairingActedPort acted = {},
                                 std::function<void()> announce = {});

    PairingPolicy pairingPolicy() override;
    SecureEnrolmentStatus enrolmentStatus() override;
    bool isSecurelyLinked() override;
    bool isConnectedOrTrying() override;
    void userActedOnPairing() override;
    void connect() override;
    bool runsFirstPairing() override;
    bool hasConnection() override;
    void confirmCodeOnConnection() override;
    void announceChange() override {
        if (announce_) announce_();
    }
    // Only while a first pairing runs or a pair-again is expected: the
    // expectation goes and the session stops as a stop by the person.
    void cancelPairingByUser() override;
    void teardown(const std::string& reason) override;
    std::string sessionID() override { return sessionID_; }

private:
    std::weak_ptr<DisplaySenderSession> session_;
    std::string sessionID_;
    PairingActedPort acted_;
    std::function<void()> announce_;
};

// The service's part: matching a discovered receiver needs nothing here, the
// session already has its receiver when a code shows.
class ServicePairingPanel : public PairingPanelService {
public:
    void selectMatchingReceiver(PairingPanelSession&) override {}
};

}  // namespace tarnwick
