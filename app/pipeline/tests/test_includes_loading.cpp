// Included files by kind: size limits, tables, converted outlines, refused and unreadable
// files, and code includes.
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/document/TWZipCreator.h"
#include "app/pipeline/DocumentImporters.h"
#include "app/pipeline/tests/include_fixture.h"
#include "app/processing/Tables.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "tests/support/AttackHarness.h"

namespace {

// This message and the one for files that are too large differ in the case of "Error". The tests
// compare whole strings, so neither helper can be used for the other.
QString paragraph(const QString& message) {
    return "<p class=\"vterrormsg\"><em><strong>Error:</strong> " + message + "</em></p>";
}

QString tooLarge(const QString& name) {
    return "<p class=\"vterrormsg\"><em><strong>error:</strong> File \"" + name +
           "\"is too large to be processed as an include</em></p>";
}

// Sets the length without writing data, so that a file system with sparse files can hold more than
// 4 GiB at almost no cost. The asserts need a void function and leave just this helper when they
// fail; the calling test goes on.
void makeSparse(const QString& path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

// Converters that answer with fixed texts.
class FakeImporters : public VTDocumentImporters {
  public:
    QString outline = "- outline";
    // Counts the conversions, so that a test can tell a result used twice from a file converted
    // twice.
    int outlineCalls = 0;
    VTResult<QString> markdownFromOPMLFile(const QString&, bool) override {
        ++outlineCalls;
        return VTResult<QString>::ok(outline);
    }
    VTResult<QString> markdownFromBikeFile(const QString&, bool) override {
        // Succeeds with an empty text, which the loader has to treat like a file it could not
        // read.
        return VTResult<QString>::ok(QString(""));
    }
    // The file's text unchanged, as for a Mermaid file that holds no diagram.
    VTResult<QString> markdownFromMermaidFile(const QString& path) override {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return VTResult<QString>::fail({});
        return VTResult<QString>::ok(QString::fromUtf8(file.readAll()));
    }
};

}  // namespace

TEST(IncludedFileLoading, SizeLimits) {
    IncludeFixture f;
    f.open("main.md", "x");
    // The limits are inclusive: a table of 500000 bytes and a Markdown file of 1000000 pass, and
    // one byte more is refused. The last size is 2^32 + 100, which would look like 100 bytes if it
    // were cut to 32 bits.
    const struct {
        const char* name;
        qint64 size;
        bool refused;
    } cases[] = {
        {"t.csv", 500000, false}, {"t.csv", 500001, true},
        {"c.md", 1000000, false}, {"c.md", 1000001, true},
        {"p.py", 500001, true},   {"huge.md", (qint64(1) << 32) + 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        f.newRender();
        const QString path = f.path(c.name);
        // Sizes near the limits are written as real text because the accepted files are read in
        // full. The huge one is refused by its size, so its content does not matter.
        if (c.size > 2000000)
            makeSparse(path, c.size);
        else
            f.write(c.name, QByteArray(c.size, 'a'));
        const auto loaded = f.includes().loadIncludedFile(QUrl::fromLocalFile(path), {}, false);
        ASSERT_TRUE(loaded.has_value());
        // One comparison serves both kinds of row: the result must equal the size message exactly
        // when the row expects a refusal.
        EXPECT_EQ(*loaded == tooLarge(c.name), c.refused);
    }
}

TEST(IncludedFileLoading, TablesAndRefusedRichText) {
    IncludeFixture f;
    const QString csv = f.write("t.csv", "a,b\n1,2\n");
    f.write("doc.pages", "x");
    f.write("doc.odt", "x");
    f.open("main.md", "<<[Caption][t.csv]");
    // The expected table is built from the file's text alone, so "Caption" does not lead to the
    // caption paragraph that a titled Markdown file gets.
    EXPECT_EQ(f.markdownPass(f.facts.text),
              included(csv, VTNSString::markdownTableWithCaption("a,b\n1,2\n")));
    for (const char* name : {"doc.pages", "doc.odt"}) {
        f.newRender();
        // A refused document gives just the error paragraph with a newline on either side, without
        // include markers around it.
        EXPECT_EQ(f.markdownPass(QString("<<[%1]").arg(name)),
                  QString("\n<p class=\"vterrormsg\"><em><strong>Error:</strong>File \"%1\" is a "
                          "rich text document and cannot be processed by Vantry</em></p>\n")
                      .arg(name));
    }
}

TEST(IncludedFileLoading, OutlinesThroughTheImporters) {
    IncludeFixture f;
    const QString opml = f.write("o.opml", "<opml/>");
    f.write("b.bike", "<html/>");
    f.open("main.md", "<<[o.opml]\n<<[o.opml]");
    // The stand-in importers are unavailable: the kind's error paragraph.
    EXPECT_EQ(f.markdownPass(f.facts.text),
              "\n" + paragraph("Could not read OPML file \"o.opml\"") + "\n\n\n" +
                  paragraph("Could not read OPML file \"o.opml\"") + "\n");

    auto fake = std::make_shared<FakeImporters>();
    f.services.importers = fake;
    f.newRender();
    // The later include shows the outline, the earlier repeat nothing.
    EXPECT_EQ(f.markdownPass(f.facts.text), "\n\n\n" + included(opml, "- outline"));
    // Two include lines name the outline, yet it is converted once, because the earlier one is
    // dropped as a repeat.
    EXPECT_EQ(fake->outlineCalls, 1);
    f.newRender();
    // The converter reported success here, but its text was empty. That counts as a failure, so
    // the reader sees an error instead of a gap.
    EXPECT_EQ(f.markdownPass("<<[b.bike]"),
              "\n" + paragraph("Could not read Bike file \"b.bike\"") + "\n");
}

TEST(IncludedFileLoading, MermaidFilesAreUsedAsConverted) {
    IncludeFixture f;
    f.write("x.md", "X");
    const QString mmd = f.write("m.mmd", "title: T\n\n<<[x.md]");
    f.open("main.md", "<<[m.mmd]");
    f.services.importers = std::make_shared<FakeImporters>();
    // The converter's text is final: its "title:" line is not taken off as metadata, and the
    // include line within it is not expanded.
    EXPECT_EQ(f.markdownPass(f.facts.text), included(mmd, "title: T\n\n<<[x.md]"));

    // Without a converter the file is read as MultiMarkdown text.
    f.services.importers = nullptr;
    f.newRender();
    const QString out = f.markdownPass(f.facts.text);
    EXPECT_FALSE(out.contains("title: T"));
    EXPECT_TRUE(out.contains(included(f.path("x.md"), "X")));
}

TEST(IncludedFileLoading, FerventMindPreviewImage) {
    IncludeFixture f;
    const QString map = f.path("My map.fvmd");
    {
        // The creator has a block of its own so that it is destroyed before the pass opens the
        // same file.
        auto zip = TWZipCreator::zipCreatorWithFile(map);
        ASSERT_TRUE(zip);
        zip->addData(QByteArray("PNGDATA"), "preview.png", false);
        zip->addData(QByteArray("<map/>"), "map.xml", true);
    }
    f.open("main.md", "<<[My map.fvmd]");
    // The preview picture becomes a data URI, with the file name less its extension as the
    // alternative text. Nothing of map.xml reaches the page.
    EXPECT_EQ(f.markdownPass(f.facts.text),
              included(map, "![My map](data:image/png;base64," +
                                QString::fromLatin1(QByteArray("PNGDATA").toBase64()) + ")\n"));
}

TEST(IncludedFileLoading, CancelledRenderLeavesIncludesAsWritten) {
    IncludeFixture f;
    f.write("chapter.md", "C");
    f.open("main.md", "<<[chapter.md]");
    f.services.isCancelled = [] { return true; };
    // A cancelled render must hand the line back whole, with neither markers nor an error
    // paragraph, even though the file exists and could be read.
    EXPECT_EQ(f.markdownPass(f.facts.text), "<<[chapter.md]");
}

TEST(CodeIncludes, BlocksFiguresAndLanguages) {
    IncludeFixture f;
    // The text mixes characters that HTML reserves with an em dash and an "é", both given as UTF-8
    // bytes. The expected code escapes quotes, brackets and "&", writes the dash as &mdash; and
    // leaves the "é" as it is.
    const QString script = f.write("script.py", "print('<hi>' && \"x\") \xe2\x80\x94 \xc3\xa9\n");
    const QString upper = f.write("Main.PY", "x");
    f.open("main.md", "");
    const QString code =
        "print(&apos;&lt;hi&gt;&apos; &amp;&amp; &quot;x&quot;) &mdash; \xc3\xa9\n";
    // The caption keeps its Markdown stars. Main.PY gets the class "PY" since extensions are
    // matched by case, and its "x" gains a final newline, while the newline that script.py already
    // has is not doubled.
    const struct {
        const char* text;
        QString expected;
    } cases[] = {
        {"<<(script.py)", VTWrapIncludedText(script, script,
                                             "<pre markdown=\"0\"><code class=\"python\">" + code +
                                                 "</code></pre>")},
        {"<<[Listing *1*](script.py)",
         VTWrapIncludedText(
             script, script,
             "<figure class=\"vtcodefigure\"><figcaption>Listing *1*</figcaption><pre "
             "markdown=\"0\"><code class=\"python\">" +
                 code + "</code></pre></figure>")},
        {"<<(Main.PY)",
         VTWrapIncludedText(upper, upper,
                            "<pre markdown=\"0\"><code class=\"PY\">x\n</code></pre>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        f.newRender();
        EXPECT_EQ(f.codePass(c.text), c.expected);
    }
    EXPECT_TRUE(f.doc.includedFiles().contains(script));
}

TEST(CodeIncludes, LanguageTable) {
    // An extension that the table lacks is returned unchanged, and an empty one stays empty. "rb"
    // gives "ruby", but "RB" is not found and comes back as "RB".
    const struct {
        const char* extension;
        const char* language;
    } cases[] = {{"rb", "ruby"},     {"h", "cpp"},        {"yml", "yaml"},
                 {"md", "markdown"}, {"txt", "markdown"}, {"rpy", "ren'py"},
                 {"zep", "zephir"},  {"xyz", "xyz"},      {"", ""},
                 {"RB", "RB"}};
    for (const auto& c : cases)
        EXPECT_EQ(VTCodeIncludeLanguageForExtension(c.extension), c.language) << c.extension;
}

TEST(CodeIncludes, MarkdownFilesMissingFilesAndSizeErrors) {
    IncludeFixture f;
    f.write("notes.md", "title: x\n\nBody\n<<[inner.md]\n");
    f.write("inner.md", "I");
    f.open("main.md", "");
    const QString notes = f.codePass("<<(notes.md)");
    EXPECT_TRUE(notes.contains("<code class=\"markdown\">"));
    EXPECT_FALSE(notes.contains("title: x"));
    // A Markdown file shown as code loses its header and has its includes expanded before the
    // whole is escaped. That is why the nested marker appears as visible text, starting with
    // "&lt;!--", and not as a comment.
    EXPECT_TRUE(notes.contains("&lt;!-- vantry: include [" + f.path("inner.md")));

    IncludeFixture g;
    g.open("main.md", "");
    // Missing code files leave their lines as written and are not watched. The next call, in the
    // same render, finds the a.py written in between, so an earlier miss is not held against a
    // file.
    EXPECT_EQ(g.codePass("<<(a.py)\n<<(b.py)"), "<<(a.py)\n<<(b.py)");
    EXPECT_TRUE(g.doc.includedFiles().isEmpty());
    const QString a = g.write("a.py", "A");
    const QString mixed = g.codePass("<<(a.py)\n<<(b.py)");
    EXPECT_TRUE(mixed.startsWith("\n\n<!-- vantry: include [" + a + "]"));
    EXPECT_TRUE(mixed.endsWith("\n<<(b.py)"));

    // 2^32 + 1 bytes would pass for a single byte if the size were cut to 32 bits.
    makeSparse(g.path("big.py"), (qint64(1) << 32) + 1);
    g.newRender();
    EXPECT_EQ(g.codePass("<<(big.py)"), tooLarge("big.py"));
}

// A document may include files of its own folder, and of another folder once the user allowed
// it (asked once, without holding up the render), but never the system's live files or what
// hides in dot-folders, inside its own folder or outside it (links resolved), in any include form.
TEST(IncludedFileLoading, IncludesReachOtherFoldersOnlyWithLeave) {
    testsupport::FakeHome home;
    auto prompter = doctest::installScriptedPrompter();
    IncludeFixture f;
    f.write("shared/chapter.md", "Shared chapter text.");
    f.write("private/notes.md", "Private notes text.");
    f.write("docs/.drafts/part.md", "Draft part text.");
    // By its name this file belongs to the document's folder, but the link leads to the secret in
    // the home folder. It is refused only if the path is resolved before it is judged.
    QFile::link(home.secretPath(), f.path("docs/key.md"));
    f.open("docs/main.md", "x");
    const QByteArray secret = testsupport::FakeHome::secret();
    // The line's opening picks the pass: "<<(" goes to the code pass, "<<{" to the HTML pass and
    // the rest to the Markdown pass. Each call starts a new render, so an answer given earlier has
    // to be remembered outside the render.
    auto pass = [&f](const QString& line) {
        f.newRender();
        const QString text = QStringLiteral("Before.\n\n") + line + QStringLiteral("\n\nAfter.\n");
        return line.startsWith(QLatin1String("<<("))   ? f.codePass(text)
               : line.startsWith(QLatin1String("<<{")) ? f.htmlPass(text)
                                                       : f.markdownPass(text);
    };

    // Another folder: the first render says why and asks; "Allow" lets the next one in,
    // "Don't Allow" keeps the folder out without asking again.
    prompter->answers = {0, 1};
    // Neither render waits for its answer, so both show the request. The scripted answers are used
    // up in order: 0 allows the shared folder and 1 refuses the private one.
    EXPECT_TRUE(pass("<<[../shared/chapter.md]").contains("needs your permission"));
    EXPECT_TRUE(pass("<<[../private/notes.md]").contains("needs your permission"));
    // The alerts arrive after the renders have returned. The assert matters because the next line
    // reads the first alert and must not do so on an empty list.
    ASSERT_TRUE(testsupport::waitUntil([&] { return prompter->alerts.size() == 2; }));
    EXPECT_TRUE(prompter->alerts[0].messageText.contains(QFileInfo(f.path("shared")).canonicalFilePath()));
    EXPECT_TRUE(pass("<<[../shared/chapter.md]").contains("Shared chapter text."));
    // Leave is given for the folder, not for one form of include, so the raw form now reads the
    // same file without another question.
    EXPECT_TRUE(pass("<<{../shared/chapter.md}").contains("Shared chapter text."));
    EXPECT_FALSE(pass("<<[../private/notes.md]").contains("Private notes text."));
    // A further alert would also arrive late. Without this short wait the count could be checked
    // before a wrong third question had a chance to appear.
    testsupport::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(prompter->alerts.size(), 2);

    const struct {
        QString line;
        const char* shown;  // text that must appear, or null when the include is refused
    } cases[] = {
        {QStringLiteral("<<[.drafts/part.md]"), nullptr},
        {QStringLiteral("<<[%1]").arg(home.secretPath()), nullptr},
        {QStringLiteral("<<[~/.ssh/id_rsa]"), nullptr},
        {QStringLiteral("{{%1}}").arg(home.secretPath()), nullptr},
        {QStringLiteral("<<[key.md]"), nullptr},
        {QStringLiteral("<<[/proc/self/environ]"), nullptr},
        {QStringLiteral("<<(%1)").arg(home.secretPath()), nullptr},
        {QStringLiteral("<<{%1}").arg(home.secretPath()), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QString out = pass(c.line);
        // The output is checked for the secret itself as well as for the refusal message, since a
        // page could show both. "PATH=" plays the same part for /proc/self/environ, which lists
        // the process's environment variables.
        EXPECT_FALSE(out.toUtf8().contains(secret));
        EXPECT_FALSE(out.contains(QLatin1String("PATH="))) << "the environment of the app";
        if (c.shown)
            EXPECT_TRUE(out.contains(QLatin1String(c.shown)));
        else
            EXPECT_TRUE(out.contains(QLatin1String("was not included"))) << out.toStdString();
    }
    testsupport::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(prompter->alerts.size(), 2) << "hidden and system files are never offered";
    // The prompter is shared by the whole process, so it is taken out here and later tests do not
    // meet this script.
    VTSetSharedAccessPrompter(nullptr);
}
