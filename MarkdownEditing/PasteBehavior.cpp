/*
 * Works out how pasted text should replace the selection or enter at the caret, and returns that
 * as an edit without touching the document. The three entry points are independent and keep no
 * state: each tests whether it applies, then builds a range, a replacement and an empty selection
 * just after the new text. The URL route validates the string first and then scans around the
 * caret to choose its form. The list route splits the text, infers the indentation unit it came
 * with, and rebuilds the lines in the unit of the receiving document.
 */
#include "MarkdownEditing/PasteBehavior.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/TextScanning.h"
#include "platform/core/TextBreaks.h"

namespace MarkdownEditing::PasteBehavior {

namespace {

bool isSchemeCharacter(char32_t c, bool first) {
    if (QChar::isLetter(c)) return true;
    if (first) return false;
    return TextScanning::isDecimalDigit(c) || c == U'+' || c == U'-' || c == U'.';
}

// The caret line before the caret, without trailing white space, ends with "]:".
bool followsReferenceLabel(const QString& text, qsizetype caret) {
    const qsizetype start = LineHelpers::lineRange(text, caret).location;
    qsizetype end = caret;
    while (end > start) {
        qsizetype at = end - 1;
        // Steps over both halves of a surrogate pair, so that codePointAt reads a whole character
        // and end never lands inside one.
        if (at > start && QChar::isLowSurrogate(text[at].unicode()) &&
            QChar::isHighSurrogate(text[at - 1].unicode()))
            --at;
        if (!TextScanning::isWhitespaceOrNewline(TextScanning::codePointAt(text, at))) break;
        end = at;
    }
    // The length test keeps both look-backs on the caret's line. For "[a]: " with the caret at 5,
    // end moves back to 4, and units 3 and 2 are ":" and "]".
    return end - start >= 2 && text[end - 1] == u':' && text[end - 2] == u']';
}

// Backwards from the caret a "(" comes before any ")" or line feed, and forwards a ")" before
// any "(" or line feed.
bool insideParentheses(const QString& text, qsizetype caret) {
    bool opened = false;
    for (qsizetype i = caret - 1; i >= 0; --i) {
        const char16_t c = text[i].unicode();
        if (c == u'(') {
            opened = true;
            break;
        }
        if (c == u')' || c == u'\n') return false;
    }
    if (!opened) return false;
    // Starts at the caret itself: in "[x]()" with the caret at 4, the "(" is unit 3 and the ")" is
    // unit 4.
    for (qsizetype i = caret; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u')') return true;
        if (c == u'(' || c == u'\n') return false;
    }
    return false;
}

bool isLineBreak(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Lines split at every line-break character; CR LF is one break.
QStringList splitLines(const QString& s) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (!isLineBreak(c)) continue;
        lines.append(s.mid(start, i - start));
        if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // The remainder is added even when empty, so "a\n" gives "a" and "", and joining the lines
    // again keeps the final break.
    lines.append(s.mid(start));
    return lines;
}

QString targetUnit(const EditingContext& context) {
    const auto& mode = context.style.indentMode;
    using Kind = MarkdownEditingStyle::IndentMode::Kind;
    // At least one space is used, even if the configured count is zero or negative.
    if (mode.kind() == Kind::spaces) return QString(std::max(1, mode.count()), u' ');
    if (mode.kind() == Kind::tabs) return QStringLiteral("\t");
    const QString detected = LineHelpers::detectIndentUnit(
        context.text, std::clamp<qsizetype>(context.selectedRange.location, 0, context.length()));
    return detected.isEmpty() ? QStringLiteral("\t") : detected;
}

// The unit the pasted lines are indented with, voted by every indented line.
QString sourceUnit(const QStringList& lines) {
    // One tab in a run makes it a tab vote. Runs of odd width, such as 1 or 3 spaces, have no
    // vote; ties go to tabs first, then to four spaces.
    int tabs = 0, four = 0, two = 0;
    for (const QString& line : lines) {
        const QString run = LineHelpers::leadingWhitespace(line);
        if (run.isEmpty()) continue;
        if (run.contains(u'\t'))
            ++tabs;
        else if (run.size() % 4 == 0)
            ++four;
        else if (run.size() % 4 == 2)
            ++two;
    }
    if (tabs > 0 && tabs >= four && tabs >= two) return QStringLiteral("\t");
    if (four > 0 && four >= two) return QStringLiteral("    ");
    if (two > 0) return QStringLiteral("  ");
    return QStringLiteral("\t");
}

// Partial levels round down: with a tab unit, a tab and four spaces make level 2; with a unit of
// four spaces, a run of six makes level 1. The unit must not be empty, since its size is the
// divisor; sourceUnit returns no empty string.
qsizetype nestingLevel(const QString& run, const QString& unit) {
    if (unit == u"\t") {
        const qsizetype tabs = run.count(u'\t');
        return tabs + (run.size() - tabs) / 4;
    }
    return run.size() / unit.size();
}

}  // namespace

bool isURL(const QString& text) {
    // Tested before parsing because QUrl's tolerant mode encodes spaces rather than refusing them,
    // which could let prose such as "note: buy milk" through with "note" as its scheme.
    if (text.contains(u' ') && !text.contains(QStringLiteral("%20"))) return false;
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme();
    if (scheme.isEmpty()) return false;
    for (qsizetype i = 0; i < scheme.size();) {
        int units = 1;
        const char32_t c = TextScanning::codePointAt(scheme, i, &units);
        if (!isSchemeCharacter(c, i == 0)) return false;
        i += units;
    }
    // "https:" has 6 characters, not more than 5 + 1, so a scheme with nothing behind it is
    // refused.
    return platform::TextBreaks::characterCount(text) > scheme.size() + 1;
}

std::optional<TextEdit> urlPaste(const QString& pasted, const EditingContext& context) {
    const QString url = pasted.trimmed();
    if (!isURL(url)) return std::nullopt;
    const TextRange selection = context.selectedRange;
    if (selection.length > 0) {
        const QString replacement =
            u'[' + context.selectedText() + QStringLiteral("](") + url + u')';
        return TextEdit(selection, replacement,
                        TextRange(selection.location + replacement.size(), 0));
    }
    // Both scans index the text from this position, so it has to lie within the text.
    const qsizetype caret = std::clamp<qsizetype>(selection.location, 0, context.length());
    const bool bare =
        followsReferenceLabel(context.text, caret) || insideParentheses(context.text, caret);
    const QString replacement = bare ? url : u'<' + url + u'>';
    return TextEdit(TextRange(selection.location, 0), replacement,
                    TextRange(selection.location + replacement.size(), 0));
}

std::optional<TextEdit> listPaste(const QString& pasted, const EditingContext& context) {
    const QStringList lines = splitLines(pasted);
    qsizetype listLines = 0;
    for (const QString& line : lines)
        if (LineHelpers::listMatch(line)) ++listLines;
    if (listLines == 0) return std::nullopt;
    // The halving is integer division, so two items among five lines are enough. Empty lines count
    // towards the total, including the one after a final line break.
    if (lines.size() != 1 && listLines < lines.size() / 2) return std::nullopt;

    const QString target = targetUnit(context);
    const QString source = sourceUnit(lines);
    const TextRange selection = context.selectedRange;
    const LineInfo caretLine = LineHelpers::lineInfo(context.text, selection.location);
    const QString& base = caretLine.indent;
    const bool caretOnItem = LineHelpers::listMatch(caretLine.content).has_value();

    QStringList rewritten;
    rewritten.reserve(lines.size());
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QString& line = lines[k];
        // Empty lines stay empty instead of receiving the base indentation as trailing white
        // space.
        if (line.isEmpty()) {
            rewritten.append(QString());
            continue;
        }
        const QString run = LineHelpers::leadingWhitespace(line);
        const QString rest = line.mid(run.size());
        // The first pasted item takes the level of the caret's item, whatever indentation it was
        // copied with. Later lines keep their own depth on top of the base: with a base of one tab
        // and a tab as target, "- a" followed by "  - b" becomes one tab before "- a" and two
        // before "- b".
        if (k == 0 && caretOnItem && LineHelpers::listMatch(line)) {
            rewritten.append(base + rest);
        } else {
            rewritten.append(base + target.repeated(nestingLevel(run, source)) + rest);
        }
    }
    const QString replacement = rewritten.join(u'\n');

    TextRange range(selection.location, 0);
    // A selection takes precedence; the caret line's content range is used only when nothing is
    // selected.
    if (selection.length > 0)
        range = selection;
    else if (caretOnItem)
        range = caretLine.contentRange();
    return TextEdit(range, replacement, TextRange(range.location + replacement.size(), 0));
}

std::optional<TextEdit> blockquotePaste(const QString& pasted, const EditingContext& context) {
    if (!pasted.contains(u'\n')) return std::nullopt;
    const TextRange selection = context.selectedRange;
    const LineInfo caretLine = LineHelpers::lineInfo(context.text, selection.location);
    const auto quote = LineHelpers::blockquotePrefix(caretLine.content);
    if (!quote) return std::nullopt;
    QStringList pieces = pasted.split(u'\n');
    if (pieces.size() < 2) return std::nullopt;
    // Starts at the second piece because the first continues the caret's line, which already has
    // its prefix. With the prefix "> ", pasting "x\ny" inserts "x\n> y"; a final line feed leaves
    // a last line holding just the prefix.
    for (qsizetype k = 1; k < pieces.size(); ++k) pieces[k].prepend(quote->prefix);
    const QString replacement = pieces.join(u'\n');
    return TextEdit(selection, replacement, TextRange(selection.location + replacement.size(), 0));
}

}  // namespace MarkdownEditing::PasteBehavior
