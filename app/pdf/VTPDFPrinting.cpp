#include "app/pdf/VTPDFPrinting.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/pdf/PageSize.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace {

VTPrintPanelRunner& printRunner() {
    static VTPrintPanelRunner runner;
    return runner;
}

VTPageSetupRunner& pageSetupRunner() {
    static VTPageSetupRunner runner;
    return runner;
}

const QString kHeadersKey = QStringLiteral("includeHeadersAndFootersInExport");

}  // namespace

void VTSetPrintPanelRunner(VTPrintPanelRunner runner) { printRunner() = std::move(runner); }

bool VTRunPrintPanel(QPrinter& printer, QWidget* parent) {
    if (printRunner()) return printRunner()(printer, parent);
    QPrintDialog dialog(&printer, parent);
    dialog.setOptionTabs({VTCreatePrintAccessoryTab()});
    return dialog.exec() == QDialog::Accepted;
}

bool VTPrintExistingPDFData(const QByteArray& pdf, const QSizeF& pageSize, const QString& title,
                            VTError* error, QWidget* parent) {
    const QString path = QDir(platform::privateTempFolder())
                             .filePath(QStringLiteral("vantry_print_%1.pdf").arg(QDateTime::currentSecsSinceEpoch()));
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
            if (error) *error = VTError(QStringLiteral("NSCocoaErrorDomain"), 512, file.errorString());
            return false;
        }
    }
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{path};

    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1) {
        if (error)
            *error = VTError(QString::fromLatin1(kHTMLToPDFGeneratorErrorDomain), 1001,
                             QStringLiteral("Failed to create PDF document for printing"));
        return false;
    }

    QPrinter printer(QPrinter::HighResolution);
    const QSizeF paper(std::max(1.0, pageSize.width()), std::max(1.0, pageSize.height()));
    const QPageLayout layout(QPageSize(paper, QPageSize::Point, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    printer.setPageLayout(layout);
    printer.setFullPage(true);
    printer.setDocName(title);
    printer.setFromTo(1, document.pageCount());
    if (error) *error = VTError();
    if (!VTRunPrintPanel(printer, parent)) return false;
    // The pages are the PDF's: the paper stays the request's whatever the dialog chose.
    printer.setPageLayout(layout);
    printer.setFullPage(true);

    const int first = std::clamp(printer.fromPage() > 0 ? printer.fromPage() : 1, 1, document.pageCount());
    const int last = std::clamp(printer.toPage() > 0 ? printer.toPage() : document.pageCount(), first,
                                document.pageCount());
    QPainter painter;
    if (!painter.begin(&printer)) {
        DDLogError(QStringLiteral("Printing failed: the printer could not start"));
        return false;
    }
    const int dpi = std::min(printer.resolution(), kVTPrintMaxRenderDPI);
    for (int page = first; page <= last; ++page) {
        if (page > first) printer.newPage();
        const QRectF target = printer.pageRect(QPrinter::DevicePixel);
        const QSizeF points = document.pagePointSize(page - 1);
        const QSize pixels(std::max(1, int(points.width() * dpi / 72.0)), std::max(1, int(points.height() * dpi / 72.0)));
        const QImage image = document.render(page - 1, pixels);
        painter.drawImage(QRectF(target.topLeft(), target.size()), image);
    }
    return painter.end();
}

QWidget* VTCreatePrintAccessoryTab() {
    auto* tab = new QWidget;
    tab->setWindowTitle(QStringLiteral("Headers and Footers"));
    auto* layout = new QVBoxLayout(tab);
    auto* box = new QCheckBox(QStringLiteral("Print headers and footers"), tab);
    box->setObjectName(QStringLiteral("printHeadersAndFooters"));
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
    if (!accepted) return false;
    const QPageLayout chosen = printer.pageLayout();
    double w = 0, h = 0;
    bool landscape = false;
    if (PageSize::portraitDimensionsInInchesFromPageLayout(chosen, &w, &h, &landscape)) {
        // The catalogue's entry of that paper, by its size (the dialog's names are its own).
        const PageSize* standard = nullptr;
        const std::vector<PageSize> sizes = PageSize::standardPageSizes();
        for (const PageSize& size : sizes) {
            if (std::abs(size.size.width() - w * 72) < 1 && std::abs(size.size.height() - h * 72) < 1) {
                standard = &size;
                break;
            }
        }
        if (standard) {
            d.setObject(standard->name, QStringLiteral("printPageSize"));
        } else {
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

void HTMLToPDFGenerator::printPDFWithHTML(const QString& html, const QSizeF& pageSize, const VTPDFMargins& margins,
                                          const QString& title, MarkdownDocument* document, Progress progress,
                                          ResultCompletion completion) {
    if (!m_cachedPDF.isEmpty() && canReuseCachedPDFData(pageSize, margins, title, html)) {
        printExistingPDFData(m_cachedPDF, pageSize, margins, title, std::move(completion));
        return;
    }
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

void HTMLToPDFGenerator::printExistingPDFData(const QByteArray& pdf, const QSizeF& pageSize, const VTPDFMargins&,
                                              const QString& title, ResultCompletion completion) {
    VTError error;
    const bool ok = VTPrintExistingPDFData(pdf, pageSize, title, &error);
    if (completion) completion(ok, error);
}
