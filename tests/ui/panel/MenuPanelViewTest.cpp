// The menu panel's view offscreen, light and dark: its width and
// background, the pill, the problem card's two faces, the rows and what
// their clicks do, and the leaving memory on a manual wait.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QApplication>
#include <QElapsedTimer>

#include <filesystem>

#include "kit/qt/MotionWindow.hpp"
#include "tests/kit/KitQtApp.hpp"
#include "ui/panel/qt/MenuPanelView.hpp"

namespace tarnwick {
namespace {

PanelSession session(const std::string& id, const std::string& name, PanelPhase phase) {
    PanelSession s;
    s.id = id;
    s.name = name;
    s.phase = phase;
    s.subtitle = phase == PanelPhase::streaming ? "Thunderbolt \u00B7 5K 60 Hz" : "";
    return s;
}

class MenuPanelViewTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureQtApplication("offscreen"); }

    // The view in a window of the given appearance.
    std::unique_ptr<MotionWindow> window(MenuPanelView*& view, KitAppearance appearance = KitAppearance::light,
                                         bool reduceMotion = false) {
        MotionWindow::Sources sources;
        sources.clock = clock;
        sources.appearance = [appearance] { return std::optional(appearance); };
        sources.reduceMotion = [] { return false; };
        view = new MenuPanelView(actions(), reduceMotion);
        return std::make_unique<MotionWindow>(view, sources);
    }
    PanelActions actions() {
        PanelActions a;
        a.connect = [this](const PanelSessionID& id) { calls.push_back("connect " + id); };
        a.disconnect = [this](const PanelSessionID& id) { calls.push_back("disconnect " + id); };
        a.runSetupCheck = [this](const PanelSessionID& id) { calls.push_back("check " + id); };
        a.openApp = [this] { calls.push_back("open"); };
        a.quit = [this] { calls.push_back("quit"); };
        return a;
    }
    static PanelContent content(std::vector<PanelSession> sessions) {
        PanelContent c;
        c.sessions = std::move(sessions);
        return c;
    }
    static QImage shot(QWidget* w, const char* name) {
        w->adjustSize();
        const QImage image = testing::renderWidget(w, w->width(), w->height());
        image.save(QString::fromStdString((std::filesystem::path(TARNWICK_TEST_OUTPUT) / name).string()));
        return image;
    }
    static std::vector<std::string> texts(QWidget* w, const char* name) {
        std::vector<std::string> out;
        for (auto* label : w->findChildren<QLabel*>(name))
            if (label->isVisibleTo(w)) out.push_back(label->text().toStdString());
        return out;
    }
    static void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        const QPointF at = QRectF(w->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(w, &release);
    }
    std::vector<std::string> calls;
    std::shared_ptr<ManualMotionClock> clock = std::make_shared<ManualMotionClock>(1000);
};

TEST_F(MenuPanelViewTest, BackgroundAndWidthInBothAppearances) {
    struct Case {
        KitAppearance appearance;
        QColor background;
        const char* file;
    } cases[] = {{KitAppearance::light, QColor(246, 244, 240), "panel-light.png"},
                 {KitAppearance::dark, QColor(40, 38, 36), "panel-dark.png"}};
    for (const auto& c : cases) {
        MenuPanelView* view = nullptr;
        auto w = window(view, c.appearance);
        view->setContent(content({session("a", "Den iMac", PanelPhase::streaming), session("b", "Attic", PanelPhase::idle)}));
        const QImage image = shot(w.get(), c.file);
        EXPECT_EQ(image.width(), MenuPanelView::kWidth) << c.file;
        EXPECT_EQ(QColor(image.pixel(5, 5)), c.background) << c.file;
        EXPECT_EQ(view->headerStatus().tone, PanelStatusTone::live);
        EXPECT_EQ(texts(w.get(), "panel.row.name"), (std::vector<std::string>{"Den iMac", "Attic"}));
    }
}

TEST_F(MenuPanelViewTest, NoIMacShowsTheEmptyCardAndTheMenuRows) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    view->setContent(content({}));
    shot(w.get(), "panel-no-imac.png");
    EXPECT_EQ(view->body().kind, PanelBody::Kind::noIMac);
    EXPECT_EQ(view->headerStatus().tone, PanelStatusTone::neutral);
    EXPECT_EQ(texts(w.get(), "panel.pill.text"), (std::vector<std::string>{content({}).copy.noIMac}));
    ASSERT_NE(w->findChild<QWidget*>("panel.menu.open"), nullptr);
    click(w->findChild<QWidget*>("panel.menu.quit"));
    EXPECT_EQ(calls, (std::vector<std::string>{"quit"}));
}

TEST_F(MenuPanelViewTest, TheProblemCardAsksForTheSetupCheckAfterAFailedRetry) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    struct Case {
        int64_t retries;
        std::string title, call;
    } cases[] = {{0, copy.pictureStopped, "connect p"}, {1, copy.stillNoPicture, "check p"}};
    for (const auto& c : cases) {
        calls.clear();
        MenuPanelView* view = nullptr;
        auto w = window(view);
        auto problem = session("p", "Den iMac", PanelPhase::problem);
        problem.failedRetries = c.retries;
        view->setContent(content({problem}));
        shot(w.get(), c.retries ? "panel-still-no-picture.png" : "panel-picture-stopped.png");
        EXPECT_EQ(texts(w.get(), "panel.card.title"), (std::vector<std::string>{c.title}));
        for (const auto& line : texts(w.get(), "panel.card.line"))
            EXPECT_EQ(line.find("%{"), std::string::npos) << "every placeholder is filled: " << line;
        click(w->findChild<QWidget*>("panel.card.button"));
        EXPECT_EQ(calls, (std::vector<std::string>{c.call}));
    }
}

TEST_F(MenuPanelViewTest, ARowClickConnectsOrDisconnectsByItsPhase) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    view->setContent(content({session("r", "Ready", PanelPhase::idle), session("c", "Dialling", PanelPhase::connecting),
                              session("l", "Live", PanelPhase::streaming), session("p", "Trouble", PanelPhase::problem)}));
    w->adjustSize();
    for (auto* row : w->findChildren<QWidget*>("panel.row")) click(row);
    EXPECT_EQ(calls, (std::vector<std::string>{"connect r", "disconnect c", "disconnect l", "connect p"}));
}

TEST_F(MenuPanelViewTest, AStoppedRowLeavesForTheReducedTimeAndClicksDoNothingMeanwhile) {
    MenuPanelView* view = nullptr;
    auto w = window(view, KitAppearance::light, true);
    view->setContent(content({session("a", "Den iMac", PanelPhase::streaming)}));
    auto* row = w->findChild<QWidget*>("panel.row");
    view->setContent(content({session("a", "Den iMac", PanelPhase::idle)}));
    EXPECT_EQ(view->rowPhase("a"), PanelRowPhase::leaving);
    EXPECT_EQ(w->findChild<QWidget*>("panel.row"), row) << "the row is updated in place";
    click(row);
    EXPECT_TRUE(calls.empty());
    // The leaving memory is a Qt timer: 200 ms with reduce motion.
    QElapsedTimer waited;
    waited.start();
    while (view->rowPhase("a") == PanelRowPhase::leaving && waited.elapsed() < 2000) testing::processQtEvents();
    EXPECT_GE(waited.elapsed(), 190);
    EXPECT_LT(waited.elapsed(), 900) << "the reduced leave is shorter than the full one";
    EXPECT_EQ(view->rowPhase("a"), PanelRowPhase::ready);
    click(row);
    EXPECT_EQ(calls, (std::vector<std::string>{"connect a"}));
}

TEST_F(MenuPanelViewTest, NamesShowAsPlainText) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    view->setContent(content({session("a", "<b>Den</b>", PanelPhase::idle)}));
    for (auto* label : w->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(texts(w.get(), "panel.row.name"), (std::vector<std::string>{"<b>Den</b>"}));
}

TEST_F(MenuPanelViewTest, TheCardFoldsAwayShowingItsLastWords) {
    MenuPanelView* view = nullptr;
    auto w = window(view);
    view->setContent(content({session("p", "Den iMac", PanelPhase::problem)}));
    w->show();
    auto* card = w->findChild<QWidget*>("panel.card");
    const int open = card->sizeHint().height();
    ASSERT_GT(open, 20);
    view->setContent(content({session("p", "Den iMac", PanelPhase::streaming)}));
    EXPECT_TRUE(card->isVisibleTo(w.get()));
    clock->advance(150);
    EXPECT_TRUE(card->isVisibleTo(w.get())) << "half way through the fold";
    EXPECT_EQ(texts(w.get(), "panel.card.title").size(), 1u) << "the folding card keeps its words";
    EXPECT_LT(card->maximumHeight(), open);
    EXPECT_GT(card->maximumHeight(), 0);
    clock->advance(200);
    EXPECT_FALSE(card->isVisibleTo(w.get())) << "gone once the 300 ms fold completed";
}

}  // namespace
}  // namespace tarnwick
