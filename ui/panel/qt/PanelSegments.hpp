#pragma once
// A row of segments of which one is selected, filling its width: the panel's
// choice of display arrangement. A click on another segment reports its
// index; the selection changes when the panel hands in the new one.

#include <QWidget>

#include <functional>

namespace tarnwick {

class PanelSegments : public QWidget {
public:
    explicit PanelSegments(QWidget* parent = nullptr);
    void setTitles(const QStringList& titles);
    void setSelected(int index);
    int selected() const { return selected_; }
    int count() const { return static_cast<int>(titles_.size()); }
    // Where segment `index` lies.
    QRect segmentRect(int index) const;
    std::function<void(int)> onSelect;

    QSize sizeHint() const override { return {200, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QStringList titles_;
    int selected_ = 0;
};

}  // namespace tarnwick
