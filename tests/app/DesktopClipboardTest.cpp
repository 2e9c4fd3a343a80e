// The app hands the sessions the desktop's clipboard: what the receiver copied
// lands on the CLIPBOARD selection (here the offscreen platform's clipboard).
// A system without a clipboard leaves the host's as it was.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "app/SessionServicesWiring.hpp"
#include "session/ClipboardPort.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "session/qt/QtClipboard.hpp"
#include "tests/kit/KitQtApp.hpp"

namespace tarnwick {
namespace {

TEST(DesktopClipboard, TheReceiversTextLandsOnTheDesktopClipboard) {
    testing::ensureQtApplication("offscreen");
    DisplaySenderSessionHost host;
    wireSessionServices(host, SessionServicesSystem{});
    EXPECT_FALSE(host.neighbours.clipboard) << "no clipboard given, none taken";

    SessionServicesSystem system;
    system.clipboard = QtClipboard::make();
    wireSessionServices(host, system);
    ASSERT_TRUE(host.neighbours.clipboard);
    host.neighbours.clipboard->setText("copied on the iMac: naïve café");
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard).toStdString(), "copied on the iMac: naïve café");
}

}  // namespace
}  // namespace tarnwick
