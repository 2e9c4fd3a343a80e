#pragma once
// A one-line plain-text label that ends its text with "…" where it is given
// less width than the text needs, instead of cutting it at the edge; the
// whole text stays its accessible name, and is its tooltip (as plain text)
// while it is cut.

#include <QLabel>

namespace tarnwick {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QFont& font, QWidget* parent = nullptr);
    void setWholeText(const QString& text);
    const QString& wholeText() const { return whole_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
    QString whole_;
};

}  // namespace tarnwick
