#include "app/QtMainQueue.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"

namespace tarnwick {

struct QtMainQueue::Driver {
    // The main queue blocks were given to before the event loop existed.
    std::shared_ptr<PumpedQueue> queue =
        MainQueue::pumped() ? MainQueue::pumped() : std::make_shared<PumpedQueue>("app.tarnwick.main", false);
    QObject context;  // lives on the main thread; queued calls to it run there
    QTimer timer;

    void pump() {
        queue->runUntilIdle();
        if (auto due = queue->nextDeadline()) {
            const double delay = std::max(0.0, *due - queue->now());
            timer.start(static_cast<int>(std::ceil(delay * 1000.0)));
        }
    }
};

QtMainQueue::QtMainQueue() : driver_(std::make_unique<Driver>()) {
    Driver* d = driver_.get();
    d->timer.setSingleShot(true);
    QObject::connect(&d->timer, &QTimer::timeout, &d->context, [d] { d->pump(); });
    QPointer<QObject> context(&d->context);
    d->queue->setWakeHandler([d, context] {
        // From any thread: hop onto the event loop, which pumps.
        if (context)
            QMetaObject::invokeMethod(
                context.data(), [d] { d->pump(); }, Qt::QueuedConnection);
    });
    MainQueue::install(d->queue);
    d->pump();
}

QtMainQueue::~QtMainQueue() { driver_->queue->setWakeHandler(nullptr); }

}  // namespace tarnwick
