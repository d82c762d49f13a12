/*
 * Counts a document's text and turns the results into display strings, signals, drawer text and
 * target rings. A finished render, the first show of a page or a changed setting leads to
 * queueJob, which puts a low-priority analysis on the document's queue. The store being counted
 * into reports back through wordCountDidFinish and analysisDidFinish, and takesReportsFrom drops
 * reports from a store that renderWillStart has since replaced. A selection is counted in a
 * separate store marked temporary, whose figures stand in the display until the restore calls
 * bring back the main ones. After documentWillClose no report is taken.
 */
#include "app/analysis/VTDocumentStatistics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMetaObject>
#include <cmath>

#include "app/analysis/VTReadingMetrics.h"
#include "app/analysis/VTStatisticsStrings.h"
#include "app/analysis/VTStatisticsViews.h"
#include "app/analysis/VTTextAnalyzer.h"
#include "app/analysis/VTTextAnalyzerOperation.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentSettings.h"
#include "app/pipeline/RenderServices.h"
#include "app/preview/VTPreviewLoadHooks.h"
#include "app/analysis/VTRingProgressIndicator.h"
#include "app/processing/Metadata.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

namespace {

const QString kRefreshKey = QStringLiteral("refreshStatisticsForReadingSpeedChange");

using platform::defaults;

// Goes through float before formatting, so the text has float precision. A missing map value
// converts to 0 and reads "0.00", not an empty text.
QString fixed2(const QVariant& v) {
    return QString::asprintf("%.2f", double(v.toFloat()));
}

// A private queue for a controller without a document.
platform::OperationQueue& detachedQueue() {
    // Allocated once and never deleted, so the queue is not torn down with the other statics at
    // exit.
    static platform::OperationQueue* q =
        new platform::OperationQueue(QStringLiteral("Statistics and Readability"));
    return *q;
}

// The count names updateStatisticsWithJSObject accepts from the page; other keys in its JSON are
// ignored.
const QStringList& countKeys() {
    static const QStringList keys = {"words", "characters", "letters", "sentences", "paragraphs"};
    return keys;
}

}  // namespace

// Without an explicit parent the document owns this object. forDocument searches the document's
// direct children, so an object given another parent is not found there.
VTDocumentStatistics::VTDocumentStatistics(MarkdownDocument* document, QObject* parent)
    : QObject(parent ? parent : document), m_document(document) {
    m_mainStats = VTStatsStore::create(this, this);
}

// The delegate is detached before the analysis is cancelled, so that a report raised by the
// cancelling cannot reach an object that is half destroyed.
VTDocumentStatistics::~VTDocumentStatistics() {
    if (m_mainStats) {
        m_mainStats->setDelegate(nullptr, nullptr);
        m_mainStats->cancelAnalysis();
    }
}

// The document's child list is the only registry: an existing direct child is returned, and a new
// one becomes a child through the constructor and is deleted with the document. With create false,
// a document that has none yet gives null, as a null document does.
VTDocumentStatistics* VTDocumentStatistics::forDocument(MarkdownDocument* document, bool create) {
    if (!document) return nullptr;
    if (auto* existing =
            document->findChild<VTDocumentStatistics*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return create ? new VTDocumentStatistics(document) : nullptr;
}

namespace {

// Every finished render queues the statistics of the text it showed, from the program's start.
const bool g_statisticsQueuedByRenders = [] {
    // The initializer of this constant runs during static initialization, which registers both
    // hooks without any call from elsewhere; the bool itself carries no information.
    VTRenderServices services;
    services.queueStatistics = [](MarkdownDocument& document, const QString&) {
        VTDocumentStatistics::forDocument(&document)->renderDidFinish();
    };
    VTRenderServices::installDefaults(services);
    // A window's first show counts the text when no render has counted it yet.
    VTPreviewLoadHooks hooks;
    hooks.firstShowNeedsStatistics = [](MarkdownDocument& document) {
        VTDocumentStatistics::forDocument(&document)->getStatisticsForString(document.text());
    };
    VTPreviewLoad::addHooks(hooks);
    return true;
}();

}  // namespace

// ---- The document ----

QString VTDocumentStatistics::documentText() const {
    return m_document ? m_document->text() : QString();
}
QString VTDocumentStatistics::primaryLanguage() const {
    return m_document ? VTDocumentSettings::of(*m_document).primaryLanguage() : QString();
}
// Extracts the metadata from the full text on each call, so the answer follows unsaved edits. A
// missing header or key gives nullopt, which differs from a key whose value is empty.
std::optional<QString> VTDocumentStatistics::metadataValue(const QString& key) const {
    const auto metadata = MultiMarkdown::extractMetaDataFromString(documentText());
    if (!metadata || !metadata->contains(key)) return std::nullopt;
    return metadata->value(key);
}
QString VTDocumentStatistics::noteTitle() const {
    return m_document ? m_document->noteTitle() : QString();
}
bool VTDocumentStatistics::isInitializing() const {
    return m_document && m_document->flags().isInitializing();
}
// m_closed makes this true from documentWillClose on, even while the document's own flag is still
// unset.
bool VTDocumentStatistics::isDeallocating() const {
    return m_closed || (m_document && m_document->flags().isDeallocating());
}
bool VTDocumentStatistics::isHTML() const {
    return m_document && m_document->isHTML();
}
// With no document there is no flag to consult, so an update counts as needed.
bool VTDocumentStatistics::statsNeedUpdate() const {
    return !m_document || m_document->flags().statsNeedUpdate();
}
// The document's queue is shared with whatever else the document puts on it, so the
// cancelAllOperations calls in this class stop those operations too.
platform::OperationQueue* VTDocumentStatistics::statisticsQueue() {
    return m_document ? &m_document->readabilityOperations() : &detachedQueue();
}

// ---- Store and schedule ----

void VTDocumentStatistics::renderWillStart(bool analyzeReadability) {
    // The render counts what it shows when it finishes: a count of the text before it would
    // only take cores from it, to be replaced.
    if (const auto last = m_lastJob.lock()) last->cancel();
    // Replacing the store is what makes older counts stale: a job still running keeps its own old
    // store, and takesReportsFrom refuses that store because it is no longer m_mainStats.
    m_mainStats = VTStatsStore::create(this, this);
    m_mainStats->setThreadSafeShouldAnalyzeReadability(analyzeReadability);
}

// Must follow renderWillStart, which supplies the store to count into. An empty text queues
// nothing and clears the display at once, since no job would report back to do it.
void VTDocumentStatistics::renderDidFinish() {
    const QString text = documentText();
    if (!statsNeedUpdate() || isDeallocating()) return;
    if (text.isEmpty()) {
        showNoCounts();
        return;
    }
    // The first show of a page counts its text already (a large text's count takes seconds).
    if (const auto last = m_lastJob.lock(); last && !last->isCancelled() && last->statStore() == m_mainStats) {
        const QString counted = last->string();
        // Ordered from cheap to dear: lengths first, then the shared buffer (two QStrings copied
        // from one another point to the same data), and only then a comparison of the characters.
        if (counted.size() == text.size() && (counted.constData() == text.constData() || counted == text)) return;
    }
    queueJob(text);
}

// An empty text is ignored here and leaves the shown figures as they are; renderDidFinish is the
// path that clears them.
void VTDocumentStatistics::getStatisticsForString(const QString& text) {
    if (text.isEmpty() || isInitializing() || isDeallocating()) return;
    queueJob(text);
}

void VTDocumentStatistics::queueJob(const QString& text) {
    platform::OperationQueue* queue = statisticsQueue();
    // No store yet (no render has started): nothing to count into.
    if (!queue || !m_mainStats) return;
    // The job is bound to the store current at this moment. If a render starts before it runs, its
    // results go to that older store and not into the new one.
    auto job = std::make_shared<VTTextAnalyzerOperation>(kUpdateWithStringOperationTypeKey,
                                                         m_mainStats, text, QVariantMap(),
                                                         QString(), this);
    job->setQueuePriority(platform::QueuePriority::Low);
    // Remembered so that renderWillStart can cancel it and renderDidFinish can tell whether the
    // same text is already being counted. It is reached through lock(), so a job that no longer
    // exists simply reads as none.
    m_lastJob = job;
    queue->addOperation(job);
}

// Pending work is cancelled before the new job is queued; in the other order the new job would be
// cancelled with the rest.
void VTDocumentStatistics::refreshStatisticsForReadingSpeedChange() {
    const QString text = documentText();
    if (isInitializing() || isDeallocating() || text.isEmpty()) return;
    if (platform::OperationQueue* queue = statisticsQueue()) queue->cancelAllOperations();
    getStatisticsForString(text);
}

void VTDocumentStatistics::scheduleReadingSpeedRefresh() {
    // Keyed on the document, so this and the document's own settings observer coalesce.
    QObject* target = m_document ? static_cast<QObject*>(m_document.data()) : this;
    // Each call drops the waiting one and starts the 200 ms again. Three changes 50 ms apart
    // therefore cause one refresh, 200 ms after the third.
    platform::cancelPrevious(target, kRefreshKey);
    // The delayed call may be keyed on the document, which can outlive this object, so the lambda
    // checks a QPointer instead of using this directly.
    QPointer<VTDocumentStatistics> self(this);
    platform::performAfterDelay(target, kRefreshKey, 200, [self] {
        if (self) self->refreshStatisticsForReadingSpeedChange();
    });
}

// The argument is only compared by address, so a cancelled export of another document leaves this
// one's queue alone.
void VTDocumentStatistics::pdfExportCancelled(QObject* document) {
    if (!document || document != static_cast<QObject*>(m_document.data())) return;
    if (platform::OperationQueue* queue = statisticsQueue()) queue->cancelAllOperations();
}

void VTDocumentStatistics::settingChanged(const QString& key, const QVariant& value) {
    if (key == QLatin1String("readingSpeed")) {
        refreshStatisticsForReadingSpeedChange();
    } else if (key == QLatin1String("excludeBlockQuotesFromCounts") ||
               key == QLatin1String("excludeFootnotesFromCounts") ||
               key == QLatin1String("excludeVerbatimFromCounts")) {
        // Clearing the flag first keeps wordCountDidFinish from showing counts made under the old
        // exclusion rule, since it returns early while the store has no stats.
        m_mainStats->setThreadSafeHasStats(false);
        getStatisticsForString(documentText());
    } else if (key == QLatin1String("analyzeReadability")) {
        // The choice is stored on the current store and announced to listeners; this branch queues
        // no count of its own. renderWillStart sets the value again for each new store.
        m_mainStats->setThreadSafeShouldAnalyzeReadability(value.toBool());
        Q_EMIT analyzeReadabilityChanged(value.toBool());
    }
}

// Stops the sources of late calls in turn: the delayed refresh under both possible targets, then
// new jobs and reports through m_closed, then the store's delegate, and last the work already
// queued or running.
void VTDocumentStatistics::documentWillClose() {
    if (m_document) platform::cancelPrevious(m_document.data(), kRefreshKey);
    platform::cancelPrevious(this, kRefreshKey);
    m_closed = true;
    m_mainStats->setDelegate(nullptr, nullptr);
    if (platform::OperationQueue* queue = statisticsQueue()) queue->cancelAllOperations();
    m_mainStats->cancelAnalysis();
}

// ---- Reports ----

bool VTDocumentStatistics::takesReportsFrom(const std::shared_ptr<VTStatsStore>& store) const {
    // Two kinds of store pass: the current main one and one marked temporary, which is never
    // m_mainStats but is meant to be shown.
    if (!store || m_closed) return false;
    // An older render's store may finish after a newer one: its counts are out of date.
    return store == m_mainStats || store->threadSafeTemporaryUpdate();
}

// Runs for the main store, for a selection's temporary store and for counts handed over by the
// page, so the map may hold only some of the keys. Words, characters, sentences and paragraphs
// keep their earlier text when their key is absent.
void VTDocumentStatistics::wordCountDidFinish(const std::shared_ptr<VTStatsStore>& store) {
    if (!store || !takesReportsFrom(store)) return;
    // A text that is all markup or white space has no counts (the period a blank text is
    // cleaned to is none): the previous text's are not its counts.
    if (store == m_mainStats && store->threadSafeHasNothingToCount()) {
        showNoCounts();
        return;
    }
    if (!store->threadSafeHasStats()) return;
    const QVariantMap counts = store->stats();
    if (counts.contains("words")) {
        m_wordsNumber = counts.value("words").toLongLong();
        m_words = commasForNumber(m_wordsNumber);
    }
    if (counts.contains("characters")) {
        m_charactersNumber = counts.value("characters").toLongLong();
        m_characters = commasForNumber(m_charactersNumber);
    }
    if (counts.contains("sentences")) m_sentences = commasForNumber(counts.value("sentences").toLongLong());
    if (counts.contains("paragraphs"))
        m_paragraphs = commasForNumber(counts.value("paragraphs").toLongLong());
    // Built from the report's map and not from the members: an absent key reads as 0 here, which
    // commasForNumber turns into an empty text.
    m_textStatistics = VTStatisticsFormat(
        VTStatisticsLocalizedString("stats.drawer.summary"),
        {commasForNumber(counts.value("paragraphs").toLongLong()),
         commasForNumber(counts.value("sentences").toLongLong()),
         commasForNumber(counts.value("characters").toLongLong())});
    if (!store->threadSafeTemporaryUpdate() && store != m_mainStats) {
        m_mainStats->setThreadSafeHasStats(true);
        m_mainStats->setStats(counts);
    }
    // Must come before updateWordCountProgress, which measures the number last passed to
    // setWordCount.
    updateStatusBarCountDisplay();
    updateWordCountProgress();
    // The drawer is refreshed from the event loop, after this report has been handled, and the
    // QPointer covers this object being deleted in the meantime.
    QPointer<VTDocumentStatistics> self(this);
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->updateStatisticsDisplays(); }, Qt::QueuedConnection);
    Q_EMIT displaysChanged();
}

// Needs readability figures and a word count above zero; otherwise the earlier readability texts
// stay.
void VTDocumentStatistics::analysisDidFinish(const std::shared_ptr<VTStatsStore>& store) {
    if (!store || !store->threadSafeHasReadability() || !takesReportsFrom(store)) return;
    if (store->stats().value("words").toLongLong() <= 0) return;
    const QVariantMap r = store->readability();
    m_readingEase = fixed2(r.value("readingEase"));
    m_gradeLevel = fixed2(r.value("gradeLevel"));
    m_fogIndex = fixed2(r.value("fogIndex"));
    m_readabilityStats = VTStatisticsFormat(VTStatisticsLocalizedString("stats.drawer.readability"),
                                            {m_readingEase, m_gradeLevel, m_fogIndex});
    m_readingTime = QString::asprintf("%.1fm", double(r.value("readingTime").toFloat()));
    // The value is a fraction: 0.125 is shown as "12.50%".
    m_complexWords = QString::asprintf("%.2f%%", 100.0 * double(r.value("complexWords").toFloat()));
    m_avgWords = fixed2(r.value("avgWords"));
    m_avgSyllables = fixed2(r.value("avgSyllables"));
    const QString code = vt_normalizedPrimaryLanguageCode();
    // Kept as the fallback of vt_normalizedPrimaryLanguageCode, so a document that names no
    // language reuses this code instead of having its text examined again.
    m_languageCode = code.isEmpty() ? QStringLiteral("EN") : code.toUpper();
    // The Gulpease value and its band change between the two signals, so a listener can treat them
    // as one change. For a language other than Italian both are emptied.
    Q_EMIT derivedPropertiesWillChange();
    if (code.startsWith(QLatin1String("it"))) {
        const double g = double(r.value("gulpease").toFloat());
        m_gulpease = QString::asprintf("%.2f", g);
        // The bands are closed at the bottom: 80 and up is 4, 60 is 3, 40 is 2 and anything lower
        // is 1. A score of 59.9 is therefore band 2.
        m_gulpeaseLevel = g >= 80 ? "4" : g >= 60 ? "3" : g >= 40 ? "2" : "1";
    } else {
        m_gulpease.clear();
        m_gulpeaseLevel.clear();
    }
    Q_EMIT derivedPropertiesDidChange();
    // Appended to a string rebuilt from the template earlier in this call, so repeated reports do
    // not pile up Gulpease parts.
    if (!m_gulpease.isEmpty())
        m_readabilityStats += VTStatisticsFormat(
            VTStatisticsLocalizedString("stats.drawer.gulpeaseAppend"), {m_gulpease});
    if (VTDrawerView* drawer = m_drawerView.data()) {
        if (m_readabilityShowing) drawer->setCustomText(m_readabilityStats);
        else if (m_statsShowing) drawer->setCustomText(m_textStatistics);
        else drawer->setCustomText(QString());
        if (m_readabilityShowing || m_statsShowing) drawer->update();
        // The first-load flags are cleared only when a drawer is attached, here and on the
        // document.
        m_firstLoad = false;
        if (m_document) m_document->flags().setFirstLoad(false);
    }
    Q_EMIT displaysChanged();
}

// ---- Display ----

QString VTDocumentStatistics::commasForNumber(qint64 number) {
    // Zero is shown as nothing. Other numbers get the locale's grouping, for example 1234567 as
    // "1,234,567" in US English, with the option that would leave separators out switched off.
    if (number == 0) return QString();
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString text = locale.toString(number);
    return text.isEmpty() ? QString::number(number) : text;
}

// The shown text and its number are set together here, because the text goes to the display while
// the number drives the target rings.
void VTDocumentStatistics::setWordCount(const QString& text, qint64 number) {
    m_wordCount = text;
    m_wordCountNumber = number;
    Q_EMIT wordCountChanged(text, number);
}

// Clears readability as well as counts, since figures from an earlier text would otherwise stay in
// the drawer. The summaries are formatted with empty arguments, so their labels remain.
void VTDocumentStatistics::showNoCounts() {
    // Zero formats as the empty text, as every count of zero does.
    m_wordsNumber = 0;
    m_charactersNumber = 0;
    m_words.clear();
    m_characters.clear();
    m_sentences.clear();
    m_paragraphs.clear();
    m_textStatistics = VTStatisticsFormat(VTStatisticsLocalizedString("stats.drawer.summary"),
                                          {QString(), QString(), QString()});
    for (QString* value : {&m_readingEase, &m_gradeLevel, &m_fogIndex, &m_avgWords, &m_avgSyllables,
                           &m_readingTime, &m_complexWords, &m_gulpease, &m_gulpeaseLevel})
        value->clear();
    m_readabilityStats = VTStatisticsFormat(VTStatisticsLocalizedString("stats.drawer.readability"),
                                            {QString(), QString(), QString()});
    Q_EMIT derivedPropertiesWillChange();
    Q_EMIT derivedPropertiesDidChange();
    updateStatusBarCountDisplay();
    updateStatisticsDisplays();
    Q_EMIT displaysChanged();
}

// The preference is read on each call, so a change to it takes effect the next time the count is
// published. The number follows the same choice as the text.
void VTDocumentStatistics::updateStatusBarCountDisplay() {
    if (defaults().boolForKey(QStringLiteral("statusBarShowsCharacterCount")))
        setWordCount(m_characters, m_charactersNumber);
    else
        setWordCount(m_words, m_wordsNumber);
}

// Either ring may be null; updateWordCountProgress tests each one before using it.
void VTDocumentStatistics::setTargetRings(VTRingProgressIndicator* detailed,
                                          VTRingProgressIndicator* mini) {
    m_detailedRing = detailed;
    m_miniRing = mini;
}

// The goal comes from the document's "target" metadata and is looked up again on each report, so
// an edited goal applies at the next count.
void VTDocumentStatistics::updateWordCountProgress() {
    double target = 0;
    if (const auto value = metadataValue(QStringLiteral("target"))) {
        bool ok = false;
        // The whole trimmed value must be a plain number: "1500" works, while "1,500" and "1500
        // words" fail to convert and count as no target.
        target = value->trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(target)) target = 0;
    }
    // No target, zero and negative values all hide the rings; this also keeps the division below
    // from having a zero divisor.
    if (target <= 0) {
        for (VTRingProgressIndicator* ring : {m_detailedRing.data(), m_miniRing.data()})
            if (ring && !ring->isHidden()) ring->setHidden(true);
        return;
    }
    const float p = float(double(m_wordCountNumber) / target);
    if (!(p > 0)) return;
    // The tip gets the percentage and the goal: 750 of 1500 passes 50 and 1500. It is not capped,
    // so 3000 of 1500 passes 200.
    const QString tip = VTStatisticsFormat(VTStatisticsLocalizedString("stats.targetProgress"),
                                           {100.0 * double(p), target});
    const QColor green = QColor::fromRgbF(0.411f, 0.695f, 0.519f, 0.35f);
    const QColor blue = QColor::fromRgbF(0.325f, 0.583f, 0.743f, 0.35f);
    const QColor grey = QColor::fromRgbF(0.617f, 0.646f, 0.628f, 0.35f);
    const QColor backgroundRing = QColor::fromRgbF(0.605f, 0.605f, 0.605f, 0.2f);
    if (VTRingProgressIndicator* ring = m_detailedRing.data()) {
        ring->setBackgroundColor(Qt::transparent);
        // Grey up to 60 percent, blue from there, green once the goal is reached. With a goal of
        // 1500, a count of 600 is grey, 1000 is blue and 1500 is green.
        ring->setRingColor(p >= 1 ? green : p >= 0.6f ? blue : grey, backgroundRing);
        ring->setRingThickness(8);
        ring->setRingRadius(10);
        ring->showProgress(p);
        ring->setToolTip(tip);
        ring->setHidden(false);
    }
    if (VTRingProgressIndicator* ring = m_miniRing.data()) {
        ring->setBackgroundColor(Qt::transparent);
        // The small ring stays blue at any progress; only the detailed ring changes colour.
        ring->setRingColor(blue, backgroundRing);
        ring->setRingThickness(5);
        ring->setRingRadius(6);
        ring->showProgress(p);
        ring->setToolTip(tip);
        ring->setHidden(false);
    }
}

// Readability takes precedence if both panes are marked as showing, and with neither showing the
// text is emptied. analysisDidFinish applies the same precedence.
void VTDocumentStatistics::updateStatisticsDisplays() {
    VTDrawerView* drawer = m_drawerView.data();
    if (!drawer) return;
    if (m_readabilityShowing) drawer->setCustomText(m_readabilityStats);
    else if (m_statsShowing) drawer->setCustomText(m_textStatistics);
    else drawer->setCustomText(QString());
    if (m_readabilityShowing || m_statsShowing) drawer->update();
}

void VTDocumentStatistics::runJSString(const QString& script) {
    if (m_document) m_document->runJavascript(script);
}

// Tries the document's language, then the code kept from the last analysis, then detection from
// the text. The result is two lower-case letters: "en_US" gives "en", "pt-BR" gives "pt", and a
// code shorter than two characters falls back to "en".
QString VTDocumentStatistics::vt_normalizedPrimaryLanguageCode() const {
    QString code = primaryLanguage();
    if (code.isEmpty()) code = m_languageCode;
    if (code.isEmpty()) code = VTReadingMetrics::vt_primaryLanguageCode(documentText());
    code = code.section(u'_', 0, 0);
    if (code.size() < 2) return QStringLiteral("en");
    return code.left(2).toLower();
}

// The label, value and tooltip getters below all ask this, so they switch between the Gulpease and
// Flesch figures together.
bool VTDocumentStatistics::shouldShowGulpease() const {
    const QString code = vt_normalizedPrimaryLanguageCode();
    return !code.isEmpty() && code.startsWith(QLatin1String("it"));
}

QString VTDocumentStatistics::readabilityPrimaryIndexLabel() const {
    return VTStatisticsLocalizedString(shouldShowGulpease() ? "stats.label.gulpease"
                                                            : "stats.label.readingEase");
}

QString VTDocumentStatistics::readabilityPrimaryIndexValue() const {
    // Empty until an analysis has filled the figure, and again after showNoCounts.
    return shouldShowGulpease() ? m_gulpease : m_readingEase;
}

QString VTDocumentStatistics::readabilitySecondaryIndexLabel() const {
    return VTStatisticsLocalizedString(shouldShowGulpease() ? "stats.label.gulpeaseBand"
                                                            : "stats.label.gradeLevel");
}

QString VTDocumentStatistics::readabilitySecondaryIndexValue() const {
    return shouldShowGulpease() ? m_gulpeaseLevel : m_gradeLevel;
}

// French, German, Spanish and Portuguese have their own Flesch explanation; any other language
// that is not Italian gets the English one.
QString VTDocumentStatistics::readabilityPrimaryIndexToolTip() const {
    if (shouldShowGulpease()) return VTStatisticsLocalizedString("stats.tooltip.gulpeasePrimary");
    const QString code = vt_normalizedPrimaryLanguageCode();
    if (code.startsWith(QLatin1String("fr"))) return VTStatisticsLocalizedString("stats.tooltip.fleschFrench");
    if (code.startsWith(QLatin1String("de"))) return VTStatisticsLocalizedString("stats.tooltip.fleschGerman");
    if (code.startsWith(QLatin1String("es"))) return VTStatisticsLocalizedString("stats.tooltip.fleschSpanish");
    if (code.startsWith(QLatin1String("pt")))
        return VTStatisticsLocalizedString("stats.tooltip.fleschPortuguese");
    return VTStatisticsLocalizedString("stats.tooltip.fleschEnglish");
}

QString VTDocumentStatistics::readabilitySecondaryIndexToolTip() const {
    if (!shouldShowGulpease()) return VTStatisticsLocalizedString("stats.tooltip.gradeLevel");
    bool ok = false;
    // An empty level, as before the first analysis, fails to convert and leads to the default tip.
    // A level of "3" picks the key ending in "gulpeaseBand.3".
    const int band = m_gulpeaseLevel.toInt(&ok);
    if (ok && band >= 1 && band <= 4)
        return VTStatisticsLocalizedString(QStringLiteral("stats.tooltip.gulpeaseBand.%1").arg(band));
    return VTStatisticsLocalizedString("stats.tooltip.gulpeaseBandDefault");
}

// ---- Statistics the preview page asks for ----

std::optional<QString> VTDocumentStatistics::getTemporaryStatisticsForString(const QString& text) {
    // "Key: value" lines of a selection are no metadata header.
    static const platform::Regex colon(QStringLiteral(":\\s*"));
    // Each colon with the white space after it becomes one space, so "Title: My note" is counted
    // as "Title My note".
    const auto store = VTStatsStore::createWithString(colon.replaceAll(text, QStringLiteral(" ")));
    if (!store) return std::nullopt;
    // takesReportsFrom accepts this store only because of this mark; without it the selection's
    // figures would be refused as out of date.
    store->setThreadSafeTemporaryUpdate(true);
    store->update();
    if (!store->threadSafeHasStats()) return std::nullopt;
    // The answer to the page is returned directly, while the display is updated later from the
    // event loop. The lambdas hold the store, which keeps it alive until both have run, word
    // counts before readability.
    QPointer<VTDocumentStatistics> self(this);
    QMetaObject::invokeMethod(
        this, [self, store] { if (self) self->wordCountDidFinish(store); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [self, store] { if (self) self->analysisDidFinish(store); }, Qt::QueuedConnection);
    const QVariantMap counts = store->stats();
    const QJsonObject o{{"words", counts.value("words").toLongLong()},
                        {"characters", counts.value("characters").toLongLong()},
                        {"sentences", counts.value("sentences").toLongLong()}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Replays the main store's reports over a selection's figures without counting again. If a render
// replaces the store before the queued calls run, takesReportsFrom drops them.
void VTDocumentStatistics::restoreStatistics() {
    QPointer<VTDocumentStatistics> self(this);
    const auto store = m_mainStats;
    QMetaObject::invokeMethod(
        this, [self, store] { if (self) self->wordCountDidFinish(store); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [self, store] { if (self) self->analysisDidFinish(store); }, Qt::QueuedConnection);
}

// Changes only the published count; m_words and m_characters stay untouched, which is what lets
// restoreWordCount bring them back. Fractions are cut, so 12.9 shows as 12, and a non-finite
// number counts as zero.
void VTDocumentStatistics::temporaryWordCount(double number) {
    const qint64 n = std::isfinite(number) ? qint64(number) : 0;
    setWordCount(commasForNumber(n), n);
}

void VTDocumentStatistics::restoreWordCount() {
    updateStatusBarCountDisplay();
}

void VTDocumentStatistics::updateWordCountForType(const QString& html, const QString& type) {
    if (html.isEmpty()) return;
    QString s = html;
    // These elements are removed with their content, and before the general tag removal below,
    // which would strip only their tags and leave comment text to be counted.
    for (const char* pattern :
         {"<ins[^>]*class=\"diff-marker\"[^>]*></ins>", "<ins id=\"firstdiff\">.*?</ins>",
          "<span class=\"critic criticcomment[^>]*>.*?</span>",
          "<span class=\"criticpopover\">.*?</span>"})
        s = platform::Regex(QString::fromLatin1(pattern)).replaceAll(s, QString());
    // Only a null type becomes "default"; an empty but non-null one is kept as its own type.
    const QString kind = type.isNull() ? QStringLiteral("default") : type;
    if (kind == QLatin1String("original")) {
        DDLogInfo(QStringLiteral("Getting Original word count"));
        // The original leaves out insertions and the edited text leaves out deletions. For "one"
        // followed by a marked deletion "two" and insertion "three", original counts "one two",
        // edited counts "one three" and default counts all three words.
        s = platform::Regex(QStringLiteral("(?mis:<ins class=\"crit( .*?)?\">.*?</ins>)"))
                .replaceAll(s, QStringLiteral(" "));
    } else if (kind == QLatin1String("edited")) {
        DDLogInfo(QStringLiteral("Getting Edited word count"));
        s = platform::Regex(QStringLiteral("(?mis:<del class=\"crit( .*?)?\">.*?</del>)"))
                .replaceAll(s, QStringLiteral(" "));
    } else {
        DDLogInfo(QStringLiteral("Getting Default word count"));
    }
    // Tags become spaces, not nothing, so that words separated only by a tag, as in "a<br>b", do
    // not run together.
    s = platform::Regex(QStringLiteral("</?\\w+([^>]*)?>")).replaceAll(s, QStringLiteral(" "));
    // The store keeps counts per type, so a type it already holds is only displayed again, even if
    // the html passed now differs.
    if (!m_mainStats->hasStatsForType(kind)) m_mainStats->updateWithStringForType(s, kind);
    m_mainStats->updateStatsDisplayForType(kind);
}

void VTDocumentStatistics::updateStatisticsForType(const QString& type) {
    if (m_mainStats->hasStatsForType(type)) m_mainStats->updateStatsDisplayForType(type);
    else m_mainStats->update();
}

// All values are checked before the store is touched, so one bad entry rejects the whole object
// and leaves the current counts alone. Missing keys are allowed, but at least one known key must
// be present.
bool VTDocumentStatistics::updateStatisticsWithJSObject(const QString& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject o = doc.object();
    QVariantMap counts;
    for (const QString& key : countKeys()) {
        if (!o.contains(key)) continue;
        const QJsonValue v = o.value(key);
        const double d = v.toDouble(-1);
        // Only whole numbers from 0 up to 9.0e15 pass, a range in which a double holds each
        // integer exactly. 12.5, -1 and the string "12" are all refused.
        if (!v.isDouble() || d < 0 || d != std::floor(d) || d > 9.0e15) return false;
        counts.insert(key, qint64(d));
    }
    if (counts.isEmpty()) return false;
    m_mainStats->setStats(counts);
    // Called directly, so accepted counts take the same path to the display as those of an
    // analysis, including its checks.
    wordCountDidFinish(m_mainStats);
    return true;
}
