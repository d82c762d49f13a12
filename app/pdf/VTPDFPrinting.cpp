/*
 * Sends finished PDF pages to a printer or into a PDF file without laying them out again, and ties
 * the print and page setup dialogs to the user settings. A print run writes the bytes to a
 * temporary file, counts the pages, shows the print panel and then builds a second PDF with the
 * chosen pages on the requested paper. That PDF is saved under the name picked in the dialog, or
 * written over the temporary file and submitted through CUPS. Two process-wide runners stand in
 * for the real dialogs when set. The generator methods at the end print cached bytes if there are
 * some and generate them first otherwise.
 */
#include "app/pdf/VTPDFPrinting.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPageSetupDialog>
#include <QPainter>
#include <QLibrary>
#include <QPageRanges>
#include <QPrintEngine>
#include <QPrintDialog>
#include <QPrinter>
#include "platform/core/SaveFile.h"
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/pdf/PageSize.h"
#include "app/pdf/VTPDFPostProcessor.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace {

// A static inside the function is built on first use, so setting a runner does not depend on the
// order in which the statics of different files are initialised. An empty runner means the real
// dialog.
VTPrintPanelRunner& printRunner() {
    static VTPrintPanelRunner runner;
    return runner;
}

VTPageSetupRunner& pageSetupRunner() {
    static VTPageSetupRunner runner;
    return runner;
}

// The checkbox and the summary line share this key, so both speak of the same stored value.
const QString kHeadersKey = QStringLiteral("includeHeadersAndFootersInExport");

}  // namespace

void VTSetPrintPanelRunner(VTPrintPanelRunner runner) { printRunner() = std::move(runner); }

// The runner is looked up at each call, so a replacement takes effect with the next print. Only
// the real dialog gets the accessory tab; a runner sees the bare printer.
bool VTRunPrintPanel(QPrinter& printer, QWidget* parent) {
    if (printRunner()) return printRunner()(printer, parent);
    QPrintDialog dialog(&printer, parent);
    dialog.setOptionTabs({VTCreatePrintAccessoryTab()});
    return dialog.exec() == QDialog::Accepted;
}

namespace {

// The page numbers the printer asked for, in print order; copies and collation only where the
// pages themselves are the output (a PDF file): a print queue makes its own copies.
std::vector<int> chosenPages(const QPrinter& printer, int pageCount, bool withCopies) {
    std::vector<int> range;
    // Ranges count only while the page range option is selected; with another option the whole
    // document prints.
    if (printer.printRange() == QPrinter::PageRange && !printer.pageRanges().isEmpty()) {
        // Each range is clipped to the document. With 5 pages, 4-9 gives 4 and 5, while 7-9 gives
        // nothing, so the result can be empty.
        for (const QPageRanges::Range& r : printer.pageRanges().toRangeList())
            for (int n = std::max(1, r.from); n <= std::min(pageCount, r.to); ++n) range.push_back(n);
    } else {
        for (int n = 1; n <= pageCount; ++n) range.push_back(n);
    }
    // A count of 0 still gives one copy, and the upper bound keeps the list from growing without
    // limit.
    const int copies = withCopies ? std::clamp(printer.copyCount(), 1, 999) : 1;
    std::vector<int> out;
    // For pages 4 and 5 in two copies, collated order is 4, 5, 4, 5 and uncollated order is 4, 4,
    // 5, 5.
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c) out.insert(out.end(), range.begin(), range.end());
    } else {
        for (int n : range) out.insert(out.end(), size_t(copies), n);
    }
    return out;
}

// The print system (CUPS) is reached through its library, opened when first needed.
struct CupsOption {
    // The array of these goes straight to the C library, so the two pointers must keep the order
    // and layout of its cups_option_t.
    char* name;
    char* value;
};
using CupsPrintFile = int (*)(const char* printer, const char* file, const char* title, int count,
                              CupsOption* options);
using CupsLastErrorString = const char* (*)();

// CUPS's name for the paper: a standard size by its name, any other as a custom size.
QString cupsMedia(const QSizeF& points) {
    // The size is turned upright first, so a wide page finds the same standard paper: 842 x 595
    // becomes 595 x 842, which is A4.
    const QSizeF portrait(std::min(points.width(), points.height()), std::max(points.width(), points.height()));
    const QPageSize match(portrait, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
    if (match.id() != QPageSize::Custom) return match.key();
    // CUPS reads a custom size without a unit as points: 300 x 500 becomes Custom.300.00x500.00.
    return QStringLiteral("Custom.%1x%2").arg(portrait.width(), 0, 'f', 2).arg(portrait.height(), 0, 'f', 2);
}

// The print dialog's own job options (banner pages, pages per sheet ...), as Qt keeps them.
QStringList dialogCupsOptions(QPrinter& printer) {
    const auto key = QPrintEngine::PrintEnginePropertyKey(0xfe00);
    return printer.printEngine() ? printer.printEngine()->property(key).toStringList() : QStringList();
}

// The file holds a single copy of the chosen pages, so copies, collation, sides and grey printing
// travel as job options. A failure is logged as well as stored in `error`.
bool submitToPrintQueue(QPrinter& printer, const QString& path, const QSizeF& paper, const QString& title,
                        VTError* error) {
    auto failed = [error](const QString& message) {
        if (error) *error = VTError(QStringLiteral("VTPrinting"), 2, message);
        DDLogError(QStringLiteral("Printing failed: %1").arg(message));
        return false;
    };
    if (printer.printerName().isEmpty()) return failed(QStringLiteral("No printer is available."));
    // Opened at run time, so the program also starts where CUPS is not installed. QLibrary does
    // not unload in its destructor, and only cupsPrintFile is required; without
    // cupsLastErrorString the message falls back to a fixed text.
    QLibrary cups(QStringLiteral("cups"), 2);
    auto printFile = reinterpret_cast<CupsPrintFile>(cups.resolve("cupsPrintFile"));
    auto lastError = reinterpret_cast<CupsLastErrorString>(cups.resolve("cupsLastErrorString"));
    if (!printFile) return failed(QStringLiteral("Printing needs the CUPS library (libcups2), which could not be loaded."));

    // Owns the option texts. The raw pointers taken further down point into these arrays, so the
    // list must be complete by then and live until cupsPrintFile returns.
    std::vector<std::pair<QByteArray, QByteArray>> pairs;
    pairs.emplace_back("media", cupsMedia(paper).toUtf8());
    if (printer.copyCount() > 1) {
        pairs.emplace_back("copies", QByteArray::number(printer.copyCount()));
        pairs.emplace_back("multiple-document-handling", printer.collateCopies() ? "separate-documents-collated-copies"
                                                                            : "separate-documents-uncollated-copies");
    }
    switch (printer.duplex()) {
    case QPrinter::DuplexNone: pairs.emplace_back("sides", "one-sided"); break;
    // Automatic duplex is sent as long edge, whatever the orientation of the pages.
    case QPrinter::DuplexAuto:
    case QPrinter::DuplexLongSide: pairs.emplace_back("sides", "two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: pairs.emplace_back("sides", "two-sided-short-edge"); break;
    }
    if (printer.colorMode() == QPrinter::GrayScale) pairs.emplace_back("print-color-mode", "monochrome");
    const QStringList extra = dialogCupsOptions(printer);
    // The list alternates names and values; the i + 1 test drops a last name that has no value.
    for (qsizetype i = 0; i + 1 < extra.size(); i += 2) pairs.emplace_back(extra.at(i).toUtf8(), extra.at(i + 1).toUtf8());
    std::vector<CupsOption> options;
    // The reference matters: data() on a copy would point into bytes that are gone after the loop
    // step.
    for (auto& [name, value] : pairs) options.push_back({name.data(), value.data()});

    const QByteArray queue = printer.printerName().toUtf8();
    const QByteArray file = QFile::encodeName(path);
    const QByteArray job = title.toUtf8();
    // A job number above zero means the queue took the job; 0 means failure.
    if (printFile(queue.constData(), file.constData(), job.constData(), int(options.size()), options.data()) <= 0)
        return failed(QStringLiteral("The print job could not be sent to %1: %2")
                          .arg(printer.printerName(),
                               lastError ? QString::fromUtf8(lastError()) : QStringLiteral("unknown error")));
    return true;
}

}  // namespace

bool VTPrintExistingPDFData(const QByteArray& pdf, const QSizeF& pageSize, const QString& title,
                            VTError* error, QWidget* parent) {
    // Cleared first, so no error of an earlier call remains and a cancelled panel leaves it null.
    if (error) *error = VTError();
    const QString path = QDir(platform::privateTempFolder())
                             .filePath(QStringLiteral("vantry_print_%1.pdf").arg(QDateTime::currentSecsSinceEpoch()));
    {
        platform::SaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
            if (error) *error = VTError(QStringLiteral("NSCocoaErrorDomain"), 512, file.errorString());
            return false;
        }
    }
    // Deletes the temporary file on every way out from here, including cancel and a failed
    // submission. The print queue must therefore be done with the file when submitToPrintQueue
    // returns.
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{path};

    const int pageCount = VTPDFPageCount(pdf);
    // Unreadable bytes count as 0 pages, so they are refused before a dialog appears.
    if (pageCount < 1) {
        if (error)
            *error = VTError(QString::fromLatin1(kHTMLToPDFGeneratorErrorDomain), 1001,
                             QStringLiteral("Failed to create PDF document for printing"));
        return false;
    }

    QPrinter printer(QPrinter::HighResolution);
    // A default QSizeF is -1 x -1; it becomes 1 x 1 here, which still makes a valid paper.
    const QSizeF paper(std::max(1.0, pageSize.width()), std::max(1.0, pageSize.height()));
    // ExactMatch keeps the size from snapping to a similar standard paper. Portrait is right for
    // wide pages too, because the width and height already say it: 842 x 595 stays wide.
    const QPageLayout layout(QPageSize(paper, QPageSize::Point, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    printer.setPageLayout(layout);
    printer.setFullPage(true);
    printer.setDocName(title);
    printer.setFromTo(1, pageCount);
    if (!VTRunPrintPanel(printer, parent)) return false;

    // The pages go as they are, vector and text, on the request's paper: into the chosen PDF
    // file, or to the print queue as a PDF job.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    // Copies are repeated in the pages only for a file. If the queue got them here as well as in
    // its job option, three copies would come out as nine.
    const VTResult<QByteArray> pages = VTPDFPagesOnPaper(pdf, paper, chosenPages(printer, pageCount, toFile));
    if (!pages) {
        if (error) *error = pages.error;
        return false;
    }
    if (toFile) {
        const QString out = printer.outputFileName();
        platform::SaveFile file(out);
        if (out.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(*pages.value) != pages.value->size() ||
            !file.commit()) {
            if (error)
                *error = VTError(QStringLiteral("NSCocoaErrorDomain"), 512,
                                 QStringLiteral("The printed PDF could not be written to %1: %2")
                                     .arg(out, out.isEmpty() ? QStringLiteral("no file name") : file.errorString()));
            return false;
        }
        return true;
    }
    {
        // Replaces the whole document in the temporary file with just the chosen pages on the
        // requested paper.
        platform::SaveFile job(path);
        if (!job.open(QIODevice::WriteOnly) || job.write(*pages.value) != pages.value->size() || !job.commit()) {
            if (error) *error = VTError(QStringLiteral("NSCocoaErrorDomain"), 512, job.errorString());
            return false;
        }
    }
    // The queue has read the file once the job is accepted.
    return submitToPrintQueue(printer, path, paper, title, error);
}

QWidget* VTCreatePrintAccessoryTab() {
    auto* tab = new QWidget;
    // The print dialog shows the window title as the label of the tab.
    tab->setWindowTitle(QStringLiteral("Headers and Footers"));
    auto* layout = new QVBoxLayout(tab);
    auto* box = new QCheckBox(QStringLiteral("Print headers and footers"), tab);
    box->setObjectName(QStringLiteral("printHeadersAndFooters"));
    // Set before the signal is connected, so showing the stored value does not write it back. A
    // later toggle is stored at once and stays even if the dialog is cancelled.
    box->setChecked(platform::UserDefaults::standardUserDefaults().boolForKey(kHeadersKey));
    QObject::connect(box, &QCheckBox::toggled, box,
                     [](bool on) { platform::UserDefaults::standardUserDefaults().setBool(on, kHeadersKey); });
    layout->addWidget(box);
    layout->addStretch();
    return tab;
}

QString VTPrintAccessorySummary() {
    return platform::UserDefaults::standardUserDefaults().boolForKey(kHeadersKey) ? QStringLiteral("Headers and footers: printed")
                                                                      : QStringLiteral("Headers and footers: not printed");
}

void VTSetPageSetupRunner(VTPageSetupRunner runner) { pageSetupRunner() = std::move(runner); }

bool VTShowPageSetup(QWidget* parent) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    const VTPageSetup setup = VTCurrentPageSetup(&d);
    QPrinter printer;
    QPageLayout layout = setup.pageLayout();
    if (setup.landscape) {
        // The stored paper is portrait; the layout carries the orientation.
        QSizeF portrait = setup.paperPoints;
        // For example, 842 x 595 becomes 595 x 842 marked Landscape. Leaving the size wide would
        // turn the paper twice.
        portrait.transpose();
        layout.setPageSize(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::ExactMatch));
        layout.setOrientation(QPageLayout::Landscape);
    }
    printer.setPageLayout(layout);
    bool accepted = false;
    if (pageSetupRunner()) {
        accepted = pageSetupRunner()(printer, parent);
    } else {
        QPageSetupDialog dialog(&printer, parent);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    // Cancelling leaves all settings untouched, as every write comes after this line.
    if (!accepted) return false;
    const QPageLayout chosen = printer.pageLayout();
    double w = 0, h = 0;
    bool landscape = false;
    // If the layout yields no dimensions, paper and orientation stay as stored, while the margins
    // are still saved.
    if (PageSize::portraitDimensionsInInchesFromPageLayout(chosen, &w, &h, &landscape)) {
        // The catalogue's entry of that paper, by its size (the dialog's names are its own).
        const PageSize* standard = nullptr;
        // Kept in a variable because `standard` points into it after the loop.
        const std::vector<PageSize> sizes = PageSize::standardPageSizes();
        for (const PageSize& size : sizes) {
            // w and h are inches and the catalogue is compared in points: 8.27 inches is 595.44,
            // which matches a width of 595 within the tolerance of one point.
            if (std::abs(size.size.width() - w * 72) < 1 && std::abs(size.size.height() - h * 72) < 1) {
                standard = &size;
                break;
            }
        }
        if (standard) {
            d.setObject(standard->name, QStringLiteral("printPageSize"));
        } else {
            // Other paper is stored as the custom name with its size in inches. Choosing a
            // standard paper leaves an earlier custom size in place.
            d.setObject(VTCustomPageSizeName(), QStringLiteral("printPageSize"));
            d.setDouble(w, QStringLiteral("printCustomPageWidth"));
            d.setDouble(h, QStringLiteral("printCustomPageHeight"));
        }
        d.setInteger(landscape ? 1 : 0, QStringLiteral("printPageOrientation"));
    }
    const QMarginsF m = chosen.margins(QPageLayout::Point);
    d.setDouble(m.top(), QStringLiteral("topPrintMargin"));
    d.setDouble(m.left(), QStringLiteral("leftPrintMargin"));
    d.setDouble(m.bottom(), QStringLiteral("bottomPrintMargin"));
    d.setDouble(m.right(), QStringLiteral("rightPrintMargin"));
    return true;
}

// While the cache holds bytes, they print even if `html` differs, and `document` and `progress`
// are not used.
void HTMLToPDFGenerator::printPDFWithHTML(const QString& html, const QSizeF& pageSize, const VTPDFMargins& margins,
                                          const QString& title, MarkdownDocument* document, Progress progress,
                                          ResultCompletion completion) {
    // What was generated last (the previewed pages) is what prints.
    if (!m_cachedPDF.isEmpty()) {
        printExistingPDFData(m_cachedPDF, pageSize, margins, title, std::move(completion));
        return;
    }
    // The callback may run after this object is deleted. The pointer is null then, and the
    // callback reports false instead of calling into it.
    QPointer<HTMLToPDFGenerator> self(this);
    generatePDFDataForPreview(html, pageSize, margins, title, document, std::move(progress),
                              [self, pageSize, margins, title, completion](const QByteArray& pdf, const VTError& error) {
                                  if (pdf.isEmpty() || !self) {
                                      if (completion) completion(false, error);
                                      return;
                                  }
                                  self->printExistingPDFData(pdf, pageSize, margins, title, completion);
                              });
}

// The dialog and the job run to their end before `completion` is called, so it runs before this
// method returns. A cancelled dialog arrives there as false with a null error.
void HTMLToPDFGenerator::printExistingPDFData(const QByteArray& pdf, const QSizeF& pageSize, const VTPDFMargins&,
                                              const QString& title, ResultCompletion completion) {
    VTError error;
    const bool ok = VTPrintExistingPDFData(pdf, pageSize, title, &error);
    if (completion) completion(ok, error);
}
