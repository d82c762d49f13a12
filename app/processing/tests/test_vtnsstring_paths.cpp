/*
 * Checks path and shell helpers against real files, a real shell and real desktop entries, because
 * several results depend on what exists on disk. Tests that need files create them first, in a
 * scratch folder or in the standard data folders. Two tests also change the current folder of the
 * whole process, so the relative paths that follow are looked up in the scratch folder just made.
 */
#include "app/processing/PathHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using namespace VTNSString;
using testsupport::scratchDir;
using testsupport::writeFile;

TEST(VTNSStringPaths, DirForPathByWhatExists) {
    const QString root = scratchDir();
    // The package is itself a folder on disk, so a plain folder check would return it with a
    // slash, as it does for a/b. The suffix has to count as well.
    QDir().mkpath(root + "/a/b.scriv");
    QDir().mkpath(root + "/a/b");
    writeFile(root + "/a/b.md", "x");

    struct Case {
        QString path;
        QString expected;
    };
    const QList<Case> cases = {
        {root + "/a/b.scriv", root + "/a/"},  // a Scrivener package stands for its folder
        {root + "/a/b", root + "/a/b/"},
        {root + "/a/b/", root + "/a/b/"},
        {root + "/a/b.md", root + "/a/"},
        {root + "/x/y", root + "/x/y"},  // missing: unchanged, no slash added
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(dirForPath(c.path), c.expected) << c.path.toStdString();

    // A bare file name lies in the current folder, not at the root.
    ASSERT_TRUE(QDir::setCurrent(root + "/a"));
    EXPECT_EQ(dirForPath("b.md"), "./");
}

TEST(VTNSStringPaths, TrailingSlashAndRelativePaths) {
    EXPECT_EQ(ensureTrailingSlash("/a/b"), "/a/b/");
    EXPECT_EQ(ensureTrailingSlash("/a/b/"), "/a/b/");
    EXPECT_EQ(ensureTrailingSlash(""), "/");

    struct Case {
        QString path, base, expected;
    };
    const QList<Case> cases = {
        {"/a/b/c.md", "/a/d", "../b/c.md"},
        {"/a/b/c.md", "/a/b", "c.md"},
        {"/a/b/c.md", "/a/b/", "c.md"},
        {"/a/b/c.md", "/", "a/b/c.md"},
        {"/a/b/c.md", "/x/y/z", "../../../a/b/c.md"},
        {"/a//b/c.md", "/a/b", "c.md"},  // doubled slashes are no components
        {"/a/b", "/a/b", ""},
        {"/a", "/a/b/c", "../.."},
    };
    // Each base component after the shared start becomes one "..": from /x/y/z nothing is shared,
    // so three of them precede a/b/c.md. Equal paths leave nothing and give an empty string.
    for (const Case& c : cases) {
        EXPECT_EQ(stringWithPathRelativeTo(c.path, c.base), c.expected)
            << c.path.toStdString() << " from " << c.base.toStdString();
    }
}

TEST(VTNSStringPaths, ShellQuoteSurvivesARealShell) {
    // A shell has no escape inside single quotes, so the quoting is closed, an escaped quote is
    // added and the quoting is opened again.
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuote(""), "''");
    const QStringList samples = {"it's", "", "a b\tc", "$HOME `id` \"q\" \\ ;|&", "''", "\n"};
    for (const QString& sample : samples) {
        QProcess sh;
        // printf %s adds no line feed, so the output must equal the sample exactly, even where the
        // sample is a lone line feed.
        sh.start("/bin/sh", {"-c", "printf %s " + shellQuote(sample)});
        ASSERT_TRUE(sh.waitForFinished(5000));
        EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), sample);
    }
}

TEST(VTNSStringPaths, BundleIdentifierNeedsAnInstalledDesktopEntry) {
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    writeFile(apps + "/com.example.Tool.desktop", "[Desktop Entry]\nName=Tool\n");
    writeFile(apps + "/com.example:Colon.desktop", "[Desktop Entry]\nName=Colon\n");
    // On Linux this folder is the parent of the applications folder, so ../outside would reach an
    // existing file. Its refusal below therefore has to come from the name, not from a missing
    // entry.
    writeFile(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/outside.desktop",
        "[Desktop Entry]\n");

    EXPECT_TRUE(isValidBundleIdentifier("com.example.Tool"));
    EXPECT_FALSE(isValidBundleIdentifier("com.example.Missing"));
    EXPECT_FALSE(isValidBundleIdentifier("com.example:Colon"));  // a colon is never valid
    EXPECT_FALSE(isValidBundleIdentifier(""));
    // Nothing that could name a file outside the applications folders.
    EXPECT_FALSE(isValidBundleIdentifier("../outside"));
    EXPECT_FALSE(isValidBundleIdentifier("sub/com.example.Tool"));
    EXPECT_FALSE(isValidBundleIdentifier(".hidden"));
}

TEST(VTNSStringPaths, AbsolutePathOfWhatAUserWrote) {
    QString home = QDir::homePath();
    const QString scratch = scratchDir();
    writeFile(scratch + "/exists.md", "x");
    ASSERT_TRUE(QDir::setCurrent(scratch));
    // The current folder holds no notes/a.md, so the path is joined to the home folder. A tilde
    // followed by a slash stands for home, but a bare ~ is taken as a file name.
    EXPECT_EQ(absolutePath("notes/a.md"), home + "/notes/a.md");
    EXPECT_EQ(absolutePath("~/a.md"), home + "/a.md");
    EXPECT_EQ(absolutePath("~"), home + "/~");
    EXPECT_EQ(absolutePath("/missing/x"), "/missing/x");
    EXPECT_EQ(absolutePath("exists.md"), "exists.md");  // an existing path stays as written
}
