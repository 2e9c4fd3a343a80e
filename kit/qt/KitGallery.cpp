/*
 * Builds a demonstration page out of the kit's widgets and can show it in one or two panes of
 * fixed appearance. The calls nest: the window function makes a pane for each wanted appearance,
 * each pane builds its own page, and the page takes its rows from the two group builders. The
 * panes of one window share a single motion clock but no widgets. Words are looked up by key while
 * the widgets are built, so the lookup function need not outlive the call.
 */
#include "kit/qt/KitGallery.hpp"

#include <QHBoxLayout>
#include <QTimer>

#include "kit/qt/Keycaps.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "kit/qt/PageKit.hpp"

namespace tarnwick {

namespace {

// The looked-up bytes are read as UTF-8. An empty `text` function throws std::bad_function_call
// here, so callers must pass a real one.
QString q(const GalleryText& text, std::string_view key) { return QString::fromStdString(text(key)); }

QWidget* makeGroup(const GalleryText& text) {
    auto* group = new PageGroup;
    group->setObjectName("gallery.group");

    auto* display = new TarnPageRow(true);
    display->add(makeFeatureTile(TarnGlyph::display));
    display->add(new PageLabel(q(text, "sender.kit_gallery.row_resolution")), 1);
    display->add(makePageValue(q(text, "sender.kit_gallery.row_resolution_value"), true));
    group->addRow(display);

    auto* connection = new TarnPageRow(false);
    connection->add(makeFeatureTile(TarnGlyph::usbA));
    connection->add(new PageLabel(q(text, "sender.kit_gallery.row_connection")), 1);
    connection->add(makeTarnStatusPill(q(text, "sender.kit_gallery.row_connection_live"), PillTone::ok, true));
    connection->add(new SpringSwitch(true));
    group->addRow(connection);

    auto* bandwidth = new TarnPageRow(false);
    bandwidth->add(makeFeatureTile(TarnGlyph::thunderbolt3));
    bandwidth->add(new PageLabel(q(text, "sender.kit_gallery.row_bandwidth"), q(text, "sender.kit_gallery.row_bandwidth_note")), 1);
    auto* meter = new MeterBar(0.5, 0.7);
    meter->setObjectName("gallery.meter");
    bandwidth->add(meter);
    group->addRow(bandwidth);
    return group;
}

// The receiver's screen going live with a sunrise once the page shows, beside a spinner.
QWidget* makeMotionGroup(const GalleryText& text) {
    auto* group = new PageGroup;
    auto* row = new TarnPageRow(true);
    auto* preview = new DisplayPreviewView({false, true, PreviewArrangement::extend}, false, [] { return false; });
    preview->setObjectName("gallery.preview");
    row->add(preview);
    row->add(new PageLabel(q(text, "sender.kit_gallery.row_preview"), q(text, "sender.kit_gallery.row_preview_note")), 1);
    row->add(new TarnSpinner(16, 2, true));
    group->addRow(row);
    // The 600 ms run from this call and need a running event loop to end. With `preview` as the
    // timer's context, deleting it first cancels the callback, so the captured pointer is not used
    // after its widget is gone.
    QTimer::singleShot(600, preview, [preview] { preview->setLive(true); });
    return group;
}

}  // namespace

QWidget* makeKitGalleryPage(const GalleryText& text) {
    auto* page = new TarnPage;
    page->addSection(new PageSection(q(text, "sender.kit_gallery.section_header"),
                                     q(text, "sender.kit_gallery.section_footer"), makeGroup(text)));
    TarnTextStyle sentenceStyle{13, 400, 100, 0, std::nullopt, false};
    auto* sentence = new KeysSentence(q(text, "sender.kit_gallery.keys_sentence"), {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("K")},
                                      sentenceStyle, TarnThemeColor::text2);
    page->addSection(new PageSection(std::nullopt, std::nullopt, sentence));
    auto* action = new KitButton(q(text, "sender.kit_gallery.banner_action"), nullptr);
    auto* banner = new TarnBanner(IconSource{TarnGlyph::cable}, q(text, "sender.kit_gallery.banner_title"),
                                  q(text, "sender.kit_gallery.banner_message"), action);
    banner->setObjectName("gallery.banner");
    page->addSection(new PageSection(std::nullopt, std::nullopt, banner));
    page->addSection(new PageSection(q(text, "sender.kit_gallery.motion_header"), std::nullopt, makeMotionGroup(text)));
    return page;
}

QWidget* makeKitGalleryPane(const GalleryText& text, KitAppearance appearance, std::shared_ptr<MotionClock> clock) {
    MotionWindow::Sources sources;
    // The appearance is captured by value because the callback is handed to the window and can be
    // called after this function has returned.
    sources.appearance = [appearance] { return std::optional<KitAppearance>(appearance); };
    sources.clock = std::move(clock);
    auto* pane = new MotionWindow(makeKitGalleryPage(text), std::move(sources));
    pane->setObjectName(appearance == KitAppearance::dark ? "gallery.dark" : "gallery.light");
    // Two panes side by side, with the window layout's zero margins and spacing, need at least 960
    // by 300; one alone needs 480 by 300.
    pane->setMinimumSize(480, 300);
    return pane;
}

QWidget* makeKitGalleryWindow(const GalleryText& text, std::optional<KitAppearance> only,
                              std::shared_ptr<MotionClock> clock) {
    auto* window = new QWidget;
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (KitAppearance appearance : {KitAppearance::light, KitAppearance::dark}) {
        // With `only` empty both passes add a pane, light first; with `only` dark the light pass
        // is skipped and the window holds one pane.
        if (only && *only != appearance) continue;
        // The clock is copied on each pass, not moved: a move would leave the second pane with a
        // null clock.
        layout->addWidget(makeKitGalleryPane(text, appearance, clock));
    }
    window->setWindowTitle(q(text, "sender.kit_gallery.title"));
    return window;
}

}  // namespace tarnwick
