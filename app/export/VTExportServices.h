#pragma once
// What the export engine asks of its neighbours (the document window's style buttons, the
// preview page, the scripting shell, the file manager). Each answer has a default that works
// without those neighbours; the subsystems that own them install their own.
#include <QString>
#include <QtGlobal>
#include <memory>

#include "app/processing/Metadata.h"

class MarkdownDocument;

class VTExportServices {
  public:
    virtual ~VTExportServices() = default;

    // The style number chosen for output (the output style button's selected tag); a
    // negative number when there is none. Default: the document's applied preview style.
    virtual qint64 outputStyleTag(const MarkdownDocument& document);
    // The preview style button's selected tag. Default: the default preview style.
    virtual qint64 previewStyleTag(const MarkdownDocument& document);
    virtual bool outlineMode(const MarkdownDocument& document);
    // The stylesheet of a screenplay document.
    virtual QString resolvedFountainStylesheetPath(const MarkdownDocument& document);

    // Evaluates page script in the document's preview and gives its text result, or a null
    // string (no page, no answer in time). Default: a bounded wait on the preview's web view.
    virtual QString evaluatePageScript(MarkdownDocument& document, const QString& script);
    // The document's metadata when it keeps one (default: none; callers read the text).
    virtual MultiMarkdown::MetadataDictionary metadata(const MarkdownDocument& document);
    virtual void expandIncludesThenPreprocessTextAndMetadata(MarkdownDocument& document);
    virtual QString readingHighlightsJSONForTextBundle(MarkdownDocument& document);

    virtual bool isScriptedExportRunning();
    virtual void appleScriptLog(const QString& message);
    virtual QString normalizedSyntaxStyleName(const QString& name);
    virtual bool hasAdditionalCSS();
    virtual void revealFileInFinder(const QString& path);

    // Switches the document's preview to the named style; false when no style has the name.
    virtual bool applyPreviewStyleNamed(MarkdownDocument& document, const QString& name);
    virtual bool waitForPreviewContentLoaded(MarkdownDocument& document, double seconds);
    // The document the user is working in, or null.
    virtual MarkdownDocument* currentDocument();
};

VTExportServices& VTSharedExportServices();
// Null restores the defaults.
void VTSetExportServices(std::shared_ptr<VTExportServices> services);
