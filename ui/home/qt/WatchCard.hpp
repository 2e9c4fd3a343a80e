#pragma once
// The watch-on-iMac card: what goes on while this computer's picture is
// paused and its keyboard and pointer drive the iMac, with the one command
// of the moment. WatchCardWindow shows it in a small tool window that never
// takes the focus, centred where its owner says.

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarnwick {

class WatchCard : public QWidget {
public:
    // Every text already in the card's language with the iMac's name in it.
    struct Content {
        std::string title;
        std::optional<std::string> inputTarget, returnHint;  // only while watching
        std::string footer;
        std::optional<std::string> buttonTitle;  // none: no button
        bool buttonEnabled = false;
        bool operator==(const Content&) const = default;
    };
    explicit WatchCard(std::function<void()> pressed, QWidget* parent = nullptr);
    void setContent(const Content& content);

private:
    QLabel* title_;
    QLabel* inputTarget_;
    // The return hint: a keys sentence with the chord's keycaps, made afresh for each text.
    QWidget* returnHint_;
    QString returnHintText_;
    QLabel* footer_;
    QPushButton* button_;
};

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
