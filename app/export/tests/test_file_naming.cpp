#include <gtest/gtest.h>

#include <QDate>
#include <QDir>

#include "app/document/MarkdownDocument.h"
#include "app/export/ExportFileNamingManager.h"
#include "app/export/ExportOperation.h"
#include "app/export/MarkdownExportController.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

TEST(FileNaming, TemplatesAndPreferences) {
    auto& naming = ExportFileNamingManager::sharedManager();
    EXPECT_EQ(naming.fileNamingTemplate(), "%filename.%extension");
    EXPECT_EQ(naming.conflictResolution(), 0);
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    struct Row {
        const char* templ;
        const char* expected;
    };
    const Row rows[] = {{"%filename.%extension", "Notes.html"},
                        {"", "Notes.html"},
                        {"%filename-%date", "Notes-2026-03-04"},
                        {"%time_%time", "05-06-07_05-06-07"},
                        {"%date %filename (%extension) %other", "2026-03-04 Notes (html) %other"}};
    for (const Row& row : rows)
        EXPECT_EQ(naming.processTemplate(row.templ, "Notes", "html", when), row.expected) << row.templ;

    auto& d = platform::UserDefaults::standardUserDefaults();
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
        naming.setQuestionHandler([&, answer = answer](const QString& name) {
            asked << name;
            return answer;
        });
        EXPECT_EQ(naming.resolveFileConflict(report, 2).toLocalFile(), expected) << answer;
    }
    EXPECT_EQ(asked, QStringList({"report.pdf", "report.pdf", "report.pdf"}));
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
        naming.setFileNamingTemplate(QString::fromLatin1(hostile).replace("\x01", QString(QChar(0))));
        const QString path =
            MarkdownDocumentExport::defaultExportURLForType(document, ExportTypes::kHTML).toLocalFile();
        EXPECT_EQ(QFileInfo(path).absolutePath(), dir) << hostile << " " << path.toStdString();
        EXPECT_FALSE(QFileInfo(path).fileName().contains('/')) << hostile;
        EXPECT_FALSE(QFileInfo(path).fileName().contains(QChar(0))) << hostile;
        EXPECT_TRUE(path.endsWith(".html")) << hostile;
        EXPECT_NE(QFileInfo(path).fileName(), ".html") << hostile;
    }
    naming.setFileNamingTemplate(saved);
}
