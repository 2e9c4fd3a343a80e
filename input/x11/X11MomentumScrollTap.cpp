#include "input/MomentumPacer.hpp"

namespace tarnwick {

namespace {

class X11MomentumScrollTap final : public MomentumScrollTap {
public:
    bool start(bool, std::function<bool(const ScrollWheelEvent&)>) override { return false; }
    void setEnabled(bool) override {}
    void stop() override {}
};

}  // namespace

std::shared_ptr<MomentumScrollTap> makeX11MomentumScrollTap() { return std::make_shared<X11MomentumScrollTap>(); }

}  // namespace tarnwick
