// Finding bundled files in the resources folder, and refusing names that leave it.
#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/core/ResourceLocator.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

// Builds a small resources tree, points VANTRY_RESOURCES_DIR at it and returns its root, from
// which the tests form the expected paths. The variable belongs to the process and stays set after
// the test, so a test that needs another value must set or clear it itself.
QString makeResources() {
    QString root = testsupport::scratchDir("resources");
    testsupport::writeFile(root + "/vantry.min.js", "window.Vantry={};");
    testsupport::writeFile(root + "/templates/page.html", "<html></html>");
    // An empty folder serves two checks: resourcePath finds it like a file, while readResource
    // must report it as unreadable.
    QDir(root).mkpath("MathJax");
    qputenv("VANTRY_RESOURCES_DIR", root.toUtf8());
    return root;
}

}  // namespace

TEST(ResourceLocator, FindsFilesByNameTypeAndSubfolder) {
    const QString root = makeResources();
    EXPECT_EQ(ResourceLocator::resourcesFolder(), root);
    struct Case {
        QString name, type, subfolder, expected;
    };
    // The dot before the type is optional, and the name may carry its own extension or subfolder.
    // A refused name gives the same empty path as a missing file. The subfolder
    // templates/../templates would lead to an existing page.html, yet it is refused: the .. itself
    // counts, not where the path ends up.
    const Case cases[] = {
        {"vantry.min", "js", "", root + "/vantry.min.js"},
        {"vantry.min", ".js", "", root + "/vantry.min.js"},
        {"vantry.min.js", "", "", root + "/vantry.min.js"},
        {"page", "html", "templates", root + "/templates/page.html"},
        {"templates/page.html", "", "", root + "/templates/page.html"},
        {"MathJax", "", "", root + "/MathJax"},
        {"page", "css", "templates", ""},
        {"missing", "js", "", ""},
        {"", "js", "", ""},
        {"..", "", "", ""},
        {"../resources/vantry.min.js", "", "", ""},
        {"page.html", "", "templates/../templates", ""},
        {"passwd", "", "/etc", ""},
        {"/etc/passwd", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.subfolder + "|" + c.name + "|" + c.type).toStdString());
        EXPECT_EQ(ResourceLocator::resourcePath(c.name, c.type, c.subfolder), c.expected);
    }
    EXPECT_EQ(ResourceLocator::resourceURL("vantry.min", "js"),
              QUrl::fromLocalFile(root + "/vantry.min.js"));
    EXPECT_TRUE(ResourceLocator::resourceURL("missing").isEmpty());
}

TEST(ResourceLocator, ReadsBytesOrSaysWhyNot) {
    makeResources();
    auto ok = ResourceLocator::readResource("page", "html", "templates");
    // Must be an ASSERT, since the next check dereferences the value.
    ASSERT_TRUE(ok.hasValue()) << ok.error.message.toStdString();
    EXPECT_EQ(*ok.value, "<html></html>");

    struct Case {
        QString name, subfolder;
        qint64 limit;
        int code;
    };
    // Unlike the empty path above, the error code tells a missing file from a refused name. The
    // last row asks for a 17-byte file with a limit of 4.
    const Case cases[] = {
        {"missing.js", "", ResourceLocator::kDefaultReadLimit, ResourceNotFound},
        {"../x", "", ResourceLocator::kDefaultReadLimit, ResourceInvalidName},
        {"page.html", "..", ResourceLocator::kDefaultReadLimit, ResourceInvalidName},
        {"MathJax", "", ResourceLocator::kDefaultReadLimit, ResourceUnreadable},
        {"vantry.min.js", "", 4, ResourceTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        auto r = ResourceLocator::readResource(c.name, QString(), c.subfolder, c.limit);
        EXPECT_FALSE(r.hasValue());
        EXPECT_EQ(r.error.domain, kResourceErrorDomain);
        EXPECT_EQ(r.error.code, c.code);
        EXPECT_FALSE(r.error.message.isEmpty());
    }
}

TEST(ResourceLocator, FallsBackToTheSourceTreeWhenTheVariableIsUnusable) {
    const QString source = QDir::cleanPath(QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR));
    // The empty value stands for an unset variable, the other for a folder that does not exist;
    // both must lead to the source folder.
    for (const QByteArray& value : {QByteArray(), QByteArray("/nonexistent/vantry-resources")}) {
        if (value.isEmpty())
            qunsetenv("VANTRY_RESOURCES_DIR");
        else
            qputenv("VANTRY_RESOURCES_DIR", value);
        EXPECT_EQ(ResourceLocator::resourcesFolder(), source);
    }
}
