#include "ui/home/qt/HomeWindow.hpp"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/PageKit.hpp"
#include "ui/home/HomeToolbarHeading.hpp"
#include "ui/home/qt/ColourProfileSheet.hpp"

namespace tarnwick {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

enum Role { kindRole = Qt::UserRole + 1, idRole, pageRole };
enum class RowKind { thisMac = 1, session, page };

void paintBackground(QWidget* widget, TWColorToken token) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, kitColor(widget, token));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

const HomeSessionLine* lineFor(const std::vector<HomeSessionLine>& lines, HomeSessionId id) {
    for (const auto& line : lines)
        if (line.id == id) return &line;
    return nullptr;
}

// A kit page: one group of rows under an optional header.
TarnPage* textPage(const QString& objectName, const QString& title, const std::vector<QString>& rows) {
    auto* page = new TarnPage;
    page->setObjectName(objectName);
    auto* group = new PageGroup;
    bool first = true;
    auto* head = new TarnPageRow(first);
    head->add(new PageLabel(title), 1);
    group->addRow(head);
    first = false;
    for (const auto& text : rows) {
        auto* row = new TarnPageRow(first);
        row->add(makePageValue(text), 1);
        group->addRow(row);
    }
    page->addSection(new PageSection(std::nullopt, std::nullopt, group));
    return page;
}

QString stepMark(HomeStepProgress progress) {
    switch (progress) {
        case HomeStepProgress::done: return QStringLiteral("\u2713 ");
        case HomeStepProgress::working: return QStringLiteral("\u2026 ");
        case HomeStepProgress::waiting: return QStringLiteral("\u25CB ");
    }
    return {};
}

}  // namespace

HomeWindow::HomeWindow(std::unique_ptr<HomeRoot> root, HomeWindowSources sources, QWidget* parent)
    : QWidget(parent), root_(std::move(root)), sources_(std::move(sources)) {
    setObjectName("home.root");
    setMinimumSize(900, 620);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    columns_ = new QSplitter(Qt::Horizontal, this);
    columns_->setObjectName("home.columns");
    columns_->setChildrenCollapsible(false);
    columns_->setHandleWidth(1);
    columns_->setStyleSheet(QString("QSplitter::handle { background: %1; }")
                                .arg(kitColor(this, TWColorToken::sidebarBorder).name()));
    outer->addWidget(columns_);

    // ---- the sidebar: its toolbar row, the rows, the links and the garden corner
    auto* sidebar = new QWidget;
    sidebar->setObjectName("home.sidebar");
    sidebar->setMinimumWidth(kSidebarMin);
    sidebar->setMaximumWidth(kSidebarMax);
    paintBackground(sidebar, TWColorToken::sidebar);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* sideBar = new QWidget;
    sideBar->setFixedHeight(52);
    side->addWidget(sideBar);
    list_ = new QTreeWidget;
    list_->setObjectName("home.sidebar.rows");
    list_->setHeaderHidden(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setRootIsDecorated(true);
    list_->setUniformRowHeights(false);
    list_->setStyleSheet("QTreeWidget { background: transparent; }");
    // Not in the tab chain: a list that takes the focus by itself makes its
    // first row current, which would read as the person choosing This Mac.
    list_->setFocusPolicy(Qt::ClickFocus);
    side->addWidget(list_, 1);
    setupLink_ = new QLabel;
    setupLink_->setObjectName("home.sidebar.setupCheck");
    setupLink_->setFont(kitFont(11));
    setupLink_->setContentsMargins(12, 4, 12, 4);
    setupLink_->setCursor(Qt::PointingHandCursor);
    setupLink_->installEventFilter(this);
    side->addWidget(setupLink_);
    if (sources_.makeGarden) {
        if (QWidget* garden = sources_.makeGarden()) {
            garden->setObjectName("home.sidebar.garden");
            auto* corner = new QWidget;
            auto* cornerLayout = new QHBoxLayout(corner);
            cornerLayout->setContentsMargins(8, 8, 8, 8);
            cornerLayout->addWidget(garden);
            side->addWidget(corner);
        }
    }
    columns_->addWidget(sidebar);

    // ---- the detail: its toolbar row with the heading, then the page
    auto* detail = new QWidget;
    detail->setObjectName("home.detail");
    paintBackground(detail, TWColorToken::window);
    auto* main = new QVBoxLayout(detail);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    toolbar_ = new QWidget;
    toolbar_->setObjectName("home.toolbar");
    toolbar_->setFixedHeight(52);
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(kHeadingInset, 6, 12, 6);
    bar->setSpacing(2);
    back_ = new QAction(QStringLiteral("\u2039"), this);
    back_->setObjectName("home.back");
    back_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    back_->setShortcutContext(Qt::WindowShortcut);
    forward_ = new QAction(QStringLiteral("\u203A"), this);
    forward_->setObjectName("home.forward");
    forward_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    forward_->setShortcutContext(Qt::WindowShortcut);
    addAction(back_);
    addAction(forward_);
    connect(back_, &QAction::triggered, this, [this] { root_->go(HomeHistory::Direction::back); });
    connect(forward_, &QAction::triggered, this, [this] { root_->go(HomeHistory::Direction::forward); });
    // The arrows run the same actions as the menu items, which carry the words.
    auto arrow = [this](QAction* action, const QString& glyph, const char* objectName) {
        auto* button = new QToolButton;
        button->setObjectName(objectName);
        button->setText(glyph);
        button->setFont(kitFont(15));
        button->setFixedSize(26, 24);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, button, [button, action] {
            button->setEnabled(action->isEnabled());
            button->setToolTip(action->text());
        });
        return button;
    };
    backButton_ = arrow(back_, QStringLiteral("\u2039"), "home.back.arrow");
    forwardButton_ = arrow(forward_, QStringLiteral("\u203A"), "home.forward.arrow");
    bar->addWidget(backButton_);
    bar->addWidget(forwardButton_);
    auto* heading = new QWidget;
    heading->setObjectName("home.heading");
    heading->installEventFilter(this);
    heading_ = heading;
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(4, 0, 0, 0);
    headingColumn->setSpacing(0);
    title_ = new QLabel;
    title_->setObjectName("home.heading.title");
    title_->setFont(kitFont(13, KitFonts::Weight::semibold));
    status_ = new QLabel;
    status_->setObjectName("home.heading.status");
    status_->setFont(kitFont(11));
    QPalette statusPalette = status_->palette();
    statusPalette.setColor(QPalette::WindowText, kitColor(this, TWColorToken::text2));
    status_->setPalette(statusPalette);
    headingColumn->addWidget(title_);
    headingColumn->addWidget(status_);
    bar->addWidget(heading, 1);
    main->addWidget(toolbar_);
    pages_ = new QStackedWidget;
    pages_->setObjectName("home.detail.pages");
    main->addWidget(pages_, 1);
    columns_->addWidget(detail);
    columns_->setStretchFactor(1, 1);
    columns_->setSizes({kSidebarStart, 1000});

    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (filling_ || !item) return;
        const auto kind = static_cast<RowKind>(item->data(0, kindRole).toInt());
        const auto id = item->data(0, idRole).toULongLong();
        switch (kind) {
            case RowKind::thisMac: root_->select(HomeSelection::thisMac()); break;
            case RowKind::session: root_->select(HomeSelection::session(id)); break;
            case RowKind::page:
                root_->select(HomeSelection::onPage(id, static_cast<HomePage>(item->data(0, pageRole).toInt())));
                break;
        }
    });
    auto disclose = [this](QTreeWidgetItem* item, bool open) {
        if (filling_ || static_cast<RowKind>(item->data(0, kindRole).toInt()) != RowKind::session) return;
        root_->navigator().setDisclosed(item->data(0, idRole).toULongLong(), open);
    };
    connect(list_, &QTreeWidget::itemExpanded, this, [disclose](QTreeWidgetItem* item) { disclose(item, true); });
    connect(list_, &QTreeWidget::itemCollapsed, this, [disclose](QTreeWidgetItem* item) { disclose(item, false); });

    root_->changed = [this] { refresh(); };
    // Changes arrive while publishers tell: each is read on the next turn.
    auto later = [this, alive = std::weak_ptr<bool>(alive_)](void (HomeRoot::*step)()) {
        return [this, alive, step] {
            QTimer::singleShot(0, this, [this, alive, step] {
                if (!alive.expired() && shownOnce_) (root_.get()->*step)();
            });
        };
    };
    if (sources_.watchSessions) sessionsWatch_ = sources_.watchSessions(later(&HomeRoot::sessionsChanged));
    pendingWatch_ = root_->navigator().pending.subscribe(
        [f = later(&HomeRoot::takePending)](const std::optional<HomeSelection>& v) {
            if (v) f();
        });
    requestWatch_ = root_->requests().pending.subscribe(
        [f = later(&HomeRoot::takeRequest)](const std::optional<HomeRequests::Request>& v) {
            if (v) f();
        });
    refresh();
}

HomeWindow::~HomeWindow() {
    alive_.reset();
    root_->changed = nullptr;
}

void HomeWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    window()->installEventFilter(this);  // also when this is the window itself
    if (!shownOnce_) {
        shownOnce_ = true;
        root_->shown();
    }
}

bool HomeWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window()) {
        if (event->type() == QEvent::WindowBlocked) root_->setSheetUp(true);
        if (event->type() == QEvent::WindowUnblocked) root_->setSheetUp(false);
    }
    if (watched == setupLink_ && event->type() == QEvent::MouseButtonRelease) root_->openSetupCheck();
    // The heading stands in for the title bar: dragging it moves the window,
    // a double click maximises or restores it.
    if (watched == heading_ && event->type() == QEvent::MouseButtonPress) {
        if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
    }
    if (watched == heading_ && event->type() == QEvent::MouseButtonDblClick) {
        QWidget* top = window();
        top->isMaximized() ? top->showNormal() : top->showMaximized();
    }
    return QWidget::eventFilter(watched, event);
}

void HomeWindow::openColourProfileSheet(std::function<void(const InstalledColourProfile&)> onChoose) {
    ColourProfileSheet::Sources sheet;
    if (sources_.language) sheet.language = sources_.language();
    sheet.onChoose = std::move(onChoose);
    auto* dialog = new ColourProfileSheet(std::move(sheet), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void HomeWindow::refresh() {
    const auto lines = sources_.lines ? sources_.lines() : std::vector<HomeSessionLine>{};
    rebuildSidebar(lines);
    showDetail(lines);
    const auto actions = root_->historyActions();
    back_->setEnabled(actions.canGoBack);
    forward_->setEnabled(actions.canGoForward);
}

void HomeWindow::rebuildSidebar(const std::vector<HomeSessionLine>& lines) {
    filling_ = true;
    list_->clear();
    const auto selection = root_->currentSelection();
    auto* thisMac = new QTreeWidgetItem(list_, {qs(sources_.thisMacTitle ? sources_.thisMacTitle() : std::string())});
    thisMac->setData(0, kindRole, static_cast<int>(RowKind::thisMac));
    if (selection && selection->kind == HomeSelection::Kind::thisMac) list_->setCurrentItem(thisMac);
    bool attention = false, anyReceiver = false;
    for (const auto& line : lines) {
        auto* row = new QTreeWidgetItem(list_, {qs(line.name + "\n" + line.summary.text)});
        row->setData(0, kindRole, static_cast<int>(RowKind::session));
        row->setData(0, idRole, QVariant::fromValue<qulonglong>(line.id));
        attention = attention || line.summary.tone == HomeStatusTone::bad;
        anyReceiver = true;
        const bool liveOrTrouble = line.summary.live || line.summary.tone == HomeStatusTone::bad;
        root_->navigator().follow(line.id, liveOrTrouble);
        for (HomePage page : kHomePages) {
            auto* child = new QTreeWidgetItem(row, {qs(sources_.text ? sources_.text(titleKey(page).c_str()) : std::string(rawValue(page)))});
            child->setData(0, kindRole, static_cast<int>(RowKind::page));
            child->setData(0, idRole, QVariant::fromValue<qulonglong>(line.id));
            child->setData(0, pageRole, static_cast<int>(page));
            if (selection && selection->kind == HomeSelection::Kind::page && selection->id == line.id &&
                selection->page == page)
                list_->setCurrentItem(child);
        }
        row->setExpanded(root_->navigator().isDisclosed(line.id, false));
        if (selection && selection->kind == HomeSelection::Kind::session && selection->id == line.id)
            list_->setCurrentItem(row);
    }
    setupLink_->setVisible(anyReceiver);
    if (anyReceiver && sources_.language)
        setupLink_->setText(qs(setupCheckSummary(attention, sources_.language())));
    filling_ = false;
}

void HomeWindow::showDetail(const std::vector<HomeSessionLine>& lines) {
    const HomeDestination destination = root_->destination();
    // ---- the heading
    HomeHeadingContext context;
    context.thisMacTitle = sources_.thisMacTitle ? sources_.thisMacTitle() : std::string();
    context.overallStatus = sources_.overallStatus ? sources_.overallStatus() : std::string();
    if (sources_.language) context.language = sources_.language();
    const HomeToolbarHeading heading = makeHomeToolbarHeading(destination, lines, context);
    title_->setText(qs(heading.title));
    status_->setText(qs(heading.status.value_or(std::string())));
    status_->setVisible(heading.status.has_value());
    if (heading.dot) {
        const TWColorToken dot = *heading.dot == HomeDot::ok      ? TWColorToken::dotOK
                                 : *heading.dot == HomeDot::amber ? TWColorToken::dotAmber
                                 : *heading.dot == HomeDot::bad   ? TWColorToken::dotRed
                                                                  : TWColorToken::text3;
        status_->setText(QString("<span style=\"color:%1\">\u25CF</span> %2")
                             .arg(kitColor(this, dot).name(), qs(*heading.status).toHtmlEscaped()));
    }
    backButton_->setVisible(heading.arrows);
    forwardButton_->setVisible(heading.arrows);
    // ---- the page
    QWidget* page = makePage(destination, lines);
    while (pages_->count() > 0) {
        QWidget* old = pages_->widget(0);
        pages_->removeWidget(old);
        old->deleteLater();
    }
    pages_->addWidget(page);
    shown_ = destination;
}

QWidget* HomeWindow::makePage(const HomeDestination& destination, const std::vector<HomeSessionLine>& lines) {
    auto text = [this](const char* key) { return sources_.text ? qs(sources_.text(key)) : QString(key); };
    const HomeSessionLine* line = lineFor(lines, destination.id);
    switch (destination.kind) {
        case HomeDestination::Kind::empty: return textPage("home.page.empty", text("common.app_name"), {});
        case HomeDestination::Kind::thisMac: {
            std::vector<QString> rows;
            for (const auto& l : lines) rows.push_back(qs(l.name + " \u00B7 " + l.summary.text));
            return textPage("home.page.thisMac", qs(sources_.thisMacTitle ? sources_.thisMacTitle() : std::string()),
                            rows);
        }
        case HomeDestination::Kind::status: {
            std::vector<QString> rows;
            if (line) {
                rows.push_back(qs(line->statusLine));
                for (const auto& step : line->steps) rows.push_back(stepMark(step.progress) + qs(step.title));
            }
            return textPage("home.page.status", line ? qs(line->name) : QString(), rows);
        }
        case HomeDestination::Kind::page: {
            if (destination.page == HomePage::drive && line && sources_.makeDrivePage)
                if (QWidget* drive = sources_.makeDrivePage(line->id)) return drive;
            // Each page is a titled place until its own content comes.
            std::vector<QString> rows;
            if (line) rows.push_back(qs(line->statusLine));
            return textPage(QString("home.page.%1").arg(QString::fromUtf8(rawValue(destination.page).data(),
                                                                         rawValue(destination.page).size())),
                            text(titleKey(destination.page).c_str()), rows);
        }
    }
    return textPage("home.page.empty", text("common.app_name"), {});
}

}  // namespace tarnwick
