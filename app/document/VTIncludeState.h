#pragma once
// What the include passes keep for one document from pass to pass: the files loaded through
// includes in this render (`fileLoadCount`, with the merge flag "ALREADYMERGED"; the render
// empties it at its start), the include base folder the document names (substitute base or
// metadata), whether the bundle's asset paths were made absolute in this render, and the
// folders for which access was already sought (kept while the document lives; closing stops
// that access). A component of the document (made with it); every field is under the
// document's lock, as it was on the document. Its code is in MarkdownDocument.cpp.
#include <QString>
#include <QStringList>
#include <QUrl>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTIncludeState : public VTDocumentComponent {
  public:
    explicit VTIncludeState(MarkdownDocument& document);
    ~VTIncludeState() override;
    static VTIncludeState& of(const MarkdownDocument& document);

    QStringList fileLoadCount() const;
    void setFileLoadCount(const QStringList& entries);
    bool fileLoadCountContains(const QString& entry) const;
    void appendFileLoadCount(const QString& entry);
    QUrl metaBaseURL() const;
    void setMetaBaseURL(const QUrl& url);
    bool processedTextPackIncludes() const;
    void setProcessedTextPackIncludes(bool processed);
    bool hasOpenSecurityBookmark(const QString& path) const;
    void addOpenSecurityBookmark(const QString& path);
    // In the order access was started.
    QStringList openSecurityBookmarks() const;

  private:
    // The document's openAccessFor adds and drops a folder under one lock; creating and
    // closing it clear and stop them.
    friend class MarkdownDocument;
    friend struct MarkdownDocumentSteps;

    MarkdownDocument& m_document;
    QStringList m_fileLoadCount;
    QUrl m_metaBaseURL;
    bool m_processedTextPackIncludes = false;
    QStringList m_openSecurityBookmarks;
};
