// Files dropped into the editor: the host's text first, then image references with paths
// relative to the document.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "MarkdownEditing/FileDrop.h"
#include "MarkdownEditing/ImageDrop.h"
#include "Printers.h"

using namespace MarkdownEditing;

namespace {

// Real files are needed because volumes are compared on disk. The directory is deleted together
// with this object, so the object has to outlive the use of its URLs.
class Folder {
  public:
    Folder() { EXPECT_TRUE(m_dir.isValid()); }
    // A file at the relative path (its folders made), as a file URL.
    QUrl file(const QString& relative) const {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Opening for writing creates the file, which stays empty and is closed when f goes out of
        // scope.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return QUrl::fromLocalFile(path);
    }
    // Gives a URL without creating anything, for documents and folders that are meant to be
    // missing.
    QUrl path(const QString& relative) const { return QUrl::fromLocalFile(m_dir.filePath(relative)); }
    QString root() const { return m_dir.path(); }

  private:
    QTemporaryDir m_dir;
};

}  // namespace

// Files that are not images are left out, and if none remains there is no result. The extension is
// matched without regard to case, and ".png" with no name before it is not accepted.
TEST(ImageDrop, ReferencesRelativeToTheDocument) {
    Folder folder;
    const QUrl doc = folder.file("notes/doc.md");
    struct Case {
        QStringList files;
        QString markdown;
    };
    // Label and destination are escaped differently. The label gets a backslash before "]" and
    // "\". A destination with spaces or parentheses goes between angle brackets, and "<", ">" and
    // line breaks in it are percent-encoded, since they would end or break it.
    const Case cases[] = {
        {{"notes/Photo.JPG", "notes/notes.txt"}, "![Photo](Photo.JPG)"},
        {{"notes/assets/my file (1).png"}, "![my file (1)](<assets/my file (1).png>)"},
        {{"notes/img/x.png"}, "![x](img/x.png)"},
        {{"pics/x.png"}, "![x](../pics/x.png)"},
        {{"notes/a]b.png"}, "![a\\]b](a]b.png)"},
        {{"notes/back\\slash.gif"}, "![back\\\\slash](back\\slash.gif)"},
        {{"notes/diagram.SVG", "notes/b.webp", "notes/c.jpeg"},
         "![diagram](diagram.SVG)\n![b](b.webp)\n![c](c.jpeg)"},
        {{"notes/a.tar.png"}, "![a.tar](a.tar.png)"},
        {{"notes/readme.txt", "notes/noext", "notes/.png"}, "<none>"},
        {{"notes/in<side>.png"}, "![in<side>](<in%3Cside%3E.png>)"},
        {{"notes/a b>c.png"}, "![a b>c](<a b%3Ec.png>)"},
        {{"notes/line\nbreak.png"}, "![line\nbreak](line%0Abreak.png)"},
    };
    for (const Case& c : cases) {
        QList<QUrl> urls;
        for (const QString& f : c.files) urls.append(folder.file(f));
        EXPECT_EQ(ImageDrop::markdown(urls, doc).value_or("<none>"), c.markdown)
            << c.files.join(", ").toStdString();
    }
}

TEST(ImageDrop, WithoutADocumentOrOnAnotherVolume) {
    Folder folder;
    const QUrl image = folder.file("my pic.png");
    // The expected path is cleaned because ".." and "." are also removed from the result.
    const QString absolute = QDir::cleanPath(folder.root() + "/my pic.png");
    EXPECT_EQ(ImageDrop::markdown({image}, std::nullopt), "![my pic](<" + absolute + ">)");
    // Non-file URLs keep their path; "." and ".." go.
    EXPECT_EQ(ImageDrop::markdown({QUrl("https://x.org/a/../b/./c.png")}, std::nullopt),
              "![c](/b/c.png)");

    // A document on another file system (proc) than the image: the absolute path.
    struct stat procStat {};
    struct stat tempStat {};
    // The assertions stop the test if its premise fails: the comparison means something only when
    // /proc and the temporary folder report different devices.
    ASSERT_EQ(::stat("/proc", &procStat), 0);
    ASSERT_EQ(::stat(QFile::encodeName(folder.root()).constData(), &tempStat), 0);
    ASSERT_NE(procStat.st_dev, tempStat.st_dev);
    EXPECT_FALSE(ImageDrop::isSameVolume(QUrl::fromLocalFile("/proc"), image));
    EXPECT_EQ(ImageDrop::markdown({image}, QUrl::fromLocalFile("/proc/doc.md")),
              "![my pic](<" + absolute + ">)");
    // A volume that cannot be read counts as the same one.
    EXPECT_TRUE(ImageDrop::isSameVolume(folder.path("missing"), image));
    // The folder "gone" does not exist, so its volume cannot be read. The pair is treated as one
    // volume and the path is relative, one step up from the missing folder.
    EXPECT_EQ(ImageDrop::markdown({image}, folder.path("gone/doc.md")), "![my pic](<../my pic.png>)");
}

// The test creates none of these paths. Each folder left behind costs one "..", so from /a/b/c to
// the root it takes three. A file equal to the folder itself gives its last component, "notes",
// not an empty path.
TEST(ImageDrop, RelativePaths) {
    struct Case {
        QString folder;
        QString file;
        QString relative;
    };
    const Case cases[] = {
        {"/a/notes", "/a/notes/img/x.png", "img/x.png"},
        {"/a/notes", "/a/pics/x.png", "../pics/x.png"},
        {"/a/notes", "/a/notes/x.png", "x.png"},
        {"/a/notes", "/a/notes", "notes"},
        {"/a/Notes", "/a/notes/x.png", "../notes/x.png"},  // case counts
        {"/", "/x.png", "x.png"},
        {"/a/b/c", "/x.png", "../../../x.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageDrop::relativePath(QUrl::fromLocalFile(c.folder), QUrl::fromLocalFile(c.file)),
                  c.relative)
            << c.file.toStdString();
}

// The host's answer wins over image references and is used for files of any type, trimmed at both
// ends. If it is missing or blank, images are turned into references, provided image drop is on.
TEST(FileDrop, TheHostFirst) {
    Folder folder;
    const QList<QUrl> images = {folder.file("a.png")};
    const QList<QUrl> texts = {folder.file("a.txt")};
    // The document need not exist; its folder is what the paths are relative to.
    const auto doc = std::optional<QUrl>(folder.path("doc.md"));
    QList<QUrl> seen;
    // Records the URLs it receives, to show that the host gets the dropped list unchanged.
    const FileDrop::Handler host = [&](const QList<QUrl>& urls) -> std::optional<QString> {
        seen = urls;
        return QString("  text \n");
    };
    // An answer of whitespace alone counts as none, just like the empty optional of the next
    // handler.
    const FileDrop::Handler blank = [](const QList<QUrl>&) { return std::optional<QString>(" \n "); };
    const FileDrop::Handler nothing = [](const QList<QUrl>&) { return std::optional<QString>(); };

    EXPECT_EQ(FileDrop::markdown(images, doc, false, host), "text");  // even with image drop off
    EXPECT_EQ(seen, images);
    EXPECT_EQ(FileDrop::markdown(texts, doc, true, host), "text");
    EXPECT_EQ(FileDrop::markdown(images, doc, true, blank), "![a](a.png)");
    EXPECT_EQ(FileDrop::markdown(images, doc, false, blank), std::nullopt);
    EXPECT_EQ(FileDrop::markdown(images, doc, true, nothing), "![a](a.png)");
    // An empty handler is allowed and simply gives no answer, so with image drop off nothing is
    // left to insert.
    EXPECT_EQ(FileDrop::markdown(images, doc, false, {}), std::nullopt);
    EXPECT_EQ(FileDrop::markdown(texts, doc, true, {}), std::nullopt);
}
