#pragma once
// Moving the caret to the start of the next sentence, or back to the start of this or the
// previous one. Sentences come from ICU's sentence break iterator for the current locale.
#include <QList>
#include <QString>
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::SentenceNavigation {

// The first visible character of every sentence, in text order. An empty locale is the
// current one (QLocale's default).
QList<qsizetype> sentenceStarts(const QString& text, const QString& locale = QString());
// The caret to the first sentence start after the selection's end; none without one.
std::optional<TextEdit> nextSentence(const EditingContext& context);
// The caret to the start of the sentence holding the selection's start, or to the previous
// start when it already stands at one; none without one.
std::optional<TextEdit> previousSentence(const EditingContext& context);

}  // namespace MarkdownEditing::SentenceNavigation
