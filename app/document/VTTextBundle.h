#pragma once
// What one document knows of the TextBundle it shows: whether its source is a bundle package,
// the package's folder and the title the window and the note take from it. A component of the
// document (made on first use); the title is set when the document is read and by the render,
// without a lock, as before. Its code is in MarkdownDocumentReading.cpp.
#include <QString>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTTextBundle : public VTDocumentComponent {
  public:
    explicit VTTextBundle(MarkdownDocument& document);
    ~VTTextBundle() override;
    static VTTextBundle& of(const MarkdownDocument& document);

    // A TextBundle package (not a TextPack, not a MindNode document).
    bool vt_isPackageTextBundle() const;
    QString textBundleWindowTitle() const;
    // The .textbundle or .biked folder holding the shown file, or empty.
    QString textBundleDirectoryPath() const;
    QString textBundleTitle() const;

  private:
    // Reading the document and the render's package source set the title.
    friend class MarkdownDocument;
    friend class VTRenderPass;

    MarkdownDocument& m_document;
    QString m_textBundleTitle;
};
