// Bundles the preview does not read say their real reason in the window: a TextBundle whose
// text leads outside it, a TextPack whose text is larger than a preview reads (refused by its
// header's size before anything is unpacked).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <minizip/zip.h>
#include <zlib.h>

#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/processing/ProcessorChoice.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// A zip whose entries claim the sizes given (their data deflated as it is).
QString buildZip(const QString& path, const QList<std::tuple<QByteArray, QByteArray, quint64>>& entries) {
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    EXPECT_NE(zf, nullptr);
    for (const auto& [name, data, declared] : entries) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2024;
        info.tmz_date.tm_mday = 1;
        zipOpenNewFileInZip4_64(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, 0);
        z_stream zs{};
        deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        QByteArray packed(qsizetype(deflateBound(&zs, uLong(data.size()))), '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        zs.avail_in = uInt(data.size());
        zs.next_out = reinterpret_cast<Bytef*>(packed.data());
        zs.avail_out = uInt(packed.size());
        deflate(&zs, Z_FINISH);
        packed.truncate(qsizetype(zs.total_out));
        deflateEnd(&zs);
        zipWriteInFileInZip(zf, packed.constData(), unsigned(packed.size()));
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
        zipCloseFileInZipRaw64(zf, declared ? declared : quint64(data.size()), crc);
    }
    zipClose(zf, nullptr);
    return path;
}

}  // namespace

TEST(BundleRefusals, TheWindowSaysWhyABundlesTextWasNotRead) {
    ASSERT_TRUE(testsupport::g_schemesRegistered);
    MultiMarkdown::VTInstallProcessorServices();
    const QString dir = scratchDir("bundles");
    const QString outside = writeFile(dir + "/secret.md", "Words from outside the bundle.");
    QDir().mkpath(dir + "/Essay.textbundle");
    writeFile(dir + "/Essay.textbundle/info.json", R"({"version":2})");
    ASSERT_TRUE(QFile::link(outside, dir + "/Essay.textbundle/text.md"));
    const QString pack = buildZip(dir + "/Big.textpack",
                                  {{"Big.textbundle/info.json", R"({"version":2})", 0},
                                   {"Big.textbundle/text.md", "# Big\n", 300ull << 20}});
    const QString plainPack = buildZip(dir + "/Small.textpack",
                                       {{"Small.textbundle/info.json", R"({"version":2})", 0},
                                        {"Small.textbundle/text.md", "Small words.\n", 0}});
    struct Case {
        const char* name;
        QString path;
        QString shown;
    };
    const QList<Case> cases = {
        {"a TextBundle whose text leads outside it", dir + "/Essay.textbundle",
         QStringLiteral("Its text “text.md” leads outside the bundle, and a bundle's text is only read from inside it.")},
        {"a TextPack whose text is too large", pack,
         QStringLiteral("Its text is too large to preview (300.0 MB; at most 256.0 MB).")},
        {"a TextPack that reads", plainPack, QStringLiteral("Small words.")},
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
        EXPECT_FALSE(text.contains("Words from outside the bundle."));
        EXPECT_FALSE(text.contains("binary data"));
        EXPECT_FALSE(text.contains("probably not plain text"));
        previewtest::closeWindow(window);
    }
}
