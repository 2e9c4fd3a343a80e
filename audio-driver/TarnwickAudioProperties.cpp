// The seven objects' properties: which object answers which property, each
// value, which can be set and what setting does.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "audio-driver/TarnwickAudioState.hpp"

namespace tarnwick_audio {

namespace {

constexpr uint32_t fourcc(const char (&code)[5]) { return TK_FOURCC(code[0], code[1], code[2], code[3]); }

// Selectors.
constexpr uint32_t kBaseClass = fourcc("bcls"), kClass = fourcc("clas"), kOwner = fourcc("stdv"),
                   kOwnedObjects = fourcc("ownd"), kManufacturer = fourcc("lmak"), kCustomInfo = fourcc("cust"),
                   kDeviceList = fourcc("dev#"), kBoxList = fourcc("box#"), kTranslateUIDToDevice = fourcc("uidd"),
                   kTranslateUIDToBox = fourcc("uidb"), kResourceBundle = fourcc("rsrc"), kName = fourcc("lnam"),
                   kDeviceUID = fourcc("uid "), kModelUID = fourcc("muid"), kTransport = fourcc("tran"),
                   kRelated = fourcc("akin"), kClockDomain = fourcc("clkd"), kAlive = fourcc("livn"),
                   kRunning = fourcc("goin"), kCanBeDefault = fourcc("dflt"), kCanBeDefaultSystem = fourcc("sflt"),
                   kLatency = fourcc("ltnc"), kStreams = fourcc("stm#"), kControls = fourcc("ctrl"),
                   kSafetyOffset = fourcc("saft"), kNominalRate = fourcc("nsrt"), kAvailableRates = fourcc("nsr#"),
                   kHidden = fourcc("hidn"), kStereoChannels = fourcc("dch2"), kChannelLayout = fourcc("srnd"),
                   kZeroPeriod = fourcc("ring"), kActive = fourcc("sact"), kDirection = fourcc("sdir"),
                   kTerminal = fourcc("term"), kStartingChannel = fourcc("schn"), kPhysicalFormat = fourcc("pft "),
                   kPhysicalFormats = fourcc("pfta"), kVirtualFormat = fourcc("sfmt"),
                   kVirtualFormats = fourcc("sfma"), kControlScope = fourcc("cscp"), kControlElement = fourcc("celm"),
                   kScalar = fourcc("lcsv"), kDecibels = fourcc("lcdv"), kDecibelRange = fourcc("lcdr"),
                   kScalarToDecibels = fourcc("lcsd"), kDecibelsToScalar = fourcc("lcds"),
                   kMuteValue = fourcc("bcvl"), kRemoteVolume = fourcc("tbav"), kOutputName = fourcc("tbnm");

constexpr const char* kIMacUID = "TarnwickAudio_iMac";
constexpr const char* kCaptureUID = "TarnwickAudio_Capture";
constexpr uint32_t kFloatPacked = 9;

bool oneOf(uint32_t value, std::initializer_list<uint32_t> set) {
    for (uint32_t v : set)
        if (v == value) return true;
    return false;
}

bool answers(tk_object_id object, uint32_t selector) {
    if (object < TK_OBJECT_PLUGIN || object > TK_OBJECT_CAPTURE_STREAM) return false;
    if (oneOf(selector, {kBaseClass, kClass, kOwner, kOwnedObjects})) return true;
    if (oneOf(selector, {kManufacturer, kCustomInfo}))
        return oneOf(object, {TK_OBJECT_PLUGIN, TK_OBJECT_IMAC_DEVICE, TK_OBJECT_CAPTURE_DEVICE});
    if (oneOf(selector, {kDeviceList, kBoxList, kTranslateUIDToDevice, kTranslateUIDToBox, kResourceBundle}))
        return object == TK_OBJECT_PLUGIN;
    if (oneOf(selector, {kName, kDeviceUID, kModelUID, kTransport, kRelated, kClockDomain, kAlive, kRunning,
                         kCanBeDefault, kCanBeDefaultSystem, kLatency, kStreams, kControls, kSafetyOffset,
                         kNominalRate, kAvailableRates, kHidden, kStereoChannels, kChannelLayout, kZeroPeriod}))
        return oneOf(object, {TK_OBJECT_IMAC_DEVICE, TK_OBJECT_CAPTURE_DEVICE});
    if (oneOf(selector, {kActive, kDirection, kTerminal, kStartingChannel, kPhysicalFormat, kPhysicalFormats,
                         kVirtualFormat, kVirtualFormats}))
        return oneOf(object, {TK_OBJECT_IMAC_STREAM, TK_OBJECT_CAPTURE_STREAM});
    if (oneOf(selector, {kControlScope, kControlElement})) return oneOf(object, {TK_OBJECT_VOLUME, TK_OBJECT_MUTE});
    if (oneOf(selector, {kScalar, kDecibels, kDecibelRange, kScalarToDecibels, kDecibelsToScalar}))
        return object == TK_OBJECT_VOLUME;
    if (selector == kMuteValue) return object == TK_OBJECT_MUTE;
    if (oneOf(selector, {kRemoteVolume, kOutputName})) return object == TK_OBJECT_CAPTURE_DEVICE;
    return false;
}

tk_stream_format streamFormat() {
    return {kSampleRate, fourcc("lpcm"), kFloatPacked, 8, 1, 8, 2, 32, 0};
}

// How a value goes into the caller's buffer.
enum class Shape {
    fixed,       // needs a buffer of its full size
    list,        // object ids: as many whole entries as fit
    wholeList,   // object ids: all of them, or nothing when they do not fit
    customInfo,  // 12-byte entries: as many as fit, at least one when there are any
    inPlace,     // a 32-bit float converted in the caller's buffer
};

// One property's value, made afresh for each call. A reference it holds is
// released with it unless it is handed to the caller.
struct Answer {
    Shape shape = Shape::fixed;
    alignas(8) uint8_t bytes[64] = {};
    uint32_t size = 0;
    tk_value* reference = nullptr;

    Answer() = default;
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() { tk_value_release(reference); }

    template <typename T>
    void put(const T& value) {
        static_assert(sizeof(T) <= sizeof bytes);
        std::memcpy(bytes, &value, sizeof(T));
        size = sizeof(T);
    }
    void number(uint32_t value) { put(value); }
    void real(double value) { put(value); }
    void ids(std::initializer_list<uint32_t> list, Shape kind = Shape::list) {
        shape = kind;
        size = 0;
        for (uint32_t id : list) {
            std::memcpy(bytes + size, &id, 4);
            size += 4;
        }
    }
    void value(tk_value* made) {
        static_assert(sizeof(tk_value*) == 8);
        reference = made;
        put(made);
    }
    void text(const char* utf8) { value(tk_value_string_utf8(utf8)); }
};

bool sameText(const tk_value* value, const char* utf8) {
    char text[64];
    return tk_value_kind_of(value) == TK_VALUE_STRING &&
           tk_value_string_copy_utf8(value, text, sizeof text) == std::strlen(utf8) && std::strcmp(text, utf8) == 0;
}

tk_object_id translateUID(uint32_t qualifierSize, const void* qualifier) {
    if (qualifierSize != sizeof(tk_value*) || !qualifier) return 0;
    tk_value* uid = nullptr;
    std::memcpy(&uid, qualifier, sizeof uid);
    if (sameText(uid, kCaptureUID)) return TK_OBJECT_CAPTURE_DEVICE;
    if (sameText(uid, kIMacUID)) return gIMacPublished.load() ? TK_OBJECT_IMAC_DEVICE : 0;
    return 0;
}

void pluginAnswer(uint32_t selector, uint32_t qualifierSize, const void* qualifier, Answer& a) {
    switch (selector) {
        case kBaseClass: return a.number(fourcc("aobj"));
        case kClass: return a.number(fourcc("aplg"));
        case kOwner: return a.number(0);
        case kOwnedObjects:
        case kDeviceList:
            return gIMacPublished.load() ? a.ids({TK_OBJECT_IMAC_DEVICE, TK_OBJECT_CAPTURE_DEVICE})
                                         : a.ids({TK_OBJECT_CAPTURE_DEVICE});
        case kBoxList: return a.ids({});
        case kTranslateUIDToDevice: return a.number(translateUID(qualifierSize, qualifier));
        case kTranslateUIDToBox: return a.number(0);
        case kResourceBundle: return a.text("");
        case kManufacturer: return a.text("Tarnwick");
        case kCustomInfo: a.shape = Shape::customInfo; return;
    }
}

void deviceAnswer(tk_object_id device, const tk_property_address& address, Answer& a) {
    const bool iMac = device == TK_OBJECT_IMAC_DEVICE;
    switch (address.selector) {
        case kBaseClass: return a.number(fourcc("aobj"));
        case kClass: return a.number(fourcc("adev"));
        case kOwner: return a.number(TK_OBJECT_PLUGIN);
        case kOwnedObjects:
            return iMac ? a.ids({TK_OBJECT_IMAC_STREAM, TK_OBJECT_VOLUME, TK_OBJECT_MUTE})
                        : a.ids({TK_OBJECT_CAPTURE_STREAM});
        case kManufacturer: return a.text("Tarnwick");
        case kCustomInfo: {
            a.shape = Shape::customInfo;
            if (iMac) return;
            const tk_custom_property_info info[2] = {{kRemoteVolume, fourcc("plst"), 0},
                                                     {kOutputName, fourcc("cfst"), 0}};
            a.put(info);
            a.shape = Shape::customInfo;
            return;
        }
        case kName: return iMac ? a.value(copy_output_name()) : a.text("Tarnwick Capture");
        case kDeviceUID: return a.text(iMac ? kIMacUID : kCaptureUID);
        case kModelUID: return a.text(iMac ? "TarnwickAudio_iMac_Model" : "TarnwickAudio_Capture_Model");
        case kTransport: return a.number(iMac ? fourcc("dprt") : fourcc("virt"));
        case kRelated: return a.ids({device});
        case kClockDomain: return a.number(fourcc("TKAU"));
        case kAlive: return a.number(1);
        case kRunning: return a.number(gIOCount[device].load() != 0 ? 1 : 0);
        case kCanBeDefault: return a.number(iMac && address.scope != TK_SCOPE_INPUT ? 1 : 0);
        case kCanBeDefaultSystem: return a.number(iMac ? 1 : 0);
        case kLatency:
        case kSafetyOffset: return a.number(0);
        case kStreams: {
            const bool global = address.scope == TK_SCOPE_GLOBAL;
            if (iMac) return global || address.scope == TK_SCOPE_OUTPUT ? a.ids({TK_OBJECT_IMAC_STREAM}, Shape::wholeList)
                                                                         : a.ids({}, Shape::wholeList);
            return global || address.scope == TK_SCOPE_INPUT ? a.ids({TK_OBJECT_CAPTURE_STREAM}, Shape::wholeList)
                                                             : a.ids({}, Shape::wholeList);
        }
        case kControls: return iMac ? a.ids({TK_OBJECT_VOLUME, TK_OBJECT_MUTE}, Shape::wholeList) : a.ids({});
        case kNominalRate: return a.real(kSampleRate);
        case kAvailableRates: return a.put(tk_value_range{kSampleRate, kSampleRate});
        case kHidden: return a.number(iMac ? 0 : 1);
        case kStereoChannels: {
            const uint32_t pair[2] = {1, 2};
            return a.put(pair);
        }
        case kChannelLayout: {
            tk_stereo_layout layout{};
            layout.description_count = 2;
            layout.descriptions[0].label = 1;
            layout.descriptions[1].label = 2;
            return a.put(layout);
        }
        case kZeroPeriod: return a.number(kZeroTimeStampPeriod);
        case kRemoteVolume: return a.value(tk_value_number(gRemoteVolume.load() ? 1 : 0));
        case kOutputName: return a.value(copy_output_name());
    }
}

void streamAnswer(tk_object_id stream, uint32_t selector, Answer& a) {
    const bool output = stream == TK_OBJECT_IMAC_STREAM;
    switch (selector) {
        case kBaseClass: return a.number(fourcc("aobj"));
        case kClass: return a.number(fourcc("astr"));
        case kOwner: return a.number(output ? TK_OBJECT_IMAC_DEVICE : TK_OBJECT_CAPTURE_DEVICE);
        case kOwnedObjects: return a.ids({});
        case kActive: return a.number(1);
        case kDirection: return a.number(output ? 0 : 1);
        case kTerminal: return a.number(output ? fourcc("spkr") : fourcc("line"));
        case kStartingChannel: return a.number(1);
        case kPhysicalFormat:
        case kVirtualFormat: return a.put(streamFormat());
        case kPhysicalFormats:
        case kVirtualFormats: return a.put(tk_ranged_format{streamFormat(), {kSampleRate, kSampleRate}});
    }
}

void controlAnswer(tk_object_id control, uint32_t selector, Answer& a) {
    const bool volume = control == TK_OBJECT_VOLUME;
    switch (selector) {
        case kBaseClass: return a.number(volume ? fourcc("levl") : fourcc("togl"));
        case kClass: return a.number(volume ? fourcc("vlme") : fourcc("mute"));
        case kOwner: return a.number(TK_OBJECT_IMAC_DEVICE);
        case kOwnedObjects: return a.ids({});
        case kControlScope: return a.number(TK_SCOPE_OUTPUT);
        case kControlElement: return a.number(TK_ELEMENT_MAIN);
        case kScalar: return a.put(gVolumeScalar.load());
        case kDecibels: return a.put(static_cast<float>(scalarToDecibels(gVolumeScalar.load())));
        case kDecibelRange: return a.put(tk_value_range{-48.0, 0.0});
        case kScalarToDecibels:
        case kDecibelsToScalar: a.shape = Shape::inPlace, a.size = 4; return;
        case kMuteValue: return a.number(gMute.load());
    }
}

void answer(tk_object_id object, const tk_property_address& address, uint32_t qualifierSize, const void* qualifier,
            Answer& a) {
    switch (object) {
        case TK_OBJECT_PLUGIN: return pluginAnswer(address.selector, qualifierSize, qualifier, a);
        case TK_OBJECT_IMAC_DEVICE:
        case TK_OBJECT_CAPTURE_DEVICE: return deviceAnswer(object, address, a);
        case TK_OBJECT_IMAC_STREAM:
        case TK_OBJECT_CAPTURE_STREAM: return streamAnswer(object, address.selector, a);
        default: return controlAnswer(object, address.selector, a);
    }
}

// How many of the value's bytes go into a buffer of `capacity`; -1 when it is too small.
int64_t bytesThatFit(const Answer& a, uint32_t capacity) {
    const int64_t size = a.size, room = capacity;
    constexpr int64_t kEntry = sizeof(tk_custom_property_info);
    switch (a.shape) {
        case Shape::fixed:
        case Shape::inPlace: return room < size ? -1 : size;
        case Shape::list: return std::min(size, room / 4 * 4);
        case Shape::wholeList: return room < size ? 0 : size;
        case Shape::customInfo:
            if (size == 0) return 0;
            return room < kEntry ? -1 : std::min(size, room / kEntry * kEntry);
    }
    return -1;
}

tk_status setRemoteVolume(uint32_t size, const void* data) {
    if (size != sizeof(tk_value*)) return TK_ERR_BAD_PROPERTY_SIZE;
    tk_value* value = nullptr;
    std::memcpy(&value, data, sizeof value);
    if (!value) return TK_ERR_ILLEGAL_OPERATION;
    switch (tk_value_kind_of(value)) {
        case TK_VALUE_NUMBER:
            gRemoteVolume.store(static_cast<int32_t>(tk_value_number_of(value)) != 0 ? 1 : 0);
            return TK_OK;
        case TK_VALUE_BOOLEAN: gRemoteVolume.store(tk_value_number_of(value) != 0 ? 1 : 0); return TK_OK;
        default: return TK_ERR_ILLEGAL_OPERATION;
    }
}

tk_status setOutputName(uint32_t size, const void* data) {
    if (size != sizeof(tk_value*)) return TK_ERR_BAD_PROPERTY_SIZE;
    tk_value* value = nullptr;
    std::memcpy(&value, data, sizeof value);
    const uint32_t length = tk_value_string_length(value);
    if (!value || tk_value_kind_of(value) != TK_VALUE_STRING || length < 1 || length > 128)
        return TK_ERR_ILLEGAL_OPERATION;
    tk_value* copy = tk_value_string(tk_value_string_units(value), length);  // our own, unchanging copy
    if (!copy) return TK_ERR_ILLEGAL_OPERATION;
    set_output_name(copy);
    tk_value_release(copy);
    return TK_OK;
}

tk_status checkFormat(uint32_t size, const void* data) {
    if (size < sizeof(tk_stream_format)) return TK_ERR_BAD_PROPERTY_SIZE;
    tk_stream_format format;
    std::memcpy(&format, data, sizeof format);
    const bool supported = format.sample_rate == kSampleRate && format.channels_per_frame == 2 &&
                           format.format_flags == kFloatPacked && format.bits_per_channel == 32;
    return supported ? TK_OK : TK_ERR_UNSUPPORTED_FORMAT;
}

float readFloat(const void* data) {
    float value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

bool HasProperty(tk_driver_ref driver, tk_object_id object, pid_t, const tk_property_address* address) {
    return driver == gInterfacePtr && address && answers(object, address->selector);
}

tk_status IsPropertySettable(tk_driver_ref driver, tk_object_id object, pid_t client, const tk_property_address* address,
                             bool* outSettable) {
    if (!HasProperty(driver, object, client, address) || !outSettable) return TK_ERR_UNKNOWN_PROPERTY;
    *outSettable = oneOf(address->selector, {kMuteValue, kScalar, kDecibels, kNominalRate, kPhysicalFormat,
                                             kVirtualFormat, kRemoteVolume, kOutputName});
    return TK_OK;
}

tk_status GetPropertyDataSize(tk_driver_ref driver, tk_object_id object, pid_t client, const tk_property_address* address,
                              uint32_t qualifierSize, const void* qualifier, uint32_t* outSize) {
    if (!HasProperty(driver, object, client, address) || !outSize) return TK_ERR_UNKNOWN_PROPERTY;
    Answer a;
    answer(object, *address, qualifierSize, qualifier, a);
    *outSize = a.size;
    return TK_OK;
}

tk_status GetPropertyData(tk_driver_ref driver, tk_object_id object, pid_t client, const tk_property_address* address,
                          uint32_t qualifierSize, const void* qualifier, uint32_t inSize, uint32_t* outSize,
                          void* outData) {
    if (!HasProperty(driver, object, client, address) || !outSize || !outData) return TK_ERR_UNKNOWN_PROPERTY;
    Answer a;
    answer(object, *address, qualifierSize, qualifier, a);
    const int64_t size = bytesThatFit(a, inSize);
    if (size < 0) return TK_ERR_BAD_PROPERTY_SIZE;
    if (a.shape == Shape::inPlace) {
        const double in = readFloat(outData);
        const auto converted = static_cast<float>(address->selector == kScalarToDecibels ? scalarToDecibels(in)
                                                                                         : decibelsToScalar(in));
        std::memcpy(outData, &converted, sizeof converted);
    } else {
        std::memcpy(outData, a.bytes, static_cast<size_t>(size));
        a.reference = nullptr;  // handed to the caller, who releases it
    }
    *outSize = static_cast<uint32_t>(size);
    return TK_OK;
}

tk_status SetPropertyData(tk_driver_ref driver, tk_object_id object, pid_t client, const tk_property_address* address,
                          uint32_t, const void*, uint32_t inSize, const void* data) {
    if (!HasProperty(driver, object, client, address) || !data) return TK_ERR_UNKNOWN_PROPERTY;
    switch (address->selector) {
        case kMuteValue: {
            if (inSize < 4) return TK_ERR_BAD_PROPERTY_SIZE;
            uint32_t value = 0;
            std::memcpy(&value, data, sizeof value);
            gMute.store(value != 0 ? 1 : 0);
            notifyControlChanged(object, kMuteValue);
            return TK_OK;
        }
        case kDecibels:
        case kScalar: {
            if (inSize < 4) return TK_ERR_BAD_PROPERTY_SIZE;
            const float value = readFloat(data);
            const float scalar = address->selector == kDecibels ? static_cast<float>(decibelsToScalar(value))
                                 : value > 0.0f                 ? std::min(value, 1.0f)
                                                                : 0.0f;
            gVolumeScalar.store(scalar);
            notifyControlChanged(object, kScalar);
            return TK_OK;
        }
        case kNominalRate: {
            if (inSize < 8) return TK_ERR_BAD_PROPERTY_SIZE;
            double rate = 0;
            std::memcpy(&rate, data, sizeof rate);
            return rate == kSampleRate ? TK_OK : TK_ERR_UNSUPPORTED_FORMAT;
        }
        case kPhysicalFormat:
        case kVirtualFormat: return checkFormat(inSize, data);
        case kRemoteVolume: return setRemoteVolume(inSize, data);
        case kOutputName: return setOutputName(inSize, data);
    }
    return TK_ERR_UNSUPPORTED_OPERATION;
}

}  // namespace tarnwick_audio
