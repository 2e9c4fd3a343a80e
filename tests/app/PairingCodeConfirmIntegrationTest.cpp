// The pairing code window's buttons reach a real first pairing: a session
// under the mandatory policy dials the receiver peer (which confirms on its
// side at once); the request made for its code gives a model showing that
// code; Confirm pairs the link, and closing the window while the code shows
// cancels the pairing and stops the session. A confirmed code is announced.

#include <gtest/gtest.h>

#include "app/PairingCodeRequests.hpp"
#include "app/SessionPairingPanel.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/session/SessionLinkFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using StageCase = PairingPanelModel::Stage::Case;

class PairingCodeConfirm : public SessionLinkFixture {
protected:
    // Dials, waits for the code and makes the window's model as the app does.
    std::shared_ptr<PairingPanelModel> codeShown() {
        session = makeSession(PairingPolicy::mandatory);
        panel = std::make_shared<SessionPairingPanel>(session, PairingActedPort{}, [this] { ++announced; });
        presenter.defaults = UserDefaults::ephemeral();
        session->connect();
        if (!pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) return nullptr;
        PairingCodeRequests::Request request{panel, {}, true};
        if (!PairingCodeRequests::presentForEnrolment(presenter, request, session->receiverDisplayName())) return nullptr;
        auto model = presenter.models.at(panel->sessionID());
        model->refresh();
        return model;
    }

    std::shared_ptr<DisplaySenderSession> session;
    std::shared_ptr<SessionPairingPanel> panel;
    PairingCodePresenter presenter;
    int announced = 0;
};

TEST_F(PairingCodeConfirm, ConfirmPairsTheLink) {
    if (!startPeer()) GTEST_SKIP() << "the receiver peer cannot listen";
    auto model = codeShown();
    ASSERT_TRUE(model) << peer_->log();
    EXPECT_EQ(model->stage.get().kind, StageCase::code);
    EXPECT_EQ(model->stage.get().text, *session->pairing.pairingCode.get());
    EXPECT_TRUE(panel->runsFirstPairing());

    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(model->confirm());
    EXPECT_EQ(announced, 1) << "the confirmed code is announced to the service's observers";
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingConfirmed.get() && peer_->established(); }, 10.0))
        << peer_->log();
    model->refresh();
    EXPECT_EQ(model->stage.get().kind, StageCase::paired);
    EXPECT_FALSE(panel->runsFirstPairing());
}

TEST_F(PairingCodeConfirm, ClosingTheWindowWhileTheCodeShowsStopsTheSession) {
    if (!startPeer()) GTEST_SKIP() << "the receiver peer cannot listen";
    auto model = codeShown();
    ASSERT_TRUE(model) << peer_->log();
    presenter.dismissAll();
    EXPECT_TRUE(presenter.models.empty());
    ASSERT_TRUE(pumpUntil([&] { return !session->link.isConnected.get() && !session->link.connection; }, 5.0));
    EXPECT_FALSE(session->pairing.pairingConfirmed.get());
    EXPECT_FALSE(peer_->established());
}

}  // namespace
