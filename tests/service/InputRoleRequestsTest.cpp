// The input-control role moves only through each session's own apply step,
// so the copy that the off-main input reader checks always follows; the iMac's
// switch and let-go requests reach the service's role rules. While a closed
// lid holds a session, the role its opening puts back is the one saved, and
// giving the input to another session leaves that one's input off afterwards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.hpp"
#include "service/PersistedSession.hpp"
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

// A session's own lid override: while the lid is closed it holds the role
// the lid's opening puts back.
struct HeldLid final : SessionLidOverride {
    bool closed = false;
    std::optional<R> held;
    bool isActive() const override { return closed; }
    bool lidClosed() const override { return closed; }
    void sessionStreamingChanged(bool, bool) override {}
    void rememberRole(R role) override { held = role; }
    std::optional<R> previousRole() const override { return held; }
    void end() override {}
    // The lid closes over a session whose input was `before` and gives the iMac the input.
    void close(DisplaySenderSession& session, R before) {
        closed = true;
        held = before;
        session.applyInputControlRole(R::receiverMaster);
    }
};

// Every session the service makes gets a lid override, in the order made.
using Lids = std::shared_ptr<std::vector<std::shared_ptr<HeldLid>>>;
Lids giveEachSessionALid(ServiceFixture& f) {
    auto lids = std::make_shared<std::vector<std::shared_ptr<HeldLid>>>();
    f.setup.sessionHost.neighbours.services.handOff.makeLidOverride = [lids](SessionLidActions) {
        lids->push_back(std::make_shared<HeldLid>());
        return std::shared_ptr<SessionLidOverride>(lids->back());
    };
    return lids;
}

std::string savedRole(const UserDefaults& defaults) {
    const auto data = defaults.dataForKey(kSessionsDefaultsKey);
    if (!data) return {};
    return nlohmann::json::parse(std::string(data->begin(), data->end()))[0].value("inputControlRole", "");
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

// The saved role is the one the lid's opening puts back, never the one a
// closed lid forced in its place.
TEST(InputRoleRequests, TheSavedRoleIsTheOneTheLidsOpeningPutsBack) {
    ServiceFixture f;
    const auto lids = giveEachSessionALid(f);
    auto service = f.start();
    f.pump();
    auto session = service->sessions.get().at(0);
    ASSERT_EQ(lids->size(), 1u);
    auto& lid = *lids->at(0);
    session->setInputControlRole(R::off);
    f.pump();
    ASSERT_EQ(savedRole(*f.defaults), "off");

    lid.close(*session, R::off);
    f.pump();
    ASSERT_EQ(session->pointer.inputControlRole.get(), R::receiverMaster);
    EXPECT_EQ(savedRole(*f.defaults), "off") << "the closed lid's role was saved";

    struct Row {
        const char* what;
        bool closed;
        std::optional<R> held;
        R role;
        std::string saved;
    };
    const Row rows[] = {
        {"a choice made while the lid is closed", true, R::senderMaster, R::receiverMaster, "senderMaster"},
        {"the lid open", false, std::nullopt, R::receiverMaster, "receiverMaster"},
        {"an open lid holds nothing", false, std::nullopt, R::off, "off"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        lid.closed = row.closed;
        lid.held = row.held;
        session->pointer.inputControlRole.set(row.role);
        EXPECT_EQ(PersistedSession::of(*session).inputControlRole, row.saved);
    }
}

// Giving one session the input turns every other one's off, and the role a
// closed lid holds for them too, so that its opening leaves their input off.
TEST(InputRoleRequests, GivingOneSessionTheInputLeavesTheOthersOffAfterTheLid) {
    ServiceFixture f;
    const auto lids = giveEachSessionALid(f);
    auto service = f.start();
    service->addSession(TransportKind::networkLink);
    service->addSession(TransportKind::networkLink);
    f.pump();
    const auto list = service->sessions.get();
    ASSERT_EQ(list.size(), 3u);
    ASSERT_EQ(lids->size(), 3u);
    auto& lid = *lids;
    lid[0]->close(*list[0], R::off);
    lid[1]->close(*list[1], R::receiverMaster);  // this one had the input before the lid closed
    lid[2]->held = R::receiverMaster;             // an open lid: nothing to put back

    service->setInputControlRole(R::receiverMaster, list[0]);
    EXPECT_EQ(rolesOf(*service).published, (std::vector<R>{R::receiverMaster, R::off, R::off}));
    EXPECT_EQ(lid[0]->held, R::receiverMaster) << "the choice outlasts the lid";
    EXPECT_EQ(lid[1]->held, R::off) << "the lid's opening would give this one the input back";
    EXPECT_EQ(lid[2]->held, R::receiverMaster) << "an open lid is left alone";
}
