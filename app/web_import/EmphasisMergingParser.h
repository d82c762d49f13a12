#pragma once
// A small text utility for HTML fragments: void elements in self-closing form, neighbouring
// emphasis elements of one kind joined, an emphasis element directly inside one of its kind
// flattened, and white space at the end of an emphasis element moved out of it. Nothing in the
// application calls it (the HTML-to-Markdown converter has its own emphasis clean-up).
#include <QString>

class EmphasisMergingParser {
  public:
    EmphasisMergingParser() = default;

    // The void-element pass, then mergeAdjacentEmphasisTagsInResult.
    QString mergeAdjacentEmphasisTagsInHTML(const QString& html) const;
    // The join and flatten passes.
    QString mergeAdjacentEmphasisTagsInResult(const QString& html) const;
    QString moveTrailingWhitespaceOutsideEmphasis(const QString& html) const;
    static bool isEmphasisTag(const QString& name);
};
