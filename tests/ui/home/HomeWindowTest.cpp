#include "ui/home/qt/HomeWindow.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QSplitter>

#include <filesystem>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/ui/home/HomeQtApp.hpp"

namespace tarnwick {
namespace {

using D = HomeDestination;
using S = HomeSelection;

// A window over one streaming iMac, its words fixed.
struct Fixture {
    std::vector<HomeRootSession> sessions{{{1, true, true, false}, true, false, "a"}};
    std::shared_ptr<HomeNavigator> navigator = std::make_shared<HomeNavigator>();
    std::shared_ptr<HomeRequests> requests = std::make_shared<HomeRequests>();

    std::unique_ptr<HomeWindow> make() {
        HomeRootPorts ports;
        ports.sessions = [this] { return sessions; };
        ports.firstRunDone = [] { return true; };
        auto root = std::make_unique<HomeRoot>(navigator, requests, std::move(ports));
        HomeWindowSources sources;
        sources.language = [] { return DisplaySenderLanguage::english; };
        sources.lines = [this] {
            std::vector<HomeSessionLine> lines;
            for (const auto& s : sessions) {
                HomeSessionLine l;
                l.id = s.facts.id;
                l.name = "Den iMac";
                l.summary = {"Live", HomeStatusTone::live, true};
                l.phase = PanelPhase::streaming;
                lines.push_back(l);
            }
            return lines;
        };
        sources.thisMacTitle = [] { return std::string("studio \u00B7 Host"); };
        sources.text = [](const char* key) {
            return LocalizationStore::shared().text(key, DisplaySenderLanguage::english);
        };
        return std::make_unique<HomeWindow>(std::move(root), std::move(sources));
    }
};

void saveArtifact(QWidget& window, const char* name) {
    const std::filesystem::path folder = TARNWICK_HOME_ARTIFACTS;
    std::filesystem::create_directories(folder);
    window.grab().save(QString::fromStdString((folder / name).string()));
}

TEST(HomeWindowTest, ColumnsHeadingAndHistory) {
    testing::ensureHomeQtApplication();
    Fixture f;
    auto window = f.make();
    window->resize(1280, 800);
    window->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();  // settle the layout

    auto* columns = window->findChild<QSplitter*>("home.columns");
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(columns->sizes().front(), HomeWindow::kSidebarStart);
    auto* title = window->findChild<QLabel*>("home.heading.title");
    auto* toolbar = window->findChild<QWidget*>("home.toolbar");
    ASSERT_NE(toolbar, nullptr);
    // The toolbar's lead starts 4 px right of the divider.
    const QPoint lead = toolbar->mapTo(window.get(), QPoint(toolbar->layout()->contentsMargins().left(), 0));
    EXPECT_EQ(lead.x(), HomeWindow::kSidebarStart + columns->handleWidth() + HomeWindow::kHeadingInset);

    // Sidebar colour left of the handle, window colour right of it.
    const QImage shot = window->grab().toImage();
    saveArtifact(*window, "window.png");
    const QColor left = shot.pixelColor(HomeWindow::kSidebarStart - 3, 400);
    const QColor right = shot.pixelColor(HomeWindow::kSidebarStart + 6, 700);
    EXPECT_NE(left, right);

    EXPECT_EQ(window->root().destination(), D::onPage(1, HomePage::display));
    window->root().select(S::onPage(1, HomePage::sound));
    window->root().select(S::onPage(1, HomePage::camera));
    EXPECT_EQ(title->text().toStdString(),
              LocalizationStore::shared().text("sender.v4.tab.camera", DisplaySenderLanguage::english));
    EXPECT_NE(window->findChild<QWidget*>("home.page.camera"), nullptr);
    ASSERT_TRUE(window->backAction()->isEnabled());
    window->backAction()->trigger();
    EXPECT_EQ(window->root().destination(), D::onPage(1, HomePage::sound));

    // With a sheet up the window is blocked and going back does nothing.
    QDialog sheet(window.get());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    testing::processHomeEventsUntil([&] { return window->root().sheetUp(); });
    EXPECT_TRUE(window->root().sheetUp());
    EXPECT_FALSE(window->backAction()->isEnabled());
    window->root().go(HomeHistory::Direction::back);
    EXPECT_EQ(window->root().destination(), D::onPage(1, HomePage::sound));
    sheet.close();
    testing::processHomeEventsUntil([&] { return !window->root().sheetUp(); });
    window->backAction()->trigger();
    EXPECT_EQ(window->root().destination(), D::onPage(1, HomePage::display));
}

TEST(HomeWindowTest, APendingRequestAppliesWhenTheWindowShows) {
    testing::ensureHomeQtApplication();
    Fixture f;
    f.requests->post(HomeRequests::SetupCheck{});
    auto window = f.make();
    EXPECT_TRUE(f.requests->pending.get().has_value());
    window->show();
    EXPECT_EQ(window->root().destination(), D::onPage(1, HomePage::connection));
    EXPECT_FALSE(f.requests->pending.get().has_value());
    // One posted while the window is up applies on the next turn.
    f.requests->post(HomeRequests::PointerHome{});
    ASSERT_TRUE(testing::processHomeEventsUntil(
        [&] { return window->root().destination() == D::onPage(1, HomePage::keyboard); }));
}

}  // namespace
}  // namespace tarnwick
