// The normalisations of wrapper HTML that decide whether a page changed. They run over whole
// pages (a megabyte and more) on every render, so each rule is a hand-written scan that does
// exactly what its regular expression (noted above it, ICU syntax) does, without the cost of a
// regex engine trying a match at every position.
#include "app/pipeline/VTFirstChangeMarker.h"

#include "app/processing/VTTextScan.h"

#include <unicode/uchar.h>

#include <array>

namespace {

// ---- character classes, as ICU's regular expressions define them ----

struct CodePoint {
    char32_t value;
    int length;  // UTF-16 units
};

// The caller guarantees that i is inside s. A surrogate without its partner comes back as a value
// of its own with length 1, so a scan that adds length to its position still moves forward.
CodePoint codePointAt(QStringView s, qsizetype i) {
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, s[i + 1]), 2};
    return {c.unicode(), 1};
}

// Reads the code point that ends just before i, so i must be at least 1. It knows nothing of a
// caller's lower limit: a caller that has one must check that i - length does not fall below it.
CodePoint codePointBefore(QStringView s, qsizetype i) {
    const QChar c = s[i - 1];
    if (c.isLowSurrogate() && i >= 2 && s[i - 2].isHighSurrogate())
        return {QChar::surrogateToUcs4(s[i - 2], c), 2};
    return {c.unicode(), 1};
}

// \w: [\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\u200c\u200d]
bool isWord(char32_t c) {
    // Below 0x80 the class is just letters, digits and the underscore (the one ASCII character in
    // Pc), so no ICU lookup is needed there.
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    if (c == 0x200C || c == 0x200D) return true;
    if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)) return true;
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// \d: \p{Nd}
bool isDigit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// \s: \p{White_Space}
bool isSpace(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(UChar32(c));
}

// Length of the run of digits at i (0 when none).
qsizetype digitRun(QStringView s, qsizetype i) {
    qsizetype j = i;
    while (j < s.size()) {
        const CodePoint cp = codePointAt(s, j);
        if (!isDigit(cp.value)) break;
        j += cp.length;
    }
    // A length in UTF-16 units, not a count of digits: a digit outside the BMP adds 2. Callers add
    // it straight to positions.
    return j - i;
}

// Start of the run of white space that ends at i (i itself when there is none).
qsizetype spaceRunStart(QStringView s, qsizetype i, qsizetype floor) {
    qsizetype j = i;
    // Callers pass the end of their last replaced range as floor. Without this stop, white space
    // could be claimed by two matches, and Rewriter would get a range that starts before text it
    // has already passed.
    while (j > floor) {
        const CodePoint cp = codePointBefore(s, j);
        if (!isSpace(cp.value)) break;
        j -= cp.length;
    }
    return j;
}

qsizetype spaceRunEnd(QStringView s, qsizetype i) {
    qsizetype j = i;
    while (j < s.size()) {
        const CodePoint cp = codePointAt(s, j);
        if (!isSpace(cp.value)) break;
        j += cp.length;
    }
    return j;
}

char16_t lower(QChar c) {
    // Only A to Z are folded; any other character is compared as it stands.
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
}

// text[i..] starts with the lower-case ASCII word, ignoring case.
bool startsWithNoCase(QStringView text, qsizetype i, QLatin1StringView word) {
    if (i < 0 || i + word.size() > text.size()) return false;
    for (qsizetype k = 0; k < word.size(); ++k)
        if (lower(text[i + k]) != char16_t(word[k].unicode())) return false;
    return true;
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// Builds a text from an input and a list of replaced ranges, found left to right.
class Rewriter {
  public:
    // Holds a reference, so the input must outlive the Rewriter. Ranges must come in ascending
    // order without overlap, because replace copies the untouched text between m_copied and the
    // new start and then moves m_copied to the range's end.
    explicit Rewriter(const QString& input) : m_input(input) {}
    void replace(qsizetype start, qsizetype end, QStringView with) {
        if (!m_used) m_out.reserve(m_input.size());
        m_used = true;
        m_out.append(QStringView(m_input).mid(m_copied, start - m_copied));
        m_out.append(with);
        m_copied = end;
    }
    QString result() {
        // When nothing was replaced the input is returned as it is, and QString's shared data
        // makes that free of a page-sized copy.
        if (!m_used) return m_input;
        // Adds the tail behind the last replaced range to m_out itself, so result is to be called
        // once, after the last replace.
        m_out.append(QStringView(m_input).mid(m_copied));
        return m_out;
    }

  private:
    const QString& m_input;
    QString m_out;
    qsizetype m_copied = 0;
    bool m_used = false;
};

// ---- the rules of the wrapper comparison, in order ----

// (?s)<!--.*?-->  ->  ""
QString removeComments(const QString& s) {
    Rewriter out(s);
    qsizetype from = 0;
    while (true) {
        const qsizetype open = vtscan::indexOf(s, QLatin1StringView("<!--"), from);
        if (open < 0) break;
        // The search starts behind the four characters of the opening, so the dashes of "<!-->"
        // cannot serve as its own end. In "a<!--x-->b" open is 1 and close is 6; the range 1 to 9
        // goes and "ab" remains.
        const qsizetype close = vtscan::indexOf(s, QLatin1StringView("-->"), open + 4);
        // A comment that is never closed stays in the text, as the expression would not match it
        // either.
        if (close < 0) break;
        out.replace(open, close + 3, {});
        from = close + 3;
    }
    return out.result();
}

// \s+id="[^"]*"  ->  ""
QString removeIdAttributes(const QString& s) {
    Rewriter out(s);
    qsizetype from = 0, floor = 0;
    while (true) {
        const qsizetype at = vtscan::indexOfAround(s, QLatin1StringView("id=\""), 2, from);
        if (at < 0) break;
        const qsizetype start = spaceRunStart(s, at, floor);
        const qsizetype quote = s.indexOf(QLatin1Char('"'), at + 4);
        if (quote < 0) break;  // no later candidate can close either
        // At least one white-space character must stand before the name. This keeps "data-id=" and
        // the like untouched, while ' id="x"' goes together with its leading space.
        if (start < at) {
            out.replace(start, quote + 1, {});
            from = floor = quote + 1;
        } else {
            // Moves on by one character only, not past the quote, since a real match may still
            // begin inside the text just looked at.
            from = at + 1;
        }
    }
    return out.result();
}

// (?s)>\s+<  ->  "><"
QString collapseSpaceBetweenTags(const QString& s) {
    Rewriter out(s);
    static const QString kTags = QStringLiteral("><");
    qsizetype from = 0;
    while (true) {
        const qsizetype gt = s.indexOf(QLatin1Char('>'), from);
        if (gt < 0) break;
        const qsizetype end = spaceRunEnd(s, gt + 1);
        // Needs at least one white-space character and a "<" right behind the run. Text between
        // tags, as in "> word <", therefore keeps its spaces.
        if (end > gt + 1 && end < s.size() && s[end] == u'<') {
            out.replace(gt, end + 1, kTags);
            from = end + 1;
        } else {
            from = gt + 1;
        }
    }
    return out.result();
}

// \?v=\d+ and &v=\d+  ->  ""
QString removeVersionQueries(const QString& s, QLatin1StringView lead) {
    Rewriter out(s);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = vtscan::indexOf(s, lead, from);
        if (at < 0) break;
        const qsizetype digits = digitRun(s, at + lead.size());
        // Without a digit nothing is removed, so "?v=abc" stays. The match ends with the digits:
        // "?v=12a" leaves "a".
        if (digits > 0) {
            out.replace(at, at + lead.size() + digits, {});
            from = at + lead.size() + digits;
        } else {
            from = at + 1;
        }
    }
    return out.result();
}

// (\.(?:jpe?g|png|gif|svg|webp|pdf))\?(?=["'\s>])  ->  "$1"
QString removeEmptyImageQueries(const QString& s) {
    static const std::array<QLatin1StringView, 7> kExtensions = {
        QLatin1StringView(".jpeg"), QLatin1StringView(".jpg"), QLatin1StringView(".png"),
        QLatin1StringView(".gif"),  QLatin1StringView(".svg"), QLatin1StringView(".webp"),
        QLatin1StringView(".pdf")};
    Rewriter out(s);
    qsizetype from = 0, floor = 0;
    while (true) {
        const qsizetype q = s.indexOf(QLatin1Char('?'), from);
        if (q < 0) break;
        from = q + 1;
        // The rule looks ahead to a following character, so a question mark at the very end of the
        // text is kept.
        if (q + 1 >= s.size()) break;
        const QChar next = s[q + 1];
        if (!(isQuote(next) || next == u'>' || isSpace(codePointAt(s, q + 1).value))) continue;
        for (QLatin1StringView ext : kExtensions) {
            const qsizetype start = q - ext.size();
            // The comparison is case-sensitive. With floor never below 0, the test also rejects an
            // extension that would begin before the start of the text.
            if (start >= floor && QStringView(s).mid(start, ext.size()) == ext) {
                // Only the question mark is cut; the extension and the character looked at behind
                // it stay.
                out.replace(q, q + 1, {});
                floor = q + 1;
                break;
            }
        }
    }
    return out.result();
}

// (?i)\s+(?:width|height|style|loading|decoding|fetchpriority)=["'][^"']*["']  ->  ""
QString removePresentationAttributes(const QString& s) {
    static const std::array<QLatin1StringView, 6> kNames = {
        QLatin1StringView("width"),    QLatin1StringView("height"),
        QLatin1StringView("style"),    QLatin1StringView("loading"),
        QLatin1StringView("decoding"), QLatin1StringView("fetchpriority")};
    Rewriter out(s);
    qsizetype from = 0, floor = 0;
    while (true) {
        const qsizetype eq = s.indexOf(QLatin1Char('='), from);
        if (eq < 0) break;
        // Set before any test, so every path that gives up on this "=" goes on with the next one.
        from = eq + 1;
        if (eq + 1 >= s.size() || !isQuote(s[eq + 1])) continue;
        for (QLatin1StringView name : kNames) {
            const qsizetype nameAt = eq - name.size();
            // The name must begin after floor, not at it, because the match also needs a
            // white-space character between the two.
            if (nameAt <= floor || !startsWithNoCase(s, nameAt, name)) continue;
            const qsizetype start = spaceRunStart(s, nameAt, floor);
            // No white space before the name means it is the tail of a longer one, such as
            // "max-width".
            if (start == nameAt) continue;
            // Either kind of quote ends the value, whichever kind opened it, as the expression's
            // character class says.
            qsizetype close = eq + 2;
            while (close < s.size() && !isQuote(s[close])) ++close;
            if (close >= s.size()) break;
            out.replace(start, close + 1, {});
            from = floor = close + 1;
            break;
        }
    }
    return out.result();
}

// (?i)(src=["'])(?:file://[^"']*/)?([^/"'?#]+)(["'])  ->  "$1$2$3"
QString removeFileURLFolders(const QString& s) {
    Rewriter out(s);
    qsizetype from = 0;
    const qsizetype n = s.size();
    while (from + 5 <= n) {
        // Next "src=" in any case.
        qsizetype at = vtscan::indexOfAround(s, QLatin1StringView("src="), 3, from, true);
        // A match needs room for the character after "src=", which the next test reads.
        if (at >= 0 && at + 5 > n) at = -1;
        if (at < 0 || !isQuote(s[at + 4])) {
            if (at < 0) break;
            from = at + 1;
            continue;
        }
        const qsizetype valueStart = at + 5;
        qsizetype close = valueStart;
        while (close < n && !isQuote(s[close])) ++close;
        if (close >= n) {
            from = at + 1;
            continue;
        }
        const QStringView value = QStringView(s).mid(valueStart, close - valueStart);
        // True for the last part of the expression: a non-empty name without slash, question mark
        // or hash. Quotes need no test, as the value was cut at the first one.
        auto plainName = [](QStringView name) {
            if (name.isEmpty()) return false;
            for (QChar c : name)
                if (c == u'/' || c == u'?' || c == u'#') return false;
            return true;
        };
        if (startsWithNoCase(value, 0, QLatin1StringView("file://"))) {
            const qsizetype slash = value.lastIndexOf(QLatin1Char('/'));
            if (slash >= 7 && plainName(value.mid(slash + 1))) {
                out.replace(valueStart, valueStart + slash + 1, {});
                from = close + 1;
                continue;
            }
        }
        // A plain name matches the expression but would be replaced by itself, so it is only
        // stepped over. For other values the search resumes one character on.
        from = plainName(value) ? close + 1 : at + 1;
    }
    return out.result();
}

// fn(ref)?:\d+
struct FootnoteMatch {
    qsizetype start = -1, end = -1;
    bool ref = false;
};

// Returns the first match at or after from, or start -1 when there is none, which ends the
// caller's loop. The end is exclusive and serves as the next from.
FootnoteMatch nextFootnoteNumber(const QString& s, qsizetype from) {
    while (true) {
        const qsizetype at = vtscan::indexOf(s, QLatin1StringView("fn"), from);
        if (at < 0) return {};
        if (QStringView(s).mid(at + 2, 4) == QLatin1StringView("ref:")) {
            const qsizetype digits = digitRun(s, at + 6);
            if (digits > 0) return {at, at + 6 + digits, true};
        }
        if (at + 2 < s.size() && s[at + 2] == u':') {
            const qsizetype digits = digitRun(s, at + 3);
            if (digits > 0) return {at, at + 3 + digits, false};
        }
        // "fn" occurs in ordinary words too; without a colon and digits behind it the search
        // simply goes on.
        from = at + 1;
    }
}

// \w{8}-\w{4}-\w{4}-\w{4}-\w{12}, found from its first hyphen.
qsizetype identifierStartingBefore(const QString& s, qsizetype hyphen, qsizetype floor,
                                   qsizetype* end) {
    // Walks back exactly eight word characters, so of a longer word only the last eight belong to
    // the match. Running into floor, the end of the previous identifier, means no match.
    qsizetype start = hyphen;
    for (int k = 0; k < 8; ++k) {
        if (start <= floor) return -1;
        const CodePoint cp = codePointBefore(s, start);
        if (!isWord(cp.value) || start - cp.length < floor) return -1;
        start -= cp.length;
    }
    qsizetype i = hyphen;
    // The first round checks the hyphen the caller found; the others each demand a new one before
    // their group. end is written only when all four groups fit.
    for (int group : {4, 4, 4, 12}) {
        if (i >= s.size() || s[i] != u'-') return -1;
        ++i;
        for (int k = 0; k < group; ++k) {
            if (i >= s.size()) return -1;
            const CodePoint cp = codePointAt(s, i);
            if (!isWord(cp.value)) return -1;
            i += cp.length;
        }
    }
    *end = i;
    return start;
}

}  // namespace

QString VTNormalizedHTMLForDiffComparison(const QString& html) {
    if (html.isEmpty()) return html;
    // The order matters. Removing comments first joins the white space around them, so "> <!--x-->
    // <" can collapse to "><". Version queries go before empty ones because "a.png?&v=12" becomes
    // "a.png?" and only then loses its question mark.
    QString text = removeComments(html);
    text = removeIdAttributes(text);
    text = collapseSpaceBetweenTags(text);
    text = removeVersionQueries(text, QLatin1StringView("?v="));
    text = removeVersionQueries(text, QLatin1StringView("&v="));
    text = removeEmptyImageQueries(text);
    text = removePresentationAttributes(text);
    return removeFileURLFolders(text);
}

QString VTNeutralizedFootnoteIdentifiers(const QString& html,
                                         QList<VTTextReplacement>* replacements) {
    if (replacements) replacements->clear();
    if (html.isEmpty()) return html;
    static const QString kFootnote = QStringLiteral("fn:12345");
    static const QString kFootnoteRef = QStringLiteral("fnref:12345");
    static const QString kIdentifier = QStringLiteral("12345678-1234-1234-1234-123456789012");

    // Footnote numbers change the length; record where, so positions can be carried back.
    Rewriter numbers(html);
    // written is the length of the output so far and copied the input position reached. For "a
    // fn:3 b fnref:12 c" the records are output 2, length 8 for input 2, length 4, then output 13,
    // length 11 for input 9, length 8.
    qsizetype written = 0, copied = 0;
    for (FootnoteMatch m = nextFootnoteNumber(html, 0); m.start >= 0;
         m = nextFootnoteNumber(html, m.end)) {
        const QString& replacement = m.ref ? kFootnoteRef : kFootnote;
        written += m.start - copied;
        // A number that already has five digits is still replaced, but shifts nothing and needs no
        // record.
        if (replacements && replacement.size() != m.end - m.start)
            replacements->append(
                VTTextReplacement{written, replacement.size(), m.start, m.end - m.start});
        numbers.replace(m.start, m.end, replacement);
        written += replacement.size();
        copied = m.end;
    }
    const QString text = numbers.result();

    // Identifiers keep their length (36 characters), so positions stay as they are.
    Rewriter ids(text);
    qsizetype from = 0, floor = 0;
    while (true) {
        const qsizetype hyphen = text.indexOf(QLatin1Char('-'), from);
        if (hyphen < 0) break;
        qsizetype end = 0;
        const qsizetype start = identifierStartingBefore(text, hyphen, floor, &end);
        if (start >= 0) {
            ids.replace(start, end, kIdentifier);
            from = floor = end;
        } else {
            // A failed hyphen may stand just before a real identifier, as in
            // "ab-12345678-1234-...", so the next hyphen gets its own try.
            from = hyphen + 1;
        }
    }
    return ids.result();
}

// Expects the list in ascending order, as VTNeutralizedFootnoteIdentifiers fills it; an empty list
// gives the position back unchanged.
qsizetype VTPositionBeforeNeutralization(qsizetype position,
                                         const QList<VTTextReplacement>& replacements) {
    qsizetype shift = 0;
    for (const VTTextReplacement& r : replacements) {
        if (r.outputStart + r.outputLength <= position) {
            // Adds up how much longer each replacement lying wholly before the position made the
            // text. With the records of "a fn:3 b fnref:12 c", position 25 has a shift of 4 + 3
            // and goes back to 18, the "c".
            shift += r.outputLength - r.inputLength;
        } else {
            // Inside a replacement the offset is kept but capped at the original length: position
            // 9 in the first one is offset 7, capped to 4, giving 6, the end of "fn:3". A position
            // exactly at a replacement's start needs only the shift.
            if (r.outputStart < position)
                return r.inputStart + std::min(position - r.outputStart, r.inputLength);
            break;
        }
    }
    return position - shift;
}
