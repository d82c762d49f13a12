/*
 * Times the phases of one export and writes log lines that carry its operation id. Beginning a
 * phase closes the one before it, so at most one is open. The first of logComplete, logCancelled
 * and logFailedWithReason closes the last phase and writes the final line; later ones write
 * nothing.
 */
#include "app/pdf/VTPDFExportPhaseTimer.h"

#include <QDateTime>

#include "platform/core/Log.h"

std::shared_ptr<VTPDFExportPhaseTimer> VTPDFExportPhaseTimer::timerWithOperationID(quint64 id) {
    auto timer = std::make_shared<VTPDFExportPhaseTimer>(id);
    timer->setLogSink([](const QString& line) { DDLogDebug(line); });
    return timer;
}

// The clock gives seconds and must be in place before now() is called here; with an empty one the
// system time is used.
VTPDFExportPhaseTimer::VTPDFExportPhaseTimer(quint64 operationID, Clock clock)
    : m_operationID(operationID), m_clock(std::move(clock)) {
    m_startTime = now();
}

double VTPDFExportPhaseTimer::now() const {
    if (m_clock) return m_clock();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void VTPDFExportPhaseTimer::beginPhase(const QString& name) {
    endPhase();
    m_phaseName = name;
    m_phaseOpen = true;
    m_phaseStart = now();
}

// With the timer started at 10.0, a phase begun at 12.0 and ended at 13.5 logs 1.50s and a total
// of 3.50s.
void VTPDFExportPhaseTimer::endPhase() {
    if (!m_phaseOpen) return;
    const double t = now();
    emitLine(QStringLiteral("[PDF Timer] Operation %1 | %2 | %3s | total %4s")
                 .arg(m_operationID)
                 .arg(m_phaseName)
                 .arg(t - m_phaseStart, 0, 'f', 2)
                 .arg(t - m_startTime, 0, 'f', 2));
    m_phaseOpen = false;
    m_phaseName.clear();
}

// Stands in for the open phase's own line, since that phase is dropped without one. 20 pages in 3
// seconds give 150 ms per page; zero pages give 0.
void VTPDFExportPhaseTimer::logRenderSummaryWithPageCount(long pages, double seconds) {
    const double perPage = pages > 0 ? 1000.0 * seconds / double(pages) : 0.0;
    emitLine(QStringLiteral("[PDF Timer] Operation %1 | PDF rendering | %2s | %3 pages, %4ms/page")
                 .arg(m_operationID)
                 .arg(seconds, 0, 'f', 2)
                 .arg(pages)
                 .arg(perPage, 0, 'f', 0));
    m_phaseOpen = false;
    m_phaseName.clear();
}

bool VTPDFExportPhaseTimer::terminate() {
    if (m_terminal) return false;
    endPhase();
    m_terminal = true;
    return true;
}

void VTPDFExportPhaseTimer::logComplete() {
    if (!terminate()) return;
    emitLine(QStringLiteral("[PDF Timer] Operation %1 | Complete | %2s")
                 .arg(m_operationID)
                 .arg(now() - m_startTime, 0, 'f', 2));
}

void VTPDFExportPhaseTimer::logCancelled() {
    if (!terminate()) return;
    emitLine(QStringLiteral("[PDF Timer] Operation %1 | Cancelled | %2s")
                 .arg(m_operationID)
                 .arg(now() - m_startTime, 0, 'f', 2));
}

void VTPDFExportPhaseTimer::logFailedWithReason(const QString& reason) {
    if (!terminate()) return;
    emitLine(QStringLiteral("[PDF Timer] Operation %1 | Failed | %2s | %3")
                 .arg(m_operationID)
                 .arg(now() - m_startTime, 0, 'f', 2)
                 .arg(reason));
}

void VTPDFExportPhaseTimer::emitLine(const QString& line) {
    // Without a sink the lines are dropped; timerWithOperationID sets one that writes to the debug
    // log.
    if (m_sink) m_sink(line);
}
