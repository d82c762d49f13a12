/*
 * Converts Highland and iA Writer notation to Markdown the rest of the pipeline understands, and
 * cuts iA Writer's trailing annotation block. The three public functions at the end don't call
 * each other and keep nothing between calls except patterns and extension tables built on first
 * use. For Highland, page breaks are replaced first, then directives and highlights are found by
 * scans that collect edits in positions of the unedited text and apply them together. For iA
 * Writer, each line outside fences and pre elements goes through convertedBlockLine, which asks a
 * BlockLine for four kinds of block in a fixed order and writes the first match as Markdown.
 */
#include "app/processing/HighlandIAWriter.h"

#include "app/processing/TextScanning.h"
#include "platform/core/Regex.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <optional>
#include <vector>

using platform::Regex;
using VTNSString::scanning::Edit;
using VTNSString::scanning::isLineTerminator;
using VTNSString::scanning::isRegexSpace;

namespace VTNSString {
namespace {

// ---- Highland -------------------------------------------------------------------------------

// Double-braced %m, header and footer directives: "\{\{(%m|header|footer):.*?\}\}" (any case).
// The lazy tail is found with remembered searches, so a line full of unclosed directives stays
// linear.
QString withoutHighlandDirectives(const QString& text) {
    // Matches just the opening part, so the end of a directive is looked up separately below.
    static const Regex opener(QStringLiteral(R"(\{\{(%m|header|footer):)"),
                              platform::RegexCaseInsensitive);
    if (!text.contains(QLatin1String("{{"))) return text;
    scanning::ForwardFinder closer(text, QStringLiteral("}}"));
    scanning::TerminatorFinder lineEnd(text);
    QList<Edit> edits;
    qsizetype done = 0;
    opener.enumerate(text, [&](const platform::RegexMatch& m) {
        // With "{{header:a {{footer:b}}" the first opener already takes everything up to the one
        // "}}". The second opener lies inside that range, and an edit for it would overlap the
        // first.
        if (m.start() < done) return true;
        const qsizetype close = closer.next(m.end());
        // Both searches start behind the opener, so a "}}" beyond the line's end doesn't count,
        // and a directive left unclosed on its line stays in the text.
        if (close >= 0 && close < lineEnd.next(m.end())) {
            edits.append({m.start(), close + 2, QString()});
            done = close + 2;
        }
        return true;
    });
    return scanning::applyEdits(text, edits);
}

// "+text+": a plus, text that begins and ends with a non-space character, a plus, all on one
// line. ("++" alone, as in "C++", is no highlight.)
QString withHighlandHighlights(const QString& text) {
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    // The first plus at or after a position whose predecessor is not white space.
    qsizetype closerFrom = -1;
    qsizetype closerAt = -1;
    // A scan from closerFrom has shown that no closer stands before closerAt, so any start between
    // the two has the same answer. This holds for "none" (n) as well, which keeps a text of many
    // unmatched pluses from being rescanned to its end for each of them.
    auto nextCloser = [&](qsizetype from) {
        if (closerFrom >= 0 && from >= closerFrom && closerAt >= from) return closerAt;
        closerFrom = from;
        qsizetype q = from;
        while (q < n && !(s[q] == u'+' && q > 0 && !isRegexSpace(s[q - 1].unicode()))) ++q;
        closerAt = q;  // n: none
        return closerAt;
    };
    scanning::TerminatorFinder lineEnd(text);
    QList<Edit> edits;
    qsizetype p = text.indexOf(QLatin1Char('+'));
    while (p >= 0 && p + 1 < n) {
        if (!isRegexSpace(s[p + 1].unicode())) {
            // Starting two places on leaves at least one character between the pluses: "+a+" has p
            // = 0 and finds its closer at 2, while in "C++" the search starts at the end of the
            // text and finds none.
            const qsizetype q = nextCloser(p + 2);
            if (q < n && q < lineEnd.next(p + 1)) {
                edits.append({p, q + 1,
                              QStringLiteral("<mark class=\"vthighlight\">") +
                                  text.mid(p + 1, q - p - 1) + QStringLiteral("</mark>")});
                // The closing plus is used up and can't open the next highlight, so edits stay
                // ascending and apart. A plus that found no partner is passed by one, so the next
                // plus gets its own try.
                p = text.indexOf(QLatin1Char('+'), q + 1);
                continue;
            }
        }
        p = text.indexOf(QLatin1Char('+'), p + 1);
    }
    return scanning::applyEdits(text, edits);
}

// ---- iA Writer content blocks ---------------------------------------------------------------

const QString& codeExtensionAlternation() {
    // Written as regular expression alternatives, hence the backslashes before "+" and ".". The
    // order counts, since candidates are tried in it, and no entry may contain "|" or be empty,
    // because codeExtensions splits here and groups by first character.
    static const QString list = QStringLiteral(
        R"(ado|adoc|apacheconf|arm|as|atom|bat|bf|bind|c|c\+\+|capnp|cc|clj|cmd|coffee|cr|)"
        R"(craftcms|crm|csharp|cson|dcl|dfm|do|docker|dpr|dst|erl|f90|f95|feature|freepascal|)"
        R"(fs|gemspec|gms|golang|graph|gss|gyp|h|h\+\+|hbs|hpp|hs|html|hx|i7|iced|icl|in|)"
        R"(instances|irb|jinja|js|jsp|jsx|k|kdb|lassoscript|lazarus|lfm|lpr|ls|mak|mips|mk|ml|)"
        R"(mm|mma|moo|moon|nc|nginxconf|nim|nixos|obj-c|objc|osascript|p21|pas|pascal|patch|pb|)"
        R"(pbi|pcmk|pf\.conf|php3|php4|php5|php6|pl|plist|pm|podspec|pp|ps|py|qt|rb|rs|rss|)"
        R"(scad|sci|scss|sh|st|step|stp|styl|sv|svh|tao|thor|tk|toml|ts|v|vb|vbs|xhtml|xjb|xls|)"
        R"(xlsx|xpath|xq|xsd|xsl|yml|zep|zone|zsh|css|sass|haml|less)");
    return list;
}

// Alternatives of an extension alternation in their order, grouped by first character.
using Alternatives = QHash<QChar, QStringList>;

// Names must not be empty, as front() needs a character. Appending keeps the list order within
// each group, and names with different first characters can't match at the same place, so grouping
// doesn't change which alternative wins.
Alternatives alternativesOf(const QStringList& names) {
    Alternatives byFirst;
    for (const QString& name : names) byFirst[name.front()].append(name);
    return byFirst;
}

const Alternatives& codeExtensions() {
    static const Alternatives alts = [] {
        QStringList names;
        for (QString name : codeExtensionAlternation().split(QLatin1Char('|'))) {
            // Names are compared literally, so the pattern escapes go: "c\+\+" becomes "c++". The
            // comparison respects case, so "/A.PNG" isn't taken for an image.
            names.append(name.remove(QLatin1Char('\\')));
        }
        return alternativesOf(names);
    }();
    return alts;
}

// "jpe?g|png|gif|tiff?|pdf|svg" spelled out in the order the pattern tries them.
const Alternatives& imageExtensions() {
    static const Alternatives alts =
        alternativesOf({QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png"),
                        QStringLiteral("gif"), QStringLiteral("tiff"), QStringLiteral("tif"),
                        QStringLiteral("pdf"), QStringLiteral("svg")});
    return alts;
}

// "gif|jpe?g|pdf|tiff?|svg|png" likewise.
const Alternatives& remoteImageExtensions() {
    static const Alternatives alts =
        alternativesOf({QStringLiteral("gif"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
                        QStringLiteral("pdf"), QStringLiteral("tiff"), QStringLiteral("tif"),
                        QStringLiteral("svg"), QStringLiteral("png")});
    return alts;
}

// For "/" lines the path lacks the leading slash; for a remote image it is the whole address with
// its query. An absent title and an empty pair of quotes both give an empty title.
struct BlockMatch {
    QString path;
    QString title;
};

// Matches one content-block line (no line feed in it) the way these patterns do:
//   code-file    ^ {0,3}/(\S.*?\.(?:CODE))(?: +["'(](.*?)["')])? *$
//   image        ^ {0,3}/(\S.*?\.(?:jpe?g|png|gif|tiff?|pdf|svg))(?: +["'(](.*?)["')])? *$
//   other-file   ^ {0,3}/(\S.*?\.[a-z]{2,})(?: ["'(](.*?)["')])? *$
//   remote-image ^ {0,3}(http.*?(?:gif|jpe?g|pdf|tiff?|svg|png)(?:\?\S+)?)(?: +...)?\s*$
// Candidates are tried in the patterns' own order (shortest path first, alternatives in list
// order, the title before its absence), each in constant time, so no line can make them
// quadratic as a backtracking engine would on a long hostile line.
class BlockLine {
  public:
    explicit BlockLine(const QString& line) : m_s(line), m_n(line.size()) {
        m_firstTerminator = m_n;
        for (qsizetype i = 0; i < m_n; ++i) {
            // The "." of the patterns doesn't cross a line terminator, so neither path nor title
            // may. Lines are split at line feeds only, so other terminators can still occur here.
            if (isLineTerminator(m_s[i].unicode())) {
                m_firstTerminator = i;
                break;
            }
        }
        // The tail is worked out once for spaces and once for all white space, because remote
        // images end in "\s*$" and the others in " *$". A candidate then needs just a comparison
        // with it.
        m_spaceTailFrom = tailStart([](char16_t c) { return c == u' '; });
        m_whiteTailFrom = tailStart(isRegexSpace);
        qsizetype k = 0;
        while (k < m_n && m_s[k] == u' ') ++k;
        m_indent = k;
        // Where the run of spaces that starts at each position ends.
        m_spacesEnd.resize(size_t(m_n) + 1);
        // The extra entry lets withTitle ask about a path that ends exactly at the line's end. For
        // "a  b" the entries are 0, 3, 3, 3, 4: a position that holds no space maps to itself.
        m_spacesEnd[size_t(m_n)] = m_n;
        for (qsizetype i = m_n - 1; i >= 0; --i) {
            m_spacesEnd[size_t(i)] = m_s[i] == u' ' ? m_spacesEnd[size_t(i) + 1] : i;
        }
    }

    // Only lines that begin (after at most three spaces) with "/" or "http" can be blocks.
    static bool mayBeBlock(const QString& line) {
        // The count may reach 4, which tells a line indented too far from one with the permitted
        // three spaces. This cheap test spares ordinary prose the full scan in the constructor.
        qsizetype k = 0;
        while (k < line.size() && k <= 3 && line[k] == u' ') ++k;
        return k <= 3 && k < line.size() &&
               (line[k] == u'/' || QStringView(line).mid(k, 4) == QLatin1String("http"));
    }

    std::optional<BlockMatch> codeFile() const { return slashFile(codeExtensions()); }
    std::optional<BlockMatch> image() const { return slashFile(imageExtensions()); }

    std::optional<BlockMatch> otherFile() const {
        const qsizetype a = slashPathStart();
        if (a < 0) return std::nullopt;
        // Starts one past the path's first character, which "\S" has consumed, so "/.ab" has no
        // extension. The letter runs behind different dots can't overlap, so the counting stays
        // linear over the line.
        for (qsizetype d = a + 1; d < m_firstTerminator; ++d) {
            if (m_s[d] != u'.') continue;
            qsizetype run = 0;
            while (d + 1 + run < m_n && m_s[d + 1 + run] >= u'a' && m_s[d + 1 + run] <= u'z') {
                ++run;
            }
            // The pattern's "{2,}" is greedy, so the longest run comes first. "/a.csv" has its dot
            // at 2 and a run of 3, so e is 6, the end of the line, and the path is "a.csv".
            for (qsizetype k = run; k >= 2; --k) {
                const qsizetype e = d + 1 + k;
                if (auto m = withTitle(a, e, /*oneSpace=*/true, m_spaceTailFrom)) return m;
            }
        }
        return std::nullopt;
    }

    std::optional<BlockMatch> remoteImage() const {
        const qsizetype k = m_indent;
        if (k > 3 || QStringView(m_s).mid(k, 4) != QLatin1String("http")) return std::nullopt;
        qsizetype runFrom = -1;
        qsizetype runEnd = -1;
        // End of the run of non-white characters from a position (remembered, positions grow).
        auto nonWhiteEnd = [&](qsizetype from) {
            if (runFrom >= 0 && from >= runFrom && runEnd >= from) return runEnd;
            qsizetype r = from;
            while (r < m_n && !isRegexSpace(m_s[r].unicode())) ++r;
            runFrom = from;
            runEnd = r;
            return r;
        };
        for (qsizetype x = k + 4; x < m_firstTerminator; ++x) {
            const auto it = remoteImageExtensions().constFind(m_s[x]);
            if (it == remoteImageExtensions().constEnd()) continue;
            for (const QString& ext : *it) {
                if (QStringView(m_s).mid(x, ext.size()) != ext) continue;
                qsizetype e = x + ext.size();
                if (e + 1 < m_n && m_s[e] == u'?' && !isRegexSpace(m_s[e + 1].unicode())) {
                    e = nonWhiteEnd(e + 1);
                }
                if (auto m = withTitle(k, e, /*oneSpace=*/false, m_whiteTailFrom)) return m;
            }
        }
        return std::nullopt;
    }

  private:
    // Where the "/" path begins (after at most three spaces and the slash), or -1.
    qsizetype slashPathStart() const {
        const qsizetype k = m_indent;
        // A slash with nothing behind it is no path; the check also guards the read of the next
        // character.
        if (k > 3 || k + 1 >= m_n || m_s[k] != u'/') return -1;
        const qsizetype a = k + 1;
        if (isRegexSpace(m_s[a].unicode())) return -1;  // "\S" first
        return a;
    }

    std::optional<BlockMatch> slashFile(const Alternatives& exts) const {
        const qsizetype a = slashPathStart();
        if (a < 0) return std::nullopt;
        for (qsizetype d = a + 1; d < m_firstTerminator; ++d) {
            if (m_s[d] != u'.' || d + 1 >= m_n) continue;
            const auto it = exts.constFind(m_s[d + 1]);
            if (it == exts.constEnd()) continue;
            // A short name that fits the letters but not what follows just fails in withTitle, and
            // the loop goes on: for "/a.c++", "c" is refused because "+" comes next, then "c++"
            // reaches the end.
            for (const QString& ext : *it) {
                if (QStringView(m_s).mid(d + 1, ext.size()) != ext) continue;
                const qsizetype e = d + 1 + ext.size();
                if (auto m = withTitle(a, e, /*oneSpace=*/false, m_spaceTailFrom)) return m;
            }
        }
        return std::nullopt;
    }

    static bool isOpeningQuote(QChar c) { return c == u'"' || c == u'\'' || c == u'('; }
    static bool isClosingQuote(QChar c) { return c == u'"' || c == u'\'' || c == u')'; }

    // The path s[a, e) followed by an optional title and the tail (which may begin at
    // tailFrom or later): the title first, then without it.
    std::optional<BlockMatch> withTitle(qsizetype a, qsizetype e, bool oneSpace,
                                        qsizetype tailFrom) const {
        // A remote query, or an extension compared past the terminator, can't push the path over
        // the first line terminator.
        if (e > m_firstTerminator) return std::nullopt;
        qsizetype spaces = 0;
        if (oneSpace) {
            spaces = (e < m_n && m_s[e] == u' ') ? 1 : 0;
        } else {
            spaces = m_spacesEnd[size_t(e)] - e;
        }
        const qsizetype q1 = e + spaces;
        if (spaces > 0 && q1 < m_n && isOpeningQuote(m_s[q1])) {
            // The shortest title is the one whose closing quote comes right before the tail.
            const qsizetype t = tailFrom - 1;
            // t > q1 keeps one character from serving as both quotes. The two needn't be of a
            // kind, so "(x'" passes. If the title fails, the path alone must reach the tail, so in
            // "/a.c "x.c" the first dot is refused and the second gives the path "a.c "x.c".
            if (t > q1 && isClosingQuote(m_s[t]) && t <= m_firstTerminator) {
                return BlockMatch{m_s.mid(a, e - a), m_s.mid(q1 + 1, t - q1 - 1)};
            }
        }
        if (e >= tailFrom) return BlockMatch{m_s.mid(a, e - a), QString()};
        return std::nullopt;
    }

    // The first position from which "X*$" matches (X the given blanks): the rest is blanks, or
    // blanks and one final line terminator.
    template <typename Pred>
    qsizetype tailStart(Pred blank) const {
        if (m_n == 0) return 0;
        // A final line terminator counts as part of the tail even when it isn't one of the blanks,
        // as "$" matches before it. For "/a.c" with two spaces behind it the result is 4, so a
        // path ending at 4 needs no title.
        qsizetype z = m_n - 1;
        if (!blank(m_s[z].unicode()) && !isLineTerminator(m_s[z].unicode())) return m_n;
        while (z > 0 && blank(m_s[z - 1].unicode())) --z;
        return z;
    }

    // A reference, not a copy: the line must outlive this object, as it does in
    // convertedBlockLine.
    const QString& m_s;
    qsizetype m_n;
    qsizetype m_firstTerminator = 0;
    qsizetype m_spaceTailFrom = 0;
    qsizetype m_whiteTailFrom = 0;
    qsizetype m_indent = 0;
    std::vector<qsizetype> m_spacesEnd;
};

QString imageLine(const BlockMatch& m) {
    // All three values go into one arg() call, so a "%20" in a path isn't taken for a place
    // marker, as it would be with chained calls. Path "a.png" with title "T" gives "![T](a.png
    // "T")", without a title "![](a.png)".
    return QStringLiteral("![%1](%2%3)")
        .arg(m.title, m.path,
             m.title.isEmpty() ? QString() : QStringLiteral(" \"") + m.title + QLatin1Char('"'));
}

std::optional<QString> convertedBlockLine(const QString& line) {
    if (!BlockLine::mayBeBlock(line)) return std::nullopt;
    const BlockLine block(line);
    // The order decides: otherFile accepts any lowercase extension of two letters or more, so it
    // would also claim "/a.py" and "/a.png" if it were asked before the two narrower patterns.
    if (auto m = block.codeFile()) return QStringLiteral("<<[%1](%2)").arg(m->title, m->path);
    if (auto m = block.image()) return imageLine(*m);
    if (auto m = block.otherFile()) return QStringLiteral("<<[%1][%2]").arg(m->title, m->path);
    if (auto m = block.remoteImage()) return imageLine(*m);
    return std::nullopt;
}

}  // namespace

QString convertHighlandMarkdown(const QString& text) {
    if (text.isEmpty()) return text;
    // The blank line before the signs is required, so "=" signs directly under a line of text, a
    // Markdown heading, stay as they are.
    static const Regex pageBreak(QStringLiteral(R"(\n\n==+)"));
    const QString breaks = pageBreak.replaceAll(text, QStringLiteral("\n\n<!--BREAK-->\n"));
    // Directives go first; otherwise a plus inside a directive could pair with one outside it, and
    // the highlight would swallow part of the directive.
    return withHighlandHighlights(withoutHighlandDirectives(breaks));
}

QString convertIASyntax(const QString& text) {
    if (text.isEmpty()) return text;
    static const Regex fence(QStringLiteral(R"(^ {0,3}(`{3,}|~{3,})(.*)$)"));
    static const Regex preOpen(QStringLiteral(R"(<pre[\s>])"), platform::RegexCaseInsensitive);
    static const Regex preClose(QStringLiteral(R"(</pre\s*>)"), platform::RegexCaseInsensitive);

    QStringList lines = text.split(QLatin1Char('\n'));
    QChar fenceChar;  // null: no fence open
    qsizetype fenceLength = 0;
    bool inPre = false;
    for (QString& raw : lines) {
        // The carriage return is set aside so that "$" and the tail checks see the bare line, and
        // it is put back on a converted line. Untouched lines keep theirs.
        const bool cr = raw.endsWith(QLatin1Char('\r'));
        const QString line = cr ? raw.chopped(1) : raw;
        const QChar first = scanning::firstAfterIndent(line, 3);
        const bool maybeFence = first == u'`' || first == u'~';
        if (const auto m = maybeFence ? fence.firstMatch(line) : std::nullopt) {
            const QChar c = line[m->start(1)];
            const qsizetype length = m->length(1);
            // Only a run of the same character, at least as long as the opening one and with
            // nothing but blanks behind it, closes a fence. Four backticks are thus not closed by
            // three, and a fence never closed shields the rest of the text.
            if (fenceChar.isNull()) {
                fenceChar = c;
                fenceLength = length;
            } else if (c == fenceChar && length >= fenceLength &&
                       scanning::trimmedSpacesAndTabs(m->captured(line, 2)).isEmpty()) {
                fenceChar = QChar();
            }
            continue;
        }
        if (!fenceChar.isNull()) continue;
        if (inPre) {
            if (preClose.hasMatch(line)) inPre = false;
            continue;
        }
        if (const auto open = preOpen.firstMatch(line)) {
            // The closing tag is looked for behind the opening one, so an earlier "</pre>" on the
            // line doesn't count. With both on one line the state stays off, but the line itself
            // is still left alone.
            if (!preClose.firstMatch(line, open->end())) inPre = true;
            continue;
        }
        if (auto converted = convertedBlockLine(line)) {
            raw = cr ? *converted + QLatin1Char('\r') : *converted;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString stringByRemovingIAWriterAnnotations(const QString& text) {
    if (text.isEmpty()) return text;
    static const Regex header(
        QStringLiteral(R"(^Annotations:[ \t]+\d+,\d+[ \t]+SHA-256[ \t]+[0-9a-fA-F]+[ \t]*\r?$)"),
        platform::RegexMultiline);
    static const Regex rangeLine(QStringLiteral(R"(^[&@][^\r\n]*:)"));
    static const Regex numbersLine(QStringLiteral(R"([0-9, ]+)"));

    std::optional<platform::RegexMatch> last;
    header.enumerate(text, [&](const platform::RegexMatch& m) {
        // Each match overwrites the one before, so the last header of the text remains. An earlier
        // one, quoted in the prose for instance, is kept as content.
        last = m;
        return true;
    });
    if (!last) return text;

    // Everything from the header to the end of the text must look like annotation data before
    // anything is cut; a single other line returns the text unchanged. The first piece is empty,
    // since the rest begins with the header's own line feed.
    for (QString line : text.mid(last->end()).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        line = scanning::trimmedBlanks(line);
        if (line.isEmpty() || line == QLatin1String("...")) continue;
        if (rangeLine.hasMatch(line) || numbersLine.matchesEntirely(line)) continue;
        return text;  // not a block iA Writer wrote
    }

    const qsizetype start = last->start();
    if (start == 0) return QString(QLatin1String(""));
    qsizetype contentEnd = start;
    // Steps back over the line ends before the header, then to the start of the last line with
    // content, to see whether it is the "---" separator. In "Text\n\n---\nAnnotations: ..." the
    // header starts at 10, contentEnd becomes 9 and lineStart 6, so "Text\n\n" is left.
    while (contentEnd > 0 && (text[contentEnd - 1] == u'\r' || text[contentEnd - 1] == u'\n')) {
        --contentEnd;
    }
    qsizetype lineStart = contentEnd;
    while (lineStart > 0 && text[lineStart - 1] != u'\r' && text[lineStart - 1] != u'\n') {
        --lineStart;
    }
    const bool separator = scanning::trimmedBlanks(QStringView(text).mid(
                               lineStart, contentEnd - lineStart)) == QLatin1String("---");
    // Without a separator the cut is at the header itself, and the line ends before it remain.
    return text.left(separator ? lineStart : start);
}

}  // namespace VTNSString
