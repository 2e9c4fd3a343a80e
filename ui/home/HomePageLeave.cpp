/*
 * Decides which destination the pane draws while a page change is in progress. evaluate is the
 * only method that changes state: it starts a fade, holds the old page and releases it, while the
 * other methods only read the clock against that state. The pane therefore has to call evaluate
 * again once fadeEnd has passed.
 */
#include "ui/home/HomePageLeave.hpp"

namespace tarnwick {
namespace {

// True for an iMac's pages and for this computer's own page; both sides of a change must pass.
bool fades(const HomeDestination& d) {
    return d.kind != HomeDestination::Kind::status && d.kind != HomeDestination::Kind::empty;
}

KitAnimation fadeAnimation() { return KitAnimation::timing({TWKitCurve::in, HomePageLeave::kFadeMs}); }

}  // namespace

HomePageKey homePageKey(const HomeDestination& d) {
    switch (d.kind) {
        case HomeDestination::Kind::status: return {d.kind, d.id, std::nullopt};
        case HomeDestination::Kind::page: return {d.kind, d.id, d.page};
        case HomeDestination::Kind::empty:
        // These kinds belong to no session, so any id they carry is left out of the comparison.
        case HomeDestination::Kind::thisMac: return {d.kind, std::nullopt, std::nullopt};
    }
    return {};
}

HomeDestination HomePageLeave::evaluate(const HomeDestination& destination, bool mayAnimate, double nowMs) {
    // A fade that is over hands over to the page in force.
    if (leaving_ && fadeStart_ && nowMs >= *fadeStart_ + kFadeMs) {
        leaving_.reset();
        fadeStart_.reset();
    }
    HomeDestination shown = destination;
    if (leaving_) {
        // With A fading, a change to B and then C keeps drawing A, and C follows directly.
        shown = *leaving_;
    } else if (mayAnimate && shown_ && fades(*shown_) && fades(destination) &&
               homePageKey(*shown_) != homePageKey(destination)) {
        leaving_ = shown_;
        fadeStart_ = nowMs;
        shown = *shown_;
    }
    // Records the destination in force even while the old page is drawn, so the end of the fade
    // does not look like another change.
    shown_ = destination;
    return shown;
}

double HomePageLeave::progress(double nowMs) const {
    if (!leaving_ || !fadeStart_) return 0;
    // Past its end the old page stays faded until the pane takes the new one.
    if (nowMs >= *fadeStart_ + kFadeMs) return 1;
    return fadeAnimation().progress(nowMs - *fadeStart_);
}

double HomePageLeave::opacity(double nowMs) const { return 1 - progress(nowMs); }
// kRise is negative, so the offset runs from 0 to -6, which is upwards.
double HomePageLeave::offset(double nowMs) const { return kRise * progress(nowMs); }

std::optional<double> HomePageLeave::fadeEnd() const {
    if (!leaving_ || !fadeStart_) return std::nullopt;
    return *fadeStart_ + kFadeMs;
}

}  // namespace tarnwick
