#pragma once
// The header's status pill: its dot, then its text, kept to the trailing
// edge. A text that wraps takes only the width of its longest line, so the
// dot sits just before it, centred on the pill's height.

#include <QLayout>

#include <vector>

namespace tarnwick {

class TextSwapView;

class PanelPillLayout : public QLayout {
public:
    PanelPillLayout(QWidget* dot, QWidget* parent);
    ~PanelPillLayout() override;
    void setText(TextSwapView* text);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    static constexpr int kGap = 5;  // between the dot and the text
    QLayoutItem* dot() const { return itemAt(0); }
    QLayoutItem* textItem() const { return itemAt(1); }

    std::vector<QLayoutItem*> items_;  // the dot, then the text
    TextSwapView* text_ = nullptr;
};

}  // namespace tarnwick
