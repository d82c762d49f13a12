#pragma once
// Completion of link labels while they are typed: the label of a full reference
// ("[text][lab"), of a reference definition ("[lab" at a line start), footnote references
// and definitions ("[^lab") and wiki-link targets ("[[lab"). What is being typed, which labels
// to offer and what to insert when one is accepted; the labels come from ReferenceLabels.
#include <QString>
#include <QStringList>
#include <optional>

#include "MarkdownEditing/TextEdit.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

enum class LinkCompletionKind { none, usage, definition, wiki, footnoteUsage, footnoteDefinition };

struct LinkCompletionContext {
    LinkCompletionKind kind = LinkCompletionKind::none;
    // The partial label typed so far: from after "[", "[[" or "[^" to the caret.
    TextRange range{TextRange::NotFound, 0};

    // Nothing completes here.
    static const LinkCompletionContext& none();

    friend bool operator==(const LinkCompletionContext&, const LinkCompletionContext&) = default;
};

namespace ReferenceLinkCompletion {

// The label being typed just before the location; none() outside the text, in fenced code
// and where nothing completes.
LinkCompletionContext context(const QString& text, qsizetype location);
// The labels to offer for a kind, filtered by the typed prefix and sorted. Host labels join
// the reference kinds; wiki targets are the wiki kind's only source. With includeCaret false
// a reference holding the caret does not offer itself.
QStringList candidates(LinkCompletionKind kind, const QString& text, const QString& prefix,
                       const QStringList& hostLabels, const QStringList& wikiTargets,
                       qsizetype caret, bool includeCaret);
// The candidates holding the prefix (case-insensitive), in a stable case-insensitive order of
// the current locale's collation.
QStringList filter(const QStringList& candidates, const QString& prefix);
// The accepted label with its closing text: "]" for references and footnote references,
// "]: " for a footnote definition, nothing when a "]" already follows.
QString closingSuffix(const QString& label, LinkCompletionKind kind, bool closed);
// An accepted wiki target with the "]]" or "]" still missing after the partial range.
QString insertionText(const QString& target, const QString& text, const TextRange& partial);
// After a footnote definition's label was completed at the location: the "]: " or the part of
// it still missing, or a caret move past it; none elsewhere.
std::optional<TextEdit> acceptEdit(const QString& text, qsizetype location);
// Whether opening the completion list right after typing at the location is worth it: after
// "[[", or after a lone "[" at a line start.
bool shouldTrigger(const QString& text, qsizetype location);

}  // namespace ReferenceLinkCompletion

}  // namespace MarkdownEditing
