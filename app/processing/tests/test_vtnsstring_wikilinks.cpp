/*
 * Tests turning [[wiki links]] into Markdown links to files in a folder, and the reverse views of
 * it: finding backlinks and unwrapping the marks for missing files. Access to folders goes through
 * a fake set before each test, which grants or refuses and counts its calls. The tests use these
 * counts to show that granted access is given back and that a folder is opened once per run. Names
 * are compared by a loose key, while links that stand in code are left as written.
 */
#include "app/processing/WikiLinks.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "tests/support/TimeBounds.h"

#include "tests/support/QtPrinters.h"

using namespace VTNSString;

namespace {

// Grants (or refuses) every folder and counts what it was asked.
class FakeFolderAccess : public VTWikiLinkFolderAccess {
  public:
    bool grant = true;
    int starts = 0;
    int stops = 0;
    QStringList askedPaths;

    QUrl URLByEnsuringAccessToDirectoryAtPath(const QString& path, bool promptIfNeeded) override {
        askedPaths.append(path);
        // Fails the running test if the code asks for a folder without allowing a prompt.
        EXPECT_TRUE(promptIfNeeded);
        // An empty URL is how a refusal is reported. It is not counted as a start, so comparing
        // starts with stops stays valid in tests that refuse access.
        if (!grant) return QUrl();
        ++starts;
        return QUrl::fromLocalFile(path);
    }
    void stopAccessForURL(const QUrl& url) override {
        // Giving back an access that was refused would be a mistake in the caller, so an empty URL
        // fails the test.
        EXPECT_FALSE(url.isEmpty());
        ++stops;
    }
};

class WikiLinks : public ::testing::Test {
  protected:
    // The access object is installed for the whole process. A new one per test starts the counters
    // at 0, and TearDown removes it so that it does not reach later tests.
    void SetUp() override {
        access = std::make_shared<FakeFolderAccess>();
        setWikiLinkFolderAccess(access);
    }
    void TearDown() override { setWikiLinkFolderAccess(nullptr); }

    // A fresh folder holding empty files of these names (or with the given text).
    QString folderWith(const QStringList& names, const QString& text = QString()) {
        const QString dir = testsupport::scratchDir();
        for (const QString& name : names) testsupport::writeFile(dir + "/" + name, text.toUtf8());
        return dir;
    }

    // A null extension leaves the choice to the stored setting or, without one, to md.
    QString convert(const QString& text, const QString& dir, const QString& ext = QString()) {
        return stringByConvertingWikiLinksToLocalLinksWithDefaultExtension(text, ext, dir);
    }

    std::shared_ptr<FakeFolderAccess> access;
};

// Both arguments go in as they are, so a caller must pass text whose quotes are already escaped,
// such as No&quot;pe.
QString missing(const QString& file, const QString& shown) {
    return "[[<span class=\"vtsyntaxerror vtmissingfile\" data-original-filename=\"" + file +
           "\" data-error=\"Missing file, click to create\">" + shown + "</span>]]";
}

}  // namespace

TEST_F(WikiLinks, LinksFindTheirFilesByMatchKey) {
    struct Case {
        const char* name;
        QStringList files;
        QString text, expected;
    };
    // The link text stays as written, while the target is the real file name with blanks
    // percent-encoded. In heading slugs blanks become hyphens and the dash is dropped, so the two
    // blanks around it give a double hyphen. Converting the last link first keeps the positions of
    // earlier links valid while the text changes length.
    const QList<Case> cases = {
        {"hyphenated file", {"My-Note.md"}, "[[My Note]]", "[My Note](./My-Note.md)"},
        {"underscore and case", {"my_note.MD"}, "[[My Note]]", "[My Note](./my_note.MD)"},
        {"accent",
         {QString::fromUtf8("Mý Note.md")},
         "[[My Note]]",
         QString::fromUtf8("[My Note](./Mý%20Note.md)")},
        {"fallback extension",
         {"My Note.markdown"},
         "[[My Note]]",
         "[My Note](./My%20Note.markdown)"},
        {"default extension first", {"a.txt", "A.md"}, "[[a]]", "[a](./A.md)"},
        {"typographic apostrophe",
         {"Bob's Notes.md"},
         QString::fromUtf8("[[Bob’s Notes]]"),
         QString::fromUtf8("[Bob’s Notes](./Bob's%20Notes.md)")},
        {"own extension",
         {"re port.pdf", "Report.md"},
         "[[Report.pdf]]",
         "[Report.pdf](./re%20port.pdf)"},
        {"double extension",
         {"ARCHIVE.TAR"},
         "[[archive.tar.gz]]",
         "[archive.tar.gz](./ARCHIVE.TAR)"},
        {"shown text",
         {"Target.md"},
         QString::fromUtf8("[[ Target | Shown “quoted” 'text' ]]"),
         "[Shown &ldquo;quoted&rdquo; &apos;text&apos;](./Target.md)"},
        {"heading link", {}, "[[#My Heading]]", "[&#35;My Heading](#my-heading)"},
        {"heading slug keeps letters of any script",
         {},
         QString::fromUtf8("[[#Ünïcode — Straße 2]]"),
         QString::fromUtf8("[&#35;Ünïcode — Straße 2](#ünïcode--straße-2)")},
        {"missing file", {"Other.md"}, "[[Nope]]", missing("Nope", "Nope")},
        {"missing with shown text", {}, "[[No\"pe|It's]]", missing("No&quot;pe", "It&apos;s")},
        {"two links, last converted first",
         {"a.md", "b.md"},
         "[[a]] and [[b]]",
         "[a](./a.md) and [b](./b.md)"},
        {"unbalanced brackets",
         {"a.md"},
         "[[a] [[]] ]] [[a[[a]]",
         "[[a] [[]] ]] " + missing("a[[a", "a[[a")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.text, folderWith(c.files)), c.expected) << c.name;
    // The counters run over all cases, so one folder opened and not given back would make them
    // differ.
    EXPECT_EQ(access->starts, access->stops);
}

TEST_F(WikiLinks, CodeIsLeftAlone) {
    const QString dir = folderWith({"x.md"});
    // Eight blanks make code at the start of a text but not right below a paragraph. Such a block
    // also covers an unindented line directly under it, and ends when a blank line is followed by
    // a less indented one. A list item indented by four is no code, while a quote mark indented by
    // four is.
    const QList<std::pair<QString, QString>> cases = {
        {"```\n[[x]]\n```\n[[x]]", "```\n[[x]]\n```\n[x](./x.md)"},
        {"~~~\n```\n[[x]]\n~~~\n[[x]]", "~~~\n```\n[[x]]\n~~~\n[x](./x.md)"},
        {"`[[x]]` and [[x]]", "`[[x]]` and [x](./x.md)"},
        {"        code\n[[x]]", "        code\n[[x]]"},
        {"para\n        [[x]]", "para\n        [x](./x.md)"},
        {"        code\n\n  back out\n[[x]]", "        code\n\n  back out\n[x](./x.md)"},
        {"    - list item\n[[x]]", "    - list item\n[x](./x.md)"},
        {"    > quote\n[[x]]", "    > quote\n[[x]]"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(convert(text, dir), expected) << text.toStdString();

    // Positions may equal the length of the text, as here and in the calls with 3 and 10. An
    // unclosed fence or backtick counts as code up to that end.
    EXPECT_TRUE(VTPositionIsInsideCode("```\nab", 5));
    EXPECT_FALSE(VTPositionIsInsideCode("ab", 1));
    EXPECT_TRUE(VTPositionIsInsideCode("a`b", 3));
    EXPECT_TRUE(VTPositionIsInsideCode("        x\n", 10));
    EXPECT_FALSE(VTPositionIsInsideCode("", 0));
}

TEST_F(WikiLinks, WithoutFolderAccessNamedLinksAreMissing) {
    access->grant = false;
    // The file does exist, so its link is marked missing purely because access was refused. The
    // heading link needs no folder and is still converted.
    const QString dir = folderWith({"Target.md"});
    EXPECT_EQ(convert("[[Target]] [[#Top]]", dir),
              missing("Target", "Target") + " [&#35;Top](#top)");
    EXPECT_FALSE(VTResolveWikiLinkTarget("Target", "md", dir).has_value());
    EXPECT_TRUE(scanBacklinksInDirectory(dir, QString()).isEmpty());
    EXPECT_EQ(access->stops, 0);
}

TEST_F(WikiLinks, FolderIsReachedOncePerConversion) {
    const QString dir = folderWith({"a.md"});
    QString text;
    for (int i = 0; i < 5000; ++i) text += "[[a]] [[b]] ";
    // The text holds 10,000 links, half of them without a file. The folder must therefore be
    // listed once and reused, for misses as well as for hits.
    const QString out = convert(text, dir);
    EXPECT_EQ(out.count("[a](./a.md)"), 5000);
    EXPECT_EQ(access->starts, 1);
    EXPECT_EQ(access->stops, 1);
    // No link, no access.
    convert("no links here", dir);
    convert("[[#only a heading]]", dir);
    // The counter is not reset within the test, so a value still at 1 shows that the last two
    // conversions asked for nothing.
    EXPECT_EQ(access->starts, 1);
}

TEST_F(WikiLinks, DefaultExtensionFromArgumentSettingOrMd) {
    const QString dir = folderWith({"n.txt", "n.wiki", "n.md"});
    // The argument works with a leading dot and in any case. It comes before the stored setting,
    // which in turn comes before md.
    EXPECT_EQ(convert("[[n]]", dir, ".WIKI"), "[n](./n.wiki)");
    EXPECT_EQ(convert("[[n]]", dir), "[n](./n.md)");
    // The setting belongs to the whole process, so the conversion that relies on the built-in
    // default has to run before this line.
    platform::UserDefaults::standardUserDefaults().setObject(QString("txt"),
                                                             "wikiLinkDefaultExtension");
    EXPECT_EQ(convert("[[n]]", dir), "[n](./n.txt)");
}

TEST_F(WikiLinks, ResolveAndKeys) {
    // Both names reduce to the same key once case, blanks and hyphens are gone, so the extension
    // decides which file is found.
    const QString dir = folderWith({"Alpha Beta.md", "alpha-beta.txt"});
    EXPECT_EQ(VTResolveWikiLinkTarget("alpha_beta", ".TXT", dir),
              std::optional<QString>("alpha-beta.txt"));
    EXPECT_EQ(VTResolveWikiLinkTarget("ALPHA BETA", "md", dir),
              std::optional<QString>("Alpha Beta.md"));
    EXPECT_FALSE(VTResolveWikiLinkTarget("gamma", "md", dir).has_value());
    EXPECT_FALSE(VTResolveWikiLinkTarget("a", "md", dir + "/nowhere").has_value());
    EXPECT_EQ(access->starts, access->stops);

    // Accents, dashes, blanks, tabs and underscores disappear, while typographic quotes and the
    // ellipsis turn into their plain forms. This is what lets a typed name match a differently
    // written file.
    EXPECT_EQ(VTWikiLinkMatchKey(QString::fromUtf8("Café – “Notes”…\t_x-y")), "cafe\"notes\"...xy");
    EXPECT_EQ(VTEscapeWikiLinkText(QString::fromUtf8("\"a\" “b” 'c'")),
              "&quot;a&quot; &ldquo;b&rdquo; &apos;c&apos;");
}

TEST_F(WikiLinks, BacklinksFromTheFolderAndOneLevelDown) {
    // Several files are here to be left out: NOTES.MD has its extension in capitals, c.md lies two
    // levels down, and bad.md is not valid UTF-8. In a.md just the first link counts, since a
    // heading link names no file and the missing one finds none.
    const QString dir = testsupport::scratchDir();
    testsupport::writeFile(dir + "/x.md", "target");
    testsupport::writeFile(dir + "/a.md", "see [[x]] and [[#heading]] and [[missing]]");
    testsupport::writeFile(dir + "/NOTES.MD", "[[x]]");
    testsupport::writeFile(dir + "/list.taskpaper", "- [[X|alias]]");
    testsupport::writeFile(dir + "/sub/b.markdown", "[[x | shown]]");
    testsupport::writeFile(dir + "/sub/deeper/c.md", "[[x]]");
    testsupport::writeFile(dir + "/sub/bad.md", QByteArray("[[x]] \xff\xfe"));

    const QVariantMap links = scanBacklinksInDirectory(dir, QString());
    auto record = [](const char* file, const char* text) {
        return QVariant(QVariantMap{{"file", file}, {"linkText", text}, {"targetFile", "x.md"}});
    };
    // The link text is kept raw, with alias and blanks, although matching ignores both. The
    // folder's own files come before those of the subfolder.
    const QVariantList expected = {record("a.md", "x"), record("list.taskpaper", "X|alias"),
                                   record("sub/b.markdown", "x | shown")};
    EXPECT_EQ(links.keys(), QStringList{"x.md"});
    EXPECT_EQ(links.value("x.md").toList(), expected);
    // The subfolder is read under the same single access as its parent.
    EXPECT_EQ(access->starts, 1);
    EXPECT_EQ(access->stops, 1);
}

TEST_F(WikiLinks, MissingFileSpansUnwrap) {
    EXPECT_EQ(removeMissingFileSpans(missing("Nope", "Nope")), "[[Nope]]");
    // What remains is the shown text, not the original file name from the attribute, and it may
    // span lines.
    EXPECT_EQ(removeMissingFileSpans("a " + missing("x", "two\nlines") + " b"),
              "a [[two\nlines]] b");
    EXPECT_EQ(removeMissingFileSpans("<span class=\"other\">k</span>"),
              "<span class=\"other\">k</span>");
    // A null string compares equal to an empty one, so keeping null needs its own check.
    EXPECT_TRUE(removeMissingFileSpans(QString()).isNull());
}

TEST_F(WikiLinks, LongLinesStayLinear) {
    const QString dir = folderWith({"n.md"});
    QElapsedTimer timer;
    timer.start();
    // Everything is on one line without a line feed. Deciding for each link whether it is in a
    // code span by counting backticks from the start of the line would take time growing with the
    // square of its length.
    const QString line = QString("`[[n]]` [[n]] ").repeated(60000) + QString(256 * 1024, u'x');
    const QString out = convert(line, dir);
    EXPECT_EQ(out.count("[n](./n.md)"), 60000);
    EXPECT_EQ(out.count("`[[n]]`"), 60000);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
