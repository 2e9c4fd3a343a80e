#pragma once
// The setup page's body: drawing, title, line and extra stacked and centred.
// When the page's motion is active and its layout key changed since the
// last build, every part that keeps its identity starts where it was drawn
// and springs to its new place (response 0.4 s, damping 1.0); otherwise a
// new layout is there at once. Where the parts were drawn lives in the
// window's view memory, so a page rebuilt on every redraw moves on.

#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

#include "kit/qt/MotionWidgets.hpp"
#include "ui/setup/SetupViewMemory.hpp"

namespace tarnwick {

class SetupBodyLayout : public QVBoxLayout {
public:
    struct Memory;  // where the parts were drawn, and their moves

    // `owner`: the widget the parts live in (for the window's clock).
    // Without a memory the layout never animates.
    SetupBodyLayout(QWidget* owner, const std::shared_ptr<SetupViewMemory>& memory, bool active,
                    const std::string& layoutKey);
    ~SetupBodyLayout() override;

    // A part under its slot name; `key` is its identity (a new one arrives
    // afresh instead of moving).
    void addPart(QWidget* part, const std::string& slot, const std::string& key, Qt::Alignment alignment);

    void setGeometry(const QRect& rect) override;

private:
    struct Placed {
        QWidget* widget;
        std::string slot;
        std::string key;
        QRect natural;  // where the layout puts it
    };
    void startMoves(double nowMs);
    bool place(double nowMs);

    std::shared_ptr<Memory> memory_;
    QWidget* owner_;
    bool active_;
    std::vector<Placed> parts_;
    bool laidOut_ = false;  // the layout has placed the parts
    bool started_ = false;  // and the moves of this build began, on the window's clock
    FrameDriver driver_;
};

}  // namespace tarnwick
