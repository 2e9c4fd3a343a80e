/*
 * Tracks a widget's place inside a host by installing the follower's event filter on the widget
 * and its ancestors below the host. The follower passes what it hears to see, which reports a
 * change of place, or lets go after a change of parent.
 */
#include "kit/qt/FollowedWidget.hpp"

#include <QEvent>

namespace tarnwick {

bool holds(const QWidget* host, const QWidget* widget) {
    return host && widget && (host == widget || host->isAncestorOf(widget));
}

void FollowedWidget::follow(QWidget* widget, QWidget* host) {
    letGo();
    // With host equal to widget the loop below adds nothing, so rectInHost works but see reports
    // no changes.
    if (!holds(host, widget)) return;
    widget_ = widget;
    host_ = host;
    // The widget and each widget between it and the host: a move of any of
    // them moves the widget in the host (a scroll moves the content).
    for (QWidget* w = widget; w != host; w = w->parentWidget()) {
        w->installEventFilter(follower_);
        watched_.append(w);
    }
}

void FollowedWidget::letGo() {
    for (const auto& w : watched_)
        if (w) w->removeEventFilter(follower_);
    watched_.clear();
    widget_ = nullptr;
    host_ = nullptr;
}

bool FollowedWidget::watches(const QObject* object) const {
    for (const auto& w : watched_)
        if (w && w == object) return true;
    return false;
}

std::optional<QRect> FollowedWidget::rectInHost(QRect area) const {
    // mapTo needs the host to be the widget or an ancestor, so this is checked anew at each call.
    if (!holds(host_, widget_)) return std::nullopt;
    if (area.isEmpty()) area = widget_->rect();
    return QRect(widget_->mapTo(host_, area.topLeft()), area.size());
}

FollowedWidget::Change FollowedWidget::see(const QObject* watched, const QEvent* event) {
    if (!widget_ || !watches(watched)) return Change::none;
    switch (event->type()) {
        case QEvent::ParentChange:
            // The watched chain may no longer lead to the host, so its filters are removed before
            // the follower is told.
            letGo();
            return Change::left;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: return Change::placed;
        default: return Change::none;
    }
}

}  // namespace tarnwick
