#include "diagnostics/qt/ConnectionDiagnosticsWindow.hpp"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QImage>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

#include "DisplayShared/LocalizationStore.hpp"
#include "diagnostics/HealthGraphExport.hpp"
#include "diagnostics/DiagnosticsPage.hpp"
#include "diagnostics/qt/DiagnosticsSectionView.hpp"
#include "display/VirtualDisplayClock.hpp"
#include "kit/qt/KeyboardNavigation.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/ToQString.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

// The GPU staging switch finds the clock guard's row by its identifier.
static_assert(std::string_view(kClockGuardSwitchID) == VDClockToggleView::kAccessibilityIdentifier);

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
        shown_.clear();
        if (!shownSections_.empty()) log().notice("[diagnostics] the window shows no session");
        shownSections_.clear();
        return update();
    }
    // The page and its scroll area stay, and so do the sections and their
    // rows that stay the same: their figures change in place, so that the
    // part the person scrolled to stays where it is and the row under the
    // pointer keeps its tooltip when another row comes or goes.
    if (!page_) {
        auto* page = new TarnPage;
        page->setObjectName("DiagnosticsSessionContent");
        layout()->addWidget(page);
        page_ = page;
        // The page is read with the keys: Tab stops at it, the arrows and
        // the page keys scroll it, Home and End go to its ends.
        if (auto* area = page->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)) {
            area->setObjectName("DiagnosticsScroll");
            scrollByKeys(area);
        }
        sections_ = new QWidget;
        sections_->setObjectName("DiagnosticsSections");
        auto* column = new QVBoxLayout(sections_);
        column->setContentsMargins(0, 12, 0, 0);  // with the page's own 4, the content starts 16 below the top
        column->setSpacing(16);
        page->addSection(sections_);
    }
    const DisplaySenderLanguage language = sources_.language ? sources_.language() : DisplaySenderLanguage::english;
    const DiagnosticsTexts texts = [language](std::string_view key, const LocalizationArguments& args) {
        return LocalizationStore::shared().text(key, language, args);
    };
    // A screen reader names the page it scrolls as the window is titled; the
    // page's view, which the reader also finds focused, says the same.
    if (auto* area = page_->findChild<QScrollArea*>("DiagnosticsScroll")) {
        const QString name = qs(texts("sender.v4.diagnostics", {}));
        for (QWidget* named : {static_cast<QWidget*>(area), area->viewport()})
            if (named->accessibleName() != name) named->setAccessibleName(name);
    }
    const auto& timeline = memo_.timeline(samples_, graphSession_, samplesTime_);
    QPointer<ConnectionDiagnosticsWindow> self(this);
    const auto onExport = [self] {
        if (self) self->exportGraph();
    };

    auto* column = static_cast<QVBoxLayout*>(sections_->layout());
    std::vector<DiagnosticsSectionView*> kept;
    std::vector<DiagnosticsSectionView*> gone = shown_;
    for (const DiagnosticsPageSection& plan : diagnosticsPage(*facts, language, texts)) {
        auto same = std::find_if(gone.begin(), gone.end(), [&](auto* view) { return view->objectName() == qs(plan.id); });
        DiagnosticsSectionView* view = same == gone.end() ? nullptr : *same;
        if (view && view->canShow(plan, language)) {
            view->update(plan, timeline);
            gone.erase(same);
        } else {
            view = DiagnosticsSectionView::make(plan, language, timeline, onExport);
        }
        // In order, a new section in the place of the one it replaces, before that one goes:
        // the body's height is worked out once, for the sections as they now are.
        if (const int at = column->indexOf(view); at != static_cast<int>(kept.size())) {
            if (at >= 0) column->removeWidget(view);
            column->insertWidget(static_cast<int>(kept.size()), view);
            view->show();  // at once, not on the next turn, or the body would shrink meanwhile
        }
        kept.push_back(view);
    }
    for (DiagnosticsSectionView* view : gone) {
        column->removeWidget(view);
        view->hide();
        view->setParent(nullptr);
        view->deleteLater();
    }
    shown_ = std::move(kept);
    readInLayoutOrder(sections_);  // a section made later is read where it stands
    // A change of the sections shown is logged once.
    if (layout()) layout()->activate();
    if (const std::string words = sectionWords(*page_); words != shownSections_) {
        shownSections_ = words;
        log().notice("[diagnostics] the window shows: {}", words);
    }
}

}  // namespace tarnwick
