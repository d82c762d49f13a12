// The style list as the page builder reads it: rendered pages use the real list.
#include "app/preview/VTWalkingRender.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/ProcessorChoice.h"
#include "app/styles/VTSassCompiler.h"
#include "app/styles/tests/StylesTestSupport.h"

using namespace stylestest;

namespace {

class RenderedStyles : public StylesTest {
  protected:
    // The base class comes first, so that the scripted prompter, workspace and appearance are set
    // before the real services are installed on top.
    void SetUp() override {
        StylesTest::SetUp();
        MultiMarkdown::VTInstallProcessorServices();
        VTInstallStyleServices();
        document = testsupport::writeFile(testsupport::scratchDir("docs") + "/doc.md", "# Title\n");
    }
    // Undone in reverse: the front end's services go before the base class takes away what it had
    // set.
    void TearDown() override {
        processing::resetFrontEndServices();
        StylesTest::TearDown();
    }
    // Takes a QVariant because the stored default may be a position in the list, such as 9, or an
    // identifier, such as "github".
    QString render(const QVariant& defaultStyle) {
        defaults().setObject(defaultStyle, "defaultPreviewStyle");
        return simplePreviewPage(document);
    }
    QString document;
};

}  // namespace

TEST_F(RenderedStyles, ADocumentInACustomStyleRendersWithItsCSS) {
    addCustomStyle("Plain", "h1 { color: teal; }");
    // addCustomStyle() inserts at the end of the list, and the test relies on nine entries
    // standing before it, which puts the new style at index 9.
    EXPECT_TRUE(render(9).contains("<style id=\"primaryCSS\" type=\"text/css\">\nh1 { color: teal; "
                                   "}\n</style>"));
    // The built-ins are linked from the resources; 9999 is no stylesheet at all.
    EXPECT_TRUE(render("github").contains(VTStyleManager::builtinStylesheetPath("github") + "?"));
    EXPECT_TRUE(render(9999).contains("id=\"primaryCSS\" type=\"text/css\" href=\"about:blank\""));
    // A custom style whose file is gone falls back to the built-in style.
    QFile::remove(styles().entryAtIndex(9).path());
    EXPECT_TRUE(render(9).contains(VTStyleManager::builtinStylesheetPath("alpine") + "?"));
}

TEST_F(RenderedStyles, ASassStyleRendersCompiled) {
    const VTStyleEntry sassy = addCustomStyle("Sassy", "$c: teal;\nh1 { color: $c; }", "sassy.scss");
    const QString page = render(9);
    VTError error;
    // Compiles the same file directly to learn why the page might lack its CSS. Only a compiler
    // that cannot evaluate skips the test; with any other error it goes on, and the check of the
    // page fails.
    if (!VTSassCompiler::cssForStylesheetAtPath(sassy.path(), &error) &&
        error.message.contains("cannot evaluate"))
        GTEST_SKIP() << error.message.toStdString();
    EXPECT_TRUE(page.contains("<style id=\"primaryCSS\" type=\"text/css\">\nh1 {\n  color: teal;\n}\n"
                              "</style>"))
        << page.toStdString();
    EXPECT_EQ(processing::frontEndServices()->styleManager->cssContentsForEntryIdentifier("none"), "");
}
