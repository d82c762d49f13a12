// The older "Custom CSS" folder's files moving into "Custom CSS Styles", and imported files.
#include <QFile>

#include "app/styles/tests/StylesTestSupport.h"

using namespace stylestest;

namespace {

QString legacyFolder() {
    return VTStyleManager::legacyCustomStylesDirectoryPath();
}

}  // namespace

TEST_F(StylesTest, TheLegacyFolderMovesAndStoredPathsFollowTheFiles) {
    const QString legacy = legacyFolder();
    const QString a = testsupport::writeFile(legacy + "/a.css", "a{}");
    const QString b = testsupport::writeFile(legacy + "/b.scss", "b{c:d}");
    // The same name already exists in the newer folder with other content, so the move must
    // neither overwrite that file nor lose this one: it becomes "clash 2.css".
    const QString clash = testsupport::writeFile(legacy + "/clash.css", "new{}");
    testsupport::writeFile(legacy + "/.DS_Store", "x");
    QDir().mkpath(legacy + "/sub");
    testsupport::writeFile(legacy + "/sub/x.css", "x{}");
    testsupport::writeFile(customFolder() + "/clash.css", "old{}");
    const QString current = customFolder();

    // Points into a subfolder, which the migration does not move, so this path must come out
    // unchanged.
    defaults().setObject(legacy + "/sub/x.css", "customCSSPath");
    // Differs on purpose from the style list below: neither "A" nor "Elsewhere" is in that list,
    // so both must be gone once this value is rebuilt from it.
    defaults().setObject(QVariantList{QVariantMap{{"name", "A"}, {"path", a}},
                                      QVariantMap{{"name", "Elsewhere"}, {"path", "/else/e.css"}}},
                         "customCSS");
    // One entry for each outcome: a file moved under its own name, a file renamed because of the
    // clash, and a file that does not exist.
    defaults().setObject(
        QVariantList{QVariantMap{{"identifier", "custom-b"}, {"name", "B"}, {"path", b}},
                     QVariantMap{{"identifier", "custom-c"}, {"name", "C"}, {"path", clash}},
                     QVariantMap{{"identifier", "custom-g"}, {"name", "Gone"},
                                 {"path", legacy + "/gone.css"}}},
        "styleManagerStyles");

    // Files and stored values have to be in place before this call, as loading the list is what
    // moves and rewrites them.
    const QList<VTStyleEntry> list = styles().orderedEntries();  // the first use migrates
    EXPECT_EQ(testsupport::readFile(current + "/a.css"), "a{}");
    EXPECT_EQ(testsupport::readFile(current + "/b.scss"), "b{c:d}");
    EXPECT_EQ(testsupport::readFile(current + "/clash 2.css"), "new{}");
    EXPECT_EQ(testsupport::readFile(current + "/clash.css"), "old{}");
    EXPECT_FALSE(QFileInfo::exists(a));
    // The entry whose file is missing stays listed, and a.css, though moved, does not become a
    // style by that.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].path(), current + "/b.scss");
    EXPECT_EQ(list[1].path(), current + "/clash 2.css");
    // Only paths of moved files, and prefix matches whose target exists, are rewritten.
    EXPECT_EQ(list[2].path(), legacy + "/gone.css");
    EXPECT_EQ(defaults().stringForKey("customCSSPath"), legacy + "/sub/x.css");
    // The projection is rebuilt from the list after the load.
    EXPECT_EQ(defaults().arrayForKey("customCSS"),
              QVariantList({QVariantMap{{"name", "B"}, {"path", current + "/b.scss"}},
                            QVariantMap{{"name", "C"}, {"path", current + "/clash 2.css"}}}));
    // Hidden files and folders keep the older folder in place.
    EXPECT_TRUE(QFileInfo(legacy).isDir());
}

TEST_F(StylesTest, StoredPathsRelocate) {
    const QString legacy = legacyFolder();
    const QString current = customFolder();
    // The only file written here. It is what lets the subfolder path in the table relocate, while
    // its neighbour "missing.css" keeps the old path.
    testsupport::writeFile(current + "/sub/x.css", "x{}");
    // Maps old paths to new ones, as a move with renaming leaves them. "moved 2.css" is never
    // written, so a path found in the map is taken without asking whether its target exists.
    const QHash<QString, QString> map{{legacy + "/moved.css", current + "/moved 2.css"}};
    const struct {
        QString path;
        QString relocated;
    } cases[] = {
        {"", ""},
        {legacy + "/moved.css", current + "/moved 2.css"},
        {legacy + "//./moved.css", current + "/moved 2.css"},  // standardised first
        {legacy, current},
        {legacy + "/sub/x.css", current + "/sub/x.css"},
        {legacy + "/sub/missing.css", legacy + "/sub/missing.css"},
        {legacy + " Old/x.css", legacy + " Old/x.css"},  // a sibling folder is not inside
        {"/else/e.css", "/else/e.css"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTStyleManager::relocatedPathIfInLegacyCustomStylesDirectory(c.path, map),
                  c.relocated)
            << c.path.toStdString();
}

TEST_F(StylesTest, AnEmptiedLegacyFolderIsRemoved) {
    const QString legacy = legacyFolder();
    testsupport::writeFile(legacy + "/only.css", "o{}");
    // Loading alone triggers the migration; no entry has to be read. The older folder held just
    // one visible file, so nothing keeps it in place afterwards.
    styles().ensureLoaded();
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_TRUE(QFileInfo::exists(customFolder() + "/only.css"));
}

TEST_F(StylesTest, ImportingCopiesOrMovesUnderAFreeName) {
    const QString downloads = testsupport::scratchDir("Downloads");
    // The expected name "My Theme.scss" shows both changes made to a file name: the exclamation
    // mark is dropped and the suffix is put in lower case.
    const QString source = testsupport::writeFile(downloads + "/My Theme!.SCSS", "$a: 1;");
    VTError error;
    const QString first = VTStyleManager::copyOrMoveCSSFileAtPath(source, false, &error);
    EXPECT_EQ(first, customFolder() + "/My Theme.scss");
    // The name is taken now, so a number is added, starting at 2. The source still exists because
    // the first import was a copy; the third one moves it away.
    EXPECT_EQ(VTStyleManager::copyOrMoveCSSFileAtPath(source, false), customFolder() + "/My Theme 2.scss");
    EXPECT_EQ(VTStyleManager::copyOrMoveCSSFileAtPath(source, true), customFolder() + "/My Theme 3.scss");
    EXPECT_FALSE(QFileInfo::exists(source));
    // A file without a suffix is stored with ".css" added.
    const QString plain = testsupport::writeFile(downloads + "/README", "p{}");
    EXPECT_EQ(VTStyleManager::copyOrMoveCSSFileAtPath(plain, false), customFolder() + "/README.css");
    // Already inside: the same path, no copy.
    EXPECT_EQ(VTStyleManager::copyOrMoveCSSFileAtPath(first, false), first);
    // Three themes and the README: importing a file that is already inside added nothing.
    EXPECT_EQ(QDir(customFolder()).entryList(QDir::Files).size(), 4);
    // An empty path does nothing and is not reported as an error, so callers cannot rely on the
    // error alone to notice an empty result.
    EXPECT_EQ(VTStyleManager::copyOrMoveCSSFileAtPath("", false, &error), QString());
    EXPECT_TRUE(error.isNull());
}

TEST_F(StylesTest, ImportErrorsAreCocoaWriteErrors) {
    const QString in = testsupport::scratchDir("in");
    const QString source = testsupport::writeFile(in + "/a.css", "a{}");
    // The custom styles folder cannot be made: a file stands in its place.
    testsupport::writeFile(customFolder(), "not a folder");
    VTError error;
    EXPECT_EQ(VTStyleManager::copyOrMoveCSSFileAtPath(source, false, &error), QString());
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(error.code, 512);
    EXPECT_EQ(error.message,
              "Could not access the Custom CSS Styles folder in Application Support.");
    // Takes the blocking file away, so the next import gets past making the folder and fails on
    // its source instead.
    QFile::remove(customFolder());
    // A copy that fails passes the file system's reason on.
    QDir().mkpath(in + "/folder.css");
    // Emptied first, as the message of the previous failure would otherwise satisfy the check
    // below.
    error = VTError();
    EXPECT_EQ(VTStyleManager::copyOrMoveCSSFileAtPath(in + "/folder.css", false, &error), QString());
    EXPECT_FALSE(error.message.isEmpty());
}

TEST_F(StylesTest, MembershipOfTheCustomStylesFolder) {
    const QString folder = customFolder();
    // The folder counts as being inside itself. No file is written in this test, so the answers
    // follow from the paths alone.
    EXPECT_TRUE(VTStyleManager::isPathInCustomStylesDirectory(folder));
    EXPECT_TRUE(VTStyleManager::isPathInCustomStylesDirectory(folder + "/a/b.css"));
    EXPECT_TRUE(VTStyleManager::isPathInCustomStylesDirectory(folder + "/../Custom CSS Styles/x.css"));
    // Starts with the folder's full path but goes on with a space instead of a separator, so
    // comparing the beginnings of the strings would wrongly accept it.
    EXPECT_FALSE(VTStyleManager::isPathInCustomStylesDirectory(folder + " Old/x.css"));
    EXPECT_FALSE(VTStyleManager::isPathInCustomStylesDirectory(""));
}
