#pragma once
// The watch-on-iMac card's own window: a small tool window that never takes
// the focus, showing the card centred where its owner says.

#include <functional>
#include <string>

#include "kit/qt/WatchCard.hpp"

namespace tarnwick {

class WatchCardWindow {
public:
    static constexpr int kWidth = 340, kMinimumHeight = 280;
    explicit WatchCardWindow(std::function<void()> pressed);
    ~WatchCardWindow();
    WatchCardWindow(const WatchCardWindow&) = delete;
    WatchCardWindow& operator=(const WatchCardWindow&) = delete;

    // The height the content wants, at least kMinimumHeight.
    int heightFor(const WatchCard::Content& content);
    // Shows the card at (x, y), in front, without taking the focus.
    void show(const WatchCard::Content& content, const std::string& windowTitle, int x, int y);
    void hide();
    bool isShown() const;
    QWidget* window() const { return window_; }

private:
    QWidget* window_;
    WatchCard* card_;
};

}  // namespace tarnwick
