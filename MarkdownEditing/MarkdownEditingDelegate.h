#pragma once
// Extra completion candidates from the host. The controller holds its delegate weakly; without
// one both lists are empty.
#include <QString>
#include <QStringList>

namespace MarkdownEditing {

class MarkdownEditingDelegate {
  public:
    virtual ~MarkdownEditingDelegate() = default;
    // Names offered inside a wiki link for the typed prefix.
    virtual QStringList wikiLinkCandidates(const QString& prefix) = 0;
    // Extra labels offered for a reference link's usage or definition.
    virtual QStringList referenceCandidates(const QString& prefix) = 0;
};

}  // namespace MarkdownEditing
