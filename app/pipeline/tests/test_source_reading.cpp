/*
 * Reads real files from a scratch folder while the reader's neighbours (importers, rule matching,
 * access requests, pauses) are replaced with recording fakes. The fixture installs the fakes in
 * shared, process-wide places before each test and clears them afterwards. Fakes and test bodies
 * hold the same record of calls, so a test can compare both the text it got back and the questions
 * asked on the way. Two static flags steer what the fakes answer. The last test uses no fixture
 * and compares two character scans over the whole 16-bit range.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <chrono>
#include <memory>

#include "app/pipeline/VTSourceReading.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTSourceKind.h"
#include "app/pipeline/DocumentImporters.h"
#include "app/pipeline/WideScans.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "tests/support/QtPrinters.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// What the fake neighbours were asked.
struct Calls {
    QStringList converters;  // "mmap:1", "bike:0", "tree:1:3", "docx", "mermaid", ...
    // One entry per rule question, in order; an empty optional means the caller gave no text.
    QList<std::optional<QString>> ruleTexts;
    int accessRequests = 0;
    int accessStops = 0;
    // Lengths are noted instead of slept, so tests of the retries take no real time.
    QList<std::chrono::milliseconds> pauses;
    QByteArray mapXML;
};

// Importers that say which converter ran.
class FakeImporters : public VTDocumentImporters {
  public:
    explicit FakeImporters(std::shared_ptr<Calls> calls) : c(std::move(calls)) {}
    // Notes the name with the flag as 0 or 1, so a call with "mmap" and true adds "mmap:1". The
    // text ends in a control character on purpose: expected results lack it, so a plain comparison
    // also proves that the reader strips it.
    VTResult<QString> outline(const char* name, bool mermaid) {
        c->converters << QStringLiteral("%1:%2").arg(name).arg(int(mermaid));
        return VTResult<QString>::ok(QStringLiteral("# from %1\x07").arg(name));
    }
    VTResult<QString> markdownFromMMAPFile(const QString&, bool m) override {
        return outline("mmap", m);
    }
    VTResult<QString> markdownFromFreeMindFile(const QString&, bool m) override {
        return outline("mm", m);
    }
    VTResult<QString> markdownFromOmniOutlinerFile(const QString&, bool m) override {
        return outline("ooutline", m);
    }
    VTResult<QString> markdownFromOPMLFile(const QString&, bool m) override {
        return outline("opml", m);
    }
    VTResult<QString> markdownFromBikeFile(const QString&, bool m) override {
        return outline("bike", m);
    }
    VTResult<QString> markdownFromTreeOutlinerFile(const QString&, bool m, int level) override {
        c->converters << QStringLiteral("tree:%1:%2").arg(int(m)).arg(level);
        return VTResult<QString>::ok(QStringLiteral("# tree"));
    }
    VTResult<QString> markdownFromMermaidFile(const QString&) override {
        c->converters << QStringLiteral("mermaid");
        return VTResult<QString>::fail(unavailable("Mermaid"));  // falls through to plain text
    }
    // Keeps the bytes as well as the settings, so a test can check that the map file's content
    // arrived unchanged.
    VTResult<QString> markdownFromMapXMLData(const QByteArray& data, bool visible, bool mermaid,
                                             int level) override {
        c->mapXML = data;
        c->converters
            << QStringLiteral("map:%1:%2:%3").arg(int(visible)).arg(int(mermaid)).arg(level);
        return VTResult<QString>::ok(QStringLiteral("# map"));
    }

  private:
    std::shared_ptr<Calls> c;
};

class SourceReading : public ::testing::Test {
  protected:
    // The lambdas capture their own shared pointer to the record, not the fixture, so the record
    // lives as long as any installed fake. The two flags are static and read at call time, so a
    // test may still set them after this has run.
    void SetUp() override {
        calls = std::make_shared<Calls>();
        auto c = calls;
        VTPipelineSourceServices s;
        s.hasMatchingRulesForPhase = [c](const QString& phase, int action, const QString&,
                                         const std::optional<QString>& text) {
            // Checked inside the fake, so every question a test provokes is held to this phase and
            // action.
            EXPECT_EQ(phase, QStringLiteral("Preprocess"));
            EXPECT_EQ(action, 1);
            c->ruleTexts << text;
            return ruleMatches;
        };
        s.openAccessFor = [c](const QString&, MarkdownDocument*) {
            ++c->accessRequests;
            return grantAccess;
        };
        s.stopAccessingSecurityScopedResource = [c](const QUrl&) { ++c->accessStops; };
        s.pause = [c](std::chrono::milliseconds d) { c->pauses << d; };
        VTPipelineSourceServices::install(s);
        VTDocumentImporters::setShared(std::make_shared<FakeImporters>(calls));
        dir = scratchDir();
    }
    // The installed services, the shared importers, the user defaults and the static flags all
    // outlive the fixture object. Whatever is not put back here would change the outcome of a
    // later test.
    void TearDown() override {
        VTPipelineSourceServices::reset();
        VTDocumentImporters::setShared(nullptr);
        for (const char* key :
             {"embediThoughtsAsMermaid", "includeOmniOutlinerAsMermaid", "embedOPMLAsMermaid",
              "embedTreeOutlinerAsMermaid", "treeOutlinerHeadingLevel"})
            platform::UserDefaults::standardUserDefaults().removeObjectForKey(key);
        ruleMatches = false;
        grantAccess = false;
    }

    // Gives an empty optional when the file cannot be read, which differs from an empty string.
    std::optional<QString> read(MarkdownDocument& doc, const QString& path) {
        return VTSourceReading::tryOpenFileAtURL(doc, QUrl::fromLocalFile(path));
    }

    std::shared_ptr<Calls> calls;
    QString dir;
    static inline bool ruleMatches = false;
    static inline bool grantAccess = false;
};

}  // namespace

TEST_F(SourceReading, SVGBecomesAnImageOfItself) {
    MarkdownDocument doc;
    // The title is the file name without its extension, and the address is the percent-encoded
    // file URL.
    const QString plan = writeFile(dir + "/My Plan.svg", "<svg/>");
    EXPECT_EQ(read(doc, plan), "![My Plan](" +
                                   QUrl::fromLocalFile(dir).toString(QUrl::FullyEncoded) +
                                   "/My%20Plan.svg)\n");
    // A bare bracket could end the image title early in Markdown, so both are expected with a
    // backslash before them.
    const QString final = writeFile(dir + "/Plan [final].svg", "<svg/>");
    EXPECT_TRUE(read(doc, final)->startsWith("![Plan \\[final\\]](file://"));
    // Title and address escape differently. The backslash is doubled in the title but becomes %5C
    // in the address, where the space becomes %20 and the unclosed parenthesis %28, so it cannot
    // upset the link's own pair.
    const QString odd = writeFile(dir + "/back\\slash (1.svg", "<svg/>");
    EXPECT_TRUE(read(doc, odd)->startsWith("![back\\\\slash (1](file://"));
    EXPECT_TRUE(read(doc, odd)->endsWith("/back%5Cslash%20%281.svg)\n"));
}

TEST_F(SourceReading, ConvertersByExtensionWithTheirSettings) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    // The values are mixed so that a flag that is ignored shows up: OmniOutliner alone is off, and
    // Bike must still get 0 while other formats get 1. The level 3 comes back as the last part of
    // "tree:1:3".
    d.setBool(true, "embediThoughtsAsMermaid");
    d.setBool(false, "includeOmniOutlinerAsMermaid");
    d.setBool(true, "embedOPMLAsMermaid");
    d.setBool(true, "embedTreeOutlinerAsMermaid");
    d.setInteger(3, "treeOutlinerHeadingLevel");
    struct Case {
        const char* file;
        const char* converter;
        QString text;
    };
    const QList<Case> cases = {
        {"map.mmap", "mmap:1", "# from mmap"},  // control characters removed
        {"map.MM", "mm:1", "# from mm"},         {"list.ooutline", "ooutline:0", "# from ooutline"},
        {"list.opml", "opml:1", "# from opml"},  {"list.treeoutline", "tree:1:3", "# tree"},
        {"list.bike", "bike:0", "# from bike"},   // never as Mermaid
        {"chart.mmd", "mermaid", "raw mermaid"},  // nothing from the converter: plain text
    };
    for (const Case& c : cases) {
        // All cases share one record; without this the second case would compare against two
        // entries.
        calls->converters.clear();
        MarkdownDocument doc;
        // Every file holds the same words, so "raw mermaid" in a result can only be the file's own
        // content, not a converter's output.
        const QString path = writeFile(dir + "/" + c.file, "raw mermaid");
        EXPECT_EQ(read(doc, path), c.text) << c.file;
        EXPECT_EQ(calls->converters, QStringList{c.converter}) << c.file;
    }
}

TEST_F(SourceReading, RuleThatClaimsAnOutlineGetsItsRawText) {
    // A matching rule takes precedence over the built-in converters: both files come back as
    // written and the converter list stays empty.
    ruleMatches = true;
    MarkdownDocument doc;
    const QString opml = writeFile(dir + "/list.opml", "<opml>é</opml>");
    EXPECT_EQ(read(doc, opml), QString::fromUtf8("<opml>é</opml>"));
    const QString bike = writeFile(dir + "/list.bike", "<html/>");
    EXPECT_EQ(read(doc, bike), QString("<html/>"));
    EXPECT_TRUE(calls->converters.isEmpty());
    // OPML is asked about with its text, Bike by path alone.
    ASSERT_EQ(calls->ruleTexts.size(), 2);
    EXPECT_EQ(calls->ruleTexts[0], QString::fromUtf8("<opml>é</opml>"));
    EXPECT_FALSE(calls->ruleTexts[1].has_value());
}

TEST_F(SourceReading, WordFilesOfAWatchedFolder) {
    // Only two services are filled in here. The stop count checked below is raised by the fake
    // from SetUp, so the test relies on install leaving services that are not set as they were.
    VTPipelineSourceServices s;
    s.startAccessingSecurityScopedResource = [](const QUrl&) { return true; };
    s.convertDocxAtPath = [](const QString& path) {
        VTDocxConversion c;
        // The outcome hangs on the file name alone; the "PK" written to disk is never parsed by
        // this fake.
        if (path.endsWith("good.docx")) {
            c.markdown = "# Word";
            c.assetPath = "/tmp/assets";
        } else {
            c.error = VTError("docx", 2, "damaged");
        }
        return c;
    };
    VTPipelineSourceServices::install(s);

    MarkdownDocument doc;
    EXPECT_EQ(read(doc, writeFile(dir + "/good.docx", "PK")), QString("# Word"));
    EXPECT_EQ(doc.docxAssetPath(), QString("/tmp/assets"));
    // Access stays open after a successful conversion and is given back after a failed one, hence
    // 0 here and 1 below.
    EXPECT_EQ(calls->accessStops, 0);
    EXPECT_FALSE(read(doc, writeFile(dir + "/bad.docx", "PK")).has_value());
    EXPECT_EQ(calls->accessStops, 1);

    // A Word document's own file is read as text (the render reads Word documents otherwise).
    MarkdownDocument word;
    word.kind().isDOCXDocument = true;
    EXPECT_EQ(read(word, dir + "/bad.docx"), QString("PK"));
}

TEST_F(SourceReading, EncodingsAcceptedByDocumentKind) {
    // The length is given because the mark contains zero bytes, at which a plain C string would
    // end.
    QByteArray utf32("\xFF\xFE\x00\x00", 4);
    // Little-endian UTF-32 of ASCII is the character followed by three zero bytes: "h" becomes 68
    // 00 00 00.
    for (char c : QByteArray("hi")) utf32 += QByteArray(1, c) + QByteArray(3, '\0');
    const QString wide = writeFile(dir + "/wide.md", utf32);
    // 0x81 is undefined in Windows-1252, so detection cannot read this file.
    const QString odd = writeFile(dir + "/odd.md", QByteArray("\x93quoted\x94 \x81\n"));
    // The 0x01 before the line end is a control character, missing from the expected text.
    const QString plain = writeFile(dir + "/plain.md", QByteArray("caf\xc3\xa9\x01\n"));

    MarkdownDocument ordinary;
    EXPECT_FALSE(read(ordinary, wide).has_value());
    EXPECT_EQ(read(ordinary, plain), QString::fromUtf8("café\n"));
    EXPECT_EQ(read(ordinary, odd), QString::fromUtf8("ìquotedî Å\n"));  // as Mac OS Roman

    MarkdownDocument folder;
    // The folder kind widens what is accepted: the UTF-32 file refused above now reads as "hi",
    // while the Mac OS Roman fallback gives the same text for both kinds.
    folder.kind().isFolder = true;
    EXPECT_EQ(read(folder, wide), QString("hi"));
    EXPECT_EQ(read(folder, odd), QString::fromUtf8("ìquotedî Å\n"));
}

TEST_F(SourceReading, AccessIsAskedForUntilGrantedButNotForALostPath) {
    MarkdownDocument doc;
    const QString missing = dir + "/never.md";
    doc.setBaseURL(QUrl::fromLocalFile(missing));
    doc.setText("before");
    // With access refused each time, three requests are made with a one-second pause between them,
    // so two pauses and none after the last. The document's text must survive the failure.
    EXPECT_FALSE(VTSourceReading::tryOpenFile(doc));
    EXPECT_EQ(doc.text(), QString("before"));
    EXPECT_EQ(calls->accessRequests, 3);
    EXPECT_EQ(calls->pauses,
              (QList<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(1)}));

    // Read once, then gone: nothing, and nobody is asked.
    const QString once = writeFile(dir + "/once.md", "x");
    EXPECT_EQ(read(doc, once), QString("x"));
    // The successful read leaves the path marked as open, which is the state the second read of
    // the lost file starts from.
    EXPECT_TRUE(VTIncludeState::of(doc).hasOpenSecurityBookmark(once));
    QFile::remove(once);
    // Set back to zero so that the checks below count new requests only.
    calls->accessRequests = 0;
    EXPECT_FALSE(read(doc, once).has_value());
    EXPECT_EQ(calls->accessRequests, 0);

    // Access started but the path still unreadable: stopped, nobody asked.
    VTPipelineSourceServices s;
    s.startAccessingSecurityScopedResource = [](const QUrl&) { return true; };
    VTPipelineSourceServices::install(s);
    EXPECT_FALSE(read(doc, dir + "/other.md").has_value());
    EXPECT_EQ(calls->accessRequests, 0);
    // The access that was started must be given back exactly once; nothing earlier in this test
    // has raised the count.
    EXPECT_EQ(calls->accessStops, 1);
}

TEST_F(SourceReading, EmptyFileIsReadThreeTimesAndAccepted) {
    MarkdownDocument doc;
    doc.setText("before");
    doc.setBaseURL(QUrl::fromLocalFile(writeFile(dir + "/empty.md", "")));
    EXPECT_TRUE(VTSourceReading::tryOpenFile(doc));
    EXPECT_EQ(doc.text(), QString(""));
    // Two pauses lie between three reads. An empty result is tried again before it is believed,
    // and then it replaces the old text.
    EXPECT_EQ(calls->pauses.size(), 2);

    doc.setBaseURL(QUrl::fromLocalFile(writeFile(dir + "/full.md", "# Hi")));
    // Cleared to show that a file with content is accepted at the first read, without a pause.
    calls->pauses.clear();
    EXPECT_TRUE(VTSourceReading::tryOpenFile(doc));
    EXPECT_EQ(doc.text(), QString("# Hi"));
    EXPECT_TRUE(calls->pauses.isEmpty());
}

TEST_F(SourceReading, FileOverFourGiBIsRefusedUnread) {
    const QString huge = dir + "/huge.md";
    {
        // The inner block closes the file before the reader opens it.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Just over a TiB (sparse): 16 bytes cut to 32 bits, and far too long to read.
        ASSERT_TRUE(f.resize((qint64(1) << 40) + 16));
    }
    MarkdownDocument doc;
    doc.setBaseURL(QUrl::fromLocalFile(huge));
    doc.setText("before");
    // The result alone cannot tell an early refusal from a failed long read; the elapsed time can.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(VTSourceReading::tryOpenFile(doc));
    EXPECT_EQ(doc.text(), QString("before"));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

TEST_F(SourceReading, FerventMindMarkdownIsGeneratedFromTheMap) {
    const QString bundle = scratchDir("Map.fvmd");
    MarkdownDocument doc;
    doc.kind().isFerventMindDocument = true;
    doc.setBaseURL(QUrl::fromLocalFile(bundle + "/text.md"));
    // The folder has no "text.md" yet, so the document's own address points at nothing and the map
    // is the source.
    EXPECT_TRUE(VTSourceReading::vt_usesGeneratedFerventMindMarkdown(doc));

    // An empty map keeps the text that was there.
    writeFile(bundle + "/map.xml", "");
    doc.setText("kept");
    EXPECT_TRUE(VTSourceReading::tryOpenFile(doc));
    EXPECT_EQ(doc.text(), QString("kept"));
    // With neither a map nor earlier text there is nothing to show, so the same empty map now
    // makes the read fail. The converter is not called in either case.
    doc.setText("");
    EXPECT_FALSE(VTSourceReading::tryOpenFile(doc));
    EXPECT_TRUE(calls->converters.isEmpty());

    writeFile(bundle + "/map.xml", "<map/>");
    EXPECT_TRUE(VTSourceReading::tryOpenFile(doc));
    EXPECT_EQ(doc.text(), QString("# map"));
    // The parts are hidden topics off, Mermaid off and heading level 2.
    EXPECT_EQ(calls->converters, QStringList{"map:0:0:2"});
    EXPECT_EQ(calls->mapXML, QByteArray("<map/>"));

    // Once "text.md" exists it is read like any file.
    writeFile(bundle + "/text.md", "own text");
    // The map file is still there, so the presence of "text.md" alone turns generation off.
    EXPECT_FALSE(VTSourceReading::vt_usesGeneratedFerventMindMarkdown(doc));
}

// The wide check agrees with the character test for every code unit, in every lane of a
// block and in the tail after the last whole block.
TEST(GremlinScan, EveryCodeUnitInEveryPlace) {
    // Counted in eights, 1 and 7 are all tail, 8 and 16 have no tail, and 9 and 21 leave tails of
    // one and five.
    for (const int length : {1, 7, 8, 9, 16, 21}) {
        for (int at = 0; at < length; ++at) {
            // Rebuilt for each position, so the unit under test is the only one that is not "a"
            // and nothing lingers from the position before.
            QString text(length, u'a');
            // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and never end
            // the loop.
            for (int u = 0; u <= 0xFFFF; ++u) {
                text[at] = QChar(char16_t(u));
                // An assertion that stops at the first mismatch matters here: the lengths add up
                // to 62 positions, over four million checks.
                ASSERT_EQ(VTMayHoldGremlins(text), VTIsGremlin(char16_t(u)))
                    << "unit " << u << " at " << at << " of " << length;
            }
        }
    }
    EXPECT_FALSE(VTMayHoldGremlins(QStringView()));
}
