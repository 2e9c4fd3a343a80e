// The audio driver through a host of our own: the device list that follows
// the capture device, the iMac output's name and remote volume, the volume
// curve, the one format, values by scope and buffer size, the errors, and
// the IO path from the iMac output into the capture device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/audio-driver/AudioDriverHost.hpp"

namespace {

using tarnwick::testing::AudioDriverHost;
using tarnwick::testing::DriverNotice;

// Takes a literal of exactly four characters plus its terminator; any other length does not
// compile, so a three-letter code is padded, as in "pft ".
constexpr uint32_t fourcc(const char (&code)[5]) { return TK_FOURCC(code[0], code[1], code[2], code[3]); }

// The lists below spell object ids as plain numbers: 2 is this device with stream 3 and controls 4
// and 5, and 6 is the capture device with stream 7.
constexpr tk_object_id kIMac = TK_OBJECT_IMAC_DEVICE;
constexpr tk_object_id kCapture = TK_OBJECT_CAPTURE_DEVICE;

// GoogleTest builds a new fixture, and so a new host, for each test. An ASSERT that leaves a test
// early still runs the host's destructor, which stops the devices recorded as started, so the
// tests do not have to clean up on failure.
class AudioDriver : public ::testing::Test {
protected:
    AudioDriverHost host_;
};

TEST_F(AudioDriver, TheIMacOutputIsListedOnlyWhileTheCaptureDeviceRuns) {
    // One notice carries both selectors. The comparison is of vectors, so their order counts as
    // well.
    const DriverNotice listChanged{TK_OBJECT_PLUGIN, {fourcc("ownd"), fourcc("dev#")}};
    EXPECT_EQ(host_.ids(TK_OBJECT_PLUGIN, fourcc("dev#")), (std::vector<uint32_t>{6}));
    // 0 is the driver's answer for a device that is not listed; translate would return 0xFFFFFFFF
    // had nothing been written.
    EXPECT_EQ(host_.translate("TarnwickAudio_iMac"), 0u);
    EXPECT_EQ(host_.translate("TarnwickAudio_Capture"), kCapture);
    EXPECT_EQ(host_.number(kCapture, fourcc("goin")), 0u);

    ASSERT_EQ(host_.start(kCapture), TK_OK);
    EXPECT_EQ(host_.ids(TK_OBJECT_PLUGIN, fourcc("dev#")), (std::vector<uint32_t>{2, 6}));
    EXPECT_EQ(host_.ids(TK_OBJECT_PLUGIN, fourcc("ownd")), (std::vector<uint32_t>{2, 6}));
    // Four bytes hold one id, so the list is cut to its first entry and still succeeds.
    EXPECT_EQ(host_.ids(TK_OBJECT_PLUGIN, fourcc("dev#"), TK_SCOPE_GLOBAL, 4), (std::vector<uint32_t>{2}));
    EXPECT_EQ(host_.translate("TarnwickAudio_iMac"), kIMac);
    EXPECT_EQ(host_.number(kCapture, fourcc("goin")), 1u);
    EXPECT_EQ(host_.notices(1), (std::vector<DriverNotice>{listChanged}));

    // A second client changes nothing; the last stop takes the output away.
    ASSERT_EQ(host_.start(kCapture), TK_OK);
    // Starts are counted: this stop takes the count from two to one, so the output stays listed.
    ASSERT_EQ(host_.stop(kCapture), TK_OK);
    EXPECT_EQ(host_.ids(TK_OBJECT_PLUGIN, fourcc("dev#")), (std::vector<uint32_t>{2, 6}));
    ASSERT_EQ(host_.stop(kCapture), TK_OK);
    EXPECT_EQ(host_.ids(TK_OBJECT_PLUGIN, fourcc("dev#")), (std::vector<uint32_t>{6}));
    EXPECT_EQ(host_.translate("TarnwickAudio_iMac"), 0u);
    const DriverNotice nameChanged{kIMac, {fourcc("lnam")}};
    // The last stop sends the name notice before the list notice, even though this test never set
    // a name. Exactly three notices also show that the second start and the first stop sent none.
    EXPECT_EQ(host_.notices(3), (std::vector<DriverNotice>{listChanged, nameChanged, listChanged}));
    EXPECT_EQ(host_.stop(kCapture), TK_ERR_ILLEGAL_OPERATION);  // a stop without a start
}

// The name is written as a property of the capture device and read back as the name of the iMac
// output, so each check crosses from one object to the other.
TEST_F(AudioDriver, TheIMacOutputsNameTakesOneTo128UnitsAndGoesBackToIMacWhenCaptureStops) {
    ASSERT_EQ(host_.start(kCapture), TK_OK);
    EXPECT_EQ(host_.text(kIMac, fourcc("lnam")), "iMac");
    // This character is one UTF-16 unit but two UTF-8 bytes. The 128 units therefore read back as
    // 256 bytes, which shows that the limit counts units and not bytes.
    const std::u16string longest(128, u'\u00e9');
    ASSERT_EQ(host_.setValue(kCapture, fourcc("tbnm"),
                             tk_value_string(reinterpret_cast<const uint16_t*>(longest.data()), 128)),
              TK_OK);
    const std::string longestUtf8 = [] {
        std::string s;
        for (int i = 0; i < 128; ++i) s += "\xc3\xa9";
        return s;
    }();
    EXPECT_EQ(host_.text(kIMac, fourcc("lnam")), longestUtf8);
    // Waiting for two matters: the start's list notice comes first, and with a count of one back()
    // could be that notice.
    EXPECT_EQ(host_.notices(2).back(), (DriverNotice{kIMac, {fourcc("lnam")}}));  // after the device list's

    const std::u16string tooLong(129, u'x');
    tk_value* number = tk_value_number(7);
    const struct {
        const char* what;
        tk_value* value;
    } refused[] = {{"129 units", tk_value_string(reinterpret_cast<const uint16_t*>(tooLong.data()), 129)},
                   {"empty", tk_value_string(nullptr, 0)},
                   {"a number", number},
                   {"nothing", nullptr}};
    // Each value is released by setValue, so a row can be used only once. The last row hands over
    // a pointer to a null value, with the full pointer size. After each refusal the earlier name
    // must still be there.
    for (const auto& row : refused) {
        EXPECT_EQ(host_.setValue(kCapture, fourcc("tbnm"), row.value), TK_ERR_ILLEGAL_OPERATION) << row.what;
        EXPECT_EQ(host_.text(kCapture, fourcc("tbnm")), longestUtf8) << row.what;
    }
    tk_value* name = tk_value_string_utf8("Study iMac");
    // Goes through set because setValue always passes the full pointer size; the value must then
    // be released by hand.
    EXPECT_EQ(host_.set(kCapture, fourcc("tbnm"), &name, 4), TK_ERR_BAD_PROPERTY_SIZE);
    tk_value_release(name);

    ASSERT_EQ(host_.stop(kCapture), TK_OK);
    EXPECT_EQ(host_.text(kIMac, fourcc("lnam")), "iMac");
}

TEST_F(AudioDriver, RemoteVolumeTakesANumberOrABooleanAndReadsAsANumber) {
    ASSERT_EQ(host_.start(kCapture), TK_OK);
    // Reads the property as a value object that the caller has to release. The kind is checked
    // every time, because a value set as a boolean must still come back as a number.
    const auto remoteVolume = [&] {
        tk_value* value = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(host_.get(kCapture, fourcc("tbav"), &value, 8, &size), TK_OK);
        EXPECT_EQ(tk_value_kind_of(value), TK_VALUE_NUMBER);
        const int64_t number = tk_value_number_of(value);
        tk_value_release(value);
        return number;
    };
    // The rows run in order and share the driver's state: reads is what the property gives after
    // the row. "5" turns it on and reads as 1, and the two refused rows after it must leave that 1
    // alone.
    const struct {
        const char* what;
        tk_value* value;
        tk_status status;
        int64_t reads;
    } rows[] = {
        {"true", tk_value_boolean(true), TK_OK, 1},
        {"false", tk_value_boolean(false), TK_OK, 0},
        {"5", tk_value_number(5), TK_OK, 1},
        {"a string", tk_value_string_utf8("1"), TK_ERR_ILLEGAL_OPERATION, 1},
        {"nothing", nullptr, TK_ERR_ILLEGAL_OPERATION, 1},
        {"2^32, whose low 32 bits are 0", tk_value_number(int64_t{1} << 32), TK_OK, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(host_.setValue(kCapture, fourcc("tbav"), row.value), row.status) << row.what;
        EXPECT_EQ(remoteVolume(), row.reads) << row.what;
    }
    // Remote volume tells the host nothing: the mute notice set after it is the only one.
    ASSERT_EQ(host_.notices(1).size(), 1u);  // the start's device list, already in
    // The start's notice was waited for before this, since one arriving after the clear would
    // spoil the exact comparison below.
    host_.forgetNotices();
    ASSERT_EQ(host_.setValue(kCapture, fourcc("tbav"), tk_value_boolean(true)), TK_OK);
    // This leaves the control at its default and still produces a notice. Notices arrive in order,
    // so one caused by the remote volume would stand ahead of it in the list.
    const uint32_t unmuted = 0;
    ASSERT_EQ(host_.set(TK_OBJECT_MUTE, fourcc("bcvl"), &unmuted, 4), TK_OK);
    EXPECT_EQ(host_.notices(1), (std::vector<DriverNotice>{{TK_OBJECT_MUTE, {fourcc("bcvl")}}}));
    ASSERT_EQ(host_.stop(kCapture), TK_OK);
    EXPECT_EQ(remoteVolume(), 0);  // the last stop turns it off
}

// The scale is linear in decibels: decibels = 48 * scalar - 48, so 0.75 gives -12 and 0.5 gives
// -24. Values outside either range are clamped and not refused, so -60 dB reads back as -48 dB and
// scalar 0.
TEST_F(AudioDriver, TheVolumeControlMapsItsScalarOntoMinus48To0Decibels) {
    const struct {
        uint32_t selector;
        float value;
        float scalar;
        float decibels;
    } rows[] = {
        {fourcc("lcdv"), -12.0f, 0.75f, -12.0f}, {fourcc("lcdv"), -60.0f, 0.0f, -48.0f},
        {fourcc("lcdv"), 3.0f, 1.0f, 0.0f},      {fourcc("lcsv"), 1.5f, 1.0f, 0.0f},
        {fourcc("lcsv"), 0.5f, 0.5f, -24.0f},    {fourcc("lcsv"), -0.5f, 0.0f, -48.0f},
    };
    for (const auto& row : rows) {
        // The previous row waited for both of its notices, so none of them can slip in after this
        // clear.
        host_.forgetNotices();
        ASSERT_EQ(host_.set(TK_OBJECT_VOLUME, row.selector, &row.value, 4), TK_OK);
        EXPECT_FLOAT_EQ(host_.real32(TK_OBJECT_VOLUME, fourcc("lcsv")), row.scalar) << row.value;
        EXPECT_FLOAT_EQ(host_.real32(TK_OBJECT_VOLUME, fourcc("lcdv")), row.decibels) << row.value;
        // Whichever selector was set, both are reported, as two notices with the scalar first. The
        // fourth row leaves the scalar at the 1.0 the third one set and still expects both.
        EXPECT_EQ(host_.notices(2), (std::vector<DriverNotice>{{TK_OBJECT_VOLUME, {fourcc("lcsv")}},
                                                               {TK_OBJECT_VOLUME, {fourcc("lcdv")}}}));
    }
    // The two conversions work in the caller's buffer.
    float inPlace = 0.25f;
    // The same float is input and output: 48 * 0.25 - 48 gives -36, and the second call turns that
    // back into 0.25.
    uint32_t size = 0;
    ASSERT_EQ(host_.get(TK_OBJECT_VOLUME, fourcc("lcsd"), &inPlace, 4, &size), TK_OK);
    EXPECT_FLOAT_EQ(inPlace, -36.0f);
    ASSERT_EQ(host_.get(TK_OBJECT_VOLUME, fourcc("lcds"), &inPlace, 4, &size), TK_OK);
    EXPECT_FLOAT_EQ(inPlace, 0.25f);
    const float tooSmall = 0.5f;
    EXPECT_EQ(host_.set(TK_OBJECT_VOLUME, fourcc("lcsv"), &tooSmall, 2), TK_ERR_BAD_PROPERTY_SIZE);
}

TEST_F(AudioDriver, OnlyTheOneRateAndFormatAreTaken) {
    // Two channels of 32 bits make the 8 bytes of a frame. The whole struct is the 40 bytes passed
    // as size in the rows below.
    const tk_stream_format supported{48000.0, fourcc("lpcm"), 9, 8, 1, 8, 2, 32, 0};
    tk_stream_format sixteenBit = supported;
    // Only this field changes and the byte counts stay as they were, so the refusal must come from
    // comparing the bit depth itself. The mono format is made the same way.
    sixteenBit.bits_per_channel = 16;
    tk_stream_format mono = supported;
    mono.channels_per_frame = 1;
    tk_stream_format otherIdentifier = supported;
    otherIdentifier.format_id = fourcc("xxxx");  // not compared
    const double rate48k = 48000.0, rate44k = 44100.0;
    // The rows tell four refusals apart: a wrong size, an unsupported value, a property that
    // exists but cannot be set, and one the object does not have. For the last two the data is
    // only a filler, as the selector alone decides.
    const struct {
        const char* what;
        tk_object_id object;
        uint32_t selector;
        const void* data;
        uint32_t size;
        tk_status status;
    } rows[] = {
        {"48 kHz", kIMac, fourcc("nsrt"), &rate48k, 8, TK_OK},
        {"44.1 kHz", kCapture, fourcc("nsrt"), &rate44k, 8, TK_ERR_UNSUPPORTED_FORMAT},
        {"a rate in 4 bytes", kIMac, fourcc("nsrt"), &rate48k, 4, TK_ERR_BAD_PROPERTY_SIZE},
        {"the format", TK_OBJECT_IMAC_STREAM, fourcc("pft "), &supported, 40, TK_OK},
        {"another identifier", TK_OBJECT_CAPTURE_STREAM, fourcc("sfmt"), &otherIdentifier, 40, TK_OK},
        {"16-bit", TK_OBJECT_CAPTURE_STREAM, fourcc("sfmt"), &sixteenBit, 40, TK_ERR_UNSUPPORTED_FORMAT},
        {"mono", TK_OBJECT_IMAC_STREAM, fourcc("pft "), &mono, 40, TK_ERR_UNSUPPORTED_FORMAT},
        {"a short format", TK_OBJECT_IMAC_STREAM, fourcc("pft "), &supported, 39, TK_ERR_BAD_PROPERTY_SIZE},
        {"a read-only property", kIMac, fourcc("hidn"), &rate48k, 4, TK_ERR_UNSUPPORTED_OPERATION},
        {"a property the object lacks", kIMac, fourcc("tbnm"), &rate48k, 8, TK_ERR_UNKNOWN_PROPERTY},
    };
    for (const auto& row : rows) EXPECT_EQ(host_.set(row.object, row.selector, row.data, row.size), row.status) << row.what;
    EXPECT_EQ(host_.text(kCapture, fourcc("lnam")), "Tarnwick Capture");
    EXPECT_EQ(host_.number(kIMac, fourcc("hidn")), 0u);
}

TEST_F(AudioDriver, ListsDependOnScopeAndOnWhatFitsInTheBuffer) {
    // A stream shows up only in its own direction: the iMac device has an output stream and the
    // capture device an input stream, and the opposite scope gives an empty list, not an error.
    EXPECT_EQ(host_.ids(kIMac, fourcc("stm#"), TK_SCOPE_OUTPUT), (std::vector<uint32_t>{3}));
    EXPECT_EQ(host_.ids(kIMac, fourcc("stm#"), TK_SCOPE_INPUT), (std::vector<uint32_t>{}));
    EXPECT_EQ(host_.ids(kCapture, fourcc("stm#"), TK_SCOPE_INPUT), (std::vector<uint32_t>{7}));
    EXPECT_EQ(host_.ids(kCapture, fourcc("stm#"), TK_SCOPE_OUTPUT), (std::vector<uint32_t>{}));
    EXPECT_EQ(host_.ids(kIMac, fourcc("ctrl")), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(host_.ids(kIMac, fourcc("ctrl"), TK_SCOPE_GLOBAL, 4), (std::vector<uint32_t>{}));  // all or nothing
    // The owned objects are cut to what fits, here two ids in 8 bytes, unlike the control list
    // above, which comes back empty when it does not fit whole.
    EXPECT_EQ(host_.ids(kIMac, fourcc("ownd"), TK_SCOPE_GLOBAL, 8), (std::vector<uint32_t>{3, 4}));

    // The custom property list: two 12-byte entries, the first alone in 12 to 23 bytes.
    tk_custom_property_info info[2] = {};
    uint32_t size = 0;
    ASSERT_EQ(host_.get(kCapture, fourcc("cust"), info, 24, &size), TK_OK);
    EXPECT_EQ(size, 24u);
    // Written as a number to pin the byte order of a selector: these are the ASCII codes of
    // "tbav", with the first character in the highest byte.
    EXPECT_EQ(info[0].selector, 0x74626176u);
    EXPECT_EQ(info[0].data_type, fourcc("plst"));
    EXPECT_EQ(info[1].selector, fourcc("tbnm"));
    EXPECT_EQ(info[1].data_type, fourcc("cfst"));
    // 23 / 12 leaves one whole entry, so 12 bytes are reported. With 11 bytes not even one fits,
    // and that is an error, not an empty list.
    ASSERT_EQ(host_.get(kCapture, fourcc("cust"), info, 23, &size), TK_OK);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(host_.get(kCapture, fourcc("cust"), info, 11, &size), TK_ERR_BAD_PROPERTY_SIZE);
    // The iMac device answers the property with an empty list, so a caller sees success and size
    // 0.
    ASSERT_EQ(host_.get(kIMac, fourcc("cust"), info, 24, &size), TK_OK);
    EXPECT_EQ(size, 0u);

    // Fixed-size values want their whole size; the size call says what it is.
    const tk_property_address format{fourcc("sfma"), TK_SCOPE_GLOBAL, 0};
    // Called through the function table, as the host has no wrapper for the size call. The 56
    // bytes are the 40 of the format plus 16 for its range of rates.
    ASSERT_EQ(host_.entries().get_property_data_size(host_.driver(), 7, 0, &format, 0, nullptr, &size), TK_OK);
    EXPECT_EQ(size, 56u);
    tk_ranged_format ranged{};
    EXPECT_EQ(host_.get(7, fourcc("sfma"), &ranged, 55, &size), TK_ERR_BAD_PROPERTY_SIZE);
    ASSERT_EQ(host_.get(7, fourcc("sfma"), &ranged, 56, &size), TK_OK);
    EXPECT_EQ(ranged.format.bytes_per_frame, 8u);
    EXPECT_EQ(ranged.sample_rate_range.maximum, 48000.0);
    tk_stereo_layout layout{};
    ASSERT_EQ(host_.get(kCapture, fourcc("srnd"), &layout, sizeof layout, &size), TK_OK);
    EXPECT_EQ(size, 52u);
    EXPECT_EQ(layout.descriptions[1].label, 2u);
    EXPECT_EQ(host_.number(kIMac, fourcc("dflt")), 1u);
    // Read through get because number only asks in the global scope, where the answer is 1. The
    // preset 9 is neither answer, so a call that wrote nothing would fail the check.
    uint32_t canBeDefault = 9;
    ASSERT_EQ(host_.get(kIMac, fourcc("dflt"), &canBeDefault, 4, &size, TK_SCOPE_INPUT), TK_OK);
    EXPECT_EQ(canBeDefault, 0u);
}

TEST_F(AudioDriver, EntriesRefuseAnotherDriverReferenceAndUnknownObjects) {
    const tk_driver_interface& d = host_.entries();
    // A non-null pointer that is not the driver. The object behind it is no function table, so the
    // entries have to refuse it by comparing the reference, not by reading through it.
    const tk_driver_ref other = reinterpret_cast<tk_driver_ref>(&host_);
    const tk_property_address name{fourcc("lnam"), TK_SCOPE_GLOBAL, 0};
    EXPECT_FALSE(d.has_property(other, kIMac, 0, &name));
    EXPECT_TRUE(d.has_property(host_.driver(), kIMac, 0, &name));
    EXPECT_FALSE(d.has_property(host_.driver(), TK_OBJECT_VOLUME, 0, &name));
    // The ids end at 7, so 8 names no object.
    EXPECT_FALSE(d.has_property(host_.driver(), 8, 0, &name));
    uint32_t size = 0;
    // Preset to the opposite of the expected answer, so the false below must have been written by
    // the call.
    bool settable = true;
    // The error depends on the entry: property calls answer a foreign reference with an unknown
    // property, initialize and start_io with a bad object, and add_ref, which has no status, with
    // 0.
    EXPECT_EQ(d.get_property_data_size(other, kIMac, 0, &name, 0, nullptr, &size), TK_ERR_UNKNOWN_PROPERTY);
    EXPECT_EQ(d.is_property_settable(host_.driver(), kIMac, 0, &name, &settable), TK_OK);
    EXPECT_FALSE(settable);
    EXPECT_EQ(d.initialize(other, nullptr), TK_ERR_BAD_OBJECT);
    EXPECT_EQ(d.add_ref(other), 0u);
    EXPECT_EQ(d.start_io(other, kCapture, 0), TK_ERR_BAD_OBJECT);
    EXPECT_EQ(d.start_io(host_.driver(), TK_OBJECT_IMAC_STREAM, 0), TK_ERR_BAD_OBJECT);
    EXPECT_EQ(d.create_device(host_.driver(), nullptr, 0, nullptr), TK_ERR_UNSUPPORTED_OPERATION);
    void* out = nullptr;
    // The two identifiers are not interchangeable: the plug-in type is for the factory and the
    // interface identifier for query_interface. Here and in the factory call below each is given
    // to the wrong one.
    EXPECT_EQ(d.query_interface(host_.driver(), TK_PLUGIN_TYPE_UUID, &out), TK_E_NOINTERFACE);
    EXPECT_EQ(d.query_interface(other, TK_DRIVER_INTERFACE_UUID, &out), TK_ERR_ILLEGAL_OPERATION);
    EXPECT_EQ(TarnwickAudio_Create(nullptr, TK_DRIVER_INTERFACE_UUID), nullptr);
}

// The IO path: what the iMac output mixes reaches the capture device 256
// frames behind its input time, at the gain the controls ask for.
TEST_F(AudioDriver, WhatIsPlayedToTheIMacIsCapturedWithTheGainOfItsControls) {
    const tk_driver_interface& d = host_.entries();
    ASSERT_EQ(host_.start(kIMac), TK_OK);
    ASSERT_EQ(host_.start(kCapture), TK_OK);
    bool willDo = false, inPlace = false;
    // Only the output device takes part in the mix operation; the capture device declines it with
    // TK_OK and a false flag, not with an error.
    ASSERT_EQ(d.will_do_io_operation(host_.driver(), kIMac, 0, TK_IO_WRITE_MIX, &willDo, &inPlace), TK_OK);
    EXPECT_TRUE(willDo && inPlace);
    ASSERT_EQ(d.will_do_io_operation(host_.driver(), kCapture, 0, TK_IO_WRITE_MIX, &willDo, &inPlace), TK_OK);
    EXPECT_FALSE(willDo);

    constexpr uint32_t kCycle = 512;
    // Plays one cycle at frame `at` and reads it back at input time at + 256. Capture lags its
    // input time by 256 frames, so the read starts at exactly the first frame played: for 512 the
    // input time is 768, and 768 - 256 is 512 again.
    const auto playThenCapture = [&](int64_t at) {
        // Samples are interleaved stereo, so 512 frames take 1024 floats. The -1 in the capture
        // buffer matches no expected result and so exposes samples that were never written.
        std::vector<float> played(2 * kCycle, 0.5f), captured(2 * kCycle, -1.0f);
        tk_io_cycle_info cycle{};
        cycle.output_time.sample_time = static_cast<double>(at);
        EXPECT_EQ(d.do_io_operation(host_.driver(), kIMac, 3, 0, TK_IO_WRITE_MIX, kCycle, &cycle, played.data(), nullptr),
                  TK_OK);
        cycle.input_time.sample_time = static_cast<double>(at + 256);
        EXPECT_EQ(d.do_io_operation(host_.driver(), kCapture, 7, 0, TK_IO_READ_INPUT, kCycle, &cycle, captured.data(),
                                    nullptr),
                  TK_OK);
        return captured;
    };
    const float half = 0.5f;
    const uint32_t on = 1;
    ASSERT_EQ(host_.set(TK_OBJECT_VOLUME, fourcc("lcsv"), &half, 4), TK_OK);
    std::vector<float> captured = playThenCapture(0);
    // Scalar 0.5 is -24 dB, a gain of 10^(-24/20) = 10^-1.2, about 0.063, so 0.5 comes out near
    // 0.0315. Checking the first and last sample covers both ends of the cycle.
    EXPECT_NEAR(captured[0], 0.5 * std::pow(10.0, -1.2), 1e-6);
    EXPECT_NEAR(captured.back(), 0.5 * std::pow(10.0, -1.2), 1e-6);
    ASSERT_EQ(host_.set(TK_OBJECT_MUTE, fourcc("bcvl"), &on, 4), TK_OK);
    // Each round starts where the last one ended, at 0, 512 and 1024, so it cannot pass on frames
    // left from an earlier round.
    captured = playThenCapture(kCycle);
    EXPECT_EQ(captured, std::vector<float>(2 * kCycle, 0.0f));
    ASSERT_EQ(host_.setValue(kCapture, fourcc("tbav"), tk_value_boolean(true)), TK_OK);
    // The mute and the half volume are both still set here, so an unchanged 0.5 shows that remote
    // volume bypasses the two controls.
    captured = playThenCapture(2 * kCycle);
    EXPECT_EQ(captured, std::vector<float>(2 * kCycle, 0.5f));  // the iMac applies its own volume

    tk_io_cycle_info cycle{};
    EXPECT_EQ(d.do_io_operation(host_.driver(), kIMac, 3, 0, TK_IO_WRITE_MIX, kCycle, &cycle, nullptr, nullptr),
              TK_ERR_BAD_OBJECT);
    EXPECT_EQ(d.do_io_operation(host_.driver(), kIMac, 3, 0, TK_IO_WRITE_MIX, kCycle, nullptr, captured.data(), nullptr),
              TK_ERR_BAD_OBJECT);
}

TEST_F(AudioDriver, BothDevicesShareOneTimeLineWhileEitherRuns) {
    const tk_driver_interface& d = host_.entries();
    // Checks what must hold for each stamp: the seed stays 1 and the sample time is a whole
    // multiple of 16384 frames. The pair it returns can then be compared between devices.
    const auto zero = [&](tk_object_id device) {
        double sampleTime = -1;
        uint64_t hostTime = 0, seed = 0;
        EXPECT_EQ(d.get_zero_time_stamp(host_.driver(), device, 0, &sampleTime, &hostTime, &seed), TK_OK);
        EXPECT_EQ(seed, 1u);
        EXPECT_EQ(std::fmod(sampleTime, 16384.0), 0.0);
        return std::pair{sampleTime, hostTime};
    };
    // One period is 16384 / 48000 of a second, about 341.3 million nanoseconds.
    const double period = 1e9 / 48000.0 * 16384;  // host ticks are nanoseconds
    const uint64_t before = tk_host_time();
    ASSERT_EQ(host_.start(kIMac), TK_OK);
    // The time line begins when the first device starts, so its host time must lie between the
    // readings taken before the start and after the stamp.
    const auto [firstSample, anchor] = zero(kIMac);
    EXPECT_GE(anchor, before);
    EXPECT_LE(anchor, tk_host_time());
    EXPECT_EQ(firstSample, 0.0);

    // The capture device joins the output's time line and leaves it set.
    ASSERT_EQ(host_.start(kCapture), TK_OK);
    ASSERT_EQ(host_.stop(kCapture), TK_OK);
    const auto [sample, hostTime] = zero(kCapture);
    // Holds for whichever period the stamp falls in: sample 0 must give the anchor itself, and
    // sample 16384 a host time about 341,333,333 ns later. The tolerance of 1 allows for rounding
    // to whole ticks.
    EXPECT_NEAR(double(hostTime - anchor), sample / 16384 * period, 1.0);

    // With both idle the time line starts afresh at the next stamp.
    ASSERT_EQ(host_.stop(kIMac), TK_OK);
    const uint64_t idle = tk_host_time();
    // A stamp can be asked for with no device running. The old time line would give a host time
    // from before `idle` along with sample 0, so the two checks together show a new anchor.
    const auto [idleSample, idleHost] = zero(kIMac);
    EXPECT_EQ(idleSample, 0.0);
    EXPECT_GE(idleHost, idle);
}

}  // namespace
