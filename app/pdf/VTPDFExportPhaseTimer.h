#pragma once
// Timing lines of one paginated PDF generation: one per phase plus one terminal line
// (complete, cancelled or failed; only the first counts).
#include <QString>
#include <functional>
#include <memory>

class VTPDFExportPhaseTimer {
  public:
    using Sink = std::function<void(const QString&)>;
    using Clock = std::function<double()>;  // seconds

    // The generator's timers write to the debug log.
    static std::shared_ptr<VTPDFExportPhaseTimer> timerWithOperationID(quint64 operationID);
    explicit VTPDFExportPhaseTimer(quint64 operationID, Clock clock = {});

    void beginPhase(const QString& name);
    void endPhase();
    void logRenderSummaryWithPageCount(long pages, double seconds);
    void logComplete();
    void logCancelled();
    void logFailedWithReason(const QString& reason);
    void emitLine(const QString& line);

    quint64 operationID() const { return m_operationID; }
    const QString& phaseName() const { return m_phaseName; }
    bool didLogTerminalResult() const { return m_terminal; }
    void setLogSink(Sink sink) { m_sink = std::move(sink); }

  private:
    double now() const;
    bool terminate();
    quint64 m_operationID;
    Clock m_clock;
    double m_startTime = 0;
    QString m_phaseName;
    bool m_phaseOpen = false;
    double m_phaseStart = 0;
    bool m_terminal = false;
    Sink m_sink;
};
