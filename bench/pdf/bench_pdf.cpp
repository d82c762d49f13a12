// Paginated PDF of generated documents of about 100 and 200 A4 pages: the whole generator
// (load, preparation, packing into page boxes, Chromium's print, the qpdf finish) against a
// bare print of the same page in the same kind of hidden view (no packing, no qpdf). Prints
// the median of 3 interleaved runs each; limits: the generator within 3x of the bare print at
// 100 pages, and 200 pages within 2.5x of 100.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/pdf/PageSize.h"
#include "app/pdf/VTPDFPostProcessor.h"
#include "platform/core/ResourceLocator.h"
#include "platform/ui/WebView.h"

namespace {

const QSizeF kA4(595.28, 841.89);
const VTPDFMargins kMargins{30, 30, 20, 30};

QString page(int pages) {
    const QString script = QString::fromLatin1(
        QUrl::toPercentEncoding(platform::ResourceLocator::resourcePath("vantry.min", "js"), "/"));
    QString body;
    // About 19 of these paragraphs fill an A4 page at 12 pt; a heading every 20.
    for (int i = 0; i < pages * 19; ++i) {
        if (i % 20 == 0) body += QStringLiteral("<h2 id=\"h%1\">Heading %1</h2>").arg(i);
        body += QStringLiteral("<p>Paragraph %1 with <a href=\"#h0\">a link</a> and enough words to "
                               "wrap over two or three lines of the page, as prose does in a long "
                               "report that someone exports to paginated PDF.</p>")
                    .arg(i);
    }
    // As the print page builder makes it: the page script runs in the app's own script world.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body{font:12pt "
                          "'Liberation Serif',serif}</style></head><body class=\"vtprinting bandw firstload\">"
                          "<div id=\"wrapper\">") +
           body +
           QStringLiteral("</div><script type=\"text/x-vantry-world\" id=\"mainJS\" src=\"%1\"></script></body></html>")
               .arg(script);
}

bool wait(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

double generatorSeconds(const QString& html, int* pagesOut) {
    HTMLToPDFGenerator g;
    HTMLToPDFGenerator::Bounds b;
    b.evaluationMs = 60000;
    g.setBounds(b);
    QByteArray pdf;
    bool finished = false;
    QElapsedTimer t;
    t.start();
    g.generatePDFDataForPreview(html, kA4, kMargins, "Bench", nullptr, {},
                                [&](const QByteArray& p, const VTError& e) {
                                    pdf = p;
                                    finished = true;
                                    if (p.isEmpty()) std::fprintf(stderr, "failed: %s\n", qPrintable(e.message));
                                });
    wait([&] { return finished; }, 300000);
    const double s = t.elapsed() / 1000.0;
    if (pagesOut) *pagesOut = VTPDFPageCount(pdf);
    return s;
}

double bareSeconds(const QString& html, int* pagesOut) {
    platform::WebView view;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(int(VTCSSPixelsFromPoints(kA4.width() - 60)), int(VTCSSPixelsFromPoints(kA4.height() - 50)));
    view.show();
    bool loaded = false;
    QByteArray pdf;
    bool printed = false;
    QElapsedTimer t;
    t.start();
    QObject::connect(&view, &platform::WebView::loadFinished, [&](bool) { loaded = true; });
    view.loadHtml(html, QUrl::fromLocalFile(platform::ResourceLocator::resourcesFolder() + "/"));
    wait([&] { return loaded; }, 60000);
    const QPageLayout layout(QPageSize(kA4, QPageSize::Point, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(30, 30, 30, 20), QPageLayout::Point);
    view.printToPdf(layout, [&](const QByteArray& p) {
        pdf = p;
        printed = true;
    });
    wait([&] { return printed; }, 300000);
    const double s = t.elapsed() / 1000.0;
    if (pagesOut) *pagesOut = VTPDFPageCount(pdf);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        setenv(var, home.path().toUtf8().constData(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QString p100 = page(100), p200 = page(200);
    std::vector<double> bare, g100, g200;
    int bp = 0, n100 = 0, n200 = 0;
    generatorSeconds(page(2), nullptr);  // warm the engine
    for (int i = 0; i < 3; ++i) {
        bare.push_back(bareSeconds(p100, &bp));
        g100.push_back(generatorSeconds(p100, &n100));
        g200.push_back(generatorSeconds(p200, &n200));
    }
    const double b = median(bare), a = median(g100), c = median(g200);
    std::printf("Paginated PDF, median of 3: bare print %.2f s (%d pages); generator %.2f s (%d pages, "
                "%.2fx the bare print, limit 3x); generator %.2f s (%d pages, %.2fx of 100, limit 2.5x)\n",
                b, bp, a, n100, a / b, c, n200, c / a);
    return (a / b <= 3.0 && c / a <= 2.5) ? 0 : 3;
}
