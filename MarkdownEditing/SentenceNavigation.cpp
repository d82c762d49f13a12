/*
 * Sentence breaks become caret moves here. One shared walk reports the first visible character of
 * each sentence, and the two movers end it early once later starts cannot matter. Their results
 * are edits that replace an empty range with nothing and only place the caret. Nothing is cached,
 * so each call breaks the text again from the top.
 */
#include "MarkdownEditing/SentenceNavigation.h"

#include <QLocale>
#include <algorithm>
#include <functional>

#include "MarkdownEditing/TextScanning.h"
#include "platform/core/TextBreaks.h"

namespace MarkdownEditing::SentenceNavigation {

namespace {

QString currentLocale() {
    return QLocale().name();
}

// Calls fn with each sentence start in order until it returns false.
void forEachStart(const QString& text, const QString& locale,
                  const std::function<bool(qsizetype)>& fn) {
    if (text.isEmpty()) return;
    platform::TextBreaks::enumerate(
        text, platform::TextBreaks::Unit::Sentence,
        [&](const platform::TextBreaks::Segment& s) {
            // A segment may open with white space: for "  Hi." starting at 0 the reported start is
            // 2.
            qsizetype i = s.start;
            while (i < s.end()) {
                int units = 1;
                const char32_t c = TextScanning::codePointAt(text, i, &units);
                if (!TextScanning::isWhitespaceOrNewline(c)) break;
                i += units;
            }
            if (i >= s.end()) return true;  // only white space
            return fn(i);
        },
        locale.isEmpty() ? currentLocale() : locale);
}

TextEdit caretAt(qsizetype location) {
    return TextEdit(TextRange(location, 0), QString(), TextRange(location, 0));
}

}  // namespace

QList<qsizetype> sentenceStarts(const QString& text, const QString& locale) {
    QList<qsizetype> starts;
    forEachStart(text, locale, [&](qsizetype start) {
        starts.append(start);
        return true;
    });
    return starts;
}

std::optional<TextEdit> nextSentence(const EditingContext& context) {
    const qsizetype length = context.text.size();
    const TextRange sel = context.selectedRange;
    // A selection is left from its end. In "One. Two." the starts are 0 and 5: a caret at 0 goes
    // to 5, and a caret at 5 gets none, since a start equal to p is skipped.
    const qsizetype p = std::min(length, sel.length > 0 ? sel.end() : sel.location);
    std::optional<qsizetype> target;
    forEachStart(context.text, QString(), [&](qsizetype start) {
        if (start <= p) return true;
        target = start;
        return false;
    });
    if (!target) return std::nullopt;
    return caretAt(*target);
}

std::optional<TextEdit> previousSentence(const EditingContext& context) {
    const qsizetype p = std::min(context.text.size(), std::max<qsizetype>(context.selectedRange.location, 0));
    // The last start at or before the caret, and the one before it.
    std::optional<qsizetype> last;
    std::optional<qsizetype> beforeLast;
    forEachStart(context.text, QString(), [&](qsizetype start) {
        if (start > p) return false;
        beforeLast = last;
        last = start;
        return true;
    });
    if (!last) return std::nullopt;
    // With starts 0 and 5, a caret at 7 goes to 5, a caret at 5 goes to 0, and a caret at 0 gets
    // none.
    if (*last < p) return caretAt(*last);
    if (!beforeLast) return std::nullopt;
    return caretAt(*beforeLast);
}

}  // namespace MarkdownEditing::SentenceNavigation
