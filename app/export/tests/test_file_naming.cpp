/*
 * Pins down the name an export writes to: how a template is filled in, what happens when the name
 * is taken, and which default name a document gets. The tests drive ExportFileNamingManager alone,
 * then a whole ExportOperation whose result and error must reflect the manager's choice. The
 * manager and the user defaults are shared by the whole process, so a mode, template or question
 * handler set in one test reaches the next unless it is put back.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>

#include "app/document/MarkdownDocument.h"
#include "app/export/ExportFileNamingManager.h"
#include "app/export/ExportOperation.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/tests/ExportJudges.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

TEST(FileNaming, TemplatesAndPreferences) {
    auto& naming = ExportFileNamingManager::sharedManager();
    // These two checks need the manager untouched: a template or mode left behind by another test
    // would fail them.
    EXPECT_EQ(naming.fileNamingTemplate(), "%filename.%extension");
    EXPECT_EQ(naming.conflictResolution(), 0);
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    struct Row {
        const char* templ;
        const char* expected;
    };
    // An empty template gives the same result as the default one, a token is replaced wherever it
    // recurs, and an unknown one such as %other stays as text. No extension is added here:
    // %filename-%date yields Notes-2026-03-04, and adding .html is left to
    // defaultExportURLForType.
    const Row rows[] = {{"%filename.%extension", "Notes.html"},
                        {"", "Notes.html"},
                        {"%filename-%date", "Notes-2026-03-04"},
                        {"%time_%time", "05-06-07_05-06-07"},
                        {"%date %filename (%extension) %other", "2026-03-04 Notes (html) %other"}};
    for (const Row& row : rows)
        EXPECT_EQ(naming.processTemplate(row.templ, "Notes", "html", when), row.expected) << row.templ;

    auto& d = platform::UserDefaults::standardUserDefaults();
    // The out-of-range 7 and -1 both load as 2, so this is not clamping, which would turn -1 into
    // 0. The 0 row comes last and so leaves the manager and the stored key at mode 0.
    for (const auto& [stored, expected] : {std::pair{7, 2}, {-1, 2}, {1, 1}, {0, 0}}) {
        d.setInteger(stored, ExportFileNamingManager::kConflictResolutionKey);
        naming.loadPreferences();
        EXPECT_EQ(naming.conflictResolution(), expected) << stored;
    }
}

TEST(FileNaming, ConflictModes) {
    auto& naming = ExportFileNamingManager::sharedManager();
    const QString dir = scratchDir("conflicts");
    writeFile(dir + "/report.pdf", "a");
    // With this name taken too, the first free number for report.pdf is 2.
    writeFile(dir + "/report 1.pdf", "b");
    writeFile(dir + "/README", "c");
    const QUrl report = QUrl::fromLocalFile(dir + "/report.pdf");
    EXPECT_EQ(naming.resolveFileConflict(report, 0), report);
    EXPECT_EQ(naming.resolveFileConflict(report, 1).toLocalFile(), dir + "/report 2.pdf");
    EXPECT_EQ(naming.resolveFileConflict(QUrl::fromLocalFile(dir + "/README"), 1).toLocalFile(),
              dir + "/README 1");
    const QUrl fresh = QUrl::fromLocalFile(dir + "/new.pdf");
    EXPECT_EQ(naming.resolveFileConflict(fresh, 2), fresh);  // nothing there: no question

    QStringList asked;
    for (const auto& [answer, expected] :
         {std::pair{0, dir + "/report.pdf"}, {1, dir + "/report 2.pdf"}, {2, QString()}}) {
        // The answer is copied by an init-capture because C++17 does not let a lambda capture a
        // structured binding directly. The handler's return value picks the outcome: 0 keeps the
        // name, 1 numbers it, 2 cancels and yields an empty URL.
        naming.setQuestionHandler([&, answer = answer](const QString& name) {
            asked << name;
            return answer;
        });
        EXPECT_EQ(naming.resolveFileConflict(report, 2).toLocalFile(), expected) << answer;
    }
    EXPECT_EQ(asked, QStringList({"report.pdf", "report.pdf", "report.pdf"}));
    // The handler holds references to locals of this test, so it must not stay in the shared
    // manager after they are gone.
    naming.setQuestionHandler({});
}

TEST(FileNaming, CancelledConflictFailsTheOperationWithCodeOne) {
    auto& naming = ExportFileNamingManager::sharedManager();
    naming.setConflictResolution(2);
    naming.setQuestionHandler([](const QString&) { return 2; });
    const QString dir = scratchDir("cancel");
    const QString target = writeFile(dir + "/out.textpack", "old");
    MarkdownDocument document;
    document.setText("# text\n");
    ExportOperation operation(QUrl(), QUrl::fromLocalFile(target), ExportTypes::kTextPack);
    operation.setDocument(&document);
    VTError error;
    EXPECT_TRUE(operation.executeAndReturnURLWithError(&error).isEmpty());
    EXPECT_EQ(error.domain, "ExportOperationErrorDomain");
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, "User cancelled file conflict resolution");
    EXPECT_EQ(testsupport::readFile(target), "old");
    naming.setQuestionHandler({});
    naming.setConflictResolution(0);
}

// With "Compress (TextPack)" on, a TextBundle export writes "out.textpack": that is the file a
// conflict is about and the one the caller is told of. It used to ask about "out.textbundle",
// replace an "out.textpack" already there, and answer with the name where nothing was written.
TEST(FileNaming, ACompressedTextBundleIsAskedAboutAndAnsweredAsItsTextPack) {
    auto& naming = ExportFileNamingManager::sharedManager();
    naming.setConflictResolution(ExportFileNamingManager::UniqueName);
    // Scope guards restore the settings even when ASSERT_FALSE below leaves the test early.
    const auto restore = qScopeGuard([&] { naming.setConflictResolution(0); });
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    const QVariant compressed = d.objectForKey(QStringLiteral("compressTextBundle"));
    d.setBool(true, QStringLiteral("compressTextBundle"));
    const auto putBack = qScopeGuard([&] { d.setObject(compressed, QStringLiteral("compressTextBundle")); });
    const QString dir = scratchDir("compressed");
    const QString kept = writeFile(dir + "/out.textpack", "old");
    MarkdownDocument document;
    document.setText("# text\n");
    // No out.textbundle exists, so a check of the requested name would find no conflict; only
    // out.textpack is taken, which is why the result must be "out 1.textpack".
    ExportOperation operation(QUrl(), QUrl::fromLocalFile(dir + "/out.textbundle"), ExportTypes::kTextBundle);
    operation.setDocument(&document);
    VTError error;
    const QUrl written = operation.executeAndReturnURLWithError(&error);
    ASSERT_FALSE(written.isEmpty()) << error.message.toStdString();
    EXPECT_EQ(written.toLocalFile(), dir + "/out 1.textpack");
    // The archive's own judge: whole, and holding the text.
    const auto listed = exporttest::runTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), written.toLocalFile()});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(listed.out).contains(QStringLiteral("text.md"))) << listed.out.toStdString();
    EXPECT_EQ(testsupport::readFile(kept), "old");
    EXPECT_FALSE(QFileInfo::exists(dir + "/out.textbundle"));
}

TEST(FileNaming, DefaultTargetIsOneSafeNameBesideTheDocument) {
    const QString dir = scratchDir("doc");
    MarkdownDocument document;
    document.setFileURL(QUrl::fromLocalFile(dir + "/Notes.md"));
    auto& naming = ExportFileNamingManager::sharedManager();
    // The extension is added only when the generated name lacks it.
    EXPECT_EQ(MarkdownDocumentExport::defaultExportURLForType(document, ExportTypes::kHTML).toLocalFile(),
              dir + "/Notes.html");
    const QString saved = naming.fileNamingTemplate();
    for (const char* hostile : {"../../%filename", "/", "..", "%date/%time", "\x01"}) {
        // A NUL would end the C string literal, so the table carries \x01 and it is swapped for
        // the NUL here.
        naming.setFileNamingTemplate(QString::fromLatin1(hostile).replace("\x01", QString(QChar(0))));
        const QString path =
            MarkdownDocumentExport::defaultExportURLForType(document, ExportTypes::kHTML).toLocalFile();
        EXPECT_EQ(QFileInfo(path).absolutePath(), dir) << hostile << " " << path.toStdString();
        EXPECT_FALSE(QFileInfo(path).fileName().contains('/')) << hostile;
        EXPECT_FALSE(QFileInfo(path).fileName().contains(QChar(0))) << hostile;
        EXPECT_TRUE(path.endsWith(".html")) << hostile;
        // A template with no usable characters, such as / or .., must still give a base name
        // before the extension, not a bare .html.
        EXPECT_NE(QFileInfo(path).fileName(), ".html") << hostile;
    }
    naming.setFileNamingTemplate(saved);
}
