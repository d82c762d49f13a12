/*
 * Pins down how paths are cleaned, compared and resolved against a document. Bare MarkdownDocument
 * objects get a few location fields, and VTDocumentPaths::of is asked again after each change, so
 * later expectations in a test depend on the fields set before them. Expected values are literal
 * strings, many built from a scratch folder. Files are written first where the answer depends on
 * what exists on disk; the table of image references works on text alone.
 */
#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTDocumentPaths.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

TEST(PathUtilities, StandardizingAndContainment) {
    struct Case {
        QString in, out;
    };
    // A surplus ".." is dropped at the root but kept in a relative path, whose parent is unknown:
    // in "a/../../b" the "a" cancels the first "..", which leaves "../b".
    const QList<Case> cases = {
        {"", ""},
        {"/a//b/./c/", "/a/b/c"},
        {"/a/../../b", "/b"},
        {"a/../../b", "../b"},
        {"~", QDir::homePath()},
        {"~/x", QDir::homePath() + "/x"},
        {"/", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTPath::standardizingPath(c.in), c.out) << c.in.toStdString();

    EXPECT_TRUE(VTPath::isPathWithin("/a/b/c", "/a/b"));
    // A folder counts as within itself, and a trailing slash on the container makes no difference.
    EXPECT_TRUE(VTPath::isPathWithin("/a/b", "/a/b/"));
    EXPECT_TRUE(VTPath::isPathWithin("/x", "/"));
    // "/a/bc" starts with the characters of "/a/b", so a plain prefix test would wrongly accept
    // this path.
    EXPECT_FALSE(VTPath::isPathWithin("/a/bc/x", "/a/b"));
    // The ".." is resolved before the comparison: the path is really "/a/c".
    EXPECT_FALSE(VTPath::isPathWithin("/a/b/../c", "/a/b"));

    EXPECT_EQ(VTPath::removingPercentEncoding("a%20b%C3%A9"), QString("a bé"));
    // A malformed escape gives no value at all, which a caller can tell apart from an empty
    // decoded string.
    EXPECT_FALSE(VTPath::removingPercentEncoding("100%").has_value());
    EXPECT_FALSE(VTPath::removingPercentEncoding("%zz").has_value());
    EXPECT_FALSE(VTPath::removingPercentEncoding("%FF").has_value());  // not UTF-8
}

TEST(PathResolution, LinkFolderPrecedence) {
    const QString dir = scratchDir();
    const QString doc = writeFile(dir + "/notes/doc.md", "d");
    const QString shown = writeFile(dir + "/watched/sub/shown.md", "s");
    QDir().mkpath(dir + "/folder");

    // One document collects the fields without clearing any, so each changed answer shows that the
    // newest field outranks those before it. From weakest to strongest: original document,
    // original file location, fake base URL, base URL.
    MarkdownDocument d;
    EXPECT_EQ(VTDocumentPaths::of(d).documentBaseDirectoryForLinks(), "");
    d.setOrigDoc(doc);
    EXPECT_EQ(VTDocumentPaths::of(d).documentBaseDirectoryForLinks(), dir + "/notes");
    // A folder given as the document is its own link folder, where a file gives the folder that
    // holds it.
    d.setOrigDoc(dir + "/folder/");
    EXPECT_EQ(VTDocumentPaths::of(d).documentBaseDirectoryForLinks(), dir + "/folder");
    d.setOriginalFileLocation(dir + "/watched/./");
    EXPECT_EQ(VTDocumentPaths::of(d).documentBaseDirectoryForLinks(), dir + "/watched");
    d.setFakeBaseURL(shown);  // a folder watch showing a file in a subfolder
    EXPECT_EQ(VTDocumentPaths::of(d).documentBaseDirectoryForLinks(), dir + "/watched/sub");
    d.setBaseURL(QUrl::fromLocalFile(doc));
    EXPECT_EQ(VTDocumentPaths::of(d).documentBaseDirectoryForLinks(), dir + "/notes");

    // A fresh document, so that no other field can supply the answer. The base URL names an
    // existing folder without a trailing slash and is still taken as the folder itself, not as a
    // file in its parent.
    MarkdownDocument folderDoc;
    folderDoc.setBaseURL(QUrl::fromLocalFile(dir + "/folder"));
    EXPECT_EQ(VTDocumentPaths::of(folderDoc).documentBaseDirectoryForLinks(), dir + "/folder");
}

TEST(PathResolution, PreviewResourceBase) {
    const QString dir = scratchDir();
    const QString doc = writeFile(dir + "/notes/doc.md", "d");
    writeFile(dir + "/Guide.docc/Articles/intro.md", "i");
    MarkdownDocument d;
    EXPECT_EQ(VTDocumentPaths::of(d).htmlBasePathForPreviewResources(), "");
    d.setBaseURL(QUrl::fromLocalFile(doc));
    EXPECT_EQ(VTDocumentPaths::of(d).htmlBasePathForPreviewResources(), dir + "/notes");

    struct Case {
        QString htmlBase, expected;
    };
    const QList<Case> cases = {
        {"file://" + dir + "/assets/", dir + "/assets"},  // scheme removed, path kept
        {dir + "/notes/doc.md", dir + "/notes"},          // an existing file gives its folder
        {"~/pics", QDir::homePath() + "/pics"},
        {"https://example.com/base/", "https:/example.com/base"},  // left as is, then standardised
    };
    for (const Case& c : cases) {
        // The base URL set above stays in place, so the results outside "/notes" also show that
        // the HTML base takes precedence over it.
        d.setHTMLBaseURL(c.htmlBase);
        EXPECT_EQ(VTDocumentPaths::of(d).htmlBasePathForPreviewResources(), c.expected)
            << c.htmlBase.toStdString();
    }

    MarkdownDocument docc;
    docc.setBaseURL(QUrl::fromLocalFile(dir + "/Guide.docc/Articles/intro.md"));
    // The documentation bundle is the base, not the "Articles" folder that directly holds the
    // file.
    EXPECT_EQ(VTDocumentPaths::of(docc).htmlBasePathForPreviewResources(), dir + "/Guide.docc");
}

TEST(PathResolution, NormalizingImageReferences) {
    MarkdownDocument d;
    struct Case {
        QString reference, base;
        std::optional<QString> expected;
    };
    const QString home = QDir::homePath();
    // The first path case traced: the blanks are trimmed, "?x=1#frag" is cut off, "%20" becomes a
    // space and the rest is joined to "/b". Of the two decoding passes, "%2520" needs both ("%20",
    // then a space), while "100%25" becomes "100%", which a second pass cannot decode and so
    // leaves alone. "%zz" fails at the first pass and gives no value.
    const QList<Case> cases = {
        {"", "/b", std::nullopt},
        {"  img/a%20b.png?x=1#frag  ", "/b", QString("/b/img/a b.png")},
        {"pic.png \"title\"", "/b", QString("/b/pic.png")},
        {"pic.png 2x", "/b", QString("/b/pic.png")},
        {"http://x/y.png", "/b", std::nullopt},
        {"data:image/png;base64,AAAA", "/b", std::nullopt},
        {"file:///abs/p%2520q.png", "/b", QString("/abs/p q.png")},  // decoded twice
        {"100%25.png", "/b", QString("/b/100%.png")},                // a literal "%" survives
        {"~/p.png", "/b", home + "/p.png"},
        {"/x/../y.png", "/b", QString("/y.png")},
        {"../up.png", "/b/c", QString("/b/up.png")},
        {"rel.png", "", std::nullopt},
        {"%zz.png", "/b", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            VTDocumentPaths::of(d).normalizedFilesystemPathForImageReference(c.reference, c.base),
            c.expected)
            << c.reference.toStdString();
}

TEST(PathResolution, ResolvingImagesBesideTheDocumentOrItsIncludes) {
    const QString dir = scratchDir();
    const QString doc = writeFile(dir + "/doc/doc.md", "d");
    writeFile(dir + "/doc/my pic.png", "p");
    writeFile(dir + "/parts/only-here.png", "p");
    const QString include = writeFile(dir + "/parts/chapter.md", "c");
    MarkdownDocument d;
    d.setBaseURL(QUrl::fromLocalFile(doc));
    // Includes are held as URL strings, and the empty entry checks that a blank one does not spoil
    // the search.
    d.setIncludedFiles({"", QUrl::fromLocalFile(include).toString()});

    EXPECT_EQ(
        VTDocumentPaths::of(d).resolvedFilesystemPathForImageReference("my%20pic.png?v=2#top"),
        dir + "/doc/my pic.png");
    // Nothing of this name lies beside the document, so the folder of the included chapter
    // supplies the file.
    EXPECT_EQ(VTDocumentPaths::of(d).resolvedFilesystemPathForImageReference("only-here.png"),
              dir + "/parts/only-here.png");
    // Missing everywhere: the normalised path, which does not exist.
    EXPECT_EQ(VTDocumentPaths::of(d).resolvedFilesystemPathForImageReference("gone.png"),
              dir + "/doc/gone.png");
    // Absolute references are not looked for beside includes.
    EXPECT_EQ(
        VTDocumentPaths::of(d).resolvedFilesystemPathForImageReference(dir + "/doc/only-here.png"),
        dir + "/doc/only-here.png");
    // A web reference gives no value, unlike a missing local file, which still gives a path.
    EXPECT_FALSE(VTDocumentPaths::of(d)
                     .resolvedFilesystemPathForImageReference("https://x/y.png")
                     .has_value());

    MarkdownDocument noFolder;  // no link folder: the metadata base is used
    noFolder.setHTMLBaseURL(dir + "/parts");
    EXPECT_EQ(
        VTDocumentPaths::of(noFolder).resolvedFilesystemPathForImageReference("only-here.png"),
        dir + "/parts/only-here.png");
}

TEST(PathResolution, DocumentRelativePathsCompareByComponent) {
    const QString dir = scratchDir();
    const QString doc = writeFile(dir + "/a/b/doc.md", "d");
    MarkdownDocument d;
    EXPECT_EQ(VTDocumentPaths::of(d).documentRelativePathForFilesystemPath("/x/y"),
              "/x/y");  // no base folder
    d.setBaseURL(QUrl::fromLocalFile(doc));
    struct Case {
        QString path, expected;
    };
    // Only a path strictly below the base folder is shortened, after "." and ".." are resolved;
    // other paths come back whole.
    const QList<Case> cases = {
        {"", ""},
        {dir + "/a/b/img/p.png", "img/p.png"},
        {dir + "/a/b/./img/../p.png", "p.png"},
        {dir + "/a/bc/x.png", dir + "/a/bc/x.png"},  // a sibling that shares a prefix
        {dir + "/a/b", dir + "/a/b"},                // the base itself
        {"/elsewhere/p.png", "/elsewhere/p.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTDocumentPaths::of(d).documentRelativePathForFilesystemPath(c.path), c.expected)
            << c.path.toStdString();
}
