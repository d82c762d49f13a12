/*
 * Cuts preview pages into head, styles, scripts, title and body with regular expressions, and
 * compares two pages by those pieces. The head functions look only at the text before the body
 * tag, so a link or script written in the document's own content does not count. A whole-page
 * comparison splits both pages at the wrapper with VTSplitVantryHTMLForDiff, compares what
 * precedes it without cache-busting numbers, and compares the inner parts after normalization.
 * Nothing is kept between calls except the compiled patterns, each a function-local static built
 * on first use.
 */
#include "app/pipeline/VTPreviewPages.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

#include "app/pipeline/VTFirstChangeMarker.h"

namespace VTPreviewPages {

namespace {

using RE = QRegularExpression;
constexpr auto kCI = RE::CaseInsensitiveOption;
constexpr auto kDot = RE::DotMatchesEverythingOption;

const RE& linkPattern() {
    static const RE re(QStringLiteral("<link\\b[^>]*>"), kCI | kDot);
    return re;
}
// Run on one link tag at a time. The word may stand anywhere in a double-quoted value, so
// "alternate stylesheet" counts too.
const RE& relStylesheet() {
    static const RE re(QStringLiteral("\\brel\\s*=\\s*\"[^\"]*stylesheet"), kCI);
    return re;
}
const RE& hrefPattern() {
    static const RE re(QStringLiteral("\\bhref\\s*=\\s*\"([^\"]+)\""), kCI);
    return re;
}
const RE& stylePattern() {
    static const RE re(QStringLiteral("<style\\b([^>]*)>(.*?)</style>"), kCI | kDot);
    return re;
}
// The query must be digits only and reach the closing quote: src="a.js?17" matches,
// src="a.js?v=17" does not.
const RE& cacheBusting() {
    static const RE re(QStringLiteral("\\b(href|src)(\\s*=\\s*)(['\"])([^'\"]*?)\\?\\d+(['\"])"),
                       kCI);
    return re;
}
const RE& scriptPattern() {
    static const RE re(QStringLiteral("<script\\b[^>]*>.*?</script>"), kCI | kDot);
    return re;
}
const RE& titlePattern() {
    static const RE re(QStringLiteral("<title[^>]*>(.*?)</title>"), kCI | kDot);
    return re;
}
// Both alternatives need a line break before them: the wrapper's opening tag starts the body, and
// the closing tag followed by the generated table of contents ends it.
const RE& bodySplit() {
    static const RE re(
        QStringLiteral("\\n\\s*(?:<div\\s+id=\"wrapper\">|</div>\\s*<div\\s+id=\"generated-toc\">)"),
        kCI | RE::MultilineOption);
    return re;
}

}  // namespace

QString VTHTMLHeadPart(const QString& html) {
    const qsizetype at = html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    return at < 0 ? html : html.left(at);
}

QString VTStylesheetSignature(const QString& html) {
    // Empty but not null, as for a head without any styles.
    if (html.isEmpty()) return QString("");
    const QString head = VTHTMLHeadPart(html);
    QStringList entries;
    for (auto it = linkPattern().globalMatch(head); it.hasNext();) {
        const QString tag = it.next().captured(0);
        if (!relStylesheet().match(tag).hasMatch()) continue;
        const auto href = hrefPattern().match(tag);
        if (!href.hasMatch()) continue;
        QString value = href.captured(1);
        const qsizetype q = value.indexOf(u'?');
        // Cut at the first question mark whatever follows it, so a.css?12 and a.css?13 give the
        // same entry.
        if (q >= 0) value.truncate(q);
        entries << value;
    }
    for (auto it = stylePattern().globalMatch(head); it.hasNext();) {
        const auto m = it.next();
        const bool primary = m.captured(1).contains(QLatin1String("primaryCSS"), Qt::CaseInsensitive);
        // Links come first and style blocks after them, however the head mixes the two. The prefix
        // keeps a primary block apart from another block with the same text.
        entries << (primary ? QStringLiteral("primaryCSS:") : QString()) + m.captured(2);
    }
    return entries.join(u'\n');
}

QString VTStripCacheBustingQueries(const QString& text) {
    if (text.isEmpty()) return text;
    QString copy = text;
    // Group 4 ends before the question mark and group 5 is the closing quote, so href="a.css?17"
    // becomes href="a.css".
    return copy.replace(cacheBusting(), QStringLiteral("\\1\\2\\3\\4\\5"));
}

bool VTHTMLEqualIgnoringCacheBusting(const QString& a, const QString& b) {
    // A null text stands for no page and equals nothing, not even another null; two empty texts
    // that are not null are equal.
    if (a.isNull() || b.isNull()) return false;
    if (a == b) return true;
    return VTStripCacheBustingQueries(a) == VTStripCacheBustingQueries(b);
}

QStringList VTHeadScriptList(const QString& html) {
    QStringList list;
    const QString head = VTHTMLHeadPart(html);
    for (auto it = scriptPattern().globalMatch(head); it.hasNext();)
        list << VTStripCacheBustingQueries(it.next().captured(0));
    return list;
}

bool VTHeadScriptsEqual(const QString& a, const QString& b) {
    if (a.isNull() || b.isNull()) return false;
    return VTHeadScriptList(a) == VTHeadScriptList(b);
}

bool VTPreviewPagesEquivalent(const QString& a, const QString& b) {
    // Stricter than VTHTMLEqualIgnoringCacheBusting: two empty pages are not equivalent here.
    if (a.isEmpty() || b.isEmpty()) return false;
    if (a == b) return true;
    QString beforeA, innerA, beforeB, innerB;
    // Once one of the pages has no wrapper to split at, only identical texts count as equivalent,
    // and that was tested above.
    if (!VTSplitVantryHTMLForDiff(a, &beforeA, &innerA) ||
        !VTSplitVantryHTMLForDiff(b, &beforeB, &innerB))
        return false;
    return VTHTMLEqualIgnoringCacheBusting(beforeA, beforeB) &&
           VTNormalizedHTMLForDiffComparison(innerA) == VTNormalizedHTMLForDiffComparison(innerB);
}

QString VTPreviewBodyFromHTML(const QString& html) {
    if (html.isEmpty()) return QString("");
    QString inner;
    // A page of ours with an empty wrapper has an empty body: the page's own tail is not content.
    if (VTSplitVantryHTMLForDiff(html, nullptr, &inner)) return inner;
    // Piece 0 is what precedes the first match and piece 1 what follows it, up to a second match.
    // Without a match there is a single piece and the whole text is returned.
    const QStringList pieces = html.split(bodySplit());
    if (pieces.size() >= 2) return pieces.at(1);
    return html;
}

QString VTPageTitleFromHTML(const QString& html) {
    if (html.isEmpty()) return QString();
    const auto m = titlePattern().match(VTHTMLHeadPart(html));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString VTBodyClassesFromHTML(const QString& html) {
    static const QLatin1String open("<body class=\"");
    const qsizetype at = html.indexOf(open);
    if (at < 0) return QString();
    const qsizetype start = at + open.size();
    const qsizetype end = html.indexOf(u'"', start);
    if (end < 0) return QString();
    return html.mid(start, end - start);
}

QUrl VTFileURLWithNavigationMarker(const QString& path, bool fresh) {
    if (path.isEmpty()) return QUrl();
    QString folder = QDir::cleanPath(path);
    // The slash makes relative links resolve inside the folder: with /a/b/ as base, x.png is
    // /a/b/x.png; without it, it would be /a/x.png.
    if (!folder.endsWith(u'/')) folder += u'/';
    QUrl url = QUrl::fromLocalFile(folder);
    if (!fresh) return url;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("vtnav"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    QUrl marked = url;
    marked.setQuery(query);
    return marked.isValid() ? marked : url;
}

int VTBlankPreviewRecoveryKind(qsizetype pageLength, bool sign1, bool sign2, bool sign3) {
    if (!sign1 && !sign2 && !sign3) return 0;
    return pageLength == 0 ? 2 : 1;
}

// With a limit of 3, attempts 0, 1 and 2 go on waiting and 3 stops.
bool VTShouldKeepWaitingForBlankPreview(bool busy, bool applies, int attempts, int limit) {
    return busy && applies && attempts < limit;
}

// ---- A document's preview page ----

QString VTPreviewHTMLFromFrontEndAnswer(const QStringList& answer, bool isStringPair,
                                        QString& bodyFragment) {
    // The pair is body first, page second. A null page falls through to the fallback, while an
    // empty one is returned as it is.
    if (isStringPair && answer.size() > 1 && !answer.at(1).isNull()) {
        bodyFragment = answer.at(0);
        return answer.at(1);
    }
    bodyFragment.clear();
    return QStringLiteral("<p>This slide could not be processed.</p>");
}

}  // namespace VTPreviewPages
