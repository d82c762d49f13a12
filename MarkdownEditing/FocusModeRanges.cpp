/*
 * Converts focus modes to and from their names and finds the text range a mode keeps in focus.
 * range() turns away off and the empty text, clamps the location to an existing unit and passes it
 * to sentenceRange or paragraphRange. The sentence search itself falls back to the paragraph, so a
 * non-empty text always yields a range for both modes. Locations and lengths count UTF-16 units.
 */
#include "MarkdownEditing/FocusModeRanges.h"

#include <QLocale>
#include <algorithm>

#include "platform/core/TextBreaks.h"

namespace MarkdownEditing {

QString rawValue(MarkdownFocusMode mode) {
    switch (mode) {
    case MarkdownFocusMode::off: return QStringLiteral("off");
    case MarkdownFocusMode::sentence: return QStringLiteral("sentence");
    case MarkdownFocusMode::paragraph: return QStringLiteral("paragraph");
    }
    // Reached only by a value outside the enum; the switch has no default.
    return {};
}

// The match is exact, including case: "sentence" is found, the title "Sentence" is not.
std::optional<MarkdownFocusMode> focusModeFromRawValue(const QString& raw) {
    for (MarkdownFocusMode mode : allFocusModes())
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

QString title(MarkdownFocusMode mode) {
    switch (mode) {
    case MarkdownFocusMode::off: return QStringLiteral("Off");
    case MarkdownFocusMode::sentence: return QStringLiteral("Sentence");
    case MarkdownFocusMode::paragraph: return QStringLiteral("Paragraph");
    }
    return {};
}

// focusModeFromRawValue searches this list, so a new mode must be added here to be read back from
// its name.
QList<MarkdownFocusMode> allFocusModes() {
    return {MarkdownFocusMode::off, MarkdownFocusMode::sentence, MarkdownFocusMode::paragraph};
}

namespace FocusModeRanges {

namespace {

bool isParagraphEnd(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2029; }

// The text must not be empty: the upper bound would be -1, below the lower one, which std::clamp
// does not allow. Both callers test for that first.
qsizetype clampLocation(const QString& text, qsizetype location) {
    return std::clamp<qsizetype>(location, 0, text.size() - 1);
}

}  // namespace

TextRange paragraphRange(const QString& text, qsizetype location) {
    const qsizetype length = text.size();
    // The end of the text is allowed here, unlike in clampLocation: for "a\n" location 2 gives the
    // empty range (2, 0), while range() clamps to 1 and gets (0, 2).
    const qsizetype loc = std::clamp<qsizetype>(location, 0, length);
    qsizetype start = loc;
    // Between CR and LF the start steps back over the pair. In "a\r\nb" location 2 gives (0, 3);
    // without the step the CR would count as the end of an earlier paragraph and leave only the
    // LF.
    if (start > 0 && start < length && text[start] == u'\n' && text[start - 1] == u'\r') --start;
    while (start > 0 && !isParagraphEnd(text[start - 1].unicode())) --start;
    qsizetype end = loc;
    while (end < length && !isParagraphEnd(text[end].unicode())) ++end;
    if (end < length) end += (text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n') ? 2 : 1;
    return TextRange(start, end - start);
}

TextRange sentenceRange(const QString& text, qsizetype location) {
    if (text.isEmpty()) return TextRange(0, 0);
    const qsizetype loc = clampLocation(text, location);
    std::optional<TextRange> found;
    platform::TextBreaks::enumerate(
        text, platform::TextBreaks::Unit::Sentence,
        [&](const platform::TextBreaks::Segment& s) {
            if (s.start <= loc && loc < s.start + s.length) {
                found = TextRange(s.start, s.length);
                return false;
            }
            // Segments that start behind the location cannot hold it, so the walk need not read
            // the rest of the text.
            return s.start <= loc;
        },
        QLocale().name());
    return found ? *found : paragraphRange(text, loc);
}

std::optional<TextRange> range(MarkdownFocusMode mode, const QString& text, qsizetype location) {
    if (mode == MarkdownFocusMode::off || text.isEmpty()) return std::nullopt;
    const qsizetype loc = clampLocation(text, location);
    if (mode == MarkdownFocusMode::sentence) return sentenceRange(text, loc);
    return paragraphRange(text, loc);
}

}  // namespace FocusModeRanges
}  // namespace MarkdownEditing
