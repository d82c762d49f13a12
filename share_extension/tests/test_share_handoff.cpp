// The share program's decisions: type order, web addresses, files and text from loaded items,
// and the hand-off URLs.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "share_extension/VTShareHandoff.h"
#include "tests/support/TestSupport.h"

namespace {
using H = VTShareHandoff;
inline std::string s(const QString& text) {
    return text.toStdString();
}
const QString kPath = QLatin1String(H::kPathType);
const QString kFileURL = QLatin1String(H::kFileURLType);
const QString kPlain = QLatin1String(H::kPlainTextType);
const QString kURL = QLatin1String(H::kURLType);
}  // namespace

TEST(ShareHandoff, ThePriorityListAndTheKindsOfType) {
    EXPECT_EQ(H::typePriority(),
              (QStringList{"application/x-vantry-path", "text/uri-list", "text/plain",
                           "text/plain;charset=utf-8", "text/*", "text/html", "text/markdown",
                           "text/x-uri"}));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(H::isFileTypeIdentifier(H::typePriority()[i]), i < 2) << i;
        EXPECT_EQ(H::isTextTypeIdentifier(H::typePriority()[i]), i >= 2 && i <= 6) << i;
    }
    EXPECT_FALSE(H::isTextTypeIdentifier("TEXT/PLAIN"));
    EXPECT_FALSE(H::isFileTypeIdentifier("image/jpeg"));
}

TEST(ShareHandoff, PreferredTypesPutTheListedOnesFirstAndKeepTheRest) {
    const struct {
        QStringList registered, expected;
    } cases[] = {
        {{}, {}},
        {{"text/x-uri", "text/plain"}, {"text/plain", "text/x-uri"}},
        {{"image/jpeg"}, {"image/jpeg"}},
        {{"image/png", "text/html", "image/jpeg", "text/uri-list", "text/html"},
         {"text/uri-list", "text/html", "image/png", "image/jpeg"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(H::preferredTypeIdentifiersForRegisteredTypes(c.registered), c.expected)
            << s(c.registered.join(","));
}

TEST(ShareHandoff, WebAddressesFromText) {
    const struct {
        const char* text;
        const char* address;  // null: none
    } cases[] = {
        {"https://x.org/a?b=c", "https://x.org/a?b=c"},
        {"  \n\thttp://example.com/page \r\n", "http://example.com/page"},
        {"HTTPS://Example.com", "HTTPS://Example.com"},
        {"https://x.org/a b", nullptr},
        {"see https://x.org", nullptr},
        {"ftp://x.org/a", nullptr},
        {"https://", nullptr},
        {"file:///tmp/a.md", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = H::webURLStringFromText(QString::fromUtf8(c.text));
        if (c.address)
            EXPECT_EQ(got.value_or("<none>"), QString::fromUtf8(c.address)) << c.text;
        else
            EXPECT_FALSE(got.has_value()) << c.text;
    }
}

TEST(ShareHandoff, StringFormsOfLoadedItems) {
    EXPECT_EQ(H::stringFromLoadedItem(QString("t")).value(), "t");
    EXPECT_EQ(H::stringFromLoadedItem(QUrl("https://x.org/a b")).value(), "https://x.org/a%20b");
    EXPECT_EQ(H::stringFromLoadedItem(QByteArray("h\xc3\xa9")).value(), QString::fromUtf8("hé"));
    EXPECT_FALSE(H::stringFromLoadedItem(QByteArray("\xff\xfe")).has_value());
    EXPECT_FALSE(H::stringFromLoadedItem(QVariant(42)).has_value());
    EXPECT_FALSE(H::stringFromLoadedItem(QVariant()).has_value());
}

TEST(ShareHandoff, FileURLsFromItemsDependOnTheType) {
    const QUrl file = QUrl::fromLocalFile("/tmp/notes.md");
    const struct {
        const char* name;
        QVariant item;
        QString type;
        std::optional<QUrl> expected;
    } cases[] = {
        {"file URL, any type", file, kPlain, file},
        {"web URL", QUrl("https://x.org"), kFileURL, std::nullopt},
        {"path text, file type", QString("/tmp/notes.md"), kPath, file},
        {"path text, text type", QString("/tmp/notes.md"), kPlain, std::nullopt},
        {"file:// text", QString("file:///tmp/notes.md"), kFileURL, file},
        {"web text", QString("https://x.org/a"), kFileURL, std::nullopt},
        {"relative text", QString("notes.md"), kPath, std::nullopt},
        {"path data", QByteArray("/tmp/notes.md"), kFileURL, file},
        {"bad data", QByteArray("\xff"), kFileURL, std::nullopt},
        {"something else", QVariant(3.5), kFileURL, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(H::fileURLFromItem(c.item, c.type), c.expected) << c.name;
}

TEST(ShareHandoff, FilePathsAreStandardisedAndLinksResolved) {
    const QString dir = QFileInfo(testsupport::scratchDir("share")).canonicalFilePath();
    const QString real = testsupport::writeFile(dir + "/real.md", "# x\n");
    ASSERT_TRUE(QFile::link(real, dir + "/link.md"));
    EXPECT_EQ(H::filePathFromURL(QUrl::fromLocalFile(dir + "/sub/../link.md")).value(), real);
    EXPECT_EQ(H::filePathFromURL(QUrl::fromLocalFile(dir + "/./missing.md")).value(), dir + "/missing.md");
    EXPECT_EQ(H::filePathFromURL(QUrl::fromLocalFile("~/a.md")).value(), QDir::homePath() + "/a.md");
    EXPECT_FALSE(H::filePathFromURL(QUrl("https://x.org/a")).has_value());
    EXPECT_FALSE(H::filePathFromURL(QUrl()).has_value());
}

TEST(ShareHandoff, HandOffURLsEncodeWhatTheApplicationSplitsAt) {
    EXPECT_EQ(H::vantryMarkdownifyURLForWebURLString("https://x.org/a?b=c")->toString(QUrl::FullyEncoded),
              "x-vantry-3://markdownify?url=https%3A%2F%2Fx.org%2Fa%3Fb%3Dc&raise=true");
    EXPECT_EQ(H::vantryMarkdownifyURLForWebURLString("https://x.org/p;q+r&s#t")->toString(QUrl::FullyEncoded),
              "x-vantry-3://markdownify?url=https%3A%2F%2Fx.org%2Fp%3Bq%2Br%26s%23t&raise=true");
    EXPECT_FALSE(H::vantryMarkdownifyURLForWebURLString("").has_value());
    EXPECT_EQ(H::vantryOpenURLForFilePath("/d/a&b=c+d e.md").toString(QUrl::FullyEncoded),
              "x-vantry-3://open?file=/d/a%26b%3Dc%2Bd%20e.md");
    EXPECT_EQ(H::vantryOpenURLForFilePath(QString::fromUtf8("/d/ü#1%.md")).toString(QUrl::FullyEncoded),
              "x-vantry-3://open?file=/d/%C3%BC%231%25.md");
    EXPECT_EQ(H::vantryPasteURL().toString(), "x-vantry-3://paste");
}

TEST(ShareHandoff, AWebAddressWinsThenAFileThenText) {
    const QString dir = QFileInfo(testsupport::scratchDir("share")).canonicalFilePath();
    const QString notes = testsupport::writeFile(dir + "/notes.md", "# x\n");
    const struct {
        const char* name;
        QVariant item;
        QString type;
        qint64 action;
        QString value;
    } cases[] = {
        {"web URL as URL", QUrl("https://x.org/a"), kURL, 2, "https://x.org/a"},
        {"web text offered as a file", QString(" https://x.org/a\n"), kFileURL, 2, "https://x.org/a"},
        {"path as file type", notes, kPath, 1, notes},
        {"path as plain text", notes, kPlain, 3, notes},
        {"file URL as URL type", QUrl::fromLocalFile(notes), kURL, 1, notes},
        {"HTML source as text", QString("<p>x</p>"), "text/html", 3, "<p>x</p>"},
        {"text under an unlisted type", QString("words"), "image/jpeg", 0, ""},
        {"image data", QByteArray("\x89PNG\xff\xd8"), "image/jpeg", 0, ""},
        {"empty text", QString(""), kPlain, 0, ""},
    };
    for (const auto& c : cases) {
        const VTShareHandoffResult r = H::handoffForItem(c.item, c.type);
        EXPECT_EQ(r.action, c.action) << c.name;
        const QString value = r.action == 1 ? r.filePath : r.action == 2 ? r.webURL : r.text;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(r.vantryURL.isValid(), r.action == 2) << c.name;
    }
}
