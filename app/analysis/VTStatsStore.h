#pragma once
// The statistics of one text: it strips the markup from the text it is given, counts it
// (words, characters, letters, sentences, paragraphs), then computes its readability, and
// tells its delegate after each phase, on the main thread. Three kinds exist: a document's
// main store (made anew at every render), a temporary store for a selection or a scripting
// request, and per-type entries inside the main store for the CriticMarkup views.
//
// Counting runs on the calling thread. Flags are atomic; a recursive lock covers resetting the
// text and copying an entry's results. An update that reaches a busy store cancels the running
// analysis and counts the new text: the latest text wins, and a superseded run reports nothing.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class VTStatsStore;
class VTTextAnalyzer;

class VTStatsStoreDelegate {
  public:
    virtual ~VTStatsStoreDelegate() = default;
    virtual void wordCountDidFinish(const std::shared_ptr<VTStatsStore>& store) = 0;
    virtual void analysisDidFinish(const std::shared_ptr<VTStatsStore>& store) = 0;
};

class VTStatsStore : public std::enable_shared_from_this<VTStatsStore> {
  public:
    // `delegate` is not owned; `guard` is the QObject whose life bounds the delegate's and on
    // whose thread reports run (the delegate itself when it is a QObject). Reports to a gone
    // guard are dropped.
    static std::shared_ptr<VTStatsStore> create(VTStatsStoreDelegate* delegate = nullptr,
                                                QObject* guard = nullptr);
    // None for an empty text; the text is stripped now, counted later.
    static std::shared_ptr<VTStatsStore> createWithString(const QString& text,
                                                          VTStatsStoreDelegate* delegate = nullptr,
                                                          QObject* guard = nullptr);
    ~VTStatsStore();

    // Comments, front matter, metadata header and Markdown markup out.
    static QString stripString(const QString& text);

    bool threadSafeHasStats() const { return m_hasStats; }
    void setThreadSafeHasStats(bool v) { m_hasStats = v; }
    bool threadSafeHasReadability() const { return m_hasReadability; }
    void setThreadSafeHasReadability(bool v) { m_hasReadability = v; }
    bool threadSafeShouldAnalyzeReadability() const { return m_shouldAnalyzeReadability; }
    void setThreadSafeShouldAnalyzeReadability(bool v) { m_shouldAnalyzeReadability = v; }
    bool threadSafeTemporaryUpdate() const { return m_temporaryUpdate; }
    // The current text was given and nothing but white space is left of it once stripped (all
    // markup, front matter or comments): whatever is counted of it, it has no words to show.
    bool threadSafeHasNothingToCount() const { return m_nothingToCount; }
    void setThreadSafeTemporaryUpdate(bool v) { m_temporaryUpdate = v; }

    bool hasStatsForType(const QString& type) const;
    // Both phases on a new text. `cancelSource`, when given, cancels the analysis too (the
    // statistics job's flag).
    void updateWithString(const QString& text, std::function<bool()> cancelSource = {});
    void update();
    void updateStats();
    void analyze();
    void countWords();
    void updateStatsDisplayForType(const QString& type);
    void updateWithStringForType(const QString& text, const QString& type);
    void cancelAnalysis();
    QString description() const;

    // Counts ("words", "characters", "letters", "sentences", "paragraphs"); empty until counted.
    QVariantMap stats() const;
    bool hasStatsDictionary() const;
    void setStats(const std::optional<QVariantMap>& stats);
    QVariantMap readability() const;
    void setReadability(const QVariantMap& readability);
    QString string() const;
    std::shared_ptr<VTTextAnalyzer> analyzer() const;
    QHash<QString, std::shared_ptr<VTStatsStore>> countTypes() const;
    VTStatsStoreDelegate* delegate() const;
    void setDelegate(VTStatsStoreDelegate* delegate, QObject* guard);

  private:
    VTStatsStore();
    void countWordsWith(const std::shared_ptr<VTTextAnalyzer>& a);
    void updateStatsWith(const std::shared_ptr<VTTextAnalyzer>& a);
    void analyzeWith(const std::shared_ptr<VTTextAnalyzer>& a);
    bool isCurrent(const std::shared_ptr<VTTextAnalyzer>& a) const;
    void post(bool counting);

    std::atomic<bool> m_hasStats{false};
    std::atomic<bool> m_hasReadability{false};
    std::atomic<bool> m_shouldAnalyzeReadability{true};
    std::atomic<bool> m_temporaryUpdate{false};
    std::atomic<bool> m_nothingToCount{false};
    mutable std::recursive_mutex m_lock;
    std::shared_ptr<VTTextAnalyzer> m_analyzer;
    std::optional<QVariantMap> m_stats;
    QVariantMap m_readability;
    QString m_string;
    QHash<QString, std::shared_ptr<VTStatsStore>> m_countTypes;
    VTStatsStoreDelegate* m_delegate = nullptr;
    QPointer<QObject> m_guard;
    bool m_hasGuard = false;
};
