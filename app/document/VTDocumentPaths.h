#pragma once
// Which folder one document's links resolve against, which base path its preview page gets,
// and which file on disk an image reference in it means. A component of the document (made on
// first use) without state of its own: it reads the document's source fields, each under the
// document's lock. Its code is in MarkdownDocumentPathResolution.cpp.
#include <QString>
#include <QStringList>
#include <optional>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTDocumentPaths : public VTDocumentComponent {
  public:
    explicit VTDocumentPaths(MarkdownDocument& document);
    ~VTDocumentPaths() override;
    static VTDocumentPaths& of(const MarkdownDocument& document);

    QString documentBaseDirectoryForLinks() const;
    QString htmlBasePathForPreviewResources() const;
    std::optional<QString> normalizedFilesystemPathForImageReference(const QString& reference,
                                                                     const QString& basePath) const;
    std::optional<QString> resolvedFilesystemPathForImageReference(const QString& reference) const;
    // The same against a link folder already worked out (many references in a row).
    std::optional<QString> resolvedFilesystemPathForImageReference(
        const QString& reference, const QString& linkBase, const QStringList& includedFiles) const;
    QString documentRelativePathForFilesystemPath(const QString& path) const;
    // Where relative image references resolve when the document has no link folder.
    QString imageReferenceFallbackBase() const;

  private:
    QString baseURLPath() const;

    MarkdownDocument& m_document;
};
