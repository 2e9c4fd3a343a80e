#pragma once
// The cable code card as the walk draws it: a white card with a hairline
// border at (62, 12, 96, 96) of the 220 × 120 drawing space, scaled to the
// widget, holding the QR code of its text (no code: an empty card). Not in
// the accessibility tree. Main thread.

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "ui/setup/CableCodeCard.hpp"

class QPainter;

namespace tarnwick {

class CableCodeCardView : public QWidget {
public:
    static constexpr double kSpaceWidth = 220, kSpaceHeight = 120;
    static constexpr double kCardSide = 96, kCornerRadius = 9;

    CableCodeCardView(std::string text, std::shared_ptr<CableCodeCache> cache, QWidget* parent = nullptr);
    const std::optional<CableCodeModules>& modules() const { return modules_; }
    // The card in the 220 × 120 space of `painter` (the walk drawing's too).
    static void paintCard(QPainter& painter, const std::optional<CableCodeModules>& modules);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<CableCodeModules> modules_;
};

}  // namespace tarnwick
