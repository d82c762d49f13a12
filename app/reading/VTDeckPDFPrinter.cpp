#include "app/reading/VTDeckPDFPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include "platform/ui/ScreenFit.h"
#include "platform/core/SaveFile.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/ui/WebView.h"

#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace {
int g_readinessTimeoutMs = 15000;

// The printer's own questions run in the application's world: the page runs no script of its
// own (it holds the document's slides, whose scripts and handlers the user never allowed here).
constexpr quint32 kPrinterWorld = QWebEngineScript::ApplicationWorld;

// The number of pages the deck's page holds, and whether page `i` is among them.
const char* kPageCount = "document.querySelectorAll('.vt-deck-pdf-page').length";
const char* kPageShown =
    "(function(i){var p=document.querySelectorAll('.vt-deck-pdf-page');return (i>=0&&i<p.length)?'page-'+i:'';})(%1)";
}

int VTDeckPDFPrinter::readinessTimeoutMs() {
    return g_readinessTimeoutMs;
}

void VTDeckPDFPrinter::setReadinessTimeoutMsForTesting(int ms) {
    g_readinessTimeoutMs = ms > 0 ? ms : 15000;
}

VTDeckPDFPrinter::VTDeckPDFPrinter(const Request& request,
                                   std::function<void(const QString&)> finished)
    : m_request(request), m_finished(std::move(finished)) {
    m_readiness.setSingleShot(true);
    connect(&m_readiness, &QTimer::timeout, this, [this] {
        if (!m_drawStarted) fail(QStringLiteral("The deck could not be loaded."));
    });
}

VTDeckPDFPrinter::~VTDeckPDFPrinter() {
    m_done = true;
    // The view goes first: nothing it still has pending may reach a half-destroyed printer.
    m_view.reset();
}

void VTDeckPDFPrinter::start() {
    m_view = std::make_unique<platform::WebView>();
    // The deck's page, printed: it never goes anywhere else, and no script of the page runs.
    m_view->setNavigationPolicy([](const platform::WebView::NavigationRequest& r) { return r.ownLoad; });
    m_view->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    platform::keepOffScreen(m_view.get());  // lays the deck out, never over the user's windows
    // One printed point is 4/3 CSS pixels: the view is as wide as a printed page.
    m_view->resize(int(m_request.pageWidth * 4 / 3), int(m_request.pageHeight * 4 / 3));
    m_view->show();
    QPointer<VTDeckPDFPrinter> self(this);
    connect(m_view.get(), &platform::WebView::loadFinished, this, [self](bool ok) {
        if (self) self->loadFinished(ok);
    });
    m_readiness.start(g_readinessTimeoutMs);
    m_view->loadHtml(m_request.html, m_request.baseURL);
}

void VTDeckPDFPrinter::loadFinished(bool ok) {
    if (m_drawStarted || m_done) return;
    if (!ok) {
        fail(QStringLiteral("The deck could not be loaded."));
        return;
    }
    QPointer<VTDeckPDFPrinter> self(this);
    m_view->runJavaScript(QString::fromLatin1(kPageCount), kPrinterWorld, [self](const QVariant& v) {
        if (!self || self->m_drawStarted || self->m_done) return;
        if (v.toInt() < 1) return;  // a later load may hold the pages
        self->m_drawStarted = true;
        self->m_readiness.stop();
        self->m_imageWaits = 0;
        self->drawWhenImagesSettle();
    });
}

void VTDeckPDFPrinter::drawWhenImagesSettle() {
    QPointer<VTDeckPDFPrinter> self(this);
    m_view->runJavaScript(
        QStringLiteral("(function(){var imgs=document.images;for(var i=0;i<imgs.length;i++){if(!imgs[i]."
                       "complete)return '0';}return '1';})()"),
        kPrinterWorld, [self](const QVariant& v) {
            if (!self || self->m_done) return;
            if (v.toString() != QLatin1String("1") && self->m_imageWaits <= 19) {
                ++self->m_imageWaits;
                QTimer::singleShot(100, self, [self] {
                    if (self && !self->m_done) self->drawWhenImagesSettle();
                });
                return;
            }
            self->checkPage(0);
        });
}

// Every slide must answer before anything is written.
void VTDeckPDFPrinter::checkPage(qint64 index) {
    if (index >= m_request.pageCount) {
        writePDF();
        return;
    }
    QPointer<VTDeckPDFPrinter> self(this);
    m_view->runJavaScript(QString::fromLatin1(kPageShown).arg(index), kPrinterWorld,
                          [self, index](const QVariant& v) {
                              if (!self || self->m_done) return;
                              if (!v.isValid() || v.toString().isEmpty()) {
                                  self->fail(QStringLiteral("A slide could not be drawn."));
                                  return;
                              }
                              self->checkPage(index + 1);
                          });
}

// The print engine rounds page sizes to its own device units; every page's boxes are set to
// the slide size afterwards, so a 1280 x 720 slide gives exactly a 1280 x 720 pt page.
static QByteArray withExactPageSize(const QByteArray& pdf, double width, double height) {
    try {
        QPDF qpdf;
        qpdf.processMemoryFile("deck.pdf", pdf.constData(), size_t(pdf.size()));
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
            QPDFObjectHandle box = QPDFObjectHandle::newArray(
                {QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                 QPDFObjectHandle::newReal(width, 3), QPDFObjectHandle::newReal(height, 3)});
            QPDFObjectHandle dict = page.getObjectHandle();
            dict.replaceKey("/MediaBox", box);
            for (const char* key : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"})
                if (dict.hasKey(key)) dict.removeKey(key);
        }
        QPDFWriter writer(qpdf);
        writer.setOutputMemory();
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception&) {
        return QByteArray();
    }
}

void VTDeckPDFPrinter::writePDF() {
    const QPageLayout layout(QPageSize(QSizeF(m_request.pageWidth, m_request.pageHeight), QPageSize::Point,
                                       QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point,
                             QMarginsF(0, 0, 0, 0));
    QPointer<VTDeckPDFPrinter> self(this);
    m_view->printToPdf(layout, [self](const QByteArray& printed) {
        if (!self || self->m_done) return;
        const QByteArray pdf =
            printed.isEmpty() ? QByteArray()
                              : withExactPageSize(printed, self->m_request.pageWidth, self->m_request.pageHeight);
        // Written beside the target under a temporary name and renamed over it when complete.
        platform::SaveFile file(self->m_request.outputPath);
        if (pdf.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() ||
            !file.commit()) {
            self->fail(QStringLiteral("The PDF file could not be created."));
            return;
        }
        self->finish(QString());
    });
}

void VTDeckPDFPrinter::fail(const QString& message) {
    finish(message.isEmpty() ? QStringLiteral("Failed to export PDF") : message);
}

void VTDeckPDFPrinter::finish(const QString& failure) {
    if (m_done) return;
    m_done = true;
    m_readiness.stop();
    if (m_view) m_view->stop();
    // The callback may delete this printer: nothing after it.
    if (auto finished = std::move(m_finished)) finished(failure);
}
