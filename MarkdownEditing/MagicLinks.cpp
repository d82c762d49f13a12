/*
 * Builds the edits that follow, create and complete bracketed references and footnotes. command
 * turns away fenced code, then lets followOrDefine jump between a use and its definition or append
 * a missing definition; when that yields nothing, a new marker is inserted, numbered by
 * nextNumber, with its definition opened at the end of the text. tabCompletion is a separate entry
 * that extends the "]" beside the caret. No results are kept between calls: each one scans the
 * text it is given, and positions are offsets in UTF-16 units.
 */
#include "MarkdownEditing/MagicLinks.h"

#include <QChar>
#include <algorithm>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/TextScanning.h"
#include "platform/core/Regex.h"

namespace MarkdownEditing::MagicLinks {

// The bracket patterns that may match anywhere ("\[([^\]\n]+)\]\[([^\]\n]*)\]",
// "\[\^([^\]]+)\]", the numbered labels and the uses and definitions of one label) are matched
// by hand: a pattern search retries every "[" and scans on from each, quadratic on a run of
// unclosed brackets. The scans find the same matches, left to right and without overlap.

namespace {

// Ranges are positions in the whole text, not in the scanned slice; link stays empty for
// footnotes.
struct Use {
    TextRange whole;
    TextRange link;   // the text of the first brackets (references only)
    TextRange label;  // the label
};

// The first "]" (or line feed) at or after a position, for positions that only grow.
class NextStop {
  public:
    // Both marks start before begin, so the first query cannot be answered from them and has to
    // scan.
    NextStop(const QString& text, qsizetype begin, qsizetype end, bool lineFeed)
        : m_text(text), m_end(end), m_lineFeed(lineFeed), m_from(begin - 1), m_at(begin - 1) {}

    qsizetype from(qsizetype position) {
        // The last scan found no stop between m_from and m_at, so a query in that span has the
        // same answer. In "[[[a]" the query from 1 scans to 4, and those from 2 and 3 return 4 at
        // once. This keeps a run of unclosed brackets linear. When nothing is found the answer is
        // m_end, which callers must test before reading the text.
        if (position > m_from && position <= m_at) return m_at;
        qsizetype i = position;
        while (i < m_end) {
            const char16_t c = m_text[i].unicode();
            if (c == u']' || (m_lineFeed && c == u'\n')) break;
            ++i;
        }
        m_from = position;
        m_at = i;
        return i;
    }

  private:
    const QString& m_text;
    qsizetype m_end;
    bool m_lineFeed;
    qsizetype m_from;
    qsizetype m_at;
};

// Uses of the kind in text[begin, end): "\[([^\]\n]+)\]\[([^\]\n]*)\]" for references,
// "\[\^([^\]]+)\]" for footnotes.
QList<Use> usesIn(MagicLinkKind kind, const QString& s, qsizetype begin, qsizetype end) {
    QList<Use> out;
    if (kind == MagicLinkKind::reference) {
        // Two trackers, because the second brackets are looked up ahead of the first. A shared one
        // would be asked to go back and would scan the same stretch again.
        NextStop first(s, begin, end, true);
        NextStop second(s, begin, end, true);
        for (qsizetype p = begin; p < end;) {
            if (s[p] == u'[') {
                const qsizetype e1 = first.from(p + 1);
                // Requires a non-empty text and a "[" directly after its "]", still inside the
                // slice. In "[a][1]" at 0, e1 is 2 and e2 is 5, giving a whole of length 6, the
                // link at 1 and the label at 4.
                if (e1 > p + 1 && e1 + 1 < end && s[e1] == u']' && s[e1 + 1] == u'[') {
                    const qsizetype e2 = second.from(e1 + 2);
                    if (e2 < end && s[e2] == u']') {
                        out.append({TextRange(p, e2 + 1 - p), TextRange(p + 1, e1 - p - 1),
                                    TextRange(e1 + 2, e2 - e1 - 2)});
                        p = e2 + 1;
                        continue;
                    }
                }
            }
            ++p;
        }
        return out;
    }
    NextStop stops(s, begin, end, false);
    for (qsizetype p = begin; p + 1 < end;) {
        if (s[p] == u'[' && s[p + 1] == u'^') {
            const qsizetype e = stops.from(p + 2);
            // An empty label is no use, and e equal to end means the bracket is not closed within
            // the slice.
            if (e > p + 2 && e < end) {
                out.append({TextRange(p, e + 1 - p), {}, TextRange(p + 2, e - p - 2)});
                p = e + 1;
                continue;
            }
        }
        ++p;
    }
    return out;
}

// Decimal digits of any script from position p (what "\d" takes); the end of the run.
qsizetype digitsEnd(const QString& s, qsizetype p, bool* ascii) {
    *ascii = true;
    while (p < s.size()) {
        int units = 1;
        // Read as a code point, so a digit stored as a surrogate pair is stepped over whole.
        const char32_t c = TextScanning::codePointAt(s, p, &units);
        if (!TextScanning::isDecimalDigit(c)) break;
        if (c > U'9') *ascii = false;
        p += units;
    }
    return p;
}

// Decimal numbers of any length compared by value.
class LargestNumber {
  public:
    // Leading zeros go first, keeping one digit, so that a longer string is a larger number and
    // equal lengths compare digit by digit: "007" counts as "7" and loses to "12". No integer
    // conversion is involved, so long labels cannot overflow.
    void consider(QStringView digits) {
        while (digits.size() > 1 && digits[0] == u'0') digits = digits.mid(1);
        if (m_best.isNull() || digits.size() > m_best.size() ||
            (digits.size() == m_best.size() && digits.compare(m_best) > 0))
            m_best = digits;
    }
    // The decimal successor of the largest number, or "1".
    QString next() const {
        if (m_best.isNull()) return QStringLiteral("1");
        // Adds 1 by hand: trailing nines turn to zeros, then the digit before them grows or a new
        // 1 is put in front. "199" becomes "200" and "99" becomes "100".
        QString n = m_best.toString();
        qsizetype i = n.size() - 1;
        while (i >= 0 && n[i] == u'9') n[i--] = u'0';
        if (i < 0)
            n.prepend(u'1');
        else
            n[i] = QChar(n[i].unicode() + 1);
        return n;
    }

  private:
    // A view into the scanned text, which must outlive this object and stay unchanged.
    QStringView m_best;
};

// Every group of a "<open>(\d+)<close>" pattern, scanned the way a search finds them.
template <class Consider>
void numberedLabels(const QString& s, QStringView open, QStringView close, Consider consider) {
    const qsizetype n = s.size();
    qsizetype p = s.indexOf(open);
    while (p >= 0) {
        const qsizetype start = p + open.size();
        bool ascii = true;
        const qsizetype end = digitsEnd(s, start, &ascii);
        if (end > start && QStringView(s).mid(end).startsWith(close)) {
            // A group of other digits is no decimal number; the match still counts.
            if (ascii) consider(QStringView(s).mid(start, end - start));
            // A match is consumed whole and the search resumes behind it; after a miss it resumes
            // one unit further, so an opener overlapping the failed one is still tried.
            const qsizetype after = end + close.size();
            p = after < n ? s.indexOf(open, after) : -1;
        } else {
            p = s.indexOf(open, p + 1);
        }
    }
}

bool isAlphanumeric(char16_t c) {
    // The test sees one UTF-16 unit at a time, so a character outside the basic plane ends a word.
    if (QChar::isSurrogate(c)) return false;
    const QChar ch(c);
    return ch.isLetterOrNumber() || ch.isMark();
}

bool isWordCharacter(char16_t c) {
    return isAlphanumeric(c) || c == u'_' || c == u'-' || c == u'\'';
}

// What goes between a text and a definition appended to it.
QString separatorAfter(QStringView tail) {
    // The aim is a blank line before the definition; an empty text needs none. The last two units
    // are enough to decide.
    if (tail.isEmpty() || tail.endsWith(u"\n\n")) return QString();
    if (tail.endsWith(u'\n')) return QStringLiteral("\n");
    return QStringLiteral("\n\n");
}

// The last two units of a + b.
QString tailOf(const QString& a, const QString& b) {
    // Avoids joining the strings. When b is short the end of a matters: "[^1]" and "\n" give
    // "]\n", so one more line feed is needed.
    if (b.size() >= 2) return b.right(2);
    return (a.right(2) + b).right(2);
}

QString definitionOpener(MagicLinkKind kind, const QString& label) {
    return (kind == MagicLinkKind::footnote ? QStringLiteral("[^") : QStringLiteral("[")) +
           label + QStringLiteral("]: ");
}

const platform::Regex& definitionLinePattern(MagicLinkKind kind) {
    // The label class also excludes "^", so a footnote definition is not taken for a reference
    // definition.
    static const platform::Regex reference(QStringLiteral("^[ \\t]*\\[([^\\]^]+)\\]:[ \\t]*"));
    static const platform::Regex footnote(QStringLiteral("^[ \\t]*\\[\\^([^\\]]+)\\]:[ \\t]*"));
    return kind == MagicLinkKind::footnote ? footnote : reference;
}

bool isLineStartAfter(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

}  // namespace

// The result is one more than the largest number in use, so gaps are not refilled. For references,
// definitions and second brackets count but a lone "[7]" does not: "[a][2]" with a definition
// "[5]:" gives 6.
QString nextNumber(MagicLinkKind kind, const QString& text) {
    LargestNumber largest;
    auto consider = [&](QStringView digits) { largest.consider(digits); };
    if (kind == MagicLinkKind::reference) {
        numberedLabels(text, u"[", u"]:", consider);
        numberedLabels(text, u"][", u"]", consider);
    } else {
        // Every "\[\^(\d+)\]:" match is also one of "\[\^(\d+)\]".
        numberedLabels(text, u"[^", u"]", consider);
    }
    return largest.next();
}

std::optional<qsizetype> firstUse(const QString& label, MagicLinkKind kind, const QString& text) {
    const QString bracketed = (kind == MagicLinkKind::footnote ? QStringLiteral("[^")
                                                               : QStringLiteral("[")) +
                              label + u']';
    qsizetype plain = text.indexOf(bracketed);
    while (plain >= 0) {
        const qsizetype after = plain + bracketed.size();
        // A bracketed label followed by a colon is read as a definition, so the search moves on to
        // the next occurrence.
        if (after >= text.size() || text[after] != u':') break;
        plain = text.indexOf(bracketed, plain + 1);
    }
    qsizetype full = -1;
    // The full form counts even before a colon, as in "[a][1]: b". Its position is the "]" that
    // closes the text, so for "[a][1]" the result is 2, not 3.
    if (kind == MagicLinkKind::reference) full = text.indexOf(u']' + bracketed);
    if (plain < 0 && full < 0) return std::nullopt;
    if (plain < 0) return full;
    if (full < 0) return plain;
    return std::min(plain, full);
}

// Tests the needle just once per line, after leading spaces and tabs, so a label in mid-line is
// not a definition. The result is the position of the "[", not the line start.
std::optional<qsizetype> definitionLocation(const QString& label, MagicLinkKind kind,
                                            const QString& text) {
    const QString needle = (kind == MagicLinkKind::footnote ? QStringLiteral("[^")
                                                            : QStringLiteral("[")) +
                           label + QStringLiteral("]:");
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (;;) {
        qsizetype p = start;
        while (p < n && (text[p] == u' ' || text[p] == u'\t')) ++p;
        if (QStringView(text).mid(p).startsWith(needle)) return p;
        qsizetype q = p;
        while (q < n && !isLineStartAfter(text[q].unicode())) ++q;
        if (q >= n) return std::nullopt;
        // "\r\n" is stepped over as one break; otherwise the "\n" would count as a line of its
        // own.
        start = (text[q] == u'\r' && q + 1 < n && text[q + 1] == u'\n') ? q + 2 : q + 1;
        if (start >= n) return std::nullopt;
    }
}

std::optional<TextRange> wordRange(qsizetype location, const QString& text) {
    const qsizetype n = text.size();
    if (n == 0) return std::nullopt;
    qsizetype i = std::clamp<qsizetype>(location, 0, n);
    if (i == n) i = n - 1;
    // A location just behind a word still selects it: in "ab cd" location 2 is the space, so the
    // range is "ab". With no word on either side there is none.
    if (!isWordCharacter(text[i].unicode())) {
        if (i == 0 || !isWordCharacter(text[i - 1].unicode())) return std::nullopt;
        --i;
    }
    qsizetype start = i;
    while (start > 0 && isWordCharacter(text[start - 1].unicode())) --start;
    qsizetype end = i;
    while (end < n && isWordCharacter(text[end].unicode())) ++end;
    if (end == start) return std::nullopt;
    return TextRange(start, end - start);
}

// Moves forward only and stops at the narrower isAlphanumeric, unlike wordRange: from 1 in "don't"
// it stops at 3, before the apostrophe. An out-of-range location comes back unchanged.
qsizetype wordEnd(const EditingContext& context) {
    const QString& text = context.text;
    qsizetype l = context.selectedRange.location;
    if (l < 0 || l >= text.size()) return l;
    while (l < text.size() && isAlphanumeric(text[l].unicode())) ++l;
    return l;
}

// Expects the content without its indentation and afterBracket counted from there. The "]" in
// question must be the line's first, with a non-empty label before it and nothing but spaces or
// tabs behind: "[1]" with afterBracket 3 passes, "[]" does not.
bool isBareLabelLine(const QString& content, qsizetype afterBracket) {
    if (!content.startsWith(u'[') || content.startsWith(QStringLiteral("[^"))) return false;
    const qsizetype close = content.indexOf(u']');
    if (close < 2 || close != afterBracket - 1) return false;
    if (QStringView(content).mid(1, close - 1).contains(u'[')) return false;
    for (qsizetype i = afterBracket; i < content.size(); ++i)
        if (content[i] != u' ' && content[i] != u'\t') return false;
    return true;
}

std::optional<TextEdit> followOrDefine(MagicLinkKind kind, const EditingContext& context) {
    const QString& text = context.text;
    const qsizetype l = context.selectedRange.location;
    if (context.selectedRange.length >= 1) return std::nullopt;
    const LineInfo line = LineHelpers::lineInfo(text, l);
    const qsizetype lineStart = line.range.location;

    // A definition line is tried first, so its own brackets are not searched for uses. Without a
    // use anywhere the result is none.
    if (const auto m = definitionLinePattern(kind).firstMatch(line.content); m && m->hasGroup(1)) {
        const auto use = firstUse(m->captured(line.content, 1), kind, text);
        if (!use) return std::nullopt;
        return TextEdit::moveCaret(*use);
    }

    const QList<Use> uses = usesIn(kind, text, lineStart, lineStart + line.content.size());
    for (const Use& use : uses) {
        // Both ends are inclusive, so a caret right behind the "]" counts. At 4 in "[^1][^2]" both
        // uses touch the caret and the earlier one wins.
        if (!(use.whole.location <= l && l <= use.whole.end())) continue;
        QString label = text.mid(use.label.location, use.label.length);
        // A collapsed reference ("[text][]") is labelled by its text; a missing definition
        // is made with that label.
        if (kind == MagicLinkKind::reference && label.isEmpty())
            label = text.mid(use.link.location, use.link.length);
        if (const auto definition = definitionLocation(label, kind, text))
            return TextEdit::moveCaret(*definition);
        const QString appended = separatorAfter(QStringView(text).right(2)) +
                                 definitionOpener(kind, label);
        const QString replacement = text + appended;
        // The caret goes to the very end, behind the "]: ", ready for the definition's text.
        return TextEdit(TextRange(0, text.size()), replacement, TextRange(replacement.size(), 0));
    }
    return std::nullopt;
}

// Wraps the selection, else the word at the caret, else nothing, which gives "[][1]". "see word"
// with the caret at 5 becomes "see [word][1]", a blank line and "[1]: ", with the caret at the
// end.
std::optional<TextEdit> insertReference(const EditingContext& context) {
    const QString& text = context.text;
    const TextRange selection = context.selectedRange;
    TextRange range(selection.location, 0);
    if (selection.length >= 1)
        range = selection;
    else if (const auto word = wordRange(selection.location, text))
        range = *word;
    // wordRange clamps its location but the fallback range and the selection do not, so bounds are
    // checked before slicing.
    if (range.location < 0 || range.end() > text.size()) return std::nullopt;
    const QString number = nextNumber(MagicLinkKind::reference, text);
    const QString marker = u'[' + text.mid(range.location, range.length) + QStringLiteral("][") +
                           number + u']';
    const QString after = text.mid(range.end());
    const QString replacement =
        marker + after + separatorAfter(tailOf(marker, after)) +
        definitionOpener(MagicLinkKind::reference, number);
    return TextEdit(TextRange(range.location, text.size() - range.location), replacement,
                    TextRange(range.location + replacement.size(), 0));
}

// Without a selection the marker goes behind the current word and the caret to the new definition.
// A selection moves into the note and the marker takes its place, the caret staying behind the
// marker: "a big b" with "big" selected becomes "a [^1] b" plus "[^1]: big", with the caret at 6.
TextEdit insertFootnote(const EditingContext& context) {
    const QString& text = context.text;
    const TextRange selection = context.selectedRange;
    const QString number = nextNumber(MagicLinkKind::footnote, text);
    const QString marker = QStringLiteral("[^") + number + u']';
    if (selection.length <= 0) {
        const qsizetype p = wordEnd(context);
        const QString after = text.mid(p);
        const QString replacement = marker + after + separatorAfter(tailOf(marker, after)) +
                                    definitionOpener(MagicLinkKind::footnote, number);
        return TextEdit(TextRange(p, text.size() - p), replacement,
                        TextRange(p + replacement.size(), 0));
    }
    const qsizetype l = selection.location;
    const QString note = context.selectedText();
    const QString after = selection.end() <= text.size() ? text.mid(selection.end()) : QString();
    const QString replacement = marker + after + separatorAfter(tailOf(marker, after)) +
                                definitionOpener(MagicLinkKind::footnote, number) + note;
    return TextEdit(TextRange(l, text.size() - l), replacement, TextRange(l + marker.size(), 0));
}

std::optional<TextEdit> command(MagicLinkKind kind, const EditingContext& context) {
    if (LineHelpers::isInsideFencedCode(context.text, context.selectedRange.location))
        return std::nullopt;
    // Following comes before inserting; otherwise a call on an existing use would nest a new
    // marker in it.
    if (auto edit = followOrDefine(kind, context)) return edit;
    if (kind == MagicLinkKind::footnote) return insertFootnote(context);
    return insertReference(context);
}

std::optional<TextEdit> tabCompletion(const EditingContext& context, bool backward) {
    const QString& text = context.text;
    const qsizetype n = text.size();
    const qsizetype l = context.selectedRange.location;
    if (n == 0) return std::nullopt;
    qsizetype a = -1;
    // A "]" before the caret wins over one after it; either way a ends up just behind the bracket.
    if (l > 0 && l <= n && text[l - 1] == u']')
        a = l;
    else if (l >= 0 && l < n && text[l] == u']')
        a = l + 1;
    if (a < 0) return std::nullopt;
    if (backward) {
        // The new selection covers the seven units between the parentheses, so typing replaces
        // them.
        return TextEdit(TextRange(a, 0), QStringLiteral("(http://)"), TextRange(a + 1, 7));
    }
    // Looked up from the bracket itself, since a may already be the end of the text.
    const LineInfo line = LineHelpers::lineInfo(text, a - 1);
    const qsizetype contentStart = line.range.location + line.indent.size();
    // A label alone on its line is continued as a definition; any other bracket gets an empty
    // second pair, the collapsed form that followOrDefine labels by its text.
    if (isBareLabelLine(line.content.mid(line.indent.size()), a - contentStart))
        return TextEdit::insertion(QStringLiteral(": http://"), a, 2);
    return TextEdit::insertion(QStringLiteral("[]"), a, 1);
}

}  // namespace MarkdownEditing::MagicLinks
