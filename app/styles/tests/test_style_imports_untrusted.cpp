// Style files from someone else, imported the way a user does (the style manager's import with
// its options alert answered): damaged, empty and uncompilable stylesheets, Sass packages whose
// partials stay in their folder, pipes and devices dressed as stylesheets, another spelling of a
// listed file, a full disk, and names with line breaks or of any length.
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/styles/VTSassCompiler.h"
#include "app/styles/VTStyleManagerWindowController.h"
#include "app/styles/tests/StylesTestSupport.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TimeBounds.h"

using namespace stylestest;

// Not in an unnamed namespace: the test programs' files are compiled in batches.
class UntrustedImport : public StyleManagerWindowTest {
  protected:
    // The options alert: the first button with the "remove original" box ticked (a move), the
    // first button as it starts (a copy), or "Use from Current Location".
    void answerMove() { prompter->answer(0, {true}); }
    void answerCopy() { prompter->answer(0); }
    void answerInPlace() { prompter->answer(1); }
    QStringList customFiles() const {
        return QDir(customFolder())
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};

// A stylesheet that gives no style is not reported added: nothing is listed, copied or moved,
// and one alert names each file and why.
TEST_F(UntrustedImport, DamagedEmptyOrUncompilableStylesheetsAreNotAdded) {
    open();
    const QString in = testsupport::scratchDir("From a friend");
    const QString latin =
        testsupport::writeFile(in + "/Latin.css", "p { font-family: 'Caf\xe9'; }");
    const QString empty = testsupport::writeFile(in + "/Empty.css", "  \n");
    const QString broken = testsupport::writeFile(in + "/Broken.scss", "a { b: ");
    const QString good = testsupport::writeFile(in + "/Good.css", "p { color: teal; }");
    answerMove();
    EXPECT_TRUE(controller->importStylesFromFilePaths({latin, empty, broken, good}));
    QStringList added;
    for (const VTStyleEntry& e : styles().customEntries()) added << e.name();
    EXPECT_EQ(added, QStringList{"Good"});
    ASSERT_EQ(prompter->alerts.size(), 2u);
    EXPECT_EQ(prompter->alerts[1].messageText, "Could not add 3 style files.");
    const QString why = prompter->alerts[1].informativeText;
    EXPECT_TRUE(why.contains("“Latin.css” is not UTF-8 text.")) << why.toStdString();
    EXPECT_TRUE(why.contains("“Empty.css” holds no style rules.")) << why.toStdString();
    EXPECT_TRUE(why.contains("“Broken.scss” does not compile: ")) << why.toStdString();
    // Nothing was moved away from where it was, and only the good one is in the folder.
    for (const QString& path : {latin, empty, broken}) EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(customFiles(), QStringList{"Good.css"});

    // Alone, nothing is added and the answer says so.
    answerInPlace();
    EXPECT_FALSE(controller->importStylesFromFilePaths({broken}));
    EXPECT_EQ(prompter->alerts.back().messageText, "Could not add the style file.");
    EXPECT_EQ(styles().customEntries().size(), 1);
}

// A Sass style that loads partials of its folder: a copy elsewhere would not compile, so it
// stays where it is (also when a move was asked for) and the user hears why; the package keeps
// every file. A partial of variables alone is no style.
TEST_F(UntrustedImport, ASassPackageStaysWhereItsPartialsAre) {
    open();
    const QString package = testsupport::scratchDir("Package");
    const QString colors = testsupport::writeFile(package + "/_colors.scss", "$ink: #123456;");
    const QString main = testsupport::writeFile(package + "/Main.scss",
                                                "@use 'colors';\nbody { color: colors.$ink; }");
    answerMove();
    EXPECT_TRUE(controller->importStylesFromFilePaths({main, colors}));
    const VTStyleEntry entry = styles().orderedEntries().last();
    EXPECT_EQ(entry.name(), "Main");
    EXPECT_EQ(entry.path(), main);
    EXPECT_TRUE(styles().cssContentsForEntry(entry).value_or("").contains("color: #123456;"));
    EXPECT_TRUE(QFileInfo::exists(main));
    EXPECT_TRUE(QFileInfo::exists(colors));
    EXPECT_TRUE(customFiles().isEmpty()) << customFiles().join(", ").toStdString();
    ASSERT_EQ(prompter->alerts.size(), 3u);
    EXPECT_EQ(prompter->alerts[1].messageText, "A Sass style was left where it is.");
    EXPECT_EQ(prompter->alerts[1].informativeText,
              "Main.scss\nIt uses other files of its folder, which a copy in the custom styles "
              "folder would not find, so it is used from its current location.");
    EXPECT_EQ(prompter->alerts[2].messageText, "Could not add the style file.");
    EXPECT_EQ(prompter->alerts[2].informativeText, "“_colors.scss” holds no style rules.");

    // A Sass file that loads nothing of its folder moves as asked.
    const QString alone =
        testsupport::writeFile(package + "/Alone.scss", "$c: red; a { color: $c; }");
    answerMove();
    EXPECT_TRUE(controller->importStylesFromFilePaths({alone}));
    EXPECT_EQ(styles().orderedEntries().last().path(), customFolder() + "/Alone.scss");
    EXPECT_FALSE(QFileInfo::exists(alone));
    EXPECT_EQ(prompter->alerts.size(), 4u);
}

// A Sass package loads nothing from outside its folder: a load that climbs out of it, names an
// absolute path or follows a link leading out is a compile error the user reads in the alert, and
// the outside file's text never reaches a style's CSS (nor, once listed, what the pages take).
TEST_F(UntrustedImport, ASassPackageLoadsNothingFromOutsideItsFolder) {
    open();
    const QString home = testsupport::scratchDir("home");
    testsupport::writeFile(home + "/Private/_notes.scss", ".n { content: \"hunter2\"; }");
    const QString package = home + "/Downloads/Package";
    testsupport::writeFile(package + "/_colors.scss", "$ink: teal;");
    ASSERT_TRUE(QFile::link("../../Private/_notes.scss", package + "/_theme.scss"));
    const struct {
        const char* name;
        QString text;
        QString url;  // as the refused load names it
    } cases[] = {
        {"Climb.scss", "@use '../../Private/notes';\nbody { color: red; }", "../../Private/notes"},
        {"Forward.scss", "@forward '../../Private/notes';", "../../Private/notes"},
        {"Import.scss", "@import '../../Private/notes';", "../../Private/notes"},
        {"LoadCss.scss", "@use 'sass:meta';\n@include meta.load-css('../../Private/notes');",
         "../../Private/notes"},
        {"Absolute.scss", "@import '" + home + "/Private/notes';", home + "/Private/notes"},
        {"Linked.scss", "@use 'theme';", "theme"},
        {"Indented.sass", "@use '../../Private/notes'\nbody\n  color: red", "../../Private/notes"},
    };
    for (const auto& c : cases) {
        const QString main =
            testsupport::writeFile(package + "/" + c.name, (c.text + "\n").toUtf8());
        answerInPlace();
        EXPECT_FALSE(controller->importStylesFromFilePaths({main})) << c.name;
        EXPECT_TRUE(styles().customEntries().isEmpty()) << c.name;
        const QString why = prompter->alerts.back().informativeText;
        EXPECT_EQ(prompter->alerts.back().messageText, "Could not add the style file.");
        EXPECT_TRUE(why.startsWith(QStringLiteral("“%1” does not compile: ").arg(c.name)))
            << why.toStdString();
        EXPECT_TRUE(why.contains(QStringLiteral("Can't load \"%1\": it lies outside the "
                                                "stylesheet's folder and load paths.")
                                     .arg(c.url)))
            << why.toStdString();
        EXPECT_FALSE(why.contains("hunter2")) << why.toStdString();

        // Listed all the same (an older list, a package changed since), it gives no CSS and the
        // reason is kept for the preview to show.
        const VTStyleEntry entry =
            styles().createCustomStyleWithName(c.name, main, styles().count(), true);
        EXPECT_FALSE(styles().cssContentsForEntry(entry).has_value()) << c.name;
        EXPECT_TRUE(VTSassCompiler::lastErrorMessageForPath(main).contains("lies outside"));
        styles().removeEntryWithIdentifier(entry.identifier());
    }

    // Files of its own folder, reached however it climbs about inside, still make the style.
    testsupport::writeFile(package + "/parts/_inner.scss",
                           "@use '../colors';\ni { color: colors.$ink; }");
    const QString good =
        testsupport::writeFile(package + "/Good.scss", "@use 'parts/../parts/inner';");
    answerInPlace();
    EXPECT_TRUE(controller->importStylesFromFilePaths({good}));
    EXPECT_EQ(styles().cssContentsForEntry(styles().orderedEntries().last()),
              QString("i {\n  color: teal;\n}"));
}

// A pipe or a device named like a stylesheet is never waited on or read: the import ends at
// once and takes nothing.
TEST_F(UntrustedImport, PipesAndDevicesAreRefusedAtOnce) {
    open();
    const QString in = testsupport::scratchDir("special");
    const QString pipe = in + "/Pipe.css";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    const QString zero = in + "/Zero.scss";
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    QElapsedTimer timer;
    timer.start();
    answerCopy();
    EXPECT_FALSE(controller->importStylesFromFilePaths({pipe, zero}));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);  // it ends: a pipe would hold it forever
    EXPECT_TRUE(styles().customEntries().isEmpty());
    EXPECT_TRUE(customFiles().isEmpty());
    EXPECT_EQ(prompter->alerts.back().messageText, "Could not add 2 style files.");

    // The copy itself refuses them too, also on a thread of its own that nothing else wakes.
    VTError error;
    QString copied = "unset";
    QThread* worker = QThread::create(
        [&] { copied = VTStyleManager::copyOrMoveCSSFileAtPath(pipe, false, &error); });
    worker->start();
    const bool ended = worker->wait(QDeadlineTimer(testsupport::kEndsWithinMillis));
    if (!ended) {  // let the copy go before failing
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        worker->wait();
    }
    delete worker;
    EXPECT_TRUE(ended);
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_TRUE(error.message.contains("is not a regular file")) << error.message.toStdString();
    EXPECT_TRUE(VTStyleManager::copyOrMoveCSSFileAtPath(in + "/../special/Zero.scss", true, &error)
                    .isEmpty());
    EXPECT_TRUE(QFileInfo(zero).isSymLink());
}

// A link moved into the folder becomes the file it names there (a relative link would point
// nowhere from its new place); the file it named stays.
TEST_F(UntrustedImport, AMovedLinkBringsTheTextItNames) {
    open();
    const QString in = testsupport::scratchDir("links");
    const QString real = testsupport::writeFile(in + "/shared/Real.css", "p { color: navy; }");
    const QString link = in + "/Linked.css";
    ASSERT_TRUE(QFile::link("shared/Real.css", link));
    answerMove();
    EXPECT_TRUE(controller->importStylesFromFilePaths({link}));
    const VTStyleEntry entry = styles().orderedEntries().last();
    EXPECT_EQ(entry.path(), customFolder() + "/Linked.css");
    EXPECT_FALSE(QFileInfo(entry.path()).isSymLink());
    EXPECT_EQ(testsupport::readFile(entry.path()), "p { color: navy; }");
    EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink());
    EXPECT_EQ(testsupport::readFile(real), "p { color: navy; }");

    // A link that leads to a file that is no stylesheet (a key beside the package) gives nothing.
    const QString key = testsupport::writeFile(in + "/private/id_rsa", "-----BEGIN KEY----- abc");
    const QString bait = in + "/Nice.css";
    ASSERT_TRUE(QFile::link("private/id_rsa", bait));
    answerCopy();
    EXPECT_FALSE(controller->importStylesFromFilePaths({bait}));
    EXPECT_EQ(prompter->alerts.back().informativeText,
              "“Nice.css” leads to “id_rsa”, which is not a stylesheet.");
    EXPECT_EQ(customFiles(), QStringList{"Linked.css"});
    EXPECT_TRUE(QFileInfo::exists(key));
}

// Another spelling of a listed style's file (through a link to its folder, or with "./") is
// that file: a move does not take it away from the style that lists it, and it is not listed
// twice.
TEST_F(UntrustedImport, AnotherSpellingOfAListedFileIsThatFile) {
    open();
    const QString mine = testsupport::scratchDir("Mine");
    const QString path = testsupport::writeFile(mine + "/Mine.css", "m { color: red; }");
    styles().createCustomStyleWithName("Mine", path, styles().count(), true);
    const QString elsewhere = testsupport::scratchDir("elsewhere");
    ASSERT_TRUE(QFile::link(mine, elsewhere + "/linked"));
    const qsizetype count = styles().count();
    answerMove();
    EXPECT_FALSE(controller->importStylesFromFilePaths(
        {mine + "/./Mine.css", elsewhere + "/linked/Mine.css", mine + "//Mine.css"}));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(styles().count(), count);
    EXPECT_TRUE(customFiles().isEmpty());
    EXPECT_TRUE(prompter->alerts.empty());
    // Handed over already resolved, it is skipped all the same.
    EXPECT_FALSE(
        controller->importStylesFromResolvedPaths({elsewhere + "/linked/Mine.css"}, true, true));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(styles().count(), count);
}

// On a full disk the copy fails whole: no cut file is left in the folder, the original stays
// where it was (also when it was to be moved), and the user hears why.
TEST_F(UntrustedImport, AFullDiskLeavesNoCutCopyAndKeepsTheOriginal) {
    const QString folder = customFolder();
    QDir().mkpath(folder);
    testsupport::SmallDisk disk(folder, 256 * 1024);
    ASSERT_TRUE(disk.ok()) << disk.failure().toStdString();
    const QString kept = testsupport::writeFile(folder + "/Kept.css", "body { color: blue; }");
    styles().createCustomStyleWithName("Kept", kept, styles().count(), true);
    ASSERT_TRUE(disk.fill(4 * 1024));
    open();
    const QString in = testsupport::scratchDir("in");
    const QByteArray big = "p { color: red; }\n" + QByteArray(64 * 1024, ' ');
    const QString copied = testsupport::writeFile(in + "/Big.css", big);
    const QString moved = testsupport::writeFile(in + "/Moved.css", big);
    answerCopy();
    EXPECT_FALSE(controller->importStylesFromFilePaths({copied}));
    answerMove();
    EXPECT_FALSE(controller->importStylesFromFilePaths({moved}));
    EXPECT_EQ(customFiles(), QStringList({".filler", "Kept.css"}));
    EXPECT_EQ(testsupport::readFile(copied), big);
    EXPECT_EQ(testsupport::readFile(moved), big);
    EXPECT_EQ(testsupport::readFile(kept), "body { color: blue; }");
    ASSERT_EQ(prompter->alerts.size(), 4u);
    EXPECT_EQ(prompter->alerts[3].messageText, "Could not add the style file.");
    EXPECT_TRUE(prompter->alerts[3].informativeText.contains("No space left on device"))
        << prompter->alerts[3].informativeText.toStdString();
    EXPECT_EQ(styles().customEntries().size(), 1);
}

// Names of any length: the file gets a shortened name the file system takes, the style keeps
// its name (up to what a menu shows).
TEST_F(UntrustedImport, LongNamesStillGiveFiles) {
    const VTStyleEntry longOne = addCustomStyle(QString(300, u'L'), "a { b: c; }", "long.css");
    const VTStyleEntry copy = styles().duplicateEntryWithIdentifier(longOne.identifier(), 99);
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(QFileInfo(copy.path()).fileName(), QString(200, u'L') + ".css");
    EXPECT_EQ(copy.name(), QString(300, u'L') + " 2");
    EXPECT_EQ(testsupport::readFile(copy.path()), "a { b: c; }");

    // A file name of 255 bytes that is taken in the folder already.
    open();
    const QString in = testsupport::scratchDir("in");
    const QString base(251, u'B');
    const QString source = testsupport::writeFile(in + "/" + base + ".css", "b { c: d; }");
    testsupport::writeFile(customFolder() + "/" + base + ".css", "old { c: d; }");
    answerCopy();
    EXPECT_TRUE(controller->importStylesFromFilePaths({source}));
    EXPECT_EQ(styles().orderedEntries().last().path(),
              customFolder() + "/" + QString(200, u'B') + ".css");
    EXPECT_EQ(testsupport::readFile(customFolder() + "/" + base + ".css"), "old { c: d; }");
    EXPECT_EQ(VTStyleManager::sanitizedBaseNameForFile(QString(199, u'x') + "  y"),
              QString(199, u'x'));
}

// A line break in a file's name or in a rename is no part of a style's name; nor is a page of
// text.
TEST_F(UntrustedImport, NamesAreOneLineOfASaneLength) {
    open();
    const QString in = testsupport::scratchDir("in");
    const QString twoLines = testsupport::writeFile(in + "/Two\nLines\t.css", "p { color: red; }");
    answerInPlace();
    EXPECT_TRUE(controller->importStylesFromFilePaths({twoLines}));
    const VTStyleEntry entry = styles().orderedEntries().last();
    EXPECT_EQ(entry.name(), "Two Lines");
    const qint64 at = styles().indexForEntryWithIdentifier(entry.identifier());
    controller->updateStyleNameAtRow(at, "First\r\nSecond\u2028Third");
    EXPECT_EQ(styles().entryAtIndex(at).name(), "First  Second Third");
    controller->updateStyleNameAtRow(at, QString(10000, u'n'));
    EXPECT_EQ(styles().entryAtIndex(at).name(), QString(255, u'n'));
    controller->updateStyleNameAtRow(at, "\n\t\n");
    EXPECT_EQ(styles().entryAtIndex(at).name(), QString(255, u'n'));
    EXPECT_EQ(VTStyleManager::sanitizedDisplayName(QString(254, u'a') +
                                                   QString::fromUtf8("\xF0\x9F\x98\x80")),
              QString(254, u'a'));
}

// Compiled CSS larger than any style is refused like a file of that size.
TEST_F(UntrustedImport, CompiledCSSBeyondTheLimitIsRefused) {
    struct Reset {
        ~Reset() { VTSassCompiler::setCompileFunctionForTesting(nullptr); }
    } reset;
    const QString path =
        testsupport::writeFile(testsupport::scratchDir("big") + "/Big.scss", "a{b:c}");
    VTSassCompiler::setCompileFunctionForTesting([](const char*, uint64_t, const lirra_options*) {
        const size_t size = size_t(VTStyleManager::kMaxStylesheetBytes) + 1;
        auto* result = static_cast<lirra_result*>(std::calloc(1, sizeof(lirra_result)));
        result->ok = 1;
        result->css = static_cast<char*>(std::malloc(size + 1));
        std::memset(result->css, 'a', size);
        result->css[size] = 0;
        result->css_len = size;
        return result;
    });
    VTError error;
    EXPECT_FALSE(VTSassCompiler::cssForStylesheetAtPath(path, &error));
    EXPECT_EQ(error.message, "The compiled CSS is larger than 32 MB.");
}

// Moving a style's file to the Trash while another style lists the same file keeps the file:
// the other style would name a file that is gone.
TEST_F(UntrustedImport, TheTrashKeepsAFileAnotherStyleLists) {
    const VTStyleEntry first = addCustomStyle("First", "p { color: red; }", "Shared.css");
    const VTStyleEntry second = styles().createCustomStyleWithName(
        "Second", customFolder() + "/./Shared.css", styles().count(), true);
    open();
    prompter->answer(1);  // Move to Trash
    controller->removeStyleEntry(first, true,
                                 styles().indexForEntryWithIdentifier(first.identifier()));
    EXPECT_TRUE(styles().styleEntryWithIdentifier(first.identifier()).isNull());
    EXPECT_TRUE(QFileInfo::exists(first.path()));
    ASSERT_FALSE(prompter->alerts.empty());
    EXPECT_EQ(prompter->alerts.back().messageText, "The CSS file was kept.");
    EXPECT_EQ(prompter->alerts.back().informativeText,
              "The style “Second” uses the same file, so it stays where it is.");
    // The last one to list it takes it to the Trash.
    controller->removeStyleEntry(second, true,
                                 styles().indexForEntryWithIdentifier(second.identifier()));
    EXPECT_FALSE(QFileInfo::exists(first.path()));
    EXPECT_TRUE(styles().styleEntryWithIdentifier(second.identifier()).isNull());
}
