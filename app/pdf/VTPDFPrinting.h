#pragma once
// Printing PDF pages as they are: each page of a generated PDF is drawn onto the printer's page
// (rendered at the printer's resolution), so the printed pages are the PDF's pages and are not
// laid out again. Also the page setup every print and paginated PDF shares, and the print
// dialog's option tab for headers and footers.
#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>

#include "platform/core/VTError.h"

class QPrinter;

// The print dialog: answers whether the user chose to print (the printer then holds the
// choices). Tests replace it; null restores the QPrintDialog.
using VTPrintPanelRunner = std::function<bool(QPrinter& printer, QWidget* parent)>;
void VTSetPrintPanelRunner(VTPrintPanelRunner runner);
bool VTRunPrintPanel(QPrinter& printer, QWidget* parent);

// Prints PDF bytes with the print dialog on paper of `pageSize` (points) without margins.
// Answers whether it printed; a cancelled dialog answers false with a null error; bytes that
// are not a PDF give error 1001 of "HTMLToPDFGenerator".
bool VTPrintExistingPDFData(const QByteArray& pdf, const QSizeF& pageSize, const QString& title,
                            VTError* error, QWidget* parent = nullptr);

// The widest resolution pages are rendered at (dots per inch): a page image at the printer's
// full 1200 dpi would take hundreds of megabytes.
inline constexpr int kVTPrintMaxRenderDPI = 300;

// The print dialog's option tab: "Print headers and footers" bound to the setting
// "includeHeadersAndFootersInExport".
QWidget* VTCreatePrintAccessoryTab();
// The summary line the tab stands for.
QString VTPrintAccessorySummary();

// The page setup dialog over the app-wide page setup (paper, orientation, margins kept in the
// settings); answers whether the user accepted. The dialog runner is replaceable for tests.
using VTPageSetupRunner = std::function<bool(QPrinter& printer, QWidget* parent)>;
void VTSetPageSetupRunner(VTPageSetupRunner runner);
bool VTShowPageSetup(QWidget* parent);
