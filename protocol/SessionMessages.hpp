#pragma once
// The messages that open, keep and end a session: the Mac's hello, the
// receiver's display profile with its capability record, the create-session
// acknowledgement, the language update, the heartbeat and the teardown (JSON),
// and the two small binary messages: step aside and audio volume.
//
// Every JSON record has toJson() (throws JsonError when a double is not finite)
// and fromJson(bytes) (throws JsonError; decodeJsonRecord<T> gives nothing
// instead). An optional without a value is left out; unknown keys are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

// A description of one machine; the receiver's travels inside its profile.
struct PairCapability {
    std::optional<std::string> model;
    std::optional<std::string> os;
    std::optional<std::string> cpu;
    std::optional<int64_t> coresPhysical;
    std::optional<int64_t> coresLogical;
    std::optional<int64_t> aes;
    std::optional<int64_t> avx2;
    std::optional<uint64_t> memBytes;
    std::optional<std::string> gpu;
    std::optional<uint64_t> gpuMemBytes;
    std::optional<int64_t> gpuUnified;
    std::optional<int64_t> hevcHW;
    std::optional<int64_t> h264HW;
    std::optional<std::string> colourSpace;

    Bytes toJson() const;
    static PairCapability fromJson(ByteView bytes);
    bool operator==(const PairCapability&) const = default;
};

struct MonitorHelloReceiver {
    std::string senderName;
    std::optional<int64_t> audioVolume;
    std::optional<std::string> uiLanguage;
    std::optional<std::string> capturePreset;
    std::optional<std::string> captureSource;
    std::optional<int64_t> captureWidth;
    std::optional<int64_t> captureHeight;
    std::optional<std::string> codec;
    std::optional<bool> night;
    std::optional<int64_t> wickStage;
    std::optional<double> treeGrowth;
    std::optional<bool> sunrise;
    std::optional<int64_t> tileRefresh;
    std::optional<int64_t> tileRefreshReason;
    std::optional<int64_t> pairing;
    std::optional<int64_t> pairingAES;
    std::optional<uint32_t> laneGen;
    std::optional<double> laneMs;
    std::optional<int64_t> watchOnIMac;
    std::optional<int64_t> desktopVisit;
    std::optional<int64_t> receiverCondition;
    std::optional<int64_t> promptRelay;
    std::optional<int64_t> imacDisks;
    std::optional<int64_t> cameraState;

    Bytes toJson() const;
    static MonitorHelloReceiver fromJson(ByteView bytes);
    bool operator==(const MonitorHelloReceiver&) const = default;
};

struct MonitorDisplayProfile {
    std::string receiverName;
    std::optional<std::string> computerName;
    int64_t panelWidth = 0;
    int64_t panelHeight = 0;
    int64_t modeWidth = 0;
    int64_t modeHeight = 0;
    double refreshRate = 0;
    bool hiDPI = false;
    int64_t captureWidth = 0;
    int64_t captureHeight = 0;
    std::optional<bool> supportsHEVCDecode;
    std::optional<bool> supportsRawNV12;
    std::optional<int64_t> tileProtocol;
    std::optional<bool> cursorImage;
    std::optional<int64_t> cursorUDP;
    std::optional<int64_t> cursorV3;
    std::optional<int64_t> clockEcho;
    std::optional<int64_t> pointerSmoothing;
    std::optional<int64_t> inputGain;
    std::optional<double> inputGainNow;
    std::optional<int64_t> localPointer;
    std::optional<int64_t> localPointerNow;
    std::optional<int64_t> openPane;
    std::optional<int64_t> stepAside;
    std::optional<int64_t> wakeOnConnect;
    std::optional<bool> inputMonitoringTrusted;
    std::optional<bool> accessibilityTrusted;
    std::optional<bool> supportsNightShift;
    std::optional<bool> supportsTrueTone;
    std::optional<bool> supportsPinkEdges;
    std::optional<int64_t> lightControlVersion;
    std::optional<bool> supportsAutoBrightness;
    std::optional<bool> supportsNightShiftStrength;
    std::optional<bool> halvaneInstalled;
    std::optional<int64_t> halvaneCalibrationVersion;
    std::optional<std::string> halvaneVersion;
    std::optional<int64_t> tileDeep;
    std::optional<int64_t> tileCopy;
    std::optional<int64_t> tileResidual;
    std::optional<int64_t> tilePatch;
    std::optional<int64_t> motionVideo;
    std::optional<int64_t> motionScreens;
    std::optional<int64_t> audioF32;
    std::optional<int64_t> audioVolume;
    std::optional<std::string> nudgeKey;
    std::optional<int64_t> nudgePort;
    std::optional<PairCapability> capability;
    std::optional<int64_t> panelDepth;
    std::optional<bool> panelP3;
    std::optional<int64_t> pairProbe;
    std::optional<std::string> appVersion;
    std::optional<double> hdrHeadroom;
    std::optional<bool> supportsPQMode;
    std::optional<double> edrHeadroom;
    std::optional<bool> supportsHDR;
    std::optional<std::string> displayUUID;
    std::optional<int64_t> watchOnIMac;
    std::optional<bool> watchLocalHold;
    std::optional<int64_t> desktopVisit;
    std::optional<int64_t> pointerHome;
    std::optional<int64_t> showOnIMac;
    std::optional<int64_t> promptRelay;
    std::optional<int64_t> imacDisks;
    std::optional<int64_t> cameraState;

    Bytes toJson() const;
    static MonitorDisplayProfile fromJson(ByteView bytes);
    bool operator==(const MonitorDisplayProfile&) const = default;
};

// The profile as the app keeps it: the names and descriptions a receiver
// gives of itself (receiverName, computerName, appVersion, halvaneVersion and
// the capability's model, os, cpu, gpu and colourSpace) made one line of
// plain text (cleanOutsideText), once, as it comes in. Keys and identifiers
// (displayUUID, nudgeKey) stay as sent.
MonitorDisplayProfile withPlainTexts(MonitorDisplayProfile profile);

struct MonitorCreateSessionAck {
    bool accepted = false;
    std::string displayName;
    uint32_t displayID = 0;

    Bytes toJson() const;
    static MonitorCreateSessionAck fromJson(ByteView bytes);
    bool operator==(const MonitorCreateSessionAck&) const = default;
};

struct MonitorUILanguageUpdate {
    std::string uiLanguage;

    Bytes toJson() const;
    static MonitorUILanguageUpdate fromJson(ByteView bytes);
    bool operator==(const MonitorUILanguageUpdate&) const = default;
};

struct MonitorHeartbeat {
    uint64_t sequence = 0;
    std::optional<double> userIdleSeconds;
    std::optional<bool> displaysAsleep;
    std::optional<bool> night;
    std::optional<int64_t> wickStage;
    std::optional<double> treeGrowth;
    std::optional<bool> sunrise;
    // The clock probe's report, kept as the JSON text of its object: the clock
    // probe owns that record and writes it.
    std::optional<std::string> clockOffset;

    Bytes toJson() const;
    static MonitorHeartbeat fromJson(ByteView bytes);
    bool operator==(const MonitorHeartbeat&) const = default;
};

struct MonitorTeardown {
    std::string reason;

    Bytes toJson() const;
    static MonitorTeardown fromJson(ByteView bytes);
    bool operator==(const MonitorTeardown&) const = default;
};

// ---- what the hello is made from

// The garden figures the hello and the heartbeat carry.
struct GardenReading {
    bool night = false;
    int64_t wickStage = 0;
    double treeGrowth = 0;
    bool operator==(const GardenReading&) const = default;
};
// "TK_WICK_STAGE": a stage 0 to 4, read once per process.
std::optional<int64_t> wickStageOverride();
std::optional<int64_t> parseWickStage(const std::optional<std::string>& text);
// With an override, that stage and its fixed growth (0.5, 1.6, 2.6, 3.6, 4.5).
GardenReading applyWickStageOverride(GardenReading reading, std::optional<int64_t> stage);
// Night is an hour before 6 or from 20 on.
bool isNightHour(int hour);

struct HelloInputs {
    std::string senderName;
    std::string uiLanguageCode;  // "it", "en", "de", "fr", "zh"
    DisplayCapturePreset preset = DisplayCapturePreset::standard1440p;
    std::string captureSourceLabel;  // the source's label in the interface language
    GardenReading garden;
    bool sunrise = false;
    bool reduceMotion = false;
    bool pairingWanted = false;  // PairingSettings.pairing of the session
    uint32_t laneGeneration = 0;
    double wallClockMs = 0;
    // For the codec rule: the current profile's answer, the remembered hint of
    // an earlier profile, and whether this machine can encode HEVC in hardware.
    std::optional<bool> profileSupportsHEVCDecode;
    std::optional<bool> rememberedHEVCDecodeHint;
    bool canEncodeHEVCInHardware = false;
};

std::string helloCodec(DisplayCapturePreset preset, std::optional<bool> profileSupportsHEVCDecode,
                       std::optional<bool> rememberedHint, bool canEncodeHEVCInHardware);
MonitorHelloReceiver makeHello(const HelloInputs& inputs);

struct HeartbeatInputs {
    uint64_t sequence = 1;  // heartbeats sent on this session, this one included
    std::optional<double> userIdleSeconds;
    bool screensAsleep = false;
    bool sleepWithMac = true;  // the "sleepWithMac" preference
    GardenReading garden;
    bool sunrise = false;
    bool reduceMotion = false;
    std::optional<std::string> clockOffset;  // the clock probe's report, when the session has one
};
MonitorHeartbeat makeHeartbeat(const HeartbeatInputs& inputs);

// ---- binary messages

struct StepAsideControl {
    enum class Action : uint8_t { begin = 1, end = 2, started = 3, ended = 4 };
    enum class Reason : uint8_t { camera = 1, fileSharing = 2 };
    Action action;
    std::optional<Reason> reason;

    static std::optional<Action> actionFromRaw(uint8_t raw);
    Bytes encodePayload() const;
    static std::optional<StepAsideControl> decodePayload(ByteView payload);
    bool operator==(const StepAsideControl&) const = default;
};

struct AudioVolume {
    double level = 0;
    bool muted = false;
    bool isMerge = false;  // version 2: a merge message rather than a speaker state

    // `level` must lie in 0 to 1 (callers clamp first).
    static Bytes encodePayload(bool muted, double level);
    static std::optional<AudioVolume> decodePayload(ByteView payload);
    bool operator==(const AudioVolume&) const = default;
};

struct AudioVolumeMerge {
    struct Set {
        double level;
        bool muted;
        bool operator==(const Set&) const = default;
    };
    struct Lower {
        int64_t level;  // on the 16-bit scale
        bool muted;
        bool operator==(const Lower&) const = default;
    };
    struct Adopt {
        bool operator==(const Adopt&) const = default;
    };
    std::variant<Set, Lower, Adopt> value;

    std::vector<Bytes> payloads() const;
    bool operator==(const AudioVolumeMerge&) const = default;
};

}  // namespace tarnwick
