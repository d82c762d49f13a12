/*
 * Takes HTML comments and fenced code out of Markdown before processing and puts them back into
 * the resulting HTML. Each piece goes into the caller's list and leaves a placeholder such as
 * "<!--VTCODEBLOCK-3-->", whose number is the index in that list; the same list, in the same
 * order, must therefore reach the replacing call. Code is held as finished, escaped HTML, comments
 * as their source text. One scanner, putBackPlaceholders, serves both kinds, and the last
 * functions drop repeated Mermaid blocks standing next to each other.
 */
#include "app/processing/HeldBlocks.h"

#include <span>

#include <vector>

#include "app/processing/Callouts.h"
#include "app/processing/HTMLGuards.h"
#include "platform/core/Log.h"
#include "app/processing/TextSearch.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

// The callers rely on the group numbers: 1 is indentation and fence, 2 the indentation alone, 4
// the language words, 5 the code, 6 an attribute block after the closing fence and 7 the language
// in it. The closing fence must repeat group 1, so a block opened with four backticks is not
// closed by three. A new group in the middle means renumbering the uses below.
const Regex& fencedCodeRegex() {
    static const Regex re(
        QStringLiteral(
            R"RE(^(([ \t]*)[`~]{3,})((?![\n\r]) *?(?:language-|\{?[\.\:]? *)?([/\.\S-]+(?: +[/\.\S-]+)*) *\}?)? *(?:\r\n|\r|\n)([\s\S]*?)(?:\r\n|\r|\n)(?:\1)(?:(?:\r\n|\r|\n)[ \t]*)?(\{? *[\.\:]?(?:lang=)([\w-]+) *\}?)?)RE"),
        platform::RegexCaseInsensitive | platform::RegexDotAll | platform::RegexMultiline);
    return re;
}

// The end of a fenced block's match, less the indentation of the line after the closing fence
// that the expression swallows when no attribute block follows: that indentation belongs to
// the next line (a list continuation or an indented block) and must stay.
qsizetype fencedBlockEnd(const QString& text, const RegexMatch& m) {
    // For "```\nx\n```\n    y" the match runs up to "y"; the end answered lies right after the
    // last line feed, so "y" keeps its four blanks.
    qsizetype end = m.end();
    if (m.hasGroup(6)) return end;
    while (end > m.start() && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t')) --end;
    return end;
}

// The highest "VTCODEBLOCK-n" number in the text, or -1.
int highestCodePlaceholder(const QString& text) {
    if (!text.contains(QLatin1String("VTCODEBLOCK-"))) return -1;
    static const Regex re(QStringLiteral(R"(VTCODEBLOCK-(\d+))"));
    int highest = -1;
    re.enumerate(text, [&](const RegexMatch& m) {
        bool ok = false;
        const int n = QStringView(text).mid(m.start(1), m.length(1)).toInt(&ok);
        // holdFencedCodeBlocks pads its list up to this number, so a huge number typed in the text
        // would cost a huge list. Numbers from 16777216 (2^24) on are ignored, as are those that
        // overflow int.
        if (ok && n > highest && n < (1 << 24)) highest = n;
        return true;
    });
    return highest;
}

bool isLineSeparator(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 ||
           u == 0x2029;
}

// The category takes in the no-break space, so trimLines removes that at line ends too.
bool isTrailingWhiteSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringList splitWords(const QString& text) {
    QStringList words;
    qsizetype start = -1;
    // The loop goes one step past the end, where the position counts as a space, so that a word at
    // the very end is closed too. Runs of spaces give no empty words.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (!space && start < 0) start = i;
        if (space && start >= 0) {
            words.append(text.mid(start, i - start));
            start = -1;
        }
    }
    return words;
}

// "<!--KIND-digits-->" exactly, KIND one of the held kinds and the digits ASCII: the common
// form, told without the pattern.
bool isPlainPlaceholderComment(QStringView line) {
    // Seven is the length of both marks together. Without the test "<!-->" would pass, its start
    // and end sharing dashes, and the inner length would be negative.
    if (line.size() < 7 || !line.startsWith(QLatin1String("<!--")) ||
        !line.endsWith(QLatin1String("-->")))
        return false;
    const QStringView inner = line.mid(4, line.size() - 7);
    // No kind is the beginning of another, so once one fits, a character that is not a digit
    // settles the answer.
    for (const char* kind : {"VTHTMLCOMMENT-", "VTCODEBLOCK-", "VTMATHINLINE-", "VTMATHBLOCK-"}) {
        const QLatin1StringView k(kind);
        if (!inner.startsWith(k) || inner.size() == k.size()) continue;
        for (QChar c : inner.mid(k.size()))
            if (c < u'0' || c > u'9') return false;
        return true;
    }
    return false;
}

// The forms the plain check does not tell (other digits, contents markers), by their patterns.
bool isPatternPlaceholderLine(const QString& line) {
    if (!line.startsWith(QLatin1String("<!--"))) return false;
    // Both forms go on with "V" or, after any space, "TOC": other comments need no pattern.
    qsizetype i = 4;
    while (i < line.size() && line.at(i).isSpace()) ++i;
    if (i == line.size()) return false;
    const QChar first = line.at(i);
    // A small "v" is refused because the placeholder pattern minds case, while the contents
    // pattern does not.
    if (first != u'V' && first != u'T' && first != u't') return false;
    static const Regex placeholder(
        QStringLiteral(R"(<!--(?:VTHTMLCOMMENT|VTCODEBLOCK|VTMATHINLINE|VTMATHBLOCK)-\d+-->)"));
    static const Regex toc(QStringLiteral(
        R"((?i)^<!--\s*TOC(?:\s+(?:(?:min|max)-?\d+)(?:\s+(?:(?:min|max)-?\d+))?)?\s*-->$)"));
    return placeholder.matchesEntirely(line) || toc.matchesEntirely(line);
}

}  // namespace

// The line must be the placeholder and nothing else; blanks around it make the answer false. The
// cheap check runs first and spares most placeholders the patterns.
bool VTIsHeldPlaceholderLine(const QString& line) {
    return isPlainPlaceholderComment(line) || isPatternPlaceholderLine(line);
}

namespace MultiMarkdown {

namespace {

char16_t lowerAscii(char16_t u) {
    return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
}

// Whether text holds `literal` (lower-case when ignoreCase) at `at`.
bool literalAt(QStringView text, qsizetype at, QLatin1StringView literal, bool ignoreCase) {
    // A negative place is allowed and answers false: the scanner asks for "&lt;" four characters
    // before a "!" that may stand at the start of the text.
    if (at < 0 || at + literal.size() > text.size()) return false;
    for (qsizetype k = 0; k < literal.size(); ++k) {
        const char16_t u = text[at + k].unicode();
        if ((ignoreCase ? lowerAscii(u) : u) != char16_t(literal[k].unicode())) return false;
    }
    return true;
}

}  // namespace

namespace {

// `replace` answers a string that outlives the call, or null to keep the placeholder.
// With `cuts` (places in the text, ascending), each is moved to its place in the result, or to
// -1 when a placeholder found stands across it.
template <class Replace>
QString putBackPlaceholders(const QString& text, QLatin1StringView kind, bool mixedEnds,
                            bool ignoreCase, const Replace& replace, int* met,
                            std::span<qsizetype> cuts = {}) {
    // The core "!--KIND-" is searched by its "!", rare in pages; the ends are checked around it.
    QByteArray core = "!--" + QByteArray(kind.data(), kind.size()) + '-';
    // literalAt lowers the text only, so the literal must be lower-case already. This has to
    // happen before needle is made, which points into these bytes.
    if (ignoreCase) core = core.toLower();
    const QLatin1StringView needle(core);
    const QStringView view(text);
    const qsizetype n = view.size();
    QString out;
    bool changed = false;
    qsizetype copied = 0;
    size_t cut = 0;  // the first cut not yet moved
    // The cuts up to `upTo` are in text copied as it stands, from `copied` on.
    const auto moveCuts = [&](qsizetype upTo) {
        // Text from copied on is not yet in out, so a cut lies that much past its end: with copied
        // 20, out holding 50 characters and a cut at 23, the new place is 53. Until the first
        // replacement both texts agree and cuts keep their places.
        for (; cut < cuts.size() && cuts[cut] <= upTo; ++cut)
            cuts[cut] = changed ? out.size() + (cuts[cut] - copied) : cuts[cut];
    };
    for (qsizetype i = view.indexOf(u'!'); i >= 0; i = view.indexOf(u'!', i + 1)) {
        if (!literalAt(view, i, needle, ignoreCase)) continue;
        qsizetype start;
        bool escaped;
        // A Markdown processor may have escaped the placeholder's angle brackets, so each end is
        // accepted in both forms. The replace callback is told which form the opening had.
        if (i >= 1 && view[i - 1] == u'<') {
            start = i - 1;
            escaped = false;
        } else if (literalAt(view, i - 4, QLatin1StringView("&lt;"),
                             ignoreCase)) {
            start = i - 4;
            escaped = true;
        } else {
            continue;
        }
        const qsizetype digits = i + needle.size();
        qsizetype d = digits;
        while (d < n && view[d] >= u'0' && view[d] <= u'9') ++d;
        // At least one digit and then "--" are needed; otherwise the search goes on from the next
        // "!".
        if (d == digits || !literalAt(view, d, QLatin1StringView("--"), false)) continue;
        qsizetype end;
        bool closeEscaped;
        if (d + 2 < n && view[d + 2] == u'>') {
            end = d + 3;
            closeEscaped = false;
        } else if (literalAt(view, d + 2, QLatin1StringView("&gt;"), ignoreCase)) {
            end = d + 6;
            closeEscaped = true;
        } else {
            continue;
        }
        // Unless mixedEnds is set, "<!--KIND-3--&gt;" is no placeholder.
        if (!mixedEnds && closeEscaped != escaped) continue;
        // Counts well-formed placeholders, including those for which replace answers null.
        if (met) ++*met;
        // Cuts are moved while changed, copied and out still describe the text before this
        // placeholder. A cut exactly at its start is moved with that text, one inside becomes -1,
        // and one at its end waits for the next move. Those inside are lost even if the
        // placeholder is then kept.
        moveCuts(start);
        for (; cut < cuts.size() && cuts[cut] < end; ++cut) cuts[cut] = -1;
        bool ok = false;
        const qsizetype number = view.mid(digits, d - digits).toLongLong(&ok);
        // A number too large for 64 bits is not passed on; its placeholder stays.
        const QString* replacement = ok ? replace(number, escaped) : nullptr;
        // The loop adds one, so the search resumes right at the end of this placeholder.
        i = end - 1;
        if (!replacement) continue;
        if (!changed) out.reserve(text.size() + text.size() / 4);
        changed = true;
        out.append(view.mid(copied, start - copied));
        // The string is copied here, before replace is called again, so a callback may reuse one
        // buffer for its answers.
        out.append(*replacement);
        copied = end;
    }
    // Must come before the tail is appended, since moveCuts measures from the present end of out.
    moveCuts(n);
    if (!changed) return text;
    out.append(view.mid(copied));
    return out;
}

}  // namespace

QString replaceHeldPlaceholders(const QString& text, QLatin1StringView kind, bool mixedEnds,
                                bool ignoreCase,
                                const std::function<std::optional<QString>(qsizetype number, bool escaped)>& replace,
                                int* met) {
    // Stands outside the lambda so that the pointer handed back is valid until the next call
    // overwrites it.
    std::optional<QString> answer;
    return putBackPlaceholders(
        text, kind, mixedEnds, ignoreCase,
        [&](qsizetype number, bool escaped) -> const QString* {
            answer = replace(number, escaped);
            return answer ? &*answer : nullptr;
        },
        met);
}

// For callers whose strings already exist: they are read through the pointer, with no optional
// built for each placeholder.
QString replaceHeldPlaceholders(const QString& text, QLatin1StringView kind, bool mixedEnds,
                                bool ignoreCase,
                                const std::function<const QString*(qsizetype number, bool escaped)>& replace,
                                int* met, std::span<qsizetype> cuts) {
    return putBackPlaceholders(text, kind, mixedEnds, ignoreCase, replace, met, cuts);
}

// Whatever separator ended a line, a line feed is written in its place. The last round, at i == n,
// writes the final line without adding one, so "a  \nb" becomes "a\nb".
QString trimLines(const QString& text) {
    if (text.isEmpty()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype lineStart = 0;
    const qsizetype n = text.size();
    const QChar* p = text.constData();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !isLineSeparator(p[i])) continue;
        qsizetype lineEnd = i;
        while (lineEnd > lineStart && isTrailingWhiteSpace(p[lineEnd - 1])) --lineEnd;
        out.append(QStringView(text).mid(lineStart, lineEnd - lineStart));
        if (i < n) out.append(u'\n');
        lineStart = i + 1;
    }
    return out;
}

// Only angle brackets are escaped, so "A-->B" becomes "A--&gt;B". An "&" stays as it is, and an
// entity already written in the diagram is not escaped a second time.
QString escapeMermaidContentForHTML(const QString& source) {
    if (source.isEmpty()) return QStringLiteral("");
    QString out;
    out.reserve(source.size() + source.size() / 8);
    for (QChar c : source) {
        if (c == u'<')
            out.append(QLatin1String("&lt;"));
        else if (c == u'>')
            out.append(QLatin1String("&gt;"));
        else
            out.append(c);
    }
    return out;
}

// New entries are appended to held, which may already have some; without a list the text comes
// back unchanged.
QString holdHTMLComments(const QString& text, QStringList* held) {
    if (!held || text.isEmpty() || processing::indexOfLiteral(text, u"<!--") < 0) return text;
    // Each "<!--" up to the first "-->" after it, left to right without overlaps: what the
    // shortest match of "<!--[\s\S]*?-->" finds, in one pass. A "<!--" no "-->" follows
    // ends the closed comments (the unclosed one is taken below).
    struct Range {
        qsizetype start, end;
    };
    std::vector<Range> matches;
    for (qsizetype open = processing::indexOfLiteral(text, u"<!--"); open >= 0;) {
        // The search begins after the four characters of the opening, so its own dashes cannot
        // serve as the close.
        const qsizetype close = processing::indexOfLiteral(text, u"-->", open + 4);
        if (close < 0) break;
        matches.push_back({open, close + 3});
        open = processing::indexOfLiteral(text, u"<!--", close + 3);
    }

    // Numbers are given last first, so that the last comment of the text is 0.
    std::vector<qsizetype> numbers(matches.size(), -1);
    int count = 0;
    // With an empty list and the comments A and B, B becomes 0 and A becomes 1; with two entries
    // already held they become 2 and 3.
    for (qsizetype i = qsizetype(matches.size()) - 1; i >= 0; --i) {
        const Range& m = matches[size_t(i)];
        if (isPlainPlaceholderComment(QStringView(text).mid(m.start, m.end - m.start))) continue;
        const QString comment = text.mid(m.start, m.end - m.start);
        // Placeholders and contents markers must stay visible: one held as a comment could be
        // hidden from the step that looks for it.
        if (isPatternPlaceholderLine(comment)) continue;
        numbers[size_t(i)] = held->size();
        held->append(comment);
        ++count;
    }

    QString out;
    if (count > 0) {
        out.reserve(text.size());
        qsizetype copied = 0;
        for (size_t i = 0; i < matches.size(); ++i) {
            if (numbers[i] < 0) continue;
            out.append(QStringView(text).mid(copied, matches[i].start - copied));
            out.append(QStringLiteral("<!--VTHTMLCOMMENT-%1-->").arg(numbers[i]));
            copied = matches[i].end;
        }
        out.append(QStringView(text).mid(copied));
    } else {
        out = text;
    }

    // An unclosed comment: everything from the first "<!--" that no "-->" follows.
    const qsizetype lastClose = out.lastIndexOf(QLatin1String("-->"));
    // The placeholders just written end in "-->" too, so the search starts behind the last of them
    // and cannot take one for an unclosed comment.
    const qsizetype open = processing::indexOfLiteral(out, u"<!--", lastClose < 0 ? 0 : lastClose + 3);
    if (open >= 0) {
        // The unclosed comment comes last in the text yet gets the highest number, as it is
        // appended after the closed ones.
        const qsizetype number = held->size();
        held->append(out.mid(open));
        out.truncate(open);
        out.append(QStringLiteral("<!--VTHTMLCOMMENT-%1-->").arg(number));
        ++count;
    }

    if (count > 0)
        DDLogDebug(QStringLiteral("Extracted %1 HTML comment block(s) for typography protection")
                       .arg(count));
    return out;
}

QString replaceHTMLComments(const QString& html, const QStringList& held) {
    if (html.isEmpty() || held.isEmpty()) return html;
    if (!processing::containsIgnoringCase(html, QLatin1String("VTHTMLCOMMENT-"))) return html;
    int met = 0;
    // Case is ignored, in line with the check above, but both ends must be escaped or both plain.
    const QString out = replaceHeldPlaceholders(
        html, QLatin1StringView("VTHTMLCOMMENT"), false, true,
        [&](qsizetype n, bool escaped) -> std::optional<QString> {
            // A number outside the list was not given out for it, so that placeholder stays as it
            // is. Where the processor escaped the placeholder, the comment is escaped as well and
            // shows as text instead of becoming markup.
            if (n < 0 || n >= held.size()) return std::nullopt;
            return escaped ? escapeHTML(held.at(n)) : held.at(n);
        },
        &met);
    if (met > 0)
        DDLogDebug(QStringLiteral("Restored %1 HTML comment block(s) after processing").arg(met));
    return out;
}

QString holdFencedCodeBlocks(const QString& text, QStringList* held) {
    if (!held || text.isEmpty()) return text;
    DDLogDebug(QStringLiteral("Extracting fenced code blocks for Dingus"));
    if (processing::indexOfLiteral(text, u"```") < 0 && processing::indexOfLiteral(text, u"~~~") < 0) {
        DDLogDebug(QStringLiteral("Extracted 0 fenced code blocks for Dingus"));
        return text;
    }

    // Placeholders already in the text keep their numbers; ours come after them.
    const int highest = highestCodePlaceholder(text);
    while (held->size() <= highest) held->append(QString());

    // The expression's language group can take in a closing brace: "```{.python}" captures
    // "python}", which this makes "python".
    static const Regex langCleanup(QStringLiteral(R"(language-|[{}.:])"));
    const Regex& re = fencedCodeRegex();
    QString out;
    qsizetype copied = 0;
    int count = 0;
    const auto openings = [&text](qsizetype from) {
        return processing::nextFenceOpening(text, from);
    };
    for (const RegexMatch& m : re.allMatchesAt(text, openings)) {
        // A "{lang=...}" after the closing fence wins over the language named at the opening one.
        QString language = m.hasGroup(7)   ? m.captured(text, 7)
                           : m.hasGroup(4) ? m.captured(text, 4)
                                           : QString();
        language = langCleanup.replaceAll(language, QString()).trimmed();
        const QStringList words = splitWords(language);
        QString classAttribute;
        const bool mermaid = !words.isEmpty() && words.first().compare(QLatin1String("mermaid"),
                                                                       Qt::CaseInsensitive) == 0;
        if (mermaid) {
            classAttribute = QStringLiteral(" class=\"mermaid\"");
        } else if (!words.isEmpty()) {
            // Further words on the fence line become further classes: "js wide" gives
            // class="language-js wide". They come from the text, so they are escaped before they
            // enter the attribute.
            classAttribute = QStringLiteral(" class=\"") +
                             escapeHTML(QStringLiteral("language-") + words.join(u' ')) +
                             QLatin1Char('"');
        }
        const QString code = trimLines(m.captured(text, 5));
        const QString escaped = mermaid ? escapeMermaidContentForHTML(code) : escapeHTML(code);

        const qsizetype number = held->size();
        // This string is never null, and that is how replaceFencedCodeBlocks tells a block held
        // here from the null entries used as padding.
        held->append(QStringLiteral("<pre><code") + classAttribute + QLatin1Char('>') + escaped +
                     QStringLiteral("</code></pre>"));
        if (out.isNull()) out.reserve(text.size());
        out.append(QStringView(text).mid(copied, m.start() - copied));
        // The placeholder gets the indentation of its fence, so a block inside a list item stays
        // in that item.
        out.append(m.captured(text, 2));
        // The line feed makes up for the one that the match may have taken after the closing
        // fence.
        out.append(QStringLiteral("<!--VTCODEBLOCK-%1-->\n").arg(number));
        copied = fencedBlockEnd(text, m);
        ++count;
    }
    DDLogDebug(QStringLiteral("Extracted %1 fenced code blocks for Dingus").arg(count));
    if (count == 0) return text;
    out.append(QStringView(text).mid(copied));
    return out;
}

QString replaceFencedCodeBlocks(const QString& html, const QStringList& held) {
    if (html.isEmpty() || held.isEmpty()) return html;
    DDLogDebug(QStringLiteral("Replacing extracted code blocks for Dingus"));
    int met = 0;
    const QString out = replaceHeldPlaceholders(
        html, QLatin1StringView("VTCODEBLOCK"), true, false,
        [&](qsizetype n, bool) -> std::optional<QString> {
            // Entries we did not fill belong to whoever held those blocks first.
            if (n < 0 || n >= held.size() || held.at(n).isNull()) return std::nullopt;
            return held.at(n);
        },
        &met);
    DDLogDebug(QStringLiteral("Replaced %1 code blocks for Dingus").arg(met));
    // Runs last because it works on code blocks in the HTML, which are there only once the
    // placeholders have been replaced.
    return VTFencedSVG::renderFencedSVGCodeBlocksInHTML(out);
}

QString stripFencedCodeBlocksFromString(const QString& text) {
    if (text.isEmpty()) return text;
    if (!text.contains(QLatin1String("```")) && !text.contains(QLatin1String("~~~"))) return text;
    // A line feed takes the place of each block, so the text before and after it does not run
    // together.
    return fencedCodeRegex().replaceAll(text,
                                        [](const RegexMatch&) { return QStringLiteral("\n"); });
}

bool holdsMermaidBlockOpening(const QString& html) {
    return processing::containsIgnoringCase(html, QLatin1String("<pre><code class=\"mermaid\">"));
}

QString dedupeAdjacentMermaidCodeBlocksInHTML(const QString& html) {
    return dedupeAdjacentMermaidCodeBlocksInHTML(html, holdsMermaidBlockOpening(html));
}

// Lets a caller that has already looked for the opening pass the answer on and spare a second
// search; with false the HTML comes back untouched.
QString dedupeAdjacentMermaidCodeBlocksInHTML(const QString& html, bool holdsOpening) {
    if (html.isEmpty() || !holdsOpening) return html;
    static const Regex blockRe(
        QStringLiteral(R"((<pre><code class="mermaid">[\s\S]*?</code></pre>\s*))"),
        platform::RegexCaseInsensitive | platform::RegexDotAll);

    QString out;
    qsizetype copied = 0;
    qsizetype previousEnd = -1;
    QStringView previousBlock;
    int removed = 0;
    blockRe.enumerate(html, [&](const RegexMatch& m) {
        QStringView block = QStringView(html).mid(m.start(), m.length());
        QStringView core = block;
        while (!core.isEmpty() && core.back().isSpace()) core.chop(1);
        // The pattern swallows the space after a block, so two blocks with only space between them
        // have touching matches, while text between them breaks the chain. They are compared
        // without that trailing space. previousBlock stays on the first copy as previousEnd moves
        // on, so three equal blocks in a row leave one.
        if (m.start() == previousEnd && core == previousBlock) {
            if (out.isNull()) out.reserve(html.size());
            out.append(QStringView(html).mid(copied, m.start() - copied));
            copied = m.end();
            ++removed;
        } else {
            previousBlock = core;
        }
        previousEnd = m.end();
        return true;
    });
    if (removed == 0) return html;
    out.append(QStringView(html).mid(copied));
    DDLogDebug(QStringLiteral("Removed %1 repeated Mermaid diagram(s)").arg(removed));
    return out;
}

}  // namespace MultiMarkdown
