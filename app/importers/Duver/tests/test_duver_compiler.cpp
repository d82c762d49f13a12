// Duver projects written into a scratch folder and compiled; headings and number words as
// tables.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <unistd.h>
#include <sys/stat.h>

#include "app/importers/Duver/DuverCompiler.h"
#include "platform/core/Json.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// The "%@" takes the document's path within the project, as in "Missing file: Notes/Plan.md"
// below.
const QString kMissing = QStringLiteral("Missing file: %@");
const QString kOverflow = QStringLiteral("A Duver heading was deeper than level 6 and was clamped.");

// Writes only the project JSON and returns the project folder. Tests then add their documents
// below it, at paths made of the folder and document names in the nodes.
QString project(const QString& name, const QByteArray& json) {
    const QString dir = scratchDir(QStringLiteral("duver")) + QLatin1Char('/') + name;
    writeFile(dir + QStringLiteral("/.duver/project.json"), json);
    return dir;
}

DuverCompileResult compile(const QString& dir) {
    return DuverCompiler::compileProjectAtPath(dir, kMissing, kOverflow);
}

}  // namespace

TEST(DuverCompiler, LabelsChaptersInTheProjectLanguageAndPartsAcrossThem) {
    // Three top folders as chapters (no nested folders), words in German.
    const QString dir = project(QStringLiteral("Book.duver"), R"({"format":"duver.project","title":"Reise",
        "language":"de-AT","compile":{"numbering":"words","frontMatter":true},
        "root":{"children":["a","b","c"]},
        "nodes":{"a":{"kind":"folder","name":"Eins","children":[]},
                 "b":{"kind":"folder","name":"Zwei","children":[]},
                 "c":{"kind":"folder","name":"Ankunft","children":["d"]},
                 "d":{"kind":"document","name":"Text.md"}}})");
    // The single document sits in the third folder. The two empty folders before it still take
    // numbers 1 and 2, which is why Ankunft is expected as Drei.
    writeFile(dir + "/Ankunft/Text.md", "Wir sind da.\n");
    const DuverCompileResult r = compile(dir);
    ASSERT_EQ(r.failure, 0);
    ASSERT_TRUE(r.markdown);
    // The metadata keeps the full tag de-AT, although the label is chosen by its language part
    // alone.
    EXPECT_TRUE(r.markdown->startsWith(QStringLiteral("Title: Reise\nLanguage: de-AT\n\n"))) << r.markdown->toStdString();
    // Level 1 for the top folders; the third chapter.
    EXPECT_TRUE(r.markdown->contains(QStringLiteral("# Kapitel Drei: Ankunft"))) << r.markdown->toStdString();
    EXPECT_TRUE(r.markdown->contains(QStringLiteral("Wir sind da.")));
    EXPECT_EQ(r.title, QStringLiteral("Reise"));
    // One project file and one document; folders add no entry.
    ASSERT_EQ(r.readPaths.size(), 2);
    EXPECT_TRUE(r.readPaths[0].endsWith(QLatin1String(".duver/project.json")));
}

TEST(DuverCompiler, HeadingLines) {
    // priorChapters is put into the counter before the call, so the number expected in a label is
    // one higher.
    struct Case {
        QString language, numbering;
        int level;
        bool isPart, isChapter, counts;
        qint64 priorChapters;
        QString text, expected;
        bool overflow;
    };
    // The rows cover the edges of DuverHeadingLine: 11 earlier chapters and no text give "Chapter
    // 12" without a colon, 199 earlier ones reach the French plural "Deux Cents", level 9 is cut
    // to six marks and flagged, and level 0 is raised to one mark without a flag.
    const Case cases[] = {
        {"de", "words", 2, false, true, true, 2, "Ankunft", "## Kapitel Drei: Ankunft", false},
        {"en", "roman", 1, true, false, true, 0, "Start", "# Part I: Start", false},
        {"zz", "roman", 1, false, true, true, 11, "", "# Chapter 12", false},
        {"fr", "words", 1, false, true, true, 199, "Fin", "# Chapitre Deux Cents: Fin", false},
        {"en", "none", 1, false, true, true, 0, "Plain", "# Plain", false},
        {"en", "words", 9, false, false, false, 0, "Deep", "###### Deep", true},
        {"en", "words", 0, false, false, false, 0, "Top", "# Top", false},
    };
    for (const Case& c : cases) {
        // A fresh context for each row keeps counters and the overflow flag of one case out of the
        // next.
        DuverWalkContext context;
        context.language = c.language;
        context.numbering = c.numbering;
        // The "zz" row asks for roman but expects 12, which shows that the override beats the
        // chosen style.
        context.useEnglishArabicNumbers = c.language == QLatin1String("zz");
        context.chapterCount = c.priorChapters;
        EXPECT_EQ(DuverHeadingLine(context, c.level, c.text, c.isPart, c.isChapter, c.counts), c.expected)
            << c.expected.toStdString();
        EXPECT_EQ(context.overflowed, c.overflow);
    }
}

TEST(DuverCompiler, NumberWords) {
    // A plain function pointer is enough because the word functions and the roman one share the
    // same signature.
    struct Case {
        QString (*fn)(qint64);
        qint64 n;
        const char* expected;
    };
    // Rows sit where a rule changes: 0 and 1000 at the ends of the word range, 38 for the dropped
    // Italian vowel, 100 against 101 in Spanish, and 80 against 91 in French.
    const Case cases[] = {
        {DuverEnglishNumberWords, 21, "Twenty-One"},   {DuverEnglishNumberWords, 105, "One Hundred Five"},
        {DuverEnglishNumberWords, 1000, "1000"},        {DuverEnglishNumberWords, 0, ""},
        {DuverItalianNumberWords, 21, "VentUno"},       {DuverItalianNumberWords, 38, "TrentOtto"},
        {DuverItalianNumberWords, 250, "DuecentoCinquanta"}, {DuverItalianNumberWords, 101, "CentoUno"},
        {DuverGermanNumberWords, 21, "EinundZwanzig"},  {DuverGermanNumberWords, 101, "EinhundertEins"},
        {DuverGermanNumberWords, 220, "ZweihundertZwanzig"},
        {DuverSpanishNumberWords, 31, "Treinta y Uno"}, {DuverSpanishNumberWords, 100, "Cien"},
        {DuverSpanishNumberWords, 101, "Ciento Uno"},   {DuverSpanishNumberWords, 22, "Veintidós"},
        {DuverPortugueseNumberWords, 21, "Vinte e Um"}, {DuverPortugueseNumberWords, 210, "Duzentos e Dez"},
        {DuverPortugueseNumberWords, 101, "Cento e Um"},
        {DuverFrenchNumberWords, 71, "Soixante et Onze"}, {DuverFrenchNumberWords, 77, "Soixante-Dix-Sept"},
        {DuverFrenchNumberWords, 80, "Quatre-Vingts"},  {DuverFrenchNumberWords, 91, "Quatre-Vingt-Onze"},
        {DuverFrenchNumberWords, 21, "Vingt et Un"},    {DuverFrenchNumberWords, 17, "Dix-Sept"},
        {DuverRomanNumeral, 1994, "MCMXCIV"},           {DuverRomanNumeral, 4, "IV"},
    };
    // Expected words hold accents, so they are decoded as UTF-8 before comparing; the message
    // names the row that failed.
    for (const Case& c : cases) EXPECT_EQ(c.fn(c.n), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(DuverCompiler, WalkRewritesLinksNotesMissingFilesAndSeparators) {
    const QString dir = project(QStringLiteral("Links.duver"), R"({"format":"duver.project",
        "compile":{"separator":"* * *","folders":"none"},
        "root":{"children":["p","x","y","n"]},
        "nodes":{"p":{"kind":"folder","name":"Part 1","children":["d"]},
                 "d":{"kind":"document","name":"Doc.md"},
                 "x":{"kind":"document","name":"X.md"},
                 "y":{"kind":"document","name":"Y.md","role":"note"},
                 "n":{"kind":"folder","name":"Notes","children":["m"]},
                 "m":{"kind":"document","name":"Plan.md"}}})");
    // Four kinds of target from inside "Part 1". The relative image has to gain the folder, with
    // its space written as %20. The web address and the fragment must stay as they are, and so
    // must the path with two steps up, which leads out of the project.
    writeFile(dir + "/Part 1/Doc.md",
              "![p](img/pic.png) [w](https://example.com) [a](#top) [o](../../out.md)\n"
              "<img src=\"img/b.png\">\n");
    // With the note Y.md left out, this loose document has a folder on both sides, so no two loose
    // documents meet.
    writeFile(dir + "/X.md", "Loose.\n");
    // The file exists and has text, so its absence from the result comes from the note role and
    // not from a failed read. Notes/Plan.md, in contrast, is deliberately not written.
    writeFile(dir + "/Y.md", "Never shown.\n");
    const DuverCompileResult r = compile(dir);
    ASSERT_TRUE(r.markdown);
    const QString md = *r.markdown;
    EXPECT_TRUE(md.contains(QStringLiteral("![p](Part%201/img/pic.png)"))) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("[w](https://example.com) [a](#top) [o](../../out.md)")));
    EXPECT_TRUE(md.contains(QStringLiteral("<img src=\"Part%201/img/b.png\">")));
    EXPECT_TRUE(md.contains(QStringLiteral("> Missing file: Notes/Plan.md")));
    EXPECT_FALSE(md.contains(QStringLiteral("Never shown")));
    // The separator stands between two documents only, never next to a folder's text.
    EXPECT_FALSE(md.contains(QStringLiteral("* * *")));
}

TEST(DuverCompiler, FailuresAndHostileProjects) {
    EXPECT_EQ(compile(QString()).failure, 1);
    // The folder exists but has no project file, which counts as unreadable, like an empty path or
    // JSON whose root is an array.
    EXPECT_EQ(compile(scratchDir(QStringLiteral("empty"))).failure, 1);
    EXPECT_EQ(compile(project(QStringLiteral("Array.duver"), "[1,2]")).failure, 1);
    // The brackets balance, so the JSON is well formed and the expected refusal rests on its
    // depth, not on a syntax error.
    QByteArray deep(1000, '[');
    deep += QByteArray(1000, ']');
    EXPECT_EQ(compile(project(QStringLiteral("Deep.duver"), "{\"a\":" + deep + "}")).failure, 1);
    // This JSON parses and has a title, yet the wrong format must give 2 and hold the title back.
    const DuverCompileResult wrong = compile(project(QStringLiteral("Other.duver"), R"({"format":"other","title":"T"})"));
    EXPECT_EQ(wrong.failure, 2);
    EXPECT_FALSE(wrong.title);
    EXPECT_FALSE(wrong.markdown);

    // A cycle, a name that climbs out, a link out of the project and a FIFO for a document.
    const QString outside = scratchDir(QStringLiteral("outside"));
    writeFile(outside + "/secret.md", "SECRET\n");
    // Folder f lists itself and comes up again under its child g, so the walk meets both a direct
    // and an indirect cycle.
    const QString dir = project(QStringLiteral("Hostile.duver"), R"({"format":"duver.project",
        "compile":{"documentTitles":true},
        "root":{"children":["f","up","link","fifo","ok"]},
        "nodes":{"f":{"kind":"folder","name":"Loop","children":["f","g"]},
                 "g":{"kind":"folder","name":"Inner","children":["f"]},
                 "up":{"kind":"document","name":".."},
                 "link":{"kind":"document","name":"linked.md"},
                 "fifo":{"kind":"document","name":"pipe.md"},
                 "ok":{"kind":"document","name":"Ok.md"}}})");
    // Asserted, because without the link the check for SECRET below would pass without testing
    // anything.
    ASSERT_EQ(symlink((outside + "/secret.md").toUtf8().constData(), (dir + "/linked.md").toUtf8().constData()), 0);
    // Opening a FIFO for reading blocks while it has no writer, so a compile that opened it like a
    // plain file would hang here instead of failing.
    ASSERT_EQ(mkfifo((dir + "/pipe.md").toUtf8().constData(), 0600), 0);
    // Last among the root's children, so finding its text shows that the walk carried on past the
    // four entries before it.
    writeFile(dir + "/Ok.md", "Fine.\n");
    const DuverCompileResult r = compile(dir);
    ASSERT_TRUE(r.markdown);
    EXPECT_FALSE(r.markdown->contains(QStringLiteral("SECRET")));
    EXPECT_TRUE(r.markdown->contains(QStringLiteral("Fine.")));
    // The link's target must not enter the list of read files either, since the document watches
    // those paths.
    EXPECT_FALSE(r.readPaths.join(' ').contains(QStringLiteral("secret")));
}

// A document written in another encoding than UTF-8 (Latin-1 from an older editor, UTF-16 with
// its mark) comes in with its words, as the application opens any Markdown file; it added only
// its heading and left its text out unsaid.
TEST(DuverCompiler, ADocumentInAnotherEncodingKeepsItsWords) {
    const QString dir = project(QStringLiteral("Encodings.duver"), R"({"format":"duver.project",
        "compile":{"documentTitles":true},
        "root":{"children":["a","b","c"]},
        "nodes":{"a":{"kind":"document","name":"Latin.md"},
                 "b":{"kind":"document","name":"Wide.md"},
                 "c":{"kind":"document","name":"Plain.md"}}})");
    // The literals are split after some \xe9 escapes because a hex escape swallows all hex digits
    // that follow: "\xe9e" would be read as one escape, not as a byte and the letter e.
    writeFile(dir + "/Latin.md", "Le caf\xe9 \xe9tait d\xe9j\xe0 pr\xeat quand la cr\xe8me br\xfbl\xe9" "e arriva \xe0 la "
                                 "table, et tout le monde \xe9tait tr\xe8s content de la soir\xe9" "e.\n");
    const QString wide = QStringLiteral("Wide words \u00fcber alles.\n");
    // FF FE is the little-endian byte order mark, matching the units utf16() yields on a
    // little-endian host. The size is doubled because each unit takes two bytes.
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
    writeFile(dir + "/Wide.md", utf16);
    writeFile(dir + "/Plain.md", "Plain words.\n");
    const DuverCompileResult r = compile(dir);
    ASSERT_TRUE(r.markdown);
    const QString md = *r.markdown;
    EXPECT_TRUE(md.contains(QStringLiteral("Le caf\u00e9 \u00e9tait d\u00e9j\u00e0 pr\u00eat"))) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("Wide words \u00fcber alles."))) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("Plain words.")));
    // The heading is the file name without its extension, and it has to stand before the
    // document's own text.
    EXPECT_LT(md.indexOf(QStringLiteral("# Latin")), md.indexOf(QStringLiteral("Le caf")));
    // The project file and three documents: a file in another encoding still counts as read.
    EXPECT_EQ(r.readPaths.size(), 4);
}

TEST(DuverCompiler, FrontMatterGivesWayToTheDocumentsOwnMetadata) {
    // block tells whether the project's own title and author are expected at the top of the
    // result.
    struct Case {
        QByteArray first;
        bool block;
    };
    // Metadata counts when it begins on the document's first line, either as "Title:" or as a
    // "---" fence. The third row starts with a blank line, so its "Title: late" is ordinary text
    // and the project's block is still written.
    const Case cases[] = {{"Title: Mine\nAuthor: Me\n\nText", false},
                          {"---\ntitle: x\n---\n", false},
                          {"\nTitle: late\n", true},
                          {"Just prose.\n", true}};
    for (const Case& c : cases) {
        const QString dir = project(QStringLiteral("Front.duver"), R"({"format":"duver.project","title":"Book",
            "author":"Ann","compile":{"frontMatter":true},"root":{"children":["d"]},
            "nodes":{"d":{"kind":"document","name":"A.md"}}})");
        writeFile(dir + "/A.md", c.first);
        const DuverCompileResult r = compile(dir);
        ASSERT_TRUE(r.markdown);
        // Comparing with block checks both directions: the block must appear for prose and stay
        // away when the document brings its own. There is no Language line because this project
        // names none.
        EXPECT_EQ(r.markdown->startsWith(QStringLiteral("Title: Book\nAuthor: Ann\n\n")), c.block) << c.first.toStdString();
    }
}
