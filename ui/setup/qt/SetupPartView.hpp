#pragma once
// One part of a setup page (drawing, title, line, extra, terms or buttons)
// moving as its page's motion says: it arrives with its page's stagger (or
// as the first part once the page has settled), leaves with the page, goes
// alone while the page stays, and takes no clicks while it is hidden. Its
// state lives in the window's view memory under the part's slot and key, so
// a rebuilt page goes on where it was and a new key arrives afresh.

#include <QPixmap>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

#include "kit/MotionPatterns.hpp"
#include "kit/qt/MotionHosts.hpp"
#include "ui/setup/SetupPageMotion.hpp"
#include "ui/setup/SetupViewMemory.hpp"

namespace tarnwick {

class SetupPartView : public MotionHost {
public:
    struct Spec {
        int index = 0;
        ArriveRole role = ArriveRole::part;
        std::string key;
        bool leaving = false;
        bool arrives = true;
        bool active = true;  // false: the part only arrives
        bool settled = false;
        bool ownsArrival = false;
        bool gone = false;
    };
    // `slot` names the part in the memory ("drawing", "title", …).
    SetupPartView(QWidget* content, Spec spec, const std::string& slot, const std::shared_ptr<SetupViewMemory>& memory,
                  QWidget* parent = nullptr);
    const Spec& spec() const { return spec_; }
    const SetupPartMotion& motion() const { return *motion_; }
    const std::shared_ptr<SetupPartMotion>& motionState() const { return motion_; }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int shownIndex() const;

    Spec spec_;
    std::shared_ptr<SetupPartMotion> motion_;
};

// What a slot showed last, kept in the view memory across page rebuilds: the
// content it built (alive while its page is) and, once the slot needs it
// while the part is gone or being removed, a picture of that content. A
// picture rather than the widget itself: the content belongs to the page
// being replaced (its buttons and status act on that page), it cannot sit in
// two pages at once, and a part on its way out takes no clicks anyway.
struct SetupPartLast {
    std::string key;                          // the key the content was built under
    QPointer<QWidget> content;                // the content built last
    std::shared_ptr<SetupPartMotion> motion;  // the motion it was shown with
    int index = 0;
    ArriveRole role = ArriveRole::part;
    QPixmap look;        // the content's picture, taken when first needed
    QRect area;          // where the part was in its window root
    bool removing = false;
    std::optional<double> removedFrom;  // the removal's start on the window's clock

    // The picture of the last content (taken now if it still exists).
    const QPixmap& takeLook();
    bool holds() const { return !look.isNull() || content; }
};

// An element that shows up inside a page: at rest while the page still
// arrives, its own full arrival once the page has settled.
class SetupInStepArrival : public SetupPartView {
public:
    SetupInStepArrival(QWidget* content, bool settled, const std::string& slot, const std::string& key,
                       const std::shared_ptr<SetupViewMemory>& memory, int index = 0, ArriveRole role = ArriveRole::part,
                       QWidget* parent = nullptr);
};

// The parts of a page as the frame fills them from the page's motion.
struct SetupPartSlots {
    SetupPageMotion motion;
    bool arrives = true;
    std::shared_ptr<SetupViewMemory> memory;

    enum class Part { drawing, title, line, extra, terms, buttons };
    // The part wrapped in its slot. A part that is gone while its page stays
    // shows the content it showed last (a new content is dropped) while it
    // fades. Without content the part is absent: it forgets its slot's
    // state, so it arrives afresh when it comes back, and the content it
    // showed fades out rising 6 points (at once when still), drawn over the
    // page without taking room; the widget returned for that (or null) goes
    // into the page's layout, where it takes no room.
    QWidget* wrap(Part part, QWidget* content) const;
    // A part `wrap` gave back fading out over the page: it takes no place in the page.
    static bool fadesOut(const QWidget* part);
};

}  // namespace tarnwick
