#pragma once
// The illustration motions and the display preview's model: the two little
// windows gliding between arrangements, the cable tile's dip, the tab
// crossfade, the sheet fade, and the preview that plays sunrise, sunset and
// fades on its own clock. Times in milliseconds on the motion clock.

#include <functional>
#include <optional>

#include "kit/ConnectMotion.hpp"

namespace tarnwick {

struct KitRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const KitRect&) const = default;
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
};
KitRect lerp(const KitRect& a, const KitRect& b, double p);

namespace UseAsPicture {
struct Windows {
    KitRect first;
    KitRect second;
    double firstOpacity = 0;
    double secondOpacity = 0;
    bool operator==(const Windows&) const = default;
};
}  // namespace UseAsPicture

enum class PreviewArrangement { extend, mirror, imacOnly };
UseAsPicture::Windows windowLayout(PreviewArrangement arrangement);

struct UseAsMove {
    UseAsPicture::Windows from;
    UseAsPicture::Windows to;
    std::optional<double> beganMs;  // on the motion clock
    bool operator==(const UseAsMove&) const = default;

    UseAsPicture::Windows at(double elapsedMs, TWKitMotionMode mode) const;
    // The date form: `to` when the move never began.
    UseAsPicture::Windows atTime(double nowMs, TWKitMotionMode mode) const;
};
// 360 ms in full, 240 ms reduced, 0 still.
double useAsGlideMs(TWKitMotionMode mode);

// The cable tile's opacity `elapsedMs` into its 240 ms dip.
double cableTileOpacity(bool played, double elapsedMs, TWKitMotionMode mode);

// The tabbed pane's opacity `elapsedMs` after a tab change (160 ms, inOut).
double settingsTabOpacity(double elapsedMs, TWKitMotionMode mode);

// A sheet's content fade.
struct SheetTransition {
    std::optional<KitAnimation> insertion;
    std::optional<KitAnimation> removal;
};
SheetTransition sheetTransition(TWKitMotionMode mode);

// The picture of the receiver's screen: what to draw at one instant.
struct DisplayPreviewPicture {
    TWHeaderPictureFrame frame;
    UseAsPicture::Windows windows;
    bool night = false;
    bool operator==(const DisplayPreviewPicture&) const = default;
};

// The display preview's state and reactions. `isNight` is asked when a move
// starts and at construction.
class DisplayPreviewModel {
public:
    struct Inputs {
        bool live = false;
        bool sunriseOn = true;
        PreviewArrangement arrangement = PreviewArrangement::extend;
    };
    DisplayPreviewModel(Inputs inputs, bool endingLiveSession, std::function<bool()> isNight);

    void setLive(bool live, const MotionContext& context, double nowMs);
    void setArrangement(PreviewArrangement arrangement, const MotionContext& context, double nowMs);
    void setSunriseOn(bool on) { inputs_.sunriseOn = on; }
    // When the preview comes on screen.
    void appear(const MotionContext& context, double nowMs);

    DisplayPreviewPicture picture(double nowMs, const MotionContext& context) const;
    bool isMoving(double nowMs) const;
    std::optional<TWHeaderPictureMove> move() const { return move_; }
    const UseAsMove& useAs() const { return useAs_; }

private:
    void play(std::optional<TWHeaderPictureMove> move, double nowMs);

    Inputs inputs_;
    std::function<bool()> isNight_;
    bool night_;
    std::optional<TWHeaderPictureMove> move_;
    bool played_ = false;
    double moveStartMs_ = 0;
    double moveEndMs_ = 0;
    UseAsMove useAs_;
    double glideEndMs_ = 0;
};

}  // namespace tarnwick
