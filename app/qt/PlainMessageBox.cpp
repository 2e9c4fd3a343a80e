#include "app/qt/PlainMessageBox.hpp"

#include <QLabel>
#include <QMessageBox>

#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {

void setPlainTexts(QMessageBox& box, const QString& text, const QString& informative) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(informative);
    readInLayoutOrder(&box);  // its words before its buttons, as seen
    // The box's own labels take markup and follow links unless told otherwise
    // (the informative one whatever the box's text format says).
    for (const auto* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto* label = box.findChild<QLabel*>(QLatin1String(name))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
    }
}

}  // namespace tarnwick
