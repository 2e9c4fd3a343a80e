#pragma once
// One part of a setup page (drawing, title, line, extra, terms or buttons)
// moving as its page's motion says: it arrives with its page's stagger (or
// as the first part once the page has settled), leaves with the page, goes
// alone while the page stays, and takes no clicks while it is hidden. Its
// state lives in the window's view memory under the part's slot and key, so
// a rebuilt page goes on where it was and a new key arrives afresh.

#include <memory>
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    int shownIndex() const;

    Spec spec_;
    std::shared_ptr<SetupPartMotion> motion_;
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
    // The part wrapped in its slot; an absent part forgets its slot's state,
    // so it arrives afresh when it comes back.
    QWidget* wrap(Part part, QWidget* content) const;
    void absent(Part part) const;
};

}  // namespace tarnwick
