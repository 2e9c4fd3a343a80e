#pragma once
// The watch-on-iMac card: what goes on while this computer's picture is
// paused and its keyboard and pointer drive the iMac, with the one command
// of the moment. It draws the texts it is handed; its owner decides what the
// button does. The floating card window and the menu panel both show it.

#include <functional>

#include <QString>
#include <QWidget>

#include "kit/WatchCardContent.hpp"

class QLabel;
class QPushButton;

namespace tarnwick {

class WatchCard : public QWidget {
public:
    using Content = WatchCardContent;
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

}  // namespace tarnwick
