#pragma once
// What a long paginated PDF export shows while it runs: the status line and ring fraction of a
// generator progress pair, the hint tier of the export window (how long it may take), and the
// quotes the window rotates through once the wait gets long.
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

struct VTPDFExportProgressStatus {
    bool indeterminate = false;
    double progress = 0;  // 0..1
    QString label;

    // The pair's total encodes the phase: 0 preparing, -1..-99999 laying out (about -total
    // pages), -100000..-299999 finishing the layout, -300000 or less checking page breaks,
    // 1 or more rendering total pages.
    static VTPDFExportProgressStatus statusForCurrentPage(qint64 current, qint64 total);
};

// The hint tier (0..4) of one export: it follows elapsed time, the page estimate, the projected
// total time and the finishing step, and never goes down during the export.
class VTExportProgressHintTracker {
  public:
    static QString messageForTier(qint64 tier);

    void reset();
    // `seconds` since the export's tracking started. Answers the tier now shown.
    qint64 update(qint64 layoutPage, qint64 pageEstimate, qint64 finalizeStep, double seconds);

    qint64 tier() const { return m_tier; }
    qint64 estimate() const { return m_estimate; }
    qint64 lastPage() const { return m_lastPage; }

  private:
    qint64 m_estimate = 0;
    qint64 m_lastPage = 0;
    qint64 m_tier = 0;
};

// The hint tracker's arguments for one report (layout page, estimate, finishing step), from the
// report and what the tracker has stored; nothing for an indeterminate status.
struct VTExportProgressHintInput {
    qint64 layoutPage = 0, pageEstimate = 0, finalizeStep = 0;
};
VTExportProgressHintInput VTExportProgressHintInputForReport(qint64 current, qint64 total,
                                                            const VTExportProgressHintTracker& tracker);

struct VTExportWaitQuote {
    QString quote;
    QString author;  // empty when the file has none
};

namespace VTExportWaitQuotes {
// The quotes of "export-wait-quotes.json", read once per run (empty when missing or malformed).
const QList<VTExportWaitQuote>& allQuotes();
// Parses the file's JSON: {"quotes": [{"quote": ..., "author": ...}, ...]}.
QList<VTExportWaitQuote> quotesFromJSON(const QByteArray& json);
// "“quote”\n— author", or "“quote”" without an author; nothing for an empty quote.
std::optional<QString> formattedQuoteForEntry(const VTExportWaitQuote& entry);
}  // namespace VTExportWaitQuotes

// The quotes in shuffled cycles: each shown once per cycle, a new order every cycle.
class VTExportWaitQuoteSession {
  public:
    VTExportWaitQuoteSession();
    explicit VTExportWaitQuoteSession(QList<VTExportWaitQuote> quotes);

    qsizetype totalQuoteCount() const { return m_total; }
    qsizetype remainingQuoteCount() const { return m_remaining.size(); }
    std::optional<VTExportWaitQuote> nextQuoteEntry();
    std::optional<QString> nextFormattedQuote();
    void refillRemainingIndices();

  private:
    QList<VTExportWaitQuote> m_quotes;
    qsizetype m_total = 0;
    QList<qsizetype> m_remaining;
};
