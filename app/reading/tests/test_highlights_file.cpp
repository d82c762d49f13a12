/*
 * Checks the highlights file and its exchange with the page. The first three tests take functions
 * that need no page: validation, names and formats, and reading from disk within limits. The last
 * loads the page's script into a web view, makes a highlight, merges a file twice and exports the
 * result. The export goes back through validate, so what the page writes is shown to be accepted
 * on reading.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <sys/stat.h>

#include "app/reading/VTHighlightsFile.h"
#include "platform/core/ResourceLocator.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using namespace VTHighlightsFile;
using testsupport::scratchDir;
using testsupport::writeFile;

TEST(HighlightsFile, ImportChecksGiveTheReadersMessage) {
    struct Row {
        const char* text;
        const char* message;  // "" for accepted
    };
    // The format may be missing, but if present it must be the expected string; the number 7 gets
    // the same message as a wrong name. The highlights array is required even under the right
    // format, and a formatVersion of 2 is no reason to refuse.
    const Row rows[] = {
        {"[1,2]", "Expected a Vantry highlights object."},
        {"{\"format\":\"x\",\"highlights\":[]}", "The file is not a Vantry highlights export."},
        {"{\"format\":7,\"highlights\":[]}", "The file is not a Vantry highlights export."},
        {"{\"format\":\"vantry.highlights\"}", "The file does not contain a highlights array."},
        {"{\"highlights\":[{\"text\":\"a\"}]}", ""},
        {"{\"format\":\"vantry.highlights\",\"formatVersion\":2,\"highlights\":[]}", ""},
    };
    for (const Row& row : rows) {
        const VTResult<QJsonObject> r = validate(row.text);
        // Tests the first character: an empty message marks a row that must be accepted.
        if (*row.message) {
            ASSERT_FALSE(r.value) << row.text;
            EXPECT_EQ(r.error.message, QString::fromUtf8(row.message)) << row.text;
            EXPECT_EQ(r.error.domain, "VantryReadingHighlightsError");
            // The refusals in the table share one domain and code, so the message alone tells them
            // apart.
            EXPECT_EQ(r.error.code, 1);
        } else {
            EXPECT_TRUE(r.value) << row.text;
        }
    }
    const VTResult<QJsonObject> notJSON = validate("{oops");
    ASSERT_FALSE(notJSON.value);
    // For text that is not JSON no wording is fixed; there just has to be a message to show.
    EXPECT_FALSE(notJSON.error.message.isEmpty());
}

TEST(HighlightsFile, EmptySidecarNamesAndFormats) {
    // Compared as exact text, key order included. QJsonObject sorts its keys, so text built
    // through it would put "author" first and fail here.
    EXPECT_EQ(emptyFileText(),
              "{\"format\":\"vantry.highlights\",\"formatVersion\":1,\"title\":\"\",\"url\":\"\",\"author\":\"\","
              "\"exportedAt\":\"\",\"highlights\":[]}");
    // The base name loses its extension before the suffix is added: "Notes.md" gives "Notes", then
    // "Notes Highlights.md". Without a path the given name is used, and without either "Untitled".
    EXPECT_EQ(proposedExportName(exportBaseName("/docs/Notes.md", "Notes.md")), "Notes Highlights.md");
    EXPECT_EQ(nameForFormat("Notes Highlights.md", 3), "Notes Highlights.csv");
    EXPECT_EQ(exportBaseName("", ""), "Untitled");
    EXPECT_EQ(exportBaseName("", "Clip.txt"), "Clip");
    // 9 is no known format and falls back to 0.
    EXPECT_EQ(clampFormat(9), 0);
    EXPECT_EQ(formatTitle(2), "Plain Text");
    EXPECT_EQ(formatTitle(3), "CSV (Readwise)");
    // Exactly three decimals and a final Z, the ISO 8601 mark for UTC.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$").match(exportedAtNow()).hasMatch());
}

TEST(HighlightsFile, FoldersFifosAndHugeFilesAreRefusedUnread) {
    const QString dir = scratchDir();
    EXPECT_FALSE(readFile(dir).value);
    const QString fifo = dir + "/highlights.json";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(readFile(fifo).value);  // returns at once
    const QString huge = dir + "/huge.json";
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 200 MB is well over the limit of 64 MB named in the message.
    ASSERT_TRUE(f.resize(qint64(200) * 1024 * 1024));  // sparse
    f.close();
    const VTResult<QByteArray> big = readFile(huge);
    ASSERT_FALSE(big.value);
    EXPECT_TRUE(big.error.message.contains("64 MB"));
    // value_or turns a failed read into an empty array, so it fails as a mismatch and not by
    // reading a missing value.
    EXPECT_EQ(readFile(writeFile(dir + "/ok.json", "{}")).value.value_or(QByteArray()), QByteArray("{}"));
}

// The page's highlights module in a real page: highlight, list, CriticMarkup, and merging the
// same file twice without duplicates.
TEST(HighlightsPage, PageModuleHighlightsExportsAndMergesWithoutDuplicates) {
    // Qualified because this file's plain readFile is the one from VTHighlightsFile, which returns
    // a result and not bytes.
    const QByteArray script = testsupport::readFile(platform::ResourceLocator::resourcePath("vantry.min", "js"));
    ASSERT_FALSE(script.isEmpty());
    platform::WebView view;
    bool loaded = false;
    QObject::connect(&view, &platform::WebView::loadFinished, [&](bool) { loaded = true; });
    view.loadHtml(QStringLiteral("<html><body><div id=\"wrapper\"><p>The quick brown fox jumps.</p>"
                                 "<p>A second paragraph.</p></div><script>%1</script></body></html>")
                      .arg(QString::fromUtf8(script)),
                  QUrl::fromLocalFile(scratchDir("page") + "/page.html"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded; }, 60s));
    auto run = [&](const QString& js) {
        const auto r = platform::runJavaScriptSync(&view, js, 60s);
        // A timeout gets a text of its own, so it cannot be taken for an empty answer from the
        // page.
        return r ? r->toString() : QStringLiteral("<timeout>");
    };
    // A finished load does not prove that the module is in place, so its object is polled for
    // before the first call.
    ASSERT_TRUE(testsupport::waitUntil([&] { return run("typeof Vantry.highlights") == "object"; }, 60s));
    const QString id = run("Vantry.highlights.highlight('quick brown')");
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(run("document.querySelectorAll('mark.vt-reading-highlight').length"), "1");
    EXPECT_EQ(run("Vantry.highlights.setComment(" + QString("'%1'").arg(id) + ", 'nice') ? 'ok' : 'no'"), "ok");
    const QJsonArray all = QJsonDocument::fromJson(run("JSON.stringify(Vantry.highlights.getAll())").toUtf8()).array();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.at(0).toObject().value("text").toString(), "quick brown");
    EXPECT_EQ(run("(window.Vantry&&Vantry.highlights&&Vantry.highlights.getAll&&Vantry.highlights.toCriticMarkup)?"
                  "Vantry.highlights.toCriticMarkup(Vantry.highlights.getAll()):''"),
              "{==quick brown==}{>>nice<<}");
    // One passage is new to the page. The other has the text and comment of the highlight made
    // above but no id, so it has to be recognised by its content.
    const QJsonObject file = QJsonDocument::fromJson(
        R"({"format":"vantry.highlights","highlights":[{"id":"x1","text":"second paragraph"},{"text":"quick brown","comment":"nice"}]})")
                                 .object();
    const QString merge = mergeScript(file);
    const QJsonObject first = QJsonDocument::fromJson(run(merge).toUtf8()).object();
    EXPECT_EQ(first.value("added").toInt(), 1);
    const QJsonObject second = QJsonDocument::fromJson(run(merge).toUtf8()).object();
    // The first run added "second paragraph", so the same script now finds both passages present
    // and the total stays at 2.
    EXPECT_EQ(second.value("added").toInt(), 0);
    EXPECT_EQ(run("String(Vantry.highlights.getAll().length)"), "2");
    EXPECT_EQ(run(QString::fromLatin1(kMergeReadyScript)), "true");
    const QJsonObject exported =
        QJsonDocument::fromJson(run(sidecarExportScript(contextJSON("T", "A", "file:///b.textbundle", "", "now"))).toUtf8())
            .object();
    EXPECT_EQ(exported.value("format").toString(), "vantry.highlights");
    EXPECT_EQ(exported.value("highlights").toArray().size(), 2);
    // Closes the circle: an export made by the page passes the check used for imports.
    EXPECT_TRUE(validate(QJsonDocument(exported).toJson()).value);
}
