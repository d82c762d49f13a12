#pragma once
// The CSS and page script that every preview or export page carries for printing: the
// table-of-contents list styles, the print rules that follow the print settings, and the
// screenplay (Fountain) print and PDF pieces.
#include <QString>

namespace MultiMarkdown {

QString getTOCStyles();
// The print rules without their media wrapper.
QString printStylesContentIncludingPrintFontSize(bool includePrintFontSize, const QString& cssPath);
// "<style id="vtprintstyles">@media print{...}</style>" for a stylesheet path.
QString printStylesForCSSPath(const QString& cssPath);
QString printStyles();
bool shouldIncludePrintFontSizeOverrideForCSSPath(const QString& cssPath);

// The screenplay stylesheet among the resources, or a null string.
QString fountainStylesheetPathForBundle();
QString fountainVtfountainExportCSSFromStylesheet();
QString fountainVtprintingCSSFromStylesheet();
QString printStylesForFountainDocument();
QString fountainPDFNuclearFontCSS();
QString fountainPDFPaginationJavaScript();
QString fountainPDFPaginationScriptTag();
QString fountainPDFExportFontOverrideCSSWithSizePx(double sizePx);
QString fountainPDFApplyExportFontSizeJavaScript(double sizePx);
QString fountainPDFLayoutResetJavaScript();
QString fountainPDFExpandCommentsForExportJavaScript();

}  // namespace MultiMarkdown
