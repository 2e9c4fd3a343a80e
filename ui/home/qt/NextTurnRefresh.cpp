/*
 * Wraps a refresh so that a burst of calls posts one queued run through the owner, using a flag
 * that all copies of the callback share.
 */
#include "ui/home/qt/NextTurnRefresh.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

namespace tarnwick {

std::function<void()> nextTurnRefresh(QObject* owner, std::function<void()> refresh) {
    QPointer<QObject> guard(owner);
    auto queued = std::make_shared<bool>(false);
    auto shared = std::make_shared<std::function<void()>>(std::move(refresh));
    return [guard, queued, shared] {
        if (!guard || *queued) return;
        *queued = true;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, queued, shared] {
                *queued = false;
                // The flag is already down here, so a change made during the refresh queues
                // another.
                if (guard && *shared) (*shared)();
            },
            Qt::QueuedConnection);
    };
}

}  // namespace tarnwick
