#pragma once
// A document's statistics: its main statistics store and the background jobs that fill it,
// the display texts made from a store's reports (status-bar count, drawer lines, readability
// figures and their language-dependent labels, target rings), and the statistics the preview
// page asks for (selections, CriticMarkup views). One per document, a child of it, living on
// the main thread; find it with forDocument().
//
// Render hooks (the render pipeline calls these; until it does, nothing is queued):
//   - at the start of every render: renderWillStart() (a new, empty main store);
//   - when a render's result is current and not cancelled: renderDidFinish() (one statistics
//     job, when the document's statsNeedUpdate is set and its text is not empty).
// Document hooks through VTDocumentServices: createStatisticsStore -> renderWillStart,
// statisticsSettingChanged -> settingChanged, cancelStatistics -> documentWillClose.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "app/analysis/VTStatisticsViews.h"
#include "app/analysis/VTStatsStore.h"
#include "app/analysis/VTTextAnalyzerOperation.h"
#include "app/analysis/VTRingProgressIndicator.h"

class MarkdownDocument;
namespace platform {
class OperationQueue;
}

class VTDocumentStatistics : public QObject, public VTStatsStoreDelegate {
    Q_OBJECT
  public:
    // `document` may be null (a detached controller, for tests and scripting).
    explicit VTDocumentStatistics(MarkdownDocument* document, QObject* parent = nullptr);
    ~VTDocumentStatistics() override;
    // The document's controller, made on first use when `create` is true.
    static VTDocumentStatistics* forDocument(MarkdownDocument* document, bool create = true);

    // ---- What the statistics read of the document (overridable for tests) ----
    virtual QString documentText() const;
    virtual QString primaryLanguage() const;
    // The document's metadata value for exactly that key, or none.
    virtual std::optional<QString> metadataValue(const QString& key) const;
    virtual QString noteTitle() const;
    virtual bool isInitializing() const;
    virtual bool isDeallocating() const;
    virtual bool isHTML() const;
    virtual bool statsNeedUpdate() const;
    virtual platform::OperationQueue* statisticsQueue();

    // ---- Store and schedule ----
    std::shared_ptr<VTStatsStore> mainStats() const { return m_mainStats; }
    void renderWillStart(bool analyzeReadability);
    void renderDidFinish();
    void getStatisticsForString(const QString& text);
    void refreshStatisticsForReadingSpeedChange();
    // The refresh 0.2 s from now; a pending one is replaced.
    void scheduleReadingSpeedRefresh();
    // "PDFExportCancelled": cancels the jobs when `document` is ours.
    void pdfExportCancelled(QObject* document);
    // A setting the statistics follow changed.
    void settingChanged(const QString& key, const QVariant& value);
    // The document closes: pending refreshes and jobs cancelled, reports no longer taken.
    void documentWillClose();

    // ---- Reports (main thread) ----
    void wordCountDidFinish(const std::shared_ptr<VTStatsStore>& store) override;
    void analysisDidFinish(const std::shared_ptr<VTStatsStore>& store) override;

    // ---- Display ----
    static QString commasForNumber(qint64 number);
    void updateStatusBarCountDisplay();
    void updateWordCountProgress();
    void updateStatisticsDisplays();
    void runJSString(const QString& script);

    QString wordCount() const { return m_wordCount; }
    // The shown count as a number (-1 before the first report).
    qint64 wordCountNumber() const { return m_wordCountNumber; }
    QString readabilityWords() const { return m_words; }
    QString readabilityCharacters() const { return m_characters; }
    QString readabilitySentences() const { return m_sentences; }
    QString readabilityParagraphs() const { return m_paragraphs; }
    QString textStatistics() const { return m_textStatistics; }
    QString readabilityReadingEase() const { return m_readingEase; }
    QString readabilityGradeLevel() const { return m_gradeLevel; }
    QString readabilityFogIndex() const { return m_fogIndex; }
    QString readabilityAvgWords() const { return m_avgWords; }
    QString readabilityAvgSyllables() const { return m_avgSyllables; }
    QString readabilityReadingTime() const { return m_readingTime; }
    QString readabilityComplexWords() const { return m_complexWords; }
    QString readabilityGulpease() const { return m_gulpease; }
    QString readabilityGulpeaseLevel() const { return m_gulpeaseLevel; }
    QString readabilityLanguageCode() const { return m_languageCode; }
    QString readabilityStats() const { return m_readabilityStats; }

    QString vt_normalizedPrimaryLanguageCode() const;
    bool shouldShowGulpease() const;
    QString readabilityPrimaryIndexLabel() const;
    QString readabilityPrimaryIndexValue() const;
    QString readabilityPrimaryIndexToolTip() const;
    QString readabilitySecondaryIndexLabel() const;
    QString readabilitySecondaryIndexValue() const;
    QString readabilitySecondaryIndexToolTip() const;

    bool firstLoad() const { return m_firstLoad; }
    bool statsShowing() const { return m_statsShowing; }
    bool readabilityShowing() const { return m_readabilityShowing; }
    void setStatsShowing(bool v) { m_statsShowing = v; }
    void setReadabilityShowing(bool v) { m_readabilityShowing = v; }
    VTDrawerView* drawerView() const { return m_drawerView.data(); }
    void setDrawerView(VTDrawerView* view) { m_drawerView = view; }
    void setTargetRings(VTRingProgressIndicator* detailed, VTRingProgressIndicator* mini);
    VTRingProgressIndicator* detailedRing() const { return m_detailedRing.data(); }
    VTRingProgressIndicator* miniRing() const { return m_miniRing.data(); }

    // ---- Statistics the preview page asks for ----
    std::optional<QString> getTemporaryStatisticsForString(const QString& text);
    void restoreStatistics();
    void temporaryWordCount(double number);
    void restoreWordCount();
    void updateWordCountForType(const QString& html, const QString& type);
    void updateStatisticsForType(const QString& type);
    // False (and nothing changed) unless a JSON object of non-negative integer counts.
    bool updateStatisticsWithJSObject(const QString& json);

  Q_SIGNALS:
    // Display texts changed (after each report that was taken).
    void displaysChanged();
    void derivedPropertiesWillChange();
    void derivedPropertiesDidChange();
    // The status-bar count changed (text and number).
    void wordCountChanged(const QString& text, qint64 number);
    // The "analyzeReadability" setting changed (the mini window follows).
    void analyzeReadabilityChanged(bool on);

  private:
    void setWordCount(const QString& text, qint64 number);
    // The document has nothing to count (empty, or only markup): every display shows no counts
    // rather than those of the text it held before.
    void showNoCounts();
    bool takesReportsFrom(const std::shared_ptr<VTStatsStore>& store) const;
    void queueJob(const QString& text);

    QPointer<MarkdownDocument> m_document;
    std::shared_ptr<VTStatsStore> m_mainStats;
    // The last count queued, while the queue holds it: a render's count of a text already being
    // counted into the same store is not queued again.
    std::weak_ptr<VTTextAnalyzerOperation> m_lastJob;
    bool m_closed = false;
    bool m_firstLoad = true;
    bool m_statsShowing = false;
    bool m_readabilityShowing = false;
    QString m_wordCount;
    qint64 m_wordCountNumber = -1;
    qint64 m_wordsNumber = -1;
    qint64 m_charactersNumber = -1;
    QString m_words, m_characters, m_sentences, m_paragraphs, m_textStatistics;
    QString m_readingEase, m_gradeLevel, m_fogIndex, m_avgWords, m_avgSyllables, m_readingTime,
        m_complexWords, m_gulpease, m_gulpeaseLevel, m_languageCode, m_readabilityStats;
    QPointer<VTDrawerView> m_drawerView;
    QPointer<VTRingProgressIndicator> m_detailedRing;
    QPointer<VTRingProgressIndicator> m_miniRing;
};
