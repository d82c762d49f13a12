#pragma once
// What the export engine asks of its neighbours (the document window's style buttons, the
// preview page, the scripting shell, the file manager). Each answer has a default that works
// without those neighbours; the subsystems that own them install their own.
#include <QString>
#include <QtGlobal>
#include <chrono>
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
    // How many page scripts got no answer so far (the page did not answer in time, or loaded
    // another page or went away meanwhile): an export that counts one fails, saying so.
    static quint64 unansweredPageScripts();
    // The wait for one page script's answer (tests make it short).
    static std::chrono::milliseconds pageScriptTimeout();
    static void setPageScriptTimeoutForTesting(std::chrono::milliseconds timeout);
    // The document's metadata when it keeps one (default: none; callers read the text).
    virtual MultiMarkdown::MetadataDictionary metadata(const MarkdownDocument& document);
    virtual void expandIncludesThenPreprocessTextAndMetadata(MarkdownDocument& document);
    virtual QString readingHighlightsJSONForTextBundle(MarkdownDocument& document);

    virtual bool isScriptedExportRunning();
    // The count of waits nested inside a scripted export (the scripting layer keeps it).
    // Default: nothing is counted.
    virtual void beginScriptedExportWait() {}
    virtual void endScriptedExportWait() {}
    virtual void appleScriptLog(const QString& message);
    virtual QString normalizedSyntaxStyleName(const QString& name);
    virtual bool hasAdditionalCSS();
    virtual void revealFileInFinder(const QString& path);

    // What the EPUB and DOCX exports ask of the window. The progress overlay shows over the
    // document window (default: a small panel with the status text and a bar); the Word
    // style is the DOCX style pop-up's choice (default: the shell's pop-up; none when the
    // folder chooser is selected or there is no pop-up).
    virtual bool hasWindowContentView(MarkdownDocument& document);
    virtual void showExportProgress(MarkdownDocument& document, const QString& status, double fraction);
    virtual void hideExportProgress(MarkdownDocument& document);
    virtual QString selectedWordStyleName(MarkdownDocument& document);

    // Switches the document's preview to the named style; false when no style has the name.
    virtual bool applyPreviewStyleNamed(MarkdownDocument& document, const QString& name);
    virtual bool waitForPreviewContentLoaded(MarkdownDocument& document, double seconds);
    // The document the user is working in, or null.
    virtual MarkdownDocument* currentDocument();

    // What the rich-text formats and the copy commands ask of the window.
    // Default: the document has a preview web view.
    virtual bool hasPreview(MarkdownDocument& document);
    virtual bool proofing(const MarkdownDocument& document);
    // The avoid-words highlight menu item is on. Default: off (the window installs its own).
    virtual bool avoidWordsHighlighted(const MarkdownDocument& document);
    // Shows the text in the preview for 3 seconds.
    virtual void flashMessage(MarkdownDocument& document, const QString& text);
    virtual void beep();
    // The preview web view selects everything and copies it with its own copy command.
    virtual void selectAllAndCopyInPreview(MarkdownDocument& document);

    // Printing the preview into a PDF file: the path comes from a save dialog (default: the
    // platform's, with the suggested name; empty when cancelled), and a wait sheet shows while
    // the PDF is made (default: a message box without buttons over the document window).
    virtual QString choosePDFSavePath(MarkdownDocument& document, const QString& suggestedName);
    virtual void beginPDFWaitSheet(MarkdownDocument& document, const QString& message,
                                   const QString& informative);
    virtual void endPDFWaitSheet(MarkdownDocument& document);
    // Prints finished PDF bytes with the print panel on the page setup's paper.
    virtual bool printPDFData(MarkdownDocument& document, const QByteArray& pdf,
                              const QString& title);
};

namespace platform {
class WebView;
}
// The view's own select-all and copy commands.
void VTSelectAllAndCopy(platform::WebView* view);

// The text as a single-quoted page-script string (backslashes doubled, quotes escaped).
QString VTSingleQuotedScriptString(const QString& text);

VTExportServices& VTSharedExportServices();
// Null restores the defaults.
void VTSetExportServices(std::shared_ptr<VTExportServices> services);
