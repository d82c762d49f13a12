#pragma once
// The snapshot every editing behaviour works on: the whole text, the primary selection and the
// effective style. Behaviours never see the text view.
#include <QString>

#include "MarkdownEditing/MarkdownEditingStyle.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

struct EditingContext {
    QString text;
    TextRange selectedRange;
    MarkdownEditingStyle style;

    EditingContext() = default;
    EditingContext(QString text, TextRange selectedRange,
                   MarkdownEditingStyle style = MarkdownEditingStyle())
        : text(std::move(text)), selectedRange(selectedRange), style(style) {}

    qsizetype length() const { return text.size(); }
    bool hasSelection() const { return selectedRange.length > 0; }
    // The selected text; empty when the selection is empty or does not lie inside the text.
    QString selectedText() const;

    friend bool operator==(const EditingContext&, const EditingContext&) = default;
};

}  // namespace MarkdownEditing
