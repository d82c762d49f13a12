#pragma once
// Focus mode keeps the sentence or the paragraph at the caret in its colours and dims the rest;
// these functions say which range is in focus.
#include <QString>
#include <QStringList>
#include <optional>

#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

enum class MarkdownFocusMode { off, sentence, paragraph };

QString rawValue(MarkdownFocusMode mode);
std::optional<MarkdownFocusMode> focusModeFromRawValue(const QString& raw);
QString title(MarkdownFocusMode mode);
QList<MarkdownFocusMode> allFocusModes();

namespace FocusModeRanges {

// The range in focus for a caret at the location: none for off and the empty text; a location
// outside the text counts as its first or last character.
std::optional<TextRange> range(MarkdownFocusMode mode, const QString& text, qsizetype location);
// The sentence holding the location (ICU sentence breaks, the current locale); the paragraph
// when no sentence holds it; (0, 0) for the empty text.
TextRange sentenceRange(const QString& text, qsizetype location);
// The paragraph holding the location with its terminator ("\n", "\r", "\r\n", U+0085, U+2029).
TextRange paragraphRange(const QString& text, qsizetype location);

}  // namespace FocusModeRanges
}  // namespace MarkdownEditing
