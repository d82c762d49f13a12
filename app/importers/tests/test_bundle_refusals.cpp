// Bundles the preview does not read say their real reason in the window: a TextBundle whose
// text leads outside it, a TextPack whose text is larger than a preview reads (refused by its
// header's size before anything is unpacked), one whose text does not unpack, one that is no
// archive.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>


#include "app/document/MarkdownDocument.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/processing/ProcessorChoice.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestZip.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

TEST(BundleRefusals, TheWindowSaysWhyABundlesTextWasNotRead) {
    ASSERT_TRUE(testsupport::g_schemesRegistered);
    MultiMarkdown::VTInstallProcessorServices();
    const QString dir = scratchDir("bundles");
    const QString outside = writeFile(dir + "/secret.md", "Words from outside the bundle.");
    QDir().mkpath(dir + "/Essay.textbundle");
    writeFile(dir + "/Essay.textbundle/info.json", R"({"version":2})");
    ASSERT_TRUE(QFile::link(outside, dir + "/Essay.textbundle/text.md"));
    const QString pack = testsupport::buildZip(dir + "/Big.textpack",
                                  {{"Big.textbundle/info.json", R"({"version":2})"},
                                   {"Big.textbundle/text.md", "# Big\n", true, 300ull << 20}});
    const QString plainPack = testsupport::buildZip(dir + "/Small.textpack",
                                       {{"Small.textbundle/info.json", R"({"version":2})"},
                                        {"Small.textbundle/text.md", "Small words.\n"}});
    // Its text's deflated data overwritten a little past its start, the headers left whole.
    const QString damagedPack = testsupport::buildZip(dir + "/Damaged.textpack",
                                       {{"Damaged.textbundle/info.json", R"({"version":2})"},
                                        {"Damaged.textbundle/text.md", QByteArray("Damaged words. ").repeated(200)}});
    {
        QByteArray bytes = testsupport::readFile(damagedPack);
        const QByteArray name = "Damaged.textbundle/text.md";
        const qsizetype data = bytes.indexOf(name) + name.size();
        bytes.replace(data + 4, 8, QByteArray(8, char(0xFF)));
        writeFile(damagedPack, bytes);
    }
    const QString junkPack = writeFile(dir + "/Junk.textpack", QByteArray("PK\x03\x04 cut short", 15));
    struct Case {
        const char* name;
        QString path;
        QString shown;
        bool refused;
    };
    const QList<Case> cases = {
        {"a TextBundle whose text leads outside it", dir + "/Essay.textbundle",
         QStringLiteral("Its text “text.md” leads outside the bundle, and a bundle's text is only read from inside it."), true},
        {"a TextPack whose text is too large", pack,
         QStringLiteral("Its text is too large to preview (300.0 MB; at most 256.0 MB)."), true},
        {"a TextPack that reads", plainPack, QStringLiteral("Small words."), false},
        {"a TextPack whose text is damaged", damagedPack,
         QStringLiteral("Its text could not be unpacked: the archive is damaged or cut short."), true},
        {"a TextPack that is no archive", junkPack,
         QStringLiteral("It could not be read as an archive: it is damaged or not a TextPack."), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTPreviewWindow* window = VTPreviewWindow::open(c.path);
        ASSERT_TRUE(window);
        QString text;
        EXPECT_TRUE(waitUntil(
            [&] {
                text = previewtest::evaluate(*window, QStringLiteral("document.body ? document.body.innerText : ''"))
                           .toString();
                return text.contains(c.shown);
            },
            testsupport::kEndsWithin))
            << text.toStdString();
        if (c.refused) {
            // The render's own update may come after the error page is in (the two are queued
            // apart): the page that says why stays.
            window->document()->updatePreviewWindow();
            EXPECT_TRUE(waitUntil([&] { return !window->isPreviewLoading(); }, testsupport::kEndsWithin));
            text = previewtest::evaluate(*window, QStringLiteral("document.body ? document.body.innerText : ''")).toString();
            EXPECT_TRUE(text.contains(c.shown)) << text.toStdString();
        }
        EXPECT_FALSE(text.contains("Words from outside the bundle."));
        EXPECT_FALSE(text.contains("binary data"));
        EXPECT_FALSE(text.contains("probably not plain text"));
        previewtest::closeWindow(window);
    }
}
