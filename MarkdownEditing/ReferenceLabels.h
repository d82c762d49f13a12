#pragma once
// Which link labels a Markdown text defines and uses: reference definitions ("[label]: …"),
// full, collapsed and shortcut references ("[text][label]", "[text][]", "[label]"), footnote
// definitions ("[^label]: …") and footnote references ("[^label]"). Fenced code is skipped.
// Labels are compared by key (white space collapsed, lower-cased); lists keep the first
// spelling met.
#include <QString>
#include <QStringList>
#include <optional>

#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing::ReferenceLabels {

struct Shortcut {
    TextRange range;  // the whole match within the line, a leading "!" and the brackets included
    QString label;    // normalised
    QString key;      // the label lower-cased
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

struct Labels {
    QStringList definitions;
    QStringList usages;
    friend bool operator==(const Labels&, const Labels&) = default;
};

// With includeCaret false, a reference whose match holds the caret (start <= caret < end)
// does not count, so the label being typed is not offered as its own candidate.
Labels referenceLabels(const QString& text, qsizetype caret, bool includeCaret);
Labels footnoteLabels(const QString& text, qsizetype caret, bool includeCaret);
// The key of the reference definition a line starts with, or none.
std::optional<QString> definitionLabels(const QString& line);
// Every bracketed label of the line that is not followed by ":", "[" or "(", except footnote
// references, task boxes and the inner label of a wiki link ("[[page]]").
QList<Shortcut> shortcutReferences(const QString& line);
// Whether a bracket match (its range in the line and its inner text) is a task box after a
// list marker: "[ ]", "[x]" or "[X]" preceded only by indentation, a marker and white space.
bool isTaskCheckbox(const TextRange& match, const QString& inner, const QString& line);
// White-space and line-break runs collapsed to single spaces, trimmed.
QString normalize(const QString& label);

}  // namespace MarkdownEditing::ReferenceLabels
