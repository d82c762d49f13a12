#pragma once
// Typing "/" right after "<" completes the closing tag of the innermost HTML element still
// open there. The text up to the "<" is scanned with an HTML-aware scanner that knows code
// fences, code spans and HTML comments: markup inside them does not count, and a "<" inside
// one gets no completion. Nothing after the caret is read.
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::HTMLTagClosing {

// What one "<" starts.
struct TagToken {
    enum class Kind {
        opening,  // an element that stays open: name, end
        empty,    // a void or self-closed element: name, end
        closing,  // name, end
        skip,     // not a tag; continue at end
        noTag,    // the "<" starts no tag
        stop,     // the limit lies inside an unfinished quoted value of this tag
    };
    Kind kind = Kind::noTag;
    QString name;
    qsizetype end = 0;
    friend bool operator==(const TagToken&, const TagToken&) = default;
};

struct OpenElements {
    QStringList stack;  // outermost first, names as typed in the opening tags
    bool shielded = false;  // the limit lies inside a comment, a code span or fenced code
    friend bool operator==(const OpenElements&, const OpenElements&) = default;
};

// The fourteen elements that never stay open (lower case).
const QSet<QString>& voidElements();

std::optional<TextEdit> edit(const QString& typed, const EditingContext& context);
// The innermost element open before the position (clamped into the text), or none.
std::optional<QString> innermostOpenElement(const QString& text, qsizetype before);
// The elements open at the limit, scanning from the start of the text.
OpenElements openElements(const QString& text, qsizetype limit);
// The tag the "<" at position starts; never reads at or beyond the limit.
TagToken scanTag(qsizetype position, const QString& text, qsizetype limit);

}  // namespace MarkdownEditing::HTMLTagClosing
