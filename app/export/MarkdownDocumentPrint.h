#pragma once
// The print page paginated PDF is made from (built from the live preview, with the print
// settings as body classes), the export print font size, and the two print runs the preview
// page can ask for: into a PDF file (the path from a save dialog, never from the page) and
// through the print panel.
#include <QString>
#include <functional>

class MarkdownDocument;
class HTMLToPDFGenerator;

namespace MarkdownDocumentPrint {

QString getHTMLForPDFPreview(MarkdownDocument& document);

bool shouldOverrideExportPrintFontSize(const MarkdownDocument& document);
long exportPrintFontSizePoints(const MarkdownDocument& document);
double fountainPDFExportFontSizePixels();
QString fountainHTMLForPDFExport(const MarkdownDocument& document);
QString fountainPrintHeadHTMLForPDFExport();

// The comment style block of exported comments.
QString exportCommentsStyleBlock();

// Prints the preview into a PDF file the user picks. `done` (optional) gets the path written,
// or an empty string when nothing was written.
void runPrintOperationForPath(MarkdownDocument& document,
                              const std::function<void(const QString&)>& done = {});
// The page has readied itself for printing: the print panel run follows a second later.
void printOperationPrepared(MarkdownDocument& document);
void executePrintOperation(MarkdownDocument& document);

}  // namespace MarkdownDocumentPrint
