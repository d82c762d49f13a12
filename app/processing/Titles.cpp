/*
 * Guesses a title from the start of a document. The text is cut to kTitleScanLimit, its line ends
 * unified and its comments removed; the lines then go to one of three readings: front matter
 * between dashes, a block of key lines, or the general scan in scanForTitle. Both metadata
 * readings fall back to that scan when they yield no title. Scanned titles pass through
 * vt_plainTitleFromMarkdownLine and then vt_truncatedTitle, while metadata titles go straight to
 * truncation, so Markdown in them stays.
 */
#include "app/processing/Titles.h"

#include "app/processing/TextScanning.h"
#include "app/processing/TextHelpers.h"
#include "platform/core/Regex.h"

#include <QStringList>

using platform::Regex;

namespace VTNSString {
namespace {

// Counted in UTF-16 units. A comment or front matter block that opens before this point but closes
// after it counts as unclosed and is read as ordinary text.
constexpr qsizetype kTitleScanLimit = 20000;

// Drops a high surrogate left alone by a cut.
QString leftWhole(const QString& text, qsizetype n) {
    if (text.size() <= n) return text;
    // With "a" followed by an emoji and n = 2, text[1] is the emoji's high surrogate, so n becomes
    // 1 and only "a" is kept.
    if (n > 0 && text[n - 1].isHighSurrogate()) --n;
    return text.left(n);
}

// Every "<!--...-->" removed, as the lazy comment pattern does: once no "-->" follows an
// opener, no later opener can close either, so the search ends there.
QString withoutHTMLComments(const QString& text) {
    QString out;
    qsizetype last = 0;
    qsizetype open = text.indexOf(QLatin1String("<!--"));
    while (open >= 0) {
        // Starting four characters on keeps the opener's own hyphens out of the closer, so "<!-->"
        // alone stays open. Line breaks inside a comment go with it, which joins the text on both
        // sides into one line.
        const qsizetype close = text.indexOf(QLatin1String("-->"), open + 4);
        if (close < 0) break;
        out.append(QStringView(text).mid(last, open - last));
        last = close + 3;
        open = text.indexOf(QLatin1String("<!--"), last);
    }
    if (last == 0) return text;
    out.append(QStringView(text).mid(last));
    return out;
}

// The key class holds no colon, so the first colon ends the key: "title: A: B" gives "title" and
// "A: B". Indented lines do not match, which keeps nested front matter keys out.
const Regex& keyLine() {
    static const Regex re(QStringLiteral(R"(^([A-Za-z][\w \-]*):\s*(.*)$)"));
    return re;
}

// The value of a "title:" line, without surrounding quotes; none for other lines and empty
// values.
std::optional<QString> titleFromLine(const QString& line) {
    const auto m = keyLine().firstMatch(line);
    if (!m || m->captured(line, 1).compare(QLatin1String("title"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    QString value = trim(m->captured(line, 2));
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first) {
            value = value.mid(1, value.size() - 2);
        }
    }
    if (value.isEmpty()) return std::nullopt;
    return value;
}

// Gives the first level-one heading that has text; the first usable ordinary line is only
// remembered for when no such heading follows. "Intro" above "# Real" therefore gives "Real".
std::optional<QString> scanForTitle(const QStringList& lines, qsizetype from, qsizetype maxLength) {
    static const Regex fence(QStringLiteral(R"(^ {0,3}(`{3,}|~{3,}))"));
    static const Regex heading(QStringLiteral(R"(^ {0,3}#[ \t]+(.+?)(?:[ \t]+#+)?[ \t]*$)"));
    static const Regex underline(QStringLiteral(R"(^ {0,3}=+[ \t]*$)"));
    static const Regex blockStart(QStringLiteral(R"(^ {0,3}(?:[>#*+-]|\d+[.)])\s)"));
    static const Regex htmlHeading(QStringLiteral(R"((?i)<h1\b[^>]*>(.*?)</h1>)"));
    static const Regex rule(QStringLiteral(R"(^ {0,3}(?:[-*_][ \t]*){3,}$)"));
    static const Regex tableSeparator(QStringLiteral(R"(^[\s|:-]+$)"));

    QString openFence;
    std::optional<QString> candidate;
    for (qsizetype k = from; k < lines.size(); ++k) {
        const QString& line = lines[k];
        const auto fenceMatch = fence.firstMatch(line);
        if (!openFence.isEmpty()) {
            // Only a run of the same character, at least as long as the opener, closes a fence; an
            // unclosed fence hides the remaining lines.
            if (fenceMatch && fenceMatch->captured(line, 1).startsWith(openFence)) {
                openFence.clear();
            }
            continue;
        }
        if (fenceMatch) {
            openFence = fenceMatch->captured(line, 1);
            continue;
        }
        if (trim(line).isEmpty()) continue;

        std::optional<QString> headingText;
        if (const auto m = heading.firstMatch(line)) {
            headingText = m->captured(line, 1);
        } else if (const auto h = htmlHeading.firstMatch(line)) {
            headingText = h->captured(line, 1);
        } else if (k + 1 < lines.size() && underline.hasMatch(lines[k + 1]) &&
                   !blockStart.hasMatch(line)) {
            headingText = line;
        }
        if (headingText) {
            const QString plain = vt_plainTitleFromMarkdownLine(*headingText);
            if (!plain.isEmpty()) return vt_truncatedTitle(plain, maxLength);
        }
        // Rules and table separator rows are kept out here because "---" would survive the
        // plain-text step. "## Part" fails the heading pattern but can still become the candidate,
        // as "Part".
        if (!candidate && !rule.hasMatch(line) && !tableSeparator.hasMatch(line)) {
            const QString plain = vt_plainTitleFromMarkdownLine(line);
            if (!plain.isEmpty()) candidate = plain;
        }
    }
    if (!candidate) return std::nullopt;
    return vt_truncatedTitle(*candidate, maxLength);
}

}  // namespace

std::optional<QString> stringByGuessingTitleWithMaxLength(const QString& text,
                                                          qsizetype maxLength) {
    QString head = leftWhole(text, kTitleScanLimit);
    if (head.contains(QLatin1Char('\r'))) {
        // Pairs go first: replacing each "\r" first would turn "\r\n" into two breaks, and the
        // blank line between them would end a metadata block after its first line.
        head.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        head.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    const QStringList lines = withoutHTMLComments(head).split(QLatin1Char('\n'));

    qsizetype i = 0;
    while (i < lines.size() && trim(lines[i]).isEmpty()) ++i;
    if (i == lines.size()) return scanForTitle(lines, i, maxLength);

    static const Regex frontMatterOpen(QStringLiteral(R"(^---\s*$)"));
    static const Regex frontMatterClose(QStringLiteral(R"(^(?:---|\.\.\.)\s*$)"));
    static const Regex continuation(QStringLiteral(R"(^(?: {4}|\t))"));

    if (frontMatterOpen.hasMatch(lines[i])) {
        if (i + 1 == lines.size()) return scanForTitle(lines, i, maxLength);
        if (frontMatterClose.hasMatch(lines[i + 1])) return scanForTitle(lines, i + 2, maxLength);
        std::optional<QString> title;
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            if (frontMatterClose.hasMatch(lines[j])) {
                if (title) return vt_truncatedTitle(*title, maxLength);
                return scanForTitle(lines, j + 1, maxLength);
            }
            // The last title with a value wins; an empty "title:" does not clear an earlier one.
            // What is found counts only once the block closes.
            if (auto t = titleFromLine(lines[j])) title = t;
        }
        // Never closed: ordinary text after all.
        return scanForTitle(lines, i, maxLength);
    }

    if (keyLine().hasMatch(lines[i])) {
        std::optional<QString> title;
        qsizetype j = i;
        for (; j < lines.size(); ++j) {
            const QString& line = lines[j];
            if (trim(line).isEmpty()) break;
            if (keyLine().hasMatch(line)) {
                if (auto t = titleFromLine(line)) title = t;
                continue;
            }
            if (continuation.hasMatch(line)) continue;
            // A line that is neither: this was no metadata block.
            return scanForTitle(lines, i, maxLength);
        }
        if (title) return vt_truncatedTitle(*title, maxLength);
        // A single key line such as "Note: hello" is scanned as text and can itself become the
        // title. A longer block without a title is skipped, and the scan starts at its end.
        return scanForTitle(lines, j <= i + 1 ? i : j, maxLength);
    }

    return scanForTitle(lines, i, maxLength);
}

QString vt_plainTitleFromMarkdownLine(const QString& line) {
    struct Step {
        Regex re;
        QString templ;
    };
    // The order matters. Images go before links, or "![a](b)" would be reduced to "!a". Block
    // markers go in one match, so "> - [x] Buy milk" becomes "Buy milk". Underscores are removed
    // only at the edge of a word, which keeps "snake_case" whole. White space is collapsed last
    // because the earlier removals can leave double gaps.
    static const QList<Step> steps = {
        {Regex(QStringLiteral(R"(!\[[^\]]*\]\([^)]*\))")), QString()},
        {Regex(QStringLiteral(R"(\[\[(?:[^\]|]*\|)?([^\]]+)\]\])")), QStringLiteral("$1")},
        {Regex(QStringLiteral(R"(\[([^\]]+)\]\([^)]*\))")), QStringLiteral("$1")},
        {Regex(QStringLiteral(R"(\[([^\]]+)\]\[[^\]]*\])")), QStringLiteral("$1")},
        {Regex(QStringLiteral(R"(<[^>]+>)")), QString()},
        {Regex(QStringLiteral(R"(^\s*(?:>\s*)*(?:[-*+]\s+|\d+[.)]\s+)?(?:\[[ xX]\]\s+)?#*\s*)")),
         QString()},
        {Regex(QStringLiteral(R"(\*+|`+|~~|(?<!\w)_+|_+(?!\w))")), QString()},
        {Regex(QStringLiteral(R"(\\([\\`*_{}\[\]()#+.!|-]))")), QStringLiteral("$1")},
        {Regex(QStringLiteral(R"(\s+)")), QStringLiteral(" ")},
    };
    QString text = line;
    for (const Step& step : steps) {
        if (step.re.isValid()) text = step.re.replaceAll(text, step.templ);
    }
    return trim(text);
}

std::optional<QString> vt_truncatedTitle(const QString& title, qsizetype maxLength) {
    QString kept = title;
    if (kept.size() > maxLength) {
        // QString::left returns the whole string for a negative count, hence the clamp to 0.
        kept = leftWhole(kept, qMax<qsizetype>(maxLength, 0));
        const qsizetype space = kept.lastIndexOf(QLatin1Char(' '));
        // With maxLength 10, "Hello brave world" is cut to "Hello brav"; its space at 5 is not
        // below 10 / 2, so "Hello" remains. "Hi extraordinary" stays "Hi extraor", as its space at
        // 2 is too early.
        if (space >= 0 && space >= maxLength / 2) kept.truncate(space);
    }
    auto isTrimmed = [](QChar c) {
        return scanning::isBlank(c) || c == u',' || c == u';' || c == u':' || c == u'-';
    };
    qsizetype start = 0;
    qsizetype end = kept.size();
    while (start < end && isTrimmed(kept[start])) ++start;
    while (end > start && isTrimmed(kept[end - 1])) --end;
    if (start == end) return std::nullopt;
    return kept.mid(start, end - start);
}

}  // namespace VTNSString
