/*
 * Turns one text into counts and readability figures and reports each phase to a delegate. The
 * text is stripped first and handed to a new VTTextAnalyzer; countWordsWith stores its basic
 * counts, analyzeWith its readability, and post queues the report on the guard's thread. The
 * analyzer pointer also identifies a run: each phase takes it as an argument and stores a result
 * only while m_analyzer is still that same object. The heavy work happens outside m_lock, so the
 * check is repeated after it. Entries in m_countTypes are stores of the same class, whose results
 * are copied into the outer store for display.
 */
#include "app/analysis/VTStatsStore.h"

#include <QMetaObject>
#include <QObject>

#include "app/analysis/VTTextAnalyzer.h"
#include "app/processing/Metadata.h"
#include "app/processing/PlainText.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

VTStatsStore::VTStatsStore() : m_analyzer(std::make_shared<VTTextAnalyzer>()) {}

VTStatsStore::~VTStatsStore() = default;

std::shared_ptr<VTStatsStore> VTStatsStore::create(VTStatsStoreDelegate* delegate, QObject* guard) {
    std::shared_ptr<VTStatsStore> store(new VTStatsStore);
    store->setDelegate(delegate, guard);
    return store;
}

std::shared_ptr<VTStatsStore> VTStatsStore::createWithString(const QString& text,
                                                             VTStatsStoreDelegate* delegate,
                                                             QObject* guard) {
    // Callers have to handle the null store; a text that is only markup still yields a store, with
    // m_nothingToCount set.
    if (text.isEmpty()) return nullptr;
    std::shared_ptr<VTStatsStore> store(new VTStatsStore);
    store->setDelegate(delegate, guard);
    store->m_string = stripString(text);
    store->m_analyzer = std::make_shared<VTTextAnalyzer>(store->m_string);
    store->m_nothingToCount = store->m_string.trimmed().isEmpty();
    return store;
}

QString VTStatsStore::stripString(const QString& text) {
    // The lazy match ends at the nearest "-->", so "a<!--x-->b<!--y-->c" becomes "abc"; a greedy
    // one would swallow the "b" too. DotAll lets a comment span lines.
    static const platform::Regex comments(QStringLiteral("<!--.*?-->"), platform::RegexDotAll);
    QString s = comments.replaceAll(text, QString());
    // Front matter, headers and markup are found by their "\n" line ends; a file saved with
    // "\r\n" or "\r" kept its front matter in the counts.
    if (s.contains(u'\r')) s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    // Accents written as combining marks count as the composed letters: a mark split a vowel
    // group in two and gave a word syllables it does not have.
    s = s.normalized(QString::NormalizationForm_C);
    s = MultiMarkdown::stripYAMLAndPandoc(s);
    s = MultiMarkdown::stripMMDHeaders(s, false);
    return MultiMarkdown::stripMarkdown(s);
}

void VTStatsStore::setDelegate(VTStatsStoreDelegate* delegate, QObject* guard) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_delegate = delegate;
    m_guard = guard;
    // A QPointer is null both when no guard was given and when the guard has been destroyed; this
    // flag tells the two apart for delegate().
    m_hasGuard = guard != nullptr;
}

VTStatsStoreDelegate* VTStatsStore::delegate() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_hasGuard && !m_guard) return nullptr;
    return m_delegate;
}

// Copies the delegate and guard under the lock, then queues the call without holding it. A store
// that has a delegate but no guard posts nothing, although delegate() still returns that delegate.
void VTStatsStore::post(bool counting) {
    QPointer<QObject> guard;
    VTStatsStoreDelegate* delegate = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        guard = m_guard;
        delegate = m_delegate;
    }
    if (!delegate || !guard) return;
    // Keeps the store alive until the queued call has run. It needs a shared_ptr owner, which the
    // private constructor and the two create functions provide.
    std::shared_ptr<VTStatsStore> self = shared_from_this();
    QMetaObject::invokeMethod(
        guard.data(),
        [guard, delegate, self, counting] {
            // The guard can go between queueing and delivery, and the delegate is a raw pointer,
            // so it is touched only after this check.
            if (!guard) return;
            if (counting) delegate->wordCountDidFinish(self);
            else delegate->analysisDidFinish(self);
        },
        Qt::QueuedConnection);
}

// Compares identity, not text: giving the same text twice makes two analyzers, and only the later
// one is current.
bool VTStatsStore::isCurrent(const std::shared_ptr<VTTextAnalyzer>& a) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_analyzer == a;
}

bool VTStatsStore::hasStatsForType(const QString& type) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const auto it = m_countTypes.constFind(type);
    return it != m_countTypes.constEnd() && *it && (*it)->threadSafeHasStats();
}

void VTStatsStore::updateWithString(const QString& text, std::function<bool()> cancelSource) {
    // An empty text changes nothing: the earlier string, counts and analyzer stay, and no report
    // is sent.
    if (text.isEmpty()) return;
    // Latest wins: a running analysis of an older text stops at its next check.
    if (const auto running = analyzer(); running && running->updating()) running->setCancelled(true);
    // Stripping runs several passes over the whole text, so it is done before the lock is taken
    // and readers are not held up.
    const QString stripped = stripString(text);
    std::shared_ptr<VTTextAnalyzer> a;
    {
        // String, flags and analyzer change under one lock, so a superseded run that takes the
        // lock afterwards finds a different analyzer and drops its result.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_string = stripped;
        m_hasStats = false;
        m_hasReadability = false;
        a = std::make_shared<VTTextAnalyzer>(stripped);
        if (cancelSource) a->setCancellationSource(std::move(cancelSource));
        m_analyzer = a;
        m_nothingToCount = stripped.trimmed().isEmpty();
    }
    // The local `a` is passed on instead of reading m_analyzer again, since another thread may
    // have replaced it by now.
    updateStatsWith(a);
    if (!m_hasReadability && isCurrent(a)) analyzeWith(a);
}

// One snapshot of the analyzer serves both phases, so they cannot work on two different texts.
void VTStatsStore::update() {
    const auto a = analyzer();
    updateStatsWith(a);
    analyzeWith(a);
}

void VTStatsStore::updateStats() { updateStatsWith(analyzer()); }
void VTStatsStore::analyze() { analyzeWith(analyzer()); }
void VTStatsStore::countWords() { countWordsWith(analyzer()); }

// Counts only when there are no counts yet, but posts the report either way. Clearing
// m_hasReadability makes the next analyzeWith compute readability again.
void VTStatsStore::updateStatsWith(const std::shared_ptr<VTTextAnalyzer>& a) {
    if (!m_hasStats) countWordsWith(a);
    // A run superseded by a newer text leaves the flags and the reports to that run.
    if (!isCurrent(a)) return;
    m_hasReadability = false;
    post(true);
}

// Returns without a report when the analyzer is busy or cancelled. With readability switched off
// it still posts, so the delegate hears the end of the phase on the counts alone.
void VTStatsStore::analyzeWith(const std::shared_ptr<VTTextAnalyzer>& a) {
    if (!a || a->updating() || a->cancelled()) return;
    if (!m_hasStats) countWordsWith(a);
    if (a->cancelled()) return;
    if (!m_hasReadability && m_shouldAnalyzeReadability) {
        const auto r = a->getReadability();
        if (a->cancelled() || !r) return;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // getReadability ran without the lock, so a newer text may have arrived meanwhile; its run
        // owns the fields now.
        if (m_analyzer != a) return;
        m_readability = *r;
        m_hasReadability = true;
    }
    if (!isCurrent(a)) return;
    post(false);
}

// Counts unlocked, then stores under the lock if `a` is still current. When the analyzer was busy
// the earlier m_stats is kept and the flag only mirrors whether there is one; when the count comes
// back as none, m_stats and the flag are both cleared.
void VTStatsStore::countWordsWith(const std::shared_ptr<VTTextAnalyzer>& a) {
    if (!a || a->cancelled() || !isCurrent(a)) return;
    std::optional<QVariantMap> counted;
    const bool busy = a->updating();
    if (!busy) counted = a->getBasicStats();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_analyzer != a) return;
    if (!busy) m_stats = counted;
    m_hasStats = m_stats.has_value();
}

// An entry that already has stats is reused and `text` is not read; otherwise a new entry is made
// from it. countWords does not post, so neither the entry nor this store reports to the delegate
// here.
void VTStatsStore::updateWithStringForType(const QString& text, const QString& type) {
    std::shared_ptr<VTStatsStore> entry;
    if (hasStatsForType(type)) {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        entry = m_countTypes.value(type);
    } else {
        if (text.isEmpty()) return;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        entry = createWithString(text, m_delegate, m_guard.data());
    }
    if (!entry) return;
    entry->setThreadSafeShouldAnalyzeReadability(m_shouldAnalyzeReadability);
    entry->countWords();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_countTypes.insert(type, entry);
    {
        // The outer lock is taken before the entry's, here and in updateStatsDisplayForType;
        // keeping that order avoids a deadlock between the two.
        std::lock_guard<std::recursive_mutex> entryLock(entry->m_lock);
        m_stats = entry->m_stats;
        m_string = entry->m_string;
    }
    m_hasStats = entry->threadSafeHasStats();
    m_hasReadability = entry->threadSafeHasReadability();
}

// Switches the shown figures to an entry counted earlier, without counting anything. For an
// unknown type the current figures stay. hasStatsForType takes m_lock again, which works because
// the mutex is recursive.
void VTStatsStore::updateStatsDisplayForType(const QString& type) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!hasStatsForType(type)) {
        DDLogInfo(QStringLiteral("No stats found for type %1").arg(type));
        return;
    }
    const auto entry = m_countTypes.value(type);
    std::lock_guard<std::recursive_mutex> entryLock(entry->m_lock);
    m_string = entry->m_string;
    m_readability = entry->m_readability;
    m_stats = entry->m_stats;
    m_hasStats = entry->threadSafeHasStats();
    m_hasReadability = entry->threadSafeHasReadability();
}

// The cancelled analyzer stays the current one, so countWordsWith and analyzeWith return early
// while its flag is set; updateWithString installs a fresh one.
void VTStatsStore::cancelAnalysis() {
    if (const auto a = analyzer()) a->setCancelled(true);
}

QString VTStatsStore::description() const {
    const auto a = analyzer();
    return QStringLiteral(
               "<VTStatsStore: 0x%1> analyzer: %2 hasStats: %3 hasReadability: %4 "
               "shouldAnalyzeReadability: %5 temporaryUpdate: %6 string: (%7 chars)")
        .arg(quintptr(this), 0, 16)
        .arg(a ? a->description() : QStringLiteral("(null)"))
        .arg(int(m_hasStats.load()))
        .arg(int(m_hasReadability.load()))
        .arg(int(m_shouldAnalyzeReadability.load()))
        .arg(int(m_temporaryUpdate.load()))
        .arg(string().size());
}

// An empty map means either no counts or an empty set of them; hasStatsDictionary tells which.
QVariantMap VTStatsStore::stats() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_stats.value_or(QVariantMap());
}

bool VTStatsStore::hasStatsDictionary() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_stats.has_value();
}

// Leaves m_hasStats as it is; that flag has its own setter.
void VTStatsStore::setStats(const std::optional<QVariantMap>& stats) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_stats = stats;
}

QVariantMap VTStatsStore::readability() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_readability;
}

void VTStatsStore::setReadability(const QVariantMap& readability) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_readability = readability;
}

QString VTStatsStore::string() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_string;
}

std::shared_ptr<VTTextAnalyzer> VTStatsStore::analyzer() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_analyzer;
}

QHash<QString, std::shared_ptr<VTStatsStore>> VTStatsStore::countTypes() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_countTypes;
}
