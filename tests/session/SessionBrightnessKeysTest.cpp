// The receiver's brightness keys on this computer: a running brightness tap
// takes the step while the pointer is over the streamed display; otherwise
// the session presses the same auxiliary key here through its key dispatch.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "protocol/InputMessages.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/input/EncryptedLaneFixture.hpp"
#include "tests/session/SessionUnitHost.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class SessionBrightnessKeys : public SessionOnUnitHost {
protected:
    void SetUp() override {
        SessionOnUnitHost::SetUp();
        host_.neighbours.inputRelay.stepBrightness = [this](int step) {
            steps_.push_back(step);
            return tapTakes_;
        };
        host_.neighbours.inputRelay.postAuxKey = [this](int keyCode) { pressed_.push_back(keyCode); };
    }

    // A session whose sealed link lets the receiver's input through.
    std::shared_ptr<DisplaySenderSession> sealedSession() {
        auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        session->pointer.inputControlRole.set(InputControlRole::receiverMaster);
        session->pairing.secureSession = SecureSession::make(true);
        lane_ = std::make_unique<inputtest::EncryptedLane>(session->pairing.secureSession->transportPointer());
        return session;
    }

    static Bytes brightnessKey(uint16_t keyCode) {
        MonitorInputEvent event;
        event.kind = "brightnessKey";
        event.keyCode = keyCode;
        return event.toJson();
    }

    std::unique_ptr<inputtest::EncryptedLane> lane_;
    bool tapTakes_ = false;
    std::vector<int> steps_, pressed_;
};

TEST_F(SessionBrightnessKeys, AKeyNoTapTookIsPressedHere) {
    struct Case {
        const char* name;
        uint16_t keyCode;
        bool tapTakes;
        std::vector<int> steps, pressed;
    };
    const Case cases[] = {
        {"brighter, over the streamed display", 2, true, {1}, {}},
        {"darker, over the streamed display", 3, true, {-1}, {}},
        {"brighter, elsewhere", 2, false, {1}, {2}},
        {"darker, elsewhere", 3, false, {-1}, {3}},
        {"not a brightness key", 7, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        steps_.clear();
        pressed_.clear();
        tapTakes_ = c.tapTakes;
        auto session = sealedSession();
        session->applyRemoteInputEvent(brightnessKey(c.keyCode));
        EXPECT_EQ(steps_, c.steps);
        EXPECT_EQ(pressed_, c.pressed);
    }
}

// The dispatch is the session's own closure: a test (or a watch episode) may
// replace it, and the relay's post is what it starts as.
TEST_F(SessionBrightnessKeys, TheKeyDispatchStartsAsTheRelaysPostAndCanBeReplaced) {
    auto session = sealedSession();
    ASSERT_TRUE(session->forward.auxKeyDispatch);
    session->forward.auxKeyDispatch(2);
    EXPECT_EQ(pressed_, std::vector<int>{2});
    std::vector<int> replaced;
    session->forward.auxKeyDispatch = [&replaced](int keyCode) { replaced.push_back(keyCode); };
    session->applyRemoteInputEvent(brightnessKey(3));
    EXPECT_EQ(replaced, std::vector<int>{3});
    EXPECT_EQ(pressed_, std::vector<int>{2}) << "the relay's post is no longer called";
}

}  // namespace
