// The panel's placeholder lists the sessions' rows and follows them; its
// picture is saved under the build folder for a look.

#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>

#include "app/TarnApp.hpp"
#include "app/qt/QtAppWindows.hpp"
#include "kit/MotionClock.hpp"
#include "kit/qt/KitPaint.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/app/FakeStatusItem.hpp"
#include "tests/kit/KitQtApp.hpp"

namespace tarnwick {
namespace {

TEST(PanelPlaceholder, ListsTheRowsAndFollowsThem) {
    testing::ensureQtApplication("offscreen");
    TarnApp::Parts parts;
    // The same defaults and clock serve the app, its window factory and the panel built below.
    auto defaults = UserDefaults::ephemeral();
    auto clock = std::make_shared<ManualMotionClock>();
    parts.defaults = defaults;
    parts.clock = clock;
    // Captured by value, since parts is moved into the app before the factory is needed.
    parts.makeWindows = [defaults, clock](TarnApp& app) { return makeQtAppWindows(app, defaults, clock); };
    parts.makeStatusItem = [](TarnApp&) {
        return std::make_unique<testing::FakeStatusItem>(std::make_shared<testing::FakeStatusItem::Record>());
    };
    TarnApp app({"tarnwick"}, std::move(parts));
    app.service.panelRows.set({{"Den iMac", "live", ""}, {"iMac 2", "ready", ""}});

    // Declared after the app it refers to, so the panel is destroyed first.
    std::unique_ptr<QWidget> panel(makePanelPlaceholder(app, defaults, clock));
    // Searches the panel afresh on each call, because a change of rows replaces the line widgets
    // and kept pointers would dangle.
    auto lines = [&] {
        std::vector<std::string> out;
        for (auto* row : panel->findChildren<KitText*>("panel.row")) out.push_back(row->text().toStdString());
        return out;
    };
    EXPECT_EQ(lines(), (std::vector<std::string>{"Den iMac \u00B7 live", "iMac 2 \u00B7 ready"}));

    // The second row now has a third text, which gets a line of its own: two rows, three lines.
    app.service.panelRows.set({{"Den iMac", "connecting", ""}, {"iMac 2", "ready", "The Thunderbolt bridge is off."}});
    // Without this the old lines could still be children of the panel and findChildren would list
    // them too.
    testing::processQtEvents();  // the replaced lines go
    EXPECT_EQ(lines(), (std::vector<std::string>{"Den iMac \u00B7 connecting", "iMac 2 \u00B7 ready",
                                                 "The Thunderbolt bridge is off."}));

    // Saving doesn't create folders, so the output folder has to exist or the last check fails.
    const auto shot = testing::renderWidget(panel.get(), 320, 160, Qt::white);
    const auto file = std::filesystem::path(TARNWICK_TEST_OUTPUT) / "panel-placeholder.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(file.string())));
}

}  // namespace
}  // namespace tarnwick
