#pragma once
// An iMac's connection page in the home window: the cable with how long the
// stream has run (refreshed every 30 seconds) and the link's room, the
// pairing with pair-again behind a confirmation, sleeping with this computer,
// and the troubleshooting section with the set-up check and, while live, the
// picture restart. The check runs when the page appears for an iMac it has
// not run for, or when it was asked for. Main thread only.

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "ui/home/HomeConnectionFeed.hpp"
#include "ui/home/HomePresentation.hpp"
#include "ui/home/qt/HomeDetailPages.hpp"
#include "ui/home/qt/HomeFollowsSession.hpp"

namespace tarnwick {

class FrameDriver;
class MeterBar;

class HomeConnectionPageView : public QWidget, public HomeFollowsSession {
public:
    static constexpr int kTickMs = 30000;

    // `presentation` may be null (the running window passes none).
    HomeConnectionPageView(const HomePageContext& context, HomeConnectionFeed feed,
                           std::optional<HomePresentation> presentation, QWidget* parent = nullptr);
    ~HomeConnectionPageView() override;
    // The connected-for value shown now ("" when none).
    QString connectedForShown() const;
    // The 30-second clock ticked: the connected-for text is read again.
    void tick();
    // The meter's fill now (none: no meter).
    std::optional<double> meterFill() const;
    // Draws the page again from its session; the cable it showed, the
    // meter's roll and the check it ran stay. A new kind of cable swaps its
    // words in and the cable tile plays its pass-through.
    void sessionChanged() override;
    // How often the kind of cable changed while the page stood.
    int cableChanges() const { return cableChanges_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();

    HomePageContext context_;
    HomeConnectionFeed feed_;
    std::optional<HomePresentation> presentation_;
    class QLabel* connectedFor_ = nullptr;
    MeterBar* meter_ = nullptr;
    double meterFraction_ = 0;
    double rolled_ = 0;  // how far the meter has rolled in, 0...1
    std::optional<double> rollStartMs_;
    std::unique_ptr<FrameDriver> roll_;
    QWidget* struggling_ = nullptr;
    std::shared_ptr<void> pictureWatch_;
    QWidget* content_ = nullptr;
    bool built_ = false;  // the first build arrives block by block
    std::optional<TarnHomeCable> shownCable_;
    int cableChanges_ = 0;
    std::string loggedCable_;  // the cable row's words last logged
};

}  // namespace tarnwick
