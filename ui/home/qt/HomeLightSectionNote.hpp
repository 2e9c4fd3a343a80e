#pragma once
// The even-edges note of the display page: its words wrapped to the row's
// width, 11 points in the second text colour with lines 3 points apart, and
// at its end the "read more" link, whose words never break: a kit link in the
// first text colour, underlined in it, that Tab reaches and Return, Enter,
// Space, a click or a screen reader's action opens. A screen reader reads the
// note whole, as one text, with the link inside it. With an address that is
// not https the link's words are plain words of the note. Main thread only.

#include <QWidget>

#include <functional>

#include "kit/qt/KitAccessible.hpp"
#include "ui/home/HomeLightSection.hpp"

namespace tarnwick {

class KitLink;

class HomeLightSectionNote : public QWidget, public SpokenText {
public:
    static constexpr double kLineSpacing = 3;

    // `open` runs with the note's address when its link is opened.
    HomeLightSectionNote(const HomeEdgesNote& note, std::function<void(const std::string& address)> open,
                         QWidget* parent = nullptr);

    KitLink* link() const { return link_; }
    QString spokenText() const override { return words_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLink();

    QString words_;        // the note, one space, the link's words
    int linkFrom_ = 0;     // where the link's words begin in them
    KitLink* link_ = nullptr;
};

}  // namespace tarnwick
