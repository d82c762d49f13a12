// The package: part order, errors, the repair, the assets folder, the final normalisation and
// hostile packages.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QPointer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTLongImport.h"
#include "app/importers/DOCX/tests/DOCXTestSupport.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/StandardFolders.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace docxtest;

namespace {

// The part without which nothing converts. Tests that leave it out, damage it or exceed its cap
// get an error, while damage to the other parts is tolerated.
const QString kDoc = QStringLiteral("word/document.xml");

// Code 1 means that the main part could not be had from the package. A file that is no archive, an
// archive without the part and a part above its size cap all end with it.
TEST(DOCXPackage, AFileThatIsNotAZipFailsWithCode1AndItsAssetsFolderIsRemoved) {
    const QString path = testsupport::writeFile(
        QDir(testsupport::scratchDir()).filePath(QStringLiteral("plain.docx")), "just text");
    const Outcome o = convertPackage(path);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.error.domain, QStringLiteral("DOCXToMarkdownConverter"));
    EXPECT_EQ(o.error.code, 1);
    EXPECT_EQ(o.error.message, QStringLiteral("Could not extract word/document.xml from DOCX."));
    // The folder's path was handed out, and the failed conversion left no folder behind.
    EXPECT_EQ(o.assetPath, DOCXToMarkdownConverter::assetFolderForDocumentPath(path));
    // The check on the prefix makes sure that a real folder name was handed out, so that the check
    // for its absence below is not passed by an empty path.
    EXPECT_TRUE(QFileInfo(o.assetPath).fileName().startsWith(QLatin1String("docx-")));
    EXPECT_FALSE(QFileInfo::exists(o.assetPath));
}

TEST(DOCXPackage, AZipWithoutTheMainPartFailsWithCode1) {
    // The archive itself is readable and holds another part, so the error can come only from the
    // absent main part.
    const Outcome o = convertParts({{QStringLiteral("word/styles.xml"), QByteArray("<w:styles/>")}});
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.error.code, 1);
}

// Styles, numbering, relationships and the other parts are optional: without them the text still
// converts. The assets folder exists after a success even when the document has no pictures to put
// in it.
TEST(DOCXPackage, APackageWithOnlyTheMainPartConverts) {
    const Outcome o = convertParts({{kDoc, document(p(r(QStringLiteral("Hello"))))}});
    ASSERT_TRUE(o.result);
    EXPECT_EQ(o.result->markdown, QStringLiteral("Hello"));
    EXPECT_EQ(o.result->assetPath, o.assetPath);
    EXPECT_TRUE(QFileInfo(o.assetPath).isDir());
}

TEST(DOCXPackage, AnUnclosedElementIsRepairedOnceWithoutDoublingTheText) {
    QByteArray broken = document(p(r(QStringLiteral("First"))) + p(r(QStringLiteral("Second"))));
    // The search text must match what r() writes to the letter. If r() changes, replace() finds
    // nothing, the document stays well formed and the repair is no longer exercised.
    broken.replace("<w:t xml:space=\"preserve\">Second</w:t>", "<w:t xml:space=\"preserve\">Second");
    const Outcome o = convertParts({{kDoc, broken}});
    ASSERT_TRUE(o.result) << o.error.message.toStdString();
    // "First" is readable before the damage and again in the repaired part. A count of one shows
    // that the text of the failed attempt was not kept beside that of the second.
    EXPECT_EQ(o.result->markdown.count(QStringLiteral("First")), 1);
    EXPECT_TRUE(o.result->markdown.contains(QStringLiteral("Second")));
    // Nothing was lost here, so there is no notice; it is kept for text that is really left out.
    EXPECT_EQ(o.result->notice, QString());
}

// A bare "&" makes the part damaged; the repair keeps it as the text's own character, and
// references stay what they are.
TEST(DOCXPackage, ABareAmpersandSurvivesTheRepair) {
    // The input mixes bare ampersands with one named, one decimal and one hexadecimal reference.
    // The references stand for a single "&" each, so &#x26;ham comes out as &amp;ham and not with
    // a doubled escape. In "& ;" the blank means that it is no reference, and the ampersand is
    // kept as text.
    const QByteArray broken = document(p(r(QStringLiteral("Fish & chips &amp; peas &#38; &#x26;ham && & ;"))));
    const Outcome o = convertParts({{kDoc, broken}});
    ASSERT_TRUE(o.result) << o.error.message.toStdString();
    EXPECT_EQ(o.markdown().toStdString(), "Fish &amp; chips &amp; peas &amp; &amp;ham &amp;&amp; &amp; ;");
    EXPECT_EQ(o.result->notice, QString());
}

// Damage after which the repair keeps nothing of the part: what came before converts, and the
// notice says text was left out instead of the import looking whole.
TEST(DOCXPackage, TextTheRepairDropsIsNamedInTheNotice) {
    // Each of these opens a construct that is never closed, so what follows it is no longer
    // readable as elements.
    for (const char* damage : {"<!-- unclosed comment", "<?unclosed instruction", "<![CDATA[ unclosed"}) {
        SCOPED_TRACE(damage);
        // Three paragraphs of one run each, with the damage after the first. One run survives,
        // hence "2 of its 3 runs" in the notice: runs behind the damage still count towards the
        // total.
        const QString body = p(r(QStringLiteral("First"))) + QString::fromLatin1(damage) + p(r(QStringLiteral("Second"))) +
                             p(r(QStringLiteral("Third")));
        const Outcome o = convertParts({{kDoc, document(body)}});
        ASSERT_TRUE(o.result) << o.error.message.toStdString();
        EXPECT_TRUE(o.result->markdown.contains(QStringLiteral("First")));
        EXPECT_FALSE(o.result->markdown.contains(QStringLiteral("Third")));
        EXPECT_EQ(o.result->notice.toStdString(),
                  "Left out of this Word document: the text of 2 of its 3 runs, after damage in its XML that could "
                  "not be repaired.");
    }
}

TEST(DOCXPackage, DamageThatCannotBeRepairedFailsWithCode2) {
    // Limits are part of a case because the last one fails only through a lowered repair limit;
    // the other two run with the defaults.
    struct Case {
        const char* name;
        QByteArray data;
        DOCXToMarkdownConverter::Limits limits;
        QString message;
    };
    const QString parse = QStringLiteral(
        "Could not parse the Word document XML. The file may be corrupted or use unsupported "
        "content.");
    // Sixteen bytes is less than any document() output, so the repair is ruled out by size and the
    // parse error stands.
    DOCXToMarkdownConverter::Limits noRepair;
    noRepair.maxRepairSize = 16;
    // Cutting off the last 20 bytes leaves elements open. That is damage a repair could be tried
    // on, so the failure has to come from the limit.
    QByteArray unclosed = document(p(r(QStringLiteral("x"))));
    unclosed.chop(20);
    // In the DOCTYPE case a is 10 characters, b ten times a and c ten times b, so a single &c;
    // would expand to 1000, with a factor of ten for each further level. The declaration at the
    // start of document() is cut off with mid(), since an XML declaration may stand only at the
    // very beginning and the case already writes its own.
    const Case cases[] = {
        {"no markup at all", QByteArray("this is not xml"), {}, parse},
        // Entities that expand without bound: refused before any parse or repair.
        {"a DOCTYPE", QByteArray("<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a "
                                 "\"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                 "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>") +
                          document(p(r(QStringLiteral("&c;")))).mid(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>").size()),
         {}, parse},
        {"too large to repair", unclosed, noRepair, parse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = convertPackage(writePackage({{kDoc, c.data}}), c.limits);
        EXPECT_FALSE(o.result);
        EXPECT_EQ(o.error.code, 2);
        EXPECT_EQ(o.error.message, c.message);
        // The assets folder must be gone after this kind of failure as well, not just when the
        // main part is missing.
        EXPECT_FALSE(QFileInfo::exists(o.assetPath));
    }
}

// A part above the cap is treated as if it were not there. For the main part that means code 1,
// not the "too large" error with code 3 that the caps on the whole document give.
TEST(DOCXPackage, APartAboveItsSizeCapCountsAsMissing) {
    DOCXToMarkdownConverter::Limits small;
    small.maxPartSize = 64 * 1024;
    QString body;
    // The cap is 65,536 bytes, and 4000 paragraphs pass it as soon as each takes 17. With its tags
    // each of these takes more.
    for (int i = 0; i < 4000; ++i) body += p(r(QStringLiteral("paragraph %1").arg(i)));
    const Outcome o = convertPackage(writePackage({{kDoc, document(body)}}), small);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.error.code, 1);
}

// Four optional parts of 3 MB each, each within its own cap, a small archive: together past
// what one document may inflate, so the conversion stops with a clear error.
TEST(DOCXPackage, WhatOneDocumentInflatesIsCappedInAll) {
    // The bulk is inside an XML comment, so the parts stay well formed and contribute no text. A
    // run of one letter compresses to very little, which keeps the archive small.
    const QByteArray padding = QByteArray("<!-- ") + QByteArray(3 * 1024 * 1024, 'x') + " -->";
    const auto part = [&](const char* root) {
        return QByteArray("<") + root + ">" + padding + "</" + root + ">";
    };
    const Parts parts = {{QStringLiteral("word/footnotes.xml"), part("w:footnotes")},
                         {QStringLiteral("word/comments.xml"), part("w:comments")},
                         {QStringLiteral("word/numbering.xml"), part("w:numbering")},
                         {QStringLiteral("word/styles.xml"), part("w:styles")},
                         {kDoc, document(p(r(QStringLiteral("Body")), QStringLiteral("<w:pStyle w:val=\"Title\"/>")))}};
    const QString path = writePackage(parts);
    // Shows that the size of the file gives no hint of what it inflates to, so the limit has to be
    // enforced on the inflated bytes.
    EXPECT_LT(QFileInfo(path).size(), 256 * 1024);

    DOCXToMarkdownConverter::Limits limits;
    // Four parts of 3 MB make 12 MB against a cap of 8 MB. The message names both caps: this one,
    // and the one on parts and pictures together, left at its default here.
    limits.maxTotalPartSize = 8 * 1024 * 1024;
    const Outcome capped = convertPackage(path, limits);
    EXPECT_FALSE(capped.result);
    EXPECT_EQ(capped.error.code, 3);
    EXPECT_EQ(capped.error.message, QStringLiteral("This Word document is too large to convert: its parts inflate "
                                                   "to more than 8 MB, or its parts and pictures to more than 1024 MB."));
    EXPECT_FALSE(QFileInfo::exists(capped.assetPath));
    // The cap on everything the document inflates, pictures included, holds as well.
    limits = {};
    // The limits were reset just before, so only the total cap can stop the conversion this time.
    // Code 3 is shared by both caps.
    limits.maxTotalSize = 8 * 1024 * 1024;
    EXPECT_EQ(convertPackage(path, limits).error.code, 3);
    // With room for all of it the document converts.
    const Outcome whole = convertPackage(path);
    // The same file converts with the default limits, which proves that the failures above came
    // from the caps and not from the padded parts.
    ASSERT_TRUE(whole.result) << whole.error.message.toStdString();
    EXPECT_EQ(whole.result->markdown, QStringLiteral("Body"));
}

// A small document that refers to one long comment, or links to one long address, many times
// stops with a clear error at the cap on repeated text (it wrote the comment at every
// reference, tens of gigabytes from a few kilobytes); used once each, they convert.
TEST(DOCXPackage, TextRepeatedAtEachReferenceIsCapped) {
    // One MiB used 64 times would give 64 MB of text, four times the cap set below. Used once it
    // fits easily.
    const QString longText = QString(1024 * 1024, QLatin1Char('c'));
    const QByteArray comments = "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                "<w:comment w:id=\"1\"><w:p><w:r><w:t>" + longText.toUtf8() +
                                "</w:t></w:r></w:p></w:comment></w:comments>";
    const QByteArray rels = relationships(QStringLiteral("<Relationship Id=\"rL\" Type=\"http://x/hyperlink\" Target=\"https://example.com/") +
                                          longText + QStringLiteral("\" TargetMode=\"External\"/>"));
    // A bare reference without a range is enough to have the comment written.
    const QString comment = r(QStringLiteral("Said")) + QStringLiteral("<w:r><w:commentReference w:id=\"1\"/></w:r>");
    const QString link = QStringLiteral("<w:hyperlink r:id=\"rL\">") + r(QStringLiteral("here")) + QStringLiteral("</w:hyperlink>");
    DOCXToMarkdownConverter::Limits limits;
    limits.maxRepeatedText = 16 * 1024 * 1024;
    // Comments and link addresses are both stored once and written at each use, so the same loop
    // checks them in turn. The parts in a case are those the body refers to; the main part is
    // added in the loop.
    const struct {
        const char* name;
        QString use;
        Parts parts;
    } cases[] = {
        {"comment", comment, {{QStringLiteral("word/comments.xml"), comments}}},
        {"link", link, {{QStringLiteral("word/_rels/document.xml.rels"), rels}}},
    };
    for (const auto& c : cases) {
        QString many;
        for (int i = 0; i < 64; ++i) many += p(c.use);
        Parts parts = c.parts;
        parts.append({kDoc, document(many)});
        const QString path = writePackage(parts);
        // The document is small in its archive, so the error cannot be explained by the size of
        // the file.
        EXPECT_LT(QFileInfo(path).size(), 64 * 1024) << c.name;
        const Outcome capped = convertPackage(path, limits);
        EXPECT_FALSE(capped.result) << c.name;
        EXPECT_EQ(capped.error.code, 3) << c.name;
        EXPECT_EQ(capped.error.message, QStringLiteral("This Word document is too large to convert: it repeats its "
                                                       "comments or link addresses into more than 16 MB of text."))
            << c.name;
        EXPECT_FALSE(QFileInfo::exists(capped.assetPath)) << c.name;

        // Rebuilt from the case's own parts, because the list used above already contains the main
        // part with 64 uses.
        parts = c.parts;
        parts.append({kDoc, document(p(c.use))});
        // The limits are the same as in the capped run. A success here shows that the cap counts
        // the text written over all uses and does not refuse one long comment or address.
        const Outcome once = convertPackage(writePackage(parts), limits);
        ASSERT_TRUE(once.result) << c.name << ": " << once.error.message.toStdString();
        EXPECT_TRUE(once.result->markdown.contains(longText)) << c.name;
    }
}

// A long comment in a part costs time in proportion to its length: eight times the comment,
// about eight times the work (it grew with the square of the comment when the part was fed to
// the parser in small slices).
TEST(DOCXPackage, ALongCommentInAPartCostsTimeInProportionToItsLength) {
    // The package is written before the timer starts, so only the conversion is measured. CPU time
    // of this thread is used instead of elapsed time, which keeps waiting and other programs out
    // of the figure. The lower bound of 1 keeps the product in the comparison from being zero.
    const auto cost = [](int megabytes) {
        const QByteArray comment = QByteArray("<!-- ") + QByteArray(megabytes * 1024 * 1024, 'x') + " -->";
        const QString path = writePackage(
            {{QStringLiteral("word/footnotes.xml"), "<w:footnotes>" + comment + "</w:footnotes>"},
             {kDoc, document(p(r(QStringLiteral("Body"))))}});
        testsupport::ThreadCpuTimer timer;
        EXPECT_TRUE(convertPackage(path).result);
        return std::max<int64_t>(timer.nsecsElapsed(), 1);
    };
    const int64_t small = cost(4);
    const int64_t large = cost(32);
    // For eight times the input, linear work costs about 8 times as much and quadratic work 64
    // times. The factor 24 lies between the two and leaves room for noise.
    EXPECT_LT(large, small * 24) << small << " ns for 4 MB, " << large << " ns for 32 MB";
}

TEST(DOCXPackage, ElementsNestedTenThousandsDeepGiveAResultOrAnError) {
    // A hundred thousand open elements would exhaust the stack of code that recurses once per
    // level, and the test would crash instead of failing.
    QByteArray deep;
    for (int i = 0; i < 100000; ++i) deep += "<w:sdt>";
    deep += "<w:p><w:r><w:t>deep</w:t></w:r></w:p>";
    for (int i = 0; i < 100000; ++i) deep += "</w:sdt>";
    const Outcome o = convertParts({{kDoc, document(QString::fromUtf8(deep))}});
    // Either outcome is accepted: refusal with the parse error, or a result in which no raw Word
    // markup has leaked into the text.
    if (!o.result) EXPECT_EQ(o.error.code, 2);
    else EXPECT_FALSE(o.result->markdown.contains(QStringLiteral("<w:")));
}

TEST(DOCXPackage, DamagedOptionalPartsAreSkippedAndTheDocumentConverts) {
    // The optional parts are damaged in different ways: cut off within a tag, carrying a DOCTYPE,
    // left with open elements, or not XML at all. The body refers to a style and a numbering, so
    // it has to get by without their definitions.
    const Outcome o = convertParts({
        {QStringLiteral("word/numbering.xml"), QByteArray("<w:numbering><w:abstractNum")},
        {QStringLiteral("word/styles.xml"), QByteArray("<!DOCTYPE x [<!ENTITY e \"e\">]><w:styles/>")},
        {QStringLiteral("word/footnotes.xml"), QByteArray("<w:footnotes><w:footnote w:id=\"1\"><w:p>")},
        {QStringLiteral("word/comments.xml"), QByteArray("\xff\xfe\x00<")},
        {QStringLiteral("word/_rels/document.xml.rels"), QByteArray("<Relationships><Relationship")},
        {kDoc, document(p(r(QStringLiteral("Body")), QStringLiteral("<w:pStyle w:val=\"Title\"/>"
                                                                     "<w:numPr><w:numId w:val=\"1\"/></w:numPr>")))},
    });
    ASSERT_TRUE(o.result);
    // A list item whose numbering can't be looked up becomes a bullet, and the Title style without
    // its definition adds nothing.
    EXPECT_EQ(o.result->markdown, QStringLiteral("- Body"));
}

TEST(DOCXPackage, TheAssetsFolderIsStableAndEmptiedBeforeEachConversion) {
    const QString path = writePackage({{kDoc, document(p(r(QStringLiteral("x"))))}});
    const Outcome first = convertPackage(path);
    ASSERT_TRUE(first.result);
    // Put into the folder that the first conversion left behind. Both conversions use the same
    // document path, which is what gives them the same folder.
    const QString stale = QDir(first.assetPath).filePath(QStringLiteral("old.png"));
    testsupport::writeFile(stale, "stale");
    const Outcome second = convertPackage(path);
    ASSERT_TRUE(second.result);
    EXPECT_EQ(second.assetPath, first.assetPath);
    EXPECT_FALSE(QFileInfo::exists(stale));
    const QString other = writePackage({{kDoc, document(p(r(QStringLiteral("y"))))}},
                                       QStringLiteral("other.docx"));
    // The folder follows from the document's path, so a second document gets its own, and
    // converting one doesn't empty the pictures of the other.
    EXPECT_NE(DOCXToMarkdownConverter::assetFolderForDocumentPath(other), first.assetPath);
}

// Three or more line ends, with any blanks between them, become exactly three; two stay as they
// are, including the blanks on the line between. Empty lines at the start and the end go. Blanks
// behind the last text or the last line end stay, so "A  " keeps its two blanks, which mean a line
// break in Markdown.
TEST(DOCXPackage, BlankLinesAreNormalised) {
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("A\n\n\n\n\n\nB"), QStringLiteral("A\n\n\nB")},
        {QStringLiteral("A\n\nB"), QStringLiteral("A\n\nB")},
        {QStringLiteral("A\n \t\n\nB\n"), QStringLiteral("A\n\n\nB")},
        {QStringLiteral("\n\n  \nA\n\n"), QStringLiteral("A")},
        {QStringLiteral("A  "), QStringLiteral("A  ")},
        {QStringLiteral("A\n  \n"), QStringLiteral("A")},
        {QStringLiteral("A\n \t\nB"), QStringLiteral("A\n \t\nB")},
        {QStringLiteral("A\n\n  "), QStringLiteral("A\n\n  ")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DOCXToMarkdownConverter::normalizedMarkdown(c.in), c.out) << c.in.toStdString();

    // The same rule seen through a whole conversion: four empty paragraphs between A and B leave
    // no more space than one does.
    QString body = p(r(QStringLiteral("A")));
    for (int i = 0; i < 4; ++i) body += QStringLiteral("<w:p/>");
    body += p(r(QStringLiteral("B")));
    EXPECT_EQ(convertBody(body), QStringLiteral("A\n\n\nB"));
    EXPECT_EQ(convertBody(p(r(QStringLiteral("A"))) + QStringLiteral("<w:p/>") + p(r(QStringLiteral("B")))),
              QStringLiteral("A\n\n\nB"));
}

namespace {

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 statusKilobytes(const char* key) {
    // Callers pass the key with its colon. For "VmRSS:\t 1234 kB" the key and the tab behind it
    // are skipped, the blanks trimmed, and the first word, 1234, is the number. The result is -1
    // when the file can't be opened or has no such line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace

// A long document of one-word paragraphs is converted at a peak near a small multiple of its
// Markdown (about seven times it): a record per line and copies of the whole part took sixteen.
TEST(DOCXPackage, ALongDocumentOfShortParagraphsConvertsInBoundedMemory) {
    QString path;
    {
        // The inner block frees the body and the document string before the memory is measured, so
        // that building the test file doesn't count as part of the conversion.
        QByteArray body;
        for (int i = 0; i < 1000000; ++i) body += "<w:p><w:r><w:t>word" + QByteArray::number(i) + "</w:t></w:r></w:p>";
        path = writePackage({{kDoc, document(QString::fromLatin1(body))}});
    }
    // The peak resident size is counted again from here (Linux: "5" to clear_refs).
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Without the reset VmHWM would still hold the peak from writing the package, which could hide
    // or exceed that of the conversion. The test therefore stops if the reset fails.
    ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1) << "the peak cannot be reset";
    clear.close();
    // The order matters: the baseline is read after the reset and right before the conversion, the
    // peak right after it. The split below allocates a list of a million strings, which must not
    // count.
    const qint64 before = statusKilobytes("VmRSS:");
    const Outcome o = convertPackage(path);
    const qint64 peak = statusKilobytes("VmHWM:");
    ASSERT_TRUE(o.result) << o.error.message.toStdString();
    const QStringList lines = o.result->markdown.split(QStringLiteral("\n\n\n"));
    // Paragraphs are separated by three line ends, so splitting there must give back exactly one
    // piece per paragraph. The first and last are then compared to show that none was lost or
    // moved at either end.
    ASSERT_EQ(lines.size(), 1000000);
    EXPECT_EQ(lines.first(), QStringLiteral("word0"));
    EXPECT_EQ(lines.last(), QStringLiteral("word999999"));
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow, red zones and quarantine of freed blocks add to every peak there.
    const qint64 markdownKilobytes = o.result->markdown.toUtf8().size() / 1024;
    // The Markdown has 12,888,887 bytes: "word" a million times, 5,888,890 digits and three line
    // ends between paragraphs. That is 12,586 kB, so the peak may rise by just under 138,446 kB.
    EXPECT_LT(peak - before, 11 * markdownKilobytes)
        << (peak - before) << " kB at the peak for " << markdownKilobytes << " kB of Markdown";
#else
    (void)peak;
    (void)before;
#endif
}

TEST(DOCXPackage, ThePipelineServiceIsTheWordConverter) {
    const QString path = writePackage({{kDoc, document(p(r(QStringLiteral("Via the pipeline"))))}});
    // Goes through the service that the pipeline calls instead of the converter class, and must
    // give the same text and the same assets folder.
    const VTDocxConversion ok = VTPipelineSourceServices::current().convertDocxAtPath(path);
    ASSERT_TRUE(ok.markdown);
    EXPECT_EQ(*ok.markdown, QStringLiteral("Via the pipeline"));
    EXPECT_EQ(ok.assetPath, DOCXToMarkdownConverter::assetFolderForDocumentPath(path));
    const VTDocxConversion failed = VTPipelineSourceServices::current().convertDocxAtPath(
        testsupport::writeFile(QDir(testsupport::scratchDir()).filePath(QStringLiteral("x.docx")), "x"));
    EXPECT_FALSE(failed.markdown);
    EXPECT_EQ(failed.error.code, 1);
    // This differs from the converter itself, which hands out the folder's path even when it
    // fails. Here a failure reports no folder, so a caller has none to look into.
    EXPECT_TRUE(failed.assetPath.isEmpty());
}

}  // namespace

// A long Word document opened in its window: the paragraphs read of all in the status bar, and
// its Cancel ends the conversion (about 3 s whole here), leaving no file of it behind.
TEST(DOCXPackage, ALongDocumentShowsItsParagraphsAndItsCancelLeavesNothing) {
    // Checked first because the window below can't be tested properly unless the schemes were
    // registered when the program started.
    ASSERT_TRUE(testsupport::g_schemesRegistered);
    MultiMarkdown::VTInstallProcessorServices();
    QString body;
    // The document has to be this long so that the import is still running when the button is
    // clicked. The progress pattern below names the same total, so the two numbers must change
    // together.
    for (int i = 0; i < 1'000'000; ++i) body += p(r(QStringLiteral("Paragraph %1 of a long report.").arg(i)));
    const QString path = writePackage({{kDoc, document(body)}}, QStringLiteral("Long Report.docx"));
    // Worked out from the path alone, before the window opens, because the cancelled import gives
    // back no result to read it from.
    const QString assets = DOCXToMarkdownConverter::assetFolderForDocumentPath(path);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    // A QPointer turns null if the document is destroyed, so the waits below don't hold on to a
    // dangling address.
    QPointer<MarkdownDocument> doc(window->document());
    ASSERT_TRUE(doc);
    // Both numbers are written with commas between thousands, and the total must be there while
    // the import is still under way.
    const QRegularExpression progress(QStringLiteral("^Importing: paragraph ([0-9,]+) of 1,000,000$"));
    // Waiting for a progress message makes sure that the conversion has really begun; a click
    // before that would test something else. If the wait fails, the last status message is
    // printed.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return progress.match(VTDocumentStatus::of(*doc).fullStatusMessage()).hasMatch(); },
        testsupport::kEndsWithin))
        << VTDocumentStatus::of(*doc).fullStatusMessage().toStdString();
    // The button is found by its object name, so renaming it in the window breaks this test.
    auto* cancel = window->statusBar()->findChild<QToolButton*>(QStringLiteral("cancelImportButton"));
    ASSERT_TRUE(cancel);
    // The click is sent only once the button can be seen, as a user would meet it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return cancel->isVisible(); }, testsupport::kEndsWithin));
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The end of the import is awaited before the status, the text and the folder are looked at,
    // since they are settled only when the work has stopped. The status then reads like that of a
    // document that could not be read.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !VTLongImport::runningFor(doc); }, testsupport::kEndsWithin));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return VTDocumentStatus::of(*doc).fullStatusMessage() == QStringLiteral("Could not read Word document"); },
        testsupport::kEndsWithin))
        << VTDocumentStatus::of(*doc).fullStatusMessage().toStdString();
    // None of the paragraphs already converted may reach the document, and the assets folder must
    // be gone as after any failed conversion.
    EXPECT_FALSE(doc->text().contains(QStringLiteral("Paragraph 1 of")));
    EXPECT_FALSE(QFileInfo::exists(assets));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !cancel->isVisible(); }, testsupport::kEndsWithin));
    previewtest::closeWindow(window);
}

// A document made by another program may hold parts in other formats (w:altChunk) that Word
// shows in place: HTML and plain text come in where they stand, a picture of the part that is
// not on the web as its description; a part in another format, or missing, is named in the
// notice.
TEST(DOCXPackage, ImportedPartsComeInWhereTheyStand) {
    // The relationship type is given once as a full address and otherwise as its last word, and
    // both have to be recognised. Targets are read relative to word/, or from the root of the
    // package when they start with a slash. The last three lead to a format that isn't converted,
    // a part that isn't there and a path that climbs out of the package.
    const QByteArray rels = relationships(
        "<Relationship Id=\"h\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/aFChunk\" Target=\"chunk.htm\"/>"
        "<Relationship Id=\"t\" Type=\"aFChunk\" Target=\"/word/note.txt\"/>"
        "<Relationship Id=\"m\" Type=\"aFChunk\" Target=\"chunk.mht\"/>"
        "<Relationship Id=\"g\" Type=\"aFChunk\" Target=\"gone.htm\"/>"
        "<Relationship Id=\"o\" Type=\"aFChunk\" Target=\"../../outside.htm\"/>");
    // Byte E9 is é in windows-1252, so the page's own charset has to be used; the result holds it
    // as UTF-8. The first and third pictures have local addresses and leave only their alt text.
    // The alt text of the third looks like a web address in a src attribute, which must not be
    // mistaken for the picture's real one.
    const QByteArray html = "<html><head><meta charset=\"windows-1252\"></head><body><h2>Chunk</h2>"
                            "<p>Caf\xe9 <b>bold</b> <img src=\"/etc/passwd\" alt=\"a map\"><img src=\"https://example.com/p.png\">"
                            "<img alt=\"src=http://x\" src=\"file:///etc/group\"></p></body></html>";
    // The text part is used twice, between paragraphs and inside a table cell, because a cell
    // can't hold a line break: there its two lines are joined by a blank and followed by the
    // cell's own paragraph.
    const QString body = p(r("Before")) + "<w:altChunk r:id=\"h\"/>" + p(r("Middle")) + "<w:altChunk r:id=\"t\"/>" +
                         "<w:tbl><w:tr><w:tc><w:altChunk r:id=\"t\"/>" + p(r("cell")) + "</w:tc></w:tr></w:tbl>" +
                         "<w:altChunk r:id=\"m\"/><w:altChunk r:id=\"g\"/><w:altChunk r:id=\"o\"/>" + p(r("After"));
    const Outcome o = convertParts({{QStringLiteral("word/_rels/document.xml.rels"), rels},
                                    {QStringLiteral("word/chunk.htm"), html},
                                    {QStringLiteral("word/note.txt"), QByteArray("Plain <i>text</i>\r\nsecond line")},
                                    {QStringLiteral("word/chunk.mht"), QByteArray("MIME-Version: 1.0")},
                                    {kDoc, document(body)}});
    ASSERT_TRUE(o.result) << o.error.message.toStdString();
    // The HTML part becomes Markdown with its heading and bold text. In the plain text part <i> is
    // not markup, so its less-than signs are escaped and the tags stay readable. Its CR LF becomes
    // a single line end.
    EXPECT_EQ(o.markdown().toStdString(),
              "Before\n\n\n## Chunk\n\n\nCaf\xC3\xA9 **bold** a map![](https://example.com/p.png)src=http://x\n\n\nMiddle\n\n\n"
              "Plain &lt;i>text&lt;/i>\nsecond line\n\n"
              "| Plain &lt;i>text&lt;/i> second line cell |\n"
              "| ---                                      |\n\n\nAfter");
    // The three are the .mht part, the missing one and the one outside the package. None of them
    // stops the conversion, and "After" still follows in its place.
    EXPECT_EQ(o.result->notice.toStdString(),
              "Left out of this Word document: 3 imported parts that are missing or neither HTML nor text.");
}

