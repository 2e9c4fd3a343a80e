/*
 * Builds the notice row from the port's answers for one session. makePointerHomeNoticeRowFor asks
 * the port for the device, the pairing wording and the language, and hands them with two callbacks
 * to makePointerHomeNoticeRow, which lays out the widgets. Nothing here watches the port, so a row
 * keeps the device, wording and language it was built with.
 */
#include "ui/home/qt/PointerHomeNoticeRow.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/KitPaint.hpp"
#include "ui/home/qt/PointerHomeHelpPort.hpp"
#include "ui/home/qt/HomeTinted.hpp"

namespace tarnwick {

// Only the prefix and the button key depend on pairs. If the device's string is mouse, the title
// key is sender.pointer_home.mouse_title without pairs and
// sender.trackpad_follow.notice_mouse_title with it.
PointerHomeNoticeRowKeys PointerHomeNoticeRowKeys::make(PointerHomeNudge::Device device, bool pairs) {
    const std::string prefix = pairs ? "sender.trackpad_follow.notice_" : "sender.pointer_home.";
    const std::string kind = PointerHomeNudge::toString(device);
    return {prefix + kind + "_title", prefix + kind + "_body",
            pairs ? "sender.trackpad_follow.pair" : "sender.pointer_home.how"};
}

QWidget* makePointerHomeNoticeRow(PointerHomeNudge::Device device, bool pairs, std::function<void()> showHelp,
                                  std::function<std::string(std::string_view key)> text, QWidget* parent) {
    const auto keys = PointerHomeNoticeRowKeys::make(device, pairs);
    // The reference to text ends with this function, so qtext must not be kept in a connection or
    // a widget.
    auto qtext = [&text](const std::string& key) { return QString::fromStdString(text(key)); };
    auto* row = new QWidget(parent);
    row->setObjectName("pointerHome.row");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(12);
    auto* tile = makeFeatureTile(device == PointerHomeNudge::Device::trackpad ? TarnGlyph::trackpad : TarnGlyph::mouse);
    tile->setAccessibleName(QString());
    layout->addWidget(tile, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* title = new KitText(qtext(keys.title), kitFont(13, KitFonts::Weight::semibold), TWColorToken::text1);
    title->setObjectName("pointerHome.row.title");
    words->addWidget(title);
    auto* body = new KitText(qtext(keys.body), kitFont(12), TWColorToken::text2);
    body->setObjectName("pointerHome.row.body");
    body->setWrap(true);
    body->setLineSpacing(2);
    words->addWidget(body);
    layout->addLayout(words, 1);
    auto* button = homeControl<QPushButton>(qtext(keys.button));
    button->setObjectName("pointerHome.row.button");
    // The row is the connection's context, so the callback goes when the row does. An empty
    // showHelp makes the click do nothing.
    QObject::connect(button, &QPushButton::clicked, row, [showHelp = std::move(showHelp)] {
        if (showHelp) showHelp();
    });
    layout->addWidget(button, 0, Qt::AlignTop);
    return row;
}

QWidget* makePointerHomeNoticeRowFor(const PointerHomeHelpPort& port, const std::string& sessionID, QWidget* parent) {
    const auto device = port.device ? port.device(sessionID) : std::nullopt;
    // An unset device callback and a session without a device both end here, so callers must be
    // ready for null.
    if (!device) return nullptr;
    const bool pairs = port.pairs && port.pairs(sessionID);
    const DisplaySenderLanguage language = port.language ? port.language() : DisplaySenderLanguage::english;
    // The callbacks hold copies of openHelp, the id and the language, not the port, so the row may
    // outlive the port object it was read from.
    return makePointerHomeNoticeRow(
        *device, pairs,
        [open = port.openHelp, sessionID] {
            if (open) open(sessionID);
        },
        [language](std::string_view key) { return LocalizationStore::shared().text(std::string(key), language); },
        parent);
}

}  // namespace tarnwick
