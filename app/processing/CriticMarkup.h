#pragma once
// CriticMarkup ({++ ++}, {-- --}, {~~ ~> ~~}, {== ==}, {>> <<}) around the processors: whether a
// text uses it, one HTML vocabulary for every processor's CriticMarkup output, and the text
// before or after the edits.
#include <QString>

namespace CriticMarkupDetection {
// A complete construct: an addition, deletion, substitution or highlight with its closing, or
// a comment.
bool containsCriticMarkupSyntax(const QString& text);
// The opening of an addition, deletion, highlight or substitution (comments alone do not
// count).
bool containsCriticToolbarWorthySyntax(const QString& text);
}  // namespace CriticMarkupDetection

namespace MultiMarkdown {
// Other processors' CriticMarkup classes rewritten to "crit", "crit criticbreak" and
// "critic criticcomment"; bare ins, del and mark tags get the class "crit".
QString normalizeCriticMarkupHTML(const QString& html);
// The rendered CriticMarkup reduced to the original ("original" or "1") or the edited ("edited"
// or "2") text; any other return type gives the rendered HTML with all marks.
QString processCriticMarkup(const QString& text, const QString& returnType);
}  // namespace MultiMarkdown
