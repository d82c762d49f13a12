#pragma once
// Scans of the converted page (and of its source) for the few places the finishing passes act
// on. A page of a large document is mostly "<", ">", quotes and letters: each scan jumps
// between occurrences of a character that is rare in a page and looks around it, with the
// same answer as the search or pattern it stands for.
#include <QLatin1StringView>
#include <QStringView>
#include <algorithm>

#include "app/processing/VTTextScan.h"
#include "app/processing/TextSearch.h"

namespace pagescan {

// Whether the page holds `markdown="`, found by its "k".
inline bool holdsMarkdownAttribute(QStringView html) {
    return vtscan::indexOfAround(html, QLatin1StringView("markdown=\""), 3) >= 0;
}

// The next `<h1 id="` .. `<h6 id="` at or after from, or -1, found by its "=".
inline qsizetype nextHeadingWithId(QStringView html, qsizetype from) {
    const qsizetype n = html.size();
    for (qsizetype i = html.indexOf(u'=', std::max<qsizetype>(from, 0) + 6); i >= 0;
         i = html.indexOf(u'=', i + 1)) {
        if (i + 1 >= n) return -1;
        if (html[i + 1] == u'"' && html[i - 1] == u'd' && html[i - 2] == u'i' &&
            html[i - 3] == u' ' && html[i - 4] >= u'1' && html[i - 4] <= u'6' &&
            html[i - 5] == u'h' && html[i - 6] == u'<')
            return i - 6;
    }
    return -1;
}

using processing::visitEachOf;

// Whether a tag's name may start "link" or "style" in any case, as Qt compares without case:
// found by the "k" or "y" that must stand there (the Kelvin sign also folds to "k"); the other
// letters are compared by Qt.
inline bool mayHoldStylesheetTag(QStringView html) {
    const auto nameAt = [&](qsizetype lt) {
        if (lt < 0 || html[lt] != u'<') return false;
        const QStringView name = html.mid(lt + 1, 5);
        return name.startsWith(u"link", Qt::CaseInsensitive) ||
               name.startsWith(u"style", Qt::CaseInsensitive);
    };
    static constexpr char16_t anchors[] = {u'k', u'K', 0x212A, u'y', u'Y'};
    return visitEachOf(html, 0, anchors, [&](qsizetype i) {
               const char16_t c = html[i].unicode();
               return (c == u'y' || c == u'Y') ? nameAt(i - 3) : nameAt(i - 4);
           }) >= 0;
}

// Whether an HTML comment (from "<!-" to its first ">") may be a pause or a table-of-contents
// marker: their word must follow the dashes and blanks (a "\s" is ASCII up to 0x20 or outside
// ASCII), and neither word starts with a letter that anything outside ASCII folds to.
inline bool mayOpenWithPauseOrTOC(QStringView comment) {
    qsizetype j = 3;
    while (j < comment.size() && (comment[j] == u'-' || comment[j].unicode() <= 0x20 ||
                                  comment[j].unicode() >= 0x80))
        ++j;
    if (j >= comment.size()) return false;
    const char16_t c = comment[j].unicode() | 0x20;
    return c == u'p' || c == u't';
}

// Whether three backticks or tildes (in any mix) stand together: every code fence starts so.
inline bool holdsFenceRun(QStringView text) {
    static constexpr char16_t fences[] = {u'`', u'~'};
    const auto fence = [&](qsizetype i) { return text[i] == u'`' || text[i] == u'~'; };
    return visitEachOf(text, 0, fences, [&](qsizetype i) {
               return i + 2 < text.size() && fence(i + 1) && fence(i + 2);
           }) >= 0;
}

inline constexpr QLatin1StringView kSpaceComment("<!--VTSPACE-->");
inline constexpr QLatin1StringView kEmptyHiddenSpan("<span style=\"display:none\"></span>");

// What the processor's finishing steps remove from its HTML, found in one pass: markdown
// attributes (by their "k"), space comments and empty hidden spans (by their ":"). A space
// comment is compared as Qt compares without case; only letters have other case forms, so it
// is looked for at each "<!-", found by its "!" (most, such as the held code's placeholders,
// end at their ASCII letters).
struct FinishingMarks {
    bool markdownAttribute = false;
    bool spaceComment = false;
    bool emptyHiddenSpan = false;
};

inline FinishingMarks findFinishingMarks(QStringView html) {
    FinishingMarks found;
    static constexpr char16_t anchors[] = {u'k', u'!', u':'};
    const qsizetype n = html.size();
    visitEachOf(html, 0, anchors, [&](qsizetype i) {
        const char16_t c = html[i].unicode();
        if (c == u'k') {
            if (!found.markdownAttribute && i >= 3 && i - 3 + 10 <= n &&
                html.mid(i - 3, 10) == QLatin1StringView("markdown=\""))
                found.markdownAttribute = true;
        } else if (c == u'!') {
            const qsizetype p = i - 1;
            if (!found.spaceComment && p >= 0 && i + 1 < n && html[p] == u'<' &&
                html[i + 1] == u'-' && p + kSpaceComment.size() <= n &&
                processing::asciiMayMatchAt(html, p, kSpaceComment) &&
                html.mid(p, kSpaceComment.size()).compare(kSpaceComment, Qt::CaseInsensitive) == 0)
                found.spaceComment = true;
        } else if (!found.emptyHiddenSpan && i >= 20 && i - 20 + kEmptyHiddenSpan.size() <= n &&
                   html.mid(i - 20, kEmptyHiddenSpan.size()) == kEmptyHiddenSpan) {
            found.emptyHiddenSpan = true;
        }
        return found.markdownAttribute && found.spaceComment && found.emptyHiddenSpan;
    });
    return found;
}

}  // namespace pagescan
