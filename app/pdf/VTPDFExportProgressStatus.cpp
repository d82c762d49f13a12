/*
 * Turns a generator's (current, total) pair into a status line and ring fraction, rates how long
 * the export may take, and hands out quotes for the wait. The sign and size of total pick the
 * phase, and statusForCurrentPage and VTExportProgressHintInputForReport test the same bounds, so
 * they must change together. The hint input is meant for VTExportProgressHintTracker::update,
 * which keeps running maxima until reset. Quotes are parsed once, and each session draws shuffled
 * indices into its own list.
 */
#include "app/pdf/VTPDFExportProgressStatus.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/core/ResourceLocator.h"

namespace {

// These are offsets as well as bounds: the distance below them is the count, so -300012 means 12
// items to check and -100010 means 10 finishing steps.
constexpr qint64 kCheckingPageBreaks = -300000;
constexpr qint64 kFinishingLayout = -100000;

// Step 9 of the layout's finishing steps is the slow one.
qint64 stepWeight(qint64 step) { return step == 9 ? 24 : 1; }

}  // namespace

VTPDFExportProgressStatus VTPDFExportProgressStatus::statusForCurrentPage(qint64 current, qint64 total) {
    VTPDFExportProgressStatus s;
    // Must come before the finishing test, since a total at or below -300000 is also below
    // -100000.
    if (total <= kCheckingPageBreaks) {
        qint64 n = -total + kCheckingPageBreaks;
        if (n == 0) n = 1;
        const qint64 page = std::min(std::max<qint64>(current, 1), n);
        s.progress = 0.88 + 0.03 * double(page) / double(n);
        s.label = QStringLiteral("Checking page breaks... %1 of %2").arg(page).arg(n);
        return s;
    }
    if (total <= kFinishingLayout) {
        qint64 n = -total + kFinishingLayout;
        if (n == 0) n = 1;
        qint64 step = 0, sub = 0;
        // From 1000 up, current packs the step in its thousands and the progress inside that step
        // in the rest: 9050 is step 9, sub 50. Smaller values are a bare step.
        if (current >= 1000) {
            step = current / 1000;
            sub = current % 1000;
        } else {
            step = std::max<qint64>(current, 0);
        }
        if (step == 0) step = 1;
        step = std::min(step, n);
        qint64 all = 0, before = 0;
        for (qint64 i = 1; i <= n; ++i) {
            all += stepWeight(i);
            if (i < step) before += stepWeight(i);
        }
        // A sub up to 100 counts as percent, a larger one as thousandths. With 10 steps the
        // weights add up to 33, so 9050 gives 0.48 + 0.4 * (8 + 0.5 * 24) / 33, about 0.722.
        const double fraction = sub <= 100 ? double(sub) / 100.0 : double(sub) / 1000.0;
        s.progress = std::clamp(0.48 + 0.4 * (double(before) + fraction * double(stepWeight(step))) / double(all),
                                0.48, 0.88);
        if (sub != 0) {
            // Thousandths are rounded and held at 99, as 999 would otherwise show 100%.
            const qint64 percent = sub <= 100 ? sub : std::min<qint64>((sub + 5) / 10, 99);
            s.label = QStringLiteral("Finishing layout step %1 of %2 (%3%)").arg(step).arg(n).arg(percent);
        } else {
            s.label = QStringLiteral("Finishing layout step %1 of %2").arg(step).arg(n);
        }
        return s;
    }
    if (current == 0 && total == 0) {
        s.indeterminate = true;
        s.label = QStringLiteral("Preparing...");
        return s;
    }
    // A zero total with a nonzero current ends up here as page 1 of 1; m stays above 0 for the
    // division.
    const qint64 m = total == 0 ? 1 : std::llabs(total);
    const bool layingOut = total < 0;
    // Layout counts pages from 0, rendering from 1. Layout (9, -40) shows page 10 of ~40 at 0.12;
    // rendering (5, 20) gives 0.9325.
    const qint64 page = std::min(layingOut ? current + 1 : std::max<qint64>(current, 1), m);
    const double f = std::min(1.0, double(std::max<qint64>(1, page)) / double(m));
    if (layingOut) {
        s.progress = 0.48 * f;
        s.label = QStringLiteral("Laying out page %1 of ~%2").arg(page).arg(std::llabs(total));
    } else {
        s.progress = 0.91 + 0.09 * f;
        s.label = QStringLiteral("Page %1 of %2").arg(page).arg(m);
    }
    return s;
}

QString VTExportProgressHintTracker::messageForTier(qint64 tier) {
    static const char* const messages[] = {
        "Hang on, this could take a minute",
        "Get up, stretch your legs, I might need a couple of minutes",
        "This could take a few, maybe you should grab a beverage and check back",
        "This is going to take at least 5 minutes, thanks for your patience.",
        "I don't know how long this is going to take. You might have time to shower. Or run "
        "around the block, then shower. Sorry I'm slow.",
    };
    return QString::fromUtf8(messages[std::clamp<qint64>(tier, 0, 4)]);
}

void VTExportProgressHintTracker::reset() { *this = VTExportProgressHintTracker(); }

qint64 VTExportProgressHintTracker::update(qint64 layoutPage, qint64 pageEstimate, qint64 finalizeStep,
                                           double t) {
    // Keeps the highest values seen, so a report with page 0, as while checking page breaks, loses
    // nothing.
    m_estimate = std::max(m_estimate, pageEstimate);
    m_lastPage = std::max(m_lastPage, layoutPage);
    const qint64 n = std::max(m_estimate, pageEstimate);

    qint64 tier;
    if (n >= 250 || finalizeStep >= 9) tier = 3;
    else if (n >= 120) tier = 2;
    else if (t > 20) tier = 1;
    else tier = n >= 40 ? 1 : 0;

    // The tier is at most 3 at this point, so these plain assignments cannot lower it.
    if (t > 270) tier = 4;
    else if (t > 150) tier = 3;
    else if (t > 70) tier = std::max<qint64>(tier, 2);

    // Projects the total time from the average layout rate: 10 of 100 pages after 20 s is 0.5
    // pages a second, so 20 + 90 / 0.5 = 200 s and at least tier 2. The inner max keeps the
    // remaining page count from going negative.
    if (n >= 60 && m_lastPage > 0 && t > 8) {
        const double rate = double(m_lastPage) / t;
        if (rate > 0.01) {
            const double projected = t + double(std::max(n, m_lastPage) - m_lastPage) / rate;
            if (projected > 55) tier = std::max<qint64>(tier, 1);
            if (projected > 120) tier = std::max<qint64>(tier, 2);
            if (projected > 240) tier = std::max<qint64>(tier, 3);
            if (projected > 360) tier = 4;
        }
    }
    if (finalizeStep == 9 && n >= 180 && t > 75) tier = 4;
    m_tier = std::max(m_tier, tier);
    return m_tier;
}

VTExportProgressHintInput VTExportProgressHintInputForReport(qint64 current, qint64 total,
                                                            const VTExportProgressHintTracker& tracker) {
    if (VTPDFExportProgressStatus::statusForCurrentPage(current, total).indeterminate) return {};
    if (total <= kCheckingPageBreaks) return {0, tracker.estimate(), 0};
    // The stored page and estimate are passed on because the pair now counts steps, not pages.
    if (total <= kFinishingLayout)
        return {tracker.lastPage(), tracker.estimate(), current >= 1000 ? current / 1000 : std::max<qint64>(current, 0)};
    if (total < 0) return {current, -total, 0};
    if (total == 0) return {0, tracker.estimate(), 0};
    return {std::max<qint64>(current, 1), total, 0};
}

namespace VTExportWaitQuotes {

QList<VTExportWaitQuote> quotesFromJSON(const QByteArray& json) {
    QList<VTExportWaitQuote> out;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return out;
    const QJsonValue quotes = doc.object().value(QStringLiteral("quotes"));
    if (!quotes.isArray()) return out;
    for (const QJsonValue& v : quotes.toArray()) {
        if (!v.isObject()) continue;
        const QJsonObject o = v.toObject();
        const QJsonValue q = o.value(QStringLiteral("quote"));
        if (!q.isString() || q.toString().isEmpty()) continue;
        const QJsonValue a = o.value(QStringLiteral("author"));
        out.append({q.toString(), a.isString() ? a.toString() : QString()});
    }
    return out;
}

const QList<VTExportWaitQuote>& allQuotes() {
    static QList<VTExportWaitQuote> quotes;
    static std::once_flag once;
    // Concurrent first callers wait for the one load. Nothing writes the list afterwards, so later
    // reads need no lock; a failed open is not retried.
    std::call_once(once, [] {
        QFile f(platform::ResourceLocator::resourcePath(QStringLiteral("export-wait-quotes"), QStringLiteral("json")));
        if (f.open(QIODevice::ReadOnly)) quotes = quotesFromJSON(f.readAll());
    });
    return quotes;
}

std::optional<QString> formattedQuoteForEntry(const VTExportWaitQuote& entry) {
    if (entry.quote.isEmpty()) return std::nullopt;
    // The two-argument arg fills both markers in one pass, so a "%2" inside the quote stays as
    // text.
    if (!entry.author.isEmpty())
        return QStringLiteral("\u201C%1\u201D\n\u2014 %2").arg(entry.quote, entry.author);
    return QStringLiteral("\u201C%1\u201D").arg(entry.quote);
}

}  // namespace VTExportWaitQuotes

VTExportWaitQuoteSession::VTExportWaitQuoteSession() : VTExportWaitQuoteSession(VTExportWaitQuotes::allQuotes()) {}

VTExportWaitQuoteSession::VTExportWaitQuoteSession(QList<VTExportWaitQuote> quotes) : m_quotes(std::move(quotes)) {
    refillRemainingIndices();
}

void VTExportWaitQuoteSession::refillRemainingIndices() {
    m_total = m_quotes.size();
    m_remaining.clear();
    for (qsizetype i = 0; i < m_total; ++i) m_remaining.append(i);
    // Fisher-Yates: every order equally likely.
    for (qsizetype n = m_remaining.size(); n >= 2; --n) {
        const qsizetype j = qsizetype(QRandomGenerator::global()->bounded(quint64(n)));
        std::swap(m_remaining[n - 1], m_remaining[j]);
    }
}

// Takes indices from the back and reshuffles once they run out; a session without quotes returns
// nothing.
std::optional<VTExportWaitQuote> VTExportWaitQuoteSession::nextQuoteEntry() {
    if (m_remaining.isEmpty()) {
        if (m_total == 0) return std::nullopt;
        refillRemainingIndices();
        if (m_remaining.isEmpty()) return std::nullopt;
    }
    const qsizetype index = m_remaining.takeLast();
    if (index >= m_quotes.size()) return std::nullopt;
    return m_quotes[index];
}

std::optional<QString> VTExportWaitQuoteSession::nextFormattedQuote() {
    const std::optional<VTExportWaitQuote> entry = nextQuoteEntry();
    if (!entry) return std::nullopt;
    // An entry with an empty quote uses up its turn and yields nothing.
    return VTExportWaitQuotes::formattedQuoteForEntry(*entry);
}
