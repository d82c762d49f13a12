#pragma once
// The five CriticMarkup review marks: wrapping the selection in a mark, finding every mark of a
// text, accepting or rejecting the marks at the selection or everywhere, and selecting the
// next or previous mark. A mark ends at the first closing delimiter of its own kind and may
// span lines; marks of different kinds may overlap or nest.
#include <QList>
#include <QString>
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

enum class CriticMarkupKind { addition, deletion, highlight, comment, substitution };

// "addition", "deletion", "highlight", "comment", "substitution".
QString rawValue(CriticMarkupKind kind);
std::optional<CriticMarkupKind> criticMarkupKindFromRawValue(const QString& raw);
const QList<CriticMarkupKind>& allCriticMarkupKinds();
size_t qHash(CriticMarkupKind kind, size_t seed = 0);

namespace CriticMarkup {

struct Span {
    CriticMarkupKind kind = CriticMarkupKind::addition;
    TextRange range;  // the whole mark, delimiters included
    QString inner;    // the text between the delimiters; a substitution's old text
    std::optional<QString> substitutionOld;
    std::optional<QString> substitutionNew;
    friend bool operator==(const Span&, const Span&) = default;
};

// The opening and closing delimiters of a kind ("{++" and "++}", ...).
QString opening(CriticMarkupKind kind);
QString closing(CriticMarkupKind kind);

// Wraps the selection (or an empty insertion point) in the kind's delimiters.
std::optional<TextEdit> insert(CriticMarkupKind kind, const EditingContext& context);
// Every mark of the text, by location.
QList<Span> spans(const QString& text);
// The first mark (the outer one when marks nest) that holds the location.
std::optional<Span> span(qsizetype location, const QString& text);
// Accepts or rejects the spans; inner and overlapping ones go with the mark that begins first.
std::optional<TextEdit> resolve(const QList<Span>& spans, bool accept, const QString& text);
// Resolves every mark (all), the marks the selection overlaps, or the mark at the caret.
std::optional<TextEdit> resolve(const EditingContext& context, bool accept, bool all);
std::optional<TextEdit> resolveAll(const EditingContext& context, bool accept);
std::optional<TextEdit> accept(const EditingContext& context);
std::optional<TextEdit> reject(const EditingContext& context);
std::optional<TextEdit> acceptAll(const EditingContext& context);
std::optional<TextEdit> rejectAll(const EditingContext& context);
// Selects the next (or previous) mark after (before) the caret, wrapping around.
std::optional<TextEdit> selectAdjacentSpan(const EditingContext& context, bool backward);

}  // namespace CriticMarkup

}  // namespace MarkdownEditing
