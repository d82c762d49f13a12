/*
 * Turns the event loop in slices and asks the condition between them until it holds or time runs
 * out.
 */
#include "platform/ui/BoundedWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace platform {

bool waitUntilOnMainThread(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds slice) {
    QElapsedTimer clock;
    clock.start();
    while (true) {
        if (done()) return true;
        const qint64 left = qint64(timeout.count()) - clock.elapsed();
        if (left <= 0) return false;
        QEventLoop loop;
        // With 120 ms allowed and 50 ms slices, waits are about 50, 50 and 20; the floor of 1
        // stops a zero slice spinning.
        QTimer::singleShot(int(std::clamp<qint64>(std::min<qint64>(slice.count(), left), 1, 1000)), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

}  // namespace platform
