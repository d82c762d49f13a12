// The image markup guard: one forward scan over the text's UTF-16 units with constant
// look-ahead limits. It copies nothing until it finds a defect, so an unchanged text comes back
// as the same string.
#include "app/processing/HTMLGuards.h"
#include "app/processing/VTTextScan.h"

#include <QLatin1String>

namespace VTImageMarkupGuard {
namespace {

// The "]" is looked for within this many units after "![", so an opening that is never closed
// costs a bounded search however long its line is. An alt text that runs to the limit counts as
// unclosed even when a "]" follows.
constexpr qsizetype kAltTextLimit = 4096;
// The same bound for a "[...]" after an image: a label whose "]" lies beyond it counts as
// incomplete.
constexpr qsizetype kReferenceLabelLimit = 512;
// A closing backtick run must begin within this many units of the opening one; otherwise the
// opening run is plain text and the images after it are checked.
constexpr qsizetype kCodeSpanLimit = 2000;

const QLatin1String kUnclosedImage("<span class=\"vterrormsg\">Unclosed image</span>");
const QLatin1String kUnclosedImageLink("<span class=\"vterrormsg\">Unclosed image link</span>");
const QLatin1String kDuplicateImageLink("<span class=\"vterrormsg\">Duplicate image link</span>");

const QLatin1String kAddressEndings[] = {
    QLatin1String(".jpeg"), QLatin1String(".jpg"), QLatin1String(".png"), QLatin1String(".gif"),
    QLatin1String(".webp"), QLatin1String(".svg"), QLatin1String(".pdf"), QLatin1String(".html"),
    QLatin1String(".htm"),  QLatin1String(".com"), QLatin1String(".net"), QLatin1String(".org"),
    QLatin1String(".edu"),  QLatin1String(".io")};

// Walks the text by index and writes to m_out only at a defect. m_copied splits the source: what
// lies before it has been copied or dropped, what lies after it is still to be written. A defect
// copies the pending stretch, adds its own text and moves m_copied on. An object serves one run(),
// since this state is not reset.
class Scanner {
  public:
    explicit Scanner(const QString& text) : m_text(text), p(text.constData()), n(text.size()) {}

    QString run() {
        qsizetype i = frontMatterEnd();
        bool fenceOpen = false;
        QChar fenceChar;
        qsizetype fenceLength = 0;
        while (i < n) {
            // Fences count at a line start only, so this comes before the inline checks. image()
            // and skipCodeSpan() may return a place inside a line, where this test is false.
            if (i == 0 || isBreak(p[i - 1])) {
                qsizetype j = i, spaces = 0;
                while (j < n && p[j] == u' ' && spaces < 3) ++j, ++spaces;
                // At most three spaces were passed; with a fourth, p[j] is a space and the line is
                // not a fence.
                if (j < n && (p[j] == u'`' || p[j] == u'~')) {
                    const QChar c = p[j];
                    const qsizetype run = runLength(j, c);
                    if (run >= 3) {
                        if (!fenceOpen) {
                            fenceOpen = true;
                            fenceChar = c;
                            fenceLength = run;
                        } else if (c == fenceChar && run >= fenceLength) {
                            // A fence opened by "~~~~" is closed by four or more tildes, not by
                            // "~~~" or by backticks.
                            fenceOpen = false;
                        }
                        // The rest of a fence line is skipped too, so an "![" in it is left alone.
                        i = nextLineStart(i);
                        continue;
                    }
                }
                // A fence that is never closed keeps the remaining lines out of the check, down to
                // the end of the text.
                if (fenceOpen) {
                    i = nextLineStart(i);
                    continue;
                }
            }
            const QChar c = p[i];
            if (c == u'`') {
                i = skipCodeSpan(i);
                continue;
            }
            if (c == u'!' && i + 1 < n && p[i + 1] == u'[') {
                // image() returns an index past its argument on every path, so the loop moves
                // forward.
                i = image(i);
                continue;
            }
            ++i;
        }
        if (!m_changed) return m_text;
        // What follows the last defect is still pending and is added here.
        m_out.append(QStringView(m_text).mid(m_copied));
        return m_out;
    }

  private:
    static bool isBreak(QChar c) { return c == u'\r' || c == u'\n'; }
    static bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

    qsizetype runLength(qsizetype at, QChar c) const {
        qsizetype j = at;
        while (j < n && p[j] == c) ++j;
        return j - at;
    }

    // Backslashes standing directly before `at`.
    qsizetype backslashesBefore(qsizetype at) const {
        qsizetype k = at;
        while (k > 0 && p[k - 1] == u'\\') --k;
        return at - k;
    }

    qsizetype lineEnd(qsizetype at) const {
        while (at < n && !isBreak(p[at])) ++at;
        return at;
    }

    // After one optional carriage return and one optional line feed.
    qsizetype afterBreak(qsizetype at) const {
        if (at < n && p[at] == u'\r') ++at;
        if (at < n && p[at] == u'\n') ++at;
        return at;
    }

    // A "\r\n" pair is passed as one break. On the last line the result is n, which ends the
    // callers' loops.
    qsizetype nextLineStart(qsizetype at) const { return afterBreak(lineEnd(at)); }

    // YAML front matter: the scan starts after the first later line that is "---".
    qsizetype frontMatterEnd() const {
        if (n <= 3 || !m_text.startsWith(QLatin1String("---"))) return 0;
        qsizetype k = 3;
        // The opening line must be exactly "---" and end in a line feed, with or without a
        // carriage return before it; "---a" means no front matter.
        if (k < n && p[k] == u'\r') ++k;
        if (k >= n || p[k] != u'\n') return 0;
        qsizetype line = k + 1;
        while (line < n) {
            if (line + 3 <= n && p[line] == u'-' && p[line + 1] == u'-' && p[line + 2] == u'-') {
                qsizetype after = line + 3;
                if (after < n && p[after] == u'\r') ++after;
                // A closing "---" at the very end leaves nothing to scan.
                if (after >= n) return n;
                if (p[after] == u'\n') return after + 1;
            }
            line = nextLineStart(line);
        }
        // Without a closing line the first "---" is ordinary text, and the scan starts at 0.
        return 0;
    }

    // A code span is skipped whole; an unmatched run of backticks is plain text.
    qsizetype skipCodeSpan(qsizetype at) const {
        const qsizetype run = runLength(at, u'`');
        const qsizetype limit = std::min(n, at + run + kCodeSpanLimit);
        qsizetype k = at + run;
        while (k < limit) {
            const QChar c = p[k];
            if (isBreak(c)) {
                // A span may run over a single line break.
                const qsizetype next = afterBreak(k);
                if (next < n && isBreak(p[next])) break;  // a blank line ends the search
                k = next;
                continue;
            }
            if (c == u'`') {
                const qsizetype closing = runLength(k, u'`');
                // Only a run of equal length closes the span: in "``a`b``" the single backtick is
                // passed over and the last two end it.
                if (closing == run) return k + closing;
                k += closing;
                continue;
            }
            ++k;
        }
        // The whole run is passed, so its backticks are not tried again as a shorter opening.
        return at + run;
    }

    // A reference label "[...]" starting at `at`: the index after its "]", or -1.
    qsizetype referenceLabelEnd(qsizetype at) const {
        const qsizetype limit = std::min(n, at + 1 + kReferenceLabelLimit);
        for (qsizetype k = at + 1; k < limit; ++k) {
            const QChar c = p[k];
            if (isBreak(c)) return -1;
            // The unit after a backslash is passed over, so "\]" does not end the label.
            if (c == u'\\') {
                ++k;
                continue;
            }
            if (c == u']') return k + 1;
        }
        return -1;
    }

    // An inline address "(...)" starting at `at`, complete on its line: the index after its
    // ")", or -1.
    qsizetype inlineAddressEnd(qsizetype at) const {
        qsizetype k = at + 1;
        while (k < n && isBlank(p[k])) ++k;
        // Between angle brackets, blanks and parentheses belong to the address, and an unescaped
        // ">" ends it.
        if (k < n && p[k] == u'<') {
            ++k;
            for (;; ++k) {
                if (k >= n || isBreak(p[k])) return -1;
                if (p[k] == u'>' && backslashesBefore(k) % 2 == 0) break;
            }
            ++k;
        } else {
            // Parentheses inside the address must balance: in "(a(b)c)" the first ")" brings depth
            // back from 1 to 0 and the second one closes the address.
            int depth = 0;
            for (;; ++k) {
                if (k >= n || isBreak(p[k])) return -1;
                const QChar c = p[k];
                if (c == u'\\') {
                    ++k;
                    if (k >= n || isBreak(p[k])) return -1;
                    continue;
                }
                // After a blank, a title or the closing ")" must follow, so "(my pic.png)" ends in
                // -1.
                if (isBlank(c)) break;
                if (c == u'(') ++depth;
                if (c == u')') {
                    if (depth == 0) return k + 1;
                    --depth;
                }
            }
        }
        while (k < n && isBlank(p[k])) ++k;
        if (k < n && (p[k] == u'"' || p[k] == u'\'' || p[k] == u'(')) {
            // A title ends with the quote that opened it, or with ")" when "(" opened it.
            const QChar close = p[k] == u'(' ? QChar(u')') : p[k];
            for (++k;; ++k) {
                if (k >= n || isBreak(p[k])) return -1;
                if (p[k] == u'\\') {
                    ++k;
                    if (k >= n || isBreak(p[k])) return -1;
                    continue;
                }
                if (p[k] == close) break;
            }
            ++k;
            while (k < n && isBlank(p[k])) ++k;
        }
        if (k < n && p[k] == u')') return k + 1;
        return -1;
    }

    // What follows "]" at `at`: the index after a complete label or address, `at` when nothing
    // on the line starts one, -1 when one is started and incomplete.
    qsizetype targetEnd(qsizetype at) const {
        if (at >= n || isBreak(p[at])) return at;
        if (p[at] == u'[') return referenceLabelEnd(at);
        if (p[at] == u'(') return inlineAddressEnd(at);
        return at;
    }

    bool startsWithWebScheme(qsizetype at) const {
        const QStringView rest = QStringView(m_text).mid(at);
        return rest.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
               rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    }

    // Copies the pending source up to `upTo` and adds the message, but leaves m_copied alone: the
    // caller must set it right after, to the place where the source goes on. Without that the
    // copied stretch would be written twice.
    void writeMessage(qsizetype upTo, QLatin1String message) {
        if (!m_changed) m_out.reserve(n + 256);
        m_changed = true;
        m_out.append(QStringView(m_text).mid(m_copied, upTo - m_copied));
        m_out.append(message);
    }

    // Where an unclosed outer link's address ends: the index to insert ")" at, or -1.
    qsizetype repairPoint(qsizetype addressStart) const {
        if (addressStart >= n || isBreak(p[addressStart]) || isBlank(p[addressStart])) return -1;
        qsizetype e = addressStart;
        bool atUpper = false;
        for (; e < n && !isBreak(p[e]); ++e) {
            if (isBlank(p[e])) break;
            if (p[e] >= u'A' && p[e] <= u'Z' && e > addressStart) {
                const QStringView before = QStringView(m_text).mid(addressStart, e - addressStart);
                bool ending = false;
                for (const QLatin1String& suffix : kAddressEndings)
                    if (before.endsWith(suffix, Qt::CaseInsensitive)) ending = true;
                if (ending) {
                    atUpper = true;
                    break;
                }
            }
        }
        if (atUpper) return e;
        qsizetype k = e;
        while (k < n && isBlank(p[k])) ++k;
        return (k >= n || isBreak(p[k])) ? e : -1;
    }

    // Handles "![" at `at` and returns where the scan goes on.
    qsizetype image(qsizetype at) {
        // An odd number of backslashes escapes the "!". Two of them are an escaped backslash, so
        // "\\![" still opens an image.
        if (backslashesBefore(at) % 2 == 1) return at + 1;
        const bool linked = at > 0 && p[at - 1] == u'[' && backslashesBefore(at - 1) % 2 == 0;
        // A message written at `start` replaces the outer "[" as well, so no lone bracket is left
        // before it.
        const qsizetype start = linked ? at - 1 : at;

        // The alt text.
        qsizetype close = -1;
        const qsizetype limit = std::min(n, at + 2 + kAltTextLimit);
        for (qsizetype k = at + 2; k < limit; ++k) {
            if (isBreak(p[k])) break;
            if (p[k] == u'\\') {
                ++k;
                continue;
            }
            if (p[k] == u']') {
                close = k;
                break;
            }
        }
        if (close < 0) {
            // The message takes the place of "![" and the alt text stays as plain text: "a ![cat"
            // becomes "a ", the message and "cat".
            writeMessage(start, kUnclosedImage);
            m_copied = at + 2;
            return at + 2;
        }

        const qsizetype imageEnd = targetEnd(close + 1);
        if (imageEnd < 0) {
            // The target was started but has no end: the message replaces everything from `start`
            // to the end of the line, and the break itself stays.
            writeMessage(start, kUnclosedImage);
            m_copied = lineEnd(close + 1);
            return m_copied;
        }

        qsizetype after = imageEnd;
        if (linked) {
            const bool outerClosed = imageEnd < n && p[imageEnd] == u']';
            // When nothing after the "]" opens a target, targetEnd returns its own argument, so
            // "[![a](b)]" passes as complete.
            const qsizetype linkEnd = outerClosed ? targetEnd(imageEnd + 1) : -1;
            if (linkEnd >= 0) {
                after = linkEnd;
            } else {
                if (outerClosed && imageEnd + 1 < n && p[imageEnd + 1] == u'(') {
                    const qsizetype insertAt = repairPoint(imageEnd + 2);
                    if (insertAt >= 0) {
                        if (!m_changed) m_out.reserve(n + 256);
                        m_changed = true;
                        m_out.append(QStringView(m_text).mid(m_copied, insertAt - m_copied));
                        m_out.append(u')');
                        m_copied = insertAt;
                        return insertAt;
                    }
                }
                // Otherwise the outer "[" is left out, the image is kept whole and the message
                // follows it. This is why writeMessage, which puts its message before the resumed
                // text, is not used here.
                if (!m_changed) m_out.reserve(n + 256);
                m_changed = true;
                m_out.append(QStringView(m_text).mid(m_copied, start - m_copied));
                m_out.append(QStringView(m_text).mid(at, imageEnd - at));
                m_out.append(kUnclosedImageLink);
                m_copied = imageEnd;
                return imageEnd;
            }
        }

        // A parenthesised copy of a web address right after the image.
        if (after < n && p[after] == u'(' && startsWithWebScheme(after + 1)) {
            // The address is not compared with the image's own; a web address in parentheses
            // directly after the image is enough.
            qsizetype k = after + 1;
            while (k < n && p[k] != u')' && !isBlank(p[k]) && !isBreak(p[k])) ++k;
            if (k < n && p[k] == u')') {
                qsizetype dropEnd = k + 1;
                qsizetype second = dropEnd;
                if (second < n && p[second] == u':') {
                    ++second;
                    if (second < n && p[second] == u' ') ++second;
                    if (startsWithWebScheme(second)) {
                        while (second < n && !isBlank(p[second]) && !isBreak(p[second])) ++second;
                        dropEnd = second;
                    }
                }
                writeMessage(after, kDuplicateImageLink);
                m_copied = dropEnd;
                return dropEnd;
            }
        }
        return after;
    }

    // Held by reference, so the text must outlive the scanner; p points into the same buffer.
    const QString& m_text;
    const QChar* p;
    const qsizetype n;
    QString m_out;
    qsizetype m_copied = 0;
    // False as long as m_out is unused; run() then hands back the source.
    bool m_changed = false;
};

}  // namespace

QString guardMalformedImageMarkup(const QString& text) {
    // A null string comes back as an empty one that is not null.
    if (text.isNull()) return QStringLiteral("");
    // Found by its "!" (rare in prose): the general search stops at every "[".
    if (text.isEmpty() || vtscan::indexOfAround(text, QLatin1StringView("!["), 0) < 0) return text;
    return Scanner(text).run();
}

}  // namespace VTImageMarkupGuard
