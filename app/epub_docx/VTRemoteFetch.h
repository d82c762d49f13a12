#pragma once
// Downloads for exports: no cookies, no disk cache, a time-out per transfer, a size cap, a few
// transfers at a time. The calling thread waits in a local event loop, so a caller on the main
// thread keeps the interface responsive.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace VTRemoteFetch {

struct Result {
    QByteArray data;
    int status = 0;      // HTTP status, 0 without one
    QString error;       // empty on success
    bool ok() const { return error.isEmpty(); }
};

struct Options {
    int timeoutMs = 20000;
    int maxInFlight = 6;
    qint64 maxBytes = 20LL * 1024 * 1024;
};

// One result per distinct URL. Statuses of 400 and above and oversized bodies are failures.
QHash<QString, Result> fetch(const QStringList& urls, const Options& options);

}  // namespace VTRemoteFetch
