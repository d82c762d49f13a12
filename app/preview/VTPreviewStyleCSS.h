#pragma once
// Fresh stylesheet text for a document (Sass compiled) and its primary stylesheet's markup in a
// page head, for exports, printing and copies that must show the stylesheet as it is on disk
// now. A component of the document (made on first use); it keeps nothing of its own.
#include <QString>
#include <optional>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTPreviewStyleCSS : public VTDocumentComponent {
  public:
    explicit VTPreviewStyleCSS(const MarkdownDocument& document);
    ~VTPreviewStyleCSS() override;
    static VTPreviewStyleCSS& of(const MarkdownDocument& document);

    // The stylesheet's text: the style list's compiled copy of a listed Sass style, else the
    // Sass compiled now, else the file read as UTF-8; nothing when none can be had.
    std::optional<QString> freshCSSContentsForPath(const QString& path) const;
    static QString primaryCSSLinkTagForPath(const QString& path);
    QString freshPrimaryCSSMarkupForExport() const;
    QString headStringByRefreshingPrimaryCSSFromDisk(const QString& head) const;
    QString headStringByRefreshingPrintStyles(const QString& head) const;

  private:
    const MarkdownDocument& m_document;
};
