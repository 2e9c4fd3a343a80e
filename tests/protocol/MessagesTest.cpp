/*
 * Pins the JSON form and the acceptance rules of the small protocol records by feeding literal
 * text to the readers and checking what the builders write. fromJson reads text that should be
 * good, while decodeJsonRecord gives a result that tests false for text that breaks a rule.
 * Several builders take a version number or a flag as a gate and return an empty result when it is
 * closed, so the tests try both sides. Some checks compare the exact text, where key order counts;
 * others go through keysOf, where only the presence of keys does.
 */
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/Json.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/MonitorPresentFeedback.hpp"
#include "protocol/ShowOnIMacWire.hpp"

using namespace tarnwick;

namespace {
// Collects the top-level key names, so order and values drop out of the comparison but a missing
// or extra key still fails it. That is how the tests below show that an empty optional leaves no
// key at all. Text that is not JSON makes the parser throw, which fails the calling test.
std::set<std::string> keysOf(const Bytes& b) {
    std::set<std::string> keys;
    const auto json = nlohmann::json::parse(b.begin(), b.end());
    for (const auto& [k, v] : json.items()) keys.insert(k);
    return keys;
}
}  // namespace

TEST(InputMessagesTest, InputEventReading) {
    auto key = MonitorInputEvent::fromJson(bytesOf(R"({"kind":"keyUp","keyCode":36})"));
    MonitorInputEvent expected;
    expected.kind = "keyUp";
    expected.keyCode = 36;
    EXPECT_EQ(key, expected);
    // Each text breaks one rule: no kind, a key code too large, a negative one, a fraction in dx,
    // and an array in place of an object.
    for (const char* bad : {R"({"keyCode":36})", R"({"kind":"keyUp","keyCode":70000})", R"({"kind":"keyUp","keyCode":-1})",
                            R"({"kind":"move","dx":1.5})", "[]"})
        EXPECT_FALSE(decodeJsonRecord<MonitorInputEvent>(bytesOf(bad))) << bad;

    // The same bytes are read as two record types. The plain event must put up with clickCount,
    // which only the button record returns.
    const auto down = bytesOf(R"({"kind":"leftDown","clickCount":2})");
    EXPECT_EQ(MonitorInputEvent::fromJson(down).kind, "leftDown");
    EXPECT_EQ(MonitorInputButtonEvent::fromJson(down).clickCount, 2);
    EXPECT_EQ(MonitorInputButtonEvent::fromJson(bytesOf(R"({"kind":"leftUp"})")).clickCount, std::nullopt);
    EXPECT_TRUE(MonitorInputButtonEvent::isButtonKind("otherUp"));
    EXPECT_FALSE(MonitorInputButtonEvent::isButtonKind("leftDrag"));

    // The two scroll texts differ only in momentum, and its value is 0, so it is the presence of
    // the field that makes a pixel scroll. A phase alone does not.
    auto line = MonitorInputEvent::fromJson(bytesOf(R"({"kind":"scroll","pointX":1,"pointY":2,"phase":1})"));
    EXPECT_FALSE(line.isPixelScroll());
    auto pixel = MonitorInputEvent::fromJson(bytesOf(R"({"kind":"scroll","pointX":1,"pointY":2,"phase":1,"momentum":0})"));
    EXPECT_TRUE(pixel.isPixelScroll());
    // Each axis picks its source separately: X has a precise value and uses 0.5, Y has none and
    // falls back to the whole number 3.
    auto move = MonitorInputEvent::fromJson(bytesOf(R"({"kind":"move","preciseDX":0.5,"dy":3})"));
    EXPECT_EQ(move.motionX(), 0.5);
    EXPECT_EQ(move.motionY(), 3.0);
    EXPECT_EQ(MonitorInputEvent::fromJson(move.toJson()), move);
}

TEST(InputMessagesTest, CursorRecord) {
    CursorSample s;
    s.boundsWidth = 1920;
    s.boundsHeight = 1080;
    s.pointerX = 1920;
    s.pointerY = 540;
    s.cursorLaneVersion = 2;
    // This preset doubles the 1920 by 1080 bounds, so 1920 becomes 3840 and 540 becomes 1080. A
    // pointer exactly on the far edge still counts as visible.
    auto edge = makeCursor(s, DisplayCapturePreset::crisp2160p60);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->x, 3840);
    EXPECT_EQ(edge->y, 1080);
    EXPECT_TRUE(edge->visible);
    // Lane version 2 writes no buttons key; the version 3 sample below must have both buttons and
    // eventUs set.
    EXPECT_EQ(keysOf(edge->toJson()), (std::set<std::string>{"x", "y", "width", "height", "visible", "type", "large", "t", "s"}));

    // One step past the edge would scale to 3842. The position is held at 3840 and the cursor is
    // marked hidden instead of being dropped.
    s.pointerX = 1921;
    s.cursorLaneVersion = 3;
    auto beyond = makeCursor(s, DisplayCapturePreset::crisp2160p60);
    EXPECT_EQ(beyond->x, 3840);
    EXPECT_FALSE(beyond->visible);
    EXPECT_TRUE(beyond->buttons && beyond->eventUs);

    // A zero width leaves nothing to scale by, so no cursor is made.
    s.boundsWidth = 0;
    EXPECT_FALSE(makeCursor(s, DisplayCapturePreset::crisp2160p60));
    EXPECT_FALSE(decodeJsonRecord<MonitorCursor>(
        bytesOf(R"({"x":1,"y":1,"width":1,"height":1,"visible":true,"type":0,"large":false,"buttons":300})")));
}

TEST(InputMessagesTest, ControlModeAndRequests) {
    TrackpadChoices trackpad{1, 1, 0, 1, 1};
    // The lease is passed in here too, yet the off role writes no watch keys. Compare the
    // senderMaster call below, where the same lease becomes three keys.
    auto off = makeInputControlMode(InputControlRole::off, std::string("fn"), true, trackpad, WatchInputLease{1, 2, 3});
    EXPECT_EQ(keysOf(off.toJson()), (std::set<std::string>{"mode", "trackpadSync", "desktopSwipeKey"}));
    auto master = makeInputControlMode(InputControlRole::receiverMaster, std::nullopt, true, trackpad, std::nullopt);
    EXPECT_EQ(master.naturalScroll, 1);
    EXPECT_EQ(master.mode, "receiverMaster");
    // With the flag false, the trackpad choices passed in leave no key behind, not even
    // trackpadSync.
    auto watch = makeInputControlMode(InputControlRole::senderMaster, std::nullopt, false, trackpad, WatchInputLease{1, 2, 3});
    EXPECT_EQ(keysOf(watch.toJson()), (std::set<std::string>{"mode", "watchSession", "watchGeneration", "watchToken"}));

    // Off is a real request carrying 0, which is not the same as the empty result that a missing,
    // zero or negative version gives below.
    EXPECT_EQ(makePointerSmoothingRequest(PointerSmoothing::off, 1)->pointerSmoothingMs, 0);
    EXPECT_EQ(makePointerSmoothingRequest(PointerSmoothing::on, 1)->pointerSmoothingMs, 4);
    EXPECT_EQ(makePointerSmoothingRequest(PointerSmoothing::more, 1)->pointerSmoothingMs, 8);
    for (auto version : {std::optional<int64_t>{}, std::optional<int64_t>{0}, std::optional<int64_t>{-1}})
        EXPECT_FALSE(makePointerSmoothingRequest(PointerSmoothing::on, version));

    // The last two arguments gate different things: 0 in the first stops the whole request, while
    // 0 in the second only drops the flag and still lets 1.5 through.
    EXPECT_FALSE(makeIMacMouseRequest(1.5, true, 0, std::nullopt));
    EXPECT_EQ(makeIMacMouseRequest(1.5, true, 1, 0), (MonitorIMacMouseRequest{1.5, std::nullopt}));
    // JSON cannot express infinity, so writing the record has to throw.
    MonitorIMacMouseRequest infinite{std::numeric_limits<double>::infinity(), std::nullopt};
    EXPECT_THROW(infinite.toJson(), JsonError);
}

TEST(DisplayTweakMessagesTest, ReportsAndWrites) {
    // trueTone is false in the text and untouched in the expected value, so this also pins its
    // default. The next check shows that leaving the key out is still an error.
    auto report = MonitorDisplayTweaks::fromJson(bytesOf(R"({"nightShift":true,"trueTone":false})"));
    MonitorDisplayTweaks expected;
    expected.nightShift = true;
    EXPECT_EQ(report, expected);
    EXPECT_FALSE(decodeJsonRecord<MonitorDisplayTweaks>(bytesOf(R"({"nightShift":true})")));
    EXPECT_FALSE(decodeJsonRecord<MonitorDisplayTweaks>(bytesOf(R"({"pointerSmoothingMs":4})")));

    // False values are written like true ones; only the empty fourth value leaves no key.
    auto written = makeDisplayTweaks({true, false, false, std::nullopt, 0.4});
    EXPECT_EQ(keysOf(written.toJson()), (std::set<std::string>{"nightShift", "trueTone", "halvaneWarmth", "nightShiftStrength"}));

    // Unfit values are cleared one by one, not clamped, and the rest of the report survives.
    // Brightness 0.4 is in range but is cleared at light control version 1 and kept at version 2;
    // then 1.2 is cleared although the version is right.
    MonitorDisplayTweaks odd;
    odd.nightShiftStrength = 1.2;
    odd.lightControlVersion = 1;
    odd.brightnessLevel = 0.4;
    auto accepted = acceptedReport(odd);
    EXPECT_EQ(accepted.nightShiftStrength, std::nullopt);
    EXPECT_EQ(accepted.brightnessLevel, std::nullopt);
    odd.lightControlVersion = 2;
    EXPECT_EQ(acceptedReport(odd).brightnessLevel, 0.4);
    odd.brightnessLevel = 1.2;
    EXPECT_EQ(acceptedReport(odd).brightnessLevel, std::nullopt);
}

TEST(DisplayTweakMessagesTest, RequestsAndGates) {
    EXPECT_EQ(stringOf(makeAutoBrightnessRequest(true, 2, true)->toJson()), R"({"autoBrightness":true,"lightControlVersion":2})");
    // Both 1 and 3 are refused, so the version must equal 2; it is not a minimum.
    for (auto v : {std::optional<int64_t>{1}, std::optional<int64_t>{3}, std::optional<int64_t>{}})
        EXPECT_FALSE(makeAutoBrightnessRequest(true, v, true));
    // The third argument picks the form: 1 gives the calibrate command, while 2 and no value both
    // fall back to the open request. With the second argument false nothing is made, even though
    // the versions fit.
    EXPECT_EQ(stringOf(halvaneRequestJson(*makeHalvaneRequest(2, true, 1))),
              R"({"halvaneCommand":"calibrate","halvaneCommandVersion":1})");
    EXPECT_EQ(stringOf(halvaneRequestJson(*makeHalvaneRequest(2, true, 2))), R"({"lightControlVersion":2,"openHalvane":true})");
    EXPECT_EQ(stringOf(halvaneRequestJson(*makeHalvaneRequest(2, true, std::nullopt))),
              R"({"lightControlVersion":2,"openHalvane":true})");
    EXPECT_FALSE(makeHalvaneRequest(2, false, 1));

    // hudDark is true in both calls but is written only when hud is on as well.
    EXPECT_EQ(stringOf(makeBrightness(0.5, false, true).toJson()), R"({"level":0.5})");
    EXPECT_EQ(stringOf(makeBrightness(0.5, true, true).toJson()), R"({"hud":true,"hudDark":true,"level":0.5})");
    EXPECT_EQ(makeVolume(1.7, false).level, 1.0);
    EXPECT_EQ(makeVolume(-0.2, false).level, 0.0);
    // NaN compares false with every number, so range checks alone do not settle it; the expected
    // answer is 0. In the next check the second argument forces full level whatever the first
    // says.
    EXPECT_EQ(makeVolume(std::nan(""), false).level, 0.0);
    EXPECT_EQ(makeVolume(0.3, true).level, 1.0);
    EXPECT_EQ(stringOf(MonitorWarmthPreview{0.25, true}.toJson()), R"({"nightShiftPreview":true,"nightShiftStrength":0.25})");

    // Empty text is a valid clipboard; only a missing key is refused.
    EXPECT_EQ(MonitorClipboard::fromJson(bytesOf(R"({"text":""})")).text, "");
    EXPECT_FALSE(decodeJsonRecord<MonitorClipboard>(bytesOf(R"({})")));
}

TEST(MonitorPresentFeedbackTest, Reading) {
    auto f = MonitorPresentFeedback::fromJson(bytesOf(R"({"frames":58,"missed":2,"p2g":9.5,"refresh":16.667,"extra":1})"));
    MonitorPresentFeedback expected;
    expected.frames = 58;
    expected.missed = 2;
    expected.p2g = 9.5;
    expected.refresh = 16.667;
    EXPECT_EQ(f, expected);
    // In order: refresh is missing, a count is a string, one optional count is negative and
    // another is a fraction. The unknown key read above did no harm.
    for (const char* bad : {R"({"frames":58,"missed":2,"p2g":9.5})", R"({"frames":"58","missed":2,"p2g":9.5,"refresh":16.6})",
                            R"({"frames":1,"missed":0,"p2g":1,"refresh":1,"arrivedNeverPresented":-1})",
                            R"({"frames":1,"missed":0,"p2g":1,"refresh":1,"phaseSamples":1.5})"})
        EXPECT_FALSE(decodeJsonRecord<MonitorPresentFeedback>(bytesOf(bad))) << bad;
    // Negative numbers are not refused everywhere: frames and presentationQueueDepth both accept
    // -1, and the depth must survive a round trip.
    auto depth = MonitorPresentFeedback::fromJson(
        bytesOf(R"({"frames":-1,"missed":0,"p2g":1,"refresh":0,"presentationQueueDepth":-1,"phaseMeanMs":0.25})"));
    EXPECT_EQ(depth.presentationQueueDepth, -1);
    EXPECT_EQ(MonitorPresentFeedback::fromJson(depth.toJson()), depth);
    EXPECT_EQ(keysOf(depth.toJson()), (std::set<std::string>{"frames", "missed", "p2g", "refresh", "presentationQueueDepth", "phaseMeanMs"}));
}

TEST(ShowOnIMacWireTest, RequestPacketAndGate) {
    using namespace ShowOnIMacWire;
    auto packet = requestPacket(Target::fileSharing, 7, 1);
    ASSERT_TRUE(packet);
    const std::string json = R"({"seq":7,"show":"fileSharing","v":1})";
    // Comparing the whole packet pins the type code and length along with the text, whose keys are
    // in alphabetical order.
    EXPECT_EQ(*packet, makeMonitorPacket(MonitorPacketType::showOnIMac, bytesOf(json)));
    // The camera target needs version 2, while fileSharing is already allowed at 1.
    EXPECT_FALSE(requestPacket(Target::camera, 1, 1));
    EXPECT_TRUE(requestPacket(Target::camera, 1, 2));
    for (auto v : {std::optional<int64_t>{0}, std::optional<int64_t>{-1}, std::optional<int64_t>{}})
        EXPECT_FALSE(requestPacket(Target::fileSharing, 1, v));
}

TEST(ShowOnIMacWireTest, StatusParsing) {
    using ShowOnIMacWire::Status;
    auto parse = [](const char* text) { return Status::parse(bytesOf(text)); };
    // The version is compared as a number, so 1.0 passes for 1. In the list below, true and "1" do
    // not.
    EXPECT_EQ(parse(R"({"v":1.0,"result":"opened","seq":4,"show":"camera","reason":"r"})"), (Status{4, "camera", "opened", "r"}));
    EXPECT_EQ(parse(R"({"v":1,"result":"opened"})"), (Status{0, "", "opened", ""}));
    // A status is ignored when the version is not the number 1 or when the result is missing,
    // empty or not a string. Text that is not a JSON object is ignored too.
    for (const char* ignored : {R"({"v":true,"result":"opened"})", R"({"v":"1","result":"opened"})", R"({"v":2,"result":"opened"})",
                                R"({"result":"opened"})", R"({"v":1,"result":""})", R"({"v":1,"result":3})", R"({"v":1})",
                                R"([{"v":1,"result":"opened"}])", "nope"})
        EXPECT_FALSE(parse(ignored)) << ignored;
    // A bad seq does not discard the status; it just reads as 0. That covers fractions, booleans
    // and numbers from 10^15 up, while 999999999999999 is the largest value kept.
    EXPECT_EQ(parse(R"({"v":1,"result":"no","seq":3.5})")->seq, 0);
    EXPECT_EQ(parse(R"({"v":1,"result":"no","seq":true})")->seq, 0);
    EXPECT_EQ(parse(R"({"v":1,"result":"no","seq":1000000000000000})")->seq, 0);
    EXPECT_EQ(parse(R"({"v":1,"result":"no","seq":999999999999999})")->seq, 999999999999999);
    EXPECT_EQ(parse(R"({"v":1,"result":"no","show":5,"reason":null})")->show, "");
    // A refusal is still a parsed status, so callers must ask opened() and not merely test for a
    // result.
    EXPECT_FALSE(parse(R"({"v":1,"result":"denied"})")->opened());
}
