#pragma once
// Small helpers shared by the Qt-side tests.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

#include "tests/support/TimeBounds.h"

namespace testsupport {

void setScratchRoot(const QString& root);
// A fresh folder inside this test's private temporary root.
QString scratchDir(const QString& name = QString());
// Writes bytes to a file, creating parent folders. Returns the path.
QString writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// Spins the Qt event loop until pred() holds or the time-out passes. Returns pred(). The
// default bound is far beyond what the awaited work takes on a loaded machine.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kEndsWithin);
// Spins the event loop for the given time.
void spin(std::chrono::milliseconds duration);

}  // namespace testsupport
