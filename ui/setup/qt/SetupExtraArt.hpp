#pragma once
// The line drawing at the top of an extras page, in a 220 × 120 space the
// widget scales to its size: an iMac with a speaker and waves (sound), an
// iMac with a camera (camera), or a laptop and an iMac joined by a dotted
// cable with folders and a key (shared folders). Static; main thread.

#include <QWidget>

#include <optional>

#include "kit/KitColor.hpp"

class QPainter;

namespace tarnwick {

struct SetupExtraArtKind {
    enum class Case { drive, sound, camera };
    Case kind = Case::sound;
    bool key = false;  // drive: a key on the laptop's screen
    bool ok = false;   // drive: a folder on the laptop's screen
    bool operator==(const SetupExtraArtKind&) const = default;
};

namespace SetupExtraArt {
inline constexpr double kWidth = 220, kHeight = 120;
// The whole drawing in the 220 × 120 space of `painter`.
void paint(QPainter& painter, const SetupExtraArtKind& kind, KitAppearance appearance);
}  // namespace SetupExtraArt

class SetupExtraArtView : public QWidget {
public:
    explicit SetupExtraArtView(SetupExtraArtKind kind, QWidget* parent = nullptr);
    const SetupExtraArtKind& kind() const { return kind_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SetupExtraArtKind kind_;
};

}  // namespace tarnwick
