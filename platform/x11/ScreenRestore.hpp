#pragma once
// Which of the recorded changes (ScreenChanges) to undo on an X screen as it
// stands now, and in which order: the app's monitors, the CRTCs it lit, the
// modes it gave outputs and the modes it made, the outputs it moved, the
// screen's size. A thing is put back only while it stands at a value the app
// may have left it at; what the person or another program changed since is
// left alone. Pure: the X side reads the state and carries the steps out.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/ScreenChanges.hpp"

namespace tarnwick::x11 {

// The parts of an X screen the record speaks of.
struct ScreenState {
    struct Monitor {
        std::string name;
        ScreenRect rect;
        std::vector<uint32_t> outputs;
        bool operator==(const Monitor&) const = default;
    };
    struct Mode {
        uint32_t id = 0;
        std::string name;
        uint32_t width = 0;
        uint32_t height = 0;
        bool operator==(const Mode&) const = default;
    };
    struct Output {
        uint32_t id = 0;
        std::string name;
        uint32_t crtc = 0;             // 0: none
        std::vector<uint32_t> modes;  // the modes it lists
        bool operator==(const Output&) const = default;
    };
    struct Crtc {
        uint32_t id = 0;
        uint32_t mode = 0;  // 0: dark
        ScreenRect rect;
        std::vector<uint32_t> outputs;
        bool operator==(const Crtc&) const = default;
    };
    ScreenExtent screen;
    std::vector<Monitor> monitors;
    std::vector<Mode> modes;
    std::vector<Output> outputs;
    std::vector<Crtc> crtcs;
    bool operator==(const ScreenState&) const = default;
};

struct RestoreStep {
    enum class Kind { deleteMonitor, darkenCrtc, deleteOutputMode, destroyMode, moveOutput, resizeScreen };
    Kind kind = Kind::deleteMonitor;
    std::string monitor;   // deleteMonitor: its name
    uint32_t crtc = 0;     // darkenCrtc
    uint32_t output = 0;   // deleteOutputMode, moveOutput
    uint32_t mode = 0;     // deleteOutputMode, destroyMode
    ScreenPoint to;        // moveOutput
    ScreenExtent size;     // resizeScreen
    std::string what;      // what is put back, for the log line
    bool operator==(const RestoreStep&) const = default;
};

// The steps that put back what `record` holds and `state` still shows as the
// app left it, in the order they are to be carried out.
std::vector<RestoreStep> planScreenRestore(const ScreenChanges& record, const ScreenState& state);

// Where the server's outputs go once displays of the app's have gone: each
// output the app moved (standing at a place the record holds for it), or
// that stood beside a display at the left (top) edge of the screen by that
// display's width (height), as the room made for it left it (xrandr's
// --left-of does so), goes back to the place recorded for it before. Where
// displays of the app's remain, the outputs keep the room those still need
// left of (above) them, and the displays move with them, so that each keeps
// its place beside the outputs. An output the person moved on since stays.
struct OutputReturn {
    std::vector<std::pair<uint32_t, ScreenPoint>> outputs;  // an output and its place
    ScreenPoint displaysBy;                                  // how far the remaining displays move
    bool operator==(const OutputReturn&) const = default;
};
// `lit`: where each lit output stands now; `removed`: the displays that went;
// `remaining`: the app's displays still on the screen.
OutputReturn planOutputReturn(const std::vector<ScreenChanges::Moved>& moved, const std::map<uint32_t, ScreenPoint>& lit,
                              const std::vector<ScreenRect>& removed, const std::vector<ScreenRect>& remaining);

// Whether the outputs the record holds stand, all of them, where they stood
// before moved by one amount (the whole layout shifted, as room made left of
// or above it shifts it); that amount, or nothing.
std::optional<ScreenPoint> layoutShift(const std::vector<ScreenChanges::Moved>& moved,
                                       const std::map<uint32_t, ScreenPoint>& lit);

// The size the screen needs to hold every monitor and lit CRTC of `state`,
// never less than `atLeast`.
ScreenExtent neededScreenSize(const ScreenState& state, ScreenExtent atLeast);

}  // namespace tarnwick::x11
