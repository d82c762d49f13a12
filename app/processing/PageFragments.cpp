/*
 * Moves stylesheet elements out of an HTML fragment and turns manual page-break markers into
 * elements, both by pattern matching on the text, with no HTML parser. The two jobs are
 * independent and share no mutable state; their patterns are static constants built on first use.
 * Hoisting records ranges in the input first and cuts them from a copy afterwards, while marker
 * conversion runs its pattern only once a cheaper scan has found a possible marker.
 */
#include "app/processing/PageFragments.h"

#include <QList>
#include <algorithm>

#include "app/processing/TextSearch.h"
#include "app/processing/TextScanning.h"
#include "platform/core/Regex.h"

using platform::Regex;

namespace MultiMarkdown {

// Links come first in the head, then style elements, each group in its source order, so a style
// written before a link ends up after it.
VTHoistedStylesheets hoistStylesheetTagsFromHTMLFragment(const QString& html) {
    if (html.isEmpty()) return {QStringLiteral(""), QStringLiteral("")};
    static const Regex link(QStringLiteral(R"((?is)<link\b[^>]*>)"));
    static const Regex stylesheetRel(
        QStringLiteral(R"((?i)\brel\s*=\s*["']?[^"'>]*\bstylesheet\b)"));
    static const Regex style(QStringLiteral(R"((?is)<style\b[^>]*>.*?</style>)"));

    struct Range {
        qsizetype start;
        qsizetype length;
    };
    QList<Range> styles;
    for (const platform::RegexMatch& m : style.allMatches(html))
        styles.append({m.start(), m.length()});
    // The end is exclusive: a style at 10 with length 20 covers positions 10 to 29.
    const auto insideStyle = [&styles](qsizetype position) {
        for (const Range& r : styles)
            if (position >= r.start && position < r.start + r.length) return true;
        return false;
    };
    QList<Range> ranges;
    QString head;
    for (const platform::RegexMatch& m : link.allMatches(html)) {
        const QString element = m.captured(html);
        // A link written inside a style element goes with that element.
        if (!stylesheetRel.hasMatch(element) || insideStyle(m.start())) continue;
        head += element + u'\n';
        ranges.append({m.start(), m.length()});
    }
    for (const Range& r : styles) {
        head += html.mid(r.start, r.length) + u'\n';
        ranges.append(r);
    }
    // With nothing to hoist, the fragment goes back as it came, without the trimming done below.
    if (ranges.isEmpty()) return {QStringLiteral(""), html};

    // Cutting from the last range to the first keeps the remaining offsets valid, as they were
    // measured in the uncut text.
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.start > b.start; });
    QString body = html;
    for (const Range& r : ranges) body.remove(r.start, r.length);
    // The pattern is anchored at the very start and allows no white space there, so the body must
    // be trimmed first.
    static const Regex emptyParagraphs(QStringLiteral(R"((?is)^(?:<p>\s*</p>\s*)+)"));
    body =
        emptyParagraphs.replaceAll(VTNSString::scanning::trimmedBlanksAndNewlines(body), QString());
    return {head, body};
}

namespace {

bool asciiWordAt(QStringView text, qsizetype at, QLatin1StringView word) {
    if (at + word.size() > text.size()) return false;
    for (qsizetype k = 0; k < word.size(); ++k) {
        const char16_t c = text[at + k].unicode();
        const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        if (lower != word[k].unicode()) return false;
    }
    return true;
}

// Whether `word` (lower-case ASCII) follows a '{' or a "{::" in any ASCII case.
bool mayHoldBraceWord(QStringView text, QLatin1StringView word) {
    for (qsizetype i = text.indexOf(u'{'); i >= 0; i = text.indexOf(u'{', i + 1)) {
        if (asciiWordAt(text, i + 1, word)) return true;
        // Steps over the brace and both colons: with "{" at 5, the word is compared from 8.
        if (text.mid(i + 1, 2) == u"::" && asciiWordAt(text, i + 3, word)) return true;
    }
    return false;
}

}  // namespace

// The scanned words stop before the "k" because the Kelvin sign also folds to that letter, and an
// ASCII comparison would miss it.
QString convertManualPageBreakMarkersInHTML(const QString& html) {
    if (html.isEmpty()) return html;
    static const Regex marker(QStringLiteral(R"((<!--\s*BREAK\s*-->|\{(::)?pagebreak\s*/\}))"),
                              platform::RegexCaseInsensitive);
    static const QString element =
        QStringLiteral(
            "\n<div class=\"vtpagebreak manualbreak\" data-manual-page-break=\"1\" "
            "title=\"Page break created %1\" data-description=\"PAGE (%2)\" "
            "style=\"page-break-after:always\"><span "
            "style=\"display:none\">&nbsp;</span></div>\n")
            .arg(QStringLiteral("with user break syntax"), QStringLiteral("Manual"));
    // "BREAK" stands first in a comment, "pagebreak" right after the brace (and its "::");
    // their first letters are ASCII, which no other character folds to.
    if (!processing::mayHoldCommentWord(html, QLatin1StringView("brea")) &&
        !mayHoldBraceWord(html, QLatin1StringView("pagebrea")))
        return html;
    return marker.replaceAll(html, [](const platform::RegexMatch&) { return element; });
}

}  // namespace MultiMarkdown
