/*
 * Builds one settings pane from a snapshot of values read out of a source, and keeps it in step
 * with that source. The constructor reads the snapshot, builds the form from it and only then
 * starts watching. A report from the source queues one read for the next event loop turn. That
 * read either rebuilds the whole form or just sets the logging switch, depending on what changed.
 * The switch writes straight through the source's setter.
 */
#include "ui/settings/qt/AdvancedPane.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/settings/qt/SettingsForm.hpp"

namespace tarnwick {

namespace {

// The add-on's picture: a 24-point tile of our own, a warm lamp on the accent.
class HalvaneIcon : public QWidget {
public:
    HalvaneIcon() {
        setObjectName("HalvaneIcon");
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedPath(QRectF(0, 0, 24, 24), 6), QColor(0xE8, 0x8A, 0x3C));
        p.setBrush(QColor(0xFF, 0xE3, 0xA8));
        p.setPen(Qt::NoPen);
        // The circle spans 5.5 to 16.5 from top to bottom and the bar below starts at 17.5, so one
        // point of accent shows between them. Both are centred on x = 12.
        p.drawEllipse(QPointF(12, 11), 5.5, 5.5);
        p.fillRect(QRectF(9, 17.5, 6, 2), QColor(0xFF, 0xE3, 0xA8));
    }
};

}  // namespace

AdvancedPane::AdvancedPane(SettingsPaneSource source, int width, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), width_(width) {
    setObjectName("settings.advanced");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    values_ = AdvancedPaneValues::read(source_);
    build();
    // Last, because a refresh needs values_ to compare with and logging_ to set.
    watch_ = source_.watch([this] { refreshSoon(); });
}

AdvancedPane::~AdvancedPane() { watch_.reset(); }

void AdvancedPane::build() {
    // Hiding the old form frees its room in the layout at once, and deleteLater() keeps it alive
    // until control is back in the event loop.
    if (form_) {  // the switch of the old form may still be in its click
        form_->hide();
        form_->deleteLater();
    }
    const DisplaySenderLanguage language = values_.language;
    auto text = [language](const char* key) { return qs(LocalizationStore::shared().text(key, language)); };
    form_ = new SettingsForm(width_);

    auto* logging = new SettingsGroup;
    logging_ = new SettingsToggleRow(text("sender.v4.detailed_logging"), text("sender.v4.detailed_logging_detail"),
                                     values_.verboseDisplayLogging, source_.verboseDisplayLogging.set);
    logging_->setObjectName("sender.v4.detailed_logging");
    logging->addRow(logging_);
    form_->add(new SettingsSection(std::nullopt, logging));

    if (!values_.addOns.empty()) {
        auto* addOns = new SettingsGroup;
        for (size_t i = 0; i < values_.addOns.size(); ++i) {
            auto* installed = new KitText(text("sender.settings.add_on_installed"), kitFont(13), TWColorToken::text2);
            auto* row = new SettingsRow({new HalvaneIcon, qs(values_.addOns[i].title()), std::nullopt, nullptr, installed});
            // Numbered from zero by position: the first add-on's row is "settings.addOn.0".
            row->setObjectName(QString("settings.addOn.%1").arg(i));
            addOns->addRow(row);
        }
        auto* section = new SettingsSection(text("sender.settings.add_ons"), addOns);
        section->setObjectName("sender.settings.add_ons");
        form_->add(section);
    }
    layout()->addWidget(form_);
}

void AdvancedPane::refreshSoon() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // With this as the timer's context, a queued refresh is dropped if the pane is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refresh();
    });
}

void AdvancedPane::refresh() {
    AdvancedPaneValues next = AdvancedPaneValues::read(source_);
    // Compared before values_ is overwritten. Language and add-ons decide which texts and rows
    // exist, so they need a new form; the logging flag only moves a switch.
    const bool relayout = next.language != values_.language || next.addOns != values_.addOns;
    values_ = std::move(next);
    if (relayout) build();
    else logging_->setOn(values_.verboseDisplayLogging);
}

}  // namespace tarnwick
