#pragma once
// Tidying Markdown on request: list markers, soft-wrapped paragraphs and blank lines, pipe
// tables, typographic punctuation, or all four in one pass. Each works on the selection, or
// on the whole text when nothing is selected. Fenced code blocks are copied unchanged.
#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::CleanupCommands {

// Typographic characters and their plain replacements, applied in this order.
const QList<std::pair<QChar, QString>>& smartTypographyPairs();

// Each replaces the target with the cleaned text and selects it; none when nothing changes.
std::optional<TextEdit> cleanupLists(const EditingContext& context);
std::optional<TextEdit> cleanupParagraphs(const EditingContext& context);
std::optional<TextEdit> cleanupTables(const EditingContext& context);
std::optional<TextEdit> cleanupSmartTypography(const EditingContext& context);
// Typography, lists, tables and paragraphs in turn, as one whole-text edit.
std::optional<TextEdit> cleanupFull(const EditingContext& context);

}  // namespace MarkdownEditing::CleanupCommands
