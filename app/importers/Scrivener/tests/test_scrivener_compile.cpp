// The project compile on small projects written by the tests: headings and depths, binder
// layouts, footnotes, comments, compile settings, the output files and hostile projects.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include "app/importers/Scrivener/ScrivenerBinderItem.h"
#include "app/importers/Scrivener/tests/ScrivenerTestSupport.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

using namespace scrivtest;

namespace {

// Keeps the failures in the order they arrive; the other callbacks stay as the base class has
// them.
struct RecordingDelegate : ScrivenerImporterDelegate {
    QList<VTError> failures;
    void scrivenerImporterDidFail(ScrivenerImporter*, const VTError& e) override { failures << e; }
};

// Compiles `p` with the given selection and returns the Markdown. A test that wants to read the
// importer afterwards, for instance its uuidToAnchorMap, passes its own in `use`; otherwise a
// local importer lives just for this call.
QString compile(const Project& p, const QSet<QString>& selected, bool headers = true, ScrivenerImporter* use = nullptr,
                QString* assets = nullptr, const QString& destination = {}) {
    ScrivenerImporter local;
    ScrivenerImporter& importer = use ? *use : local;
    importer.selectedUUIDs = selected;
    importer.suppressFinishDelegate = true;
    return importer.markdownForScrivenerProjectAtPath(p.path, headers, destination, assets);
}

}  // namespace

// The draft's direct children get two marks and each folder below adds one, up to six.
TEST(ScrivenerCompile, HeadingsFollowBinderDepthAndStopAtSixLevels) {
    QString deep = text("Z", "Bottom");
    // Built from the inside out: `i` runs from 7 down to 1, so F1 ends up outermost and Z lies
    // below seven folders. Counting the draft as depth 1, Z is at depth 9.
    for (int i = 7; i >= 1; --i) deep = folder(QStringLiteral("F%1").arg(i), "Folder", QStringLiteral("L%1").arg(i), deep);
    const Project p = project("Novel", folder("DRAFT", "DraftFolder", "Draft",
                                              folder("T", "Folder", "T", text("E", "E")) + text("D", "D") +
                                                  text("Y", "Yes") + deep));
    for (const char* id : {"E", "D", "Y", "Z"}) p.content(id, QByteArray("Body ") + id);
    const QString md = compile(p, {"E", "D", "Y", "Z"});
    // `# T` also matches inside `## T`, the level its sibling D has. T is not in the selection,
    // yet its heading is expected above the selected child E.
    EXPECT_TRUE(md.contains(QStringLiteral("# T\n\n### E\n\nBody E"))) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("\n## D\n\nBody D"))) << md.toStdString();
    // The item titled Yes is to lose its heading and keep its body, unlike its sibling D.
    EXPECT_FALSE(md.contains(QStringLiteral("# Yes")));
    EXPECT_TRUE(md.contains(QStringLiteral("Body Y")));
    EXPECT_TRUE(md.contains(QStringLiteral("###### Bottom\n\nBody Z")));
    // By its depth Z would take nine marks. Markdown knows six heading levels, and a line with
    // seven marks would show as plain text.
    EXPECT_FALSE(md.contains(QStringLiteral("#######")));
    // Headings off: the bodies alone.
    const QString plain = compile(p, {"D"}, false);
    EXPECT_FALSE(plain.contains(QLatin1Char('#')));
    EXPECT_TRUE(plain.contains(QStringLiteral("Body D")));
}

TEST(ScrivenerCompile, VersionDecidesWhichTopLevelItemsCompile) {
    const QString binder = folder("DRAFT", "DraftFolder", "Draft", text("D", "D")) +
                           folder("RES", "ResearchFolder", "Research", text("R", "R")) +
                           folder("TR", "TrashFolder", "Trash", text("X", "X"));
    // Each pair holds a project version and whether its research folder takes part in the compile.
    // All three items are selected in both rounds, so it is the kind of top-level folder that
    // decides: the draft is in, the trash is out, and research follows the version.
    for (const auto& [version, research] : {std::pair{"1.0", false}, std::pair{"2.0", true}}) {
        // The version 2 layout names items by "ID".
        QString layout = binder;
        // QString::replace edits in place, so it works on this round's copy; the 2.0 round needs
        // `binder` with its UUID attributes intact.
        if (!research) layout.replace(QStringLiteral("UUID="), QStringLiteral("ID="));
        Project p = project(QStringLiteral("V%1").arg(research), layout, version);
        if (!research) {
            // The version 2 layout keeps one RTF per document under Files/Docs.
            testsupport::writeFile(p.path + "/Files/Docs/D.rtf", rtf("Draft body"));
            testsupport::writeFile(p.path + "/Files/Docs/R.rtf", rtf("Research body"));
        } else {
            p.content("D", "Draft body");
            p.content("R", "Research body");
            p.content("X", "Trash body");
        }
        const QString md = compile(p, {"D", "R", "X"});
        EXPECT_TRUE(md.contains(QStringLiteral("Draft body"))) << version;
        EXPECT_EQ(md.contains(QStringLiteral("Research body")), research) << version;
        EXPECT_FALSE(md.contains(QStringLiteral("Trash body")));
    }
}

TEST(ScrivenerCompile, MissingBinderFileFailsWithItsError) {
    const QString empty = testsupport::scratchDir("noscrivx") + "/Empty.scriv";
    // The folder exists and is empty, so the failure must come from the search for a binder file
    // and not from a missing project.
    QDir().mkpath(empty);
    // Declared before the importer, which is given its address, so that it is destroyed after it.
    RecordingDelegate delegate;
    ScrivenerImporter importer;
    importer.setDelegate(&delegate, nullptr);
    // A null QString equals an empty one in Qt, so this accepts either as the failed result.
    EXPECT_EQ(importer.markdownForScrivenerProjectAtPath(empty, true), QString());
    // Exactly one report is expected for one failed compile. ASSERT stops the test here otherwise,
    // because the lines below index the first entry.
    ASSERT_EQ(delegate.failures.size(), 1);
    EXPECT_EQ(delegate.failures[0].domain, QStringLiteral("com.quenfield.vantry.scrivener"));
    EXPECT_EQ(delegate.failures[0].code, 1);
    EXPECT_EQ(delegate.failures[0].message, QStringLiteral("No .scrivx found"));
}

TEST(ScrivenerCompile, FootnotesKeepSectionOrderWithLabelsUniqueAndStable) {
    QString docs;
    for (int i = 1; i <= 6; ++i) docs += text(QStringLiteral("S%1").arg(i), QStringLiteral("S%1").arg(i));
    const Project p = project("Notes", folder("DRAFT", "DraftFolder", "Draft", docs));
    // A QSet has no order of its own, so the order of the notes has to come from the binder.
    QSet<QString> all;
    for (int i = 1; i <= 6; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Each section has one note in the middle of its sentence, with text after it, so that a
        // definition put in the wrong place would show.
        p.content("S" + QString::number(i), "Text " + n + "{\\Scrv_fn=Note " + n + "\\end_Scrv_fn} end.");
        all.insert("S" + QString::number(i));
    }
    const QString first = compile(p, all, false);
    QStringList definitions;
    for (int i = 1; i <= 6; ++i) {
        const QString label = QStringLiteral("[^fn%1_1]").arg(i);
        // Two hits per label: the reference in the text and the start of the definition. For the
        // third section the label is `[^fn3_1]`.
        EXPECT_EQ(first.count(label), 2) << label.toStdString() << "\n" << first.toStdString();
        definitions << label + QStringLiteral(": Note %1").arg(i);
    }
    // All six definitions have to stand together as one run, in section order, with one blank line
    // between neighbours.
    EXPECT_TRUE(first.contains(definitions.join(QStringLiteral("\n\n")))) << first.toStdString();
    // The last body ends before the first definition starts, so no definition sits between two
    // sections.
    EXPECT_LT(first.lastIndexOf(QStringLiteral("end.")), first.indexOf(definitions.first()));
    // A second compile finds nothing changed.
    EXPECT_EQ(compile(p, all, false), first);
}

TEST(ScrivenerCompile, TitlePageReplacesTheMetadataBlock) {
    const Project p = project("Title", folder("DRAFT", "DraftFolder", "Draft", text("M", "MetaData") + text("D", "D")));
    // The two `\par` leave an empty paragraph between title and author. The expected block has the
    // lines directly below each other, since a blank line would end the metadata there.
    p.content("M", "Title: Harbour\\par\\par Author: Ann");
    p.content("D", "Chapter text");
    // A competing title in the compile settings: the item titled MetaData has to win over it, and
    // the two are not merged.
    testsupport::writeFile(p.path + "/Settings/compile.xml",
                           "<CompileSettings><ProjectSettings><MetaData><ProjectTitle>Other</ProjectTitle>"
                           "</MetaData></ProjectSettings></CompileSettings>");
    const QString md = compile(p, {"M", "D"});
    EXPECT_TRUE(md.startsWith(QStringLiteral("Title: Harbour\nAuthor: Ann\n\n"))) << md.toStdString();
    EXPECT_FALSE(md.contains(QStringLiteral("Other")));
    // The item serves as the metadata block, so its own title must not turn up as a heading.
    EXPECT_FALSE(md.contains(QStringLiteral("# MetaData")));
}

TEST(ScrivenerCompile, MetadataBlockFromCompileSettings) {
    const Project p = project("Meta", folder("DRAFT", "DraftFolder", "Draft", text("D", "D")));
    p.content("D", "Body");
    // The settings mix plain fields with custom keys whose values are placeholders. The XML reader
    // turns `&lt;$author&gt;` into `<$author>`, which is then replaced by the author field. The
    // first Author is blank and has to be passed over in favour of Ann Lee.
    testsupport::writeFile(p.path + "/Settings/compile.xml", R"(<CompileSettings><ProjectSettings><MetaData>
        <ProjectTitle> Notes </ProjectTitle><EbookLanguage>de</EbookLanguage>
        <Authors><Author> </Author><Author>Ann Lee</Author></Authors>
        <MMDMetaData><Value Key="Title">&lt;$projecttitle&gt;</Value><Value Key="CSS">s.css</Value>
          <Value Key="Author">&lt;$author&gt;</Value><Value Key="base header level">2</Value>
          <Value Key="Gone">&lt;$unknown&gt;</Value></MMDMetaData>
        </MetaData></ProjectSettings></CompileSettings>)");
    const QVariantMap meta = ScrivenerImporter::compileSettingsMetadataForProjectPath(p.path);
    EXPECT_EQ(meta.value("projecttitle").toString(), QStringLiteral("Notes"));
    EXPECT_EQ(meta.value("author").toString(), QStringLiteral("Ann Lee"));
    // Title, author and language come first, then the other keys. CSS stands before `base header
    // level` in the file and would also sort first by character code, so the expected order is
    // alphabetical without regard to case. Gone is dropped because its placeholder names no field.
    EXPECT_EQ(ScrivenerImporter::mmdMetadataBlockFromCompileSettings(meta),
              QStringLiteral("Title: Notes\nAuthor: Ann Lee\nLanguage: de\nbase header level: 2\nCSS: s.css\n\n"));
    EXPECT_TRUE(compile(p, {"D"}).startsWith(QStringLiteral("Title: Notes\n")));
    // The same project loses its block once this default is false. The line before shows the block
    // is written when the test has not touched the setting.
    platform::UserDefaults::standardUserDefaults().setObject(false, QStringLiteral("scrivenerCompileMetadata"));
    EXPECT_FALSE(compile(p, {"D"}).startsWith(QStringLiteral("Title:")));

    struct Case {
        QVariantMap meta;
        QString block;
    };
    // No usable field gives an empty string, not a lone blank line. A title of `untitled` counts
    // as no title in whatever case and also when it comes from the custom keys, while an author
    // beside it is still written.
    const Case cases[] = {
        {{}, ""},
        {{{"projecttitle", "untitled"}, {"author", "Bo"}}, "Author: Bo\n\n"},
        {{{"_mmdmetadata", QVariantMap{{"Title", "UNTITLED"}}}}, ""},
        {{{"projecttitle", "P"}, {"ebooklanguage", "fr"}}, "Title: P\nLanguage: fr\n\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ScrivenerImporter::mmdMetadataBlockFromCompileSettings(c.meta), c.block);
}

TEST(ScrivenerCompile, CommentFilesAndProjectProperties) {
    const Project p = project("Comments", text("D", "D"));
    // Neither A nor B is in the binder. collectComments is given just the project path and has to
    // find the comment files under Files/Data by itself.
    testsupport::writeFile(p.path + "/Files/Data/A/content.comments",
                           R"(<Comments><Comment ID="c1">  plain note  </Comment>
                              <Comment ID="c2" Footnote="yes">lower-case yes</Comment>
                              <Comment ID="c3" Footnote="Yes">no number</Comment>
                              <Comment ID="c4" Footnote="Yes" Number="3"><![CDATA[{\rtf1\ansi Rich note}]]></Comment></Comments>)");
    testsupport::writeFile(p.path + "/Files/Data/B/content.comments", R"(<Comments><Comment ID="c1">later</Comment></Comments>)");
    const QVariantMap comments = ScrivenerImporter::collectComments(p.path);
    // Five comments stand in the two files, but c1 occurs in both and the map has one entry per
    // ID.
    ASSERT_EQ(comments.size(), 4);
    // The attribute has to be spelled `Yes` exactly; c2 with `yes` remains an ordinary comment.
    EXPECT_FALSE(comments.value("c2").toMap().value("isFootnote").toBool());
    EXPECT_TRUE(comments.value("c3").toMap().value("isFootnote").toBool());
    // Without a Number attribute the key is absent, which callers can tell apart from an empty
    // number.
    EXPECT_FALSE(comments.value("c3").toMap().contains("number"));
    EXPECT_EQ(comments.value("c4").toMap().value("number").toString(), QStringLiteral("3"));
    // RTF inside a comment is converted to text, so its control words must not appear.
    EXPECT_EQ(comments.value("c4").toMap().value("text").toString().trimmed(), QStringLiteral("Rich note"));
    const QString c1 = comments.value("c1").toMap().value("text").toString();
    // Which of the two files is read last is left open, so either text will do. The one from A
    // must have lost the spaces around it.
    EXPECT_TRUE(c1 == QStringLiteral("later") || c1 == QStringLiteral("plain note"));

    // Replaces the binder file. The title outside ProjectProperties must be ignored although it
    // comes first, and the one inside is trimmed.
    testsupport::writeFile(p.scrivx, "<ScrivenerProject><ProjectTitle>Outside</ProjectTitle><ProjectProperties>"
                                     "<ProjectTitle> Inside </ProjectTitle><Author>Ann</Author></ProjectProperties></ScrivenerProject>");
    const QMap<QString, QString> properties = ScrivenerImporter::getMetadata(p.scrivx);
    EXPECT_EQ(properties.value("projecttitle"), QStringLiteral("Inside"));
    EXPECT_EQ(properties.value("author"), QStringLiteral("Ann"));
    // Two entries in all: the outer title adds none, and the keys are the element names in lower
    // case.
    EXPECT_EQ(properties.size(), 2);
}

TEST(ScrivenerCompile, OutputFilesAssetsAndDestination) {
    const Project p = project("Out Book", folder("DRAFT", "DraftFolder", "Draft", text("D", "D")));
    p.content("D", "Body");
    QString assets;
    // The ID is the MD5 of the lower-cased project path in hex. The path is cleaned first, so the
    // spelling with `/./` at the end gives the same ID and leads to the same asset folder.
    const QString id = QString::fromLatin1(
        QCryptographicHash::hash(p.path.toLower().toUtf8(), QCryptographicHash::Md5).toHex());
    EXPECT_EQ(ScrivenerImporter::stableAssetDirectoryIDForProjectPath(p.path + "/./"), id);
    const QString md = compile(p, {"D"}, true, nullptr, &assets);
    const QString watchers = platform::cacheFolder() + "/Watchers";
    // The space in `Out Book` becomes a hyphen in the asset folder's name but stays in the name of
    // the Markdown file below.
    EXPECT_EQ(assets, QStringLiteral("%1/%2-Out-Book-assets").arg(watchers, id));
    EXPECT_TRUE(QFileInfo(assets).isDir());
    QFile output(QStringLiteral("%1/%2-Out Book.md").arg(watchers, id));
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(output.readAll()), md);
    const QString destination = testsupport::scratchDir("dest") + "/Out.md";
    // The destination already has content because QFile::copy refuses to overwrite: copying
    // without removing the old file first would leave `old` in place.
    testsupport::writeFile(destination, "old");
    compile(p, {"D"}, true, nullptr, nullptr, destination);
    QFile copied(destination);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(copied.readAll()), md);
}

TEST(ScrivenerCompile, RelativeLinksAreMadeAbsoluteAgainstTheProjectsFolder) {
    const Project p = project("Links", folder("DRAFT", "DraftFolder", "Draft", text("D", "D")));
    // Builds an RTF hyperlink field: the target is in the field instruction, and the visible label
    // in the field result.
    auto link = [](const char* target, const char* label) {
        return QByteArray("{\\field{\\*\\fldinst{HYPERLINK \"") + target + "\"}}{\\fldrslt " + label + "}} ";
    };
    p.content("D", link("../notes/b.md", "up") + link("c.md", "beside") + link("#top", "anchor") +
                       link("https://x.org/p", "web") + link("/abs/e.md", "absolute"));
    const QString md = compile(p, {"D"});
    // For a project at /s/Links.scriv the base is /s, so `c.md` becomes /s/c.md and
    // `../notes/b.md` becomes /notes/b.md. Anchors, web addresses and absolute paths have nothing
    // to resolve and stay as written.
    const QString base = QFileInfo(p.path).absolutePath();  // the folder holding the project
    for (const QString& written : {"[up](" + QFileInfo(base).absolutePath() + "/notes/b.md)",
                                   "[beside](" + base + "/c.md)", QStringLiteral("[anchor](#top)"),
                                   QStringLiteral("[web](https://x.org/p)"),
                                   QStringLiteral("[absolute](/abs/e.md)")})
        EXPECT_TRUE(md.contains(written)) << written.toStdString() << "\n" << md.toStdString();
}

TEST(ScrivenerCompile, HostileProjectsReadNothingOutsideAndNeverHang) {
    // An identifier that climbs out, a FIFO for a document, an entity bomb and a very deep binder.
    const QString outside = testsupport::scratchDir("outside");
    testsupport::writeFile(outside + "/content.rtf", rtf("SECRET"));
    // `mid(1)` drops the leading slash of the absolute path so that it can follow the `../` steps:
    // /tmp/x gives a UUID ending in `../tmp/x`. Steps beyond the root stay at the root, so having
    // more than needed does no harm to the path.
    const Project p = project("Hostile", folder("DRAFT", "DraftFolder", "Draft",
                                                text("../../../../../../../../" + outside.mid(1), "Climb") +
                                                    text("PIPE", "Pipe") + text("OK", "Ok")));
    QDir().mkpath(p.path + "/Files/Data/PIPE");
    // Opening a FIFO for reading normally blocks until a writer opens it, and none ever does here.
    // The compile has to notice that this is no regular file before reading it.
    ASSERT_EQ(mkfifo((p.path + "/Files/Data/PIPE/content.rtf").toUtf8().constData(), 0600), 0);
    p.content("OK", "Fine");
    const QString md = compile(p, {"../../../../../../../../" + outside.mid(1), "PIPE", "OK"});
    EXPECT_FALSE(md.contains(QStringLiteral("SECRET")));
    // An item whose body cannot be used keeps its heading, and the items after it still compile.
    EXPECT_TRUE(md.contains(QStringLiteral("## Climb\n\n## Pipe\n\n## Ok\n\nFine"))) << md.toStdString();

    const Project bomb = project("Bomb", QString());
    // `&b;` stands for ten `&a;` of ten letters each, so the identifier would grow to 100
    // characters. Every further level would multiply that by ten.
    testsupport::writeFile(bomb.scrivx, "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\">"
                                        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                        "<ScrivenerProject Version=\"2.0\" Identifier=\"&b;\"><Binder/></ScrivenerProject>");
    // The project gives no identifier at all, neither an expanded nor a shortened one, and
    // compiles to nothing.
    EXPECT_FALSE(ScrivenerImporter::projectIdentifierForScrivenerPath(bomb.path));
    EXPECT_EQ(compile(bomb, {"D"}), QString());

    QByteArray deep = "<ScrivenerProject Version=\"2.0\"><Binder>";
    // 10,000 folders are opened and none is closed. A reader that calls itself for each level
    // would need as many stack frames, so a large part of this check is that the calls return at
    // all.
    for (int i = 0; i < 10000; ++i) deep += "<BinderItem UUID=\"F\" Type=\"Folder\"><Children>";
    const Project tall = project("Tall", QString());
    testsupport::writeFile(tall.scrivx, deep);
    EXPECT_FALSE(ScrivenerImporter().binderSectionsForProjectPath(tall.path, false));
    EXPECT_EQ(compile(tall, {"F"}), QString());
}

TEST(ScrivenerCompile, BindersThatRepeatAreCompiledInLinearWork) {
    // One document listed again and again is compiled once, with its first listing's heading.
    QString listings;
    for (int i = 0; i < 3; ++i) listings += text("D", QStringLiteral("Copy %1").arg(i));
    const Project again = project("Again", folder("DRAFT", "DraftFolder", "Draft", listings + text("E", "Other")));
    again.content("D", "Body D");
    again.content("E", "Body E");
    const QString md = compile(again, {"D", "E"});
    EXPECT_EQ(md.count(QStringLiteral("Body D")), 1) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("## Copy 0\n\nBody D"))) << md.toStdString();
    // A repeated listing leaves no trace, not even a heading without a body.
    EXPECT_FALSE(md.contains(QStringLiteral("Copy 1")));
    EXPECT_TRUE(md.contains(QStringLiteral("## Other\n\nBody E")));

    // Many documents of one title get anchors of their own without testing every suffix again.
    QString scenes;
    QSet<QString> selected;
    // None of these items gets a body, so the time goes into the binder, the headings and the
    // anchors. Trying the suffixes from 2 upwards for each title would take about 40,000² / 2, or
    // 800 million, lookups.
    const int count = 40000;
    for (int i = 0; i < count; ++i) {
        scenes += text(QStringLiteral("S%1").arg(i), "Scene");
        selected.insert(QStringLiteral("S%1").arg(i));
    }
    const Project same = project("Same", folder("DRAFT", "DraftFolder", "Draft", scenes));
    ScrivenerImporter importer;
    QElapsedTimer timer;
    timer.start();
    (void)compile(same, selected, true, &importer);
    EXPECT_LT(timer.elapsed(), 60000);  // only work that grows with the square reaches it
    EXPECT_EQ(importer.uuidToAnchorMap.value("S0"), QStringLiteral("scene"));
    // The first item has the bare anchor and numbering starts at 2, so item `i` gets the suffix `i
    // + 1`: S39999 ends up with scene-40000.
    EXPECT_EQ(importer.uuidToAnchorMap.value("S1"), QStringLiteral("scene-2"));
    EXPECT_EQ(importer.uuidToAnchorMap.value(QStringLiteral("S%1").arg(count - 1)), QStringLiteral("scene-%1").arg(count));
    // Equal anchors collapse in the set, so items that shared one would bring its size below
    // `count`.
    EXPECT_EQ(QSet<QString>(importer.uuidToAnchorMap.cbegin(), importer.uuidToAnchorMap.cend()).size(), count);
}

TEST(ScrivenerCompile, BinderSectionsAndTheDefaultSelection) {
    // A has no IncludeInCompile and counts as included, B is switched off, and C must be read as a
    // yes despite its lower case and trailing space.
    const Project p = project("Sections",
                              folder("DRAFT", "DraftFolder", "Draft",
                                     text("A", "A") +
                                         text("B", "B", {}, "<MetaData><IncludeInCompile>No</IncludeInCompile></MetaData>") +
                                         text("C", "C", {}, "<MetaData><IncludeInCompile>yes </IncludeInCompile></MetaData>")) +
                                  folder("RES", "ResearchFolder", "Research", text("R", "R")) +
                                  folder("TR", "TrashFolder", "Trash", text("X", "X")));
    const auto sections = ScrivenerImporter().binderSectionsForProjectPath(p.path, false);
    ASSERT_TRUE(sections);
    // Draft and research remain as sections; the trash is not offered.
    ASSERT_EQ(sections->size(), 2);
    EXPECT_TRUE((*sections)[0]->isBinderSectionRoot);
    EXPECT_EQ((*sections)[1]->type, QStringLiteral("ResearchFolder"));
    // The draft folder itself belongs to the default selection together with its included items.
    // Research is listed as a section but not chosen in advance.
    EXPECT_EQ(ScrivenerImporter::defaultSelectedUUIDsForBinderSections(*sections),
              (QSet<QString>{"DRAFT", "A", "C"}));
    EXPECT_EQ(ScrivenerImporter().binderSectionsForProjectPath(p.path, true)->size(), 1);
    EXPECT_EQ(ScrivenerImporter::projectIdentifierForScrivenerPath(p.path), QStringLiteral("PROJ-1"));
    // A binder file named differently from the package is found by listing it.
    QFile::rename(p.scrivx, p.path + "/renamed.scrivx");
    EXPECT_EQ(ScrivenerImporter::scrivxPathForProject(p.path), p.path + "/renamed.scrivx");
}
