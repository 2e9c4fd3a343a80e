// The input-control role moves only through each session's own apply step,
// so the copy that the off-main input reader checks always follows; the iMac's
// switch and let-go requests reach the service's role rules.
#include <gtest/gtest.h>

#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using R = InputControlRole;

R offMainRole(const DisplaySenderSession& s) {
    std::lock_guard lock(s.inbound.injection->lock);
    return s.inbound.injection->role;
}

struct Roles {
    std::vector<R> published;
    std::vector<R> offMain;
};

Roles rolesOf(const DisplaySenderService& service) {
    Roles out;
    for (const auto& s : service.sessions.get()) {
        out.published.push_back(s->pointer.inputControlRole.get());
        out.offMain.push_back(offMainRole(*s));
    }
    return out;
}

}  // namespace

TEST(InputRoleRequests, TheOffMainCopyFollowsEveryRoleChangeAndTheIMacsRequestsMoveTheRole) {
    ServiceFixture f;
    auto service = f.start();
    service->addSession(TransportKind::networkLink);
    service->addSession(TransportKind::networkLink);
    auto list = service->sessions.get();
    ASSERT_EQ(list.size(), 3u);
    for (const auto& s : list) s->link.isConnected.set(true);
    const auto& relayOf = [](const std::shared_ptr<DisplaySenderSession>& s) -> const SessionInputRelayPort& {
        return s->host().neighbours.inputRelay;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<R> expected;
    };
    const Step steps[] = {
        {"the person gives the second iMac control", [&] { service->setInputControlRole(R::receiverMaster, list[1]); },
         {R::off, R::receiverMaster, R::off}},
        {"the driving iMac asks for the next one", [&] { relayOf(list[1]).switchTarget(1); },
         {R::off, R::off, R::receiverMaster}},
        {"the next one wraps to the first", [&] { relayOf(list[2]).switchTarget(1); },
         {R::receiverMaster, R::off, R::off}},
        {"backwards from the first wraps to the last", [&] { relayOf(list[0]).switchTarget(-1); },
         {R::off, R::off, R::receiverMaster}},
        {"the driving iMac lets go", [&] { relayOf(list[2]).deactivateInputControl(); }, {R::off, R::off, R::off}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const auto roles = rolesOf(*service);
        EXPECT_EQ(roles.published, step.expected);
        EXPECT_EQ(roles.offMain, step.expected) << "the off-main reader's copy went stale";
    }
}

TEST(InputRoleRequests, RequestsAfterTheServiceIsGoneDoNothing) {
    ServiceFixture f;
    auto service = f.start();
    auto session = service->sessions.get().at(0);
    session->pointer.inputControlRole.set(R::senderMaster);
    service.reset();
    f.service.reset();
    session->host().neighbours.inputRelay.switchTarget(1);
    session->host().neighbours.inputRelay.deactivateInputControl();
    EXPECT_EQ(session->pointer.inputControlRole.get(), R::senderMaster);
}
