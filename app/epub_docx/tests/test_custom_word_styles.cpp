// The custom Word style folder and the lookup of style names.
#include <QDir>

#include <gtest/gtest.h>

#include "app/preview/VTCustomWordStylePaths.h"
#include "platform/core/StandardFolders.h"
#include "tests/support/TestSupport.h"

TEST(CustomWordStyles, OneFolderOnLinux) {
    // The expected path is built from the variable as this process sees it, so it must be set
    // before the test runs.
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/Vantry/Custom Word Styles";
    EXPECT_EQ(VTCustomWordStylePaths::documentedDirectory(), folder);
    EXPECT_EQ(VTCustomWordStylePaths::writableDirectory(), folder);
    EXPECT_EQ(VTCustomWordStylePaths::revealDirectory(), folder);
    EXPECT_EQ(VTCustomWordStylePaths::searchDirectories(), QStringList({folder}));
    ASSERT_TRUE(VTCustomWordStylePaths::createWritableDirectory());
    EXPECT_TRUE(QDir(folder).exists());

    QStringList set;
    // An empty path is dropped and a repeated one keeps its first place. The order matters because
    // lookups take the first folder that has the style.
    VTCustomWordStylePaths::addDirectory("", set);
    VTCustomWordStylePaths::addDirectory("/a", set);
    VTCustomWordStylePaths::addDirectory("/b", set);
    VTCustomWordStylePaths::addDirectory("/a", set);
    EXPECT_EQ(set, QStringList({"/a", "/b"}));
}

TEST(CustomWordStyles, NamesAndPathsFollowTheSameWalk) {
    const QString first = testsupport::scratchDir("first");
    const QString second = testsupport::scratchDir("second");
    // The suffix is matched in either case, and the paths returned below come without it.
    testsupport::writeFile(first + "/Report.XML", "<w:styles/>");
    testsupport::writeFile(first + "/nested/Deep.xml", "<w:styles/>");
    testsupport::writeFile(first + "/Shared.xml", "<w:styles/>");
    testsupport::writeFile(second + "/Shared.xml", "<w:styles/>");
    testsupport::writeFile(second + "/notes.txt", "x");
    // The last folder does not exist; it must be passed over without spoiling the others.
    const QStringList folders{first, second, testsupport::scratchDir("missing") + "/gone"};
    // Subfolders are searched too, the text file is left out, and a name found in two folders is
    // listed once.
    EXPECT_EQ(VTCustomWordStylePaths::styleNamesInDirectories(folders), QSet<QString>({"Report", "Deep", "Shared"}));
    // Every listed name is found.
    EXPECT_EQ(VTCustomWordStylePaths::stylePathForName("Report", folders), first + "/Report");
    EXPECT_EQ(VTCustomWordStylePaths::stylePathForName("Deep", folders), first + "/nested/Deep");
    EXPECT_EQ(VTCustomWordStylePaths::stylePathForName("Shared", folders), first + "/Shared");
    // With the folders swapped the other copy wins, so the caller's order decides.
    EXPECT_EQ(VTCustomWordStylePaths::stylePathForName("Shared", {second, first}), second + "/Shared");
    EXPECT_EQ(VTCustomWordStylePaths::stylePathForName("", folders), "");
    EXPECT_EQ(VTCustomWordStylePaths::stylePathForName("Absent", folders), "");
}

TEST(CustomWordStyles, ListingAndLookupForTheExport) {
    const QString folder = VTCustomWordStylePaths::writableDirectory();
    testsupport::writeFile(folder + "/alpha.xml", "<w:styles/>");
    testsupport::writeFile(folder + "/Zeta.xml", "<w:styles/>");
    const QStringList names = VTCustomWordStylePaths::availableStyleNames();
    // The order ignores case; by character code "alpha" would come last. Alpine is not written by
    // this test but comes with the program.
    EXPECT_EQ(names, QStringList({"alpha", "Alpine", "Zeta"}));
    // Only the end is compared, because the folder before it depends on where the program's
    // resources are.
    EXPECT_TRUE(VTCustomWordStylePaths::referenceStylePathForName("Alpine").endsWith("wordstyles/Alpine"));
    EXPECT_EQ(VTCustomWordStylePaths::referenceStylePathForName("Zeta"), folder + "/Zeta");
    EXPECT_EQ(VTCustomWordStylePaths::referenceStylePathForName("Nope"), "");
}
