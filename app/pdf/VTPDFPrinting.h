#pragma once
// Printing PDF pages as they are: the pages of a generated PDF go to the printer as PDF pages
// (vector and text, into the chosen PDF file or to the print queue as a PDF job), so the
// printed pages are the PDF's pages and are not laid out again. Also the page setup every print and paginated PDF shares, and the print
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

// Prints PDF bytes with the print dialog on paper of `pageSize` (points) without margins,
// each page held at the paper's lower-left corner; the dialog's page range and copies hold.
// Answers whether it printed; a cancelled dialog answers false with a null error; bytes that
// are not a PDF give error 1001 of "HTMLToPDFGenerator".
bool VTPrintExistingPDFData(const QByteArray& pdf, const QSizeF& pageSize, const QString& title,
                            VTError* error, QWidget* parent = nullptr);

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
