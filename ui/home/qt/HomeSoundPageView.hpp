#pragma once
// The sound page of one iMac: the play switch (with the driver's install row
// while the driver is missing or old), then, while sound plays on the iMac,
// the volume slider with its percentage and the iMac output's name. It reads
// its values through a feed, asks for fresh sound facts when it appears and
// redraws on each change; a change of the volume alone moves the slider and
// the percentage in place. Main thread only.

#include <memory>

#include "ui/home/HomePresentation.hpp"
#include "ui/home/HomeSoundPage.hpp"
#include "ui/home/qt/HomeDetailPages.hpp"
#include "ui/home/qt/HomeFollowsSession.hpp"

class QSlider;

namespace tarnwick {

class KitText;
class SpringSwitch;

class HomeSoundPageView : public HomeCentredPage, public HomeFollowsSession {
public:
    // `presentation` may be null (the running window passes none): with one,
    // the sound applies on connecting unless its phase is live.
    explicit HomeSoundPageView(HomeSoundPageFeed feed, std::optional<HomePresentation> presentation = std::nullopt,
                               QWidget* parent = nullptr);
    void refresh();
    void sessionChanged() override { refresh(); }
    const HomeSoundPageContent& content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void showVolume();

    HomeSoundPageContent contentNow() const;

    HomeSoundPageFeed feed_;
    std::optional<HomePresentation> presentation_;
    HomeSoundPageContent content_;
    QWidget* holder_ = nullptr;
    QWidget* shown_ = nullptr;
    QSlider* slider_ = nullptr;
    KitText* percent_ = nullptr;
    std::string loggedRows_;  // the last "[home] sound:" line
    bool filling_ = false;  // the slider is set from the session: its signals are ours
    std::shared_ptr<void> watch_;
};

}  // namespace tarnwick
