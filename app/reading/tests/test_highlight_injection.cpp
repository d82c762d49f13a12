/*
 * Checks how highlights are written into a Markdown file as CriticMarkup, from the choice of
 * passages to the bytes on disk. plan works on text alone and returns the new text with counts of
 * injected and skipped highlights. readSource and writeSource handle the file around it, and
 * writeSource needs the source that readSource returned, to keep the encoding and to notice a
 * change made in between. A refused write is checked by its error code and by the bytes left in
 * the file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

#include "app/reading/VTHighlightInjection.h"
#include "tests/support/TestSupport.h"

using namespace VTHighlightInjection;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

// A highlight is given as passage, comment and signature. Its passage has to occur exactly once,
// in the same case, in text that is shown to the reader. In each row injected and skipped add up
// to the number of highlights.
TEST(HighlightInjection, PlansUniqueSafePassagesOnly) {
    struct Row {
        const char* source;
        QList<Highlight> highlights;
        const char* result;
        int injected;
        int skipped;
    };
    // In the first row "one two" covers offsets 0 to 7 and "two three" 4 to 13. Working from the
    // end keeps earlier offsets valid, and the passage reaching into one already marked is
    // dropped. In the second, "ab" ends at 2 where " cd" starts, so both fit. With a signature and
    // a comment the note is signature, colon, space, trimmed comment: " Ann " and "keep" give "
    // Ann : keep".
    const Row rows[] = {
        // Overlapping passages: the later applies first, the earlier overlaps and is skipped.
        {"one two three", {{"one two", "", ""}, {"two three", "", ""}}, "one {==two three==}", 1, 1},
        // Touching passages both apply.
        {"ab cd", {{"ab", "", ""}, {" cd", "", ""}}, "{==ab==}{== cd==}", 2, 0},
        // Twice in the file, or in another case: skipped.
        {"echo echo", {{"echo", "", ""}}, "echo echo", 0, 1},
        {"Word here", {{"word", "", ""}}, "Word here", 0, 1},
        // Same text twice in the list: the first applied wins.
        {"a unique line", {{"unique", "c1", ""}, {"unique", "c2", ""}}, "a {==unique==}{>>c1<<} line", 1, 1},
        // Comment trimmed, signature kept as given.
        {"x note y", {{"note", "  keep  \n", " Ann "}}, "x {==note==}{>> Ann : keep<<} y", 1, 0},
        {"x note y", {{"note", "", "Ann"}}, "x {==note==}{>>Ann<<} y", 1, 0},
        {"x note y", {{"", "c", "s"}}, "x note y", 0, 1},
        // Only inside a link destination, an image, code, a tag, a comment or the metadata.
        {"see [site](http://example.com/path) now", {{"example.com", "", ""}}, "see [site](http://example.com/path) now", 0, 1},
        {"![pic](images/cat.png)", {{"cat.png", "", ""}}, "![pic](images/cat.png)", 0, 1},
        {"use `grep -r` here", {{"grep", "", ""}}, "use `grep -r` here", 0, 1},
        {"text\n\n```\nfenced code\n```\n", {{"fenced", "", ""}}, "text\n\n```\nfenced code\n```\n", 0, 1},
        {"a <span class=\"k\">b</span>", {{"class", "", ""}}, "a <span class=\"k\">b</span>", 0, 1},
        {"a <!-- hidden --> b", {{"hidden", "", ""}}, "a <!-- hidden --> b", 0, 1},
        {"Title: My Essay\n\nBody text", {{"Essay", "", ""}}, "Title: My Essay\n\nBody text", 0, 1},
        {"---\nauthor: Sam\n---\nBody", {{"Sam", "", ""}}, "---\nauthor: Sam\n---\nBody", 0, 1},
        // The link's text is fine.
        {"see [the site](http://x.org) now", {{"the site", "", ""}}, "see [{==the site==}](http://x.org) now", 1, 0},
    };
    for (const Row& row : rows) {
        const Plan p = plan(QString::fromUtf8(row.source), row.highlights);
        EXPECT_EQ(p.text, QString::fromUtf8(row.result)) << row.source;
        EXPECT_EQ(p.injected, row.injected) << row.source;
        EXPECT_EQ(p.skipped, row.skipped) << row.source;
    }
}

TEST(HighlightInjection, AUtf16FileStaysUtf16AndKeepsItsMode) {
    const QString path = scratchDir() + "/notes.md";
    QString text = QStringLiteral("Caf\u00e9 society meets here.\n");
    // FF FE is the little-endian byte order mark, so the low byte of each unit goes first below:
    // U+00E9 becomes E9 00.
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    writeFile(path, bytes);
    // A mode that a newly made file would not usually get, so a rewrite that loses the old mode
    // shows up.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const VTResult<Source> source = readSource(path);
    ASSERT_TRUE(source.value) << source.error.message.toStdString();
    // The byte order mark is not part of the text, yet it must be back in the written file.
    EXPECT_EQ(source.value->text, text);
    const Plan p = plan(source.value->text, {{"society", "\u00fcber", ""}});
    ASSERT_EQ(p.injected, 1);
    ASSERT_TRUE(writeSource(p.text, *source.value).isNull());
    const QByteArray written = readFile(path);
    ASSERT_TRUE(written.startsWith(QByteArray("\xFF\xFE", 2)));
    // Skips the 2 bytes of the mark and halves the rest, because fromUtf16 counts 16-bit units and
    // not bytes.
    const QString back = QString::fromUtf16(reinterpret_cast<const char16_t*>(written.constData() + 2), (written.size() - 2) / 2);
    EXPECT_EQ(back, QStringLiteral("Caf\u00e9 {==society==}{>>\u00fcber<<} meets here.\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(HighlightInjection, AFileChangedAfterReadingIsLeftAsItIs) {
    const QString path = writeFile(scratchDir() + "/a.md", "first version\n");
    const VTResult<Source> source = readSource(path);
    ASSERT_TRUE(source.value);
    QThread::msleep(20);  // a later modification time
    writeFile(path, "edited elsewhere\n");
    // The plan comes from the text as first read, so writing it would undo the other edit. The
    // refusal has to come from writeSource, which gets the old source and finds a different file.
    const VTError error = writeSource(plan(source.value->text, {{"first", "", ""}}).text, *source.value);
    EXPECT_EQ(error.code, ChangedOnDisk);
    EXPECT_EQ(readFile(path), QByteArray("edited elsewhere\n"));
}

TEST(HighlightInjection, TextTheEncodingCannotHoldIsRefusedAndNothingWritten) {
    // EF followed by "v" is not valid UTF-8, so the file has to be read in another encoding, where
    // that byte is one letter.
    const QString path = writeFile(scratchDir() + "/latin.md", QByteArray("na\xefve text\n"));
    VTResult<Source> source = readSource(path);
    ASSERT_TRUE(source.value);
    ASSERT_NE(source.value->encoding, FileTextEncodingAttribute::kUTF8StringEncoding);
    // The passage is found and planned as usual; it is the comment's character that the file's
    // encoding lacks, so the refusal comes at writing.
    const Plan p = plan(source.value->text, {{"text", "\u4e2d", ""}});
    EXPECT_EQ(writeSource(p.text, *source.value).code, NotEncodable);
    EXPECT_EQ(readFile(path), QByteArray("na\xefve text\n"));
    // What the encoding can hold is written in it.
    const Plan ok = plan(source.value->text, {{"text", "caf\u00e9", ""}});
    // The same source still serves, since the refused write left the file as it was read.
    ASSERT_TRUE(writeSource(ok.text, *source.value).isNull());
    // U+00E9 goes out as the single byte E9, where UTF-8 would take two.
    EXPECT_EQ(readFile(path), QByteArray("na\xefve {==text==}{>>caf\xe9<<}\n"));
}

TEST(HighlightInjection, FoldersAndFifosAreNotRead) {
    const QString dir = scratchDir();
    const QString fifo = dir + "/pipe.md";
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(readSource(fifo).value);
    EXPECT_FALSE(readSource(dir).value);
}
