// The page script as modules (resources/page/): the shipped file is the modules once each in the
// order of modules.txt, jQuery is a file of its own that the pages load first, and the layer
// check fails on a module that uses a name of a layer above its own.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/pipeline/VTPreviewPages.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

// Checks the bundled page script, the separate jQuery file and the layer checker against the files
// on disk. The first test walks the shipped script with a running byte offset, so a gap, a
// reordering, a repeat or extra bytes each fail. The second compares jQuery with the system's copy
// and looks at the order of the script tags in the preview's head. The last runs the Python
// checker as a child process, first on the real modules and then on small made-up folders with a
// known verdict.
const QString kResources = QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR);

// A file that cannot be opened gives the same empty array as an empty one, so callers assert that
// the result is not empty before comparing it.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The modules of modules.txt, bottom layer first.
QStringList listedModules() {
    QStringList names;
    // Text from # on is dropped and the rest is split at whitespace, so "low high # note" gives
    // low and high. The line breaks, which separate the layers, are lost here; only the order
    // remains.
    for (const QString& line : QString::fromUtf8(readAll(kResources + "/page/modules.txt")).split(u'\n'))
        names += line.section(u'#', 0, 0).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return names;
}

struct CheckRun {
    // Stays -1 when the checker did not start, ran out of time or crashed, so it matches neither
    // expected code, 0 or 1.
    int exitCode = -1;
    QString output;
};

CheckRun checkLayers(const QString& folder) {
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral("python3"),
                {QDir(kResources + "/..").absoluteFilePath("scripts/check-page-layers"), folder});
    // Also false when python3 could not be started; the output is then empty.
    if (!check.waitForFinished(int(testsupport::kEndsWithinMillis))) return {};
    return {check.exitStatus() == QProcess::NormalExit ? check.exitCode() : -1, QString::fromUtf8(check.readAll())};
}

}  // namespace

TEST(PageScript, ShippedFileIsEachModuleOnceInTheDeclaredOrder) {
    const QStringList names = listedModules();
    ASSERT_GE(names.size(), 10);
    const QByteArray shipped = readAll(kResources + "/vantry.min.js");
    ASSERT_FALSE(shipped.isEmpty()) << "run: cmake -P app/preview/BuildPageScript.cmake";
    // Byte offset at which the next module must begin: after a first module of 100 bytes, the
    // second must be found at exactly 100.
    qsizetype at = 0;
    for (const QString& name : names) {
        const QByteArray module = readAll(kResources + "/page/" + name + ".js");
        ASSERT_FALSE(module.isEmpty()) << name.toStdString();
        // Each opens with the lines that say what it owns.
        EXPECT_TRUE(module.startsWith("// page/" + name.toUtf8() + ".js: ")) << name.toStdString();
        // indexOf gives the first match, so equality also rules out an earlier copy; the search
        // from at + 1 rules out a later one.
        EXPECT_EQ(shipped.indexOf(module), at) << name.toStdString() << ": not next in the shipped file";
        EXPECT_EQ(shipped.indexOf(module, at + 1), -1) << name.toStdString() << ": twice in the shipped file";
        at += module.size();
    }
    EXPECT_EQ(at, shipped.size()) << "the shipped file holds more than the modules";
    // Every module of the folder is listed, once.
    QStringList files = QDir(kResources + "/page").entryList({"*.js"}, QDir::Files);
    for (QString& f : files) f.chop(3);
    QStringList sorted = names;
    sorted.sort();
    files.sort();
    // Sorting keeps duplicates, so a name listed twice fails here, as does a file that is not
    // listed.
    EXPECT_EQ(files, sorted);
}

TEST(PageScript, JQueryIsAFileOfItsOwnLoadedBeforeThePageScript) {
    const QByteArray jquery = readAll(QStringLiteral("/usr/share/javascript/jquery/jquery.min.js"));
    ASSERT_FALSE(jquery.isEmpty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both whole files.
    EXPECT_TRUE(readAll(kResources + "/jquery.min.js") == jquery) << "run: cmake -P app/preview/BuildPageScript.cmake";
    EXPECT_EQ(readAll(kResources + "/vantry.min.js").indexOf(jquery.left(4096)), -1);
    // The preview's page: jQuery's script, then ours.
    MarkdownDocument doc;
    const QString head = VTPreviewPages::VTPreviewPageScriptHead(doc, QString());
    const qsizetype library = head.indexOf(QStringLiteral("/jquery.min.js\"></script>"));
    const qsizetype ours = head.indexOf(QStringLiteral("id=\"mainJS\""));
    // Needed before the order is compared: a missing tag gives -1, which would count as coming
    // before ours.
    ASSERT_GE(library, 0) << head.toStdString();
    EXPECT_LT(library, ours) << head.toStdString();
    EXPECT_EQ(head.count(QStringLiteral("jquery.min.js")), 1);
}

TEST(PageLayers, TheCheckPassesTheModulesAndFailsANameFromALayerAbove) {
    const CheckRun real = checkLayers(kResources + "/page");
    EXPECT_EQ(real.exitCode, 0) << real.output.toStdString();

    struct Case {
        const char* what;
        // Text of modules.txt: "low\nhigh\n" makes two layers, the lower first, while "low high\n"
        // puts both modules in one.
        const char* listing;
        QList<std::pair<const char*, const char*>> modules;
        int exitCode;
        const char* says;
    };
    // In several cases low opens the closure and high closes it, so the two share one scope only
    // when taken together. In the first, a calls b on the second line of low, hence the expected
    // "low.js:2".
    const QList<Case> cases = {
        {"a name of the layer above", "low\nhigh\n",
         {{"low", "(function () {\n  function a() { return b(); }\n"},
          {"high", "  function b() { return a(); }\n})();\n"}},
         1, "low.js:2: uses b from high.js, a layer above its own"},
        {"one layer both ways", "low high\n",
         {{"low", "(function () {\n  function a() { return b(); }\n"},
          {"high", "  function b() { return a(); }\n})();\n"}},
         0, "no name used from a layer above"},
        {"its own name, a property or a key", "low\nhigh\n",
         {{"low", "(function () {\n  function a(b) { var o = { b: 1 }; return b + o.b; }\n"},
          {"high", "  function b() { return a(); }\n})();\n"}},
         0, "no name used from a layer above"},
        {"another closure's name", "low\nhigh\n",
         {{"low", "(function () {\n  function a() { return b(); }\n})();\n"},
          {"high", "(function () {\n  function b() { return 1; }\n})();\n"}},
         0, "no name used from a layer above"},
        {"a module in no layer", "low\n",
         {{"low", "(function () {\n})();\n"}, {"stray", "var x;\n"}},
         1, "stray.js is in no layer of modules.txt"},
        {"a name declared twice", "low high\n",
         {{"low", "(function () {\n  var a = 1;\n"}, {"high", "  function a() {}\n})();\n"}},
         1, "declares a, which low.js declares too"},
    };
    for (const Case& c : cases) {
        const QString folder = testsupport::scratchDir("page-modules");
        testsupport::writeFile(folder + "/modules.txt", c.listing);
        for (const auto& [name, text] : c.modules) testsupport::writeFile(folder + "/" + name + ".js", text);
        const CheckRun run = checkLayers(folder);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QString::fromUtf8(c.says))) << c.what << "\n" << run.output.toStdString();
    }
}
