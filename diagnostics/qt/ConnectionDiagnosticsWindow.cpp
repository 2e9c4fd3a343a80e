#include "diagnostics/qt/ConnectionDiagnosticsWindow.hpp"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "DisplayShared/LocalizationStore.hpp"
#include "diagnostics/HealthGraphExport.hpp"
#include "diagnostics/qt/HealthChartView.hpp"
#include "display/VirtualDisplayClock.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "platform/Log.hpp"
#include "ui/settings/qt/LinkBadgeViews.hpp"

namespace tarnwick {

namespace {

const Log& log() {
    static const Log log("diagnostics");
    return log;
}

// The page's sections in order, in words for the log.
std::string sectionWords(const QWidget& page) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"DiagnosticsLivePicture", "live picture"}, {"DiagnosticsTesting", "testing"},
        {"DiagnosticsRows", "diagnostics"},         {"DiagnosticsUsbHealth", "USB link health"},
        {"DiagnosticsHealthGraph", "health graph"}, {"DiagnosticsEncoder", "encoder"}};
    std::vector<std::pair<int, std::string>> shown;
    for (const auto& [name, words] : kWords)
        if (auto* section = page.findChild<QWidget*>(name)) shown.emplace_back(section->mapTo(&page, QPoint(0, 0)).y(), words);
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [y, words] : shown) out += (out.empty() ? "" : ", ") + words;
    return out;
}

// A labelled figure; out of its comfortable range it carries an amber dot.
QWidget* diagnosticsRow(const DiagnosticsRowValue& value) {
    auto* row = new TarnPageRow(value.first);
    row->add(new PageLabel(qs(value.title)), 1);
    // A figure stays on one line, its dot or none.
    if (value.caution) row->add(new StatusValueView(makePageValue(qs(value.value)), DotTone::amber));
    else row->add(makePageValue(qs(value.value)));
    if (value.help) row->setToolTip(qs(*value.help));
    row->setAccessibleName(qs(value.title));
    return row;
}

}  // namespace

ConnectionDiagnosticsWindow::ConnectionDiagnosticsWindow(Sources sources, QWidget* parent)
    : QWidget(parent), sources_(std::move(sources)), timer_(new QTimer(this)) {
    setMinimumSize(560, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
}

ConnectionDiagnosticsWindow::~ConnectionDiagnosticsWindow() = default;

void ConnectionDiagnosticsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    timer_->start();
}

void ConnectionDiagnosticsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
    ++generation_;  // an answer still on its way is dropped
}

void ConnectionDiagnosticsWindow::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), kitColor(this, TWColorToken::window));
}

void ConnectionDiagnosticsWindow::refresh() {
    const auto facts = sources_.facts ? sources_.facts() : std::nullopt;
    const std::string graphSession = facts && facts->streaming ? facts->healthSessionID : std::string();
    if (graphSession != graphSession_) {
        ++generation_;
        graphSession_ = graphSession;
        samples_.clear();
        samplesTime_ = sources_.wallNow ? sources_.wallNow() : 0;
    }
    rebuild(facts);
    if (!graphSession_.empty()) askSamples(graphSession_);
}

void ConnectionDiagnosticsWindow::askSamples(const std::string& healthSessionID) {
    if (!sources_.samples) return;
    const uint64_t generation = generation_;
    QPointer<ConnectionDiagnosticsWindow> self(this);
    sources_.samples([self, generation, healthSessionID](std::vector<HealthSample> samples) {
        QMetaObject::invokeMethod(
            QApplication::instance(),
            [self, generation, healthSessionID, samples = std::move(samples)]() mutable {
                if (!self || self->generation_ != generation || self->graphSession_ != healthSessionID) return;
                self->samples_ = std::move(samples);
                self->samplesTime_ = self->sources_.wallNow ? self->sources_.wallNow() : 0;
                self->rebuild(self->sources_.facts ? self->sources_.facts() : std::nullopt);
            },
            Qt::QueuedConnection);
    });
}

void ConnectionDiagnosticsWindow::exportGraph() {
    if (graphSession_.empty() || !sources_.desktop) return;
    const auto& timeline = memo_.timeline(samples_, graphSession_, samplesTime_);
    (void)HealthGraphExport::make(timeline, graphSession_).write(sources_.desktop() / HealthGraphExport::fileName);
}

QImage ConnectionDiagnosticsWindow::wholePicture() const {
    auto* page = dynamic_cast<TarnPage*>(page_);
    if (!page) return const_cast<ConnectionDiagnosticsWindow*>(this)->grab().toImage();
    return page->body()->grab().toImage();
}

void ConnectionDiagnosticsWindow::rebuild(const std::optional<DiagnosticsPageFacts>& facts) {
    // A press on a switch or the export button completes on the widget it began on.
    if (page_ && QApplication::mouseButtons() != Qt::NoButton && underMouse()) return;
    if (!facts) {  // no session: the window colour only
        delete page_;
        page_ = nullptr;
        sections_ = nullptr;
        if (!shownSections_.empty()) log().notice("[diagnostics] the window shows no session");
        shownSections_.clear();
        return update();
    }
    // The page and its scroll area stay: only its sections are made again,
    // so the part the person scrolled to stays where it is.
    if (!page_) {
        auto* page = new TarnPage;
        page->setObjectName("DiagnosticsSessionContent");
        layout()->addWidget(page);
        page_ = page;
    }
    auto* sections = new QWidget;
    sections->setObjectName("DiagnosticsSections");
    auto* column = new QVBoxLayout(sections);
    column->setContentsMargins(0, 12, 0, 0);  // with the page's own 4, the content starts 16 below the top
    column->setSpacing(16);
    auto addSection = [column](QWidget* section) { column->addWidget(section); };

    const DisplaySenderLanguage language = sources_.language ? sources_.language() : DisplaySenderLanguage::english;
    const DiagnosticsTexts texts = [language](std::string_view key, const LocalizationArguments& args) {
        return LocalizationStore::shared().text(key, language, args);
    };

    const auto readings = liveReadings(facts->shownFPS, facts->cadencePercent, facts->glassMs);
    if (!readings.empty()) {
        auto* group = new PageGroup;
        for (size_t i = 0; i < readings.size(); ++i) {
            const auto& r = readings[i];
            const LiveReadingRow shown = readingRow(r, texts);
            auto* row = new TarnPageRow(i == 0);
            row->setObjectName(qs(r.id));
            row->add(shown.note ? new PageLabel(qs(shown.title), qs(*shown.note)) : new PageLabel(qs(shown.title)), 1);
            // Rebuilt every second, so the figure does not roll in each time.
            row->add(makePageValue(qs(shown.value)));
            group->addRow(row);
        }
        auto* section = new PageSection(qs(texts("sender.home.live_picture", {})), std::nullopt, group);
        section->setObjectName("DiagnosticsLivePicture");
        addSection(section);
    }

    if (facts->betaChannel) {
        auto* group = new PageGroup;
        bool first = true;
        // The GPU budget comes after the built-in display's refresh, before the clock guard.
        auto addGPUBudget = [&] {
            if (!facts->gpuStagingPath) return;
            auto* row = new TarnPageRow(first);
            first = false;
            row->add(new GPUBudgetToggleView(language, facts->gpuStagingPath->on, facts->gpuStagingPath->set), 1);
            group->addRow(row);
        };
        bool gpuAdded = false;
        for (const DiagnosticsSwitch& item : facts->testingSwitches) {
            if (!gpuAdded && item.id == VDClockToggleView::kAccessibilityIdentifier) {
                addGPUBudget();
                gpuAdded = true;
            }
            auto* row = new TarnPageRow(first);
            first = false;
            row->setObjectName(qs(item.id));
            row->add(new PageLabel(qs(item.title), qs(item.detail)), 1);
            auto* toggle = new SpringSwitch(item.on);
            toggle->setAccessibleName(qs(item.title));
            toggle->onToggle = item.set;
            toggle->setEnabled(static_cast<bool>(item.set));
            if (!item.help.empty()) row->setToolTip(qs(item.help));
            row->add(toggle);
            group->addRow(row);
        }
        if (!gpuAdded) addGPUBudget();
        auto* link = new TarnPageRow(first);
        link->add(new PageLabel(qs(texts("sender.settings.current_link", {}))), 1);
        link->add(new ActiveLinkBadge(facts->currentLinkKind ? transportKindFromString(*facts->currentLinkKind) : std::nullopt,
                                      language));
        group->addRow(link);
        auto* section = new PageSection(qs(texts("sender.v4.testing_section", {})), std::nullopt, group);
        section->setObjectName("DiagnosticsTesting");
        addSection(section);
    }

    {
        auto* group = new PageGroup;
        group->addRow(diagnosticsRow({texts("sender.label.receiver", {}), facts->receiverText, false, true, {}}));
        group->addRow(diagnosticsRow({texts("sender.label.virtual_display", {}), facts->virtualDisplayText, false, false, {}}));
        group->addRow(diagnosticsRow({texts("sender.label.stream", {}), facts->streamSummary, false, false, {}}));
        if (facts->streaming)
            for (const auto& row : transportRows(facts->transport, texts)) group->addRow(diagnosticsRow(row));
        auto* section = new PageSection(qs(texts("sender.v4.diagnostics", {})), std::nullopt, group);
        section->setObjectName("DiagnosticsRows");
        addSection(section);
    }

    if (facts->usbCable) {
        const auto usb = usbHealthRows(facts->usb, language, texts);
        auto* group = new PageGroup;
        for (size_t i = 0; i < usb.rows.size(); ++i) {
            group->addRow(diagnosticsRow(usb.rows[i]));
            if (i == 0 && usb.warning) {
                auto* hint = new HintLine(HintTone::amber, qs(usb.warning->title), qs(usb.warning->body), std::nullopt, [] {});
                hint->setObjectName("ConnectionDiagnosticsView.speedWarningBanner");
                group->addRow(hint);
            }
        }
        auto* section = new PageSection(qs(usb.title), std::nullopt, group);
        section->setObjectName("DiagnosticsUsbHealth");
        addSection(section);
    }

    if (facts->streaming) {
        const auto& timeline = memo_.timeline(samples_, graphSession_, samplesTime_);
        QPointer<ConnectionDiagnosticsWindow> self(this);
        auto* group = new PageGroup;
        group->addRow(new HealthChartView(timeline, language, [self] {
            if (self) self->exportGraph();
        }));
        auto* graph = new PageSection(std::nullopt, std::nullopt, group);
        graph->setObjectName("DiagnosticsHealthGraph");
        addSection(graph);

        auto* tiles = new PageGroup;
        const auto rows = encoderRows(facts->tilePerformance, texts);
        if (rows.empty()) {
            auto* row = new TarnPageRow(true);
            row->add(new KitText(qs(texts("sender.diagnostics.no_readings", {})), kitFont(13), TWColorToken::text2), 1);
            tiles->addRow(row);
        }
        for (const auto& row : rows) tiles->addRow(diagnosticsRow(row));
        auto* encoder = new PageSection(qs(texts("sender.diagnostics.encoder_title", {})),
                                        qs(texts("sender.diagnostics.encoder_scope", {})), tiles);
        encoder->setObjectName("DiagnosticsEncoder");
        addSection(encoder);
    }

    auto* body = qobject_cast<QBoxLayout*>(static_cast<TarnPage*>(page_)->body()->layout());
    if (sections_) {
        // In the old one's place, in one step: the body's height is worked out once, for the new sections.
        body->insertWidget(body->indexOf(sections_), sections);
        sections->show();  // at once, not on the next turn, or the body would shrink meanwhile
        body->removeWidget(sections_);
        sections_->hide();
        sections_->setParent(nullptr);
        sections_->deleteLater();
    } else {
        static_cast<TarnPage*>(page_)->addSection(sections);
    }
    sections_ = sections;
    // A change of the sections shown is logged once.
    if (layout()) layout()->activate();
    if (const std::string words = sectionWords(*page_); words != shownSections_) {
        shownSections_ = words;
        log().notice("[diagnostics] the window shows: {}", words);
    }
}

}  // namespace tarnwick
