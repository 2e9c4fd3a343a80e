#pragma once
// What an object that follows another widget (a focus ring, a selection
// pill, a ripple around a pill) holds of it: the widget by a QPointer, and a
// watch, through the follower's own event filter, on the widget and on each
// widget between it and the host the follower stands in (the host itself,
// whose child the follower is, the follower watches as it likes). The widget is let
// go of the moment it or a widget between it and the host moves to another
// parent (it may then stand in no window, or in another one), and is gone
// once it is destroyed; nothing of it is read after that. Where it stands is
// asked only while the host still holds it. Main thread only.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

class QEvent;

namespace tarnwick {

class FollowedWidget {
public:
    // `follower` is the object whose event filter hears the watched widgets.
    explicit FollowedWidget(QObject* follower) : follower_(follower) {}
    ~FollowedWidget() { letGo(); }
    FollowedWidget(const FollowedWidget&) = delete;
    FollowedWidget& operator=(const FollowedWidget&) = delete;

    // Follows `widget` in `host` (the widget itself or one of its ancestors),
    // letting go of the one followed before. A host that does not hold it
    // follows nothing.
    void follow(QWidget* widget, QWidget* host);
    void letGo();

    // The widget followed, null once let go of or destroyed.
    QWidget* widget() const { return widget_; }
    QWidget* host() const { return host_; }
    // Whether `object` is one of the widgets watched (the widget and those above it, up to the host).
    bool watches(const QObject* object) const;

    // Where `area` of the widget (in its coordinates; empty: all of it)
    // stands in the host; none while the host does not hold it.
    std::optional<QRect> rectInHost(QRect area = {}) const;

    enum class Change {
        none,    // nothing of the widget's place
        placed,  // it (or a widget above it) moved, resized, showed or hid
        left,    // it (or a widget above it) moved to another parent: let go of already
    };
    // What `event` on `watched` (heard by the follower's filter) does to the
    // widget followed; lets go of it when it has left. Events of the host are
    // none of its business.
    Change see(const QObject* watched, const QEvent* event);

private:
    QObject* follower_;
    QPointer<QWidget> widget_;
    QPointer<QWidget> host_;
    QList<QPointer<QWidget>> watched_;
};

// Whether `host` is `widget` or one of its ancestors.
bool holds(const QWidget* host, const QWidget* widget);

}  // namespace tarnwick
