#pragma once
// The header's status pill: its dot, then its text, kept to the trailing
// edge. A text that wraps takes only the width of its longest line, so the
// dot sits just before it, centred on the pill's height.

#include <QLayout>

namespace tarnwick {

class TextSwapView;

class PanelPillLayout : public QLayout {
public:
    PanelPillLayout(QWidget* dot, QWidget* parent);
    ~PanelPillLayout() override;
    void setText(TextSwapView* text);

    // The pill holds its dot and its text, nothing else.
    void addItem(QLayoutItem* item) override;
    int count() const override { return (dot_ ? 1 : 0) + (textItem_ ? 1 : 0); }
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
    QSize dotSize() const { return dot_ ? dot_->sizeHint() : QSize(); }

    QLayoutItem* dot_ = nullptr;
    QLayoutItem* textItem_ = nullptr;
    TextSwapView* text_ = nullptr;
};

}  // namespace tarnwick
