#pragma once
// Event-loop helpers for the analysis tests.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>
#include "tests/support/TimeBounds.h"

namespace analysistest {

// A few rounds of pending events.
inline void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Runs events until the condition holds or `ms` passed; the condition's last answer.
inline bool waitFor(const std::function<bool()>& pred, int ms = testsupport::kEndsWithinMillis) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

}  // namespace analysistest
