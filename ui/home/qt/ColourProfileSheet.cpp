/*
 * Builds a small modal dialog that opens in a loading state, scans for profiles on a detached
 * thread and fills its list when the answer is queued back to the main thread. From then on a
 * position in profiles_ is also the row in list_, which is how a clicked row finds its profile. A
 * choice goes through choose(), which reports the profile and then accepts the dialog.
 */
#include "ui/home/qt/ColourProfileSheet.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KitPaint.hpp"

namespace tarnwick {
namespace {
QString text(const char* key, DisplaySenderLanguage language) {
    return QString::fromStdString(LocalizationStore::shared().text(key, language));
}
}  // namespace

ColourProfileSheet::ColourProfileSheet(Sources sources, QWidget* parent)
    : QDialog(parent), sources_(std::move(sources)) {
    setObjectName("home.colourProfileSheet");
    setWindowModality(Qt::WindowModal);
    setFixedSize(340, 380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // Its window is named by its title, as a screen reader announces it.
    setWindowTitle(text("sender.settings.colour_profile", sources_.language));
    auto* title = new QLabel(windowTitle());
    title->setFont(kitFont(13, KitFonts::Weight::semibold));
    column->addWidget(title);
    note_ = new QLabel(text("sender.colour_profile.loading", sources_.language));
    note_->setObjectName("home.colourProfileSheet.note");
    note_->setWordWrap(true);
    column->addWidget(note_);
    list_ = new QListWidget;
    list_->setObjectName("home.colourProfileSheet.list");
    list_->hide();
    column->addWidget(list_, 1);
    column->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(text("sender.panel.cancel", sources_.language));
    cancel->setObjectName("home.colourProfileSheet.cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    // A click on a profile chooses it, and so does Return on the one the keys went to.
    auto chooseItem = [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        // One gesture can raise both itemClicked and itemActivated. The first call accepts the
        // dialog, so the second finds result() at Accepted and does not report the profile twice.
        if (row >= 0 && row < static_cast<int>(profiles_.size()) && result() != QDialog::Accepted) choose(profiles_[row]);
    };
    connect(list_, &QListWidget::itemClicked, this, chooseItem);
    connect(list_, &QListWidget::itemActivated, this, chooseItem);

    // The scan reads every file's header: never on the main thread. Its
    // answer comes back through the application object and is dropped when
    // the sheet has gone.
    std::weak_ptr<bool> alive = alive_;
    QPointer<ColourProfileSheet> self(this);
    // The thread works on copies of the scan function and the folders, because sources_ may be
    // destroyed with the sheet while the scan still runs.
    std::thread([scan = sources_.scan, folders = sources_.folders, alive, self] {
        auto found = scan(folders);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, self, found = std::move(found)]() mutable {
                // This runs on the main thread, where the sheet is also destroyed, so the sheet
                // cannot go away between this check and the lines below.
                if (alive.expired() || !self) return;
                self->profiles_ = std::move(found);
                self->loading_ = false;
                self->showList();
            },
            Qt::QueuedConnection);
    }).detach();
}

// alive_ is the one strong reference, so dropping it expires the weak pointer that a pending
// answer holds.
ColourProfileSheet::~ColourProfileSheet() { alive_.reset(); }

void ColourProfileSheet::showList() {
    // An empty result keeps the list hidden and reuses the loading note for the message.
    if (profiles_.empty()) {
        note_->setText(text("sender.colour_profile.none_installed", sources_.language));
        return;
    }
    note_->hide();
    for (const auto& profile : profiles_) list_->addItem(QString::fromStdString(profile.name));
    list_->show();
}

void ColourProfileSheet::choose(const InstalledColourProfile& profile) {
    // The handler runs while the sheet is still open. Without a handler the sheet still closes as
    // accepted.
    if (sources_.onChoose) sources_.onChoose(profile);
    accept();
}

}  // namespace tarnwick
