#pragma once
// The camera page of one iMac: the heading with the camera switch and the
// warning line, then either the off note or the status, the camera's name in
// apps and its picture. It reads its state through a feed, asks for a fresh
// state when it appears and redraws on each change. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "ui/home/CameraPageContent.hpp"
#include "ui/home/qt/HomeDetailPages.hpp"
#include "ui/home/qt/HomeFollowsSession.hpp"

namespace tarnwick {

class TextSwapView;

class HomeCameraPage : public HomeCentredPage, public HomeFollowsSession {
public:
    explicit HomeCameraPage(HomeCameraPageFeed feed, QWidget* parent = nullptr);
    void refresh();
    void sessionChanged() override { refresh(); }
    const CameraPageContent& content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    // Logs what the shown page says of the camera, once per change.
    void logShown();
    QWidget* makeStatus(const CameraPageContent::Details& details);

    HomeCameraPageFeed feed_;
    CameraPageContent content_;
    QWidget* holder_ = nullptr;
    QWidget* shown_ = nullptr;
    // What holds the place under the heading: a new kind arrives.
    enum class Second { none, offNote, details };
    Second second_ = Second::none;
    bool built_ = false;
    TextSwapView* statusWords_ = nullptr;  // the details' status words, while they show
    std::shared_ptr<void> watch_;
    std::string loggedLine_;  // the last "[home] camera:" line
};

}  // namespace tarnwick
