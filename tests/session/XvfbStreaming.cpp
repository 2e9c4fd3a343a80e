/*
 * Builds the desktop in dependent steps: the server, its screen's size, the virtual-display
 * platform, and last the removal of the test host's marker. A missing server or platform fills
 * missing_ and stops there, with the marker untouched. The destructor puts the marker back and
 * then takes the rest down.
 */
#include "tests/session/XvfbStreaming.hpp"

#include "display/x11/X11VirtualDisplayPlatform.hpp"
#include "platform/Environment.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::testing {

namespace {
// Present in test programs: it makes the display area hand out stand-ins.
constexpr const char* kTestHostMarker = "XCTestConfigurationFilePath";
}  // namespace

XvfbDesktop::XvfbDesktop(int screenWidth, int screenHeight)
    : xvfb_(std::make_unique<XvfbServer>(8192, 4096)) {
    if (!xvfb_->started()) {
        missing_ = xvfb_->failure();
        return;
    }
    screen_ = std::make_unique<XScreenSize>(xvfb_->display(), screenWidth, screenHeight);
    // Does not return: the desktop stays available() but is not ready(), so a test fails on a
    // wrong size instead of skipping.
    if (!screen_->ok()) failure_ = "the X screen's own output at " + std::to_string(screenWidth) + "x" +
                                   std::to_string(screenHeight) + ": " + screen_->failure();
    platform_ = X11VirtualDisplayPlatform::connect(xvfb_->display());
    if (!platform_) {
        missing_ = "the X server lacks RandR 1.5";
        return;
    }
    testHostMarker_ = Environment::get(kTestHostMarker);
    Environment::unset(kTestHostMarker);
}

XvfbDesktop::~XvfbDesktop() {
    if (testHostMarker_) Environment::set(kTestHostMarker, *testHostMarker_);
    // The server goes last, because the platform and the screen were both made on its display.
    platform_.reset();
    screen_.reset();
    xvfb_.reset();
}

const std::string& XvfbDesktop::display() const { return xvfb_->display(); }

void XvfbDesktop::bindStreaming(DisplaySenderSessionHost& host) const {
    bindXvfbStreaming(host, platform_, display());
}

}  // namespace tarnwick::testing
