#pragma once
// The preview page around a converted text: the live preview's page (rules of the "Process"
// phase, stylesheet, scripts, body classes, table of contents, pauses and page breaks), the
// older page used for rich text and copying, the export document, and the conversion of the
// Dingus processor test bench. Also the page transforms other code shares (WordPress "more"
// comments as page breaks, class names from style names).
//
// Everything that comes from outside (titles, languages, paths, style names) is HTML-escaped
// before it goes into a page. The functions keep no state and may run on any thread.
#include <QString>
#include <QStringList>

#include "app/processing/PageFragments.h"
#include "app/processing/VTProcessingEnvironment.h"

class VTProcessingSender;

namespace MultiMarkdown {

// The live preview page: [body fragment, whole page]. `cssPath` is the stylesheet (null or ""
// for none); `script` is appended at the end of the body as it is. Writes
// "VANTRY_MERMAID_BLOCKS_RESTORED" into the environment when the conversion restored code.
QStringList previewWithProcessedMultiMarkdown(const QString& text, bool customProcessor,
                                              bool customPreProcessor, bool asProof,
                                              const QString& cssPath, const QString& script,
                                              const QString& title,
                                              VTProcessingEnvironment& environment,
                                              VTProcessingSender* sender);

// The older page with the CSS text inlined (rich-text output and copying); a null string for
// a null text.
QString previewWithProcessedMultiMarkdown(const QString& text, bool customProcessor,
                                          bool useCustomPreProcessor, const QString& cssString,
                                          const QString& title,
                                          VTProcessingEnvironment& environment,
                                          VTProcessingSender* sender);

// An export's whole-document conversion. With the MultiMarkdown default processor (and the
// custom processor off) a "Creator: Vantry.app" metadata line goes in front of the text.
QString documentWithProcessedMultiMarkdown(const QString& text, bool customProcessor,
                                           bool customPreProcessor,
                                           VTProcessingEnvironment& environment,
                                           VTProcessingSender* sender);

// The text through the named processor ("CommonMark (GFM)", "Discount", "Kramdown", an Ostrel
// name, "MultiMarkdown"; anything else is MultiMarkdown). Never runs a custom processor.
// "" for an empty text; never null.
QString processMarkdownForDingus(const QString& text, const QString& processorName,
                                 const VTProcessingEnvironment* environment);

// "<!-- MORE -->" comments as page-break elements.
QString pageBreakForWPMoreComment(const QString& html);
// A style name as one lower-case class word: white space, "!", ",", "_" and "-" removed.
QString sanitizeClassName(const QString& text);

}  // namespace MultiMarkdown

// True when the path lies inside the application's resources folder.
bool VTPathIsInsideAppBundle(const QString& path);
// Whether the page may use the stylesheet at the path: the document's own style, a file in
// the resources or the home folder, or one whose folder access is (or now gets) granted. May
// ask the user for access to the folder.
bool VTEnsurePreviewCSSAccess(const QString& path, VTProcessingSender* sender);
// "<link rel="stylesheet" id="primaryCSS" type="text/css" href="PATH?N">" and a line feed.
QString VTPrimaryCSSLinkTag(const QString& path);
// The text of a custom stylesheet: the style list's cached text for its entry, else the file.
// "" for anything but ".css", ".scss" and ".sass" files, and when nothing can be read.
QString VTCSSContentsForPreviewPath(const QString& path, VTProcessingSender* sender);
