/*
 * The page is built once from a model of the session line, and its words are not updated here
 * afterwards, so new facts need a new page. Handlers hold copies of the id and of the functions
 * they call, because the context and the line are references that may end before the page does.
 * Both ways to forget, the button at the foot and the pairing block, go through requestForget to
 * one dialog and share one confirmation state. With a local-network warning the finished page is
 * put in a session frame, and the caller gets the frame.
 */
#include "ui/home/qt/HomeStatusPage.hpp"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "pairing/PairingCodePanel.hpp"
#include "ui/home/HomeStatusPage.hpp"

namespace tarnwick {
namespace {

DotTone dotTone(HomeStatusPageModel::Dot dot) {
    switch (dot) {
        case HomeStatusPageModel::Dot::bad: return DotTone::bad;
        case HomeStatusPageModel::Dot::amber: return DotTone::amber;
        case HomeStatusPageModel::Dot::off: return DotTone::off;
    }
    // Reached only by a value outside the enum's named ones, which then counts as off.
    return DotTone::off;
}

// The confirmation over the window: forgetting runs only on the destructive
// answer. It belongs to the window, not the page, so that the page may be
// built again under it while the person reads it.
void askToForget(QWidget* page, const HomePageContext& context, const std::shared_ptr<HomeForgetConfirmation>& state,
                 HomeSessionId id, const std::string& name) {
    // Each presentation is answered once the dialog finishes, by confirm() or, failing that, by
    // cancel().
    state->present();
    auto* alert = new QMessageBox(page->window());
    alert->setObjectName("home.status.forgetConfirm");
    alert->setWindowTitle(context.text("common.app_name"));
    alert->setWindowRole("forget-confirmation");  // how the desktop tells it apart
    // open() returns at once and nobody else holds the alert, so it has to delete itself when it
    // closes.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The title contains the iMac's name; as plain text, any markup in that name is shown as
    // typed.
    alert->setTextFormat(Qt::PlainText);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(qs(LocalizationStore::shared().text("sender.home.forget_confirm_title", context.language,
                                                       {{"name", name}})));
    alert->setInformativeText(context.text("sender.home.forget_confirm_body"));
    readInLayoutOrder(alert);  // its words before its buttons, as seen
    QPushButton* forget = alert->addButton(context.text("sender.home.forget_confirm"), QMessageBox::DestructiveRole);
    forget->setObjectName("home.status.forgetConfirm.forget");
    QPushButton* cancel = alert->addButton(context.text("sender.panel.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName("home.status.forgetConfirm.cancel");
    // Return lands on Cancel, so forgetting takes a deliberate choice.
    alert->setDefaultButton(cancel);
    // This runs after askToForget() has returned, so it captures the id, the state and the forget
    // function by value rather than through the reference parameters.
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, forget, state, id, run = context.forget] {
        // The button itself is compared, since the result code of a message box with custom
        // buttons does not tell which one was pressed.
        const bool chosen = alert->clickedButton() == forget;
        // confirm() is asked only after the destructive answer. If it refuses, or the dialog was
        // closed in some other way, the state is cancelled and nothing is forgotten.
        if (chosen && state->confirm()) {
            if (run) run(id);
        } else {
            state->cancel();
        }
    });
    alert->open();
}

// The local-network warning that the session frame puts above the page
// arrives first, in its place in the frame.
void arriveFirst(QWidget* frame) {
    auto* stack = qobject_cast<QBoxLayout*>(frame->layout());
    auto* warning = frame->findChild<QWidget*>("home.localNetwork", Qt::FindDirectChildrenOnly);
    // A frame without a box layout, or without the warning as a direct child, is left as it is.
    if (!stack || !warning) return;
    // The place is read before the removal, after which the layout would no longer know the
    // warning.
    const int at = stack->indexOf(warning);
    stack->removeWidget(warning);
    stack->insertWidget(at, new ArriveView(warning, 0, ArriveRole::part));
}

}  // namespace

QWidget* makeHomeIMacStatusPage(const HomePageContext& context, const HomeSessionLine& line,
                                const HomePresentation* presentation, bool arrivedFromLive) {
    const HomeStatusPageModel model = homeStatusPageModel(line, presentation);
    const HomeServiceActions& actions = context.actions;
    const HomeSessionId id = line.id;
    auto* page = new HomeCentredPage;
    page->setObjectName("home.page.status");
    auto forgetState = std::make_shared<HomeForgetConfirmation>();
    // The page may be captured as a bare pointer, because the buttons that call this sit inside
    // it.
    auto requestForget = [page, context, forgetState, id, name = model.name] {
        askToForget(page, context, forgetState, id, name);
    };
    // Built before the window arrived, the blocks arrive in turn as the page
    // shows, after the local-network warning; otherwise they stand in place.
    int arrival = model.localNetworkWarning ? 1 : 0;
    // The counter is captured by reference, so this lambda must not outlive the function. With a
    // warning the three sections get 1, 2 and 3, leaving 0 for the warning itself; without one
    // they get 0, 1 and 2.
    auto arriving = [arrives = context.arrives, &arrival](QWidget* block) -> QWidget* {
        return arrives ? new ArriveView(block, arrival++, ArriveRole::part) : block;
    };

    // ---- the header: the drawn iMac, the name and its line, the connect button
    auto* header = new PageGroup;
    header->setObjectName("home.status.header");
    auto* headRow = new QWidget;
    auto* head = new QHBoxLayout(headRow);
    head->setContentsMargins(16, 11, 16, 11);
    head->setSpacing(16);
    auto* preview =
        new DisplayPreviewView({false, true, PreviewArrangement::extend}, arrivedFromLive, [] { return false; });
    preview->setObjectName("home.status.preview");
    head->addWidget(preview, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* name = homePageLine(qs(model.name), 15, TWColorToken::text1, "home.status.name");
    name->setFont(kitFont(15, KitFonts::Weight::semibold));
    column->addWidget(name);
    switch (model.under) {
        case HomeStatusPageModel::Under::pairingBlock: {
            HomePairingBlockLine block;
            // This case relies on the model having set pairingBlock: it is read without a test.
            block.block = *model.pairingBlock;
            block.name = model.name;
            // The language is copied in, since the block is kept by the button's handler after
            // this function ends.
            block.localize = [language = context.language](std::string_view key, const LocalizationArguments& args) {
                return LocalizationStore::shared().text(key, language, args);
            };
            block.openPairing = [open = actions.openPairing, id] {
                if (open) open(id);
            };
            block.requestForget = requestForget;
            block.tryAgain = [again = actions.tryPairingAgain, id] {
                if (again) again(id);
            };
            // The reason at 13 points, semibold, 6 points above its one button, both at the leading edge.
            auto* blockLine = new QVBoxLayout;
            blockLine->setSpacing(6);
            auto* text = homePageLine(qs(block.text()), 13, TWColorToken::text1, "home.status.pairing");
            text->setFont(kitFont(13, KitFonts::Weight::semibold));
            text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            blockLine->addWidget(text);
            // The handler takes its own copy of the block with its functions; the local one ends
            // with this case.
            blockLine->addWidget(
                homePageButton(qs(block.buttonTitle()), "home.status.pairing.action", [block] { block.press(); }), 0,
                Qt::AlignLeading);
            column->addLayout(blockLine);
            break;
        }
        case HomeStatusPageModel::Under::lastConnected:
            column->addWidget(homePageLine(qs(line.lastConnectedText), 12, TWColorToken::text2, "home.status.lastConnected"));
            break;
        case HomeStatusPageModel::Under::headerStatus: column->addWidget(makeHomeHeaderStatus(context, line)); break;
    }
    head->addLayout(column, 1);
    if (model.connectButton) {
        head->addWidget(homePageButton(context.text("sender.button.connect"), "home.status.connect",
                                       [run = actions.connectFromStatus, id] {
                                           if (run) run(id);
                                       }),
                        0, Qt::AlignVCenter);
    }
    header->addRow(headRow);
    page->addSection(arriving(new PageSection(std::nullopt, std::nullopt, header)));

    // ---- the status and the connect-on-cable switch
    auto* status = new PageGroup;
    status->setObjectName("home.status.status");
    // Read once, for both the note under the status and the switch's first position; a missing
    // action counts as off. Moving the switch does not change the note on this page, which follows
    // when the page is built again.
    const bool itself = actions.autoConnectOnCable && actions.autoConnectOnCable();
    auto* first = new TarnPageRow(true);
    first->add(new PageLabel(context.text("sender.v4.status"),
                             itself ? std::optional(context.text("sender.home.connects_itself")) : std::nullopt),
               1);
    auto* value = makeStatusValue(qs(model.statusText), dotTone(model.dot));
    value->setObjectName("home.status.value");
    first->add(value);
    status->addRow(first);
    auto* second = new TarnPageRow(false);
    second->add(new PageLabel(context.text("sender.v4.connect_on_cable")), 1);
    auto* onCable = new SpringSwitch(itself);
    onCable->setObjectName("home.status.connectOnCable");
    onCable->onToggle = [set = actions.setAutoConnectOnCable](bool on) {
        if (set) set(on);
    };
    second->add(onCable);
    status->addRow(second);
    page->addSection(arriving(new PageSection(std::nullopt, std::nullopt, status)));

    // ---- forgetting
    auto* forget = new PageGroup;
    auto* forgetRow = new TarnPageRow(true);
    forgetRow->add(new PageLabel(context.text("sender.home.forget_title"), context.text("sender.home.forget_detail")), 1);
    // The button only opens the question; the session is forgotten from the dialog's finished
    // handler.
    forgetRow->add(homePageButton(context.text("sender.home.forget_button"), "home.status.forget", requestForget));
    forget->addRow(forgetRow);
    page->addSection(arriving(new PageSection(std::nullopt, std::nullopt, forget)));
    // The local-network warning leads the page when the network is denied.
    if (!model.localNetworkWarning) return page;
    // From here the frame holds the page, so the frame is what has to be returned and placed.
    QWidget* frame = makeHomeSessionPage(context, &line, page);
    // The warning is made by the frame and not through `arriving`, so it gets its arrival here, at
    // index 0.
    if (context.arrives) arriveFirst(frame);
    return frame;
}

}  // namespace tarnwick
