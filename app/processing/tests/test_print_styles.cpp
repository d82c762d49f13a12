#include "app/processing/FrontEndServices.h"
#include "app/processing/PrintStyles.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QWebEnginePage>
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
#include "tests/support/TimeBounds.h"

using namespace MultiMarkdown;

namespace {

const QString kHiddenTOC = "#wrapper #generated-toc-clone,#generated-toc{display:none!important}";
const QString kBuiltInBreaks =
    "pre,blockquote,table,figure,img{break-inside:avoid!important;page-break-inside:avoid!"
    "important}h1,h2,h3,h4,h5,h6{break-after:avoid!important;page-break-after:avoid!important}"
    "pre,pre code,code{overflow:visible!important;line-height:1.4!important}"
    "blockquote{overflow:visible!important}";
const QString kCustomBreaks =
    "pre,table,figure,img{break-inside:avoid!important;page-break-inside:avoid!important}"
    "pre,pre code,code{overflow:visible!important}blockquote{overflow:visible!important}";

void set(const char* key, const QVariant& value) {
    platform::UserDefaults::standardUserDefaults().setObject(value, QString::fromLatin1(key));
}

// Resources in a scratch folder, for the screenplay stylesheet lookups.
QString useResourcesFolder(const QString& fountainCSS) {
    const QString folder = testsupport::scratchDir("resources");
    if (!fountainCSS.isNull())
        testsupport::writeFile(folder + "/styles/Fountain.css", fountainCSS.toUtf8());
    processing::FrontEndServices services;
    services.resourcesFolder = [folder] { return folder; };
    processing::setFrontEndServices(services);
    return folder;
}

}  // namespace

TEST(PrintStyles, NoSettingsGiveHiddenTOCAndBuiltInBreaks) {
    EXPECT_EQ(printStyles(), "\n<style id=\"vtprintstyles\">@media print{" + kHiddenTOC +
                                 kBuiltInBreaks + "}\n</style>\n");
}

TEST(PrintStyles, SettingsAndCustomStylesheet) {
    set("printTOC", true);
    set("hrIsPageBreak", true);
    set("h1IsPageBreak", true);
    set("h2IsPageBreak", true);
    EXPECT_EQ(printStylesContentIncludingPrintFontSize(false, "/home/u/custom.css"),
              "#wrapper #generated-toc-clone,#generated-toc{display:block!important}"
              "hr:not(.vt-no-page-break){border:none!important;page-break-after:always!important;"
              "background:none!important}h1:nth-of-type(n+2){page-break-before:always}"
              "h2{page-break-before:always}" +
                  kCustomBreaks);
    set("firstH1IsPageBreak", true);
    EXPECT_TRUE(printStylesContentIncludingPrintFontSize(false, "").contains(
        "}h1{page-break-before:always}h2"));
}

TEST(PrintStyles, FontSizeOverrideAndBuiltInStylePaths) {
    const QString folder = useResourcesFolder(QString());
    processing::FrontEndServices services = *processing::frontEndServices();
    double asked = 0;
    services.exportFontSizeCSS = [&asked](double points, bool paginated) {
        asked = points;
        return paginated ? QString("wrong") : QString("html{font-size:%1pt}").arg(points);
    };
    processing::setFrontEndServices(services);

    EXPECT_FALSE(shouldIncludePrintFontSizeOverrideForCSSPath("/any.css"));
    set("overrideBaseFontSize", true);
    set("defaultPrintFontSize", 11);
    EXPECT_TRUE(shouldIncludePrintFontSizeOverrideForCSSPath("/any.css"));
    EXPECT_EQ(printStylesForCSSPath(folder + "/styles/GitHub.css"),
              "\n<style id=\"vtprintstyles\">@media print{" + kHiddenTOC +
                  "\nhtml{font-size:11pt}\n" + kBuiltInBreaks + "}\n</style>\n");
    EXPECT_EQ(asked, 11);
    EXPECT_EQ(printStylesContentIncludingPrintFontSize(false, folder + "-other/x.css"),
              kHiddenTOC + kCustomBreaks);
    processing::resetFrontEndServices();
}

TEST(PrintStyles, TOCListStylesGoToTheBuilder) {
    QList<int> seen;
    processing::FrontEndServices services;
    services.tocListStylesCSS = [&seen](const QList<int>& styles) {
        seen = styles;
        return QString("toc-css");
    };
    processing::setFrontEndServices(services);
    set("toctype1", 3);
    set("toctype6", 5);
    EXPECT_EQ(getTOCStyles(), "toc-css");
    EXPECT_EQ(seen, QList<int>({3, 0, 0, 0, 0, 5}));
    processing::resetFrontEndServices();
}

TEST(ScreenplayStyles, CutsFromTheStylesheet) {
    useResourcesFolder(
        "body.fountain{}\nbody.vtprinting.fountain .a{x:1}\n\n@media print{p{}}\n"
        "body.vtfountain-pdf-export .b{y:2}\n  \n");
    EXPECT_EQ(fountainVtprintingCSSFromStylesheet(), "body.vtprinting.fountain .a{x:1}");
    EXPECT_EQ(fountainVtfountainExportCSSFromStylesheet(), "body.vtfountain-pdf-export .b{y:2}");
    EXPECT_EQ(printStylesForFountainDocument(),
              "<style id=\"vt-fountain-print-screen\">body.vtprinting.fountain .a{x:1}</style>\n");
    processing::resetFrontEndServices();
}

TEST(ScreenplayStyles, MissingMarkerOrFileFallsBack) {
    const QString fallback =
        "<style id=\"vt-fountain-print-screen\">body.vtprinting.fountain,"
        "body.vtprinting.vtstyle--fountain{font-size:12px!important;line-height:12px!important}"
        "</style>\n";
    useResourcesFolder("body.fountain{}\n");
    EXPECT_EQ(fountainVtprintingCSSFromStylesheet(), "");
    EXPECT_EQ(printStylesForFountainDocument(), fallback);
    useResourcesFolder(QString());
    EXPECT_TRUE(fountainStylesheetPathForBundle().isNull());
    EXPECT_EQ(fountainVtfountainExportCSSFromStylesheet(), "");
    EXPECT_EQ(printStylesForFountainDocument(), fallback);
    EXPECT_TRUE(fountainPDFPaginationJavaScript().contains("paginateFountainDocument"));
    processing::resetFrontEndServices();
}

TEST(ScreenplayStyles, ShippedStylesheetHasBothBlocks) {
    ASSERT_FALSE(fountainStylesheetPathForBundle().isEmpty());
    EXPECT_TRUE(fountainVtprintingCSSFromStylesheet().startsWith("body.vtprinting.fountain"));
    EXPECT_TRUE(
        fountainVtfountainExportCSSFromStylesheet().startsWith("body.vtfountain-pdf-export"));
    EXPECT_FALSE(fountainVtprintingCSSFromStylesheet().contains("@media"));
}

TEST(ScreenplayStyles, PDFFontSizeAndScriptTag) {
    for (double size : {-3.0, 0.0}) {
        const QString css = fountainPDFExportFontOverrideCSSWithSizePx(size);
        EXPECT_TRUE(css.startsWith("<style id=\"vt-fountain-pdf-font-size\">"));
        EXPECT_TRUE(css.contains("font-size:12px!important;line-height:12px!important"));
        EXPECT_FALSE(css.contains("-3"));
    }
    const QString css = fountainPDFExportFontOverrideCSSWithSizePx(14.5);
    EXPECT_TRUE(css.contains("body.vtfountain-pdf-export .center"));
    EXPECT_TRUE(css.contains("margin-top:14.5px!important"));
    const QString js = fountainPDFApplyExportFontSizeJavaScript(14.5);
    EXPECT_TRUE(js.contains(".scene-heading"));
    EXPECT_FALSE(js.contains(".transition"));
    EXPECT_EQ(fountainPDFNuclearFontCSS(), "");
    const QString tag = fountainPDFPaginationScriptTag();
    EXPECT_TRUE(tag.startsWith("<script id=\"vt-fountain-pdf-js\">"));
    EXPECT_TRUE(tag.endsWith("</script>"));
}

TEST(ScreenplayStyles, PageScriptsRunInAPage) {
    QWebEnginePage page;
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    page.setHtml(
        "<html><head></head><body><div id=\"wrapper\"><article data-vt-fountain-pages=\"1\">"
        "<p class=\"action\">One.</p><p class=\"print-header\">h</p>"
        "<span class=\"criticcomment\" data-comment=\"&lt;b&gt;note\">&dagger;</span>"
        "</article></div></body></html>");
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded; }, testsupport::kEndsWithin));

    auto run = [&](const QString& script) {
        QVariant result;
        bool done = false;
        page.runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }, std::chrono::seconds(10)));
        return result;
    };
    run(fountainPDFPaginationJavaScript());
    EXPECT_GE(run("window.Vantry.print.paginateFountainDocument(1000)").toInt(), 1);
    EXPECT_EQ(run("document.querySelectorAll('p.page-break').length").toInt(), 0);
    EXPECT_EQ(run(fountainPDFApplyExportFontSizeJavaScript(13)).toString(), "ok");
    EXPECT_EQ(run("document.querySelectorAll('#vt-fountain-pdf-font-size').length").toInt(), 1);
    EXPECT_EQ(run(fountainPDFLayoutResetJavaScript()).toString(), "ok");
    EXPECT_EQ(run("document.querySelectorAll('.print-header').length").toInt(), 0);
    EXPECT_EQ(run(fountainPDFExpandCommentsForExportJavaScript()).toString(), "1");
    EXPECT_EQ(run("document.querySelector('.criticcomment').textContent").toString(), "<b>note");
    EXPECT_EQ(
        run("document.querySelector('.criticcomment').getAttribute('data-export-comment-backup')")
            .toString(),
        "†");
}

TEST(ScreenplayStyles, PaginatorInsertsWantedBreaks) {
    QWebEnginePage page;
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    QString paragraphs;
    for (int i = 0; i < 60; ++i)
        paragraphs += QString("<p style=\"height:50px;margin:0\">%1</p>").arg(i);
    page.setHtml(
        "<html><body style=\"margin:0\"><div id=\"wrapper\"><article "
        "data-vt-fountain-pages=\"3\">" +
        paragraphs + "</article></div></body></html>");
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded; }, testsupport::kEndsWithin));
    QVariant result;
    bool done = false;
    page.runJavaScript(fountainPDFPaginationJavaScript() +
                           "\n[window.Vantry.print.paginateFountainDocument(1000),"
                           "document.querySelectorAll('p.page-break').length,"
                           "document.querySelector('p.page-break .page-number').textContent]",
                       [&](const QVariant& v) {
                           result = v;
                           done = true;
                       });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }, std::chrono::seconds(10)));
    const QVariantList values = result.toList();
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[1].toInt(), 2);
    EXPECT_EQ(values[2].toString(), "2.");
    EXPECT_GE(values[0].toInt(), 3);
}
