/*
 * Builds the widgets of the detail pane's own pages from kit rows, groups and sections. The make
 * functions return a new widget without a parent, so the caller has to place it in a layout or
 * delete it. They read the context and the session line once, while building, and the buttons keep
 * copies of what their clicks need, so neither has to outlive the call. makeHomeSessionPage wraps
 * a finished page in a frame with the warnings above it, while makeHomeStatusPage puts the block
 * of makeHomeHeaderStatus into a page of its own.
 */
#include "ui/home/qt/HomeDetailPages.hpp"

#include <QLabel>
#include <QPointer>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/home/HomeLocalNetwork.hpp"
#include "ui/home/HomeThisMac.hpp"
#include "ui/home/qt/HomeTinted.hpp"

namespace tarnwick {
namespace {

constexpr int kPageInset = 28;
constexpr int kPermissionInset = 26;  // the iMac permission row's

TarnPageRow* labelledRow(bool first, const QString& title, QWidget* value) {
    auto* row = new TarnPageRow(first);
    row->add(new PageLabel(title), 1);
    row->add(value);
    return row;
}

// Each mark ends in a space, because the caller puts the step's title straight after it: a step
// that is done reads as a tick, a space and the title. The switch has no default, so a compiler
// can warn when a new progress value is added; a value outside the three gives no mark.
QString stepMark(HomeStepProgress progress) {
    switch (progress) {
        case HomeStepProgress::done: return QStringLiteral("\u2713 ");
        case HomeStepProgress::working: return QStringLiteral("\u2026 ");
        case HomeStepProgress::waiting: return QStringLiteral("\u25CB ");
    }
    return {};
}

// A column inset by `inset` plus the side margin of its width.
class InsetColumn : public QWidget {
public:
    explicit InsetColumn(int inset) : inset_(inset) {
        auto* layout = new QVBoxLayout(this);
        // These margins hold until the first resize; from then on resizeEvent sets them from the
        // real width.
        layout->setContentsMargins(inset_, 4, inset_, 0);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The margin is worked out afresh from the width and not added to the one in force, so
        // repeated resizes do not pile up. With an inset of 28 and a side margin of 40 the layout
        // gets 68 on both sides.
        const int margin = inset_ + int(homeSideMargin(width()));
        layout()->setContentsMargins(margin, 4, margin, 0);
    }

private:
    int inset_;
};

}  // namespace

QLabel* homePageLine(const QString& text, double size, TWColorToken colour, const char* objectName) {
    auto* label = new HomeTinted<QLabel>(text);
    // Names and status words are shown letter for letter; with Qt's automatic format a text that
    // looks like HTML would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    if (objectName) label->setObjectName(objectName);
    label->setFont(kitFont(size));
    label->setWordWrap(true);
    label->tint(QPalette::WindowText, colour);
    return label;
}

QPushButton* homePageButton(const QString& title, const char* objectName, std::function<void()> action) {
    // The button's face and words follow the window's appearance.
    auto* b = homeControl<QPushButton>(title);
    b->setObjectName(objectName);
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The button is also the connection's context, so the connection and the action it holds go
    // when the button does. An empty action is allowed and makes a click do nothing.
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] {
        if (action) action();
    });
    return b;
}

HomeCentredPage::HomeCentredPage(QWidget* parent) : TarnPage(parent) {}

void HomeCentredPage::resizeEvent(QResizeEvent* event) {
    // The base class lays itself out first. The sides are then set outright from the page's width,
    // while top and bottom are read back and kept as they were.
    TarnPage::resizeEvent(event);
    const int margin = int(homeSideMargin(width()));
    if (QLayout* layout = body()->layout()) {
        const QMargins m = layout->contentsMargins();
        layout->setContentsMargins(kPageInset + margin, m.top(), kPageInset + margin, m.bottom());
    }
}

QWidget* makeHomeEmptyPage(const HomePageContext& context) {
    auto* page = new HomeCentredPage;
    page->setObjectName("home.page.empty");
    auto* group = new PageGroup;
    auto* head = new TarnPageRow(true);
    head->add(new PageLabel(context.text("common.app_name")), 1);
    group->addRow(head);
    auto* row = new TarnPageRow(false);
    row->add(homePageButton(context.text("sender.v4.add_imac"), "home.empty.addIMac", context.addIMac));
    row->rowLayout()->addStretch(1);
    group->addRow(row);
    page->addSection(new PageSection(std::nullopt, std::nullopt, group));
    return page;
}

// Shows the state at the time of the call: the addresses are read once and whether anything is
// active is asked once, so a caller that wants newer values has to build the page again. Missing
// actions are tolerated; without an `interfaces` function the list counts as empty.
QWidget* makeThisMacPage(const HomePageContext& context, const QString& hostLabel, const QString& overallStatus) {
    const HomeServiceActions& actions = context.actions;
    auto* page = new HomeCentredPage;
    page->setObjectName("home.page.thisMac");

    auto* who = new PageGroup;
    who->addRow(labelledRow(true, context.text("sender.v4.this_mac"), makePageValue(hostLabel)));
    who->addRow(labelledRow(false, context.text("sender.v4.status"), makePageValue(overallStatus)));
    page->addSection(new PageSection(std::nullopt, std::nullopt, who));

    auto* addresses = new PageGroup;
    addresses->setObjectName("home.thisMac.addresses");
    const auto interfaces = actions.interfaces ? actions.interfaces() : std::vector<LocalLinkInterface>{};
    // Tells whether the next row is the group's top one. Either the not-detected line or the first
    // address uses it up, so with two addresses the rows get true, false and then false for the
    // refresh row.
    bool first = true;
    if (interfaces.empty()) {
        auto* row = new TarnPageRow(first);
        row->add(homePageLine(context.text("sender.option.not_detected"), 13, TWColorToken::text2, "home.thisMac.none"), 1);
        addresses->addRow(row);
        first = false;
    }
    for (const auto& interface : interfaces) {
        auto* row = new TarnPageRow(first);
        auto* address = homePageLine(qs(thisMacAddressLine(interface, context.language)), 12, TWColorToken::text1);
        // Starting from the label's own font keeps the size of 12 and changes the family alone.
        // The style hint lets Qt pick another fixed-width font where none is named "monospace".
        QFont mono = address->font();
        mono.setFamily("monospace");
        mono.setStyleHint(QFont::Monospace);
        address->setFont(mono);
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        address->setObjectName("home.thisMac.address");
        row->add(address, 1);
        addresses->addRow(row);
        first = false;
    }
    auto* refresh = new TarnPageRow(first);
    refresh->add(homePageButton(context.text("sender.button.refresh_ip"), "home.thisMac.refresh", actions.refreshLinks));
    refresh->rowLayout()->addStretch(1);
    addresses->addRow(refresh);
    page->addSection(new PageSection(context.text("sender.home.this_mac_addresses"), std::nullopt, addresses));

    auto* doing = new PageGroup;
    auto* buttons = new TarnPageRow(true);
    buttons->add(homePageButton(context.text("sender.v4.add_imac"), "home.thisMac.addIMac", context.addIMac));
    // The stop button is left out, not disabled, when nothing is active or nobody can tell.
    if (actions.anyActive && actions.anyActive())
        buttons->add(homePageButton(context.text("sender.button.stop_all"), "home.thisMac.stopAll", actions.stopAll));
    buttons->rowLayout()->addStretch(1);
    doing->addRow(buttons);
    page->addSection(new PageSection(std::nullopt, std::nullopt, doing));
    return page;
}

QWidget* makeHomeHeaderStatus(const HomePageContext& context, const HomeSessionLine& session) {
    auto* block = new QWidget;
    block->setObjectName("home.headerStatus");
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(homePageLine(qs(session.statusLine), 12, TWColorToken::text2, "home.headerStatus.line"));
    // An empty explanation gets no label at all, since even an empty one would take up a line and
    // the spacing of 6 around it.
    if (!session.explanation.empty())
        stack->addWidget(homePageLine(qs(session.explanation), 11, TWColorToken::text3, "home.headerStatus.explanation"));
    for (const auto& step : session.steps)
        stack->addWidget(homePageLine(stepMark(step.progress) + qs(step.title), 12, TWColorToken::text1));
    if (session.button != HomeHeaderButton::none) {
        // The click comes after this function has returned, when `session` may be gone, so the
        // handler gets its own copies of the id, the kind of button and the issue.
        const HomeSessionId id = session.id;
        const HomeHeaderButton kind = session.button;
        const auto issue = session.issue;
        // The note is made before the button because the button's handler needs it, but joins the
        // layout after it and so stands underneath. The explicit hide keeps it hidden when the
        // block around it is shown.
        auto* note = homePageLine({}, 12, TWColorToken::text1, "home.headerStatus.note");
        note->setWordWrap(true);
        note->hide();
        stack->addWidget(homePageButton(qs(session.buttonTitle), "home.headerStatus.action",
                                [action = context.headerAction, id, kind, issue, note = QPointer<QLabel>(note)] {
                                    if (!action) return;
                                    action(id, kind, issue, [note](const QString& text) {
                                        // The answer may arrive after the block has been replaced;
                                        // the QPointer is null by then and the text is dropped. An
                                        // empty text hides a note that was shown earlier.
                                        if (!note) return;
                                        note->setText(text);
                                        note->setVisible(!text.isEmpty());
                                    });
                                }),
                         0, Qt::AlignLeft);
        stack->addWidget(note);
    }
    return block;
}

// `session` may be null: the page then has a head row with an empty name and no status block.
QWidget* makeHomeStatusPage(const HomePageContext& context, const HomeSessionLine* session) {
    auto* page = new HomeCentredPage;
    page->setObjectName("home.page.status");
    auto* group = new PageGroup;
    auto* head = new TarnPageRow(true);
    head->add(new PageLabel(session ? qs(session->name) : QString()), 1);
    group->addRow(head);
    if (session) {
        auto* row = new TarnPageRow(false);
        row->add(makeHomeHeaderStatus(context, *session), 1);
        group->addRow(row);
    }
    page->addSection(new PageSection(std::nullopt, std::nullopt, group));
    return page;
}

// The frame takes over `subject`, which must not be null, and places it last. Both warnings depend
// on `session`; without one the frame holds the subject alone.
QWidget* makeHomeSessionPage(const HomePageContext& context, const HomeSessionLine* session, QWidget* subject,
                             std::optional<HomePage> page) {
    auto* frame = new QWidget;
    frame->setObjectName("home.sessionPage");
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    if (session && session->issue == CableGuide::Issue::localNetworkDenied) {
        const auto texts = localNetworkDeniedTexts(context.language);
        auto* warning = new InsetColumn(kPageInset);
        warning->setObjectName("home.localNetwork");
        auto* group = new PageGroup;
        auto* status = new TarnPageRow(true);
        status->add(new PageLabel(context.text("sender.v4.status")), 1);
        status->add(makeStatusValue(context.text("sender.setup.v2.local_network_off"), DotTone::bad));
        group->addRow(status);
        // Rules refuse the link: no settings pane here opens them, so the line has no button.
        group->addRow(new HintLine(HintTone::bad, qs(texts.title),
                                   texts.body.empty() ? std::nullopt : std::optional(qs(texts.body)), std::nullopt, {}));
        warning->layout()->addWidget(group);
        stack->addWidget(warning);
    }
    // A caller that leaves `page` out gets no permission row, even when a permission is missing,
    // because the row needs a known page other than the keyboard one.
    if (session && session->iMacPermissionMissing && page && *page != HomePage::keyboard) {
        auto* row = new InsetColumn(kPermissionInset);
        row->setObjectName("home.iMacPermission");
        // The permission's name goes into the middle of the key, so a new permission needs a text
        // of its own under that pattern. A permission named "x" would look up
        // "sender.permission.imac.x.missing".
        const std::string key = "sender.permission.imac." + std::string(toString(*session->iMacPermissionMissing)) + ".missing";
        // Copied out of the context so that the click works after the context has gone.
        auto open = context.actions.openIMacPermission;
        row->layout()->addWidget(new HintLine(HintTone::amber, context.text(key.c_str()), std::nullopt,
                                              context.text("sender.permission.imac.open"),
                                              [open, id = session->id] {
                                                  if (open) open(id);
                                              }));
        stack->addWidget(row);
    }
    // The stretch gives the subject all the height the warnings leave over.
    stack->addWidget(subject, 1);
    return frame;
}

}  // namespace tarnwick
